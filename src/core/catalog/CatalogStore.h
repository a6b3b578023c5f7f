#pragma once
// The catalogue file: every folder and file of every catalogued disc, and a row per disc.
// One store object owns one SQLite connection, opened on first use and kept until the store
// goes; every operation returns its failure as a value naming the file and the reason.
//
// Schema (version 3; the file says so in user_version, and application_id marks it ours):
//
//   discs(id, label UNIQUE, root, added, source..., entries, bytes, unreadable, note)
//   entries(id INTEGER PRIMARY KEY, parent, name, dir, children, size, raw, problem)
//   index entries_parent ON entries(parent)
//   view CDDVD(Volume, Name, Type, Parent, Children, Velicina)
//   name_grams(root, gram, first, ids) WITHOUT ROWID, key (root, gram, first)   [version 3]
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
// - CDDVD, the table of the first release, is a view with its six columns and its rows in the
//   order they were written, so that SQL written against the first release keeps working.
// - The name index (name_grams, see NameGramWriter): per disc and per trigram of the case-folded
//   names, the entries' numbers as delta-coded varints. Chosen by bench_search over FTS5's
//   trigram tokenizer, which searched fastest but cost 1.4 s more per 100,000 entries added
//   (several times the whole add), and over a scan of every name, which even from memory
//   takes about 25 ms at ten million names; these lists take 32 bytes an entry. It is kept in
//   step by store code, not by triggers (a trigram list is built in C++, not in SQL): a scan
//   gathers its lists and writes them before its commit (a rolled-back or killed add leaves
//   none), InsertEntry adds its own, a carried-over file gets them in the same transaction,
//   and whatever deletes a disc's entries must call DropNameIndex(root) in its transaction.
//   A disc's label is not in the index, so renaming a disc needs nothing.
// - A rollback journal rather than WAL: inserts were 4-22 % faster, and a reader needs nothing
//   beside the file (no -wal or -shm), so reading never creates or changes anything.
//
// Opening is careful, since the path may name anything: only a regular file (or nothing) is a
// catalogue; reading never creates or changes the file, and each reading operation sees one
// committed state (a read transaction under SQLite's shared lock); a file of another user is
// read, never written; a journal beside it that is not its owner's regular file is never
// played back; its tables, views, indexes and triggers must be Velorin's own; a first-release file is migrated in one transaction by the first writer, and read
// as it stands (migrated in memory) by readers and when it cannot be written. A version-2 file
// gets its name index in one transaction from the first writer; readers search it row by row.

#include "CatalogEntry.h"
#include "CatalogFinding.h"
#include "DiscRecord.h"
#include "Result.h"
#include "SearchHit.h"
#include "SearchQuery.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velorin {

class ScanTransaction;
class SqliteDatabase;
class SqliteStatement;
class SqliteTransaction;

class CatalogStore {
public:
    static inline const QString kFileName = QStringLiteral("Velorin.db");
    static constexpr int kSchemaVersion = 3;
    static constexpr qint64 kApplicationId = 0x56454c4f;  // "VELO"

    explicit CatalogStore(QString filePath);
    ~CatalogStore();
    CatalogStore(const CatalogStore&) = delete;
    CatalogStore& operator=(const CatalogStore&) = delete;

    const QString& FilePath() const { return filePath_; }

    // How long a write waits for another process that holds the file locked.
    void SetBusyTimeout(int milliseconds) { busyTimeoutMs_ = milliseconds; }

    // Opens the file for reading as it stands. No file is no error: the catalogue is empty
    // (Exists() tells). Every reading operation calls it.
    Result<void> Open();
    // Opens the file for writing: creates it when missing (unless told not to: then no file
    // leaves the store reading nothing), migrates an older one, and makes sure the file is
    // still the one opened. Every writing operation calls it; the window calls it at start
    // without creating, so that an older catalogue is carried over before it is browsed.
    Result<void> OpenForWriting(bool create = true);
    // Whether there is a catalogue file at all (after Open).
    bool Exists() const;
    // Whether this store can only read, and why (after Open).
    bool IsReadOnly() const;
    QString ReadOnlyReason() const;
    // What a reader must be told of the file as it was read (after Open): empty unless it is
    // read as it stands past something that could not be put right (a journal that cannot be
    // played back on a read-only medium).
    QString Warning() const;

    // Every label, each once, in label order.
    Result<QStringList> ListVolumes();
    // Every label with the number of its disc's root folder, in label order: what the tree
    // needs at start.
    struct DiscRoot {
        QString label;
        qint64 root = 0;
        // When it was added, as stored, and its entries and bytes. Numbers are reused once
        // their rows are gone: with the label and the root's number, these tell a disc from a
        // later one that took them, and from a new scan of itself.
        QString added;
        qint64 entries = 0;
        qint64 bytes = 0;
        bool operator==(const DiscRoot&) const = default;
    };
    Result<std::vector<DiscRoot>> ListDiscRoots();
    // The same for the disc `label`, if there is one.
    Result<std::optional<DiscRoot>> FindDiscRoot(const QString& label);
    // A number that changes whenever another connection, in this program or another, commits
    // a change to the file (SQLite's data_version); 0 while no file is open. A window polls it
    // to notice changes made behind its back.
    Result<qint64> DataVersion();
    // Every disc with its own data, in label order.
    Result<std::vector<DiscRecord>> ListDiscs();
    Result<std::optional<DiscRecord>> FindDisc(const QString& label);

