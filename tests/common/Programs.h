#pragma once
// Programs run as the user would run them, velorin-cli above all: optionally as an unprivileged
// user, or with a limit on how big a file may grow, which is how a full disk looks to a writer.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>

namespace velorin::testing {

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
    // Bytes of address space the program may take (RLIMIT_AS, as `ulimit -v`), so that a run
    // away allocation ends the program instead of the machine's memory; 0: none. Not applied
    // under AddressSanitizer, whose shadow memory alone is far larger.
    qint64 addressSpaceLimit = 0;
    QString standardOutput;     // a file for standard output instead of the pipe, when given
    int timeoutMs = 120000;
    // Variables set for the program (an empty value: removed), over the test's own environment.
    QList<QPair<QString, QString>> environment;
};

// What the child does between fork and exec. Only system calls: nothing here may allocate.
inline std::function<void()> ChildSetup(const RunOptions& options)
{
    const qint64 limit = options.fileSizeLimit;
#if defined(__SANITIZE_ADDRESS__)
    const qint64 space = 0;
#else
    const qint64 space = options.addressSpaceLimit;
#endif
    const bool drop = options.unprivileged;
    return [limit, space, drop] {
        if (space > 0) {
            const rlimit bytes{static_cast<rlim_t>(space), static_cast<rlim_t>(space)};
            if (::setrlimit(RLIMIT_AS, &bytes) != 0)
                ::_exit(124);
        }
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
    if (!options.environment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : options.environment) {
            if (value.isEmpty())
                environment.remove(name);
            else
                environment.insert(name, value);
        }
        process.setProcessEnvironment(environment);
    }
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

// velorin-cli on the catalogue `db` (the test target names the program in VELORIN_CLI).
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

}  // namespace velorin::testing
