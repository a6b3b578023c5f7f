#pragma once
// The catalogue as its callers see it: every folder and file of every catalogued disc, and a
// row per disc. The scanner, the report, the windows and velorin-cli use this interface only;
// each backend (sqlite/, postgres/) implements it in a folder of its own, and CatalogStoreAt picks one by
// the catalogue's location. A store opens its catalogue on first use and keeps it until the
// store goes; every operation returns its failure as a value naming the catalogue and the
// reason.

#include "catalog/CatalogEntry.h"
#include "catalog/CatalogFinding.h"
#include "catalog/DiscRecord.h"
#include "catalog/DuplicateGroup.h"
#include "catalog/FillTransaction.h"
#include "base/Result.h"
#include "catalog/ScanTransaction.h"
#include "catalog/SearchHit.h"
#include "catalog/SearchQuery.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velorin {

class CatalogStore {
public:
    // The catalogue file's name, beside the program or in the user's data folder.
    static inline const QString kFileName = QStringLiteral("Velorin.db");

    virtual ~CatalogStore() = default;
    CatalogStore(const CatalogStore&) = delete;
    CatalogStore& operator=(const CatalogStore&) = delete;

    // Where the catalogue is, as it was given.
    virtual const QString& FilePath() const = 0;

    // How long a write waits for another program that holds the catalogue locked.
    virtual void SetBusyTimeout(int milliseconds) = 0;

    // Opens the catalogue for reading as it stands. No catalogue is no error: it is empty
    // (Exists() tells). Every reading operation calls it.
    virtual Result<void> Open() = 0;
    // Opens the catalogue for writing: creates it when missing (unless told not to: then no
    // catalogue leaves the store reading nothing), carries an older one over, and makes sure
    // it is still the one opened. Every writing operation calls it; the window calls it at
    // start without creating, so that an older catalogue is carried over before it is browsed.
    virtual Result<void> OpenForWriting(bool create = true) = 0;
    // Whether there is a catalogue at all (after Open).
    virtual bool Exists() const = 0;
    // Whether this store can only read, and why (after Open).
    virtual bool IsReadOnly() const = 0;
    virtual QString ReadOnlyReason() const = 0;
    // What a reader must be told of the catalogue as it was read (after Open): empty unless it
    // is read as it stands past something that could not be put right.
    virtual QString Warning() const = 0;

    // Every label, each once, in label order: the labels of ListDiscRoots.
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
    virtual Result<std::vector<DiscRoot>> ListDiscRoots() = 0;
    // The same for the disc `label`, if there is one.
    virtual Result<std::optional<DiscRoot>> FindDiscRoot(const QString& label) = 0;
    // A number that changes whenever another connection, in this program or another, commits
    // a change to the catalogue; 0 while none is open. A window polls it to notice changes
    // made behind its back.
    virtual Result<qint64> DataVersion() = 0;
    // Every disc with its own data, in label order.
    virtual Result<std::vector<DiscRecord>> ListDiscs() = 0;
    virtual Result<std::optional<DiscRecord>> FindDisc(const QString& label) = 0;

    // The entries of the folder at catalogue path `path`: folders first, each group by name
    // (case-insensitive, ties by exact text, then by number). Volume and Parent are filled.
    // Where two folders on the way share a shown name, the first written is taken.
    virtual Result<std::vector<CatalogEntry>> ListChildren(const QString& path) = 0;
    // The same for a folder known by number (a disc's root is DiscRecord::root), or for an
    // archive's row (CatalogEntry::IsArchive): its members; Volume and Parent are left empty.
    virtual Result<std::vector<CatalogEntry>> ListFolder(qint64 folderId) = 0;
    // The number of the folder at `path`, if there is one.
    virtual Result<std::optional<qint64>> FindFolder(const QString& path) = 0;
    // The same for a path given as bytes (a command's argument): a name that is not UTF-8 is
    // found by the bytes it was read with, never by the text it shows as.
    virtual Result<std::optional<qint64>> FindFolderByBytes(const QByteArray& path) = 0;

    virtual Result<qint64> CountVolumeEntries(const QString& label) = 0;
    // Hands every entry of `label` to `row`, one at a time, by Parent, then as ListChildren.
    virtual Result<void> ListVolumeEntries(const QString& label,
                                           const std::function<void(const CatalogEntry&)>& row) = 0;

