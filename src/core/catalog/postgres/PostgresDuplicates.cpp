/*
 * Finds groups of files that share a name and size, or a checksum, and hands each group to a
 * callback in turn. One recursive query, picked by the rule, walks each chosen disc down its
 * folders from the root, groups the files on the server and sorts the rows so that each group's
 * files arrive together. FindDuplicates streams those rows through a cursor inside one snapshot.
 * It gathers rows into a group until the group number changes, and stops as soon as the callback
 * answers false.
 */
#include "catalog/postgres/PostgresCatalogStore.h"

namespace velorin {
namespace {

// The files of the discs asked for ($1: a label, or NULL for all), found down the folders from
// each root (members of archives hang below file rows and are never reached), grouped by the
// server, and handed out group by group in the order the SQLite store gives: the most bytes
// wasted first, then the group's key, each group's files by label and path (bytes).
#define VELORIN_PG_DUPLICATES(fileFilter, groupKey, groupColumns, joinOn)                                        \
    "WITH RECURSIVE folder (disc, id, label, path) AS ("                                                      \
    "  SELECT id, root, label, label FROM discs WHERE $1::text IS NULL OR label = $1"                         \
    "  UNION ALL"                                                                                             \
    "  SELECT f.disc, e.id, f.label, f.path || '\\' || e.name FROM entries AS e JOIN folder AS f"              \
    "   ON e.disc = f.disc AND e.parent = f.id WHERE e.dir <> 0 AND e.id > f.id),"                             \
    " files AS (SELECT f.label, f.path, e.id, e.name, e.size, e.modified, e.checksum"                          \
    "  FROM folder AS f JOIN entries AS e ON e.disc = f.disc AND e.parent = f.id"                             \
    "  WHERE e.dir = 0 AND e.id > f.id AND e.size >= $2" fileFilter "),"                                       \
    " groups AS (SELECT " groupColumns ", count(*) AS n, row_number() OVER () AS gid FROM files"               \
    "  GROUP BY " groupKey " HAVING count(*) > 1)"                                                             \
    " SELECT g.gid, g.size, g.checksum, x.label, x.path, x.id, x.name, x.size, x.modified, x.checksum"          \
    " FROM files AS x JOIN groups AS g ON " joinOn                                                             \
    " ORDER BY (g.n - 1) * g.size DESC, g.name COLLATE \"C\", g.checksum, g.size, g.gid,"                     \
    "  x.label COLLATE \"C\", x.path COLLATE \"C\", x.name COLLATE \"C\", x.id"

// Groups by name and size; a NULL checksum fills the shared column list, and a file joins its
// group when both name and size are equal.
constexpr const char* kNameSize = VELORIN_PG_DUPLICATES("", "name, size", "name, size, NULL::bytea AS checksum",
                                                        "g.name = x.name AND g.size = x.size");
// Only files with a checksum take part, grouped by checksum alone; the name is NULL, so the name
// step of the ordering ties, and size is taken as the group's largest.
constexpr const char* kChecksum = VELORIN_PG_DUPLICATES(" AND e.checksum IS NOT NULL", "checksum",
                                                        "NULL::text AS name, max(size) AS size, checksum",
                                                        "g.checksum = x.checksum");

}  // namespace

Result<void> PostgresCatalogStore::FindDuplicates(const DuplicateQuery& query,
                                                  const std::function<bool(const DuplicateGroup&)>& group)
{
    // Stream runs inside the open transaction, so the snapshot keeps every batch on the same
    // committed state.
    if (auto opened = Open(); !opened)
        return opened;
    if (!exists_)
        return {};
    auto snapshot = Snapshot();
    if (!snapshot)
        return snapshot.failure();
    // $1 is the disc label, or NULL for every disc; $2 is the smallest file size that counts.
    PqParams params;
    if (query.disc.isNull())
        params.Null();
    else
        params.Text(query.disc);
    params.Int(query.minSize);

    // currentId starts at 0, which no group takes, because row_number counts from 1. So the first
    // row never hands out an empty group.
    DuplicateGroup current;
    qint64 currentId = 0;
    bool goOn = true;
    CatalogEntry file;
    file.Type = kFileType;
    auto listed = Stream(query.rule == DuplicateQuery::Rule::kChecksum ? kChecksum : kNameSize, params,
                         [&](const PqResult& rows, int i) -> Result<bool> {
                             const qint64 id = rows.Int(i, 0);
                             // A new group number means the previous group is complete, because of
                             // the ORDER BY. Size and checksum need no reset, as every row sets
                             // them again.
                             if (id != currentId && !current.files.empty()) {
                                 goOn = group(current);
                                 current.files.clear();
                                 // Returning false ends the stream early without a failure.
                                 if (!goOn)
                                     return false;
                             }
                             currentId = id;
                             current.size = rows.Int(i, 1);
                             current.checksum = rows.Bytes(i, 2);
                             file.Volume = rows.String(i, 3);
                             // Parent holds the folder path that the query built as
                             // label\name\name.
                             file.Parent = rows.String(i, 4);
                             file.Id = rows.Int(i, 5);
                             file.Name = rows.String(i, 6);
                             file.Velicina = rows.Int(i, 7);
                             file.Modified = rows.OptionalInt(i, 8);
                             file.Checksum = rows.Bytes(i, 9);
                             current.files.push_back(file);
                             return true;
                         });
    // The last group has no following row to trigger it, so it is handed out here, unless the
    // listing failed or the callback already said stop.
    if (listed && goOn && !current.files.empty())
        group(current);
    return listed;
}

}  // namespace velorin
