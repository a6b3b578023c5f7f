#pragma once
// The one way to SQLite: a connection that owns its handle, statements that own theirs, and
// one place where a return code becomes a Result naming the file and SQLite's own reason.
//
// The SQLite API is used directly rather than through Qt SQL: on a scan's inserts and a
// report's reads Qt's per-value conversions cost more than SQLite's own work (bench_sqlite).

#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace velorin {

class SqliteStatement;

class SqliteDatabase {
public:
    // `displayPath` names the file in messages.
    explicit SqliteDatabase(QString displayPath);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // `target` is a path or a file: URI; `flags` are sqlite3_open_v2's.
    Result<void> Open(const QByteArray& target, int flags);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* Handle() const { return db_; }

    Result<void> Exec(const char* sql);
    Result<SqliteStatement> Prepare(const char* sql);
    // One integer from a query such as "PRAGMA user_version".
    Result<qint64> QueryInt(const char* sql);
    qint64 LastInsertId() const;

    // The failure for SQLite's code `rc`, with `what` saying what was being done: the message
    // "WHAT "FILE": REASON", with the reason, the file and the code as parts of their own.
    Error Failure(const QString& what, int rc) const;
    Error Failure(const QString& what, const QString& reason) const;
    // Whether `failure` is a UNIQUE constraint refusing a write. Only the caller knows which
    // column it was, so only the caller may call it a taken label.
    static bool IsUniqueFailure(const Error& failure);
    const QString& DisplayPath() const { return displayPath_; }

private:
    QString displayPath_;
    sqlite3* db_ = nullptr;
};

// A prepared statement, finalized when it goes. Texts are bound as UTF-8 without a copy:
// the bytes must stay alive until the statement is stepped or reset.
class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(const SqliteDatabase* database, sqlite3_stmt* statement);
    SqliteStatement(SqliteStatement&&) noexcept = default;
    SqliteStatement& operator=(SqliteStatement&&) noexcept = default;

    SqliteStatement& Bind(int index, QByteArrayView utf8);
    SqliteStatement& Bind(int index, qint64 value);
    SqliteStatement& BindBlob(int index, QByteArrayView bytes);  // null when empty
    // A temporary's bytes would be gone before the step that reads them.
    SqliteStatement& Bind(int index, QByteArray&& utf8) = delete;
    SqliteStatement& BindBlob(int index, QByteArray&& bytes) = delete;
    SqliteStatement& BindNull(int index);
    // True for a row, false when done; a failure names what `what` says was being done.
    Result<bool> Step(const QString& what);
    // Steps through every row, calling `row` (no arguments: it reads this statement) for
    // each; the first failure of a step ends the walk and is returned. `row` may answer
    // nothing, whether to go on (bool), or a Result<void> or Result<bool> whose failure ends
    // the walk and is returned.
    template <typename Row>
    Result<void> ForEachRow(const QString& what, Row&& row)
    {
        using Answer = decltype(row());
        while (true) {
            auto next = Step(what);
            if (!next)
                return next.failure();
            if (!*next)
                return {};
            if constexpr (std::is_void_v<Answer>) {
                row();
            } else if constexpr (std::is_same_v<Answer, bool>) {
                if (!row())
                    return {};
            } else if constexpr (std::is_same_v<Answer, Result<void>>) {
                if (auto done = row(); !done)
                    return done;
            } else {
                static_assert(std::is_same_v<Answer, Result<bool>>, "a row answers nothing, bool or a Result");
                const Result<bool> goOn = row();
                if (!goOn)
                    return goOn.failure();
                if (!*goOn)
                    return {};
            }
        }
    }
    // Runs a statement that returns no rows, then resets it for the next use.
    Result<void> Run(const QString& what);
    void Reset();

    QByteArrayView Text(int column) const;
    QString String(int column) const;
    QByteArray Blob(int column) const;
    qint64 Int(int column) const;
    bool IsNull(int column) const;

private:
    SqliteStatement& Bound(int rc);
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    const SqliteDatabase* database_ = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    int bindFailure_ = 0;  // the first failed bind, reported by the next Step
};

// BEGIN on construction (IMMEDIATE takes the write lock at once), ROLLBACK on destruction
// unless committed. A savepoint is the same inside a transaction that is open already: its
// Commit keeps its changes in that transaction, its rollback undoes only them.
class SqliteTransaction {
public:
    static Result<std::unique_ptr<SqliteTransaction>> Begin(SqliteDatabase& database,
                                                            const QString& what);
    static Result<std::unique_ptr<SqliteTransaction>> Savepoint(SqliteDatabase& database,
                                                                const QString& what);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    Result<void> Commit(const QString& what);
    void Rollback();

private:
    SqliteTransaction(SqliteDatabase& database, bool savepoint) : database_(database), savepoint_(savepoint) {}
    SqliteDatabase& database_;
    bool savepoint_;
    bool active_ = true;
};

// One consistent view of the file for a run of reads: BEGIN (deferred), so that the first read
// takes the shared lock, waiting as a write does while another program commits, and keeps it
// until the object goes. Inside a transaction already (a scan's, or an outer read's) it does
// nothing, so reads nest.
class SqliteReadTransaction {
public:
    explicit SqliteReadTransaction(SqliteDatabase& database);
    ~SqliteReadTransaction();
    SqliteReadTransaction(const SqliteReadTransaction&) = delete;
    SqliteReadTransaction& operator=(const SqliteReadTransaction&) = delete;

private:
    SqliteDatabase& database_;
    bool began_ = false;
};

}  // namespace velorin
