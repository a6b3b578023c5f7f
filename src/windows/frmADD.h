#pragma once
// The add-disc window: lists the optical drives, refuses a disc whose label is already
// catalogued, scans the chosen disc (or a disc image or folder typed or picked with "...")
// into the catalogue and hands the new label to the main window's tree. Cancel, Escape and the
// close box stay live during a scan and stop it, writing nothing of the disc.
// The window borrows the file-system object, the store and the dialogs; they outlive it. The
// images and folders it attaches as drives are detached when it goes.

#include "scanner/DiscScanner.h"
#include "windows/EventRation.h"
#include "scanner/ScanHost.h"

#include <QDialog>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velorin {

class CatalogStore;
class Dialogs;
class FileSystemObject;
class WindowProgressBar;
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
    void FillDriveList();
    // Chooses the image file or folder at `path`, as "..." does.
    void ChooseSource(const QString& path);
    const QString& ScanVolume() const { return scanner_->ScanVolume(); }

    // Turns the window into the rescan of the disc `label`: the same source choice, then a
    // label (the old one proposed), and the new scan replaces the disc's rows in one
    // transaction. The window closes once the disc is rescanned.
    void SetRescan(const QString& label);
    // The disc's label after a rescan that succeeded; nothing otherwise.
    const std::optional<QString>& Rescanned() const { return rescanned_; }
    const ProgressValue& Progress() const;

public slots:
    // Cancel, Escape and the close box end up here: while a disc is written they stop the
    // scan and leave the window open, otherwise they close it.
    void reject() override;

private:
    void btnOK_Click();
    void btnCancel_Click();
    void btnSource_Click();
    // The drive root to scan for the combo text: its first three characters, or the root of
    // the image or folder it names, attached as a drive. Nothing when the user gave up or
    // the source could not be attached (already said).
    std::optional<QString> ChosenRoot();
    // Detaches the images and folders this window attached.
    void ReleaseLetters();
    // The label a rescan gives its disc, asked until it can name one; nothing when cancelled.
    std::optional<QString> AskRescanLabel();
    // A label for a disc that brings none of its own (a folder, an audio CD without CD-Text),
    // asked with `prompt` until it can name a disc; nothing when cancelled.
    std::optional<QString> AskNewLabel(const QString& prompt, QString offered);
    void Rescan(const QString& root, const QString& label);
    void SetButtonsEnabled(bool enabled);

    // Begins a scan: buttons off, a stop request forgotten; EndScan undoes it.
    void StartScan();
    void EndScan();
    void Problem(ScanProblem problem, const QString& reason) override;
    // One box for all of them, however many: a count, and the list behind it.
    void NotRead(const QStringList& reasons, qint64 folders, qint64 files) override;
    void ProcessEvents() override { events_.Breathe(); }
    void KeepResponsive() override { events_.Breathe(); }
    bool StopRequested() override { return stopRequested_; }

    FileSystemObject& fileSystem_;
    CatalogStore& store_;
    Dialogs& dialogs_;
    AppendRoot appendRoot_;
    QLabel* imgDrive_;
    QComboBox* CDDVDBox1_;
    QPushButton* btnSource_;
    QProgressBar* prgBar1_;
    QCheckBox* chkChecksums_;  // read every file for its checksum; remembered
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
    QCheckBox* chkArchives_;  // list what the archives on the disc hold; remembered
    std::unique_ptr<WindowProgressBar> progress_;
    std::unique_ptr<DiscScanner> scanner_;
    QSet<QChar> attachedLetters_;  // drives attached for the scan under way, detached after it
    bool scanning_ = false;
    bool stopRequested_ = false;
    EventRation events_;
    QString rescanning_;  // the disc a rescan replaces; null when adding
    std::optional<QString> rescanned_;
};

// The Add command: shows a fresh add-disc window modally, centred on `parent`, until Cancel;
// with `source`, that image file or folder is chosen in it.
void ShowAddDisc(FileSystemObject& fileSystem, CatalogStore& store, Dialogs& dialogs,
                 const frmADD::AppendRoot& appendRoot, QWidget* parent, const QString& source = QString());

// Rescan Disc: the add window as the rescan of `label`, modally; the disc's label afterwards
// when it was rescanned, nothing when the user gave up or the rescan failed (already said).
std::optional<QString> ShowRescanDisc(FileSystemObject& fileSystem, CatalogStore& store, Dialogs& dialogs,
                                      const QString& label, QWidget* parent);

}  // namespace velorin
