#pragma once
// The desktop program on one catalogue at a time: the store, the main window and the commands
// that lead from it to the other windows, wired together. File > Open Catalogue… puts a new
// store and a new main window in place of the old ones, and the program opens that catalogue
// at its next start. The dialogs belong to the caller and must outlive the session.

#include "catalog/CatalogStore.h"
#include "files/FileSystemObject.h"
#include "windows/Dialogs.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace velorin {

class SaveCommand;
class frmMain;

class MainSession : public QObject {
    Q_OBJECT
public:
    // Where the program's catalogue is remembered (QSettings).
    static inline const QString kLocationKey = QStringLiteral("catalogue/location");

    // The catalogue to open at start: `named` (--db, else VELORIN_DB) when given, else the one
    // opened last with File > Open Catalogue…, else the default file.
    static QString StartLocation(const QString& named);

    // Makes the window on the catalogue at `location`; shown by the caller.
    MainSession(const QString& location, Dialogs& dialogs);
    ~MainSession() override;

    frmMain& Window() const { return *window_; }
    CatalogStore& Store() const { return *store_; }

    // Opens the catalogue at `location` (a file or a server) in place of the one open: a new
    // main window on it takes the old one's place, and it is remembered for the next start.
    // One that cannot be opened is said in a message box and the one open stays. Whether it
    // was opened.
    bool OpenCatalogue(const QString& location);

private:
    // The main window on `store_`, its commands wired to this session.
    void MakeWindow();

    Dialogs& dialogs_;
    // Drives are looked up afresh each time the add-disc window lists them; images and
    // folders attached there stay attached for the rest of the session.
    FileSystemObject fileSystem_;
    std::shared_ptr<CatalogStore> store_;
    std::unique_ptr<SaveCommand> save_;
    QPointer<frmMain> window_;
};

}  // namespace velorin
