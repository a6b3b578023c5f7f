#pragma once
// Where a folder of a disc image lies, found from the deepest folder already located: each
// parent's records say where its sub-folders lie, so only the folders on the way that were
// never read are read. Shared by the image readers, which differ only in what "where" is.

#include "files/DirectorySource.h"

#include <QByteArray>

#include <unordered_map>

namespace velorin {

// `folders` maps raw paths to where they lie and grows as `parse(path, where)` reads the
// folder at `path`; `root` is where the root lies.
template <typename Where, typename Parse>
Result<void> LocateFolder(const QByteArray& rawPath, const std::unordered_map<QByteArray, Where>& folders,
                        const Where& root, Where& where, Parse parse)
{
    qsizetype known = rawPath.size();
    while (known > 0) {
        if (folders.count(rawPath.left(known)))
            break;
        known = rawPath.lastIndexOf('/', known - 1);
        if (known < 0)
            known = 0;
    }
    QByteArray path = rawPath.left(known);
    where = known == 0 ? root : folders.at(path);
    while (path.size() < rawPath.size()) {
        const Result<void> read = parse(path, where);
        if (!read)
            return read;
        const qsizetype next = rawPath.indexOf('/', path.isEmpty() ? 0 : path.size() + 1);
        path = next < 0 ? rawPath : rawPath.left(next);
        const auto found = folders.find(path);
        if (found == folders.end())
            return NoSuchFolder(QStringLiteral("No such folder on the disc"));
        where = found->second;
    }
    return {};
}

}  // namespace velorin
