#include "catalog/postgres/PostgresCatalogStore.h"

#include "catalog/LabelRules.h"
#include "catalog/postgres/PostgresFillTransaction.h"
#include "catalog/postgres/PostgresRows.h"
#include "catalog/postgres/PostgresScanTransaction.h"

#include <QDateTime>

namespace velorin {
namespace {

// A CD's TOC as the last parameter: NULL for a disc without one.
PqParams& WithToc(PqParams& params, const QByteArray& toc)
{
    return toc.isEmpty() ? params.Null() : params.Text(toc);
}

// The date added, NULL when it is not known.
PqParams& KnownAdded(PqParams& params, const QByteArray& added)
{
    return added.isNull() ? params.Null() : params.Text(added);
}

}  // namespace


// Writing discs. Every change is one transaction that NOTIFYs the others' windows on commit.

Error PostgresCatalogStore::NoSuchDisc(const QString& label) const
{
    return Error{QStringLiteral("There is no disc labelled \"%1\" in the catalogue \"%2\"").arg(label, db_.DisplayName()),
                 ErrorKind::kNoSuchDisc};
}

Error PostgresCatalogStore::LabelTaken(const QString& label) const
{
    return Error{QStringLiteral("A disc labelled \"%1\" is in the catalogue \"%2\" already").arg(label, db_.DisplayName()),
                 ErrorKind::kDuplicateLabel};
}

Result<std::pair<qint64, DiscRecord>> PostgresCatalogStore::DiscForChange(const QString& label)
{
    // The disc's row locked for the rest of the transaction: two changes of one disc go one
    // after the other.
    auto rows = db_.Exec(kPgCannotWrite, "SELECT " VELORIN_PG_DISC_COLUMNS ", id FROM discs WHERE label = $1 FOR UPDATE",
                         PqParams().Text(label));
    if (!rows)
        return db_.LastFailedOnPrivilege() ? ReadOnlyFailure() : rows.failure();
    if (rows->Rows() == 0)
        return NoSuchDisc(label);
    return std::pair<qint64, DiscRecord>(rows->Int(0, 13), PgDiscFrom(*rows, 0));
}

Result<void> PostgresCatalogStore::DeleteEntries(qint64 disc)
{
    auto done = db_.Exec(kPgCannotWrite, "DELETE FROM entries WHERE disc = $1", PqParams().Int(disc));
    if (!done)
        return done.failure();
    return {};
}

Result<std::pair<std::unique_ptr<PqTransaction>, std::pair<qint64, DiscRecord>>>
PostgresCatalogStore::BeginChange(const QString& label)
{
    if (auto opened = OpenForWriting(false); !opened)
        return opened.failure();
    if (!exists_)
        return NoSuchDisc(label);
    auto transaction = BeginWrite();
    if (!transaction)
        return transaction.failure();
    auto disc = DiscForChange(label);
    if (!disc)
        return disc.failure();
    return std::pair{std::move(*transaction), std::move(*disc)};
}

Result<void> PostgresCatalogStore::RenameDisc(const QString& from, const QString& to)
{
    if (const QString refusal = TypedLabelRefusal(to); !refusal.isEmpty())
        return Error{QStringLiteral("Cannot rename the disc \"%1\" to \"%2\": %3").arg(from, to, refusal),
                     ErrorKind::kRefusedLabel};
    auto change = BeginChange(from);
    if (!change)
        return change.failure();
    auto& [transaction, disc] = *change;
    if (from == to)
        return {};
    auto renamed = db_.Exec(kPgCannotWrite, "UPDATE discs SET label = $1 WHERE id = $2",
                            PqParams().Text(to).Int(disc.first));
    if (!renamed)
        return db_.LastFailedOnUnique() ? LabelTaken(to) : renamed.failure();
    return transaction->Commit(kPgCannotWrite);
}

Result<void> PostgresCatalogStore::DeleteDisc(const QString& label)
{
    auto change = BeginChange(label);
    if (!change)
        return change.failure();
    auto& [transaction, disc] = *change;
    if (auto done = DeleteEntries(disc.first); !done)
        return done;
    if (auto done = db_.Exec(kPgCannotWrite, "DELETE FROM discs WHERE id = $1", PqParams().Int(disc.first)); !done)
        return done.failure();
    return transaction->Commit(kPgCannotWrite);
}

Result<void> PostgresCatalogStore::SetNote(const QString& label, const QString& note)
{
    auto change = BeginChange(label);
    if (!change)
        return change.failure();
    auto& [transaction, disc] = *change;
    if (auto done = db_.Exec(kPgCannotWrite, "UPDATE discs SET note = $1 WHERE id = $2",
                             PqParams().Text(note).Int(disc.first));
        !done)
        return done.failure();
    return transaction->Commit(kPgCannotWrite);
}

Result<std::unique_ptr<ScanTransaction>> PostgresCatalogStore::BeginScan(const DiscRecord& disc)
{
    return StartDiscWrite(disc, nullptr);
}

Result<std::unique_ptr<ScanTransaction>> PostgresCatalogStore::BeginRescan(const QString& label, const DiscRecord& disc)
{
    if (auto opened = OpenForWriting(false); !opened)
        return opened.failure();
    if (!exists_)
        return NoSuchDisc(label);
    return StartDiscWrite(disc, &label);
}

Result<std::unique_ptr<FillTransaction>> PostgresCatalogStore::BeginFill()
{
    if (auto opened = OpenForWriting(); !opened)
        return opened.failure();
    if (scanActive_ || fillActive_)
        return db_.Failure(kPgCannotWrite, QStringLiteral("another disc is being written"));
    auto transaction = BeginWrite(false);
    if (!transaction)
        return transaction.failure();
    // Taken before the look and held to the end: an add under way commits first (and is then
    // seen here), a later one waits until the fill is over. Readers go on reading.
    if (auto locked = db_.Exec(kPgCannotWrite, "LOCK TABLE discs IN SHARE ROW EXCLUSIVE MODE"); !locked)
        return db_.LastFailedOnPrivilege() ? ReadOnlyFailure() : locked.failure();
    auto discs = db_.Exec(kPgCannotWrite, "SELECT count(*) FROM discs");
    if (!discs)
        return discs.failure();
    if (const qint64 held = discs->Int(0, 0); held > 0) {
        Error refusal = db_.Failure(kPgCannotWrite, DiscsHeldReason(held));
        refusal.kind = ErrorKind::kNotEmpty;
        return refusal;
    }
    return std::unique_ptr<FillTransaction>(new PostgresFillTransaction(*this, std::move(*transaction)));
}

Result<std::unique_ptr<ScanTransaction>> PostgresCatalogStore::StartDiscWrite(const DiscRecord& disc,
                                                                              const QString* replacing)
{
    if (auto opened = OpenForWriting(); !opened)
        return opened.failure();
    if (scanActive_)
        return db_.Failure(kPgCannotWrite, QStringLiteral("another disc is being written"));
    std::unique_ptr<PostgresScanTransaction> scan(new PostgresScanTransaction(*this));
    // Inside a fill the disc is a part of its transaction, which has queued the NOTIFY already.
    auto transaction = fillActive_ ? PqTransaction::Savepoint(db_, kPgCannotWrite) : BeginWrite(false);
    if (!transaction)
        return transaction.failure();
    scan->transaction_ = std::move(*transaction);
    // A fill copies discs as they are: one carried over from an older catalogue, whose date
    // added was never known, stays so.
    const QByteArray added = fillActive_ && !disc.added.isValid()
                                 ? QByteArray()
                                 : (disc.added.isValid() ? disc.added : QDateTime::currentDateTimeUtc())
                                       .toUTC().toString(Qt::ISODate).toUtf8();
    if (replacing) {
        // The old rows go in the transaction that writes the new ones: until the commit, every
        // reader sees the disc as it was.
        auto old = DiscForChange(*replacing);
        if (!old)
            return old.failure();
        if (auto done = DeleteEntries(old->first); !done)
            return done.failure();
        auto update = db_.Exec(kPgCannotWrite,
                               "UPDATE discs SET label = $1, source_kind = $2, source_path = $3, volume_set = $4,"
                               " medium_created = $5, medium_serial = $6, toc = $8, root = 0, entries = 0, bytes = 0,"
                               " unreadable = 0 WHERE id = $7",
                               WithToc(PqParams().Text(disc.label).Text(disc.sourceKind).Text(disc.sourcePath)
                                           .Text(disc.volumeSet).Text(disc.mediumCreated).Text(disc.mediumSerial)
                                           .Int(old->first), disc.toc));
        if (!update)
            return db_.LastFailedOnUnique() ? LabelTaken(disc.label) : update.failure();
        scan->disc_ = old->first;
    } else {
        // The disc's row first: the label's UNIQUE index decides, inside this transaction,
        // which of two adds of one label goes in (the second waits for the first's end).
        auto add = db_.Exec(kPgCannotWrite,
                            "INSERT INTO discs (label, added, source_kind, source_path, volume_set, medium_created,"
                            " medium_serial, note, toc) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
                            WithToc(KnownAdded(PqParams().Text(disc.label), added).Text(disc.sourceKind).Text(disc.sourcePath)
                                        .Text(disc.volumeSet).Text(disc.mediumCreated).Text(disc.mediumSerial)
                                        .Text(disc.note), disc.toc));
        if (!add) {
            if (db_.LastFailedOnUnique())
                return LabelTaken(disc.label);
            return db_.LastFailedOnPrivilege() ? ReadOnlyFailure() : add.failure();
        }
        scan->disc_ = add->Int(0, 0);
    }
    scanActive_ = true;
    CatalogEntry root;
    root.Type = kDirectoryType;
    auto rootId = scan->Write(0, root, QByteArray(""));
    if (!rootId)
        return rootId.failure();
    scan->root_ = *rootId;
    return std::unique_ptr<ScanTransaction>(std::move(scan));
}

}  // namespace velorin
