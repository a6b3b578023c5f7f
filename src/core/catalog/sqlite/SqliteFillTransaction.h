#pragma once
// A whole catalogue file written in one IMMEDIATE transaction (see FillTransaction): the discs
// go in as savepoints of it. Made by SqliteCatalogStore::BeginFill, which must outlive it.

#include "catalog/FillTransaction.h"
#include "catalog/sqlite/Sqlite.h"

#include <memory>

namespace velorin {

class SqliteCatalogStore;

class SqliteFillTransaction final : public FillTransaction {
public:
    ~SqliteFillTransaction() override;  // rolls back unless committed
    Result<void> Commit() override;

private:
    friend class SqliteCatalogStore;
    SqliteFillTransaction(SqliteCatalogStore& store, std::unique_ptr<SqliteTransaction> transaction);
    SqliteCatalogStore& store_;
    std::unique_ptr<SqliteTransaction> transaction_;
};

}  // namespace velorin
