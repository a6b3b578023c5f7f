#include "files/TextStream.h"

#include "files/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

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

// Removes what earlier writers killed without a chance to clean up left in the folder
// `folder`: a temporary of this user that no live writer holds locked (a writer keeps its
// lock until the file is renamed or removed).
void RemoveLeftovers(int folder)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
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

// Where a report goes: its folder, held open, and its name there.
struct Target {
    UniqueFd folder;         // opened by the walk below, so no later rename can move it
    QByteArray folderPath;   // the same folder as a path without links, for the signal handler
    QByteArray name;
    struct stat st {};       // what is at the name now, when `exists`
    bool exists = false;
};

// Why a link at `name` in `folder` is not followed, or empty when it is: the kernel's rule for
// links in a sticky folder that everyone may write to (protected_symlinks), applied to every
// link on the way, not only to the last one as the kernel does. A folder link planted by
// another user in /tmp would otherwise lead the report into a folder of that user's choice.
QString RefusedLink(int folder, const struct stat& link)
{
    struct stat dir {};
    if (::fstat(folder, &dir) != 0)
        return Reason(errno);
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid)
        return QStringLiteral("it is a symbolic link of another user in a folder that everyone may "
                              "write to, which Velorin does not follow");
    return QString();
}

// Walks `path` one name at a time, each folder opened from the one before without following
// a link (O_NOFOLLOW), and each link read and followed by hand under RefusedLink's rule.
Result<Target> WalkTo(const QByteArray& path)
{
    const auto failed = [](const QString& reason) { return Error{reason}; };
    Target target;
    QList<QByteArray> trail;  // the folders from the root down to the current one
    const auto openRoot = [&] {
        trail.clear();
        target.folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    };
    QList<QByteArray> pending = path.split('/');
    if (path.startsWith('/')) {
        openRoot();
    } else {
        QByteArray here(PATH_MAX, Qt::Uninitialized);
        if (!::getcwd(here.data(), size_t(here.size())))
            return failed(Reason(errno));
        here.truncate(qsizetype(std::strlen(here.constData())));
        trail = here.split('/');
        trail.removeAll(QByteArray());
        target.folder.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!target.folder.valid())
        return failed(Reason(errno));
    // A path ending in "/", ".", ".." or naming "/" names a folder, never a file to write.
    while (!pending.isEmpty() && pending.constLast().isEmpty() && pending.size() > 1)
        pending.removeLast();
    if (pending.isEmpty() || pending.constLast().isEmpty() || pending.constLast() == "." || pending.constLast() == ".."
        || path.endsWith('/'))
        return failed(QStringLiteral("it is a folder"));

    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        const bool last = pending.isEmpty();
        if (name == "..") {
            target.folder.reset(::openat(target.folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!target.folder.valid())
                return failed(Reason(errno));
            if (!trail.isEmpty())
                trail.removeLast();
            continue;
        }
        struct stat st {};
        if (::fstatat(target.folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last)
                return failed(Reason(errno));
            target.name = name;  // a new file
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks)
                return failed(Reason(ELOOP));
            if (const QString refused = RefusedLink(target.folder.get(), st); !refused.isEmpty())
                return failed(refused);
            QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(target.folder.get(), name.constData(), link.data(), size_t(link.size()));
            if (length < 0)
                return failed(Reason(errno));
            link.truncate(qsizetype(length));
            if (link.isEmpty())
                return failed(Reason(ENOENT));
            if (link.startsWith('/'))
                openRoot();
            if (!target.folder.valid())
                return failed(Reason(errno));
            // A link to a folder ("dir/") is still followed into; one whose text ends in a
            // folder's name as the last of the path names the file.
            QList<QByteArray> through = link.split('/');
            if (last && (link.endsWith('/') || through.constLast() == "." || through.constLast() == ".."))
                return failed(QStringLiteral("it is a folder"));
            pending = through + pending;
            continue;
        }
        if (last) {
            target.name = name;
            target.st = st;
            target.exists = true;
            break;
        }
        if (!S_ISDIR(st.st_mode))
            return failed(Reason(ENOTDIR));
        target.folder.reset(::openat(target.folder.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!target.folder.valid())
            return failed(Reason(errno));
        trail << name;
    }
    target.folderPath = '/' + trail.join('/');
    return target;
}

// A new temporary in `folder`, named so that RemoveLeftovers knows it, made only if no file
// has that name (O_EXCL), and readable by this user alone until it is complete.
int MakeTemporary(int folder, QByteArray& name)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = kTemporaryPrefix;
        for (int i = 0; i < 8; ++i)
            name += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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
    UniqueFd folder;        // the folder the report goes to, as the walk to it opened it
    QByteArray temporary;   // the name of the file being written there, until it replaces the target
    QByteArray target;      // the name it goes by once complete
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
        ::unlinkat(folder.get(), temporary.constData(), 0);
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

    auto walked = WalkTo(QFile::encodeName(path));
    if (!walked)
        return d.Failed(walked.error());
    Target& at = *walked;
    const struct stat& st = at.st;
    const bool exists = at.exists;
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

    RemoveLeftovers(at.folder.get());
    {
        const SignalsBlocked blocked;
        QByteArray temporary;
        const int fd = MakeTemporary(at.folder.get(), temporary);
        if (fd < 0)
            return d.Failed(Reason(errno));
        d.fd = fd;
        d.folder = std::move(at.folder);
        d.temporary = temporary;
        d.slot = Register(at.folderPath + (at.folderPath.endsWith('/') ? "" : "/") + temporary);
    }
    // Held until the file is renamed or removed: how the next writer tells a live temporary
    // from one whose writer was killed.
    ::flock(d.fd, LOCK_EX | LOCK_NB);
    // A replaced report keeps its permissions; a new one gets those of any new file.
    if (::fchmod(d.fd, exists ? (st.st_mode & 07777) : NewFileMode()) != 0)
        return d.Failed(Reason(errno));
    d.target = at.name;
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
    if (::fsync(d->fd) != 0 || ::renameat(d->folder.get(), d->temporary.constData(), d->folder.get(), d->target.constData()) != 0) {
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
