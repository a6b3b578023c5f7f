#include "catalog/postgres/PostgresCatalogStore.h"

#include "catalog/postgres/LibPq.h"
#include "catalog/postgres/PostgresRows.h"
#include "catalog/postgres/PostgresSchema.h"

#include <QRegularExpression>
#include <QUrl>

namespace velorin {
namespace {

const QString kCannotOpen = QStringLiteral("Cannot open the catalogue");

// The location as messages show it: a password given in it stays out.
QString DisplayName(const QString& location)
{
    if (location.startsWith(QLatin1String("postgres"))) {
        QUrl url(location);
        if (url.isValid() && !url.password().isEmpty()) {
            url.setPassword(QString());
            return url.toString();
        }
        return location;
    }
    QString shown = location;
    shown.replace(QRegularExpression(QStringLiteral("password\\s*=\\s*('(\\\\.|[^'])*'|\\S*)")),
                  QStringLiteral("password=..."));
    return shown;
}

}  // namespace

PostgresCatalogStore::PostgresCatalogStore(QString location)
    : location_(std::move(location)), db_(DisplayName(location_))
{
}

PostgresCatalogStore::~PostgresCatalogStore() = default;

bool PostgresCatalogStore::IsServerLocation(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"))
           || location.startsWith(QLatin1String("service="));
}

QString PostgresCatalogStore::ReadOnlyReason() const
{
    return readOnly_ ? QStringLiteral("the catalogue is read-only for this user") : QString();
}

Error PostgresCatalogStore::ReadOnlyFailure() const
{
    return db_.Failure(kPgCannotWrite, ReadOnlyReason());
}

Result<void> PostgresCatalogStore::Connect()
{
    if (connected_ && db_.IsUp())
        return {};
    // A connection lost (a server restarted) is made again on the next use; a scan under way
    // on it is gone with it.
    connected_ = false;
    listening_ = false;
    if (auto done = db_.Connect(location_.toUtf8()); !done)
        return done;
    connected_ = true;
    auto found = db_.Exec(kCannotOpen,
                          "SELECT to_regclass('velorin') IS NOT NULL, has_database_privilege(current_database(), 'CREATE')");
    if (!found)
        return found.failure();
    exists_ = found->String(0, 0) == QLatin1String("t");
    readOnly_ = found->String(0, 1) != QLatin1String("t");
    if (exists_) {
        auto version = db_.Exec(kCannotOpen,
                                "SELECT max(schema_version), has_table_privilege('discs', 'INSERT,UPDATE,DELETE')"
                                " AND has_table_privilege('entries', 'INSERT,UPDATE,DELETE') FROM velorin");
        if (!version)
            return version.failure();
        if (version->Int(0, 0) > kPostgresSchemaVersion)
            return db_.Failure(kCannotOpen, QStringLiteral("it was made by a newer version of Velorin (schema %1)")
                                                .arg(version->Int(0, 0)));
        readOnly_ = version->String(0, 1) != QLatin1String("t");
    }
    return {};
}

Result<void> PostgresCatalogStore::Open()
{
    // A write under way stays on its connection: made again, it would go on outside the
    // transaction that was lost, and fail there rather than seem to succeed.
    if ((scanActive_ || fillActive_) && connected_)
        return {};
    return Connect();
}

Result<void> PostgresCatalogStore::CheckWritable()
{
    if (readOnly_)
        return ReadOnlyFailure();
    return {};
}

Result<void> PostgresCatalogStore::OpenForWriting(bool create)
{
    if (auto done = Open(); !done)
        return done;
    if (!exists_) {
        // A reading user cannot make the catalogue either; a catalogue not wanted made is none.
        if (!create)
            return {};
        if (auto done = CheckWritable(); !done)
            return done;
        return CreateSchema();
    }
    return CheckWritable();
}

Result<void> PostgresCatalogStore::CreateSchema()
{
    auto transaction = PqTransaction::Begin(db_, kPgCannotWrite);
    if (!transaction)
        return transaction.failure();
    // Two first writers at once: the second waits here, then finds the tables made.
    if (auto locked = db_.Exec(kPgCannotWrite, "SELECT pg_advisory_xact_lock(1447382095)"); !locked)
        return locked.failure();
    // Read from pg_tables under this statement's snapshot: a name looked up by to_regclass
    // may come from this connection's cache of the catalog, which a lock on no table does
    // not refresh, and still say "none" after the other writer's commit.
    auto found = db_.Exec(kPgCannotWrite, "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables"
                                          " WHERE schemaname = current_schema() AND tablename = 'velorin')");
    if (!found)
        return found.failure();
    if (found->String(0, 0) != QLatin1String("t")) {
        for (const char* sql : kPostgresSchema) {
            if (auto done = db_.Exec(kPgCannotWrite, sql); !done)
                return db_.LastFailedOnPrivilege() ? ReadOnlyFailure() : done.failure();
        }
    }
    if (auto done = (*transaction)->Commit(kPgCannotWrite); !done)
        return done;
    exists_ = true;
    return {};
}

Result<std::unique_ptr<PqTransaction>> PostgresCatalogStore::Snapshot()
{
    if (LibPq().PQtransactionStatus(db_.Handle()) != PQTRANS_IDLE)
        return std::unique_ptr<PqTransaction>();
    return PqTransaction::Begin(db_, kPgCannotRead, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

Result<std::unique_ptr<PqTransaction>> PostgresCatalogStore::BeginWrite(bool bounded)
{
    auto transaction = PqTransaction::Begin(db_, kPgCannotWrite);
    if (!transaction)
        return transaction;
    // A change waits for another's locks as long as a catalogue file would, no longer. A scan
    // is not bounded: it waits only behind another scan of its own label, whose commit
    // decides which of the two gets it.
    if (bounded) {
        const QByteArray wait = "SET LOCAL lock_timeout = " + QByteArray::number(qMax(1, busyTimeoutMs_));
        if (auto done = db_.Exec(kPgCannotWrite, wait.constData()); !done)
            return done.failure();
    }
    if (auto done = db_.Exec(kPgCannotWrite, "NOTIFY velorin_changes"); !done)
        return done.failure();
    return transaction;
}

Result<void> PostgresCatalogStore::Stream(const char* sql, const PqParams& params,
                                          const std::function<Result<bool>(const PqResult&, int)>& row)
{
    const QByteArray declare = QByteArray("DECLARE velorin_rows NO SCROLL CURSOR FOR ") + sql;
    if (auto done = db_.Exec(kPgCannotRead, declare.constData(), params); !done)
        return done.failure();
    bool more = true;
    Result<void> outcome;
    while (more) {
        auto batch = db_.Exec(kPgCannotRead, "FETCH 2000 FROM velorin_rows");
        if (!batch)
            return batch.failure();
        for (int i = 0; i < batch->Rows(); ++i) {
            auto goOn = row(*batch, i);
            if (!goOn) {
                outcome = goOn.failure();
                more = false;
                break;
            }
            if (!*goOn) {
                more = false;
                break;
            }
        }
        if (batch->Rows() < 2000)
            more = false;
    }
    if (auto closed = db_.Exec(kPgCannotRead, "CLOSE velorin_rows"); !closed && outcome)
        return closed.failure();
    return outcome;
}

Result<qint64> PostgresCatalogStore::DataVersion()
{
    if (!connected_)
        return qint64(0);
    if (!db_.IsUp()) {
        if (auto done = Connect(); !done)
            return done.failure();
        ++changesSeen_;  // whatever happened meanwhile is unknown: read again
    }
    if (!listening_) {
        if (auto done = db_.Exec(kPgCannotRead, "LISTEN velorin_changes"); !done)
            return done.failure();
        listening_ = true;
    }
    LibPq().PQconsumeInput(db_.Handle());
    const int self = LibPq().PQbackendPID(db_.Handle());
    while (PGnotify* notice = LibPq().PQnotifies(db_.Handle())) {
        if (notice->be_pid != self)
            ++changesSeen_;
        LibPq().PQfreemem(notice);
    }
    return changesSeen_;
}

}  // namespace velorin
