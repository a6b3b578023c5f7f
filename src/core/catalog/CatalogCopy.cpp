/*
 * Copies every disc of one store into another inside a single fill, then verifies the result
 * before committing the fill. CopyCatalogue opens the source, sums the discs' stated entry counts
 * for progress, and for each disc opens a scan on the target and hands it to a DiscCopy. DiscCopy
 * walks the source folder by folder and writes each entry through that scan. Each scan commits
 * with the root's sub-folder count and the disc's bytes. CheckCopy then compares both stores disc
 * by disc, and any failure returns before the fill's Commit is reached.
 */
#include "catalog/CatalogCopy.h"

#include <QDir>

#include <algorithm>
#include <queue>

namespace velorin {
namespace {

QString Shown(const CatalogStore& store)
{
    return QDir::toNativeSeparators(store.FilePath());
}

Error CopyFailure(const CatalogStore& from, const CatalogStore& to, const QString& reason)
{
    return Error{QStringLiteral("Cannot copy the catalogue \"%1\" to \"%2\": %3").arg(Shown(from), Shown(to), reason)};
}

// One folder's (or archive's) entries, read from the source in the order they were written,
// and where they go in the target.
struct Listing {
    std::vector<CatalogEntry> entries;
    // Index of the next entry to write. A listing is queued only while this is below
    // entries.size(), so NextId always reads a real entry.
    size_t next = 0;
    qint64 target = 0;     // the folder's number in the target
    bool members = false;  // entries of an archive, not of the disc

    qint64 NextId() const { return entries[next].Id; }
};

// The reversed comparison makes std::priority_queue, which keeps the largest on top, put the
// listing with the smallest next number on top.
struct LaterFirst {
    bool operator()(const Listing* a, const Listing* b) const { return a->NextId() > b->NextId(); }
};

class DiscCopy {
public:
    DiscCopy(CatalogStore& from, ScanTransaction& scan, std::function<void()> copied)
        : from_(from), scan_(scan), copied_(std::move(copied))
    {
    }

    // Writes every entry below the source's folder `root`. The listings open at a time are
    // merged by number: an entry is written only after every entry numbered below it, as the
    // source wrote them, and always after its folder, whose listing is read once it is written.
    Result<void> Run(qint64 root)
    {
        auto top = Open(root, scan_.RootId(), false);
        if (!top)
            return top.failure();
        // Only directories count here, not archive files; CopyCatalogue hands this count to the
        // scan's Commit.
        for (const CatalogEntry& entry : (*top)->entries)
            rootFolders_ += entry.IsDirectory();
        Push(std::move(*top));
        // Example: the root listing holds {2, 5}, and 2 is a folder holding {3, 4}. Entry 2 is
        // written and its listing opened, then the queue offers 3 ahead of 5. The order written is
        // 2, 3, 4, 5, as numbered in the source.
        while (!pending_.empty()) {
            Listing* listing = pending_.top();
            pending_.pop();
            // This reference stays valid past Push below: open_ moves only unique_ptrs, so each
            // Listing and its vector stay where they are.
            const CatalogEntry& entry = listing->entries[listing->next++];
            auto written = listing->members ? scan_.InsertMember(listing->target, entry)
                                            : scan_.Insert(listing->target, entry);
            if (!written)
                return written.failure();
            // Members are counted apart and skip copied_, so progress runs only over the disc's
            // own entries, matching the total summed from the discs' counts.
            if (listing->members) {
                ++members_;
            } else {
                ++entries_;
                copied_();
            }
            if (entry.IsDirectory() || entry.IsArchive()) {
                // The child listing targets the new row's number in the target. Everything below
                // an archive, including its folders, stays a member.
                auto below = Open(entry.Id, *written, listing->members || entry.IsArchive());
                if (!below)
                    return below.failure();
                Push(std::move(*below));
            }
            // The listing is requeued with its new next number. An exhausted one is freed, and its
            // slot in open_ is taken by the last listing.
            if (listing->next < listing->entries.size())
                pending_.push(listing);
            else
                Drop(listing);
        }
        return {};
    }

    qint64 Entries() const { return entries_; }
    qint64 Members() const { return members_; }
    qint64 RootFolders() const { return rootFolders_; }

private:
    Result<std::unique_ptr<Listing>> Open(qint64 source, qint64 target, bool members)
    {
        auto entries = from_.ListFolder(source);
        if (!entries)
            return entries.failure();
        auto listing = std::make_unique<Listing>();
        listing->entries = std::move(*entries);
        // ListFolder gives folders first by name. Sorting by number restores the order the source
        // wrote them in, which the merge relies on.
        std::sort(listing->entries.begin(), listing->entries.end(),
                  [](const CatalogEntry& a, const CatalogEntry& b) { return a.Id < b.Id; });
        listing->target = target;
        listing->members = members;
        return listing;
    }

    void Push(std::unique_ptr<Listing> listing)
    {
        // An empty listing is freed at once and never queued, since NextId would read past its
        // end.
        if (listing->entries.empty())
            return;
        pending_.push(listing.get());
        open_.push_back(std::move(listing));
    }

