#pragma once
// Disc images made at test time from folder trees: ISO 9660 with xorriso, bridge discs (ISO 9660
// and UDF side by side) with genisoimage, UDF-only ones with mkudffs and udfclient; and what
// other tools (7z, udfinfo) read in them.

#include "TestFiles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>

namespace velorin::testing {

inline QString Xorriso()
{
    return QStandardPaths::findExecutable(QStringLiteral("xorriso"));
}

// Runs `xorriso <native> -as mkisofs -V label <extra> -o iso dir`; empty on success, else why not.
// With `headBytes` > 0 only the image's first bytes are written, the rest left a hole: enough
// for every folder record of a disc whose files are huge, without writing gigabytes.
inline QString MakeIso(const QString& dir, const QString& iso, const QString& label,
                       const QStringList& extra = {}, qint64 headBytes = 0,
                       const QStringList& native = {})
{
    const QString program = Xorriso();
    if (program.isEmpty())
        return QStringLiteral("xorriso is not installed");
    QStringList args = native;
    args << QStringLiteral("-as") << QStringLiteral("mkisofs") << QStringLiteral("-V") << label;
    args << extra << QStringLiteral("-o") << (headBytes > 0 ? QStringLiteral("-") : iso) << dir;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    if (!process.waitForStarted())
        return QStringLiteral("xorriso does not start");
    if (headBytes > 0) {
        QByteArray head;
        while (head.size() < headBytes && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(30000);
            head += process.read(headBytes - head.size());
        }
        process.kill();
        process.waitForFinished();
        if (head.size() < headBytes)
            return QStringLiteral("xorriso wrote only %1 bytes").arg(head.size());
        if (!WriteFile(iso, head))
            return QStringLiteral("cannot write %1").arg(iso);
        // The rest of the volume becomes a hole, so the image is as long as its volume says
        // (a shorter one is refused as cut short) and takes no room.
        const auto* pvd = reinterpret_cast<const unsigned char*>(head.constData()) + 16 * 2048;
        const qint64 blocks = qint64(pvd[80]) | qint64(pvd[81]) << 8 | qint64(pvd[82]) << 16 | qint64(pvd[83]) << 24;
        QFile file(iso);
        return file.resize(std::max(blocks * 2048, headBytes)) ? QString() : QStringLiteral("cannot extend %1").arg(iso);
    }
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QStringLiteral("xorriso failed: %1").arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return QString();
}

// A disc written in two sessions, as a drive holds it: `first` as the first session, then a
// session that takes it over and adds `second` (files of the same path replace the first
// session's), written from sector `*secondStart` (set here) as `xorriso -as mkisofs -C -M`
// writes one; the image is the first session, padding, then the second. Empty on success.
inline QString MakeTwoSessionIso(const QString& first, const QString& second, const QString& image,
                                 const QString& firstLabel, const QString& secondLabel,
                                 quint32* secondStart)
{
    const QString firstImage = image + QStringLiteral(".first");
    const QString secondImage = image + QStringLiteral(".second");
    if (const QString made = MakeIso(first, firstImage, firstLabel, {"-R", "-J"}); !made.isEmpty())
        return made;
    // Sessions begin on a 32-sector boundary, as on a DVD.
    const quint32 start = quint32((QFileInfo(firstImage).size() / 2048 + 31) / 32 * 32);
    const QString made = MakeIso(second, secondImage, secondLabel,
                                 {"-R", "-J", "-C", QStringLiteral("0,%1").arg(start), "-M", firstImage});
    if (!made.isEmpty())
        return made;
    QByteArray bytes = ReadAll(firstImage);
    bytes.resize(qsizetype(start) * 2048, '\0');
    bytes += ReadAll(secondImage);
    QFile::remove(firstImage);
    QFile::remove(secondImage);
    if (!WriteFile(image, bytes))
        return QStringLiteral("cannot write %1").arg(image);
    *secondStart = start;
    return QString();
}

// A tool by name, also where Debian keeps the ones for the administrator (mkudffs).
inline QString Tool(const QString& name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

// A bridge disc (ISO 9660 and UDF side by side) made with genisoimage -udf. Written sparse:
// blocks of zeros (the data of sparse files) become holes, so a disc with a file of gigabytes
// takes no room and is still whole to its last sector, where UDF keeps a second anchor.
inline QString MakeBridge(const QString& dir, const QString& image, const QString& label)
{
    const QString program = Tool(QStringLiteral("genisoimage"));
    if (program.isEmpty())
        return QStringLiteral("genisoimage is not installed (scripts/install-deps installs it)");
    QFile out(image);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1").arg(image);
    QProcess process;
    process.start(program, {"-quiet", "-udf", "-allow-limited-size", "-V", label, dir});
    if (!process.waitForStarted())
        return QStringLiteral("genisoimage does not start");
    constexpr qsizetype kChunk = 64 * 1024;
    const QByteArray zeros(kChunk, '\0');
    QByteArray pending;
    qint64 at = 0;
    const auto drain = [&](bool all) {
        qsizetype used = 0;
        while (pending.size() - used >= kChunk || (all && used < pending.size())) {
            const QByteArrayView chunk(pending.constData() + used, std::min(kChunk, pending.size() - used));
            if (chunk != QByteArrayView(zeros.constData(), chunk.size())) {
                out.seek(at);
                out.write(chunk.data(), chunk.size());
            }
            at += chunk.size();
            used += chunk.size();
        }
        pending.remove(0, used);
    };
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(30000);
        pending += process.readAllStandardOutput();
        drain(false);
    }
    pending += process.readAllStandardOutput();
    drain(true);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("genisoimage failed: %1").arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return out.resize(at) ? QString() : QStringLiteral("cannot finish %1").arg(image);
}

// Runs `program args`; its standard output, or nothing when it failed (`why` says how). With
// `headBytes` > 0 it is stopped once that much output has come.
inline std::optional<QByteArray> RunTool(const QString& program, const QStringList& args, QString* why,
                                         const QByteArray& input = {}, qint64 headBytes = 0)
{
    const QString path = Tool(program);
    if (path.isEmpty()) {
        *why = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(program);
        return std::nullopt;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(path, args);
    if (!process.waitForStarted()) {
        *why = QStringLiteral("%1 does not start").arg(program);
        return std::nullopt;
    }
    process.write(input);
    process.closeWriteChannel();
    QByteArray out;
    while (process.state() != QProcess::NotRunning && (headBytes == 0 || out.size() < headBytes)) {
        process.waitForReadyRead(30000);
        out += process.readAllStandardOutput();
    }
    if (headBytes > 0) {
        process.kill();
        process.waitForFinished();
        if (out.size() < headBytes) {
            *why = QStringLiteral("%1 wrote only %2 bytes").arg(program).arg(out.size());
            return std::nullopt;
        }
        return out.left(headBytes);
    }
    process.waitForFinished(120000);
    out += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *why = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
        return std::nullopt;
    }
    return out;
}

// A UDF-only image as a packet-writing program leaves it: made with mkudffs, filled with
// udfclient (no mount, no root) from the top-level entries of `dir`. Empty on success.
// `media` is mkudffs's --media-type; `revision` its --udfrev when not empty.
inline QString MakeUdf(const QString& dir, const QString& image, const QString& label,
                       const QString& media = QStringLiteral("hd"), int blockSize = 2048,
                       const QString& revision = QString())
{
    QFile::remove(image);
    {
        QFile file(image);
        // Sparse: udfclient wants room, the test machine none.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 * 1024))
            return QStringLiteral("cannot make %1").arg(image);
    }
    QString why;
    QStringList options{"--media-type=" + media};
    if (!revision.isEmpty())
        options << "--udfrev=" + revision;
    options << QStringLiteral("--blocksize=%1").arg(blockSize) << "--label=" + label << "--uuid=0123456789abcdef" << image;
    if (!RunTool(QStringLiteral("mkudffs"), options, &why))
        return why;
    QByteArray commands = "cd \"0123456789abcdefLinuxUDF:" + label.toUtf8() + ':' + label.toUtf8()
                          + ":LinuxUDF\"\nlcd \"" + QFile::encodeName(dir) + "\"\n";
    for (const QString& entry : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        commands += (QFileInfo(dir + '/' + entry).isDir() && QDir(dir + '/' + entry).isEmpty() ? "mkdir \"" : "put \"")
                    + QFile::encodeName(entry) + "\"\n";
    commands += "quit\n";
    if (!RunTool(QStringLiteral("udfclient"), {"-b", QString::number(blockSize), "-W", image}, &why, commands))
        return why;
    return QString();
}

// What `7z l -slt` lists in an image: "D path" for a folder, "F path size" for a file, sorted.
inline QStringList SevenZipListing(const QString& image, QString* why)
{
    const std::optional<QByteArray> listed = RunTool(QStringLiteral("7z"), {"l", "-slt", image}, why);
    if (!listed)
        return {};
    QStringList rows;
    QString path;
    QString size;
    QString folder;
    const auto flush = [&] {
        if (!path.isEmpty())
            rows << (folder == QLatin1String("+") ? QStringLiteral("D %1").arg(path) : QStringLiteral("F %1 %2").arg(path, size));
        path.clear();
        size.clear();
        folder.clear();
    };
    const QStringList lines = QString::fromUtf8(*listed).split('\n');
    const qsizetype start = lines.indexOf(QStringLiteral("----------"));
    for (qsizetype i = start + 1; start >= 0 && i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            flush();
        else if (line.startsWith(QLatin1String("Path = ")))
            path = line.mid(7);
        else if (line.startsWith(QLatin1String("Size = ")))
            size = line.mid(7);
        else if (line.startsWith(QLatin1String("Folder = ")))
            folder = line.mid(9);
    }
    flush();
    rows.sort();
    return rows;
}

// When each entry of an image last changed, as `7z l -slt` reads it (to the second), by path.
// 7z gives local time by the offset `zone` has now, whatever it had on the date (as Windows
// converts file times); it runs with this process's TZ, which `zone` must name.
inline std::map<QString, qint64> SevenZipDates(const QString& image, const QTimeZone& zone, QString* why)
{
    std::map<QString, qint64> dates;
    const std::optional<QByteArray> listed = RunTool(QStringLiteral("7z"), {"l", "-slt", image}, why);
    if (!listed)
        return dates;
    const QStringList lines = QString::fromUtf8(*listed).split('\n');
    const qsizetype start = lines.indexOf(QStringLiteral("----------"));
    const QTimeZone now(zone.offsetFromUtc(QDateTime::currentDateTimeUtc()));
    QString path;
    for (qsizetype i = start + 1; start >= 0 && i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1String("Path = "))) {
            path = line.mid(7);
        } else if (line.startsWith(QLatin1String("Modified = ")) && !path.isEmpty()) {
            const QDateTime local = QDateTime::fromString(line.mid(11, 19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (local.isValid())
                dates[path] = QDateTime(local.date(), local.time(), now).toSecsSinceEpoch();
        }
    }
    return dates;
}

}  // namespace velorin::testing
