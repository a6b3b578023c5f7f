/*
 * Writes one disc's entries inside the transaction that SqliteCatalogStore::StartDiscWrite opens,
 * along with the insert statement, the name index writer and, on a rescan, the KeptRows of the old
 * tree. Insert and InsertMember go through Write, which first offers each entry to KeptRows and
 * reuses or updates an old row before it inserts a new one. Commit then drops the old rows not
 * found again, finishes the name index, stores the root's and disc's totals and commits. Rollback,
 * or the destructor, drops the statements and transaction, and Ended clears the store's scanActive
 * flag so another disc may be written.
 */
#include "catalog/sqlite/SqliteScanTransaction.h"

#include "catalog/sqlite/KeptRows.h"
#include "catalog/sqlite/NameGramWriter.h"
#include "catalog/sqlite/NameSegments.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "catalog/sqlite/SqliteRows.h"

#include <sqlite3.h>

namespace velorin {

SqliteScanTransaction::SqliteScanTransaction(SqliteCatalogStore& store) : store_(store) {}

SqliteScanTransaction::~SqliteScanTransaction()
{
    // Without a Commit this rolls back; after one, transaction_ is already reset and only the
    // empty pointers are cleared.
    Rollback();
}

SqliteDatabase& SqliteScanTransaction::Database() const
{
    return store_.d->db;
}

void SqliteScanTransaction::Ended()
{
    // StartDiscWrite and OpenAs refuse to start another write while this flag is set.
    store_.d->scanActive = false;
}

Result<qint64> SqliteScanTransaction::Insert(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8)
{
    auto id = Write(parent, entry, nameUtf8);
    if (id) {
        // Only Insert raises the disc's entries and unreadable totals; archive members written
        // through InsertMember add to neither.
        ++entries_;
        // A folder that could not be read, or a file whose bytes could not be read; the mark
        // of an archive that could not be listed says nothing of the medium.
        unreadable_ += !entry.Problem.isEmpty() && (entry.IsDirectory() || !entry.IsArchive());
    }
    return id;
}

Result<qint64> SqliteScanTransaction::InsertMember(qint64 parent, const CatalogEntry& entry)
{
    return Write(parent, entry, QByteArray());
}

Result<qint64> SqliteScanTransaction::Write(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8)
{
    // Every writing method refuses once Commit or Rollback has reset transaction_, because by then
    // the statements are gone too.
    if (!transaction_)
        return Database().Failure(kCannotWrite, QStringLiteral("the scan has ended"));
    // The name's bytes stay alive until the step, so SQLite need not copy them.
    name_ = nameUtf8.isNull() ? entry.Name.toUtf8() : nameUtf8;
    const bool dir = entry.IsDirectory();
    if (kept_) {
        // The old row of the name keeps its number and its name's index entries; only what
        // else changed is written.
        const KeptRows::Values values = KeptRows::Of(entry);
        // If Take finds no old row, the entry falls through to the insert below. If it finds one,
        // that row's id is returned, rewritten by Update only when same is false.
        auto old = kept_->Take(parent, name_, dir, values);
        if (!old)
            return old.failure();
        if (*old) {
            if (!(*old)->same) {
                if (auto updated = Update((*old)->id, values); !updated)
                    return updated.failure();
            }
            return (*old)->id;
        }
    }
    insert_->Bind(1, parent).Bind(2, name_).Bind(3, qint64(dir)).Bind(4, dir ? entry.Children : 0)
        .Bind(5, entry.Velicina).BindBlob(6, entry.RawName);
    if (entry.Problem.isEmpty()) {
        insert_->BindNull(7);
    } else {
        // Kept in the member problem_ so that, like name_, its bytes stay alive until the step.
        problem_ = entry.Problem.toUtf8();
        insert_->Bind(7, problem_);
    }
    if (entry.Modified)
        insert_->Bind(8, *entry.Modified);
    else
        insert_->BindNull(8);
    if (entry.Members)
        insert_->Bind(9, *entry.Members);
    else
        insert_->BindNull(9);
    insert_->BindBlob(10, entry.Checksum);
    if (auto done = insert_->Run(kCannotWrite); !done)
        return done.failure();
    // The id SQLite just assigned is passed with root_, so the name goes into this disc's index
    // under that row.
    const qint64 id = Database().LastInsertId();
    if (auto indexed = names_->Add(root_, id, entry.Name); !indexed)
        return indexed.failure();
    return id;
}

Result<void> SqliteScanTransaction::Update(qint64 id, const KeptRows::Values& values)
{
    // Prepared only when the first changed kept row appears, then reused for the rest of the scan.
    if (!update_) {
        auto prepared = Database().Prepare("UPDATE entries SET children = ?, size = ?, raw = ?, problem = ?, modified = ?,"
                                           " members = ?, checksum = ? WHERE id = ?");
        if (!prepared)
            return prepared.failure();
        update_.emplace(std::move(*prepared));
    }
    update_->Bind(1, values.children).Bind(2, values.size).BindBlob(3, values.raw);
    if (values.hasProblem)
        update_->Bind(4, values.problem);
    else
        update_->BindNull(4);
    // Columns 5 and 6, modified and members, take a value, or NULL when the optional is empty.
    for (const auto& [at, value] : {std::pair{5, values.modified}, std::pair{6, values.members}}) {
        if (value)
            update_->Bind(at, *value);
        else
            update_->BindNull(at);
    }
    update_->BindBlob(7, values.checksum).Bind(8, id);
    return update_->Run(kCannotWrite);
}

Result<std::optional<qint64>> SqliteScanTransaction::KeepUnchanged(qint64 parent, const CatalogEntry& entry,
                                                                   const QByteArray& nameUtf8, bool checksum,
                                                                   bool archive)
{
    // Outside a rescan there are no old rows, so the result is empty. This is true even after the
    // scan has ended.
    if (!kept_)
        return std::optional<qint64>();
    if (!transaction_)
        return Database().Failure(kCannotWrite, QStringLiteral("the scan has ended"));
    auto kept = kept_->TakeUnchanged(parent, nameUtf8.isNull() ? entry.Name.toUtf8() : nameUtf8,
                                     KeptRows::Of(entry), checksum, archive);
    // A kept row counts toward the entries total like an inserted one, but it never raises
    // unreadable_.
    if (kept && *kept)
        ++entries_;
    return kept;
}

Result<void> SqliteScanTransaction::FolderWritten(qint64 id)
{
    return kept_ ? kept_->Written(id) : Result<void>();
}

Result<void> SqliteScanTransaction::DropWhatIsGone()
{
    // Only now, with every new row written (see KeptRows.h), do the old rows not found again
    // go, and their numbers leave the name index.
    auto gone = kept_->Gone();
    if (!gone)
        return gone.failure();
    kept_.reset();
    auto remove = Database().Prepare("DELETE FROM entries WHERE id = ?");
    if (!remove)
        return remove.failure();
    // Rows are deleted one id at a time with the reused statement. The first failure returns at
    // once, so Commit skips the commit and resetting the transaction rolls it back.
    for (const qint64 id : *gone) {
        remove->Bind(1, id);
        if (auto done = remove->Run(kCannotWrite); !done)
            return done;
    }
    return NameSegments::DropIds(Database(), root_, *gone);
}

Result<void> SqliteScanTransaction::MarkUnreadable(qint64 folderId, const QString& reason)
{
    if (!transaction_)
        return Database().Failure(kCannotWrite, QStringLiteral("the scan has ended"));
    auto mark = Database().Prepare("UPDATE entries SET problem = ? WHERE id = ? AND problem IS NULL");
    if (!mark)
        return mark.failure();
    const QByteArray utf8 = reason.toUtf8();
    mark->Bind(1, utf8).Bind(2, folderId);
    if (auto done = mark->Run(kCannotWrite); !done)
        return done;
    // Only a folder whose problem was NULL is changed, so sqlite3_changes is 1 for a new mark and
    // 0 for one already marked, and no folder is counted twice.
    unreadable_ += sqlite3_changes(Database().Handle());
    return {};
}

Result<void> SqliteScanTransaction::Commit(qint64 rootChildren, qint64 bytes)
{
    if (!transaction_)
        return Database().Failure(kCannotWrite, QStringLiteral("the scan has ended"));
    SqliteDatabase& db = Database();
    auto root = db.Prepare("UPDATE entries SET children = ?, size = ? WHERE id = ?");
    auto disc = db.Prepare("UPDATE discs SET root = ?, entries = ?, bytes = ?, unreadable = ? WHERE id = ?");
    // Both statements are prepared first. Each step after this runs only while every step before
    // it has succeeded.
    Result<void> done = !root ? Result<void>(root.failure()) : !disc ? Result<void>(disc.failure()) : Result<void>();
    if (done && kept_)
        done = DropWhatIsGone();
    if (done)
        done = names_->Finish();
    if (done) {
        root->Bind(1, rootChildren).Bind(2, bytes).Bind(3, root_);
        done = root->Run(kCannotWrite);
    }
    if (done) {
        disc->Bind(1, root_).Bind(2, entries_).Bind(3, bytes).Bind(4, unreadable_).Bind(5, disc_);
        done = disc->Run(kCannotWrite);
    }
    // Released before the commit in every case, so none of the scan's statements is still open
    // when the transaction ends.
    insert_.reset();
    names_.reset();
    kept_.reset();
    update_.reset();
    if (done)
        done = transaction_->Commit(kCannotWrite);
    // After any failed step this reset rolls the transaction back; after a successful commit it
    // only frees it, and Ended lets the next disc be written.
    transaction_.reset();
    Ended();
    return done;
}

void SqliteScanTransaction::Rollback()
{
    insert_.reset();
    names_.reset();
    kept_.reset();
    update_.reset();
    if (transaction_) {
        transaction_.reset();  // rolls back
        Ended();
    }
}

}  // namespace velorin
