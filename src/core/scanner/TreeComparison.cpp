#include "scanner/TreeComparison.h"

#include "files/ContentChecksum.h"
#include "progress/ProgressValue.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace velorin {
namespace {

// What the bar counts for an entry compared without reading it, in bytes: about what reading
// a small file costs, so that a tree of many small files moves the bar as evenly as one of a
// few large ones.
constexpr double kEntryWeight = 4096.0;

QString Joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('\\') + name;
}

}  // namespace

TreeComparison::TreeComparison(ProgressValue& progress, ScanHost& host, Report report)
    : progress_(progress), host_(host), report_(std::move(report))
{
}

TreeComparison::~TreeComparison() = default;

Result<void> TreeComparison::HoldDisc(CatalogStore& store, const QString& label)
{
    held_.clear();
    double weight = 0;
    auto listed = store.ListVolumeEntries(label, [&](const CatalogEntry& entry) {
        // The entry's folder below the root: its Parent without the label and the "\" after it.
        const QString folder = entry.Parent.mid(label.size() + 1);
        Facts facts{entry.IsDirectory(), entry.Velicina, entry.Modified, entry.Checksum};
        weight += kEntryWeight + (facts.checksum.isEmpty() ? 0.0 : double(entry.Velicina));
        Hold(Joined(folder, entry.Name), facts);
    });
    if (!listed)
        return listed;
    progress_.SetMax(float(std::max(weight, 1.0) / 1000.0));
    progress_.SetValue(0.0f);
    return {};
}

Result<void> TreeComparison::HoldFolder(const Folder& root)
{
    held_.clear();
    qint64 entries = 0;
    // A folder of the first tree that cannot be read is missing from it: its entries turn
    // up as new, which is what a user comparing the two needs to know.
    Walk(root, [&](const QString& path, const Facts& facts, const File*) {
        Hold(path, facts);
        ++entries;
    });
    if (stopped_)
        return Error{QStringLiteral("stopped")};
    progress_.SetMax(float(std::max(double(entries) * kEntryWeight, 1.0) / 1000.0));
    progress_.SetValue(0.0f);
    return {};
}

bool TreeComparison::CompareDisc(CatalogStore& store, const QString& label, Result<void>* failure)
{
    *failure = store.ListVolumeEntries(label, [&](const CatalogEntry& entry) {
        if (stopped_)
            return;
        const QString folder = entry.Parent.mid(label.size() + 1);
        Compare(Joined(folder, entry.Name), Facts{entry.IsDirectory(), entry.Velicina, entry.Modified, entry.Checksum},
                nullptr);
        Breathe();
    });
    if (!*failure || stopped_)
        return false;
    ReportMissing();
    return true;
}

bool TreeComparison::CompareFolder(const Folder& root)
{
    Walk(root, [&](const QString& path, const Facts& facts, const File* file) { Compare(path, facts, file); });
    if (stopped_)
        return false;
    ReportMissing();
    return true;
}

void TreeComparison::Compare(const QString& path, const Facts& facts, const File* file)
{
    const auto held = held_.find(path);
    double counted = kEntryWeight;
    if (held == held_.end() || held->folder != facts.folder) {
        // A file where a folder was (or the other way) is the one gone and the other new.
        if (held != held_.end()) {
            Emit({TreeDifference::Kind::kMissing, path, held->folder});
            held_.erase(held);
        }
        Emit({TreeDifference::Kind::kNew, path, facts.folder});
    } else {
        const Facts was = *held;
        held_.erase(held);
        // A folder's date changes with what it holds (a file added or removed in it) and when
        // it is touched itself; either way it is a difference, shown as a file's date is.
        if (facts.folder && was.modified && facts.modified && *was.modified != *facts.modified)
            Emit({TreeDifference::Kind::kDate, path, true, *was.modified, *facts.modified});
        if (!facts.folder) {
            if (was.size != facts.size)
                Emit({TreeDifference::Kind::kSize, path, false, was.size, facts.size});
            else if (was.modified && facts.modified && *was.modified != *facts.modified)
                Emit({TreeDifference::Kind::kDate, path, false, *was.modified, *facts.modified});
            // Bytes are read only to compare with a checksum kept, and only when the sizes
            // agree: a file of another size has other bytes anyway.
            if (!was.checksum.isEmpty() && was.size == facts.size) {
                QByteArray now = facts.checksum;
                if (now.isEmpty() && file) {
                    if (!checksum_)
                        checksum_ = std::make_unique<ContentChecksum>();
                    const auto progress = [&](qint64 bytes) {
                        counted += double(bytes);
                        progress_.SetValue(progress_.Value() + float(double(bytes) / 1000.0));
                        return Breathe();
                    };
                    auto reader = file->Open();
                    auto sum = reader ? checksum_->Of(**reader, progress) : Result<QByteArray>(reader.failure());
                    if (stopped_)
                        return;
                    if (sum) {
                        now = *sum;
                    } else {
                        TreeDifference unreadable{TreeDifference::Kind::kUnreadable, path, false};
                        unreadable.first = qint64(checksum_->FailedAt());
                        unreadable.reason = reader ? sum.failure().reason : reader.error();
                        Emit(unreadable);
                    }
                    counted -= double(facts.size);
                }
                if (!now.isEmpty() && now != was.checksum)
                    Emit({TreeDifference::Kind::kChecksum, path, false});
            }
        }
    }
    progress_.SetValue(progress_.Value() + float(std::max(counted, 0.0) / 1000.0));
}

void TreeComparison::Emit(TreeDifference difference)
{
    differs_ = true;
    unreadable_ = unreadable_ || difference.kind == TreeDifference::Kind::kUnreadable;
    report_(difference);
}

void TreeComparison::ReportMissing()
{
    // By path, so that the same trees give the same report whatever the hash's order.
    QStringList paths = held_.keys();
    std::sort(paths.begin(), paths.end());
    for (const QString& path : std::as_const(paths))
        Emit({TreeDifference::Kind::kMissing, path, held_.value(path).folder});
    held_.clear();
}

bool TreeComparison::Walk(const Folder& root,
                          const std::function<void(const QString&, const Facts&, const File*)>& entry)
{
    // The folders still to walk, with their paths below the root; a stack of its own, so no
    // depth exhausts the program's.
    std::vector<std::pair<Folder, QString>> pending{{root, QString()}};
    while (!pending.empty() && !stopped_) {
        auto [folder, path] = std::move(pending.back());
        pending.pop_back();
        auto subFolders = folder.SubFolders();
        auto files = subFolders ? folder.Files() : Result<std::vector<File>>(subFolders.failure());
        if (!files) {
            TreeDifference unreadable{TreeDifference::Kind::kUnreadable, path, true};
            unreadable.reason = files.failure().reason.isEmpty() ? files.error() : files.failure().reason;
            Emit(unreadable);
            continue;
        }
        for (const Folder& sub : *subFolders) {
            const QString subPath = Joined(path, sub.Name());
            entry(subPath, Facts{true, 0, sub.Modified(), {}}, nullptr);
            pending.emplace_back(sub, subPath);
        }
        for (const File& file : *files) {
            entry(Joined(path, file.Name()), Facts{false, qint64(file.Size()), file.Modified(), {}}, &file);
            if (Breathe())
                break;
        }
    }
    return !stopped_;
}

bool TreeComparison::Breathe()
{
    host_.KeepResponsive();
    if (host_.StopRequested())
        stopped_ = true;
    return stopped_;
}

}  // namespace velorin