    // Starts writing one disc: its row (refused as ErrorKind::kDuplicateLabel when the label is
    // taken) and its root folder. Its rows become visible together on Commit, or not at all.
    // Only one scan at a time per store; the store must outlive the transaction.
    virtual Result<std::unique_ptr<ScanTransaction>> BeginScan(const DiscRecord& disc) = 0;
    // Starts writing a whole catalogue in one transaction (a copy of another): made when
    // missing, refused as ErrorKind::kNotEmpty when it holds a disc, and kept so (nobody
    // else adds a disc) until the fill ends. Discs are then written one after the other by
    // BeginScan; the store must outlive the fill.
    virtual Result<std::unique_ptr<FillTransaction>> BeginFill() = 0;

    // Managing catalogued discs. Each change is one transaction: killed midway, the catalogue
    // is as before or as after, never between. Refused as ErrorKind::kNoSuchDisc when `label`
    // names no disc.
    //
    // Gives the disc `from` the label `to`; only its row of disc data changes. Refused as
    // kRefusedLabel when a user could not type `to` (see LabelRules.h), as kDuplicateLabel
    // when another disc has it.
    virtual Result<void> RenameDisc(const QString& from, const QString& to) = 0;
    // Removes the disc's row and every entry of it.
    virtual Result<void> DeleteDisc(const QString& label) = 0;
    // Replaces the disc's note.
    virtual Result<void> SetNote(const QString& label, const QString& note) = 0;
    // Starts writing a new scan of the disc `label`: in one transaction its entries go, its row
    // takes `disc`'s label, source and medium identifiers (keeping its number, when added and
    // its note) and the scan's rows come in. Rolled back, the disc stays exactly as it was.
    // `disc.label` taken by another disc is refused as kDuplicateLabel.
    virtual Result<std::unique_ptr<ScanTransaction>> BeginRescan(const QString& label, const DiscRecord& disc) = 0;

    // Everything in the catalogue that is not as a scan writes it: the backend's own check of
    // its storage, entries that hang below no disc, discs and folders whose stored counts and
    // sizes disagree with their rows. Reads only; an empty list is a sound catalogue. Sums of
    // sizes stop at the largest size rather than overflow.
    virtual Result<std::vector<CatalogFinding>> CheckIntegrity() = 0;

    // How much room the catalogue takes and how much of it is free (pages that removed discs
    // left, reused by the next add): where the store keeps its own room, as a file does; a
    // server keeps its own and answers nothing.
    struct Room {
        qint64 bytes = 0;
        qint64 freeBytes = 0;
    };
    virtual Result<std::optional<Room>> StorageRoom() = 0;

    // Finding names. The entries whose names match `query`, on every disc or one, by path in
    // the query's order of names (see SortHitsByPath). With a limit, the first in that order.
    virtual Result<SearchResult> Find(const SearchQuery& query) = 0;

    // Every entry that matches `query` (its limit is not used), in Find's order, handed over a
    // disc at a time: `disc` gets one disc's hits, sorted, and answers whether to go on. Holds
    // the hits of one disc and a pair of numbers for each other match, however many match: for
    // printing every match.
    using DiscHits = std::function<bool(std::vector<SearchHit>& hits)>;
    virtual Result<void> FindEach(const SearchQuery& query, const DiscHits& disc) = 0;

    // Files that are the same by `query`'s rule, group after group, the group that wastes the
    // most bytes first (ties by name, then size or checksum), each group's files by label and
    // path. Only files of the discs: members of archives are left out. `group` answers
    // whether to go on. Holds one group at a time, whatever the catalogue's size.
    virtual Result<void> FindDuplicates(const DuplicateQuery& query,
                                        const std::function<bool(const DuplicateGroup&)>& group) = 0;

protected:
    CatalogStore() = default;

    // The discs a search looks at: all of them, or the one the query names (none when it is
    // not there).
    static void KeepSearchedDiscs(const SearchQuery& query, std::vector<DiscRoot>& discs);
};

// The store for the catalogue at `location`: a PostgreSQL server for a libpq URI
// (postgresql://...) or service name (service=...), else a SQLite file at that path. Nothing
// is opened until the store is first used.
std::unique_ptr<CatalogStore> CatalogStoreAt(const QString& location);
// Whether `location` names a catalogue on a server rather than a file.
bool IsServerLocation(const QString& location);

}  // namespace velorin
