#pragma once
// Reading a drive's tree through the file-system object the way the disc scanner asks for it,
// as text rows that tests compare, and machines without optical drives.

#include "files/FileSystemObject.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

namespace velorin::testing {

// What the scan records for one entry, as text: "D <path> <size> <sub-folder count>" for a
// folder, "F <parent path> <name> <size>" for a file, "! <path> <error>" for a failure.
// The walk asks in the scanner's order: the root's size first, then per folder its sub-folders
// (each one's count and size) before its files.
inline QStringList Walk(const Folder& root)
{
    QStringList rows;
    std::function<void(const Folder&)> visit = [&](const Folder& folder) {
        const auto subFolders = folder.SubFolders();
        if (!subFolders) {
            rows << QStringLiteral("! %1 %2").arg(folder.Path(), subFolders.error());
            return;
        }
        for (const Folder& sub : *subFolders) {
            const auto count = sub.SubFolderCount();
            const auto size = sub.Size();
            if (!count || !size) {
                rows << QStringLiteral("! %1 %2").arg(sub.Path(), !count ? count.error() : size.error());
                continue;
            }
            rows << QStringLiteral("D %1 %2 %3").arg(sub.Path()).arg(*size).arg(*count);
            visit(sub);
        }
        const auto files = folder.Files();
        if (!files) {
            rows << QStringLiteral("! %1 %2").arg(folder.Path(), files.error());
            return;
        }
        for (const File& file : *files)
            rows << QStringLiteral("F %1 %2 %3").arg(file.ParentPath(), file.Name()).arg(file.Size());
    };
    const auto total = root.Size();
    rows << (total ? QStringLiteral("R %1").arg(*total) : QStringLiteral("! root %1").arg(total.error()));
    visit(root);
    return rows;
}

// Drive letters differ between the two ways of reading a tree; compare without them.
inline QStringList WithoutLetter(QStringList rows)
{
    static const QRegularExpression letter(QStringLiteral("(^|[ \"])[A-Z]:\\\\"));
    for (QString& row : rows)
        row.replace(letter, QStringLiteral("\\1?:\\"));
    return rows;
}

// Where the optical-drive layer looks, below `base`, with nothing made there: no drives, and
// the folder keeps only what the test puts in it.
inline SystemPaths NoOpticalDrives(const QString& base)
{
    return {base + QStringLiteral("/sys"), base + QStringLiteral("/mounts"), base + QStringLiteral("/dev")};
}

// The same folders made, empty (a sysfs, a /dev and a mount table): a machine without drives
// to which a test adds fake ones.
inline SystemPaths EmptyDriveFolders(const QString& base)
{
    const SystemPaths paths = NoOpticalDrives(base);
    QDir().mkpath(paths.sysBlock);
    QDir().mkpath(paths.dev);
    QFile mounts(paths.mounts);
    if (!mounts.exists() && mounts.open(QIODevice::WriteOnly))
        mounts.close();
    return paths;
}

}  // namespace velorin::testing
