#pragma once
// Running the tools that tests check the readers against (bsdtar, 7z, the image makers), and
// reading a drive's tree in the form 7z lists an image.

#include "DiscImages.h"
#include "files/FileSystemObject.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velorin::testing {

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

// Every entry below `root` as SevenZipListing gives them: paths joined by "/".
inline QStringList Listing(const Folder& root)
{
    QStringList rows;
    std::function<void(const Folder&, const QString&)> visit = [&](const Folder& folder, const QString& prefix) {
        const auto subFolders = folder.SubFolders();
        const auto files = folder.Files();
        if (!subFolders || !files) {
            rows << QStringLiteral("! %1 %2").arg(prefix, !subFolders ? subFolders.error() : files.error());
            return;
        }
        for (const Folder& sub : *subFolders) {
            rows << QStringLiteral("D %1%2").arg(prefix, sub.Name());
            visit(sub, prefix + sub.Name() + '/');
        }
        for (const File& file : *files)
            rows << QStringLiteral("F %1%2 %3").arg(prefix, file.Name()).arg(file.Size());
    };
    visit(root, QString());
    rows.sort();
    return rows;
}

}  // namespace velorin::testing
