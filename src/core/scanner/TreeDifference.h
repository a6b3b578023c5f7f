#pragma once
// One way two trees of the same disc differ (a catalogued disc and the medium read again, or
// any two of discs and folders), by path below their roots.

#include <QString>
#include <QtGlobal>

namespace velorin {

struct TreeDifference {
    enum class Kind {
        kMissing,     // only in the first tree (the catalogue): gone from the medium
        kNew,         // only in the second tree (the medium)
        kSize,        // a file of another size
        kDate,        // a file of another date, where both trees know one
        kChecksum,    // a file of other bytes, where both trees have a checksum
        kUnreadable,  // a folder or file of the second tree could not be read
    };
    Kind kind = Kind::kMissing;
    QString path;    // below the roots, folders joined by "\"
    bool folder = false;
    qint64 first = 0;   // kSize, kDate: the first tree's size or date; kUnreadable: the offset
    qint64 second = 0;  // kSize, kDate: the second tree's
    QString reason;     // kUnreadable: why
};

}  // namespace velorin
