#pragma once
// How rows of the PostgreSQL catalogue become CatalogEntry and DiscRecord values, and the
// column lists that the queries share.

#include "catalog/CatalogEntry.h"
#include "catalog/DiscRecord.h"
#include "catalog/postgres/Pq.h"

#include <QString>

namespace velorin {

inline const QString kPgCannotRead = QStringLiteral("Cannot read the catalogue");
inline const QString kPgCannotWrite = QStringLiteral("Cannot write to the catalogue");

// An entry's columns, in the order FillPgEntry reads them from `first` on.
#define VELORIN_PG_ENTRY_COLUMNS "id, name, dir, children, size, raw, problem, modified, members, checksum"
// A folder's entries as the file lists them: folders first, then names without regard to
// case as SQLite's NOCASE (ASCII letters only), then the exact name's bytes and the number.
#define VELORIN_PG_FOLDER_ORDER "dir DESC, lower(name COLLATE \"C\") COLLATE \"C\", name COLLATE \"C\", id"
#define VELORIN_PG_DISC_COLUMNS \
    "label, added, source_kind, source_path, volume_set, medium_created, medium_serial," \
    " entries, bytes, unreadable, note, root, toc"

void FillPgEntry(const PqResult& rows, int row, int first, CatalogEntry& entry);
DiscRecord PgDiscFrom(const PqResult& rows, int row);

}  // namespace velorin
