#include "catalog/sqlite/SqliteCatalogStore.h"

#include "catalog/sqlite/SqliteRows.h"

namespace velorin {
namespace {

// Every folder of the discs asked for (?1: a label, or NULL for all), down the parent index
// from each root. Following only links to higher numbers, as every walk does, no damaged file
// can make it loop; members of archives hang below file rows and are never reached.
#define VELORIN_DISC_FOLDERS(columns, start, step)                                         \
    "WITH RECURSIVE folder (" columns ") AS ("                                             \
    "  SELECT " start " FROM discs WHERE ?1 IS NULL OR label = ?1"                         \
    "  UNION ALL"                                                                          \
    "  SELECT " step " FROM entries AS e JOIN folder AS f ON e.parent = f.id"              \
    "   WHERE e.dir AND e.id > f.id) "

// The groups alone, counted by SQLite: a few rows per group, however many files there are.
constexpr const char* kGroupsTable =
    "CREATE TEMP TABLE IF NOT EXISTS duplicate_groups (name TEXT, size INTEGER, checksum BLOB, n INTEGER)";
constexpr const char* kGroupsIndex =
    "CREATE INDEX IF NOT EXISTS temp.duplicate_groups_key ON duplicate_groups (checksum, name, size)";
constexpr const char* kGroupsEmptied = "DELETE FROM temp.duplicate_groups";

constexpr const char* kNameSizeGroups =
    "INSERT INTO temp.duplicate_groups (name, size, checksum, n) "
    VELORIN_DISC_FOLDERS("id", "root", "e.id")
    "SELECT e.name, e.size, NULL, count(*) FROM folder AS f JOIN entries AS e ON e.parent = f.id"
    " WHERE NOT e.dir AND e.id > f.id AND e.size >= ?2"
    " GROUP BY e.name, e.size HAVING count(*) > 1";
constexpr const char* kChecksumGroups =
    "INSERT INTO temp.duplicate_groups (name, size, checksum, n) "
    VELORIN_DISC_FOLDERS("id", "root", "e.id")
    "SELECT NULL, max(e.size), e.checksum, count(*) FROM folder AS f JOIN entries AS e ON e.parent = f.id"
    " WHERE NOT e.dir AND e.id > f.id AND e.size >= ?2 AND e.checksum IS NOT NULL"
    " GROUP BY e.checksum HAVING count(*) > 1";

// The files of the groups with their folders' paths, group by group. Only the folders' rows
// carry a path; the sort holds the duplicates alone.
#define VELORIN_GROUP_FILES(match)                                                                         \
    VELORIN_DISC_FOLDERS("id, label, path", "root, label, label", "e.id, f.label, f.path || '\\' || e.name") \
    "SELECT g.rowid, g.size, g.checksum, f.label, f.path, e.id, e.name, e.size, e.modified, e.checksum"      \
    " FROM folder AS f JOIN entries AS e ON e.parent = f.id JOIN temp.duplicate_groups AS g ON " match      \
    " WHERE NOT e.dir AND e.id > f.id"                                                                     \
    " ORDER BY (g.n - 1) * g.size DESC, g.name, g.checksum, g.size, g.rowid, f.label, f.path, e.name, e.id"

constexpr const char* kNameSizeFiles = VELORIN_GROUP_FILES("g.checksum IS NULL AND g.name = e.name AND g.size = e.size AND e.size >= ?2");
constexpr const char* kChecksumFiles = VELORIN_GROUP_FILES("g.checksum = e.checksum AND e.size >= ?2");

}  // namespace

Result<void> SqliteCatalogStore::FindDuplicates(const DuplicateQuery& query,
                                                const std::function<bool(const DuplicateGroup&)>& group)
{
    if (auto opened = Open(); !opened)
        return opened;
    if (!Exists())
        return {};
    SqliteDatabase& db = d->db;
    // The temporary table lives in the connection's own temporary database, which even a
    // catalogue opened only for reading may write.
    for (const char* sql : {kGroupsTable, kGroupsIndex, kGroupsEmptied}) {
        if (auto done = db.Exec(sql); !done)
            return done;
    }
    const bool byChecksum = query.rule == DuplicateQuery::Rule::kChecksum;
    const QByteArray label = Utf8(query.disc);
    Result<void> listed;
    {
        // Both statements read one state of the file.
        SqliteReadTransaction snapshot(db);
        auto groups = db.Prepare(byChecksum ? kChecksumGroups : kNameSizeGroups);
        auto files = db.Prepare(byChecksum ? kChecksumFiles : kNameSizeFiles);
        if (!groups || !files)
            return groups ? files.failure() : groups.failure();
        for (SqliteStatement* statement : {&*groups, &*files}) {
            if (query.disc.isNull())
                statement->BindNull(1);
            else
                statement->Bind(1, label);
            statement->Bind(2, query.minSize);
        }
        if (auto counted = groups->Run(kCannotRead); !counted)
            return counted;

        DuplicateGroup current;
        qint64 currentId = 0;
        bool goOn = true;
        CatalogEntry file;
        file.Type = kFileType;
        listed = files->ForEachRow(kCannotRead, [&] {
            const qint64 id = files->Int(0);
            if (id != currentId && !current.files.empty()) {
                goOn = group(current);
                current.files.clear();
                if (!goOn)
                    return false;
            }
            currentId = id;
            current.size = files->Int(1);
            current.checksum = files->Blob(2);
            file.Volume = files->String(3);
            file.Parent = files->String(4);
            file.Id = files->Int(5);
            file.Name = files->String(6);
            file.Velicina = files->Int(7);
            file.Modified = files->IsNull(8) ? std::nullopt : std::optional<qint64>(files->Int(8));
            file.Checksum = files->Blob(9);
            current.files.push_back(file);
            return true;
        });
        if (listed && goOn && !current.files.empty())
            group(current);
    }
    // The groups' rows go at once, not with the connection: the next search starts empty anyway.
    if (auto emptied = db.Exec(kGroupsEmptied); !emptied && listed)
        return emptied;
    return listed;
}

}  // namespace velorin
