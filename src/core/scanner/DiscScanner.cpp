#include "scanner/DiscScanner.h"

#include "catalog/CatalogPaths.h"
#include "catalog/CatalogStore.h"
#include "files/ContentChecksum.h"
#include "files/ArchiveListing.h"
#include "progress/ProgressValue.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

namespace velorin {
namespace {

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

ScanOutcome DiscScanner::ScanFolder(const QString& path)
{
    // Only the top-level call comes through here; the transaction it opens is dropped (and so
    // rolled back) on every way out that does not commit it. A scan started from inside the
    // event processing of another would write into that one's transaction: refuse it.
    if (scanning_)
        return ScanOutcome::kWriteFailed;
    const QScopedValueRollback<bool> scanning(scanning_, true);
    writeFailed_ = false;
    stopped_ = false;
    outcome_ = ScanOutcome::kDriveFailed;
    unreadable_ = 0;
    unreadableFiles_ = 0;
    notRead_.clear();
    rootBytes_ = 0;
    std::optional<qsizetype> rootFolders;
    const bool scanned = ScanTree(path, &rootFolders);
    // Dropped uncommitted, the transaction takes every row of the disc with it.
    std::unique_ptr<ScanTransaction> transaction = std::move(transaction_);
    if (stopped_)
        return ScanOutcome::kStopped;
    if (!notRead_.isEmpty())
        host_.NotRead(std::exchange(notRead_, QStringList()), unreadable_, unreadableFiles_);
    if (!scanned || !transaction || !rootFolders)
        return outcome_;
    if (auto committed = transaction->Commit(*rootFolders, qint64(rootBytes_)); !committed) {
        WriteFailure(committed.error());
        return outcome_;
    }
    return unreadable_ + unreadableFiles_ > 0 ? ScanOutcome::kAddedWithUnreadable : ScanOutcome::kAdded;
}

ScanOutcome DiscScanner::RescanFolder(const QString& path, const QString& replacing)
{
    if (scanning_)
        return ScanOutcome::kWriteFailed;
    replacing_ = replacing.isNull() ? QString(QLatin1String("")) : replacing;
    const ScanOutcome outcome = ScanFolder(path);
    replacing_ = QString();
    return outcome;
}

Result<bool> DiscScanner::DiscExists(const QString& path)
{
    auto drive = fileSystem_.GetDrive(path.left(1));
    if (!drive || !drive->IsReady())
        return false;
    auto label = drive->VolumeName();
    if (!label)
        return false;
    auto count = store_.FindDisc(label_.isNull() ? *label : label_);
    if (!count)
        return Error{count.error()};
    return count->has_value();
}

bool DiscScanner::ScanTree(const QString& root, std::optional<qsizetype>* rootFolders)
{
    std::optional<Level> top = OpenLevel(root, nullptr, nullptr, true);
    if (!top)
        return false;
    *rootFolders = qsizetype(top->subFolders.size());
    std::vector<Level> levels;
    levels.push_back(std::move(*top));
    while (true) {
        if (stopped_)
            return false;
        Level& level = levels.back();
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
        if (auto done = transaction_->FolderWritten(level.id); !done) {
            WriteFailure(done.error());
            return false;
        }
        if (levels.size() == 1)
            return written;
        levels.pop_back();
    }
}

DiscRecord DiscScanner::DiscOf(const Drive& drive) const
{
    DiscRecord disc;
    disc.label = scanVolume_;
    const DriveSource source = drive.Source();
    switch (source.kind) {
    case DriveSource::kOpticalDrive: disc.sourceKind = QStringLiteral("drive"); break;
    case DriveSource::kImage: disc.sourceKind = QStringLiteral("image"); break;
    case DriveSource::kFolder: disc.sourceKind = QStringLiteral("folder"); break;
    case DriveSource::kOther: break;
    }
    disc.sourcePath = source.path;
    const MediumIdentity identity = drive.Identity();
    disc.volumeSet = identity.volumeSet;
    disc.mediumCreated = identity.created;
    disc.mediumSerial = identity.serial;
    disc.toc = identity.toc;
    return disc;
}

// The drive, its label, the folder, the progress maximum and the sub-folders; at the top, the
// disc's transaction too.
std::optional<DiscScanner::Level> DiscScanner::OpenLevel(const QString& path, const Folder* given,
                                                         std::vector<Folder>* listedSubFolders,
                                                         bool topLevel, qint64 id)
{
    auto drive = fileSystem_.GetDrive(path.left(1));
    if (!drive) {
        DriveFailure(ScanProblem::kNoSuchDrive, drive.error());
        return std::nullopt;
    }
    if (!drive->IsReady()) {
        DriveFailure(ScanProblem::kNoDisc, QStringLiteral("drive %1: holds no readable disc").arg(drive->DriveLetter()));
        return std::nullopt;
    }
    auto label = drive->VolumeName();
    if (!label) {
        DriveFailure(ScanProblem::kNoSuchDrive, label.error());
        return std::nullopt;
    }
    scanVolume_ = label_.isNull() ? std::move(*label) : label_;

    // Below the root the folder is the one the listing gave, never looked up again by its
    // shown path, which two folders may share.
    auto folder = given ? Result<Folder>(*given) : fileSystem_.GetFolder(path);
    if (!folder) {
        RootFailure(*drive, folder.error());
        return std::nullopt;
    }

    if (topLevel || progress_.Max() == kUnsetMax) {
        auto size = folder->Size(Stop());
        if (stopped_)
            return std::nullopt;
        if (!size) {
            RootFailure(*drive, size.error());
            return std::nullopt;
        }
        if (topLevel)
            rootBytes_ = *size;
        if (progress_.Max() == kUnsetMax)
            progress_.SetMax(static_cast<float>(static_cast<double>(*size) / kMaxDivisor));
    }

    Level level{std::move(*folder), {}, 0, id, {}};
    if (listedSubFolders) {
        level.subFolders = std::move(*listedSubFolders);
    } else {
        auto listed = level.folder.SubFolders();
        if (!listed) {
            DriveFailure(ScanProblem::kNoSuchDrive, listed.error());
            return std::nullopt;
        }
        level.subFolders = std::move(*listed);
    }

    if (topLevel) {
        auto begun = replacing_.isNull() ? store_.BeginScan(DiscOf(*drive))
                                         : store_.BeginRescan(replacing_, DiscOf(*drive));
        if (!begun) {
            if (begun.kind() == ErrorKind::kDuplicateLabel) {
                // Another add of the same label got in first, after the check that came before.
                outcome_ = ScanOutcome::kDuplicate;
                host_.Problem(ScanProblem::kDuplicate, begun.error());
            } else if (begun.kind() == ErrorKind::kNoSuchDisc) {
                // The disc to rescan was deleted or renamed meanwhile, by another program.
                outcome_ = ScanOutcome::kWriteFailed;
                host_.Problem(ScanProblem::kNoSuchDisc, begun.error());
            } else {
                WriteFailure(begun.error());
            }
            return std::nullopt;
        }
        transaction_ = std::move(*begun);
        level.id = transaction_->RootId();
    }
    level.row.Volume = scanVolume_;
    return level;
}

// What a folder's row keeps of why it could not be read: the reason alone, without the folder
// "E:\A" the message names, whose drive letter means nothing once the disc is gone. A failure
// of some other folder (deeper down, found while sizing this one) keeps its whole message.
static QString Why(const Folder& folder, const Error& failure)
{
    return failure.file == folder.Path() && !failure.reason.isEmpty() ? failure.reason : failure.message;
}

// The row's name as shown, and its bytes as read when they are not the same text.
// Nearly every name read is valid UTF-8 without a "\\": its bytes are then the UTF-8 of the
// shown name and go to the catalogue as they are, converted neither to compare nor to bind.
static void NameRow(CatalogEntry& row, QByteArray& utf8, const QString& name, const QByteArray& raw)
{
    row.Name = name;
    if (raw.isEmpty()) {
        row.RawName.clear();
        utf8 = name.toUtf8();
    } else if (!raw.contains('\\') && raw.isValidUtf8()) {
        row.RawName.clear();
        utf8 = raw;
    } else {
        utf8 = name.toUtf8();
        if (utf8 == raw)
            row.RawName.clear();
        else
            row.RawName = raw;
    }
}

// One sub-folder: its Directory row, then the level to descend into.
std::optional<DiscScanner::Level> DiscScanner::WriteNextFolder(Level& level)
{
    Folder& sub = level.subFolders[level.next++];
    CatalogEntry& row = level.row;
    row.Type = kDirectoryType;
    NameRow(row, nameUtf8_, sub.Name(), sub.RawName());
    row.Modified = sub.Modified();
    auto grandChildren = sub.SubFolders();
    auto size = grandChildren ? sub.Size(Stop()) : Result<quint64>(grandChildren.failure());
    if (stopped_)
        return std::nullopt;
    if (!grandChildren || !size) {
        // A folder that cannot be read is reported and skipped, but keeps its row (empty, with
        // the reason), and this level goes on: one bad folder costs its own contents only.
        // Ending this level instead would, in the root, throw away the whole disc.
        row.Children = 0;
        row.Velicina = 0;
        row.Problem = Why(sub, grandChildren ? size.failure() : grandChildren.failure());
        auto inserted = transaction_->Insert(level.id, row, nameUtf8_);
        row.Problem.clear();
        if (!inserted) {
            WriteFailure(inserted.error());
            return std::nullopt;
        }
        ++unreadable_;
        LevelFailure(grandChildren ? size.error() : grandChildren.error());
        return std::nullopt;
    }
    row.Children = static_cast<qint64>(grandChildren->size());
    row.Velicina = static_cast<qint64>(*size);
    auto inserted = transaction_->Insert(level.id, row, nameUtf8_);
    if (!inserted) {
        WriteFailure(inserted.error());
        return std::nullopt;
    }
    // A tree of folders without files would otherwise never let the host look for a stop.
    if (Breathe())
        return std::nullopt;
    return OpenLevel(sub.Path(), &sub, &*grandChildren, false, *inserted);
}

// The folder's files, after all of its sub-folders' subtrees.
bool DiscScanner::WriteFiles(Level& level)
{
    auto files = level.folder.Files();
    if (!files) {
        if (auto marked = transaction_->MarkUnreadable(level.id, Why(level.folder, files.failure())); !marked)
            return WriteFailure(marked.error());
        ++unreadable_;
        return LevelFailure(files.error());
    }
    CatalogEntry& row = level.row;
    row.Type = kFileType;
    row.Children = 0;
    for (const File& file : *files) {
        NameRow(row, nameUtf8_, file.Name(), file.RawName());
        row.Velicina = static_cast<qint64>(file.Size());
        row.Modified = file.Modified();
        const bool archive = listArchives_ && ArchiveListing::IsArchiveName(file.Name());
        // A rescan keeps a file that is as it was, checksum, members and all, unread.
        auto kept = transaction_->KeepUnchanged(level.id, row, nameUtf8_, checksum_ != nullptr, archive);
        if (!kept)
            return WriteFailure(kept.error());
        if (*kept) {
            Advance(file.Size());
            if (stopped_)
                return false;
            continue;
        }
        const quint64 counted = checksum_ ? TakeChecksum(file, row) : 0;
        if (stopped_)
            return false;
        // A file that could not be read for its checksum is not opened again to be listed.
        if (archive && row.Problem.isEmpty()) {
            if (!WriteArchive(level.id, file, row))
                return false;
        } else {
            auto inserted = transaction_->Insert(level.id, row, nameUtf8_);
            row.Problem.clear();
            if (!inserted)
                return WriteFailure(inserted.error());
        }
        Advance(file.Size() - std::min(counted, file.Size()));
        if (stopped_)
            return false;
    }
    row.Checksum.clear();
    // Entries of a name the folder held already were left out: its row says so.
    if (const QString leftOut = level.folder.LeftOut(); !leftOut.isEmpty()) {
        if (auto marked = transaction_->MarkUnreadable(level.id, leftOut); !marked)
            return WriteFailure(marked.error());
        ++unreadable_;
        LevelFailure(QStringLiteral("Cannot read the folder \"%1\": %2").arg(level.folder.Path(), leftOut));
    }
    return true;
}

void DiscScanner::SetChecksums(bool on)
{
    if (!on)
        checksum_.reset();
    else if (!checksum_)
        checksum_ = std::make_unique<ContentChecksum>();
}

quint64 DiscScanner::TakeChecksum(const File& file, CatalogEntry& row)
{
    row.Checksum.clear();
    quint64 counted = 0;
    const auto progress = [&](qint64 bytes) {
        counted += quint64(bytes);
        progress_.SetValue(static_cast<float>(static_cast<double>(progress_.Value()) +
                                              static_cast<double>(bytes) / kValueDivisor));
        return Breathe();
    };
    auto reader = file.Open();
    auto checksum = reader ? checksum_->Of(**reader, progress) : Result<QByteArray>(reader.failure());
    if (stopped_)
        return counted;
    if (checksum) {
        row.Checksum = std::move(*checksum);
        return counted;
    }
    // The row keeps where the read failed; the file is told with the folders not read.
    row.Problem = checksum.error();
    ++unreadableFiles_;
    const QString& folder = file.ParentPath();
    notRead_ << QStringLiteral("Cannot read the file \"%1%2%3\": %4")
                    .arg(folder, folder.endsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("\\"), file.Name(),
                         checksum.error());
    return counted;
}

std::optional<qint64> DiscScanner::WriteArchive(qint64 folderId, const File& file, CatalogEntry& row)
{
    // An archive that cannot be opened or listed is kept as a file with why; it never fails the
    // disc, as a damaged file it is not.
    std::optional<ArchiveListing> listing;
    auto reader = file.Open();
    if (reader)
        listing = ArchiveListing::List(**reader, file.Name(), ArchiveListing::Limits{}, Stop());
    if (stopped_)
        return std::nullopt;
    static const std::vector<ArchiveMember> kNone;
    const std::vector<ArchiveMember>& members = listing ? listing->Members() : kNone;
    row.Members = qint64(members.size());
    row.Problem = listing ? listing->Problem() : reader.failure().reason.isEmpty() ? reader.error() : reader.failure().reason;
    auto archive = transaction_->Insert(folderId, row, nameUtf8_);
    row.Members.reset();
    row.Problem.clear();
    if (!archive) {
        WriteFailure(archive.error());
        return std::nullopt;
    }
    // Pre-order: a member's folder is written before it, so its number is known.
    memberIds_.resize(members.size());
    member_.Volume = row.Volume;
    for (size_t i = 0; i < members.size(); ++i) {
        const ArchiveMember& m = members[i];
        member_.Type = m.folder ? kDirectoryType : kFileType;
        member_.Name = m.name;
        member_.Children = m.subFolders;
        member_.Velicina = qint64(m.size);
        member_.Modified = m.modified;
        auto inserted = transaction_->InsertMember(m.parent < 0 ? *archive : memberIds_[size_t(m.parent)], member_);
        if (!inserted) {
            WriteFailure(inserted.error());
            return std::nullopt;
        }
        memberIds_[i] = *inserted;
    }
    if (auto done = transaction_->FolderWritten(*archive); !done) {
        WriteFailure(done.error());
        return std::nullopt;
    }
    return *archive;
}

void DiscScanner::Advance(quint64 fileSize)
{
    // The value is read back as a single and the sum stored as one, file by file, so the
    // bar ends where it always has; only the repainting is rationed.
    progress_.SetValue(static_cast<float>(static_cast<double>(progress_.Value()) +
                                          static_cast<double>(fileSize) / kValueDivisor));
    host_.ProcessEvents();
    if (host_.StopRequested())
        stopped_ = true;
}

bool DiscScanner::Breathe()
{
    host_.KeepResponsive();
    if (host_.StopRequested())
        stopped_ = true;
    return stopped_;
}

StopCheck DiscScanner::Stop()
{
    return [this] { return Breathe(); };
}

bool DiscScanner::RootFailure(const Drive& drive, const QString& reason)
{
    // A damaged medium is no missing drive: the message names the image and what is wrong.
    const QString damage = drive.Damage();
    if (!damage.isEmpty())
        return DriveFailure(ScanProblem::kDamaged, damage);
    return DriveFailure(ScanProblem::kNoSuchDrive, reason);
}

bool DiscScanner::DriveFailure(ScanProblem problem, const QString& reason)
{
    host_.Problem(problem, reason);
    return false;
}

bool DiscScanner::LevelFailure(const QString& reason)
{
    notRead_ << reason;
    return false;
}

bool DiscScanner::WriteFailure(const QString& reason)
{
    writeFailed_ = true;
    outcome_ = ScanOutcome::kWriteFailed;
    host_.Problem(ScanProblem::kWriteFailed, reason);
    return false;
}

}  // namespace velorin
