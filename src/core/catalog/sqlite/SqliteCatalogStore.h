#pragma once
// The catalogue as one SQLite file: the CatalogStore that every program uses unless told
// otherwise. One store object owns one SQLite connection, opened on first use and kept until
// the store goes. Its work is split by concern: SqliteOpening.cpp (opening and file safety),
// SqliteMigration.cpp (schema versions), SqliteListing.cpp, SqliteScanWriting.cpp (with a
// whole catalogue written at once),
// SqliteDiscChanges.cpp, SqliteNameSearch.cpp (the name index and search), SqliteDuplicates.cpp
// and SqliteIntegrityCheck.cpp.
//
// Schema (version 5; the file says so in user_version, and application_id marks it ours):
//
//   discs(id, label UNIQUE, root, added, source..., entries, bytes, unreadable, note)
//   index discs_root ON discs(root)                                               [version 5]
//   entries(id INTEGER PRIMARY KEY, parent, name, dir, children, size, raw, problem,
//           modified, members, checksum)                                         [the last three: version 4]
//   index entries_parent ON entries(parent)
//   index entries_checksum ON entries(checksum) WHERE checksum IS NOT NULL        [version 4]
//   view CDDVD(Volume, Name, Type, Parent, Children, Velicina)
//   name_lists(segment, gram, first, ids) WITHOUT ROWID, key (segment, gram, first)
//   name_parts(lo INTEGER PRIMARY KEY, hi, root, segment, entries), index on root
//   name_segments(id INTEGER PRIMARY KEY, entries, live)                         [the last three: version 4;
//                                                                                  version 3 had name_grams]
//
// Why this shape (figures from bench/, see bench/README.md):
// - Entries refer to their folder by number. The first release kept every entry's folder as
//   its full path text and indexed it: the path grew with the square of the depth, made up
//   two thirds of the file (181-304 bytes an entry), most of an add's time, and merged two
//   folders whose shown names were equal. A number is 3-4 bytes and names one folder only.
// - Each disc has a root row (name "", no parent), so every other entry has a parent and one
//   index on parent serves both a disc's root listing and any folder's.
// - No disc column on the entries: a disc is the tree below its root row, which the parent
//   index walks (a report lists folder after folder anyway), and the discs table keeps the
//   counts. A folder is always written before what it holds, so a child's number is larger
//   than its parent's; walks follow only such links, and stop after as many entries as are
//   numbered above the disc's root (a damaged b-tree can give rows again), so no file can
//   make them loop; one that would go further is a damaged file.
// - The label is UNIQUE in discs and the disc's row is the scan's first write: of two adds of
//   one label, the database itself lets one in.
// - `dir` is 1 or 0, which SQLite stores in no bytes at all; `raw` (the name's bytes, only when
//   they differ from the UTF-8 of `name`) and `problem` (why a folder could not be read) are
//   NULL, and so free, on almost every row.
// - `modified` is seconds since 1970 UTC (4-5 bytes, NULL when the medium does not say);
//   `members` is set on an archive's file row only, and its members hang below that row:
//   every walk of a disc follows folders only, so the members are no entries of the disc
//   (its counts, the report and CDDVD leave them out), while listing the archive's row and
//   the name index reach them. `checksum` is the XXH3-128 of a file, where one was taken.
// - CDDVD, the table of the first release, is a view with its six columns and its rows in the
//   order they were written, so that SQL written against the first release keeps working.
// - The name index (name_lists, see NameGramWriter and NameSegments): per trigram of the names
//   with case and accents folded, the entries' numbers as delta-coded varints, across discs in
//   segments merged by size, so that a search reads a few lists per trigram however many
//   discs there are. Lists per trigram were chosen by bench_search over FTS5's
//   trigram tokenizer, which searched fastest but cost 1.4 s more per 100,000 entries added
//   (several times the whole add), and over a scan of every name, which even from memory
//   takes about 25 ms at ten million names; version 3 kept them per disc (81 bytes an entry at
//   1,000-entry discs, a search reading every disc's), version 4 across discs (29 bytes). It is
//   kept in step by store code, not by triggers (a trigram list is built in C++, not in SQL): a
//   scan gathers its lists and writes them before its commit (a rolled-back or killed add leaves
//   none), a carried-over file gets them in the same transaction,
//   and whatever deletes a disc's entries must call DropNameIndex(root) in its transaction.
//   A disc's label is not in the index, so renaming a disc needs nothing.
// - A rollback journal rather than WAL: inserts were 4-22 % faster, and a reader needs nothing
//   beside the file (no -wal or -shm), so reading never creates or changes anything.
//
// Opening is careful, since the path may name anything: only a regular file (or nothing) is a
// catalogue; reading never creates or changes the file, and each reading operation sees one
// committed state (a read transaction under SQLite's shared lock); a file of another user is
// read, never written; a journal beside it that is not its owner's regular file is never
// played back; its tables, views, indexes and triggers must be Velorin's own; a first-release
// file is migrated in one transaction by the first writer, and read
// as it stands (migrated in memory) by readers and when it cannot be written. A version-2 or 3 file
// gets what version 4 added (and a version-2 file its name index) in one transaction from the
// first writer; readers read it as it stands, with unknown dates, and search a version-2 file
// row by row.

