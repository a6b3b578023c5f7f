/*
 * Wraps the SQLite C API. SqliteDatabase owns the connection handle and turns return codes into
 * Error values that name the file. SqliteStatement owns a prepared statement and holds a failed
 * bind until its next Step. SqliteTransaction and SqliteReadTransaction run BEGIN, COMMIT,
 * ROLLBACK or SAVEPOINT text on that connection. Statements and transactions keep a pointer or
 * reference to their SqliteDatabase, so it must outlive them. Failure reports read the
 * connection's last error text, so they are built before anything else runs on it.
 */
#include "catalog/sqlite/Sqlite.h"

#include <QDir>

#include <sqlite3.h>

namespace velorin {

SqliteDatabase::SqliteDatabase(QString displayPath) : displayPath_(std::move(displayPath)) {}

SqliteDatabase::~SqliteDatabase()
{
    Close();
}

void SqliteDatabase::Close()
{
    if (db_) {
        // sqlite3_close_v2 waits to really close until the connection's unfinalized statements are
        // finalized, so the handle can be dropped here even while a SqliteStatement still exists.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

Result<void> SqliteDatabase::Open(const QByteArray& target, int flags)
{
    // Reopening closes the earlier connection first, so one object never holds two handles.
    Close();
    sqlite3* db = nullptr;
    // A connection is only ever used by the thread that holds it (the Find window's searches
    // open their own), so SQLite need not lock it around every call: that locking was a
    // twentieth of an add's own time.
    const int rc = sqlite3_open_v2(target.constData(), &db, flags | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 may return a handle even when it fails. Its message is then more
        // specific than the code's generic text, and the handle must still be closed. Closing null
        // does nothing.
        const QString reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        Error failure = Failure(QStringLiteral("Cannot open the catalogue"), reason);
        failure.sqliteCode = rc;
        return failure;
    }
    // db_ is set only on success, so IsOpen stays false after a failed open.
    db_ = db;
    return {};
}

Error SqliteDatabase::Failure(const QString& what, const QString& reason) const
{
    const QString file = QDir::toNativeSeparators(displayPath_);
    // The message carries all three parts. The reason and the file are also kept apart, so a
    // caller can show them on their own.
    return Error{QStringLiteral("%1 \"%2\": %3").arg(what, file, reason), ErrorKind::kFailed, reason, file};
}

Error SqliteDatabase::Failure(const QString& what, int rc) const
{
    // sqlite3_errmsg describes the connection's last failure, which is this one unless the
    // code came from somewhere else; the code's own text is the fallback.
    QString reason = db_ && sqlite3_extended_errcode(db_) == rc ? QString::fromUtf8(sqlite3_errmsg(db_))
                                                                : QString::fromUtf8(sqlite3_errstr(rc));
    Error failure = Failure(what, reason);
    failure.sqliteCode = rc;
    return failure;
}

bool SqliteDatabase::IsUniqueFailure(const Error& failure)
{
    // SQLITE_OPEN_EXRESCODE makes calls return extended codes, so a UNIQUE refusal arrives as
    // SQLITE_CONSTRAINT_UNIQUE rather than plain SQLITE_CONSTRAINT.
    return failure.sqliteCode == SQLITE_CONSTRAINT_UNIQUE;
}

Result<void> SqliteDatabase::Exec(const char* sql)
{
    // sqlite3_exec runs each statement in `sql` in turn and stops at the first that fails.
    // Statements already run keep their effects unless a transaction undoes them.
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return Failure(QStringLiteral("Catalogue"), rc);
    return {};
}

Result<SqliteStatement> SqliteDatabase::Prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    // A length of -1 makes SQLite read `sql` up to its terminating NUL.
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return Failure(QStringLiteral("Cannot read the catalogue"), rc);
    }
    // The statement keeps this database so that its failures can name the file.
    return SqliteStatement(this, statement);
}

Result<qint64> SqliteDatabase::QueryInt(const char* sql)
{
    auto statement = Prepare(sql);
    if (!statement)
        return statement.failure();
    auto row = statement->Step(QStringLiteral("Cannot read the catalogue"));
    if (!row)
        return row.failure();
    // A query that yields no row answers 0 rather than failing, for example a MAX over an empty
    // table.
    return *row ? statement->Int(0) : 0;
}

qint64 SqliteDatabase::LastInsertId() const
{
    // This is the rowid of the last successful INSERT on this connection, or 0 if there was none.
    return sqlite3_last_insert_rowid(db_);
}

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

SqliteStatement::SqliteStatement(const SqliteDatabase* database, sqlite3_stmt* statement)
    : database_(database), statement_(statement)
{
}

SqliteStatement& SqliteStatement::Bound(int rc)
{
    // The first failure is kept for the next Step to report, so that binds can be chained.
    if (rc != SQLITE_OK && !bindFailure_)
        bindFailure_ = rc;
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, QByteArrayView utf8)
{
    // A null view still binds the empty text: the columns are NOT NULL.
    const int rc = sqlite3_bind_text(statement_.get(), index, utf8.data() ? utf8.data() : "",
                                     int(utf8.size()), SQLITE_STATIC);
    return Bound(rc);
}

SqliteStatement& SqliteStatement::Bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(statement_.get(), index, value);
    return Bound(rc);
}

