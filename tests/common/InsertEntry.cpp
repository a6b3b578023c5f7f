/*
 * Writes one catalogue entry in a single transaction, through the same tables the store reads. It
 * finds the entry's disc by label, or adds it with an empty root folder and points the disc at
 * that root. It then walks the entry's Parent one name at a time, reusing or making each folder
 * and adding the name index entries for the folders it makes. Last it inserts the entry, finishes
 * the name index and adds to the disc's and root's totals. Any failing step returns its failure
 * before the commit.
 */
#include "InsertEntry.h"

#include "catalog/sqlite/NameGramWriter.h"
#include "catalog/sqlite/Sqlite.h"
#include "catalog/sqlite/SqliteRows.h"

namespace velorin {

Result<void> InsertEntry(SqliteCatalogStore& store, const CatalogEntry& entry)
{
    if (auto opened = store.OpenForWriting(); !opened)
        return opened;
    SqliteDatabase& db = store.d->db;
    auto transaction = SqliteTransaction::Begin(db, kCannotWrite);
    if (!transaction)
        return transaction.failure();
    auto disc = store.DiscByLabel(entry.Volume);
    if (!disc)
        return disc.failure();
    const QByteArray label = Utf8(entry.Volume);
    auto insert = db.Prepare("INSERT INTO entries (parent, name, dir, children, size, raw, problem)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!insert)
        return insert.failure();
    qint64 discId = 0;
    qint64 root = 0;
    // An existing disc gives its root folder through DiscByLabel, but its row id has to be looked
    // up by label.
    if (*disc) {
        root = (*disc)->root;
        auto id = db.Prepare("SELECT id FROM discs WHERE label = ?");
        if (!id)
            return id.failure();
        id->Bind(1, label);
        if (auto row = id->Step(kCannotRead); !row)
            return row.failure();
        discId = id->Int(0);
    } else {
        auto add = db.Prepare("INSERT INTO discs (label, added) VALUES (?, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))");
        if (!add)
            return add.failure();
        add->Bind(1, label);
        if (auto done = add->Run(kCannotWrite); !done)
            return done;
        discId = db.LastInsertId();
        // The new root has no parent, an empty name and no children or size yet.
        insert->BindNull(1).Bind(2, QByteArrayView("")).Bind(3, qint64(1)).Bind(4, qint64(0)).Bind(5, qint64(0));
        if (auto done = insert->Run(kCannotWrite); !done)
            return done;
        root = db.LastInsertId();
        auto setRoot = db.Prepare("UPDATE discs SET root = ? WHERE id = ?");
        if (!setRoot)
            return setRoot.failure();
        setRoot->Bind(1, root).Bind(2, discId);
        if (auto done = setRoot->Run(kCannotWrite); !done)
            return done;
    }

    // The folders on the way down the entry's Parent, made where missing.
    auto child = db.Prepare("SELECT id FROM entries WHERE parent = ?1 AND name = ?2 AND dir AND id > ?1 ORDER BY id LIMIT 1");
    if (!child)
        return child.failure();
    qint64 parent = root;
    qint64 made = 0;
    NameGramWriter names(db);
    // Parent is a catalogue path that starts with the label: with Volume "D1" and Parent "D1\a\b",
    // the remainder "\a\b" gives the names "a" and "b".
    const QString relative = entry.Parent.startsWith(entry.Volume) ? entry.Parent.mid(entry.Volume.size()) : entry.Parent;
    for (const QString& name : relative.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        const QByteArray utf8 = Utf8(name);
        child->Bind(1, parent).Bind(2, utf8);
        auto row = child->Step(kCannotRead);
        if (!row)
            return row.failure();
        // The lookup takes only folders with an id above the parent's, the oldest first; no row
        // means the folder is missing.
        const qint64 found = *row ? child->Int(0) : 0;
        // Reset before the next name binds the statement again.
        child->Reset();
        if (found) {
            parent = found;
            continue;
        }
        // A folder made here is empty: no children, no size, no raw name and no problem.
        insert->Bind(1, parent).Bind(2, utf8).Bind(3, qint64(1)).Bind(4, qint64(0)).Bind(5, qint64(0)).BindNull(6).BindNull(7);
        if (auto done = insert->Run(kCannotWrite); !done)
            return done;
        parent = db.LastInsertId();
        ++made;
        if (auto indexed = names.Add(root, parent, name); !indexed)
            return indexed;
    }
    const QByteArray name = Utf8(entry.Name);
    const QByteArray problem = Utf8(entry.Problem);
    insert->Bind(1, parent).Bind(2, name).Bind(3, qint64(entry.IsDirectory())).Bind(4, entry.IsDirectory() ? entry.Children : 0)
        .Bind(5, entry.Velicina).BindBlob(6, entry.RawName);
    if (entry.Problem.isEmpty())
        insert->BindNull(7);
    else
        insert->Bind(7, problem);
    if (auto done = insert->Run(kCannotWrite); !done)
        return done;
    if (auto indexed = names.Add(root, db.LastInsertId(), entry.Name); !indexed)
        return indexed;
    if (auto indexed = names.Finish(); !indexed)
        return indexed;
    // Only an entry directly in the root adds to the disc's bytes and the root's size. For
    // "D1\a\b" with both folders missing, made is 2, so the disc gains 3 entries and the root
    // gains 1 child, for "a".
    const bool inRoot = parent == root;
    auto totals = db.Prepare("UPDATE discs SET entries = entries + ?, bytes = bytes + ? WHERE id = ?");
    auto rootTotals = db.Prepare("UPDATE entries SET children = children + ?, size = size + ? WHERE id = ?");
    if (!totals || !rootTotals)
        return totals ? rootTotals.failure() : totals.failure();
    totals->Bind(1, 1 + made).Bind(2, inRoot ? entry.Velicina : 0).Bind(3, discId);
    rootTotals->Bind(1, inRoot ? qint64(entry.IsDirectory()) : qint64(made > 0))
        .Bind(2, inRoot ? entry.Velicina : 0).Bind(3, root);
    if (auto done = totals->Run(kCannotWrite); !done)
        return done;
    if (auto done = rootTotals->Run(kCannotWrite); !done)
        return done;
    // The commit comes after both totals, so the entry and its counts land together.
    return (*transaction)->Commit(kCannotWrite);
}

}  // namespace velorin
