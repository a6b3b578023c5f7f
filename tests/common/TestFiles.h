#pragma once
// Files and folder trees for the tests, made and read back in a temporary folder: files of a
// given size, sparse files, names that are not UTF-8, and trees too deep for QDir to remove.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

namespace velorin::testing {

// The whole file; a text naming the file when it cannot be read, which no test expects.
inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read ") + path.toUtf8() + '>';
    return file.readAll();
}

// Writes `bytes` to `path`, making the folders on the way.
inline bool WriteFile(const QString& path, const QByteArray& bytes = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool WriteSized(const QString& path, qint64 size)
{
    return WriteFile(path, QByteArray(static_cast<qsizetype>(size), 'v'));
}

// A file of `size` bytes that takes no room: a hole.
inline bool WriteSparse(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// Writes `size` bytes to `path` given as bytes (names that are not UTF-8 cannot go through
// QString), making the folders on the way. Such a tree is removed with RemoveTree.
inline bool WriteRawFile(const QByteArray& path, qint64 size)
{
    for (qsizetype cut = path.indexOf('/', 1); cut > 0; cut = path.indexOf('/', cut + 1)) {
        if (::mkdir(path.left(cut).constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray bytes(static_cast<qsizetype>(size), 'v');
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Builds a tree under `root` from entries "A/B/" (a folder) or "A/b1.txt:10" (a file of 10
// bytes); the folders on the way are made too.
inline bool MakeTree(const QString& root, const QStringList& entries)
{
    if (!QDir().mkpath(root))
        return false;
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(root + QLatin1Char('/') + entry))
                return false;
            continue;
        }
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        const QString path = colon < 0 ? entry : entry.left(colon);
        const qint64 size = colon < 0 ? 0 : entry.mid(colon + 1).toLongLong();
        if (!WriteSized(root + QLatin1Char('/') + path, size))
            return false;
    }
    return true;
}

// Makes `root` and below it a chain of `levels` folders all named `name`, one name at a time
// (the whole path may be far longer than the kernel takes at once), and at its end a file
// "bottom.txt" holding `bottom`. Such a tree is removed with RemoveTree.
inline bool MakeFolderChain(const QString& root, int levels, const QByteArray& name, const QByteArray& bottom)
{
    const QByteArray path = QFile::encodeName(root);
    if (::mkdir(path.constData(), 0755) != 0)
        return false;
    int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        const int next = ::mkdirat(fd, name.constData(), 0755) == 0
                             ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0)
        return false;
    const bool written = ::write(file, bottom.constData(), size_t(bottom.size())) == bottom.size();
    return ::close(file) == 0 && written;
}

// Removes a tree that QTemporaryDir cannot: names that are not UTF-8, paths beyond PATH_MAX.
inline void RemoveTree(const QString& path)
{
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), path});
}

// Every name in `folder`, hidden and special ones too.
inline QStringList FolderFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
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

}  // namespace velorin::testing
