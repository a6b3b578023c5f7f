/*
 * Reads discs and folders for browsing and for reports. Disc lists come in the byte order of their
 * labels. FindFolderByBytes turns a backslash path into a folder number by trying each split into
 * a label and names. ListChildren joins that lookup with ListFolder under one snapshot and fills
 * in each entry's volume and parent. CountVolumeEntries and ListVolumeEntries walk one disc by the
 * same recursive join, so their counts agree. Each public method opens the store first and answers
 * empty when the catalogue is not there.
 */
#include "catalog/postgres/PostgresCatalogStore.h"

#include "catalog/CatalogPaths.h"
#include "catalog/postgres/PostgresRows.h"

namespace velorin {
namespace {

// Columns are in the order the two disc-root queries select them. Negative stored totals come back
// as 0.
CatalogStore::DiscRoot RootFrom(const PqResult& rows, int row)
{
    return CatalogStore::DiscRoot{rows.String(row, 0), rows.Int(row, 1), rows.String(row, 2),
                                  qMax<qint64>(0, rows.Int(row, 3)), qMax<qint64>(0, rows.Int(row, 4))};
}

}  // namespace

Result<std::vector<CatalogStore::DiscRoot>> PostgresCatalogStore::ListDiscRoots()
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    std::vector<DiscRoot> discs;
    if (!exists_)
        return discs;
    // COLLATE "C" orders labels by their bytes, whatever the database's locale.
    auto rows = db_.Exec(kPgCannotRead,
                         "SELECT label, root, added, entries, bytes FROM discs ORDER BY label COLLATE \"C\"");
    if (!rows)
        return rows.failure();
    discs.reserve(size_t(rows->Rows()));
    for (int i = 0; i < rows->Rows(); ++i)
        discs.push_back(RootFrom(*rows, i));
    return discs;
}

Result<std::optional<CatalogStore::DiscRoot>> PostgresCatalogStore::FindDiscRoot(const QString& label)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    std::optional<DiscRoot> none;
    if (!exists_)
        return none;
    auto rows = db_.Exec(kPgCannotRead, "SELECT label, root, added, entries, bytes FROM discs WHERE label = $1",
                         PqParams().Text(label));
    if (!rows)
        return rows.failure();
    if (rows->Rows() == 0)
        return none;
    return std::optional<DiscRoot>(RootFrom(*rows, 0));
}

Result<std::vector<DiscRecord>> PostgresCatalogStore::ListDiscs()
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    std::vector<DiscRecord> discs;
    if (!exists_)
        return discs;
    auto rows = db_.Exec(kPgCannotRead, "SELECT " VELORIN_PG_DISC_COLUMNS " FROM discs ORDER BY label COLLATE \"C\"");
    if (!rows)
        return rows.failure();
    for (int i = 0; i < rows->Rows(); ++i)
        discs.push_back(PgDiscFrom(*rows, i));
    return discs;
}

// Does not open the store, so callers must have opened it already, as FindDisc does.
Result<std::optional<DiscRecord>> PostgresCatalogStore::DiscByLabel(const QString& label)
{
    std::optional<DiscRecord> none;
    if (!exists_)
        return none;
    auto rows = db_.Exec(kPgCannotRead, "SELECT " VELORIN_PG_DISC_COLUMNS " FROM discs WHERE label = $1",
                         PqParams().Text(label));
    if (!rows)
        return rows.failure();
    if (rows->Rows() == 0)
        return none;
    return std::optional<DiscRecord>(PgDiscFrom(*rows, 0));
}

Result<std::optional<DiscRecord>> PostgresCatalogStore::FindDisc(const QString& label)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    return DiscByLabel(label);
}

Result<std::optional<qint64>> PostgresCatalogStore::FindFolder(const QString& path)
{
    return FindFolderByBytes(path.toUtf8());
}

Result<std::optional<qint64>> PostgresCatalogStore::FindFolderByBytes(const QByteArray& path)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    // Each lookup runs one query per name in the path; the snapshot keeps all of them on one
    // committed state.
    auto snapshot = Snapshot();
    if (!snapshot)
        return snapshot.failure();
    std::optional<qint64> none;
    if (!exists_)
        return none;
    // As in a catalogue file: bytes given are matched first (raw), and a name that is not
    // UTF-8 by its bytes alone; a label may itself hold "\", so every cut is tried, the
    // shortest label first.
    qsizetype cut = -1;
    // For the path "A\B\C", the label "A" is tried first with the names B and C, then the label
    // "A\B" with the name C, and last the label "A\B\C" on its own, which answers the disc's root.
    do {
        cut = path.indexOf('\\', cut + 1);
        const QByteArray label = cut < 0 ? path : path.left(cut);
        // A label whose bytes are not UTF-8 is not sent as text, so that cut is skipped.
        if (!label.isValidUtf8())
            continue;
        auto disc = db_.Exec(kPgCannotRead, "SELECT id, root FROM discs WHERE label = $1", PqParams().Text(label));
        if (!disc)
            return disc.failure();
        if (disc->Rows() == 0)
            continue;
        const qint64 discId = disc->Int(0, 0);
        // The walk starts at the disc's root folder.
        qint64 folder = disc->Int(0, 1);
        bool found = true;
        if (cut >= 0) {
            for (const QByteArray& name : path.mid(cut + 1).split('\\')) {
                const bool utf8 = name.isValidUtf8();
                // A step must be a folder, or a file that lists members, numbered after its
                // parent. It matches on raw bytes, or on the name when the bytes are UTF-8. If
                // several rows match, the order prefers a raw match, then a folder over a file,
                // then the lowest number.
                auto child = db_.Exec(kPgCannotRead,
                                      "SELECT id FROM entries WHERE disc = $1 AND parent = $2"
                                      " AND (dir <> 0 OR members IS NOT NULL) AND id > $2"
                                      " AND (raw = $3 OR ($5 AND name = $4))"
                                      " ORDER BY raw IS DISTINCT FROM $3, dir = 0, id LIMIT 1",
                                      PqParams().Int(discId).Int(folder).Bytes(name)
                                          .Text(utf8 ? name : QByteArray()).Text(QByteArray(utf8 ? "true" : "false")));
                if (!child)
                    return child.failure();
                // A missing step gives up only this cut; the loop goes on to a longer label.
                found = child->Rows() > 0;
                if (!found)
                    break;
                folder = child->Int(0, 0);
            }
        }
        if (found)
            return std::optional<qint64>(folder);
    } while (cut >= 0);
    // No cut resolved, so the path names no folder.
    return none;
}

