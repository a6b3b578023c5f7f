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
    const bool scanned = ScanTree(path);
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

bool DiscScanner::ScanTree(const QString& root)
{
    std::optional<Level> top = OpenLevel(root, nullptr, true);
    if (!top)
        return false;
    std::vector<Level> levels;
    levels.push_back(std::move(*top));
    while (true) {
        Level& level = levels.back();
        // Every level reads ScanVolume anew; rows written from here on carry what it holds now.
        if (level.row.Volume != scanVolume_)
            UseVolume(level);
        if (level.next < level.subFolders.size()) {
            std::optional<Level> below = WriteNextFolder(level);
            // A failure below is reported there and leaves this level going, unless the
            // catalogue refused a row: then the whole disc is abandoned.
            if (writeFailed_)
                return false;
            if (below)
                levels.push_back(std::move(*below));
            continue;
        }
        // What a level below returns changes nothing above it; only the root's own result counts.
        const bool written = WriteFiles(level);
        if (writeFailed_)
            return false;
        if (levels.size() == 1)
            return written;
        levels.pop_back();
    }
}

// Steps 1 to 6: the drive, its label, the folder, the progress maximum, the sub-folders.
std::optional<DiscScanner::Level> DiscScanner::OpenLevel(const QString& path,
                                                         std::vector<Folder>* listedSubFolders,
                                                         bool topLevel)
{
    auto drive = fileSystem_.GetDrive(path.left(1));
    if (!drive) {
        DriveFailure(kNoSuchDrive, drive.error());
        return std::nullopt;
    }
    if (!drive->IsReady()) {
        DriveFailure(kNotInDrive, QStringLiteral("drive %1: holds no readable disc").arg(drive->DriveLetter()));
        return std::nullopt;
    }
    auto label = drive->VolumeName();
    if (!label) {
        DriveFailure(kNoSuchDrive, label.error());
        return std::nullopt;
    }
    scanVolume_ = std::move(*label);

    auto folder = fileSystem_.GetFolder(path);
    if (!folder) {
        DriveFailure(kNoSuchDrive, folder.error());
        return std::nullopt;
    }

    if (progress_.Max() == kUnsetMax) {
        auto size = folder->Size();
        if (!size) {
            DriveFailure(kNoSuchDrive, size.error());
            return std::nullopt;
        }
        progress_.SetMax(static_cast<float>(static_cast<double>(*size) / kMaxDivisor));
    }

    Level level{std::move(*folder), {}, 0, {}};
    if (listedSubFolders) {
        level.subFolders = std::move(*listedSubFolders);
    } else {
        auto listed = level.folder.SubFolders();
        if (!listed) {
            DriveFailure(kNoSuchDrive, listed.error());
            return std::nullopt;
        }
        level.subFolders = std::move(*listed);
    }

    if (topLevel) {
        auto begun = store_.BeginScan();
        if (!begun) {
            WriteFailure(begun.error());
            return std::nullopt;
        }
        transaction_ = std::move(*begun);
    }
    UseVolume(level);
    return level;
}

// One row object per folder: only the name, counts and size change per entry. Parent is made
// from the folder's Path, which is the ParentFolder of all its entries.
void DiscScanner::UseVolume(Level& level) const
{
    level.row.Volume = scanVolume_;
    level.row.Parent = CatalogParentPath(scanVolume_, level.folder.Path());
}

// Step 7 for one sub-folder: its Directory row, then the level to descend into.
std::optional<DiscScanner::Level> DiscScanner::WriteNextFolder(Level& level)
{
    Folder& sub = level.subFolders[level.next++];
    CatalogEntry& row = level.row;
    row.Type = kDirectoryType;
    row.Name = sub.Name();
    auto grandChildren = sub.SubFolders();
    auto size = grandChildren ? sub.Size() : Result<quint64>(Error{grandChildren.error()});
    if (!grandChildren || !size) {
        // A folder that cannot be read is reported and skipped, but keeps its row (empty),
        // and this level goes on: one bad folder costs its own contents only. Ending this
        // level instead would, in the root, throw away the whole disc.
        row.Children = 0;
        row.Velicina = 0;
        if (auto inserted = transaction_->InsertEntry(row); !inserted) {
            WriteFailure(inserted.error());
            return std::nullopt;
        }
        LevelFailure(grandChildren ? size.error() : grandChildren.error());
        return std::nullopt;
    }
    row.Children = static_cast<qint64>(grandChildren->size());
    row.Velicina = static_cast<qint64>(*size);
    if (auto inserted = transaction_->InsertEntry(row); !inserted) {
        WriteFailure(inserted.error());
        return std::nullopt;
    }
    return OpenLevel(sub.Path(), &*grandChildren, false);
}

// Step 8: the folder's files, after all of its sub-folders' subtrees.
bool DiscScanner::WriteFiles(Level& level)
{
    auto files = level.folder.Files();
    if (!files)
        return LevelFailure(files.error());
    CatalogEntry& row = level.row;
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
