/*
 * Wraps libpq, reached through LibPq(), in small classes that own their handles. PqParams keeps
 * values, null flags and formats side by side. Exec turns them into the arrays PQexecParams takes
 * and returns a PqResult that clears itself, while Copy runs a COPY FROM STDIN through to its end.
 * On failure, both record the SQLSTATE before building an Error that names the catalogue.
 * PqTransaction sends BEGIN, COMMIT, ROLLBACK or savepoint statements through Exec on the same
 * connection.
 */
#include "catalog/postgres/Pq.h"

#include "catalog/postgres/LibPq.h"

#include <QtEndian>

namespace velorin {
namespace {

// Trimming first removes libpq's trailing newline, so a one-line message is kept whole and only
// the first of several lines is returned.
QString FirstLine(const char* text)
{
    QString line = QString::fromUtf8(text).trimmed();
    if (const qsizetype end = line.indexOf(QLatin1Char('\n')); end >= 0)
        line.truncate(end);
    return line;
}

}  // namespace

PqParams& PqParams::Text(const QByteArray& utf8)
{
    // A null array is stored as an empty one, so Text always sends a value. Only Null and an empty
    // Bytes send NULL.
    values_.push_back(utf8.isNull() ? QByteArray("") : utf8);
    null_.push_back(false);
    binary_.push_back(0);
    return *this;
}

PqParams& PqParams::Int(qint64 value)
{
    values_.push_back(QByteArray::number(value));
    null_.push_back(false);
    binary_.push_back(0);
    return *this;
}

PqParams& PqParams::Bytes(const QByteArray& bytes)
{
    values_.push_back(bytes);
    // Binary format sends the bytes as they are, with their length; an empty array goes as NULL.
    null_.push_back(bytes.isEmpty());
    binary_.push_back(1);
    return *this;
}

PqParams& PqParams::Null()
{
    values_.emplace_back();
    null_.push_back(true);
    binary_.push_back(0);
    return *this;
}

void PqResult::Clear::operator()(pg_result* result) const
{
    LibPq().PQclear(result);
}

int PqResult::Rows() const
{
    // A default PqResult holds no result and reports no rows.
    return result_ ? LibPq().PQntuples(result_.get()) : 0;
}

bool PqResult::IsNull(int row, int column) const
{
    return LibPq().PQgetisnull(result_.get(), row, column) != 0;
}

QString PqResult::String(int row, int column) const
{
    return QString::fromUtf8(LibPq().PQgetvalue(result_.get(), row, column), LibPq().PQgetlength(result_.get(), row, column));
}

qint64 PqResult::Int(int row, int column) const
{
    // NULL reads as 0. Text results carry integers as decimal text, which toLongLong parses; text
    // that is not a number also gives 0.
    return IsNull(row, column) ? 0 : QByteArray(LibPq().PQgetvalue(result_.get(), row, column)).toLongLong();
}

std::optional<qint64> PqResult::OptionalInt(int row, int column) const
{
    if (IsNull(row, column))
        return std::nullopt;
    return Int(row, column);
}

QByteArray PqResult::Bytes(int row, int column) const
{
    if (IsNull(row, column))
        return QByteArray();
    // Text results give bytea in hex form: \x and two digits a byte.
    const QByteArray text(LibPq().PQgetvalue(result_.get(), row, column), LibPq().PQgetlength(result_.get(), row, column));
    // A value without the \x prefix is returned just as it came.
    return text.startsWith("\\x") ? QByteArray::fromHex(text.mid(2)) : text;
}

qint64 PqResult::Affected() const
{
    // PQcmdTuples gives the count as text, and an empty string for a command that reports none,
    // which reads as 0.
    return QByteArray(LibPq().PQcmdTuples(result_.get())).toLongLong();
}

PqConnection::PqConnection(QString displayName) : displayName_(std::move(displayName)) {}

PqConnection::~PqConnection()
{
    Close();
}

void PqConnection::Close()
{
    if (conn_)
        LibPq().PQfinish(conn_);
    conn_ = nullptr;
}

bool PqConnection::IsUp() const
{
    return conn_ && LibPq().PQstatus(conn_) == CONNECTION_OK;
}

Result<void> PqConnection::Connect(const QByteArray& conninfo)
{
    Close();
    // Every other call into libpq comes after a connection made here.
    if (const auto& library = LoadedLibPq(); !library)
        return Failure(QStringLiteral("Cannot connect to the catalogue"), library.error());
    // Ten seconds unless the location or the environment says otherwise: a server that does
    // not answer must not hold a program for ever.
    const char* keywords[] = {"dbname", "connect_timeout", "application_name", "client_encoding", nullptr};
    // Only whether the variable is set is checked, so a set but empty PGCONNECT_TIMEOUT still
    // replaces the default of 10.
    const QByteArray timeout = qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT") ? qgetenv("PGCONNECT_TIMEOUT") : "10";
    const char* values[] = {conninfo.constData(), timeout.constData(), "velorin", "UTF8", nullptr};
    // A nonzero expand_dbname lets the dbname value be a whole URI or key=value string.
    conn_ = LibPq().PQconnectdbParams(keywords, values, 1);
    if (!conn_)
        return Failure(QStringLiteral("Cannot connect to the catalogue"), QStringLiteral("out of memory"));
    // A failed connection still returns a handle, so its message is taken before Close frees it.
    if (LibPq().PQstatus(conn_) != CONNECTION_OK) {
        const QString reason = FirstLine(LibPq().PQerrorMessage(conn_));
        Close();
        return Failure(QStringLiteral("Cannot connect to the catalogue"), reason);
    }
    // Notices (a table that exists already, say) are the server talking to itself.
    LibPq().PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    return {};
}

Error PqConnection::Failure(const QString& what, const QString& reason) const
{
    Error error{QStringLiteral("%1 \"%2\": %3").arg(what, displayName_, reason)};
    error.reason = reason;
    error.file = displayName_;
    return error;
}

Error PqConnection::ResultFailure(const QString& what, pg_result* result)
{
    // The SQLSTATE is kept for LastFailedOnUnique and LastFailedOnPrivilege; with no result it is
    // cleared.
    const char* state = result ? LibPq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    lastState_ = state ? QByteArray(state) : QByteArray();
    const char* primary = result ? LibPq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // Without the server's primary message, the first line from libpq is used. If that is empty
    // too, the connection is taken as lost.
    const QString reason = primary ? QString::fromUtf8(primary) : FirstLine(LibPq().PQerrorMessage(conn_));
    return Failure(what, reason.isEmpty() ? QStringLiteral("the connection to the server was lost") : reason);
}

Result<PqResult> PqConnection::Exec(const QString& what, const char* sql, const PqParams& params)
{
    if (!conn_)
        return Failure(what, QStringLiteral("not connected"));
    const int n = params.Count();
    std::vector<const char*> values(static_cast<size_t>(n));
    std::vector<int> lengths(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A NULL parameter is a null pointer. libpq reads text values up to their terminating zero
        // and uses the length only for binary ones.
        values[size_t(i)] = params.null_[size_t(i)] ? nullptr : params.values_[size_t(i)].constData();
        lengths[size_t(i)] = int(params.values_[size_t(i)].size());
    }
    // Result format 0 asks for text results, which is why PqResult parses numbers and bytea hex.
    pg_result* result = LibPq().PQexecParams(conn_, sql, n, nullptr, values.data(), lengths.data(), params.binary_.data(), 0);
    // A null result, as when memory runs out, counts as a fatal error.
    const ExecStatusType status = result ? LibPq().PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Error error = ResultFailure(what, result);
        LibPq().PQclear(result);
        return error;
    }
    return PqResult(result);
}

