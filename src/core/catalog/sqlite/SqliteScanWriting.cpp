#include "catalog/sqlite/SqliteCatalogStore.h"

#include "catalog/sqlite/KeptRows.h"
#include "catalog/sqlite/NameGramWriter.h"
#include "catalog/sqlite/SqliteFillTransaction.h"
#include "catalog/sqlite/SqliteRows.h"
#include "catalog/sqlite/SqliteScanTransaction.h"

#include <QDateTime>

namespace velorin {
namespace {

// A disc's TOC is JSON text, and NULL for a disc without one.
void BindToc(SqliteStatement& statement, int index, const QByteArray& toc)
{
    if (toc.isEmpty())
        statement.BindNull(index);
    else
        statement.Bind(index, QByteArrayView(toc));
}

}  // namespace


Result<std::unique_ptr<ScanTransaction>> SqliteCatalogStore::BeginScan(const DiscRecord& disc)
{
    return StartDiscWrite(disc, nullptr);
}

Result<std::unique_ptr<FillTransaction>> SqliteCatalogStore::BeginFill()
{
    if (auto opened = OpenForWriting(); !opened)
        return opened.failure();
    if (d->scanActive || d->fillActive)
        return d->db.Failure(kCannotWrite, QStringLiteral("another disc is being written"));
    // The write lock, taken before the look, keeps the catalogue empty until the fill ends.
    auto transaction = SqliteTransaction::Begin(d->db, kCannotWrite);
    if (!transaction)
        return transaction.failure();
    auto discs = d->db.QueryInt("SELECT count(*) FROM discs");
    if (!discs)
        return discs.failure();
    if (*discs > 0) {
        Error refusal = d->db.Failure(kCannotWrite, DiscsHeldReason(*discs));
        refusal.kind = ErrorKind::kNotEmpty;
        return refusal;
    }
    return std::unique_ptr<FillTransaction>(new SqliteFillTransaction(*this, std::move(*transaction)));
}

Result<std::unique_ptr<ScanTransaction>> SqliteCatalogStore::StartDiscWrite(const DiscRecord& disc, const QString* replacing)
{
    if (auto opened = OpenForWriting(); !opened)
        return opened.failure();
    if (d->scanActive)
        return d->db.Failure(kCannotWrite, QStringLiteral("another disc is being written"));
    SqliteDatabase& db = d->db;
    std::unique_ptr<SqliteScanTransaction> scan(new SqliteScanTransaction(*this));
    // BEGIN IMMEDIATE takes the write lock now (waiting up to the busy timeout), so a locked
    // file is found before the first row instead of at the commit. Inside a fill, the lock is
    // held already and the disc is a part of its transaction.
    auto transaction = d->fillActive ? SqliteTransaction::Savepoint(db, kCannotWrite)
                                     : SqliteTransaction::Begin(db, kCannotWrite);
    if (!transaction)
        return transaction.failure();
    scan->transaction_ = std::move(*transaction);

    std::optional<qint64> keptRoot;
    if (replacing) {
        // The new tree is written over the old one in this transaction: until the commit every
        // reader sees the disc as it was, a scan that fails takes nothing with it, and what is
        // there again keeps its rows (KeptRows).
        auto old = DiscForChange(*replacing);
        if (!old)
            return old.failure();
        auto sound = db.Prepare("SELECT count(*) FROM entries WHERE id = ? AND parent IS NULL AND dir");
        if (!sound)
            return sound.failure();
        sound->Bind(1, old->second.root);
        if (auto step = sound->Step(kCannotRead); !step)
            return step.failure();
        if (sound->Int(0) == 1) {
            auto bound = WalkBound(old->second.root);
            if (!bound)
                return bound.failure();
            keptRoot = old->second.root;
            scan->kept_ = std::make_unique<KeptRows>(db, *keptRoot, *bound, WalkOverrun());
        } else if (auto deleted = DeleteTree(old->second.root); !deleted) {
            // A disc without its root (a damaged file) is written anew.
            return deleted.failure();
        }
        auto update = db.Prepare("UPDATE discs SET label = ?, source_kind = ?, source_path = ?, volume_set = ?,"
                                 " medium_created = ?, medium_serial = ?, toc = ?, root = 0, entries = 0, bytes = 0,"
                                 " unreadable = 0 WHERE id = ?");
        if (!update)
            return update.failure();
        const QByteArray texts[] = {Utf8(disc.label), Utf8(disc.sourceKind), Utf8(disc.sourcePath),
                                    Utf8(disc.volumeSet), Utf8(disc.mediumCreated), Utf8(disc.mediumSerial)};
        for (int i = 0; i < 6; ++i)
            update->Bind(i + 1, texts[i]);
        BindToc(*update, 7, disc.toc);
        update->Bind(8, old->first);
        if (auto done = update->Run(kCannotWrite); !done)
            return SqliteDatabase::IsUniqueFailure(done.failure()) ? LabelTaken(disc.label) : done.failure();
        scan->disc_ = old->first;
    } else {
        // The disc's row first: the label's UNIQUE index decides, inside this transaction, which
        // of two adds of one label goes in.
        auto add = db.Prepare("INSERT INTO discs (label, added, source_kind, source_path, volume_set,"
                              " medium_created, medium_serial, note, toc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!add)
            return add.failure();
        const QByteArray texts[] = {Utf8(disc.label),
                                    Utf8((disc.added.isValid() ? disc.added : QDateTime::currentDateTimeUtc())
                                             .toUTC()
                                             .toString(Qt::ISODate)),
                                    Utf8(disc.sourceKind),
                                    Utf8(disc.sourcePath),
                                    Utf8(disc.volumeSet),
                                    Utf8(disc.mediumCreated),
                                    Utf8(disc.mediumSerial),
                                    Utf8(disc.note)};
        for (int i = 0; i < 8; ++i)
            add->Bind(i + 1, texts[i]);
        // A fill copies discs as they are: one carried over from an older catalogue, whose
        // date added was never known, stays so.
        if (d->fillActive && !disc.added.isValid())
            add->BindNull(2);
        BindToc(*add, 9, disc.toc);
        if (auto done = add->Run(kCannotWrite); !done)
            return SqliteDatabase::IsUniqueFailure(done.failure()) ? LabelTaken(disc.label) : done.failure();
        scan->disc_ = db.LastInsertId();
    }

    auto insert = db.Prepare("INSERT INTO entries (parent, name, dir, children, size, raw, problem, modified,"
                             " members, checksum) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert)
        return insert.failure();
    scan->insert_ = std::make_unique<SqliteStatement>(std::move(*insert));
    scan->names_ = std::make_unique<NameGramWriter>(db);
    if (keptRoot) {
        // The root stays; what it says of the disc is set again at the commit.
        auto root = db.Prepare("UPDATE entries SET problem = NULL WHERE id = ?");
        if (!root)
            return root.failure();
        root->Bind(1, *keptRoot);
        if (auto done = root->Run(kCannotWrite); !done)
            return done.failure();
        scan->root_ = *keptRoot;
        d->scanActive = true;
        return std::unique_ptr<ScanTransaction>(std::move(scan));
    }
    scan->insert_->BindNull(1).Bind(2, QByteArrayView("")).Bind(3, qint64(1)).Bind(4, qint64(0)).Bind(5, qint64(0))
        .BindNull(6).BindNull(7).BindNull(8).BindNull(9).BindNull(10);
    if (auto done = scan->insert_->Run(kCannotWrite); !done)
        return done.failure();
    scan->root_ = db.LastInsertId();
    d->scanActive = true;
    return std::unique_ptr<ScanTransaction>(std::move(scan));
}

}  // namespace velorin
