#include "catalog/postgres/PostgresFillTransaction.h"

#include "catalog/postgres/LibPq.h"
#include "catalog/postgres/PostgresCatalogStore.h"
#include "catalog/postgres/PostgresRows.h"

namespace velorin {

PostgresFillTransaction::PostgresFillTransaction(PostgresCatalogStore& store, std::unique_ptr<PqTransaction> transaction)
    : store_(store), transaction_(std::move(transaction))
{
    store_.fillActive_ = true;
}

PostgresFillTransaction::~PostgresFillTransaction()
{
    transaction_.reset();  // rolls back, unless committed
    store_.fillActive_ = false;
}

Result<void> PostgresFillTransaction::Commit()
{
    PqConnection& db = store_.db_;
    if (store_.scanActive_)
        return db.Failure(kPgCannotWrite, QStringLiteral("a disc is still being written"));
    // The server answers COMMIT without a word when the transaction is gone with a lost
    // connection, or ends it as a rollback after a failed statement: neither is a fill kept.
    if (!db.IsUp() || LibPq().PQtransactionStatus(db.Handle()) != PQTRANS_INTRANS)
        return db.Failure(kPgCannotWrite, QStringLiteral("the transaction was lost before its end"));
    return transaction_->Commit(kPgCannotWrite);
}

}  // namespace velorin
