#include "files/HostFolderSource.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace velorin {
namespace {

// Bounds the descriptors a walk keeps open however deep the tree goes: past it, the folder
// nearest the root (after the root itself) is let go, so going down stays one open per folder
// and only climbing back above the held ones walks down from the root again.
constexpr size_t kMaxHeld = 64;

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int OpenAt(int dirFd, const char* name, int flags)
{
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int StatAt(int dirFd, const char* name, struct stat* st)
{
    int rc;
    do {
        rc = ::fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

bool Within(const QByteArray& path, const QByteArray& folder)
{
    if (folder.isEmpty())
        return true;
    return path.startsWith(folder)
           && (path.size() == folder.size() || path.at(folder.size()) == '/');
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

HostFolderSource::HostFolderSource(const QString& rootPath) : root_(QFile::encodeName(rootPath)) {}

bool HostFolderSource::Available()
{
    struct stat st;
    return ::stat(root_.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> HostFolderSource::ReadDir(const QByteArray& rawPath, DirListing& out)
{
    while (!held_.empty() && !Within(rawPath, held_.back().path))
        held_.pop_back();
    if (held_.empty()) {
        const int fd = OpenAt(AT_FDCWD, root_.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return errno == ENOENT || errno == ENOTDIR ? NoSuchFolder(Reason(errno))
                                                       : Error{Reason(errno)};
        held_.push_back({QByteArray(), UniqueFd(fd)});
    }

    int current = held_.back().fd.get();
    QByteArray path = held_.back().path;
    if (rawPath.size() > path.size()) {
        const QByteArray rest = rawPath.mid(path.isEmpty() ? 0 : path.size() + 1);
        for (const QByteArray& name : rest.split('/')) {
            // O_NOFOLLOW: a link is a file here, never a way into a folder.
            const int fd = OpenAt(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (fd < 0) {
                const int error = errno;
                if (error == ENOENT || error == ENOTDIR || error == ELOOP)
                    return NoSuchFolder(Reason(error));
                return Error{Reason(error)};
            }
            if (!path.isEmpty())
                path += '/';
            path += name;
            if (held_.size() == kMaxHeld)
                held_.erase(held_.begin() + 1);
            held_.push_back({path, UniqueFd(fd)});
            current = fd;
        }
    }

    struct stat self;
    if (::fstat(current, &self) == 0)
        out.SetIdentity({static_cast<quint64>(self.st_dev), static_cast<quint64>(self.st_ino), true});

    // A stream of its own: the held descriptor stays free for opening sub-folders. The copy
    // shares the file offset, hence the rewind for a folder read a second time.
    const int readFd = ::fcntl(current, F_DUPFD_CLOEXEC, 0);
    if (readFd < 0)
        return Error{Reason(errno)};
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(readFd));
    if (!dir) {
        const int error = errno;
        ::close(readFd);
        return Error{Reason(error)};
    }
    ::rewinddir(dir.get());

    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return Error{Reason(errno)};
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        const QByteArrayView nameView(name, static_cast<qsizetype>(std::strlen(name)));
        switch (entry->d_type) {
        case DT_DIR:
            out.Add(nameView, true, 0);
            continue;
        case DT_REG:
        case DT_UNKNOWN:
            break;
        default:
            // Links, fifos, sockets, devices: listed, never followed or opened.
            out.Add(nameView, false, 0);
            continue;
        }
        struct stat st;
        if (StatAt(current, name, &st) < 0) {
            if (errno == ENOENT)
                continue;  // deleted since the listing was read
            return Error{QStringLiteral("%1: %2")
                                          .arg(QFile::decodeName(name), Reason(errno))};
        }
        if (S_ISDIR(st.st_mode))
            out.Add(nameView, true, 0);
        else
            out.Add(nameView, false, S_ISREG(st.st_mode) ? static_cast<quint64>(st.st_size) : 0);
    }
    return {};
}

}  // namespace velorin
