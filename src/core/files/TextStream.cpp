#include "TextStream.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin {
namespace {

constexpr qsizetype kFlushAt = 256 * 1024;
// Beside the target, so that the rename that replaces it stays on one file system; the name
// tells a leftover of a killed writer from anything of the user's.
constexpr char kTemporaryPrefix[] = ".velorin-report-";
constexpr int kMaxLinks = 40;  // as the kernel's own limit on links in one lookup

// The temporaries being written, for the signal handler: a handler may only reach what is
// global, and may only call unlink() on a path prepared beforehand. Slots are taken with the
// three signals blocked, so the handler never sees half a path.
struct TemporarySlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX]{};
};
TemporarySlot temporaries[16];

extern "C" void RemoveTemporariesAndEnd(int signal)
{
    for (TemporarySlot& slot : temporaries) {
        if (slot.used.load())
            ::unlink(slot.path);
    }
    // The handler was installed with SA_RESETHAND: raised again, the signal ends the program
    // once this returns, with the status a shell expects of it.
    ::raise(signal);
}

class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

int Register(const QByteArray& path)
{
    if (path.size() >= PATH_MAX)
        return -1;  // left to the next writer's clean-up
    for (int i = 0; i < int(std::size(temporaries)); ++i) {
        TemporarySlot& slot = temporaries[i];
        if (slot.used.load())
            continue;
        std::memcpy(slot.path, path.constData(), size_t(path.size()) + 1);
        slot.used.store(true);
        return i;
    }
    return -1;
}

void Unregister(int slot)
{
    if (slot >= 0)
        temporaries[slot].used.store(false);
}

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype cut = path.lastIndexOf('/');
    if (cut < 0)
        return QByteArrayLiteral(".");
    return cut == 0 ? QByteArrayLiteral("/") : path.left(cut);
}

// Removes what earlier writers killed without a chance to clean up left in `folder`: a
// temporary of this user that no live writer holds locked (a writer keeps its lock until the
// file is renamed or removed).
void RemoveLeftovers(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) != 0)
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

struct TextStream::Private {
    QString shown;          // the target as messages name it
    bool toStandardOutput = false;
    int fd = -1;
    QByteArray temporary;   // the file being written, until it replaces the target
    QByteArray target;      // where it goes: the user's path, links followed
    int slot = -1;
    QByteArray pending;
    QString failure;        // the first write error, reported by Close
    ErrorKind failureKind = ErrorKind::kFailed;

    ~Private() { Discard(); }

    Error Failed(const QString& reason, ErrorKind kind = ErrorKind::kFailed) const
    {
        if (toStandardOutput)
            return Error{QStringLiteral("cannot write to standard output: %1").arg(reason), kind};
        return Error{QStringLiteral("Cannot write the report \"%1\": %2").arg(shown, reason), kind};
    }

    void Flush()
    {
        if (pending.isEmpty() || !failure.isEmpty())
            return;
        // A write cut short (the disk filled up) comes without a reason; writing the rest
        // makes the system give one ("No space left on device").
        qsizetype done = 0;
        while (done < pending.size()) {
            const ssize_t wrote = ::write(fd, pending.constData() + done, size_t(pending.size() - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                failure = wrote < 0 ? Reason(errno) : QStringLiteral("nothing more could be written");
                if (wrote < 0 && errno == EPIPE)
                    failureKind = ErrorKind::kOutputClosed;
                break;
            }
            done += wrote;
        }
        pending.clear();
    }

    // The old file stays as it was; the temporary goes.
    void Discard()
    {
        if (toStandardOutput || fd < 0)
            return;
        ::unlink(temporary.constData());
        Unregister(slot);
        slot = -1;
        ::close(fd);
        fd = -1;
    }
};

TextStream::TextStream() : d(std::make_unique<Private>()) {}
TextStream::~TextStream() = default;
TextStream::TextStream(TextStream&&) noexcept = default;
TextStream& TextStream::operator=(TextStream&&) noexcept = default;

void TextStream::RemoveTemporariesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started the program (nohup) stays ignored.
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &action, nullptr);
    }
}

Result<TextStream> TextStream::OpenStandardOutput()
{
    TextStream stream;
    stream.d->toStandardOutput = true;
    stream.d->fd = STDOUT_FILENO;
    stream.d->pending.reserve(kFlushAt + 4096);
    return stream;
}

