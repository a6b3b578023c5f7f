/*
 * Reads a catalogued disc again and lists, one row each, the ways it differs from the catalogue.
 * Verify finds the disc, takes the source it was given or else the path recorded for the disc,
 * attaches it as a folder or an image, and hands its root to a TreeComparison, which reports each
 * difference through Add. While the comparison runs, Close only asks it to stop, so the rows found
 * so far stay readable. ShowVerifyDisc shows the window before verifying and then keeps it open
 * modally until closed.
 */
#include "windows/VerifyWindow.h"

#include "catalog/CatalogStore.h"
#include "catalog/TextForms.h"
#include "files/FileSystemObject.h"
#include "Pictures.h"
#include "scanner/TreeComparison.h"
#include "windows/DiscNames.h"
#include "windows/WindowProgressBar.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velorin {
namespace {

// Column order matches the header labels set in the constructor.
enum Column { kWhat, kPath, kDetail };

// Seconds since the epoch shown in UTC, so 0 gives "1970-01-01 00:00:00".
QString Utc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

VerifyWindow::VerifyWindow(FileSystemObject& fileSystem, CatalogStore& store, QWidget* parent)
    : QDialog(parent), fileSystem_(fileSystem), store_(store)
{
    setObjectName(QStringLiteral("VerifyWindow"));
    setWindowIcon(pictures::ProgramIcon());
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setAccessibleName(tr("Progress"));
    differences_ = new QTreeWidget(this);
    differences_->setObjectName(QStringLiteral("differences"));
    differences_->setAccessibleName(tr("Differences"));
    differences_->setColumnCount(3);
    differences_->setHeaderLabels({tr("What"), tr("Path"), tr("Detail")});
    differences_->setRootIsDecorated(false);
    differences_->setUniformRowHeights(true);
    differences_->setColumnWidth(kWhat, 130);
    differences_->setColumnWidth(kPath, 300);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    close_ = new QPushButton(tr("Close"), this);
    close_->setObjectName(QStringLiteral("close"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar_);
    layout->addWidget(differences_);
    layout->addWidget(status_);
    layout->addWidget(close_, 0, Qt::AlignRight);
    resize(640, 400);
    progress_ = std::make_unique<WindowProgressBar>(bar_);
    connect(close_, &QPushButton::clicked, this, &VerifyWindow::reject);
}

VerifyWindow::~VerifyWindow() = default;

// During a run, Close and Escape only raise stopRequested_ and the window stays open; once the run
// has ended they close it.
void VerifyWindow::reject()
{
    if (running_) {
        stopRequested_ = true;
        return;
    }
    QDialog::reject();
}

void VerifyWindow::Verify(const QString& label, const QString& source)
{
    setWindowTitle(tr("Verify %1").arg(DiscNamed(label)));
    differences_->clear();
    auto disc = store_.FindDisc(label);
    // A failed lookup shows its error; a lookup that finds no disc says the label is no longer
    // catalogued.
    if (!disc || !*disc) {
        status_->setText(disc ? NoLongerCatalogued(label) : disc.error());
        return;
    }
    // An empty source falls back to the path recorded when the disc was catalogued.
    const QString from = source.isEmpty() ? (*disc)->sourcePath : source;
    const QFileInfo info(from);
    if (from.isEmpty() || !info.exists()) {
        status_->setText(tr("The disc cannot be read again: \"%1\" is not there.").arg(PrintableText(from)));
        return;
    }
    // A folder is attached under the disc's label, anything else as an image file.
    auto drive = info.isDir() ? fileSystem_.AttachFolder(info.absoluteFilePath(), label)
                              : fileSystem_.AttachImage(info.absoluteFilePath());
    // A failed attach is carried into root, so the single check below covers both failures.
    auto root = drive ? drive->RootFolder() : Result<Folder>(drive.failure());
    if (!root) {
        status_->setText(root.error());
        return;
    }
    // running_ returns to false on every way out of this method, the early return after HoldDisc
    // included.
    const QScopedValueRollback<bool> running(running_, true);
    // Cleared so that a stop asked for during an earlier run cannot end this one.
    stopRequested_ = false;
    events_.Restart();
    progress_->ShowRate(true);
    status_->setText(tr("Reading %1…").arg(PrintableText(from)));
    TreeComparison comparison(*progress_, *this, [this](const TreeDifference& d) { Add(d); });
    if (auto held = comparison.HoldDisc(store_, label); !held) {
        status_->setText(held.error());
        return;
    }
    const bool done = comparison.CompareFolder(*root);
    fileSystem_.Detach(drive->DriveLetter());
    progress_->ShowRate(false);
    // The bar's steps are estimates (an entry gone is never read): a finished run shows full.
    if (done)
        progress_->SetValue(progress_->Max());
    // Ordered checks: a stopped run says so whatever was found; otherwise, with three rows and one
    // of them unreadable, the text is "3 differences; some could not be read."
    if (!done)
        status_->setText(tr("Stopped: what was found until then is listed."));
    else if (!comparison.Differs())
        status_->setText(tr("The disc is as the catalogue has it."));
    else if (comparison.Unreadable())
        status_->setText(tr("%1 differences; some could not be read.").arg(differences_->topLevelItemCount()));
    else
        status_->setText(tr("%1 differences.").arg(differences_->topLevelItemCount()));
}

void VerifyWindow::Add(const TreeDifference& d)
{
    auto* item = new QTreeWidgetItem(differences_);
    QString what;
    QString detail;
    switch (d.kind) {
    case TreeDifference::Kind::kMissing: what = tr("Missing"); break;
    case TreeDifference::Kind::kNew: what = tr("New"); break;
    case TreeDifference::Kind::kSize:
        what = tr("Size changed");
        // The two sizes stand in the order the difference gives them, first then second.
        detail = tr("%1 → %2 bytes").arg(d.first).arg(d.second);
        break;
    case TreeDifference::Kind::kDate:
        what = tr("Date changed");
        detail = tr("%1 → %2 UTC").arg(Utc(d.first), Utc(d.second));
        break;
    case TreeDifference::Kind::kChecksum: what = tr("Checksum changed"); break;
    case TreeDifference::Kind::kUnreadable:
        what = tr("Unreadable");
        // A folder that could not be read shows only the reason; a file also shows the byte,
        // d.first, at which reading failed.
        detail = d.folder ? PrintableText(d.reason) : tr("at byte %1: %2").arg(d.first).arg(PrintableText(d.reason));
        break;
    }
    item->setText(kWhat, what);
    // A trailing backslash marks the rows that are folders.
    item->setText(kPath, PrintableText(d.path) + (d.folder ? QStringLiteral("\\") : QString()));
    item->setText(kDetail, detail);
}

void ShowVerifyDisc(FileSystemObject& fileSystem, CatalogStore& store, const QString& label, QWidget* parent)
{
    // Shown before Verify runs, so its bar and rows are on screen during the read; exec then holds
    // the window until the user closes it.
    VerifyWindow window(fileSystem, store, parent);
    window.show();
    window.Verify(label);
    window.exec();
}

}  // namespace velorin
