/*
 * Checks that a server catalogue's rows agree with each other, and returns what it finds as
 * findings. Within one snapshot, a first query lists entries that hang below no folder of their
 * disc. A second query walks each disc from its root, recounts entries, bytes and unreadable
 * items, and sets them beside the totals stored on the disc. Orphans come first, by entry number,
 * then disc findings by label bytes. A catalogue that is not there yields no findings.
 */
#include "catalog/postgres/PostgresCatalogStore.h"

#include "catalog/postgres/PostgresRows.h"

namespace velorin {

// The check of a server's catalogue: the server keeps its own storage sound, so this looks at
// what the rows say of each other, as the check of a file does after SQLite's own.
Result<std::vector<CatalogFinding>> PostgresCatalogStore::CheckIntegrity()
{
    using Kind = CatalogFinding::Kind;
    if (auto opened = Open(); !opened)
        return opened.failure();
    std::vector<CatalogFinding> findings;
    if (!exists_)
        return findings;
    // Both queries read one committed state, so a disc written between them cannot show up as a
    // false mismatch.
    auto snapshot = Snapshot();
    if (!snapshot)
        return snapshot.failure();
    const QString what = QStringLiteral("Cannot check the catalogue");

    // Entries whose folder is missing, is a file that lists no members, or is numbered after
    // them; roots that no disc names.
    auto orphans = db_.Exec(what,
                            "SELECT e.id, d.label FROM entries AS e LEFT JOIN discs AS d ON d.id = e.disc"
                            " LEFT JOIN entries AS p ON p.disc = e.disc AND p.id = e.parent"
                            " WHERE (e.parent IS NOT NULL AND (p.id IS NULL OR (p.dir = 0 AND p.members IS NULL)"
                            "  OR p.id >= e.id))"
                            "  OR (e.parent IS NULL AND (d.id IS NULL OR d.root <> e.id))"
                            " ORDER BY e.id");
    // The orphan query treats a parent that is a file without members, or that is not numbered
    // below its child, as no folder at all.
    if (!orphans)
        return orphans.failure();
    for (int i = 0; i < orphans->Rows(); ++i)
        findings.push_back({Kind::kOrphan, orphans->Int(i, 0), orphans->String(i, 1),
                            QStringLiteral("entry %1 hangs below no folder of its disc").arg(orphans->Int(i, 0))});

    // Each disc's stored totals against its rows, walked as every listing walks them.
    auto discs = db_.Exec(what,
                          "WITH RECURSIVE folder (disc, id) AS ("
                          " SELECT id, root FROM discs"
                          " UNION ALL"
                          " SELECT f.disc, e.id FROM entries AS e JOIN folder AS f ON e.disc = f.disc AND e.parent = f.id"
                          "  WHERE e.dir <> 0 AND e.id > f.id),"
                          " counted AS (SELECT f.disc, count(e.id) AS entries,"
                          "  coalesce(sum(CASE WHEN e.dir = 0 THEN e.size END), 0) AS bytes,"
                          "  count(*) FILTER (WHERE e.problem IS NOT NULL AND (e.dir <> 0 OR e.members IS NULL))"
                          "   AS unreadable"
                          "  FROM folder AS f JOIN entries AS e ON e.disc = f.disc AND e.parent = f.id AND e.id > f.id"
                          "  GROUP BY f.disc)"
                          " SELECT d.label, d.entries, d.bytes, d.unreadable, coalesce(c.entries, 0),"
                          "  coalesce(c.bytes, 0), coalesce(c.unreadable, 0),"
                          "  (SELECT count(*) FROM entries AS r WHERE r.disc = d.id AND r.id = d.root AND r.parent IS NULL)"
                          " FROM discs AS d LEFT JOIN counted AS c ON c.disc = d.id ORDER BY d.label COLLATE \"C\"");
    // The walk counts every row under a reached folder, adds up sizes for files only, and counts
    // problem rows that are folders or files without members.
    if (!discs)
        return discs.failure();
    for (int i = 0; i < discs->Rows(); ++i) {
        const QString label = discs->String(i, 0);
        // Column 7 is 1 when the disc's root row exists with no parent. Without a root, the totals
        // are not compared, so the disc gets a single finding.
        if (discs->Int(i, 7) == 0) {
            findings.push_back({Kind::kDisc, 0, label, QStringLiteral("the disc's root folder is missing")});
            continue;
        }
        // For example, a disc storing 120 entries whose walk finds 118 gets one finding that names
        // all six numbers.
        if (discs->Int(i, 1) != discs->Int(i, 4) || discs->Int(i, 2) != discs->Int(i, 5)
            || discs->Int(i, 3) != discs->Int(i, 6))
            findings.push_back({Kind::kDisc, 0, label,
                                QStringLiteral("the disc says %1 entries, %2 bytes and %3 unreadable folders and files; "
                                               "its rows hold %4, %5 and %6")
                                    .arg(discs->Int(i, 1)).arg(discs->Int(i, 2)).arg(discs->Int(i, 3))
                                    .arg(discs->Int(i, 4)).arg(discs->Int(i, 5)).arg(discs->Int(i, 6))});
    }
    return findings;
}

}  // namespace velorin
