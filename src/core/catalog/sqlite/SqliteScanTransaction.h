#pragma once
// One disc being written to a SQLite catalogue: one IMMEDIATE transaction, one reused insert
// statement and the disc's name index gathered as the rows come. A rescan writes over the old
// tree, keeping the rows of what is there again (see KeptRows.h). Made by SqliteCatalogStore,
// which must outlive it.

#include "catalog/ScanTransaction.h"
#include "catalog/sqlite/KeptRows.h"
#include "catalog/sqlite/Sqlite.h"

#include <memory>
#include <optional>

namespace velorin {

class NameGramWriter;
class SqliteCatalogStore;

class SqliteScanTransaction final : public ScanTransaction {
public:
    ~SqliteScanTransaction() override;  // rolls back unless committed

    qint64 RootId() const override { return root_; }
    Result<qint64> Insert(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8) override;
    Result<qint64> InsertMember(qint64 parent, const CatalogEntry& entry) override;
    Result<std::optional<qint64>> KeepUnchanged(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8,
                                                bool checksum, bool archive) override;
    Result<void> FolderWritten(qint64 id) override;
    Result<void> MarkUnreadable(qint64 folderId, const QString& reason) override;
    Result<void> Commit(qint64 rootChildren, qint64 bytes) override;
    void Rollback() override;

private:
    friend class SqliteCatalogStore;
    explicit SqliteScanTransaction(SqliteCatalogStore& store);
    SqliteDatabase& Database() const;
    void Ended();
    Result<qint64> Write(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8);
    Result<void> Update(qint64 id, const KeptRows::Values& values);
    Result<void> DropWhatIsGone();
    SqliteCatalogStore& store_;
    std::unique_ptr<SqliteTransaction> transaction_;
    std::unique_ptr<SqliteStatement> insert_;
    std::unique_ptr<NameGramWriter> names_;
    std::unique_ptr<KeptRows> kept_;  // in a rescan: the old rows
    std::optional<SqliteStatement> update_;
    qint64 disc_ = 0;
    qint64 root_ = 0;
    qint64 entries_ = 0;
    qint64 unreadable_ = 0;
    QByteArray name_;
    QByteArray problem_;
};

}  // namespace velorin
