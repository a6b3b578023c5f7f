/*
 * Matches a rescanned disc's entries to the rows already stored for it, one folder at a time, and
 * collects the numbers of rows that found no match. open_ holds the kept folders and archives
 * whose old contents are still unsettled, starting with the root. A folder's old rows are read
 * into read_ the first time an entry under it is looked up, with an index sorted by name. Take
 * opens a taken folder or archive, while TakeUnchanged keeps everything below a row by never
 * opening it. Written, and Gone for whatever is still open, put untaken rows and all below them
 * into gone_, which Gone returns sorted.
 */
#include "catalog/sqlite/KeptRows.h"

#include "catalog/sqlite/SqliteRows.h"

#include <algorithm>
#include <numeric>

namespace velorin {

KeptRows::KeptRows(SqliteDatabase& db, qint64 root, qint64 bound, Error overrun)
    : db_(db), bound_(bound), overrun_(std::move(overrun))
{
    open_.insert(root);
}

KeptRows::~KeptRows() = default;

KeptRows::Values KeptRows::Of(const CatalogEntry& entry)
{
    Values values;
    values.children = entry.IsDirectory() ? entry.Children : 0;
    values.size = entry.Velicina;
    values.raw = entry.RawName;
    values.hasProblem = !entry.Problem.isEmpty();
    if (values.hasProblem)
        values.problem = entry.Problem.toUtf8();
    values.modified = entry.Modified;
    values.members = entry.Members;
    values.checksum = entry.Checksum;
    return values;
}

// Returns the rows of `parent` already read, or reads them once if it is open. It returns null
// when `parent` is not open: a folder new in this scan, one already settled, or one kept with all
// below it. Errors from preparing or reading are passed on.
Result<KeptRows::OldFolder*> KeptRows::FolderOf(qint64 parent)
{
    if (const auto found = read_.find(parent); found != read_.end())
        return found->second.get();
    if (!open_.count(parent))
        return static_cast<OldFolder*>(nullptr);
    if (!children_) {
        // Only rows numbered after their folder, as every walk of the store takes them.
        auto prepared = db_.Prepare("SELECT id, name, dir, children, size, raw, problem, modified, members, checksum"
                                    " FROM entries WHERE parent = ?1 AND id > ?1");
        if (!prepared)
            return prepared.failure();
        children_.emplace(std::move(*prepared));
    }
    auto folder = std::make_unique<OldFolder>();
    children_->Bind(1, parent);
    auto walked = children_->ForEachRow(kCannotRead, [&] {
        const QByteArrayView name = children_->Text(1);
        // The row keeps only an offset and length into the shared name buffer; these stay right as
        // the buffer grows, where a pointer would not.
        OldRow row{children_->Int(0), folder->names.size(), size_t(name.size()), children_->Int(2) != 0, false, {}};
        folder->names.append(name.data(), size_t(name.size()));
        Values& values = row.values;
        values.children = children_->Int(3);
        values.size = children_->Int(4);
        values.raw = children_->Blob(5);
        values.hasProblem = !children_->IsNull(6);
        values.problem = children_->Blob(6);
        if (!children_->IsNull(7))
            values.modified = children_->Int(7);
        if (!children_->IsNull(8))
            values.members = children_->Int(8);
        values.checksum = children_->Blob(9);
        folder->rows.push_back(std::move(row));
    });
    // Reset before the check, so the statement can be bound for the next folder even after a
    // failed walk.
    children_->Reset();
    if (!walked)
        return walked.failure();
    // Names repeat in one folder only on a damaged medium; the first of a name read is the
    // first taken.
    folder->byName.resize(folder->rows.size());
    std::iota(folder->byName.begin(), folder->byName.end(), 0);
    std::stable_sort(folder->byName.begin(), folder->byName.end(), [&](int a, int b) {
        return folder->NameOf(folder->rows[size_t(a)]) < folder->NameOf(folder->rows[size_t(b)]);
    });
    OldFolder* made = folder.get();
    read_.emplace(parent, std::move(folder));
    return made;
}

// A binary search finds the first index of `name`, then the scan takes the first row of that name
// not yet taken and of the wanted kind. E.g. file "a" (id 5) read before folder "a" (id 9): asking
// for a folder skips 5 and gives 9.
KeptRows::OldRow* KeptRows::Find(OldFolder& folder, const QByteArray& nameUtf8, bool dir)
{
    const std::string_view name(nameUtf8.constData(), size_t(nameUtf8.size()));
    auto at = std::lower_bound(folder.byName.begin(), folder.byName.end(), name,
                               [&](int row, std::string_view wanted) { return folder.NameOf(folder.rows[size_t(row)]) < wanted; });
    for (; at != folder.byName.end() && folder.NameOf(folder.rows[size_t(*at)]) == name; ++at) {
        OldRow& row = folder.rows[size_t(*at)];
        if (!row.taken && row.dir == dir)
            return &row;
    }
    return nullptr;
}

// Opening a kept folder or archive makes FolderOf read its old contents when entries come, and
// Written settle them; a plain file has nothing below it.
void KeptRows::Took(const OldRow& row, bool withWhatIsBelow)
{
    // What was below a kept folder or archive is settled when it is written.
    if (!withWhatIsBelow && (row.dir || row.values.members))
        open_.insert(row.id);
}

Result<std::optional<KeptRows::Match>> KeptRows::Take(qint64 parent, const QByteArray& nameUtf8, bool dir,
                                                      const Values& values)
{
    auto folder = FolderOf(parent);
    if (!folder)
        return folder.failure();
    OldRow* row = *folder ? Find(**folder, nameUtf8, dir) : nullptr;
    if (!row)
        return std::optional<Match>();
    row->taken = true;
    Took(*row, false);
    return std::optional<Match>(Match{row->id, row->values == values});
}

Result<std::optional<qint64>> KeptRows::TakeUnchanged(qint64 parent, const QByteArray& nameUtf8, const Values& values,
                                                      bool checksum, bool archive)
{
    // Without a modification time a file cannot be shown unchanged, so it is read again.
    if (!values.modified)
        return std::optional<qint64>();
    auto folder = FolderOf(parent);
    if (!folder)
        return folder.failure();
    OldRow* row = *folder ? Find(**folder, nameUtf8, false) : nullptr;
    if (!row)
        return std::optional<qint64>();
    const Values& old = row->values;
    // The checksum test needs an old checksum exactly when one is wanted, and the members test
    // does the same for an archive's listing: with `checksum` true and no old checksum, isEmpty()
    // equals true and the row is not taken.
    if (old.size != values.size || old.modified != values.modified || old.raw != values.raw || old.hasProblem
        || old.checksum.isEmpty() == checksum || old.members.has_value() != archive)
        return std::optional<qint64>();
    row->taken = true;
    Took(*row, true);
    return std::optional<qint64>(row->id);
}

Result<void> KeptRows::Below(qint64 id)
{
    if (!below_) {
        // As DeleteTree walks a disc: down links to rows numbered after their folder only,
        // bounded, so that no damaged file can make it loop.
        auto prepared = db_.Prepare(
            "WITH RECURSIVE tree (id) AS ("
            " SELECT ?1"
            " UNION ALL"
            " SELECT e.id FROM entries AS e JOIN tree AS t ON e.parent = t.id"
            "  WHERE (e.dir OR e.members IS NOT NULL) AND e.id > t.id"
            " LIMIT ?2 + 1)"
            " SELECT id FROM entries WHERE parent IN tree AND id > parent LIMIT ?2 + 1");
        if (!prepared)
            return prepared.failure();
        below_.emplace(std::move(*prepared));
    }
    // Both limits are bound+1, one more than allowed, so that a walk that passes the bound is seen
    // rather than cut short without notice.
    below_->Bind(1, id).Bind(2, bound_);
    qint64 count = 0;
    auto walked = below_->ForEachRow(kCannotRead, [&] {
        gone_.push_back(below_->Int(0));
        ++count;
    });
    below_->Reset();
    if (!walked)
        return walked;
    // E.g. bound 1000 and 1001 rows returned: the overrun error is returned, and the ids already
    // read stay in gone_.
    if (count > bound_)
        return overrun_;
    return {};
}

Result<void> KeptRows::Written(qint64 folder)
{
    // A folder that is not open was never kept or is settled already, so a second call does
    // nothing.
    if (!open_.erase(folder))
        return {};
    const auto found = read_.find(folder);
    if (found == read_.end()) {
        // Nothing was written into it: all it held is gone.
        return Below(folder);
    }
    // Untaken rows are gone, and a folder or archive among them takes all its old descendants
    // along; taken folders stay in open_ until they are written themselves.
    for (const OldRow& row : found->second->rows) {
        if (row.taken)
            continue;
        gone_.push_back(row.id);
        if (row.dir || row.values.members) {
            if (auto below = Below(row.id); !below)
                return below;
        }
    }
    read_.erase(found);
    return {};
}

Result<std::vector<qint64>> KeptRows::Gone()
{
    // Folders not told as written: archives' folders, and folders a failure left.
    while (!open_.empty()) {
        if (auto written = Written(*open_.begin()); !written)
            return written.failure();
    }
    // unique drops any id pushed more than once, so each is returned once.
    std::sort(gone_.begin(), gone_.end());
    gone_.erase(std::unique(gone_.begin(), gone_.end()), gone_.end());
    return std::move(gone_);
}

}  // namespace velorin