Result<TextStream> TextStream::OpenTextFile(const QString& path, const QString& keepOut)
{
    TextStream stream;
    Private& d = *stream.d;
    d.shown = QDir::toNativeSeparators(path);
    if (path.isEmpty())
        return Error{QStringLiteral("Cannot write the report: no file name was given")};

    // The links at the target, one at a time, each under the kernel's rule for its folder.
    QByteArray at = QFile::encodeName(path);
    struct stat st {};
    bool exists = false;
    for (int links = 0;; ++links) {
        if (::lstat(at.constData(), &st) != 0) {
            if (errno != ENOENT)
                return d.Failed(Reason(errno));
            break;  // a new file, or a link to where one is to be made
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            break;
        }
        if (links == kMaxLinks)
            return d.Failed(Reason(ELOOP));
        const QByteArray folder = FolderOf(at);
        struct stat dir {};
        if (::stat(folder.constData(), &dir) != 0)
            return d.Failed(Reason(errno));
        const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
        if (shared && st.st_uid != ::geteuid() && st.st_uid != dir.st_uid)
            return d.Failed(QStringLiteral("it is a symbolic link of another user in a folder that everyone may "
                                           "write to, which Velorin does not follow"));
        QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(at.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return d.Failed(Reason(errno));
        link.truncate(qsizetype(length));
        at = link.startsWith('/') ? link : folder + '/' + link;
    }
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return d.Failed(QStringLiteral("it is a folder"));
        // The new file takes the old one's place, which must be a file: put in place of a
        // device or a pipe (as root, even /dev/null) it would break whatever uses them.
        if (!S_ISREG(st.st_mode))
            return d.Failed(QStringLiteral("it is not a regular file"));
        struct stat kept {};
        if (!keepOut.isEmpty() && ::stat(QFile::encodeName(keepOut).constData(), &kept) == 0
            && kept.st_dev == st.st_dev && kept.st_ino == st.st_ino)
            return d.Failed(QStringLiteral("it is the catalogue itself, which the report would replace"));
    }

    const QByteArray folder = FolderOf(at);
    RemoveLeftovers(folder);
    QByteArray temporary = folder + '/' + kTemporaryPrefix + "XXXXXX";
    {
        const SignalsBlocked blocked;
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return d.Failed(Reason(errno));
        d.fd = fd;
        d.temporary = temporary;
        d.slot = Register(temporary);
    }
    // Held until the file is renamed or removed: how the next writer tells a live temporary
    // from one whose writer was killed.
    ::flock(d.fd, LOCK_EX | LOCK_NB);
    // A replaced report keeps its permissions; a new one gets those of any new file.
    if (::fchmod(d.fd, exists ? (st.st_mode & 07777) : NewFileMode()) != 0)
        return d.Failed(Reason(errno));
    d.target = at;
    d.pending.reserve(kFlushAt + 4096);
    return stream;
}

Result<void> TextStream::WriteLine(const QString& text)
{
    if (!d->failure.isEmpty())
        return d->Failed(d->failure, d->failureKind);
    d->pending += text.toUtf8();
    d->pending += "\r\n";
    if (d->pending.size() >= kFlushAt) {
        d->Flush();
        if (!d->failure.isEmpty())
            return d->Failed(d->failure, d->failureKind);
    }
    return {};
}

Result<void> TextStream::Close()
{
    if (d->fd < 0)
        return d->Failed(QStringLiteral("it is closed"));
    d->Flush();
    if (!d->failure.isEmpty()) {
        const Error failed = d->Failed(d->failure, d->failureKind);
        d->Discard();
        d->fd = -1;
        return failed;
    }
    if (d->toStandardOutput) {
        d->fd = -1;
        return {};
    }
    if (::fsync(d->fd) != 0 || ::rename(d->temporary.constData(), d->target.constData()) != 0) {
        const Error failed = d->Failed(Reason(errno));
        d->Discard();
        return failed;
    }
    Unregister(d->slot);
    d->slot = -1;
    const int closed = ::close(d->fd);
    d->fd = -1;
    if (closed != 0 && errno != EINTR)
        return d->Failed(Reason(errno));
    return {};
}

}  // namespace velorin