Result<void> PqConnection::Copy(const QString& what, const char* sql, const QByteArray& data)
{
    if (!conn_)
        return Failure(what, QStringLiteral("not connected"));
    // COPY takes no parameters, so plain PQexec is used. Any status other than COPY_IN means the
    // statement failed.
    pg_result* start = LibPq().PQexec(conn_, sql);
    if (!start || LibPq().PQresultStatus(start) != PGRES_COPY_IN) {
        Error error = ResultFailure(what, start);
        LibPq().PQclear(start);
        return error;
    }
    LibPq().PQclear(start);
    const bool sent = LibPq().PQputCopyData(conn_, data.constData(), int(data.size())) == 1;
    // If sending failed, ending with an error message makes the server abort the COPY instead of
    // keeping part of the rows.
    const bool ended = LibPq().PQputCopyEnd(conn_, sent ? nullptr : "the rows could not be sent") == 1;
    // The COPY's own result, then nothing: every result must be taken before the next statement.
    std::optional<Error> failed;
    while (pg_result* result = LibPq().PQgetResult(conn_)) {
        // Only the first failure is kept; every later result is still taken and cleared.
        if (!failed && LibPq().PQresultStatus(result) != PGRES_COMMAND_OK)
            failed = ResultFailure(what, result);
        LibPq().PQclear(result);
    }
    if (failed)
        return *failed;
    // A failure on the client side with no failed result is reported in libpq's own words.
    if (!sent || !ended)
        return Failure(what, FirstLine(LibPq().PQerrorMessage(conn_)));
    return {};
}

Result<std::unique_ptr<PqTransaction>> PqTransaction::Begin(PqConnection& db, const QString& what, const char* begin)
{
    if (auto done = db.Exec(what, begin); !done)
        return done.failure();
    // The caller passes the opening statement, so a BEGIN with options works through the same
    // path.
    return std::unique_ptr<PqTransaction>(new PqTransaction(db, false));
}

Result<std::unique_ptr<PqTransaction>> PqTransaction::Savepoint(PqConnection& db, const QString& what)
{
    // Every savepoint has the same name. PostgreSQL applies ROLLBACK TO and RELEASE to the most
    // recent savepoint of that name, so nested savepoints undo in order.
    if (auto done = db.Exec(what, "SAVEPOINT velorin_part"); !done)
        return done.failure();
    return std::unique_ptr<PqTransaction>(new PqTransaction(db, true));
}

PqTransaction::~PqTransaction()
{
    // There is nothing to undo after Commit, or when the connection reports no open transaction.
    if (!open_ || LibPq().PQtransactionStatus(db_.Handle()) == PQTRANS_IDLE)
        return;
    if (savepoint_) {
        // Also after a failed statement: rolled back to the savepoint, the transaction goes on.
        (void)db_.Exec(QString(), "ROLLBACK TO SAVEPOINT velorin_part");
        (void)db_.Exec(QString(), "RELEASE SAVEPOINT velorin_part");
    } else {
        (void)db_.Exec(QString(), "ROLLBACK");
    }
}

Result<void> PqTransaction::Commit(const QString& what)
{
    // open_ is cleared before the statement runs, so the destructor sends no rollback even when
    // COMMIT or RELEASE fails.
    open_ = false;
    auto done = db_.Exec(what, savepoint_ ? "RELEASE SAVEPOINT velorin_part" : "COMMIT");
    if (!done)
        return done.failure();
    return {};
}

}  // namespace velorin
