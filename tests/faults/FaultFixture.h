#pragma once
// What the fault tests share: velorin-cli run as the user would run it (optionally as an
// unprivileged user, or with a limit on how big a file may grow, which is how a full disk looks
// to a writer), and a look at the catalogue file through a connection of its own.

#include "CataloguePeek.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <functional>

namespace velorin::faults {

// The user that runs the CLI when a test needs permissions to count: root ignores them.
constexpr uid_t kNobody = 65534;

struct Run {
    int exitCode = -1;  // -1: crashed, killed or timed out
    QByteArray out;
    QString err;
    qint64 elapsedMs = 0;
};

struct RunOptions {
    bool unprivileged = false;  // as user and group 65534, without supplementary groups
    qint64 fileSizeLimit = 0;   // bytes any one file may grow to (RLIMIT_FSIZE); 0: none
    QString standardOutput;     // a file for standard output instead of the pipe, when given
    int timeoutMs = 120000;
};

// What the child does between fork and exec. Only system calls: nothing here may allocate.
inline std::function<void()> ChildSetup(const RunOptions& options)
{
    const qint64 limit = options.fileSizeLimit;
    const bool drop = options.unprivileged;
    return [limit, drop] {
        if (limit > 0) {
            // Past the limit a write is cut short and the next one fails with EFBIG, as on a
            // full disk; the signal that would otherwise kill the writer is ignored, as the
            // shell's `trap '' XFSZ` does.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
                ::_exit(125);
        }
        if (drop) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(126);
        }
    };
}

// Makes every file of this process stop growing at `bytes` for as long as the object lives, as a
// full disk would (for the windows, which run in the test's own process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), old_.rlim_max};
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    sighandler_t oldHandler_ = SIG_DFL;
    bool ok_ = false;
};

inline Run RunProgram(const QString& program, const QStringList& args, const RunOptions& options = {})
{
    QProcess process;
    process.setChildProcessModifier(ChildSetup(options));
    if (!options.standardOutput.isEmpty())
        process.setStandardOutputFile(options.standardOutput);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    Run run;
    if (!process.waitForFinished(options.timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not finish within %1 ms").arg(options.timeoutMs);
        return run;
    }
    run.elapsedMs = clock.elapsed();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline Run Cli(const QString& db, const QStringList& args, const RunOptions& options = {})
{
    return RunProgram(QStringLiteral(VELORIN_CLI), QStringList{QStringLiteral("--db"), db} + args, options);
}

inline QString Describe(const Run& run)
{
    return QStringLiteral("exit %1; out: %2; err: %3")
        .arg(run.exitCode)
        .arg(QString::fromUtf8(run.out.left(2000)), run.err.left(2000));
}

// Whether this process may run a child as the unprivileged user (it must be root to).
inline bool CanRunUnprivileged()
{
    if (::geteuid() != 0)
        return false;
    RunOptions options;
    options.unprivileged = true;
    const Run run = RunProgram(QStringLiteral("/usr/bin/id"), {QStringLiteral("-u")}, options);
    return run.exitCode == 0 && run.out.trimmed() == QByteArray::number(kNobody);
}

// Lets the unprivileged user reach `path` and everything on the way down from `base`.
inline bool OpenUpTo(const QString& base, const QString& path)
{
    QString at = QFileInfo(path).absoluteFilePath();
    const QString stop = QFileInfo(base).absoluteFilePath();
    for (;;) {
        const QFileInfo info(at);
        QFile::Permissions p = info.permissions() | QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        if (info.isDir())
            p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        if (!QFile::setPermissions(at, p))
            return false;
        if (at == stop || at.size() <= stop.size())
            return true;
        at = info.absolutePath();
    }
}

// Another program in the middle of writing to the catalogue: holds its write lock from
// construction until Release (or destruction).
class CatalogueLock {
public:
    explicit CatalogueLock(const QString& dbPath)
    {
        process_.start(QStringLiteral(VELORIN_LOCK_HOLDER), {dbPath});
    }
    ~CatalogueLock() { Release(); }
    CatalogueLock(const CatalogueLock&) = delete;
    CatalogueLock& operator=(const CatalogueLock&) = delete;

    // Whether the lock is taken; waits until the holder says so.
    bool Held()
    {
        if (!process_.waitForStarted())
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && process_.state() == QProcess::Running && clock.elapsed() < 15000)
            process_.waitForReadyRead(100);
        return process_.canReadLine() && process_.readLine() == "locked\n";
    }

    void Release()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

using peek::Rows;
using peek::WithConnection;

// The same as Rows joined by newlines, made by SQLite itself: for discs of many thousand rows.
inline QByteArray RowsText(const QString& dbPath, const QString& label)
{
    QByteArray text("@unreadable");
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "SELECT group_concat(Name || '|' || Type || '|' || Parent || '|' || Children || '|' || Velicina,"
            " char(10)) FROM (SELECT * FROM CDDVD WHERE Volume = ?)"));
        query.addBindValue(label);
        if (query.exec() && query.next())
            text = query.value(0).toString().toUtf8();
    });
    return text;
}

// The distinct labels, sorted; one entry "@unreadable" when the file cannot be read.
inline QStringList Labels(const QString& dbPath)
{
    QStringList labels{QStringLiteral("@unreadable")};
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT DISTINCT Volume FROM CDDVD ORDER BY Volume")))
            return;
        labels.clear();
        while (query.next())
            labels << query.value(0).toString();
    });
    return labels;
}

// SQLite's own check of every page and index: "ok" for a sound file.
inline QString Integrity(const QString& dbPath)
{
    QString result = QStringLiteral("cannot open");
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA integrity_check"))) {
            result = QStringLiteral("cannot check");
            return;
        }
        QStringList lines;
        while (query.next())
            lines << query.value(0).toString();
        result = lines.join(QLatin1Char('\n'));
    });
    return result;
}

// Where to make trees of many thousand folders: a memory file system when the machine has one
// with room, since removing 40,000 folders from a journalled disk takes seconds; else the usual
// temporary folder.
inline QString ScratchBase()
{
    struct statfs fs;
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && fs.f_ffree > 200000
        && qint64(fs.f_bavail) * qint64(fs.f_bsize) > 512LL * 1024 * 1024 && ::access("/dev/shm", W_OK) == 0)
        return QStringLiteral("/dev/shm");
    return QDir::tempPath();
}

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("@unreadable");
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Removes a tree however deep (QDir works with whole paths, which a deep tree outgrows).
inline void RemoveTree(const QString& path)
{
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), path});
}

}  // namespace velorin::faults