    void Drop(const Listing* listing)
    {
        const auto found = std::find_if(open_.begin(), open_.end(),
                                        [listing](const std::unique_ptr<Listing>& held) { return held.get() == listing; });
        if (found != open_.end()) {
            std::swap(*found, open_.back());
            open_.pop_back();
        }
    }

    CatalogStore& from_;
    ScanTransaction& scan_;
    std::function<void()> copied_;  // after each of the disc's own entries
    std::vector<std::unique_ptr<Listing>> open_;
    std::priority_queue<Listing*, std::vector<Listing*>, LaterFirst> pending_;
    qint64 entries_ = 0;
    qint64 members_ = 0;
    qint64 rootFolders_ = 0;
};

// What the target must hold of each disc once it is copied: the source's own figures, and as
// many entries as were read from it.
Result<void> CheckCopy(CatalogStore& from, CatalogStore& to, const std::vector<DiscRecord>& discs,
                       const std::vector<qint64>& read)
{
    auto copied = to.ListDiscs();
    if (!copied)
        return copied.failure();
    // The size check comes first so that indexing copied below stays in range. Both lists are in
    // label order, so discs pair up by position.
    if (copied->size() != discs.size())
        return CopyFailure(from, to, QStringLiteral("the copy holds %1 discs, the source %2")
                                         .arg(copied->size())
                                         .arg(discs.size()));
    for (size_t i = 0; i < discs.size(); ++i) {
        const DiscRecord& source = discs[i];
        const DiscRecord& copy = (*copied)[i];
        // A different label at the same position means the source's disc is not in the copy under
        // its label.
        if (copy.label != source.label)
            return CopyFailure(from, to, QStringLiteral("the disc \"%1\" is missing from the copy").arg(source.label));
        auto walked = to.CountVolumeEntries(copy.label);
        if (!walked)
            return walked.failure();
        // Four numbers must agree: the source's stated count, the count read while copying, the
        // count the copy stored, and a fresh walk of the copy.
        if (source.entries != read[i] || copy.entries != read[i] || *walked != read[i])
            return CopyFailure(from, to, QStringLiteral("the disc \"%1\" says it holds %2 entries, %3 were read from it"
                                                        " and %4 are in the copy (velorin-cli check tells more)")
                                             .arg(source.label)
                                             .arg(source.entries)
                                             .arg(read[i])
                                             .arg(*walked));
        if (copy.bytes != source.bytes || copy.unreadable != source.unreadable)
            return CopyFailure(from, to, QStringLiteral("the disc \"%1\" says %2 bytes and %3 unreadable, the copy %4 and %5")
                                             .arg(source.label)
                                             .arg(source.bytes)
                                             .arg(source.unreadable)
                                             .arg(copy.bytes)
                                             .arg(copy.unreadable));
    }
    auto findings = to.CheckIntegrity();
    if (!findings)
        return findings.failure();
    // Only the first finding goes into the message.
    if (!findings->empty())
        return CopyFailure(from, to, QStringLiteral("the copy does not check out: %1").arg(findings->front().text));
    return {};
}

}  // namespace

Result<CatalogCopySummary> CopyCatalogue(CatalogStore& from, CatalogStore& to,
                                         const std::function<void(qint64 done, qint64 total)>& progress)
{
    if (auto opened = from.Open(); !opened)
        return opened.failure();
    if (!from.Exists())
        return Error{QStringLiteral("There is no catalogue at \"%1\" to copy").arg(Shown(from)), ErrorKind::kNotFound};
    auto discs = from.ListDiscs();
    if (!discs)
        return discs.failure();
    // Archive members are not in this total, just as DiscCopy's callback skips them.
    qint64 total = 0;
    for (const DiscRecord& disc : *discs)
        total += disc.entries;

    auto fill = to.BeginFill();
    if (!fill)
        return fill.failure();
    CatalogCopySummary summary;
    std::vector<qint64> read;
    read.reserve(discs->size());
    for (const DiscRecord& disc : *discs) {
        auto scan = to.BeginScan(disc);
        if (!scan)
            return scan.failure();
        // Runs once per disc entry written, so summary.entries counts across all discs and
        // progress sees a running total.
        DiscCopy copy(from, **scan, [&] {
            ++summary.entries;
            if (progress)
                progress(summary.entries, total);
        });
        if (auto done = copy.Run(disc.root); !done)
            return done.failure();
        if (auto done = (*scan)->Commit(copy.RootFolders(), disc.bytes); !done)
            return done.failure();
        read.push_back(copy.Entries());
        summary.members += copy.Members();
        ++summary.discs;
    }
    // A failed check returns here, before the fill's Commit below is ever reached.
    if (auto checked = CheckCopy(from, to, *discs, read); !checked)
        return checked.failure();
    if (auto done = (*fill)->Commit(); !done)
        return done.failure();
    return summary;
}

}  // namespace velorin
