#include "windows/frmADD.h"

#include <QScopeGuard>

#include "catalog/CatalogPaths.h"
#include "catalog/CatalogStore.h"
#include "windows/Dialogs.h"
#include "files/FileSystemObject.h"
#include "catalog/LabelRules.h"
#include "Pictures.h"
#include "catalog/TextForms.h"
#include "windows/WindowProgressBar.h"
#include "windows/WindowLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>

namespace velorin {
namespace {

QString CaptionText() { return frmADD::tr("Add New CD/DVD to Catalog"); }
QString NoDrivesText() { return frmADD::tr("No CD/DVD Drives detected!"); }
QString AlreadyExistsText() { return frmADD::tr("This CD/DVD already exist!"); }
QString AddedText() { return frmADD::tr("CD/DVD Successfuly added!"); }
QString NotInDriveText() { return frmADD::tr("CD/DVD Disc is not in drive!"); }
QString NoSuchDriveText() { return frmADD::tr("This drive doesn't exist!"); }
QString WriteErrorText() { return frmADD::tr("Error writing to base!"); }
QString StoppedText() { return frmADD::tr("Adding the CD/DVD was stopped: nothing of it was written to the catalog."); }
QString RescanCaptionText() { return frmADD::tr("Rescan CD/DVD %1"); }
QString RescannedText() { return frmADD::tr("The CD/DVD was rescanned."); }
QString RescanStoppedText() { return frmADD::tr("The rescan was stopped: the CD/DVD is in the catalog as it was."); }

// The drive chosen last, offered first the next time.
const QString kDriveKey = QStringLiteral("AddWindow/drive");
// Whether the last scan took checksums, offered again.
const QString kChecksumsKey = QStringLiteral("AddWindow/checksums");
// Whether archives' members were listed last time, offered again.
const QString kArchivesKey = QStringLiteral("AddWindow/archives");

constexpr int kSourceButtonWidth = 20;
constexpr int kSourceButtonGap = 2;

// A combo text that names an image or folder on this machine rather than a drive item.
bool IsSourcePath(const QString& text)
{
    return text.startsWith(QLatin1Char('/')) || (!text.isEmpty() && QFileInfo::exists(text));
}

}  // namespace

frmADD::frmADD(FileSystemObject& fileSystem, CatalogStore& store, Dialogs& dialogs,
               AppendRoot appendRoot, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      fileSystem_(fileSystem),
      store_(store),
      dialogs_(dialogs),
      appendRoot_(std::move(appendRoot))
{
    setObjectName(QStringLiteral("frmADD"));
    setWindowTitle(CaptionText());
    setModal(true);
    setFixedSize(Px(3855), Px(1575));
    setFont(WindowFont());
    setWindowIcon(pictures::ProgramIcon());

    imgDrive_ = new QLabel(this);
    imgDrive_->setObjectName(QStringLiteral("imgDrive"));
    imgDrive_->setGeometry(Twips(120, 120, 240, 240));
    imgDrive_->setPixmap(QPixmap(pictures::kDrive));

    // The combo keeps its drawn left edge and right end; the "..." button takes the last
    // pixels of that width.
    const QRect combo = Twips(480, 120, 3255, 315);
    CDDVDBox1_ = new QComboBox(this);
    CDDVDBox1_->setObjectName(QStringLiteral("CDDVDBox1"));
    CDDVDBox1_->setAccessibleName(tr("Drive, disc image or folder"));
    CDDVDBox1_->setEditable(true);
    CDDVDBox1_->setInsertPolicy(QComboBox::NoInsert);
    CDDVDBox1_->setGeometry(combo.adjusted(0, 0, -(kSourceButtonWidth + kSourceButtonGap), 0));
    btnSource_ = new QPushButton(QStringLiteral("..."), this);
    btnSource_->setObjectName(QStringLiteral("btnSource"));
    // Its "..." says nothing when read out.
    btnSource_->setAccessibleName(tr("Choose a disc image or a folder"));
    btnSource_->setToolTip(tr("Catalogue a disc image or a folder"));
    btnSource_->setGeometry(combo.right() + 1 - kSourceButtonWidth, combo.top(), kSourceButtonWidth,
                            combo.height());
    btnSource_->setAutoDefault(false);

    prgBar1_ = new QProgressBar(this);
    prgBar1_->setObjectName(QStringLiteral("prgBar1"));
    prgBar1_->setAccessibleName(tr("Progress"));
    prgBar1_->setGeometry(Twips(120, 600, 3615, 375));

    chkChecksums_ = new QCheckBox(tr("Checksums"), this);
    chkChecksums_->setObjectName(QStringLiteral("chkChecksums"));
    chkChecksums_->setToolTip(tr("Read every file and keep a checksum of its bytes, to find duplicates and verify the disc later"));
    // The two options share the corner left of the buttons, one above the other, their box
    // close to its text so that the text fits.
    chkChecksums_->setGeometry(Twips(60, 1020, 1125, 270));
    chkChecksums_->setChecked(QSettings().value(kChecksumsKey, false).toBool());

    btnOK_ = new QPushButton(tr("OK"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setGeometry(Twips(1200, 1080, 1215, 375));
    btnCancel_ = new QPushButton(tr("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnCancel_->setGeometry(Twips(2520, 1080, 1215, 375));

    // In the free corner left of the buttons, so that the drawn controls keep their places.
    chkArchives_ = new QCheckBox(tr("Archives"), this);
    chkArchives_->setObjectName(QStringLiteral("chkArchives"));
    chkArchives_->setToolTip(tr("Also list what the zip, 7z, tar, rar, cab, cpio and ISO files on the disc hold"));
    chkArchives_->setGeometry(Twips(60, 1290, 1125, 270));
    chkArchives_->setChecked(QSettings().value(kArchivesKey, false).toBool());
    for (QCheckBox* box : {chkChecksums_, chkArchives_})
        box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
    connect(chkArchives_, &QCheckBox::toggled, this, [](bool on) { QSettings().setValue(kArchivesKey, on); });

    progress_ = std::make_unique<WindowProgressBar>(prgBar1_);
    ScanHost& host = *this;
    scanner_ = std::make_unique<DiscScanner>(fileSystem_, store, *progress_, host);

    connect(btnOK_, &QPushButton::clicked, this, &frmADD::btnOK_Click);
    connect(btnCancel_, &QPushButton::clicked, this, &frmADD::btnCancel_Click);
    connect(btnSource_, &QPushButton::clicked, this, &frmADD::btnSource_Click);
    connect(chkChecksums_, &QCheckBox::toggled, this, [](bool on) { QSettings().setValue(kChecksumsKey, on); });

    FillDriveList();
}

frmADD::~frmADD()
{
    ReleaseLetters();
}

void frmADD::ReleaseLetters()
{
    // Letters are few (D to Z): an image or folder attached for one press of OK is used by
    // nothing once its scan is over or refused, and its letter goes back for the next.
    for (const QChar letter : std::as_const(attachedLetters_))
        fileSystem_.Detach(letter);
    attachedLetters_.clear();
}

const ProgressValue& frmADD::Progress() const
{
    return *progress_;
}

void frmADD::FillDriveList()
{
    CDDVDBox1_->clear();
    for (const Drive& drive : fileSystem_.Drives()) {
        if (drive.DriveType() != kOpticalDrive)
            continue;
        QString item = QString(drive.DriveLetter()) + QStringLiteral(":\\");
        if (drive.IsReady()) {
            // A disc taken out between the two questions shows as an empty drive.
            if (auto label = drive.VolumeName())
                item += QStringLiteral(" [") + *label + QLatin1Char(']');
        }
        CDDVDBox1_->addItem(item);
    }
    if (CDDVDBox1_->count() > 0) {
        const QString drive = QSettings().value(kDriveKey).toString();
        const int chosen = drive.size() == 1 ? CDDVDBox1_->findText(drive + QStringLiteral(":\\"), Qt::MatchStartsWith) : -1;
        CDDVDBox1_->setCurrentIndex(qMax(chosen, 0));
    } else
        CDDVDBox1_->setEditText(NoDrivesText());
}

void frmADD::btnOK_Click()
{
    const auto release = qScopeGuard([this] { ReleaseLetters(); });
    const std::optional<QString> root = ChosenRoot();
    if (!root)
        return;
    if (!rescanning_.isNull()) {
        if (const std::optional<QString> label = AskRescanLabel())
            Rescan(*root, *label);
        return;
    }
    // A catalogue that cannot be written, or that was deleted or replaced since it was opened,
    // is said before anything is read from the disc.
    if (auto writable = store_.OpenForWriting(); !writable) {
        dialogs_.MessageBox(writable.error(), kCritical);
        return;
    }
    // An audio CD without CD-Text is named by the user, as a folder is, for this scan only.
    const auto ownLabel = qScopeGuard([this] { scanner_->SetLabel(QString()); });
    if (auto drive = fileSystem_.GetDrive(*root); drive && drive->AsksForLabel()) {
        const std::optional<QString> label = AskNewLabel(tr("Label for this audio CD:"), drive->ImageName());
        if (!label)
            return;
        scanner_->SetLabel(*label);
    }
    auto exists = scanner_->DiscExists(*root);
    if (!exists) {
        dialogs_.MessageBox(exists.error(), kCritical);
        return;
    }
    if (*exists) {
        dialogs_.MessageBox(AlreadyExistsText(), kExclamation);
        return;
    }

    StartScan();
    const ScanOutcome outcome = scanner_->ScanFolder(*root);
    // Said while the full bar still shows.
    if (Added(outcome)) {
        dialogs_.MessageBox(AddedText(), kInformation);
        if (appendRoot_)
            appendRoot_(scanner_->ScanVolume());
    } else if (outcome == ScanOutcome::kStopped) {
        dialogs_.MessageBox(StoppedText(), kInformation);
    }
    EndScan();
}

void frmADD::StartScan()
{
    scanner_->SetListArchives(chkArchives_->isChecked());
    SetButtonsEnabled(false);
    scanner_->SetChecksums(chkChecksums_->isChecked());
    progress_->ShowRate(chkChecksums_->isChecked());
    scanning_ = true;
    stopRequested_ = false;
    events_.Restart();
}

void frmADD::EndScan()
{
    progress_->SetMax(1.0f);
    progress_->SetValue(0.0f);
    scanning_ = false;
    stopRequested_ = false;
    SetButtonsEnabled(true);
}

std::optional<QString> frmADD::ChosenRoot()
{
    const QString text = CDDVDBox1_->currentText();
    if (!IsSourcePath(text)) {
        if (CDDVDBox1_->findText(text) >= 0)
            QSettings().setValue(kDriveKey, text.left(1));
        return text.left(3);
    }

    const QFileInfo source(text);
    QString label;
    // A rescan asks for its label afterwards, for every kind of source alike.
    if (source.isDir() && rescanning_.isNull()) {
        QString proposed = source.fileName().isEmpty() ? QDir(text).dirName() : source.fileName();
        auto asked = AskNewLabel(tr("Label for this folder:"), proposed.replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (!asked)
            return std::nullopt;
        label = *asked;
    }
    // The same image or folder attached again keeps its letter, so pressing OK twice, or on a
    // disc that is then refused, uses up none.
    if (source.isDir() && !rescanning_.isNull())
        label = rescanning_;
    auto drive = source.isDir() ? fileSystem_.AttachFolder(text, label) : fileSystem_.AttachImage(text);
    if (!drive) {
        dialogs_.MessageBox(drive.error(), kCritical);
        return std::nullopt;
    }
    attachedLetters_.insert(drive->DriveLetter());
    return drive->RootPath();
}

void frmADD::SetRescan(const QString& label)
{
    rescanning_ = label.isNull() ? QString(QLatin1String("")) : label;
    setWindowTitle(RescanCaptionText().arg(PrintableText(label)));
}

std::optional<QString> frmADD::AskNewLabel(const QString& prompt, QString offered)
{
    // Asked again until the label can name a disc, or the prompt is cancelled.
    while (true) {
        auto asked = dialogs_.AskText(CaptionText(), prompt, offered);
        if (!asked)
            return std::nullopt;
        const QString refusal = TypedLabelRefusal(*asked);
        if (refusal.isEmpty())
            return asked;
        dialogs_.MessageBox(refusal, kExclamation);
        offered = *asked;
    }
}

std::optional<QString> frmADD::AskRescanLabel()
{
    QString offered = rescanning_;
    while (true) {
        auto asked = dialogs_.AskText(windowTitle(), tr("Label for the rescanned CD/DVD:"), offered);
        if (!asked)
            return std::nullopt;
        // The disc's own label is kept as it is, even one no user could type.
        const QString refusal = *asked == rescanning_ ? QString() : TypedLabelRefusal(*asked);
        if (refusal.isEmpty())
            return asked;
        dialogs_.MessageBox(refusal, kExclamation);
        offered = *asked;
    }
}

void frmADD::Rescan(const QString& root, const QString& label)
{
    if (auto writable = store_.OpenForWriting(); !writable) {
        dialogs_.MessageBox(writable.error(), kCritical);
        return;
    }
    if (label != rescanning_) {
        auto taken = store_.FindDisc(label);
        if (!taken) {
            dialogs_.MessageBox(taken.error(), kCritical);
            return;
        }
        if (*taken) {
            dialogs_.MessageBox(AlreadyExistsText(), kExclamation);
            return;
        }
    }
    StartScan();
    scanner_->SetLabel(label);
    const ScanOutcome outcome = scanner_->RescanFolder(root, rescanning_);
    scanner_->SetLabel(QString());
    EndScan();
    if (Added(outcome)) {
        rescanned_ = label;
        dialogs_.MessageBox(RescannedText(), kInformation);
        accept();
    } else if (outcome == ScanOutcome::kStopped) {
        dialogs_.MessageBox(RescanStoppedText(), kInformation);
    }
}

void frmADD::btnCancel_Click()
{
    reject();
}

void frmADD::btnSource_Click()
{
    if (auto chosen = dialogs_.ChooseSource())
        ChooseSource(*chosen);
}

void frmADD::ChooseSource(const QString& path)
{
    CDDVDBox1_->setEditText(QDir::toNativeSeparators(path));
}

void frmADD::reject()
{
    // Closing in the middle of a scan would pull the window from under it: the scan is told
    // to stop, and the window closes on the next Cancel.
    if (scanning_) {
        stopRequested_ = true;
        return;
    }
    QDialog::reject();
}

void frmADD::SetButtonsEnabled(bool enabled)
{
    // Cancel stays live: during a scan it stops it.
    btnOK_->setEnabled(enabled);
    btnSource_->setEnabled(enabled);
    chkArchives_->setEnabled(enabled);
}

void frmADD::Problem(ScanProblem problem, const QString& reason)
{
    switch (problem) {
    case ScanProblem::kNoSuchDrive: dialogs_.MessageBox(NoSuchDriveText(), kCritical, reason); break;
    case ScanProblem::kNoDisc: dialogs_.MessageBox(NotInDriveText(), kCritical, reason); break;
    // These two reasons are whole messages, naming the image or the disc.
    case ScanProblem::kDamaged:
    case ScanProblem::kNoSuchDisc: dialogs_.MessageBox(reason, kCritical); break;
    case ScanProblem::kFolderNotRead:
    case ScanProblem::kWriteFailed: dialogs_.MessageBox(WriteErrorText(), kCritical, reason); break;
    case ScanProblem::kDuplicate: dialogs_.MessageBox(AlreadyExistsText(), kExclamation, reason); break;
    }
    // The drive went away or changed its disc: the list the user picks from is stale.
    if (IsDriveProblem(problem))
        FillDriveList();
}

void frmADD::NotRead(const QStringList& reasons, qint64 folders, qint64 files)
{
    // Folders and files counted apart: a file not read has a row but no checksum, a folder
    // not read is kept empty.
    QStringList counts;
    if (folders > 0 || files == 0)
        counts << (folders == 1 ? tr("1 folder could not be read.") : tr("%1 folders could not be read.").arg(folders));
    if (files > 0)
        counts << (files == 1 ? tr("1 file could not be read for its checksum.")
                              : tr("%1 files could not be read for their checksums.").arg(files));
    dialogs_.MessageBoxWithList(WriteErrorText(), kCritical, counts.join(QLatin1Char(' ')), reasons);
}

void ShowAddDisc(FileSystemObject& fileSystem, CatalogStore& store, Dialogs& dialogs,
                 const frmADD::AppendRoot& appendRoot, QWidget* parent, const QString& source)
{
    frmADD window(fileSystem, store, dialogs, appendRoot, parent);
    if (!source.isEmpty())
        window.ChooseSource(source);
    window.exec();
}

std::optional<QString> ShowRescanDisc(FileSystemObject& fileSystem, CatalogStore& store, Dialogs& dialogs,
                                      const QString& label, QWidget* parent)
{
    frmADD window(fileSystem, store, dialogs, {}, parent);
    window.SetRescan(label);
    window.exec();
    return window.Rescanned();
}

}  // namespace velorin