#include "catalog/CatalogStore.h"
#include "catalog/HitPlaces.h"
#include "catalog/sqlite/Sqlite.h"

#include <sys/types.h>

namespace velorin {

class SqliteScanTransaction;

class SqliteCatalogStore final : public CatalogStore {
public:
    static constexpr int kSchemaVersion = 5;
    static constexpr qint64 kApplicationId = 0x56454c4f;  // "VELO"

    explicit SqliteCatalogStore(QString filePath);
    ~SqliteCatalogStore() override;

    const QString& FilePath() const override { return filePath_; }
    void SetBusyTimeout(int milliseconds) override { busyTimeoutMs_ = milliseconds; }

    Result<void> Open() override;
    Result<void> OpenForWriting(bool create = true) override;
    bool Exists() const override;
    bool IsReadOnly() const override;
    QString ReadOnlyReason() const override;
    QString Warning() const override;

    Result<std::vector<DiscRoot>> ListDiscRoots() override;
    Result<std::optional<DiscRoot>> FindDiscRoot(const QString& label) override;
    Result<qint64> DataVersion() override;
    Result<std::vector<DiscRecord>> ListDiscs() override;
    Result<std::optional<DiscRecord>> FindDisc(const QString& label) override;

    Result<std::vector<CatalogEntry>> ListChildren(const QString& path) override;
    Result<std::vector<CatalogEntry>> ListFolder(qint64 folderId) override;
    Result<std::optional<qint64>> FindFolder(const QString& path) override;
    Result<std::optional<qint64>> FindFolderByBytes(const QByteArray& path) override;
    Result<qint64> CountVolumeEntries(const QString& label) override;
    Result<void> ListVolumeEntries(const QString& label,
                                   const std::function<void(const CatalogEntry&)>& row) override;

    Result<std::unique_ptr<ScanTransaction>> BeginScan(const DiscRecord& disc) override;
    Result<std::unique_ptr<FillTransaction>> BeginFill() override;
    Result<void> RenameDisc(const QString& from, const QString& to) override;
    Result<void> DeleteDisc(const QString& label) override;
    Result<void> SetNote(const QString& label, const QString& note) override;
    Result<std::unique_ptr<ScanTransaction>> BeginRescan(const QString& label, const DiscRecord& disc) override;

    // SQLite's own integrity check first, then each kind of finding in turn.
    Result<std::vector<CatalogFinding>> CheckIntegrity() override;
    Result<std::optional<Room>> StorageRoom() override;

    // A catalogue without this version's name index (a version-2 or 3 file only read) is
    // searched row by row.
    Result<SearchResult> Find(const SearchQuery& query) override;
    Result<void> FindEach(const SearchQuery& query, const DiscHits& disc) override;

