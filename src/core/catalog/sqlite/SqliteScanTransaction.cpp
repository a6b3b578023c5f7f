#include "catalog/sqlite/SqliteScanTransaction.h"

#include "catalog/sqlite/NameGramWriter.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "catalog/sqlite/SqliteRows.h"

#include <sqlite3.h>

namespace velorin {

SqliteScanTransaction::SqliteScanTransaction(SqliteCatalogStore& store) : store_(store) {}

SqliteScanTransaction::~SqliteScanTransaction()
{
    Rollback();
}

SqliteDatabase& SqliteScanTransaction::Database() const
{
    return store_.d->db;
}

void SqliteScanTransaction::Ended()
{
    store_.d->scanActive = false;
}

Result<qint64> SqliteScanTransaction::Insert(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8)
{
    auto id = Write(parent, entry, nameUtf8);
    if (id) {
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
    if (!transaction_)
        return Database().Failure(kCannotWrite, QStringLiteral("the scan has ended"));
    // The name's bytes stay alive until the step, so SQLite need not copy them.
    name_ = nameUtf8.isNull() ? entry.Name.toUtf8() : nameUtf8;
    const bool dir = entry.IsDirectory();
    insert_->Bind(1, parent).Bind(2, name_).Bind(3, qint64(dir)).Bind(4, dir ? entry.Children : 0)
        .Bind(5, entry.Velicina).BindBlob(6, entry.RawName);
    if (entry.Problem.isEmpty()) {
        insert_->BindNull(7);
    } else {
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
    const qint64 id = Database().LastInsertId();
    if (auto indexed = names_->Add(root_, id, entry.Name); !indexed)
        return indexed.failure();
    return id;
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
    Result<void> done = !root ? Result<void>(root.failure()) : !disc ? Result<void>(disc.failure()) : Result<void>();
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
    insert_.reset();
    names_.reset();
    if (done)
        done = transaction_->Commit(kCannotWrite);
    transaction_.reset();
    Ended();
    return done;
}

void SqliteScanTransaction::Rollback()
{
    insert_.reset();
    names_.reset();
    if (transaction_) {
        transaction_.reset();  // rolls back
        Ended();
    }
}

}  // namespace velorin
