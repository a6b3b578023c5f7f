#pragma once
// Files that are the same, as CatalogStore::FindDuplicates finds them: what to look for, and
// one group of files found.

#include "catalog/CatalogEntry.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace velorin {

struct DuplicateQuery {
    enum class Rule {
        kNameSize,  // the same name (exactly) and the same size
        kChecksum,  // the same checksum, where both files have one
    };
    Rule rule = Rule::kNameSize;
    QString disc;        // only files of this disc; a null text for every disc
    qint64 minSize = 0;  // only files of at least this many bytes
};

struct DuplicateGroup {
    qint64 size = 0;      // of each file (by checksum: the largest, should sizes disagree)
    QByteArray checksum;  // what the files share, by checksum; empty by name and size
    // The files, by label and path: Volume, Parent (the catalogue path of the folder), Name,
    // Velicina, Id, Modified and Checksum are filled.
    std::vector<CatalogEntry> files;

    // The bytes that all but one of the files take.
    qint64 Wasted() const { return files.empty() ? 0 : size * qint64(files.size() - 1); }
};

}  // namespace velorin
