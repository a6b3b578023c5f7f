#pragma once
// One disc being written, as CatalogStore::BeginScan and BeginRescan hand it out. Folders are
// written before what they hold, so every entry's parent is a number already known. Nothing
// of the disc is visible before Commit; dropped uncommitted, it is rolled back. A rescan may
// keep the rows of what did not change (KeepUnchanged, and Insert giving an old row's number).

#include "catalog/CatalogEntry.h"
#include "base/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velorin {

class ScanTransaction {
public:
    virtual ~ScanTransaction() = default;
    ScanTransaction(const ScanTransaction&) = delete;
    ScanTransaction& operator=(const ScanTransaction&) = delete;

    virtual qint64 RootId() const = 0;
    // Writes one entry into the folder `parent`; its number. `nameUtf8`, when given, is the
    // UTF-8 of entry.Name, which the caller may have at hand already.
    virtual Result<qint64> Insert(qint64 parent, const CatalogEntry& entry,
                                  const QByteArray& nameUtf8 = QByteArray()) = 0;
    // Writes one member of an archive below the archive's file row (written already, with
    // Members set) or below a folder of the archive: listed and searched like an entry, but no
    // entry of the disc (its counts, the report and the CDDVD view leave it out).
    virtual Result<qint64> InsertMember(qint64 parent, const CatalogEntry& entry) = 0;
    // In a rescan, a file as its folder lists it (name, size and date) that is on the disc as
    // it was, with a checksum when `checksum` and its members listed when `archive`: it keeps
    // its row, and what is below it, without being read again; its number. Nothing when it is
    // new or changed, and in an add.
    virtual Result<std::optional<qint64>> KeepUnchanged(qint64 /*parent*/, const CatalogEntry& /*entry*/,
                                                        const QByteArray& /*nameUtf8*/, bool /*checksum*/,
                                                        bool /*archive*/)
    {
        return std::optional<qint64>();
    }
    // Everything of the folder (or archive) `id` has been written.
    virtual Result<void> FolderWritten(qint64 /*id*/) { return {}; }
    // Marks a folder written already as one that could not be read, and why.
    virtual Result<void> MarkUnreadable(qint64 folderId, const QString& reason) = 0;
    // Sets the root's sub-folder count and size and the disc's totals, and makes it all visible.
    virtual Result<void> Commit(qint64 rootChildren, qint64 bytes) = 0;
    virtual void Rollback() = 0;

protected:
    ScanTransaction() = default;
};

}  // namespace velorin
