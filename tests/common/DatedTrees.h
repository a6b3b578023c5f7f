#pragma once
// Trees whose entries carry dates that test the edges, the dates `stat` gives them, and a time
// zone set for a test and the programs it starts: for comparing the dates Velorin reads with
// those an independent tool reads.

#include "DiscImages.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <map>
#include <optional>

namespace velorin::testing {

// Sets TZ for this process and the programs it starts, for as long as it lives.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const QByteArray& zone) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray old_;
    bool had_;
};

inline qint64 At(const char* utc)
{
    return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toSecsSinceEpoch();
}

inline bool SetTime(const QString& path, qint64 seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// A tree whose entries carry dates that test the edges: before 1970, a leap day, past 2038, a
// second before a new year. Folders get theirs last, after their entries are made.
inline QString MakeDatedTree(const QString& root)
{
    const std::pair<const char*, const char*> files[] = {
        {"old.txt", "1960-06-15T08:30:00Z"},
        {"leap.txt", "2008-02-29T23:59:59Z"},
        {"sub/summer.txt", "2009-05-01T07:04:56Z"},
        {"sub/deeper/late.txt", "2040-01-01T00:00:01Z"},
        {"sub/deeper/empty", "1999-12-31T23:59:59Z"},
    };
    for (const auto& [name, when] : files) {
        if (!WriteFile(root + '/' + QString::fromLatin1(name), QByteArray(name)) || !SetTime(root + '/' + name, At(when)))
            return QStringLiteral("cannot make %1").arg(QString::fromLatin1(name));
    }
    if (!SetTime(root + "/sub/deeper", At("2001-09-09T01:46:40Z")) || !SetTime(root + "/sub", At("1995-08-24T12:00:00Z")))
        return QStringLiteral("cannot date the folders");
    return QString();
}

// What `stat` says of every entry below `root` (symbolic links themselves, not followed).
inline std::map<QString, qint64> StatDates(const QString& root, QString* why)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    std::map<QString, qint64> dates;
    const std::optional<QByteArray> out = RunTool(QStringLiteral("stat"), QStringList{"-c", "%Y %n"} + paths, why);
    if (!out)
        return dates;
    for (const QByteArray& line : out->split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            dates[QString::fromUtf8(line.mid(space + 1)).mid(root.size() + 1)] = line.left(space).toLongLong();
    }
    return dates;
}

}  // namespace velorin::testing
