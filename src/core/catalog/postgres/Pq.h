#pragma once
// The one way to PostgreSQL: a connection that owns its libpq handle, results that own theirs,
// and one place where a failure becomes an Error naming the catalogue and the server's reason.
// Every value goes to the server as a parameter of its own, never inside the statement's text.

#include "base/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace velorin {

// The parameters of one statement, as libpq takes them: text, or bytes sent as binary.
class PqParams {
public:
    PqParams& Text(const QByteArray& utf8);
    PqParams& Text(const QString& text) { return Text(text.toUtf8()); }
    PqParams& Int(qint64 value);
    PqParams& Bytes(const QByteArray& bytes);  // null when empty
    PqParams& Null();
    int Count() const { return int(values_.size()); }

private:
    friend class PqConnection;
    std::vector<QByteArray> values_;
    std::vector<bool> null_;
    std::vector<int> binary_;
};

// One result, cleared when it goes.
class PqResult {
public:
    explicit PqResult(pg_result* result = nullptr) : result_(result) {}
    int Rows() const;
    bool IsNull(int row, int column) const;
    QString String(int row, int column) const;
    qint64 Int(int row, int column) const;
    std::optional<qint64> OptionalInt(int row, int column) const;
    QByteArray Bytes(int row, int column) const;  // a bytea column
    qint64 Affected() const;

private:
    struct Clear {
        void operator()(pg_result* result) const;
    };
    std::unique_ptr<pg_result, Clear> result_;
};

class PqConnection {
public:
    // `displayName` names the catalogue in messages: the location without any password.
    explicit PqConnection(QString displayName);
    ~PqConnection();
    PqConnection(const PqConnection&) = delete;
    PqConnection& operator=(const PqConnection&) = delete;

    // Connects by a libpq URI or "key=value" string. The failure is one line: what libpq says
    // first (no server, a password refused, no such database).
    Result<void> Connect(const QByteArray& conninfo);
    void Close();
    bool IsOpen() const { return conn_ != nullptr; }
    // Whether the connection is still up (false after the server went away).
    bool IsUp() const;
    pg_conn* Handle() const { return conn_; }

    // Runs `sql` with `params`; `what` says what was being done, for the failure.
    Result<PqResult> Exec(const QString& what, const char* sql, const PqParams& params = PqParams());
    // Sends `data` (text COPY rows) to a COPY ... FROM STDIN statement and ends it.
    Result<void> Copy(const QString& what, const char* sql, const QByteArray& data);

    // The failure of `what` with the server's (or libpq's) own words.
    Error Failure(const QString& what, const QString& reason) const;
    const QString& DisplayName() const { return displayName_; }

    // What the SQLSTATE of the last statement that failed says; asked right after the failure.
    bool LastFailedOnUnique() const { return lastState_ == "23505"; }
    // No right to the table, or a read-only transaction or server.
    bool LastFailedOnPrivilege() const { return lastState_ == "42501" || lastState_ == "25006"; }

private:
    Error ResultFailure(const QString& what, pg_result* result);
    QString displayName_;
    pg_conn* conn_ = nullptr;
    QByteArray lastState_;
};

// A transaction that rolls back when it goes uncommitted. A savepoint is the same inside a
// transaction that is open already: its Commit keeps its changes in that transaction, its
// rollback undoes only them.
class PqTransaction {
public:
    static Result<std::unique_ptr<PqTransaction>> Begin(PqConnection& db, const QString& what,
                                                         const char* begin = "BEGIN");
    static Result<std::unique_ptr<PqTransaction>> Savepoint(PqConnection& db, const QString& what);
    ~PqTransaction();
    Result<void> Commit(const QString& what);

private:
    PqTransaction(PqConnection& db, bool savepoint) : db_(db), savepoint_(savepoint) {}
    PqConnection& db_;
    bool savepoint_;
    bool open_ = true;
};

}  // namespace velorin
