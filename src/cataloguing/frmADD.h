#pragma once
// The add-disc window: lists the optical drives, refuses a disc whose label is already
// catalogued, scans the chosen disc (or an ISO image or folder typed or picked with "...")
// into the catalogue and hands the new label to the main window's tree.
// The window borrows the file-system object, the store and the dialogs; they outlive it.

#include "DiscScanner.h"
#include "ScanHost.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velorin {

class CatalogStore;
class Dialogs;
class FileSystemObject;
class ProgressBar;
class ProgressValue;

class frmADD : public QDialog, private ScanHost {
    Q_OBJECT
public:
    using AppendRoot = std::function<void(const QString& label)>;

    frmADD(FileSystemObject& fileSystem, CatalogStore& store, Dialogs& dialogs,
           AppendRoot appendRoot, QWidget* parent = nullptr);
    ~frmADD() override;

    // Rebuilds the drive list: one item per optical drive, "E:\ [LABEL]" when it holds a
    // disc and "E:\" when not.
    void FillDriveList() override;
    const QString& ScanVolume() const { return scanner_->ScanVolume(); }
    const ProgressValue& Progress() const;

public slots:
    // Escape and Alt+F4 end up here; neither may close the window while a disc is written.
    void reject() override;

private:
    void btnOK_Click();
    void btnCancel_Click();
    void btnSource_Click();
    // The drive root to scan for the combo text: its first three characters, or the root of
    // the image or folder it names, attached as a drive. Nothing when the user gave up or
    // the source could not be attached (already said).
    std::optional<QString> ChosenRoot();
    void SetButtonsEnabled(bool enabled);

    void ShowMessage(const QString& text, int style, const QString& reason) override;
    void ProcessEvents() override;

    FileSystemObject& fileSystem_;
    CatalogStore& store_;
    Dialogs& dialogs_;
    AppendRoot appendRoot_;
    QLabel* imgDrive_;
    QComboBox* CDDVDBox1_;
    QPushButton* btnSource_;
    QProgressBar* prgBar1_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
    std::unique_ptr<ProgressBar> progress_;
    std::unique_ptr<DiscScanner> scanner_;
    QHash<QString, QString> attachedRoots_;  // source path and label -> drive root, this window's life
    bool scanning_ = false;
};

// The Add command: shows a fresh add-disc window modally, centred on `parent`, until Cancel.
void ShowAddDisc(FileSystemObject& fileSystem, CatalogStore& store, Dialogs& dialogs,
                 const frmADD::AppendRoot& appendRoot, QWidget* parent);

}  // namespace velorin
