#pragma once
// The catalogue on a PostgreSQL server, shared by many users on many machines: the same
// CatalogStore as the SQLite file, found by a libpq location (postgresql://... or
// service=...). One store owns one connection, made on first use and kept until the store
// goes. Velorin stores no password: libpq's own means (~/.pgpass, service files, PGPASSWORD,
// peer or Kerberos) and its TLS settings apply. The work is split by concern like the SQLite
// store's: PostgresCatalogStore.cpp (connecting and the schema), PostgresListing.cpp,
// PostgresScanTransaction.cpp, PostgresDiscChanges.cpp (with a whole catalogue written at once), PostgresNameSearch.cpp and
// PostgresIntegrityCheck.cpp.
//
// Schema (version 4, in the table velorin; see PostgresSchema.h): the tables, columns and
// CDDVD view of a catalogue file, with these differences:
// - Every entry carries its disc's number, first in its key (disc, id), so that the tables can
//   be spread over servers by disc without a change; numbers stay unique over all discs, as a
//   folder is known by its number alone.
// - `folded`, the case-folded name (CaseFolding.h), with a pg_trgm index: a search asks the
//   index for names holding each word, and SearchQuery itself decides, so both backends find
//   the same. The trigram index replaces the file's own name_grams.
// - Numbers are taken in blocks of a sequence and a scan's rows go in by COPY.
// - Writers NOTIFY velorin_changes in their transaction; a store that was asked DataVersion
//   LISTENs, so a window learns of others' changes when they commit.
// - Texts compare as bytes (COLLATE "C"), and without regard to case as SQLite's NOCASE
//   does (ASCII only), whatever the database's locale, so lists come in the file's order.

#include "catalog/CatalogStore.h"
#include "catalog/HitPlaces.h"
#include "catalog/postgres/Pq.h"

#include <functional>

namespace velorin {

class PostgresScanTransaction;

class PostgresCatalogStore final : public CatalogStore {
public:
    explicit PostgresCatalogStore(QString location);
    ~PostgresCatalogStore() override;

    // Whether `location` names a server rather than a file.
    static bool IsServerLocation(const QString& location);

    const QString& FilePath() const override { return location_; }
    void SetBusyTimeout(int milliseconds) override { busyTimeoutMs_ = milliseconds; }

    Result<void> Open() override;
    Result<void> OpenForWriting(bool create = true) override;
    bool Exists() const override { return exists_; }
    bool IsReadOnly() const override { return readOnly_; }
    QString ReadOnlyReason() const override;
    QString Warning() const override { return QString(); }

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

    Result<std::vector<CatalogFinding>> CheckIntegrity() override;
    // The server keeps its own room (its vacuum reuses what removals leave).
    Result<std::optional<Room>> StorageRoom() override { return std::optional<Room>(); }
    Result<SearchResult> Find(const SearchQuery& query) override;
    Result<void> FindEach(const SearchQuery& query, const DiscHits& disc) override;
    Result<void> FindDuplicates(const DuplicateQuery& query,
                                const std::function<bool(const DuplicateGroup&)>& group) override;

private:
    friend class PostgresScanTransaction;
    friend class PostgresFillTransaction;

    // Connects when not connected (again, after the server went away) and reads whether the
    // catalogue is there and whether this user may write it.
    Result<void> Connect();
    Result<void> CreateSchema();
    // The failure of a write this user may not make.
    Error ReadOnlyFailure() const;
    // Refuses a write up front when this user may only read.
    Result<void> CheckWritable();
    // A read of one committed state: a REPEATABLE READ transaction unless one is open already.
    Result<std::unique_ptr<PqTransaction>> Snapshot();
    // Each row of `sql`, fetched a batch at a time through a cursor, so that nothing holds all
    // of them; `row` answers whether to go on. Runs inside the open transaction.
    Result<void> Stream(const char* sql, const PqParams& params,
                        const std::function<Result<bool>(const PqResult&, int)>& row);
    // Each entry that matches `query` (its limit not used), discs in label order, each in the
    // order its entries were written, to `found(folder, entry)` with entry.Volume set, which
    // answers whether to go on. Fails as kStopped when the query is stopped.
    using FoundEntry = std::function<bool(qint64 folder, CatalogEntry&& entry)>;
    Result<void> FindMatches(const SearchQuery& query, const FoundEntry& found);
    // The folders of hits, read one at a time, for PlaceHits.
    FolderLookup HitFolders();
    // The matches of `query` on `discs`, a disc at a time in the query's order of labels, each
    // disc's hits sorted, to `hand` (see FindEach).
    Result<void> HandInOrder(const SearchQuery& query, const std::vector<DiscRoot>& discs, const DiscHits& hand);
    Result<std::optional<DiscRecord>> DiscByLabel(const QString& label);
    Result<std::pair<qint64, DiscRecord>> DiscForChange(const QString& label);
    // What every change of one disc starts with: the catalogue opened for writing, a write
    // transaction, and the disc found inside it; kNoSuchDisc when there is none.
    Result<std::pair<std::unique_ptr<PqTransaction>, std::pair<qint64, DiscRecord>>> BeginChange(const QString& label);
    Error LabelTaken(const QString& label) const;
    Error NoSuchDisc(const QString& label) const;
    // Deletes the disc's entries, in the open transaction.
    Result<void> DeleteEntries(qint64 disc);
    Result<std::unique_ptr<ScanTransaction>> StartDiscWrite(const DiscRecord& disc, const QString* replacing);
    // The write transaction of a change: begun, NOTIFY queued, the lock wait bounded.
    Result<std::unique_ptr<PqTransaction>> BeginWrite(bool bounded = true);

    QString location_;
    PqConnection db_;
    int busyTimeoutMs_ = 5000;
    bool connected_ = false;
    bool exists_ = false;
    bool readOnly_ = false;
    bool scanActive_ = false;
    bool fillActive_ = false;  // a fill's transaction is open: a scan is a savepoint of it
    bool listening_ = false;
    qint64 changesSeen_ = 0;
};

}  // namespace velorin
