/*
 * Turns rows of the SQLite store's queries into the catalogue's value types, reading each column
 * by its position in the SELECT, so each query's column order and these functions must agree.
 * Counts and sizes go through Count, which turns a negative stored value into zero.
 */
#include "catalog/sqlite/SqliteRows.h"

#include <QDateTime>

#include <algorithm>

namespace velorin {

qint64 Count(const SqliteStatement& row, int column)
{
    // A stored -5 becomes 0, while values SQLite has already clamped to the 64-bit end pass
    // through unchanged.
    return std::max<qint64>(0, row.Int(column));
}

CatalogStore::DiscRoot DiscRootFrom(const SqliteStatement& row)
{
    return CatalogStore::DiscRoot{row.String(0), row.Int(1), row.String(2), Count(row, 3), Count(row, 4)};
}

DiscRecord DiscFrom(const SqliteStatement& row)
{
    DiscRecord disc;
    disc.label = row.String(0);
    // A NULL date leaves added as a default, invalid QDateTime; text that is not ISO 8601 also
    // parses to an invalid one.
    if (!row.IsNull(1))
        disc.added = QDateTime::fromString(row.String(1), Qt::ISODate);
    disc.sourceKind = row.String(2);
    disc.sourcePath = row.String(3);
    disc.volumeSet = row.String(4);
    disc.mediumCreated = row.String(5);
    disc.mediumSerial = row.String(6);
    disc.entries = Count(row, 7);
    disc.bytes = Count(row, 8);
    disc.unreadable = Count(row, 9);
    disc.note = row.String(10);
    disc.root = row.Int(11);
    disc.toc = row.IsNull(12) ? QByteArray() : row.Blob(12);
    return disc;
}

void FillEntry(const SqliteStatement& row, CatalogEntry& entry)
{
    entry.Id = row.Int(0);
    entry.Name = row.String(1);
    const bool dir = row.Int(2) != 0;
    entry.Type = dir ? kDirectoryType : kFileType;
    // A file's stored children count is ignored, so only folders report children.
    entry.Children = dir ? Count(row, 3) : 0;
    entry.Velicina = Count(row, 4);
    entry.RawName = row.IsNull(5) ? QByteArray() : row.Blob(5);
    entry.Problem = row.IsNull(6) ? QString() : row.String(6);
    // The columns modified, members and checksum follow the seven above, from column 7 on.
    FillLaterColumns(row, 7, entry);
}

void FillLaterColumns(const SqliteStatement& row, int first, CatalogEntry& entry)
{
    entry.Modified = row.IsNull(first) ? std::nullopt : std::optional<qint64>(row.Int(first));
    entry.Members = row.IsNull(first + 1) ? std::nullopt : std::optional<qint64>(Count(row, first + 1));
    entry.Checksum = row.IsNull(first + 2) ? QByteArray() : row.Blob(first + 2);
}

}  // namespace velorin
