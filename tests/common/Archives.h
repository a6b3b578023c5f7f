#pragma once
// Archives made at test time with the usual tools (zip, 7z, tar with each compressor, bsdtar's
// cpio, gcab, xorriso) from a folder tree, and what bsdtar lists in them, to check the archive
// listing against.

#include "DiscImages.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace velorin::testing {

// Makes the archive `out` of kind `kind` ("zip", "7z", "tar", "tar.gz", "tar.bz2", "tar.xz",
// "tar.zst", "cpio", "cab", "iso") holding everything in `dir`, paths relative to it. `extra`
// goes to the tool before the names (a password, say). Empty on success, else why not.
inline QString MakeArchive(const QString& kind, const QString& dir, const QString& out,
                           const QStringList& extra = {})
{
    QStringList top = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    QString program;
    QStringList args;
    if (kind == QLatin1String("zip")) {
        program = QStringLiteral("zip");
        args << "-q" << "-r" << extra << out << top;
    } else if (kind == QLatin1String("7z")) {
        program = QStringLiteral("7z");
        args << "a" << "-bd" << "-bso0" << extra << out << top;
    } else if (kind.startsWith(QLatin1String("tar"))) {
        program = QStringLiteral("tar");
        const QString compressor = kind.mid(4);
        if (compressor == QLatin1String("gz"))
            args << "--gzip";
        else if (compressor == QLatin1String("bz2"))
            args << "--bzip2";
        else if (compressor == QLatin1String("xz"))
            args << "--xz";
        else if (compressor == QLatin1String("zst"))
            args << "--zstd";
        args << extra << "-cf" << out << top;
    } else if (kind == QLatin1String("cpio")) {
        program = QStringLiteral("bsdtar");
        args << "--format=newc" << extra << "-cf" << out << top;
    } else if (kind == QLatin1String("cab")) {
        // gcab takes files only, each with its path.
        program = QStringLiteral("gcab");
        args << "-c" << extra << out;
        QProcess find;
        find.setWorkingDirectory(dir);
        find.start(QStringLiteral("find"), QStringList(top) << "-type" << "f");
        find.waitForFinished();
        QStringList files = QString::fromUtf8(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        files.sort();
        args << files;
    } else if (kind == QLatin1String("iso")) {
        program = Xorriso();
        args << "-as" << "mkisofs" << "-quiet" << "-R" << "-J" << extra << "-o" << out << ".";
    } else {
        return QStringLiteral("no maker for %1").arg(kind);
    }
    const QString path = Tool(program);
    if (path.isEmpty())
        return QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(program);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.start(path, args);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString();
}

// One entry as bsdtar lists it.
struct ListedMember {
    bool folder = false;
    qint64 size = 0;
    QString day;                 // "2009-05-01" from -tv (UTC), when the entry is old enough to show its year
    std::optional<qint64> time;  // seconds, from its mtree form
};

// What bsdtar lists in `archive`, by path ("a/b", no "./" and no trailing "/"); the archive's own
// "." left out. Names and sizes from `bsdtar -tvf`, times to the second from `bsdtar --format=mtree`.
inline std::map<QString, ListedMember> BsdtarListing(const QString& archive, QString* why)
{
    std::map<QString, ListedMember> listed;
    const auto clean = [](QString path) {
        if (path.startsWith(QLatin1String("./")))
            path = path.mid(2);
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    };
    qputenv("TZ", "UTC");
    const std::optional<QByteArray> verbose = RunTool(QStringLiteral("bsdtar"), {"-tvf", archive}, why);
    const std::optional<QByteArray> tree = verbose
        ? RunTool(QStringLiteral("bsdtar"), {"-cf", "-", "--format=mtree", "--options=!all,type,size,time", "@" + archive}, why)
        : std::nullopt;
    qunsetenv("TZ");
    if (!tree)
        return {};
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (const QString& line : QString::fromUtf8(*verbose).split('\n', Qt::SkipEmptyParts)) {
        // mode links owner group size month day year-or-time name
        QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        if (fields.size() < 9)
            continue;
        qsizetype at = 0;
        for (int field = 0; field < 8; ++field) {
            at = line.indexOf(fields[field], at) + fields[field].size();
        }
        const QString path = clean(line.mid(at + 1));
        if (path.isEmpty() || path == QLatin1String("."))
            continue;
        ListedMember member;
        member.folder = fields[0].startsWith('d');
        member.size = fields[4].toLongLong();
        if (!fields[7].contains(':'))
            member.day = QStringLiteral("%1-%2-%3").arg(fields[7]).arg(months.indexOf(fields[5]) + 1, 2, 10, QLatin1Char('0'))
                             .arg(fields[6].toInt(), 2, 10, QLatin1Char('0'));
        listed[path] = member;
    }
    for (const QString& line : QString::fromUtf8(*tree).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('#'))
            continue;
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        // mtree writes bytes other than printable ASCII as \ooo.
        QByteArray raw;
        const QByteArray escaped = fields[0].toUtf8();
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 3 < escaped.size() + 1) {
                raw += char(escaped.mid(i + 1, 3).toInt(nullptr, 8));
                i += 3;
            } else {
                raw += escaped[i];
            }
        }
        const QString path = clean(QString::fromUtf8(raw));
        auto found = listed.find(path);
        if (found == listed.end())
            continue;
        for (const QString& field : fields)
            if (field.startsWith(QLatin1String("time=")))
                found->second.time = field.mid(5).section('.', 0, 0).toLongLong();
    }
    return listed;
}

}  // namespace velorin::testing
