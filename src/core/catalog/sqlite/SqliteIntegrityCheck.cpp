/*
 * Checks a catalogue file for damage and inconsistencies, gathering CatalogFinding records instead
 * of stopping at the first problem. CheckIntegrity opens the store and holds one read transaction
 * for every query that follows. It first asks SQLite to verify its pages, then looks for entries
 * whose folder is missing or is a file, and for entries that no walk from a disc's root reaches.
 * Finally it compares each disc's stored totals, and each folder's stored counts, with what one
 * bounded walk below the disc's root finds. A page fault stops the check with the findings
 * gathered so far, while a failing query ends it with that query's error.
 */
#include "catalog/sqlite/SqliteCatalogStore.h"

#include "catalog/sqlite/SqliteRows.h"

#include <QHash>

#include <functional>
#include <limits>

namespace velorin {


namespace {

// Context for every failure raised by the check's queries, through ForEachOf and through Step on
// the root statement.
const QString kCannotCheck = QStringLiteral("Cannot check the catalogue");

QString Quoted(const QString& text)
{
    // The quotes show where a name begins and ends in a message, even an empty one. Quotes inside
    // the name are not escaped.
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A sum of sizes that stops at the largest size rather than overflow.
qint64 Add(qint64 sum, qint64 value)
{
    qint64 result = 0;
    // For example, a sum of max-1 plus 5 gives max rather than a wrapped negative number, so an
    // overflowing total still shows as the largest size.
    return __builtin_add_overflow(sum, value, &result) ? std::numeric_limits<qint64>::max() : result;
}

// Each row of `sql`, after `bind` has bound its parameters.
Result<void> ForEachOf(SqliteDatabase& db, const char* sql, const std::function<void(SqliteStatement&)>& row,
                       const std::function<void(SqliteStatement&)>& bind = {})
{
    auto query = db.Prepare(sql);
    if (!query)
        return query.failure();
    // Queries without parameters pass no bind function, and the empty std::function is skipped.
    if (bind)
        bind(*query);
    // The result is either Prepare's failure or ForEachRow's. Each step hands the same statement
    // to `row`, which reads its columns.
    return query->ForEachRow(kCannotCheck, [&] { row(*query); });
}

}  // namespace

// The integrity check. Reachable means what every walk of the store follows: from a disc's
// root row down through folders, each entry numbered after the folder that holds it.
Result<std::vector<CatalogFinding>> SqliteCatalogStore::CheckIntegrity()
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    // The transaction lasts until this function returns, so every query below, CheckDisc's
    // included, reads under it.
    SqliteReadTransaction snapshot(d->db);
    std::vector<CatalogFinding> findings;
    // When Exists() is false, the check reports nothing rather than failing.
    if (!Exists())
        return findings;
    // SQLite's own word first: with damaged pages, what the queries below read means little.
    if (!CheckPages(findings))
        return findings;
    if (auto done = FindOrphans(findings); !done)
        return done.failure();
    if (auto done = FindUnreachable(findings); !done)
        return done.failure();
    auto discs = ListDiscs();
    if (!discs)
        return discs.failure();
    // The statement is prepared once and reused for every disc. CheckDisc binds, steps and resets
    // it each time.
    auto rootRow = d->db.Prepare("SELECT name, dir, parent IS NULL, children, size FROM entries WHERE id = ?");
    if (!rootRow)
        return rootRow.failure();
    for (const DiscRecord& disc : *discs) {
        if (auto done = CheckDisc(disc, *rootRow, findings); !done)
            return done.failure();
    }
    return findings;
}

bool SqliteCatalogStore::CheckPages(std::vector<CatalogFinding>& findings)
{
    using Kind = CatalogFinding::Kind;
    SqliteDatabase& db = d->db;
    bool sound = true;
    auto pages = ForEachOf(db, "PRAGMA integrity_check", [&](SqliteStatement& row) {
        const QString text = row.String(0);
        if (text == QLatin1String("ok"))
            return;
        sound = false;
        // One complaint may hold several, a line each.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            findings.push_back({Kind::kFile, 0, {}, QStringLiteral("SQLite: %1").arg(line)});
    });
    if (!pages) {
        findings.push_back({Kind::kFile, 0, {}, pages.error()});
        return false;
    }
    return sound;
}

// Entries without a folder: the number they name is no entry, or a file; and entries without
// a folder that are no disc's root.
Result<void> SqliteCatalogStore::FindOrphans(std::vector<CatalogFinding>& findings)
{
    using Kind = CatalogFinding::Kind;
    SqliteDatabase& db = d->db;
    // The LEFT JOIN leaves p.id NULL when the parent number names no row. Column 3 therefore tells
    // "is a file" (the row exists but is neither a folder nor an archive with listed members) from
    // "does not exist". Members of a listed archive are not orphans.
    auto orphans = ForEachOf(db, 
        "SELECT e.id, e.name, e.parent, p.id IS NOT NULL FROM entries AS e LEFT JOIN entries AS p"
        " ON p.id = e.parent WHERE e.parent IS NOT NULL AND (p.id IS NULL OR (NOT p.dir AND p.members IS NULL))"
        " ORDER BY e.id",
        [&](SqliteStatement& row) {
            const qint64 parent = row.Int(2);
            findings.push_back({Kind::kOrphan, row.Int(0), {},
                                QStringLiteral("entry %1 %2: its folder, entry %3, %4")
                                    .arg(row.Int(0))
                                    .arg(Quoted(row.String(1)))
                                    .arg(parent)
                                    .arg(row.Int(3) ? QStringLiteral("is a file") : QStringLiteral("does not exist"))});
        });
    // A failure of the first query is returned before the second one runs.
    if (!orphans)
        return orphans;
    auto roots = ForEachOf(db, 
        "SELECT id, name FROM entries WHERE parent IS NULL AND id NOT IN (SELECT root FROM discs) ORDER BY id",
        [&](SqliteStatement& row) {
            findings.push_back({Kind::kOrphan, row.Int(0), {},
                                QStringLiteral("entry %1 %2 has no folder and is no disc's root")
                                    .arg(row.Int(0))
                                    .arg(Quoted(row.String(1)))});
        });
    return roots;

}

Result<void> SqliteCatalogStore::FindUnreachable(std::vector<CatalogFinding>& findings)
{
    using Kind = CatalogFinding::Kind;
    SqliteDatabase& db = d->db;
    // Entries in a folder that no walk from a disc's root arrives at.
    auto unreachable = ForEachOf(db, 
        "WITH RECURSIVE reach (id) AS ("
        "  SELECT e.id FROM discs AS d JOIN entries AS e ON e.id = d.root WHERE e.dir AND e.parent IS NULL"
        "  UNION ALL"
        "  SELECT e.id FROM reach AS r JOIN entries AS p ON p.id = r.id AND (p.dir OR p.members IS NOT NULL)"
        "   JOIN entries AS e ON e.parent = r.id AND e.id > r.id"
        "  LIMIT (SELECT count(*) FROM entries) + 1)"
        " SELECT e.id, e.name, e.parent FROM entries AS e JOIN entries AS p"
        "  ON p.id = e.parent AND (p.dir OR p.members IS NOT NULL)"
        " WHERE e.id NOT IN (SELECT id FROM reach) ORDER BY e.id",
        [&](SqliteStatement& row) {
            const qint64 id = row.Int(0);
            const qint64 parent = row.Int(2);
            // When an entry is numbered below its folder, the rising-number rule is what excludes
            // it. Otherwise its chain of folders leads to no disc's root.
            findings.push_back({Kind::kUnreachable, id, {},
                                id < parent ? QStringLiteral("entry %1 %2 is numbered before its folder, entry %3, "
                                                             "so no walk of a disc reaches it")
                                                  .arg(id)
                                                  .arg(Quoted(row.String(1)))
                                                  .arg(parent)
                                            : QStringLiteral("entry %1 %2 is in folder %3, which is below no disc's root")
                                                  .arg(id)
                                                  .arg(Quoted(row.String(1)))
                                                  .arg(parent)});
        });
    return unreachable;

}

// A disc: its root, then its totals and every folder's, from one pass over its rows.
Result<void> SqliteCatalogStore::CheckDisc(const DiscRecord& disc, SqliteStatement& rootRow,
                                           std::vector<CatalogFinding>& findings)
{
    using Kind = CatalogFinding::Kind;
    SqliteDatabase& db = d->db;
    const QString label = Quoted(disc.label);
    rootRow.Bind(1, disc.root);
    auto found = rootRow.Step(kCannotCheck);
    if (!found)
        return found.failure();
    // The root row's columns are name, dir, parent IS NULL, children and size. A sound root needs
    // a row, a set dir flag and no parent.
    const bool rootSound = *found && rootRow.Int(1) && rootRow.Int(2);
    struct Folder {
        qint64 id;
        QString name;
        qint64 children;
        qint64 size;
        bool unreadable;
    };
    std::vector<Folder> folders;
    if (rootSound)
        folders.push_back({disc.root, QString(), Count(rootRow, 3), Count(rootRow, 4), false});
    // The statement is reset before the early return below, so the next disc can bind it again.
    rootRow.Reset();
    if (!rootSound) {
        findings.push_back({Kind::kDisc, 0, disc.label,
                            *found ? QStringLiteral("disc %1: its root, entry %2, is not a folder without a folder")
                                         .arg(label)
                                         .arg(disc.root)
                                   : QStringLiteral("disc %1: its root, entry %2, does not exist").arg(label).arg(disc.root)});
        // No walk is made below an unsound root, and CheckIntegrity goes on to the next disc.
        return {};
    }

    // The bound is the highest id minus the root. For example, root 100 and highest id 350 give
    // 250 entries at most.
    auto bound = WalkBound(disc.root);
    if (!bound)
        return bound.failure();
    struct Contents {
        qint64 subFolders = 0;
        qint64 bytes = 0;
    };
    QHash<qint64, Contents> contents;
    qint64 entries = 0;
    qint64 unreadable = 0;
    // ?1 is the root and ?2 is the bound. The folder walk stops at bound+2 rows, and the listing
    // at bound+1. That way an overrun still returns one row too many and can be detected. Column 6
    // is the problem flag of a folder, or of a file that is not an archive with listed members.
    auto walked = ForEachOf(db, 
        "WITH RECURSIVE folder (id) AS ("
        "  SELECT ?1"
        "  UNION ALL"
        "  SELECT e.id FROM entries AS e JOIN folder AS f ON e.parent = f.id WHERE e.dir AND e.id > f.id"
        "  LIMIT ?2 + 2)"
        " SELECT f.id, e.id, e.name, e.dir, e.children, e.size, e.problem IS NOT NULL AND (e.dir OR e.members IS NULL)"
        " FROM folder AS f JOIN entries AS e ON e.parent = f.id AND e.id > f.id LIMIT ?2 + 1",
        [&](SqliteStatement& row) {
            const bool dir = row.Int(3) != 0;
            const qint64 size = Count(row, 5);
            // operator[] creates zeroed totals for a folder the first time one of its entries
            // comes.
            Contents& in = contents[row.Int(0)];
            in.subFolders += dir;
            // Only sizes of direct entries are added. A sub-folder contributes its own stored
            // size, not its contents.
            in.bytes = Add(in.bytes, size);
            ++entries;
            // Folders and files that could not be read, as the scan counts them.
            const bool problem = row.Int(6) != 0;
            unreadable += problem;
            if (dir)
                folders.push_back({row.Int(1), row.String(2), Count(row, 4), size, problem});
        },
        [&](SqliteStatement& query) { query.Bind(1, disc.root).Bind(2, *bound); });
    if (!walked)
        return walked.failure();
    // With more rows than the bound, the totals mean nothing. One kFile finding then stands in for
    // all of the disc's comparisons.
    if (entries > *bound) {
        findings.push_back({Kind::kFile, 0, disc.label,
                            QStringLiteral("disc %1: its folders lead to more entries than the file holds").arg(label)});
        return {};
    }

    const auto differs = [&](const QString& what, qint64 stored, qint64 found) {
        findings.push_back({Kind::kDisc, 0, disc.label,
                            QStringLiteral("disc %1: %2 %3 stored, %4 found below its root")
                                .arg(label, what)
                                .arg(stored)
                                .arg(found)});
    };
    if (disc.entries != entries)
        differs(QStringLiteral("entries"), disc.entries, entries);
    // The disc's bytes are its root's size, as a scan writes them: a folder that could not
    // be read counts with the size its folder had when the disc was added.
    const qint64 bytes = contents.value(disc.root).bytes;
    if (disc.bytes != bytes)
        differs(QStringLiteral("bytes"), disc.bytes, bytes);
    if (disc.unreadable != unreadable)
        differs(QStringLiteral("unreadable folders and files"), disc.unreadable, unreadable);

    // A folder that could not be read holds what could be read of it, if anything.
    for (const Folder& folder : folders) {
        if (folder.unreadable)
            return {};
        // A folder with no entries found reads zeros here. For example, 3 stored sub-folders
        // against none found reports "3 stored, 0 found".
        const Contents in = contents.value(folder.id);
        const QString shown = folder.id == disc.root ? QStringLiteral("the root of disc %1").arg(label)
                                                     : QStringLiteral("folder %1 (entry %2) of disc %3")
                                                           .arg(Quoted(folder.name))
                                                           .arg(folder.id)
                                                           .arg(label);
        if (folder.children != in.subFolders)
            findings.push_back({Kind::kFolder, folder.id, disc.label,
                                QStringLiteral("%1: %2 sub-folders stored, %3 found")
                                    .arg(shown)
                                    .arg(folder.children)
                                    .arg(in.subFolders)});
        // Each folder's size is checked one level deep: it is compared with its direct entries'
        // sizes, summed with Add so an overflow saturates instead of wrapping.
        if (folder.size != in.bytes)
            findings.push_back({Kind::kFolder, folder.id, disc.label,
                                QStringLiteral("%1: size %2 stored, %3 found in its contents")
                                    .arg(shown)
                                    .arg(folder.size)
                                    .arg(in.bytes)});
    }
    return {};
}

}  // namespace velorin
