#pragma once
// One catalogue row: a folder or a file of a catalogued disc, in the column order of table CDDVD.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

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

    // Beyond the six columns: the entry's number in the catalogue (0 when not stored), the
    // name's bytes when they are not the UTF-8 of Name (invalid UTF-8, a "\" shown as "/"),
    // and for a folder that could not be read, why.
    qint64 Id = 0;
    QByteArray RawName;
    QString Problem;

    // When the entry was last changed: seconds since 1970-01-01 00:00 UTC, nothing when the
    // medium does not say or the catalogue is older than dates.
    std::optional<qint64> Modified;
    // For a file that is an archive whose members were looked for: how many members were
    // listed below it (0 when it could not be listed: Problem says why). Nothing for every
    // other entry. The members' rows hang below the file's row and are no entries of the disc:
    // the report, the CDDVD view and the disc's counts leave them out.
    std::optional<qint64> Members;
    // The XXH3-128 of a file's bytes (16 bytes, big-endian), empty when none was taken.
    QByteArray Checksum;
    // Set by listings and searches: the entry is a member of an archive (or a folder inside
    // one), not an entry of the disc itself.
    bool InArchive = false;

    bool IsArchive() const { return Members.has_value(); }

    bool IsDirectory() const { return Type == kDirectoryType; }
    // The six columns: two rows are the same row of CDDVD whatever their numbers.
    bool operator==(const CatalogEntry& other) const
    {
        return Volume == other.Volume && Name == other.Name && Type == other.Type
               && Parent == other.Parent && Children == other.Children && Velicina == other.Velicina;
    }
};

}  // namespace velorin
