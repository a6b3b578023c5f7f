#pragma once
// A drive's tree read in the form SevenZipListing (DiscImages.h) lists an image, to check the
// readers against the tools.

#include "DiscImages.h"
#include "FileSystemObject.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace velorin::testing {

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