SqliteStatement& SqliteStatement::BindBlob(int index, QByteArrayView bytes)
{
    // An empty blob is stored as NULL. Blob therefore reads both back as an empty array.
    const int rc = bytes.isEmpty() ? sqlite3_bind_null(statement_.get(), index)
                                   : sqlite3_bind_blob(statement_.get(), index, bytes.data(),
                                                       int(bytes.size()), SQLITE_STATIC);
    return Bound(rc);
}

SqliteStatement& SqliteStatement::BindNull(int index)
{
    const int rc = sqlite3_bind_null(statement_.get(), index);
    return Bound(rc);
}

Result<bool> SqliteStatement::Step(const QString& what)
{
    // The held bind failure is cleared and the statement reset, so the next use starts fresh. A
    // reset keeps the bindings already made.
    if (bindFailure_) {
        const int rc = bindFailure_;
        bindFailure_ = 0;
        sqlite3_reset(statement_.get());
        return database_->Failure(what, rc);
    }
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The reason is read before the reset, which would leave it to the next call.
    Error failure = database_->Failure(what, rc);
    sqlite3_reset(statement_.get());
    return failure;
}

Result<void> SqliteStatement::Run(const QString& what)
{
    auto stepped = Step(what);
    // The statement is reset even after a failure, so it can be used again. On a query that
    // returns rows, every row after the first is dropped.
    Reset();
    if (!stepped)
        return stepped.failure();
    return {};
}

void SqliteStatement::Reset()
{
    sqlite3_reset(statement_.get());
}

QByteArrayView SqliteStatement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    // A NULL column gives a null pointer, which becomes a null view of size 0.
    return QByteArrayView(text, text ? sqlite3_column_bytes(statement_.get(), column) : 0);
}

QString SqliteStatement::String(int column) const
{
    const QByteArrayView text = Text(column);
    // A NULL column reads as empty text.
    return text.data() ? QString::fromUtf8(text) : QString(QLatin1String(""));
}

QByteArray SqliteStatement::Blob(int column) const
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_.get(), column));
    return QByteArray(bytes, bytes ? sqlite3_column_bytes(statement_.get(), column) : 0);
}

qint64 SqliteStatement::Int(int column) const
{
    // A NULL column reads as 0, and text is converted by SQLite.
    return sqlite3_column_int64(statement_.get(), column);
}

bool SqliteStatement::IsNull(int column) const
{
    // sqlite3_column_type means something only before any conversion of the same column, such as
    // Int or Text.
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

Result<std::unique_ptr<SqliteTransaction>> SqliteTransaction::Begin(SqliteDatabase& database,
                                                                     const QString& what)
{
    // IMMEDIATE takes the write lock now, so a file another program is writing fails here rather
    // than at the first write.
    const int rc = sqlite3_exec(database.Handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return database.Failure(what, rc);
    return std::unique_ptr<SqliteTransaction>(new SqliteTransaction(database, false));
}

Result<std::unique_ptr<SqliteTransaction>> SqliteTransaction::Savepoint(SqliteDatabase& database,
                                                                         const QString& what)
{
    // Every savepoint has the same name. RELEASE and ROLLBACK TO act on the most recent one of
    // that name, so savepoints nest as long as they end in reverse order.
    const int rc = sqlite3_exec(database.Handle(), "SAVEPOINT velorin_part", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return database.Failure(what, rc);
    return std::unique_ptr<SqliteTransaction>(new SqliteTransaction(database, true));
}

SqliteTransaction::~SqliteTransaction()
{
    Rollback();
}

Result<void> SqliteTransaction::Commit(const QString& what)
{
    if (!active_)
        return database_.Failure(what, QStringLiteral("the transaction has ended"));
    const int rc = sqlite3_exec(database_.Handle(), savepoint_ ? "RELEASE velorin_part" : "COMMIT", nullptr, nullptr,
                                nullptr);
    if (rc != SQLITE_OK) {
        Error failure = database_.Failure(what, rc);
        // After a failed COMMIT, for example when the file is busy, the transaction may still be
        // open, so it is rolled back here.
        Rollback();
        return failure;
    }
    active_ = false;
    return {};
}

void SqliteTransaction::Rollback()
{
    if (!active_)
        return;
    // active_ is cleared first, so a failed rollback is never tried again.
    active_ = false;
    // Fails harmlessly when SQLite has rolled back already (after a full disk, say).
    sqlite3_exec(database_.Handle(), savepoint_ ? "ROLLBACK TO velorin_part; RELEASE velorin_part" : "ROLLBACK",
                 nullptr, nullptr, nullptr);
}

SqliteReadTransaction::SqliteReadTransaction(SqliteDatabase& database) : database_(database)
{
    // A failed BEGIN leaves each read on its own, and the reads say what fails.
    if (database.IsOpen() && sqlite3_get_autocommit(database.Handle()))
        began_ = sqlite3_exec(database.Handle(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteReadTransaction::~SqliteReadTransaction()
{
    // Nothing was written: ending it only lets go of the shared lock.
    if (began_ && database_.IsOpen() && !sqlite3_get_autocommit(database_.Handle()))
        sqlite3_exec(database_.Handle(), "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace velorin
