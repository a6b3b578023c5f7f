/*
 * Looks at a catalogue's path and what lies beside it with POSIX calls, before SQLite opens
 * anything. Inspect reads the path's own status without following a link, then follows a link to
 * its target, and sets a refusal when that target is no regular file. InspectJournal turns a
 * journal down when it is a link, not a regular file, or owned by a user other than the one passed
 * in. The remaining functions each answer one question and share no state.
 */
#include "catalog/sqlite/SqliteFileChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velorin {

namespace {

QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISCHR(mode)) return QStringLiteral("a character device");
    if (S_ISBLK(mode)) return QStringLiteral("a block device");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO (named pipe)");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

}  // namespace

PathCheck Inspect(const QByteArray& path)
{
    PathCheck check;
    struct stat own {};
    // A missing path is no refusal: exists stays false and refusal empty, so the caller may create
    // the file there; any other failure carries the system's message.
    if (lstat(path.constData(), &own) != 0) {
        if (errno != ENOENT)
            check.refusal = QString::fromLocal8Bit(std::strerror(errno));
        return check;
    }
    check.exists = true;
    check.isLink = S_ISLNK(own.st_mode);
    // For a path that is no link this copy is already the file's status, so the checks below serve
    // both cases.
    check.target = own;
    if (check.isLink && stat(path.constData(), &check.target) != 0) {
        check.refusal = errno == ENOENT ? QStringLiteral("it is a symbolic link to nothing")
                                        : QString::fromLocal8Bit(std::strerror(errno));
        return check;
    }
    if (!S_ISREG(check.target.st_mode)) {
        check.refusal = check.isLink ? QStringLiteral("it is a symbolic link to %1").arg(KindOf(check.target.st_mode))
                                     : QStringLiteral("it is %1, not a file").arg(KindOf(check.target.st_mode));
    }
    return check;
}

Journal InspectJournal(const QString& catalogue, uid_t owner)
{
    Journal journal;
    const QString journalPath = catalogue + QStringLiteral("-journal");
    struct stat own {};
    // Any failure of lstat, not only a missing file, reports no journal at all.
    if (lstat(QFile::encodeName(journalPath).constData(), &own) != 0)
        return journal;
    journal.exists = true;
    const QString shown = QDir::toNativeSeparators(journalPath);
    if (S_ISLNK(own.st_mode))
        journal.refusal = QStringLiteral("the journal beside it, \"%1\", is a symbolic link; it was not played back. "
                                         "Remove it if no Velorin is writing the catalogue")
                              .arg(shown);
    else if (!S_ISREG(own.st_mode))
        journal.refusal = QStringLiteral("the journal beside it, \"%1\", is %2; it was not played back")
                              .arg(shown, KindOf(own.st_mode));
    else if (own.st_uid != owner)
        journal.refusal = QStringLiteral("the journal beside it, \"%1\", belongs to another user than the catalogue; "
                                         "it was not played back. Remove it if no Velorin is writing the catalogue")
                              .arg(shown);
    return journal;
}

bool OnReadOnlyMedium(const QByteArray& folder)
{
    struct statvfs medium {};
    // When statvfs itself fails the medium is taken as writable.
    return statvfs(folder.constData(), &medium) == 0 && (medium.f_flag & ST_RDONLY);
}

bool IsWriteAheadFile(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(20);
    // Bytes 18 and 19 of an SQLite header are its write and read versions; a file shorter than 20
    // bytes is never taken as write-ahead.
    return head.size() == 20 && head.startsWith("SQLite format 3") && head[18] == 2 && head[19] == 2;
}

QByteArray FileUri(const QString& path, const char* query)
{
    // The slash is left unencoded so the path keeps its folders, and the path is made absolute
    // first so the URI does not depend on the working folder.
    return QByteArrayLiteral("file:") + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/")
           + query;
}

bool Writable(const QByteArray& path)
{
    // access tests the process's real user and group, not the effective ones.
    return access(path.constData(), W_OK) == 0;
}

}  // namespace velorin