    // The groups are found by SQLite (GROUP BY, which sorts on disk when memory is short),
    // kept in a temporary table, and the files of those groups alone listed with their paths.
    Result<void> FindDuplicates(const DuplicateQuery& query,
                                const std::function<bool(const DuplicateGroup&)>& group) override;

private:
    friend class SqliteScanTransaction;
    friend class SqliteFillTransaction;
    // Writes one entry outside a scan, for the tests' fixtures (tests/common/InsertEntry.h).
    friend Result<void> InsertEntry(SqliteCatalogStore& store, const CatalogEntry& entry);

    struct State {
        explicit State(const QString& path) : db(path) {}
        enum class Mode { kClosed, kAbsent, kRead, kWrite };
        SqliteDatabase db;
        Mode mode = Mode::kClosed;
        QString readOnlyReason;
        QString warning;
        dev_t device = 0;  // the file opened, to notice it deleted or replaced before a write
        ino_t inode = 0;
        bool watchFile = false;
        bool scanActive = false;
        bool fillActive = false;  // a fill's transaction is open: a scan is a savepoint of it
        bool hasNameIndex = false;  // false only for a version-2 or 3 file that is read as it stands
        bool discsByRoot = false;   // false for an older file read as it stands, without discs_root
        uid_t owner = 0;            // the file's, whose journals alone may be played back
        const char* readQuery = "?mode=ro";  // how a reader opened the file
    };
    // `again`: a second look, after another program made the file between this one's look and
    // its creation.
    Result<void> OpenAs(bool writing, bool create = true, bool again = false);
    Result<void> ResolveVersion(bool writing);
    Result<void> CreateSchema();
    // Refuses a file whose tables, views, indexes and triggers are not those of `version`
    // (1, the first release, to 3) as Velorin made them, saying it is damaged.
    Result<void> CheckSchema(int version);
    Result<void> Migrate(const char* from);
    Result<void> OpenV1InMemory(const QByteArray& uri);
    Result<void> CheckStillThere();
    // How many entries a walk down the disc whose root is `root` may meet at most, and the
    // failure of a walk that meets more (a damaged file).
    Result<qint64> WalkBound(qint64 root);
    Error WalkOverrun() const;
    // Refuses, and lets go of the file, when a journal SQLite would play back is not the
    // catalogue owner's own file.
    Result<void> CheckJournal();
    // The integrity check, one kind of finding each. CheckPages answers whether the file's
    // pages are sound enough for the others to mean anything.
    bool CheckPages(std::vector<CatalogFinding>& findings);
    Result<void> FindOrphans(std::vector<CatalogFinding>& findings);
    Result<void> FindUnreachable(std::vector<CatalogFinding>& findings);
    Result<void> CheckDisc(const DiscRecord& disc, SqliteStatement& rootRow, std::vector<CatalogFinding>& findings);
    Result<void> ForEachChild(qint64 folderId, const std::function<void(SqliteStatement&)>& row);
    Result<std::optional<DiscRecord>> DiscByLabel(const QString& label);
    // The name index (see NameGramWriter): made over every entry of every disc when a file
    // is carried over from an earlier version, dropped for one disc with its entries
    // (whatever deletes a disc's tree calls DropNameIndex in the same transaction).
    Result<void> MigrateFromVersion(int from);
    // Makes the file small again when much of it is free (after a disc is removed).
    void GiveSpaceBack();
    Result<void> ReadOlderAsItStands(int version);
    // Makes one change to the file in a write transaction: a new schema or a migration. Unless
    // another program made it first, which `stateQuery` no longer answering `expected` shows.
    Result<void> ChangeFileOnce(const char* stateQuery, qint64 expected,
                                const std::function<Result<void>()>& change);
    // Every entry below a disc, in the order of the numbers. `row(root, statement)` reads the
    // columns id, parent, name, dir, children, size, raw, problem (0 to 7) and answers whether
    // to go on; an entry below no disc is passed over, as no walk shows it.
    template <typename Row>
    Result<void> ForEachDiscEntry(const QString& what, Row&& row);
    Result<void> IndexAllEntries();
    Result<void> DropNameIndex(qint64 root);
    // Each entry of `discs` that matches `query` (its limit not used) goes to `found` with its
    // folder's number and its disc (an element of `discs`), entry.Volume set; through the
    // name index where the query has trigrams and the file has the index, else by reading
    // every row. Fails as kStopped when the query is stopped.
    using FoundEntry = std::function<void(qint64 folder, const DiscRoot& disc, CatalogEntry&& entry)>;
    //
    // Where the search goes through the index of a file that finds discs by root, `discs`
    // comes empty and gets the discs of what was found, as they are met: reading every disc's
    // row first was most of a rare name's search at 10,000 discs. Otherwise it comes with
    // every disc searched (SearchedDiscs).
    Result<void> FindMatches(const SearchQuery& query, std::vector<DiscRoot>& discs, const FoundEntry& found);
    Result<void> FindAll(const SearchQuery& query, const std::vector<DiscRoot>& discs, const FoundEntry& found);
    Result<void> FindIndexed(const SearchQuery& query, std::vector<DiscRoot>& discs, const FoundEntry& found);
    bool SearchesIndex(const SearchQuery& query) const;
    // The discs to hand FindMatches, HandInOrder and FindCandidates (see FindMatches).
    Result<std::vector<DiscRoot>> SearchedDiscs(const SearchQuery& query);
    // The entries that the name index says may match (every word's trigrams in the name),
    // each with its disc's place in `discs` (see FindMatches), without reading their rows;
    // kStopped when the query is stopped.
    using Candidate = std::function<void(size_t disc, qint64 id)>;
    Result<void> FindCandidates(const SearchQuery& query, std::vector<DiscRoot>& discs, const Candidate& candidate);
    // The row numbered `id` as (folder, entry) when it matches `query`; nothing otherwise.
    using MatchingRows = std::function<Result<std::optional<std::pair<qint64, CatalogEntry>>>(qint64 id)>;
    Result<MatchingRows> RowsThatMatch(const SearchQuery& query);
    // The matches of `query` on `discs`, a disc at a time in the query's order of labels, each
    // disc's hits sorted, to `hand` (see FindEach).
    Result<void> HandInOrder(const SearchQuery& query, std::vector<DiscRoot>& discs, const DiscHits& hand);
    // The folders of hits, read one at a time from the file, for PlaceHits.
    Result<FolderLookup> HitFolders();
    // A new disc's row, or with `replacing` the row of that disc emptied for a new scan, then
    // the root row, in a transaction left open for the scan.
    Result<std::unique_ptr<ScanTransaction>> StartDiscWrite(const DiscRecord& disc, const QString* replacing);
    // The disc's number in discs with its record, inside the caller's transaction; refused as
    // kNoSuchDisc when there is none.
    Result<std::pair<qint64, DiscRecord>> DiscForChange(const QString& label);
    // The refusal of a label that another disc has, as the UNIQUE index gives it.
    Error LabelTaken(const QString& label) const;
    // What every change of one disc starts with: the file opened for writing (creating
    // nothing), the write lock taken, and the disc found inside that transaction.
    Result<std::pair<std::unique_ptr<SqliteTransaction>, std::pair<qint64, DiscRecord>>>
    BeginChange(const QString& label);
    // The one way entries leave the catalogue: the folder `root` and everything below it,
    // walked down the parent index (a child is numbered after its folder). Runs inside the
    // caller's transaction, so that whatever else must follow the entries (an index of names)
    // can follow them here.
    Result<void> DeleteTree(qint64 root);

    QString filePath_;
    int busyTimeoutMs_ = 5000;
    std::unique_ptr<State> d;
};


}  // namespace velorin
