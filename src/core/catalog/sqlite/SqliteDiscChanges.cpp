#include "catalog/sqlite/SqliteCatalogStore.h"

#include "catalog/LabelRules.h"
#include "catalog/sqlite/SqliteRows.h"

#include <QDir>

namespace velorin {

// Managing discs. Every change opens for writing (creating nothing: a missing catalogue holds
// no disc to change), runs in one IMMEDIATE transaction and commits once.

Result<std::pair<qint64, DiscRecord>> SqliteCatalogStore::DiscForChange(const QString& label)
{
    auto disc = DiscByLabel(label);
    if (!disc)
        return disc.failure();
    if (!*disc)
        return Error{QStringLiteral("There is no disc labelled \"%1\" in the catalogue \"%2\"")
                         .arg(label, QDir::toNativeSeparators(filePath_)),
                     ErrorKind::kNoSuchDisc};
    auto id = d->db.Prepare("SELECT id FROM discs WHERE label = ?");
    if (!id)
        return id.failure();
    const QByteArray utf8 = Utf8(label);
    id->Bind(1, utf8);
    auto row = id->Step(kCannotRead);
    if (!row)
        return row.failure();
    return std::pair<qint64, DiscRecord>(id->Int(0), std::move(**disc));
}

Error SqliteCatalogStore::LabelTaken(const QString& label) const
{
    return Error{QStringLiteral("A disc labelled \"%1\" is in the catalogue \"%2\" already")
                     .arg(label, QDir::toNativeSeparators(filePath_)),
                 ErrorKind::kDuplicateLabel};
}

Result<std::pair<std::unique_ptr<SqliteTransaction>, std::pair<qint64, DiscRecord>>>
SqliteCatalogStore::BeginChange(const QString& label)
{
    if (auto opened = OpenForWriting(false); !opened)
        return opened.failure();
    if (!Exists())
        return DiscForChange(label).failure();
    auto transaction = SqliteTransaction::Begin(d->db, kCannotWrite);
    if (!transaction)
        return transaction.failure();
    auto disc = DiscForChange(label);
    if (!disc)
        return disc.failure();
    return std::pair(std::move(*transaction), std::move(*disc));
}

Result<void> SqliteCatalogStore::DeleteTree(qint64 root)
{
    // Only links from a folder (or an archive's row, to its members) to an entry numbered
    // after it are followed, as every walk of the store does, so no file can make this loop.
    // The folders are found before the first row goes (SQLite evaluates the subquery first),
    // then each folder's entries come off the parent index.
    // The walk is bounded as every walk is; one that would go past the bound is a damaged
    // file, and nothing of it is deleted.
    auto bound = WalkBound(root);
    if (!bound)
        return bound.failure();
    auto count = d->db.Prepare(
        "WITH RECURSIVE tree (id) AS ("
        " SELECT ?1"
        " UNION ALL"
        " SELECT e.id FROM entries AS e JOIN tree AS t ON e.parent = t.id WHERE (e.dir OR e.members IS NOT NULL) AND e.id > t.id"
        " LIMIT ?2 + 2)"
        " SELECT count(*) FROM tree");
    auto below = d->db.Prepare(
        "WITH RECURSIVE tree (id) AS ("
        " SELECT ?1"
        " UNION ALL"
        " SELECT e.id FROM entries AS e JOIN tree AS t ON e.parent = t.id WHERE (e.dir OR e.members IS NOT NULL) AND e.id > t.id"
        " LIMIT ?2 + 1)"
        " DELETE FROM entries WHERE parent IN tree AND id > parent");
    auto self = d->db.Prepare("DELETE FROM entries WHERE id = ?");
    if (!count || !below || !self)
        return !count ? count.failure() : below ? self.failure() : below.failure();
    count->Bind(1, root).Bind(2, *bound);
    auto counted = count->Step(kCannotRead);
    if (!counted)
        return counted.failure();
    if (count->Int(0) > *bound + 1)
        return WalkOverrun();
    count->Reset();
    below->Bind(1, root).Bind(2, *bound);
    if (auto done = below->Run(kCannotWrite); !done)
        return done;
    self->Bind(1, root);
    if (auto done = self->Run(kCannotWrite); !done)
        return done;
    // The name index follows the entries, in the same transaction.
    return DropNameIndex(root);
}

Result<void> SqliteCatalogStore::RenameDisc(const QString& from, const QString& to)
{
    if (const QString refusal = TypedLabelRefusal(to); !refusal.isEmpty())
        return Error{QStringLiteral("Cannot rename the disc \"%1\" to \"%2\": %3").arg(from, to, refusal),
                     ErrorKind::kRefusedLabel};
    auto change = BeginChange(from);
    if (!change)
        return change.failure();
    auto& [transaction, disc] = *change;
    if (from == to)
        return {};
    auto rename = d->db.Prepare("UPDATE discs SET label = ? WHERE id = ?");
    if (!rename)
        return rename.failure();
    const QByteArray utf8 = Utf8(to);
    rename->Bind(1, utf8).Bind(2, disc.first);
    if (auto done = rename->Run(kCannotWrite); !done) {
        return SqliteDatabase::IsUniqueFailure(done.failure()) ? Result<void>(LabelTaken(to)) : done;
    }
    return transaction->Commit(kCannotWrite);
}

Result<void> SqliteCatalogStore::DeleteDisc(const QString& label)
{
    auto change = BeginChange(label);
    if (!change)
        return change.failure();
    auto& [transaction, disc] = *change;
    if (auto deleted = DeleteTree(disc.second.root); !deleted)
        return deleted;
    auto remove = d->db.Prepare("DELETE FROM discs WHERE id = ?");
    if (!remove)
        return remove.failure();
    remove->Bind(1, disc.first);
    if (auto done = remove->Run(kCannotWrite); !done)
        return done;
    if (auto committed = transaction->Commit(kCannotWrite); !committed)
        return committed;
    GiveSpaceBack();
    return {};
}

Result<std::optional<CatalogStore::Room>> SqliteCatalogStore::StorageRoom()
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    if (!Exists())
        return std::optional<Room>();
    SqliteDatabase& db = d->db;
    auto free = db.QueryInt("PRAGMA freelist_count");
    auto pages = db.QueryInt("PRAGMA page_count");
    auto size = db.QueryInt("PRAGMA page_size");
    if (!free || !pages || !size)
        return !free ? free.failure() : !pages ? pages.failure() : size.failure();
    return std::optional<Room>(Room{*pages * *size, *free * *size});
}

