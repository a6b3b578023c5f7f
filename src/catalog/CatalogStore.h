#pragma once
// The catalogue file: table CDDVD with one row per folder and file of every catalogued disc.
// One store object owns one SQLite connection, opened on first use and kept until the store
// is destroyed; every operation returns its failure as a value naming the file and the reason.

#include "CatalogEntry.h"
#include "Result.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;

namespace velorin {

class ScanTransaction;

class CatalogStore {
public:
    static inline const QString kFileName = QStringLiteral("Velorin.db");

    explicit CatalogStore(QString filePath);
    ~CatalogStore();
    CatalogStore(const CatalogStore&) = delete;
    CatalogStore& operator=(const CatalogStore&) = delete;

    // Where the program keeps its catalogue: beside the program when that folder already holds
    // one or can be written to (a portable install), else the per-user data folder.
    static QString DefaultPath();

    const QString& FilePath() const { return filePath_; }

    // How long a write waits for another process that holds the file locked.
    void SetBusyTimeout(int milliseconds) { busyTimeoutMs_ = milliseconds; }

    // Opens (and, when missing, creates) the file. Every operation calls it; calling it
    // early only moves the moment a failure shows.
    Result<void> Open();

    // Every distinct label, each once, in label order.
    Result<QStringList> ListVolumes();
    // The entries whose Parent is exactly `path`: folders first, each group by name
    // (case-insensitive, ties by exact text). Volume and Parent are filled from the query.
    Result<std::vector<CatalogEntry>> ListChildren(const QString& path);
    Result<qint64> CountVolumeEntries(const QString& label);
    // Hands every entry of `label` to `row`, one at a time, by Parent, then as ListChildren.
    Result<void> ListVolumeEntries(const QString& label,
                                   const std::function<void(const CatalogEntry&)>& row);
    // Writes one row and commits it at once.
    Result<void> InsertEntry(const CatalogEntry& entry);

    // Starts writing one disc: its rows become visible together on Commit, or not at all.
    // Only one scan at a time per store; the store must outlive the transaction.
    Result<std::unique_ptr<ScanTransaction>> BeginScan();

private:
    friend class ScanTransaction;
    Error Failure(const QString& what, const QString& reason) const;
    Error QueryFailure(const QSqlQuery& query) const;
    // `firstReadCode`, when given, gets SQLite's code for a failure of the very first read.
    Result<void> EnsureSchema(int* firstReadCode);
    // Opens the file for reading only, as it stands; `why` is what an attempt to write says.
    bool OpenReadOnly(const QString& why, const QString& busyTimeout);
    // The driver's own SQLite connection, for the two hot paths that Qt's per-value
    // conversions would slow down: a scan's inserts and a whole-disc listing.
    sqlite3* Handle() const;

    QString filePath_;
    QString connectionName_;
    int busyTimeoutMs_ = 5000;
    bool open_ = false;
    bool readOnly_ = false;  // opened for reading only, for the reason below
    QString readOnlyReason_;
    bool scanActive_ = false;
};

class ScanTransaction {
public:
    ~ScanTransaction();  // rolls back unless committed
    ScanTransaction(const ScanTransaction&) = delete;
    ScanTransaction& operator=(const ScanTransaction&) = delete;

    Result<void> InsertEntry(const CatalogEntry& entry);
    Result<void> Commit();
    void Rollback();

private:
    friend class CatalogStore;
    explicit ScanTransaction(CatalogStore& store);
    void FinalizeInsert();
    CatalogStore& store_;
    // The scanner writes every row through this one statement; it is driven through the
    // SQLite API directly because Qt's binding costs more than the insert itself.
    sqlite3_stmt* insert_ = nullptr;
    // Volume, Type and Parent repeat for every entry of a folder: their UTF-8 bytes are made
    // again only when the text changes.
    struct RepeatedText {
        QString text;
        QByteArray utf8;
        const QByteArray& For(const QString& value);
    };
    RepeatedText volume_, type_, parent_;
    QByteArray name_;
    bool active_ = true;
};

}  // namespace velorin
