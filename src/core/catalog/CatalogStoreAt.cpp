/*
 * Opens a catalogue's store by its location: a server location goes to PostgreSQL, anything else
 * to SQLite.
 */
#include "catalog/CatalogStore.h"

#include "catalog/postgres/PostgresCatalogStore.h"
#include "catalog/sqlite/SqliteCatalogStore.h"

namespace velorin {

std::unique_ptr<CatalogStore> CatalogStoreAt(const QString& location)
{
    if (IsServerLocation(location))
        return std::make_unique<PostgresCatalogStore>(location);
    return std::make_unique<SqliteCatalogStore>(location);
}

bool IsServerLocation(const QString& location)
{
    // The Postgres store alone decides what a server location is.
    return PostgresCatalogStore::IsServerLocation(location);
}

}  // namespace velorin
