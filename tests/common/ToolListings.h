#pragma once
// A drive's tree read in the forms in which SevenZipListing and SevenZipDates (DiscImages.h)
// list an image, to check the readers against the tools.

#include "DiscImages.h"
#include "files/FileSystemObject.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace velorin::testing {

// Visits every folder and file below `root` with its path ("a/b", joined by "/"); a folder that
// cannot be read is given to `failed` with why.
inline void WalkDrive(const Folder& root, const std::function<void(const Folder&, const QString&)>& folderAt,
                      const std::function<void(const File&, const QString&)>& fileAt,
                      const std::function<void(const QString&, const QString&)>& failed)
{
    std::function<void(const Folder&, const QString&)> visit = [&](const Folder& folder, const QString& prefix) {
        const auto subFolders = folder.SubFolders();
        const auto files = folder.Files();
        if (!subFolders || !files) {
            failed(prefix, !subFolders ? subFolders.error() : files.error());
            return;
        }
        for (const Folder& sub : *subFolders) {
            folderAt(sub, prefix + sub.Name());
            visit(sub, prefix + sub.Name() + '/');
        }
        for (const File& file : *files)
            fileAt(file, prefix + file.Name());
    };
    visit(root, QString());
}

// Every entry below `root` as SevenZipListing gives them: paths joined by "/".
inline QStringList Listing(const Folder& root)
{
    QStringList rows;
    WalkDrive(
        root, [&](const Folder&, const QString& path) { rows << QStringLiteral("D %1").arg(path); },
        [&](const File& file, const QString& path) { rows << QStringLiteral("F %1 %2").arg(path).arg(file.Size()); },
        [&](const QString& path, const QString& why) { rows << QStringLiteral("! %1 %2").arg(path, why); });
    rows.sort();
    return rows;
}

// When every entry below `root` last changed, by path, as the file-system layer says it; a
// folder that cannot be read is listed with the key "! path".
inline std::map<QString, Instant> Dates(const Folder& root)
{
    std::map<QString, Instant> dates;
    WalkDrive(
        root, [&](const Folder& folder, const QString& path) { dates[path] = folder.Modified(); },
        [&](const File& file, const QString& path) { dates[path] = file.Modified(); },
        [&](const QString& path, const QString&) { dates[QStringLiteral("! ") + path] = std::nullopt; });
    return dates;
}

}  // namespace velorin::testing
