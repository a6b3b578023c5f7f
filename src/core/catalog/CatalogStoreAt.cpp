#include "catalog/CatalogStore.h"

#include "catalog/sqlite/SqliteCatalogStore.h"

namespace velorin {

std::unique_ptr<CatalogStore> CatalogStoreAt(const QString& location)
{
    return std::make_unique<SqliteCatalogStore>(location);
}

}  // namespace velorin
