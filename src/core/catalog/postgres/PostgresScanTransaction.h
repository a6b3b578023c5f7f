#pragma once
// One disc being written to the PostgreSQL catalogue: rows numbered here from blocks of the
// server's sequence, gathered as COPY text and sent a few megabytes at a time, all inside one
// transaction, so that nobody sees half a disc.

#include "catalog/ScanTransaction.h"
#include "catalog/postgres/Pq.h"

#include <memory>

namespace velorin {

class PostgresCatalogStore;

class PostgresScanTransaction final : public ScanTransaction {
public:
    ~PostgresScanTransaction() override;

    qint64 RootId() const override { return root_; }
    Result<qint64> Insert(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8 = QByteArray()) override;
    Result<qint64> InsertMember(qint64 parent, const CatalogEntry& entry) override;
    Result<void> MarkUnreadable(qint64 folderId, const QString& reason) override;
    Result<void> Commit(qint64 rootChildren, qint64 bytes) override;
    void Rollback() override;

private:
    friend class PostgresCatalogStore;
    explicit PostgresScanTransaction(PostgresCatalogStore& store);
    Result<qint64> Write(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8);
    Result<qint64> NextId();
    Result<void> Flush();
    void Ended();

    PostgresCatalogStore& store_;
    std::unique_ptr<PqTransaction> transaction_;
    QByteArray rows_;  // COPY text not sent yet
    qint64 disc_ = 0;
    qint64 root_ = 0;
    qint64 nextId_ = 0;
    qint64 blockEnd_ = 0;  // one past the last number of the block in hand
    qint64 entries_ = 0;
    qint64 unreadable_ = 0;
};

}  // namespace velorin
