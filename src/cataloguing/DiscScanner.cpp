#include "DiscScanner.h"

#include "CatalogPaths.h"
#include "CatalogStore.h"
#include "Dialogs.h"
#include "ProgressValue.h"
#include "ScanHost.h"

#include <QScopedValueRollback>

namespace velorin {
namespace {

const QString kNotInDrive = QStringLiteral("CD/DVD Disc is not in drive!");
const QString kNoSuchDrive = QStringLiteral("This drive doesn't exist!");
const QString kWriteError = QStringLiteral("Error writing to base!");

// The progress maximum that marks a bar this scan has not set yet.
constexpr float kUnsetMax = 1.0f;
constexpr double kMaxDivisor = 990.0;
constexpr double kValueDivisor = 1000.0;

}  // namespace

DiscScanner::DiscScanner(FileSystemObject& fileSystem, CatalogStore& store, ProgressValue& progress,
                         ScanHost& host)
    : fileSystem_(fileSystem), store_(store), progress_(progress), host_(host)
{
}

DiscScanner::~DiscScanner() = default;

bool DiscScanner::ScanFolder(const QString& path)
{
    // Only the top-level call comes through here; the transaction it opens is dropped (and so
    // rolled back) on every way out that does not commit it. A scan started from inside the
    // event processing of another would write into that one's transaction: refuse it.
    if (scanning_)
        return false;
    const QScopedValueRollback<bool> scanning(scanning_, true);
    writeFailed_ = false;
    sinceEvents_.invalidate();
    const bool scanned = ScanLevel(path, nullptr, true);
    std::unique_ptr<ScanTransaction> transaction = std::move(transaction_);
    if (!scanned || !transaction)
        return false;
    if (auto committed = transaction->Commit(); !committed) {
        host_.ShowMessage(kWriteError, kCritical, committed.error());
        return false;
    }
    return true;
}

Result<bool> DiscScanner::DiscExists(const QString& path)
{
    auto drive = fileSystem_.GetDrive(path.left(1));
    if (!drive || !drive->IsReady())
        return false;
    auto label = drive->VolumeName();
    if (!label)
        return false;
    auto count = store_.CountVolumeEntries(*label);
    if (!count)
        return Error{count.error()};
    return *count > 0;
}

// One folder: steps 1 to 6 reach the drive and the folder, steps 7 to 9 write its rows.
// `listedSubFolders` is the listing the caller already took to count them, so no folder is
// listed twice in one scan.
bool DiscScanner::ScanLevel(const QString& path, std::vector<Folder>* listedSubFolders,
                            bool topLevel)
{
    auto drive = fileSystem_.GetDrive(path.left(1));
    if (!drive)
        return DriveFailure(kNoSuchDrive, drive.error());
    if (!drive->IsReady()) {
        return DriveFailure(kNotInDrive,
                            QStringLiteral("drive %1: holds no readable disc").arg(drive->DriveLetter()));
    }
    auto label = drive->VolumeName();
    if (!label)
        return DriveFailure(kNoSuchDrive, label.error());
    scanVolume_ = std::move(*label);

    auto folder = fileSystem_.GetFolder(path);
    if (!folder)
        return DriveFailure(kNoSuchDrive, folder.error());

    if (progress_.Max() == kUnsetMax) {
        auto size = folder->Size();
        if (!size)
            return DriveFailure(kNoSuchDrive, size.error());
        progress_.SetMax(static_cast<float>(static_cast<double>(*size) / kMaxDivisor));
    }

    std::vector<Folder> subFolders;
    if (listedSubFolders) {
        subFolders = std::move(*listedSubFolders);
    } else {
        auto listed = folder->SubFolders();
        if (!listed)
            return DriveFailure(kNoSuchDrive, listed.error());
        subFolders = std::move(*listed);
    }

    if (topLevel) {
        auto begun = store_.BeginScan();
        if (!begun)
            return WriteFailure(begun.error());
        transaction_ = std::move(*begun);
    }

    // One row object for the whole folder: only the name, counts and size change per entry.
    // Parent is made from this folder's Path, which is the ParentFolder of all its entries.
    CatalogEntry row;
    const QString& folderPath = folder->Path();
    const auto useVolume = [&] {
        row.Volume = scanVolume_;
        row.Parent = CatalogParentPath(scanVolume_, folderPath);
    };
    useVolume();

    row.Type = kDirectoryType;
    for (Folder& sub : subFolders) {
        row.Name = sub.Name();
        auto grandChildren = sub.SubFolders();
        auto size = grandChildren ? sub.Size() : Result<quint64>(Error{grandChildren.error()});
        if (!grandChildren || !size) {
            // A folder that cannot be read is reported and skipped, but keeps its row (empty),
            // and this level goes on: one bad folder costs its own contents only. Ending this
            // level instead would, in the root, throw away the whole disc.
            row.Children = 0;
            row.Velicina = 0;
            if (auto inserted = transaction_->InsertEntry(row); !inserted)
                return WriteFailure(inserted.error());
            LevelFailure(grandChildren ? size.error() : grandChildren.error());
            continue;
        }
        row.Children = static_cast<qint64>(grandChildren->size());
        row.Velicina = static_cast<qint64>(*size);
        if (auto inserted = transaction_->InsertEntry(row); !inserted)
            return WriteFailure(inserted.error());

        // A failure below is reported there and leaves this level going, unless the catalogue
        // refused a row: then the whole disc is abandoned.
        ScanLevel(sub.Path(), &*grandChildren, false);
        if (writeFailed_)
            return false;
        // Every call sets ScanVolume anew; rows written from here on carry what it holds now.
        if (row.Volume != scanVolume_)
            useVolume();
    }

    auto files = folder->Files();
    if (!files)
        return LevelFailure(files.error());
    row.Type = kFileType;
    row.Children = 0;
    for (const File& file : *files) {
        row.Name = file.Name();
        row.Velicina = static_cast<qint64>(file.Size());
        if (auto inserted = transaction_->InsertEntry(row); !inserted)
            return WriteFailure(inserted.error());
        Advance(file.Size());
    }
    return true;
}

void DiscScanner::Advance(quint64 fileSize)
{
    // The value is read back as a single and the sum stored as one, file by file, so the
    // bar ends where it always has; only the repainting is rationed.
    progress_.SetValue(static_cast<float>(static_cast<double>(progress_.Value()) +
                                          static_cast<double>(fileSize) / kValueDivisor));
    if (eventIntervalMs_ > 0 && sinceEvents_.isValid() && sinceEvents_.elapsed() < eventIntervalMs_)
        return;
    host_.ProcessEvents();
    if (eventIntervalMs_ > 0)
        sinceEvents_.start();
}

bool DiscScanner::DriveFailure(const QString& text, const QString& reason)
{
    host_.ShowMessage(text, kCritical, reason);
    host_.FillDriveList();
    return false;
}

bool DiscScanner::LevelFailure(const QString& reason)
{
    host_.ShowMessage(kWriteError, kCritical, reason);
    return false;
}

bool DiscScanner::WriteFailure(const QString& reason)
{
    writeFailed_ = true;
    host_.ShowMessage(kWriteError, kCritical, reason);
    return false;
}

}  // namespace velorin
