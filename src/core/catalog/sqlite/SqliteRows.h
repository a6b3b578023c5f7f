#pragma once
// What the SQLite store's files share: the words of its failures and the reading of its rows.

#include "catalog/CatalogEntry.h"
#include "catalog/CatalogStore.h"
#include "catalog/DiscRecord.h"
#include "catalog/sqlite/Sqlite.h"

#include <QByteArray>
#include <QString>

namespace velorin {

inline const QString kCannotOpen = QStringLiteral("Cannot open the catalogue");
inline const QString kCannotRead = QStringLiteral("Cannot read the catalogue");
inline const QString kCannotWrite = QStringLiteral("Cannot write to the catalogue");

inline QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// Counts and sizes as a file from elsewhere may hold them: SQLite brings anything beyond the
// 64-bit range (a size of 1e300) to its end already; below zero means nothing either.
qint64 Count(const SqliteStatement& row, int column);

// A row of SELECT label, added, source_kind, source_path, volume_set, medium_created,
// medium_serial, entries, bytes, unreadable, note, root FROM discs.
DiscRecord DiscFrom(const SqliteStatement& row);
// A row of SELECT label, root, added, entries, bytes FROM discs.
CatalogStore::DiscRoot DiscRootFrom(const SqliteStatement& row);

// A row of SELECT id, name, dir, children, size, raw, problem, modified, members, checksum
// FROM entries.
void FillEntry(const SqliteStatement& row, CatalogEntry& entry);
// The columns modified, members and checksum, from column `first` on.
void FillLaterColumns(const SqliteStatement& row, int first, CatalogEntry& entry);

}  // namespace velorin
