#pragma once
// The SQL text of Velorin's own objects in a catalogue file, by version (see
// SqliteCatalogStore.h for why the schema has this shape).

namespace velorin {

// Velorin's own objects, each with the text SQLite keeps of it in sqlite_master, which is how
// a file is known to hold these and nothing that runs code of someone else's (see CheckSchema).
// Versions 2 and 3 made the same tables, index and view; version 3 added name_grams, version 4
// three columns of entries and an index, and a name index across discs in place of name_grams,
// version 5 an index of the discs by root.
inline constexpr const char* kDiscsTable =
    "CREATE TABLE discs ("
    " id INTEGER PRIMARY KEY,"
    " label TEXT NOT NULL UNIQUE,"
    " root INTEGER NOT NULL DEFAULT 0,"
    " added TEXT,"
    " source_kind TEXT NOT NULL DEFAULT '',"
    " source_path TEXT NOT NULL DEFAULT '',"
    " volume_set TEXT NOT NULL DEFAULT '',"
    " medium_created TEXT NOT NULL DEFAULT '',"
    " medium_serial TEXT NOT NULL DEFAULT '',"
    " entries INTEGER NOT NULL DEFAULT 0,"
    " bytes INTEGER NOT NULL DEFAULT 0,"
    " unreadable INTEGER NOT NULL DEFAULT 0,"
    " note TEXT NOT NULL DEFAULT '')";
// Version 4 added a CD's table of contents (as ALTER TABLE ADD COLUMN writes it, see below).
inline constexpr const char* kDiscsTableV4 =
    "CREATE TABLE discs ("
    " id INTEGER PRIMARY KEY,"
    " label TEXT NOT NULL UNIQUE,"
    " root INTEGER NOT NULL DEFAULT 0,"
    " added TEXT,"
    " source_kind TEXT NOT NULL DEFAULT '',"
    " source_path TEXT NOT NULL DEFAULT '',"
    " volume_set TEXT NOT NULL DEFAULT '',"
    " medium_created TEXT NOT NULL DEFAULT '',"
    " medium_serial TEXT NOT NULL DEFAULT '',"
    " entries INTEGER NOT NULL DEFAULT 0,"
    " bytes INTEGER NOT NULL DEFAULT 0,"
    " unreadable INTEGER NOT NULL DEFAULT 0,"
    " note TEXT NOT NULL DEFAULT '', toc TEXT)";
inline constexpr const char* kEntriesTable =
    "CREATE TABLE entries ("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER,"
    " name TEXT NOT NULL,"
    " dir INTEGER NOT NULL,"
    " children INTEGER NOT NULL,"
    " size INTEGER NOT NULL,"
    " raw BLOB,"
    " problem TEXT)";
// Version 4 added the dates, archives' member counts and checksums. Its text is what SQLite
// makes of the version-3 text when those columns are added to it (ALTER TABLE ADD COLUMN
// writes them in before the closing parenthesis), so that a carried-over file and a new one
// hold the same text.
inline constexpr const char* kEntriesTableV4 =
    "CREATE TABLE entries ("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER,"
    " name TEXT NOT NULL,"
    " dir INTEGER NOT NULL,"
    " children INTEGER NOT NULL,"
    " size INTEGER NOT NULL,"
    " raw BLOB,"
    " problem TEXT, modified INTEGER, members INTEGER, checksum BLOB)";
inline constexpr const char* kVersionFourColumns[] = {"entries ADD COLUMN modified INTEGER",
                                                     "entries ADD COLUMN members INTEGER",
                                                     "entries ADD COLUMN checksum BLOB", "discs ADD COLUMN toc TEXT"};
inline constexpr const char* kParentIndex = "CREATE INDEX entries_parent ON entries (parent)";

// The name index of version 3: per disc and trigram. Version 4 replaced it (below); it is
// named here so that a version-3 file is known and carried over.
inline constexpr const char* kNameIndexSchema =
    "CREATE TABLE name_grams ("
    " root INTEGER NOT NULL,"
    " gram INTEGER NOT NULL,"
    " first INTEGER NOT NULL,"
    " ids BLOB NOT NULL,"
    " PRIMARY KEY (root, gram, first)) WITHOUT ROWID";

// The name index of version 4: lists of entries per trigram across discs, in segments that
// are merged as discs come (see NameSegments.h). name_lists holds the lists, name_parts which
// runs of entry numbers each segment holds for which disc, name_segments each segment's size.
inline constexpr const char* kNameListsTable =
    "CREATE TABLE name_lists ("
    " segment INTEGER NOT NULL,"
    " gram INTEGER NOT NULL,"
    " first INTEGER NOT NULL,"
    " ids BLOB NOT NULL,"
    " PRIMARY KEY (segment, gram, first)) WITHOUT ROWID";
inline constexpr const char* kNamePartsTable =
    "CREATE TABLE name_parts ("
    " lo INTEGER PRIMARY KEY,"
    " hi INTEGER NOT NULL,"
    " root INTEGER NOT NULL,"
    " segment INTEGER NOT NULL,"
    " entries INTEGER NOT NULL)";
inline constexpr const char* kNamePartsRootIndex = "CREATE INDEX name_parts_root ON name_parts (root)";
inline constexpr const char* kNameSegmentsTable =
    "CREATE TABLE name_segments ("
    " id INTEGER PRIMARY KEY,"
    " entries INTEGER NOT NULL,"
    " live INTEGER NOT NULL)";
inline constexpr const char* kVersionFourNameIndex[] = {kNameListsTable, kNamePartsTable, kNamePartsRootIndex,
                                                        kNameSegmentsTable};

// The first release's table, rebuilt from the tree: the same six columns, the same rows, in
// the order they were written (a folder before what it holds, as the numbers are).
inline constexpr const char* kCompatibilityView =
    "CREATE VIEW CDDVD (Volume, Name, Type, Parent, Children, Velicina) AS"
    " WITH RECURSIVE folder (id, label, path) AS ("
    "  SELECT root, label, label FROM discs"
    "  UNION ALL"
    "  SELECT e.id, f.label, f.path || '\\' || e.name FROM entries AS e JOIN folder AS f"
    "   ON e.parent = f.id WHERE e.dir AND e.id > f.id)"
    " SELECT f.label, e.name, CASE WHEN e.dir THEN 'Directory' ELSE 'File' END, f.path,"
    "  e.children, e.size"
    " FROM folder AS f JOIN entries AS e ON e.parent = f.id WHERE e.id > f.id ORDER BY e.id";

// Version 5: a disc found by its root, which is how a search through the name index learns
// the discs of what it found without reading every disc's row.
inline constexpr const char* kDiscRootIndex = "CREATE INDEX discs_root ON discs (root)";

// Files that hold checksums are looked through by them (the same file on two discs).
inline constexpr const char* kChecksumIndex =
    "CREATE INDEX entries_checksum ON entries (checksum) WHERE checksum IS NOT NULL";

struct SchemaObject {
    const char* type;
    const char* name;
    const char* sql;
    int since;  // the first version that has it
    int until = 1000;  // the last version that has it in this form
};

inline constexpr bool InVersion(const SchemaObject& object, int version)
{
    return object.since <= version && version <= object.until;
}

inline constexpr SchemaObject kSchemaObjects[] = {
    {"table", "discs", kDiscsTable, 2, 3},
    {"table", "discs", kDiscsTableV4, 4},
    {"table", "entries", kEntriesTable, 2, 3},
    {"table", "entries", kEntriesTableV4, 4},
    {"index", "entries_parent", kParentIndex, 2},
    {"view", "CDDVD", kCompatibilityView, 2},
    {"table", "name_grams", kNameIndexSchema, 3, 3},
    {"table", "name_lists", kNameListsTable, 4},
    {"table", "name_parts", kNamePartsTable, 4},
    {"index", "name_parts_root", kNamePartsRootIndex, 4},
    {"table", "name_segments", kNameSegmentsTable, 4},
    {"index", "entries_checksum", kChecksumIndex, 4},
    {"index", "discs_root", kDiscRootIndex, 5},
};

}  // namespace velorin
