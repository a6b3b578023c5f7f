#pragma once
// One catalogue row: a folder or a file of a catalogued disc, in the column order of table CDDVD.

#include <QString>
#include <QtGlobal>

namespace velorin {

inline const QString kDirectoryType = QStringLiteral("Directory");
inline const QString kFileType = QStringLiteral("File");

struct CatalogEntry {
    QString Volume;       // the disc's label, possibly empty
    QString Name;         // the folder's or file's own name
    QString Type;         // "Directory" or "File"; anything but exactly "Directory" is a file
    QString Parent;       // catalogue path of the holding folder
    qint64 Children = 0;  // immediate sub-folders of a folder, 0 for a file
    qint64 Velicina = 0;  // bytes; for a folder, everything below it

    bool IsDirectory() const { return Type == kDirectoryType; }
    bool operator==(const CatalogEntry&) const = default;
};

// Sizes and counts as plain decimal digits: no grouping, exponent or decimal part.
inline QString DecimalText(qint64 value) { return QString::number(value); }

}  // namespace velorin