    // The entries of the folder at catalogue path `path`: folders first, each group by name
    // (case-insensitive, ties by exact text, then by number). Volume and Parent are filled.
    // Where two folders on the way share a shown name, the first written is taken.
    Result<std::vector<CatalogEntry>> ListChildren(const QString& path);
    // The same for a folder known by number (a disc's root is DiscRecord::root); Volume and
    // Parent are left empty.
    Result<std::vector<CatalogEntry>> ListFolder(qint64 folderId);
    // The number of the folder at `path`, if there is one.
    Result<std::optional<qint64>> FindFolder(const QString& path);
    // The same for a path given as bytes (a command's argument): a name that is not UTF-8 is
    // found by the bytes it was read with, never by the text it shows as.
    Result<std::optional<qint64>> FindFolderByBytes(const QByteArray& path);

    Result<qint64> CountVolumeEntries(const QString& label);
    // Hands every entry of `label` to `row`, one at a time, by Parent, then as ListChildren.
    Result<void> ListVolumeEntries(const QString& label,
                                   const std::function<void(const CatalogEntry&)>& row);
    // Writes one row and commits it at once; the disc and the folders of its Parent are made
    // when missing. For tools and tests: a scan writes through BeginScan.
    Result<void> InsertEntry(const CatalogEntry& entry);

    // Starts writing one disc: its row (refused as ErrorKind::kDuplicateLabel when the label is
    // taken) and its root folder. Its rows become visible together on Commit, or not at all.
    // Only one scan at a time per store; the store must outlive the transaction.
    Result<std::unique_ptr<ScanTransaction>> BeginScan(const DiscRecord& disc);

    // Managing catalogued discs. Each change is one transaction: killed midway, the file is
    // as before or as after, never between. Refused as ErrorKind::kNoSuchDisc when `label`
    // names no disc.
    //
    // Gives the disc `from` the label `to`; only its row in discs changes. Refused as
    // kRefusedLabel when a user could not type `to` (empty, or holding \), as kDuplicateLabel
    // when another disc has it.
    Result<void> RenameDisc(const QString& from, const QString& to);
    // Removes the disc's row and every entry of it.
    Result<void> DeleteDisc(const QString& label);
    // Replaces the disc's note.
    Result<void> SetNote(const QString& label, const QString& note);
    // Starts writing a new scan of the disc `label`: in one transaction its entries go, its row
    // takes `disc`'s label, source and medium identifiers (keeping its number, when added and
    // its note) and the scan's rows come in. Rolled back, the disc stays exactly as it was.
    // `disc.label` taken by another disc is refused as kDuplicateLabel.
    Result<std::unique_ptr<ScanTransaction>> BeginRescan(const QString& label, const DiscRecord& disc);

    // Everything in the file that is not as a scan writes it: SQLite's own integrity check,
    // entries that hang below no disc, discs and folders whose stored counts and sizes
    // disagree with their rows. Reads only; an empty list is a sound catalogue. Sums of sizes
    // stop at the largest size rather than overflow.
    Result<std::vector<CatalogFinding>> CheckIntegrity();

    // Finding names. The entries whose names match `query`, on every disc or one, by label
    // and then path. With a limit, the first entries found (discs in label order, each in
    // the order its entries were written) are the ones sorted and returned. A catalogue
    // without a name index (a version-2 file only read) is searched row by row.
    Result<SearchResult> Find(const SearchQuery& query);

private:
    friend class ScanTransaction;
    struct State;
    Result<void> OpenAs(bool writing, bool create = true);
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
    Result<void> ForEachChild(qint64 folderId, const std::function<void(SqliteStatement&)>& row);
    Result<std::optional<DiscRecord>> DiscByLabel(const QString& label);
    // The name index (see NameGramWriter): made over every entry of every disc when a file
    // is carried over from an earlier version, dropped for one disc with its entries
    // (whatever deletes a disc's tree calls DropNameIndex in the same transaction).
    Result<void> MigrateToNameIndex();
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
    Result<void> FindAll(const SearchQuery& query, const std::vector<DiscRoot>& discs,
                         std::vector<std::pair<qint64, CatalogEntry>>& found, bool& more);
    Result<void> FindIndexed(const SearchQuery& query, const std::vector<DiscRoot>& discs,
                             std::vector<std::pair<qint64, CatalogEntry>>& found, bool& more);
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

// One disc being written. Folders are written before what they hold, so every entry's
// parent is a number already known.
class ScanTransaction {
public:
    ~ScanTransaction();  // rolls back unless committed
    ScanTransaction(const ScanTransaction&) = delete;
    ScanTransaction& operator=(const ScanTransaction&) = delete;

    qint64 RootId() const { return root_; }
    // Writes one entry into the folder `parent`; its number. `nameUtf8`, when given, is the
    // UTF-8 of entry.Name, which the caller may have at hand already.
    Result<qint64> Insert(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8 = QByteArray());
    // Marks a folder written already as one that could not be read, and why.
    Result<void> MarkUnreadable(qint64 folderId, const QString& reason);
    // Sets the root's sub-folder count and size and the disc's totals, and makes it all visible.
    Result<void> Commit(qint64 rootChildren, qint64 bytes);
    void Rollback();

private:
    friend class CatalogStore;
    explicit ScanTransaction(CatalogStore& store);
    CatalogStore& store_;
    std::unique_ptr<class SqliteTransaction> transaction_;
    std::unique_ptr<SqliteStatement> insert_;
    std::unique_ptr<class NameGramWriter> names_;
    qint64 disc_ = 0;
    qint64 root_ = 0;
    qint64 entries_ = 0;
    qint64 unreadable_ = 0;
    QByteArray name_;
    QByteArray problem_;
};

}  // namespace velorin
