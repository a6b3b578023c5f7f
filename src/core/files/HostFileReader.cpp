/*
 * Opens a file below a host folder one path name at a time with openat, so that no symbolic link
 * below the root is followed, then accepts only a regular file and keeps its descriptor with the
 * size taken at open. Read fills a buffer with pread at an offset, retrying when a call is
 * interrupted.
 */
#include "files/HostFileReader.h"

#include "files/DirectorySource.h"

#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velorin {
namespace {

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int OpenAt(int dirFd, const char* name, int flags)
{
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Error Failure(int error)
{
    // ELOOP is what O_NOFOLLOW gives for a link, so a link counts as a missing folder, like a
    // missing name or a file used as a folder.
    return error == ENOENT || error == ENOTDIR || error == ELOOP ? NoSuchFolder(Reason(error)) : Error{Reason(error)};
}

}  // namespace

Result<std::unique_ptr<FileReader>> HostFileReader::Open(const QByteArray& root, const QByteArray& rawPath)
{
    // The root was named by the user and may be a link; below it nothing is followed.
    int rootFd;
    do {
        rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (rootFd < 0 && errno == EINTR);
    if (rootFd < 0)
        return Failure(errno);
    UniqueFd at(rootFd);
    const QList<QByteArray> names = rawPath.split('/');
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Every name but the last must be a folder: for "a/b/c", "a" and "b" are opened as folders
        // and "c" as the file.
        const bool last = i + 1 == names.size();
        // O_NONBLOCK: a fifo opens without waiting for a writer, and is then refused.
        const int fd = OpenAt(at.get(), names[i].constData(), last ? O_RDONLY | O_NONBLOCK : O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return Failure(errno);
        at = UniqueFd(fd);
    }
    struct stat st;
    if (::fstat(at.get(), &st) != 0)
        return Error{Reason(errno)};
    if (!S_ISREG(st.st_mode))
        return NoSuchFolder(QStringLiteral("it is not a regular file"));
    return std::unique_ptr<FileReader>(new HostFileReader(std::move(at), quint64(st.st_size)));
}

Result<qint64> HostFileReader::Read(quint64 offset, char* out, qint64 length)
{
    qint64 done = 0;
    // The loop stops early only at end of file: with size 100, offset 90 and length 20, it returns
    // 10.
    while (done < length) {
        const ssize_t got = ::pread(fd_.get(), out + done, size_t(length - done), off_t(offset + quint64(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Error{Reason(errno)};
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

}  // namespace velorin
