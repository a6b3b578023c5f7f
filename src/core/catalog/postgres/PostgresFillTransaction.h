#pragma once
// A whole PostgreSQL catalogue written in one transaction (see FillTransaction): the discs go
// in as savepoints of it. Made by PostgresCatalogStore::BeginFill, which must outlive it.

#include "catalog/FillTransaction.h"
#include "catalog/postgres/Pq.h"

#include <memory>

namespace velorin {

class PostgresCatalogStore;

class PostgresFillTransaction final : public FillTransaction {
public:
    ~PostgresFillTransaction() override;  // rolls back unless committed
    Result<void> Commit() override;

private:
    friend class PostgresCatalogStore;
    PostgresFillTransaction(PostgresCatalogStore& store, std::unique_ptr<PqTransaction> transaction);
    PostgresCatalogStore& store_;
    std::unique_ptr<PqTransaction> transaction_;
};

}  // namespace velorin