Result<std::vector<CatalogEntry>> PostgresCatalogStore::ListFolder(qint64 folderId)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    std::vector<CatalogEntry> entries;
    if (!exists_)
        return entries;
    // The folder's own row supplies its disc, so the parent test stays within that disc's (disc,
    // id) key.
    auto rows = db_.Exec(kPgCannotRead,
                         "SELECT " VELORIN_PG_ENTRY_COLUMNS " FROM entries"
                         " WHERE disc = (SELECT disc FROM entries WHERE id = $1) AND parent = $1"
                         " ORDER BY " VELORIN_PG_FOLDER_ORDER,
                         PqParams().Int(folderId));
    if (!rows)
        return rows.failure();
    entries.resize(size_t(rows->Rows()));
    for (int i = 0; i < rows->Rows(); ++i)
        FillPgEntry(*rows, i, 0, entries[size_t(i)]);
    return entries;
}

Result<std::vector<CatalogEntry>> PostgresCatalogStore::ListChildren(const QString& path)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    auto snapshot = Snapshot();
    if (!snapshot)
        return snapshot.failure();
    // FindFolder reuses the snapshot opened above, so the lookup and the listing see the same
    // state.
    auto folder = FindFolder(path);
    if (!folder)
        return folder.failure();
    // A path that names no folder gives an empty list, not a failure.
    if (!*folder)
        return std::vector<CatalogEntry>();
    auto entries = ListFolder(**folder);
    if (!entries)
        return entries;
    const QString volume = VolumeOfPath(path);
    for (CatalogEntry& entry : *entries) {
        entry.Volume = volume;
        entry.Parent = path;
    }
    return entries;
}

Result<qint64> PostgresCatalogStore::CountVolumeEntries(const QString& label)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    // A label that names no disc also counts 0, as the walk then starts from no root.
    if (!exists_)
        return qint64(0);
    // By the same walk as ListVolumeEntries, so that a report's progress ends where its
    // records do.
    auto rows = db_.Exec(kPgCannotRead,
                         "WITH RECURSIVE folder (disc, id) AS ("
                         " SELECT id, root FROM discs WHERE label = $1"
                         " UNION ALL"
                         " SELECT f.disc, e.id FROM entries AS e JOIN folder AS f ON e.disc = f.disc AND e.parent = f.id"
                         "  WHERE e.dir <> 0 AND e.id > f.id)"
                         " SELECT count(*) FROM folder AS f JOIN entries AS e ON e.disc = f.disc AND e.parent = f.id"
                         "  AND e.id > f.id",
                         PqParams().Text(label));
    if (!rows)
        return rows.failure();
    return rows->Int(0, 0);
}

Result<void> PostgresCatalogStore::ListVolumeEntries(const QString& label,
                                                     const std::function<void(const CatalogEntry&)>& row)
{
    if (auto opened = Open(); !opened)
        return opened;
    if (!exists_)
        return {};
    // The stream's cursor needs an open transaction, and the snapshot supplies it.
    auto snapshot = Snapshot();
    if (!snapshot)
        return snapshot.failure();
    // Folder after folder in the order of their paths' bytes (folders of one path by number),
    // each folder's entries as a listing orders them: the order of a catalogue file's report.
    // The server makes and sorts the paths; the rows come a batch at a time.
    CatalogEntry entry;
    // Every row belongs to one disc, so Volume is set once and only Parent and the entry fields
    // change.
    entry.Volume = label;
    // Paths sort by their bytes, so "D\B" comes before "D\a". Within a folder, ties of
    // ASCII-lowercased names such as "B" and "b" fall back to exact bytes, which puts "B" first.
    return Stream("WITH RECURSIVE folder (disc, id, path) AS ("
                  " SELECT id, root, label FROM discs WHERE label = $1"
                  " UNION ALL"
                  " SELECT f.disc, e.id, f.path || '\\' || e.name FROM entries AS e JOIN folder AS f"
                  "  ON e.disc = f.disc AND e.parent = f.id WHERE e.dir <> 0 AND e.id > f.id)"
                  " SELECT f.path, e.id, e.name, e.dir, e.children, e.size, e.raw, e.problem, e.modified, e.members,"
                  "  e.checksum"
                  " FROM folder AS f JOIN entries AS e ON e.disc = f.disc AND e.parent = f.id AND e.id > f.id"
                  " ORDER BY f.path COLLATE \"C\", f.id, e.dir DESC, lower(e.name COLLATE \"C\") COLLATE \"C\","
                  "  e.name COLLATE \"C\", e.id",
                  PqParams().Text(label), [&](const PqResult& rows, int i) -> Result<bool> {
                      entry.Parent = rows.String(i, 0);
                      FillPgEntry(rows, i, 1, entry);
                      // The callback returns nothing, so every entry of the disc is listed.
                      row(entry);
                      return true;
                  });
}

}  // namespace velorin