void SqliteCatalogStore::GiveSpaceBack()
{
    // Pages a removed disc leaves are reused by the next add, but a file that is mostly free
    // is made small again: copying what is left costs about as much as reading it, and only
    // after removals of a quarter of the file or more. It is no part of the removal: when
    // another program holds the file, the space simply waits for the next add.
    SqliteDatabase& db = d->db;
    auto free = db.QueryInt("PRAGMA freelist_count");
    auto pages = db.QueryInt("PRAGMA page_count");
    auto size = db.QueryInt("PRAGMA page_size");
    if (!free || !pages || !size)
        return;
    constexpr qint64 kWorthIt = 1024 * 1024;
    if (*free * 4 >= *pages && *free * *size >= kWorthIt)
        (void)db.Exec("VACUUM");
}

Result<void> SqliteCatalogStore::SetNote(const QString& label, const QString& note)
{
    auto change = BeginChange(label);
    if (!change)
        return change.failure();
    auto& [transaction, disc] = *change;
    auto update = d->db.Prepare("UPDATE discs SET note = ? WHERE id = ?");
    if (!update)
        return update.failure();
    const QByteArray utf8 = Utf8(note);
    update->Bind(1, utf8).Bind(2, disc.first);
    if (auto done = update->Run(kCannotWrite); !done)
        return done;
    return transaction->Commit(kCannotWrite);
}

Result<std::unique_ptr<ScanTransaction>> SqliteCatalogStore::BeginRescan(const QString& label, const DiscRecord& disc)
{
    if (auto opened = OpenForWriting(false); !opened)
        return opened.failure();
    if (!Exists())
        return DiscForChange(label).failure();
    return StartDiscWrite(disc, &label);
}

}  // namespace velorin
