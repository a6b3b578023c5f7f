#include "windows/frmADD.h"

#include <QScopeGuard>

#include "catalog/CatalogPaths.h"
#include "catalog/CatalogStore.h"
#include "catalog/LabelRules.h"
#include "catalog/TextForms.h"
#include "files/FileSystemObject.h"
#include "Pictures.h"
#include "windows/Dialogs.h"
#include "windows/WindowLayout.h"
#include "windows/WindowProgressBar.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

namespace velorin {
namespace {

const QString kCaption = QStringLiteral("Add New CD/DVD to Catalog");
const QString kNoDrives = QStringLiteral("No CD/DVD Drives detected!");
const QString kAlreadyExists = QStringLiteral("This CD/DVD already exist!");
const QString kAdded = QStringLiteral("CD/DVD Successfuly added!");
const QString kNotInDrive = QStringLiteral("CD/DVD Disc is not in drive!");
const QString kNoSuchDrive = QStringLiteral("This drive doesn't exist!");
const QString kWriteError = QStringLiteral("Error writing to base!");
const QString kStopped = QStringLiteral("Adding the CD/DVD was stopped: nothing of it was written to the catalog.");
const QString kRescanCaption = QStringLiteral("Rescan CD/DVD %1");
const QString kRescanned = QStringLiteral("The CD/DVD was rescanned.");
const QString kRescanStopped = QStringLiteral("The rescan was stopped: the CD/DVD is in the catalog as it was.");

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
    setWindowTitle(kCaption);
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
    CDDVDBox1_->setEditable(true);
    CDDVDBox1_->setInsertPolicy(QComboBox::NoInsert);
    CDDVDBox1_->setGeometry(combo.adjusted(0, 0, -(kSourceButtonWidth + kSourceButtonGap), 0));
    btnSource_ = new QPushButton(QStringLiteral("..."), this);
    btnSource_->setObjectName(QStringLiteral("btnSource"));
    btnSource_->setToolTip(QStringLiteral("Catalogue a disc image or a folder"));
    btnSource_->setGeometry(combo.right() + 1 - kSourceButtonWidth, combo.top(), kSourceButtonWidth,
                            combo.height());
    btnSource_->setAutoDefault(false);

    prgBar1_ = new QProgressBar(this);
    prgBar1_->setObjectName(QStringLiteral("prgBar1"));
    prgBar1_->setGeometry(Twips(120, 600, 3615, 375));

    btnOK_ = new QPushButton(QStringLiteral("OK"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setGeometry(Twips(1200, 1080, 1215, 375));
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnCancel_->setGeometry(Twips(2520, 1080, 1215, 375));

    progress_ = std::make_unique<WindowProgressBar>(prgBar1_);
    ScanHost& host = *this;
    scanner_ = std::make_unique<DiscScanner>(fileSystem_, store, *progress_, host);

    connect(btnOK_, &QPushButton::clicked, this, &frmADD::btnOK_Click);
    connect(btnCancel_, &QPushButton::clicked, this, &frmADD::btnCancel_Click);
    connect(btnSource_, &QPushButton::clicked, this, &frmADD::btnSource_Click);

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
    if (CDDVDBox1_->count() > 0)
        CDDVDBox1_->setCurrentIndex(0);
    else
        CDDVDBox1_->setEditText(kNoDrives);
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
    auto exists = scanner_->DiscExists(*root);
    if (!exists) {
        dialogs_.MessageBox(exists.error(), kCritical);
        return;
    }
    if (*exists) {
        dialogs_.MessageBox(kAlreadyExists, kExclamation);
        return;
    }

    StartScan();
    const ScanOutcome outcome = scanner_->ScanFolder(*root);
    // Said while the full bar still shows.
    if (Added(outcome)) {
        dialogs_.MessageBox(kAdded, kInformation);
        if (appendRoot_)
            appendRoot_(scanner_->ScanVolume());
    } else if (outcome == ScanOutcome::kStopped) {
        dialogs_.MessageBox(kStopped, kInformation);
    }
    EndScan();
}

void frmADD::StartScan()
{
    SetButtonsEnabled(false);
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
    if (!IsSourcePath(text))
        return text.left(3);

    const QFileInfo source(text);
    QString label;
    // A rescan asks for its label afterwards, for every kind of source alike.
    if (source.isDir() && rescanning_.isNull()) {
        const QString proposed = source.fileName().isEmpty() ? QDir(text).dirName() : source.fileName();
        // Asked again until the label can name a disc, or the prompt is cancelled.
        QString offered = proposed;
        offered.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (true) {
            auto asked = dialogs_.AskText(kCaption, QStringLiteral("Label for this folder:"), offered);
            if (!asked)
                return std::nullopt;
            const QString refusal = TypedLabelRefusal(*asked);
            if (refusal.isEmpty()) {
                label = *asked;
                break;
            }
            dialogs_.MessageBox(refusal, kExclamation);
            offered = *asked;
        }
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
    setWindowTitle(kRescanCaption.arg(PrintableText(label)));
}

std::optional<QString> frmADD::AskRescanLabel()
{
    QString offered = rescanning_;
    while (true) {
        auto asked = dialogs_.AskText(windowTitle(), QStringLiteral("Label for the rescanned CD/DVD:"), offered);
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
            dialogs_.MessageBox(kAlreadyExists, kExclamation);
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
        dialogs_.MessageBox(kRescanned, kInformation);
        accept();
    } else if (outcome == ScanOutcome::kStopped) {
        dialogs_.MessageBox(kRescanStopped, kInformation);
    }
}

void frmADD::btnCancel_Click()
{
    reject();
}

void frmADD::btnSource_Click()
{
    if (auto chosen = dialogs_.ChooseSource())
        CDDVDBox1_->setEditText(QDir::toNativeSeparators(*chosen));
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
}

void frmADD::Problem(ScanProblem problem, const QString& reason)
{
    switch (problem) {
    case ScanProblem::kNoSuchDrive: dialogs_.MessageBox(kNoSuchDrive, kCritical, reason); break;
    case ScanProblem::kNoDisc: dialogs_.MessageBox(kNotInDrive, kCritical, reason); break;
    // These two reasons are whole messages, naming the image or the disc.
    case ScanProblem::kDamaged:
    case ScanProblem::kNoSuchDisc: dialogs_.MessageBox(reason, kCritical); break;
    case ScanProblem::kFolderNotRead:
    case ScanProblem::kWriteFailed: dialogs_.MessageBox(kWriteError, kCritical, reason); break;
    case ScanProblem::kDuplicate: dialogs_.MessageBox(kAlreadyExists, kExclamation, reason); break;
    }
    // The drive went away or changed its disc: the list the user picks from is stale.
    if (IsDriveProblem(problem))
        FillDriveList();
}

void frmADD::FoldersNotRead(const QStringList& reasons)
{
    const QString count = reasons.size() == 1 ? QStringLiteral("1 folder could not be read.")
                                              : QStringLiteral("%1 folders could not be read.").arg(reasons.size());
    dialogs_.MessageBoxWithList(kWriteError, kCritical, count, reasons);
}

void ShowAddDisc(FileSystemObject& fileSystem, CatalogStore& store, Dialogs& dialogs,
                 const frmADD::AppendRoot& appendRoot, QWidget* parent)
{
    frmADD window(fileSystem, store, dialogs, appendRoot, parent);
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
