#pragma once
// Fixtures row by row: writes one entry and commits it at once; the disc and the folders of
// its Parent are made when missing, the name index kept in step. Programs write through
// CatalogStore::BeginScan; tests use this to build a catalogue of exactly the rows they need.

#include "base/Result.h"
#include "catalog/CatalogEntry.h"
#include "catalog/sqlite/SqliteCatalogStore.h"

namespace velorin {

Result<void> InsertEntry(SqliteCatalogStore& store, const CatalogEntry& entry);

}  // namespace velorin
