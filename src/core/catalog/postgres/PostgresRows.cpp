/*
 * Reads a row of a libpq text result into a CatalogEntry or a DiscRecord, taking columns by
 * position in the order of the shared column lists. Counts that come back negative or NULL are
 * kept as zero.
 */
#include "catalog/postgres/PostgresRows.h"

#include <QDateTime>

#include <algorithm>

namespace velorin {
namespace {

qint64 Count(const PqResult& rows, int row, int column)
{
    // Int reads NULL as 0 and max lifts anything below zero, so a stored size of -5 comes back as
    // 0.
    return std::max<qint64>(0, rows.Int(row, column));
}

}  // namespace

void FillPgEntry(const PqResult& rows, int row, int first, CatalogEntry& entry)
{
    entry.Id = rows.Int(row, first);
    entry.Name = rows.String(row, first + 1);
    const bool dir = rows.Int(row, first + 2) != 0;
    entry.Type = dir ? kDirectoryType : kFileType;
    // Only a folder keeps its child count; a file gets 0 whatever the column holds.
    entry.Children = dir ? Count(rows, row, first + 3) : 0;
    entry.Velicina = Count(rows, row, first + 4);
    entry.RawName = rows.Bytes(row, first + 5);
    entry.Problem = rows.IsNull(row, first + 6) ? QString() : rows.String(row, first + 6);
    entry.Modified = rows.OptionalInt(row, first + 7);
    // A NULL members column stays nullopt, which is not the same as a count of 0.
    entry.Members = rows.IsNull(row, first + 8) ? std::nullopt
                                                 : std::optional<qint64>(Count(rows, row, first + 8));
    entry.Checksum = rows.Bytes(row, first + 9);
}

DiscRecord PgDiscFrom(const PqResult& rows, int row)
{
    DiscRecord disc;
    disc.label = rows.String(row, 0);
    if (!rows.IsNull(row, 1))
        disc.added = QDateTime::fromString(rows.String(row, 1), Qt::ISODate);
    disc.sourceKind = rows.String(row, 2);
    disc.sourcePath = rows.String(row, 3);
    disc.volumeSet = rows.String(row, 4);
    disc.mediumCreated = rows.String(row, 5);
    disc.mediumSerial = rows.String(row, 6);
    disc.entries = Count(rows, row, 7);
    disc.bytes = Count(rows, row, 8);
    disc.unreadable = Count(rows, row, 9);
    disc.note = rows.String(row, 10);
    disc.root = rows.Int(row, 11);
    // A NULL toc gives a null QByteArray; any other value gives the text's UTF-8 bytes.
    disc.toc = rows.IsNull(row, 12) ? QByteArray() : rows.String(row, 12).toUtf8();
    return disc;
}

}  // namespace velorin
