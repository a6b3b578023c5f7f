/*
 * Marks its store as filling for as long as it lives, around one SqliteTransaction; Commit is
 * refused while the store's scan flag is set.
 */
#include "catalog/sqlite/SqliteFillTransaction.h"

#include "catalog/sqlite/SqliteCatalogStore.h"
#include "catalog/sqlite/SqliteRows.h"

namespace velorin {

SqliteFillTransaction::SqliteFillTransaction(SqliteCatalogStore& store, std::unique_ptr<SqliteTransaction> transaction)
    : store_(store), transaction_(std::move(transaction))
{
    store_.d->fillActive = true;
}

SqliteFillTransaction::~SqliteFillTransaction()
{
    // The transaction ends before the flag clears, so a rollback still runs while the store reads
    // as filling.
    transaction_.reset();  // rolls back, unless committed
    store_.d->fillActive = false;
}

Result<void> SqliteFillTransaction::Commit()
{
    if (store_.d->scanActive)
        return store_.d->db.Failure(kCannotWrite, QStringLiteral("a disc is still being written"));
    return transaction_->Commit(kCannotWrite);
}

}  // namespace velorin
