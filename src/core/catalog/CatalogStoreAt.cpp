#include "CatalogStore.h"

#include "SqliteCatalogStore.h"

namespace velorin {

std::unique_ptr<CatalogStore> CatalogStoreAt(const QString& location)
{
    return std::make_unique<SqliteCatalogStore>(location);
}

}  // namespace velorin
