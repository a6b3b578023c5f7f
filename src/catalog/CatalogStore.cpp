#include "CatalogStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <sqlite3.h>

namespace velorin {
namespace {

// Folders before files, then names without regard to case, then the exact name and the row
// number so that the order is total and the same on every run.
constexpr auto kEntryOrder = "Type, Name COLLATE NOCASE, Name, rowid";

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS CDDVD ("
    " Volume TEXT NOT NULL, Name TEXT NOT NULL, Type TEXT NOT NULL,"
    " Parent TEXT NOT NULL, Children INTEGER NOT NULL, Velicina INTEGER NOT NULL)",
    // A click lists one Parent; labels, counts and whole-disc listings go by Volume. Single
    // columns on purpose: keys that also carried the sort order made a scan's inserts a third
    // slower and the file nearly twice as big, while sorting one folder (or one disc for a
    // report) after the lookup costs little.
    "CREATE INDEX IF NOT EXISTS CDDVD_Parent ON CDDVD (Parent)",
    "CREATE INDEX IF NOT EXISTS CDDVD_Volume ON CDDVD (Volume)",
};

const QStringList kColumns = {QStringLiteral("Volume"), QStringLiteral("Name"),
                              QStringLiteral("Type"),   QStringLiteral("Parent"),
                              QStringLiteral("Children"), QStringLiteral("Velicina")};

// Qt binds a null QString as SQL NULL, which equals nothing; a disc without a label is the
// empty text.
QString Bindable(const QString& text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString Reason(const QSqlError& error)
{
    QString text = error.driverText();
    const QString db = error.databaseText();
    if (!db.isEmpty() && db != text)
        text = text.isEmpty() ? db : text + QStringLiteral(": ") + db;
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

}  // namespace

CatalogStore::CatalogStore(QString filePath)
    : filePath_(std::move(filePath)),
      connectionName_(QStringLiteral("velorin-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

CatalogStore::~CatalogStore()
{
    if (QSqlDatabase::contains(connectionName_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

QString CatalogStore::DefaultPath()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString beside = QDir(programDir).filePath(kFileName);
    if (QFileInfo::exists(beside) || QFileInfo(programDir).isWritable())
        return beside;
    // Named here rather than taken from the application's name, so that the desktop program
    // and the command-line tool find the same file.
    const QString dataDir =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Velorin"));
    QDir().mkpath(dataDir);
    return QDir(dataDir).filePath(kFileName);
}

Error CatalogStore::Failure(const QString& what, const QString& reason) const
{
    return Error{QStringLiteral("%1 \"%2\": %3").arg(what, QDir::toNativeSeparators(filePath_), reason)};
}

Error CatalogStore::QueryFailure(const QSqlQuery& query) const
{
    return Failure(QStringLiteral("Catalogue"), Reason(query.lastError()));
}

sqlite3* CatalogStore::Handle() const
{
    const QVariant handle = QSqlDatabase::database(connectionName_, false).driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(handle.constData());
    return nullptr;
}

Result<void> CatalogStore::Open()
{
    if (open_)
        return {};
    const QFileInfo file(filePath_);
    if (file.exists() && file.isDir())
        return Failure(QStringLiteral("Cannot open the catalogue"), QStringLiteral("it is a folder"));
    if (!file.dir().exists())
        return Failure(QStringLiteral("Cannot open the catalogue"),
                       QStringLiteral("the folder does not exist"));

    QSqlDatabase db = QSqlDatabase::contains(connectionName_)
                          ? QSqlDatabase::database(connectionName_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    const QString busyTimeout = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_);
    readOnly_ = false;

    // Opened the usual way, a write-ahead journalled file gets its journal and the journal's
    // shared index (the "-wal" and "-shm" files) made beside it, even for reading, by whoever
    // opens it and with the file's own permissions. Made by a reader who may not write the
    // file, they stop every later writer, its owner or the reader once it may write again.
    // Unless a journal is there already (someone is writing), such a file is read as it stands.
    if (file.exists() && !file.isWritable() && !QFileInfo::exists(filePath_ + QStringLiteral("-wal"))
        && OpenReadOnly(QStringLiteral("the file is read-only"), busyTimeout)) {
        open_ = true;
        return {};
    }

    db.setDatabaseName(filePath_);
    db.setConnectOptions(busyTimeout);
    if (!db.open())
        return Failure(QStringLiteral("Cannot open the catalogue"), Reason(db.lastError()));

    int firstReadCode = 0;
    auto schema = EnsureSchema(&firstReadCode);
    const int primary = firstReadCode & 0xff;
    // Even a reader of a write-ahead journalled file needs the journal's shared index beside
    // it, which SQLite cannot make in a folder it may not write to (a catalogue on a disc, a
    // share, a program folder): such a file is read as it stands too.
    if (!schema && (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN) && file.exists()
        && !QFileInfo(file.absolutePath()).isWritable()
        && OpenReadOnly(QStringLiteral("its folder cannot be written to"), busyTimeout))
        schema = Result<void>();
    if (!schema) {
        db.close();
        return schema;
    }
    open_ = true;
    return {};
}

bool CatalogStore::OpenReadOnly(const QString& why, const QString& busyTimeout)
{
    // Immutable: read without the journal's index and without locks, which is sound as long as
    // no one writes to the file meanwhile; had someone been writing, their journal would have
    // been there. Nothing is written through this connection.
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    db.close();
    db.setDatabaseName(QStringLiteral("file:%1?immutable=1")
                           .arg(QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(filePath_).absoluteFilePath(), "/"))));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;") + busyTimeout);
    if (db.open() && EnsureSchema(nullptr)) {
        readOnly_ = true;
        readOnlyReason_ = why;
        return true;
    }
    db.close();
    db.setDatabaseName(filePath_);
    db.setConnectOptions(busyTimeout);
    return false;
}

Result<void> CatalogStore::EnsureSchema(int* firstReadCode)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    // The first read of the file tells a catalogue from a file that is not a database at all.
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        if (firstReadCode)
            *firstReadCode = query.lastError().nativeErrorCode().toInt();
        return Failure(QStringLiteral("Cannot read the catalogue"), Reason(query.lastError()));
    }
    QStringList tables;
    while (query.next())
        tables << query.value(0).toString();

    if (!tables.contains(QStringLiteral("CDDVD"))) {
        if (!tables.isEmpty())
            return Failure(QStringLiteral("Not a Velorin catalogue"),
                           QStringLiteral("the file holds no table CDDVD"));
    } else {
        if (!query.exec(QStringLiteral("PRAGMA table_info(CDDVD)")))
            return Failure(QStringLiteral("Cannot read the catalogue"), Reason(query.lastError()));
        QStringList columns;
        while (query.next())
            columns << query.value(1).toString();
        for (const QString& column : kColumns) {
            if (!columns.contains(column, Qt::CaseInsensitive))
                return Failure(QStringLiteral("Not a Velorin catalogue"),
                               QStringLiteral("table CDDVD has no column %1").arg(column));
        }
    }

    // WAL lets the window read while a scan writes, and a killed writer leaves no half commit.
    // A read-only file keeps whatever mode it has; reads still work there.
    query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));

    const bool creating = !tables.contains(QStringLiteral("CDDVD"));
    for (const char* statement : kSchema) {
        if (!query.exec(QString::fromLatin1(statement)) && creating)
            return Failure(QStringLiteral("Cannot create the catalogue"), Reason(query.lastError()));
    }
    return {};
}

Result<QStringList> CatalogStore::ListVolumes()
{
    if (auto opened = Open(); !opened)
        return Error{opened.error()};
    // SELECT DISTINCT visits every index entry; hopping from one label to the next through the
    // Volume index costs one lookup per disc instead.
    QSqlQuery first(QSqlDatabase::database(connectionName_, false));
    QSqlQuery next(QSqlDatabase::database(connectionName_, false));
    if (!first.exec(QStringLiteral("SELECT MIN(Volume) FROM CDDVD")))
        return Error{QueryFailure(first)};
    if (!next.prepare(QStringLiteral("SELECT MIN(Volume) FROM CDDVD WHERE Volume > ?")))
        return Error{QueryFailure(next)};

    QStringList labels;
    QVariant label = first.next() ? first.value(0) : QVariant();
    while (!label.isNull()) {
        labels << label.toString();
        next.bindValue(0, label.toString());
        if (!next.exec())
            return Error{QueryFailure(next)};
        label = next.next() ? next.value(0) : QVariant();
    }
    return labels;
}

Result<std::vector<CatalogEntry>> CatalogStore::ListChildren(const QString& path)
{
    if (auto opened = Open(); !opened)
        return Error{opened.error()};
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT Name, Type, Children, Velicina, Volume FROM CDDVD"
                                      " WHERE Parent = ? ORDER BY %1")
                           .arg(QLatin1String(kEntryOrder))))
        return Error{QueryFailure(query)};
    query.bindValue(0, Bindable(path));
    if (!query.exec())
        return Error{QueryFailure(query)};

    std::vector<CatalogEntry> entries;
    while (query.next()) {
        entries.push_back(CatalogEntry{query.value(4).toString(), query.value(0).toString(),
                                       query.value(1).toString(), path,
                                       query.value(2).toLongLong(), query.value(3).toLongLong()});
    }
    if (query.lastError().isValid())
        return Error{QueryFailure(query)};
    return entries;
}

Result<qint64> CatalogStore::CountVolumeEntries(const QString& label)
{
    if (auto opened = Open(); !opened)
        return Error{opened.error()};
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (!query.prepare(QStringLiteral("SELECT COUNT(*) AS Rezultat FROM CDDVD WHERE Volume = ?")))
        return Error{QueryFailure(query)};
    query.bindValue(0, Bindable(label));
    if (!query.exec() || !query.next())
        return Error{QueryFailure(query)};
    return query.value(0).toLongLong();
}

Result<void> CatalogStore::ListVolumeEntries(const QString& label,
                                             const std::function<void(const CatalogEntry&)>& row)
{
    if (auto opened = Open(); !opened)
        return opened;
    sqlite3* connection = Handle();
    if (!connection)
        return Failure(QStringLiteral("Catalogue"), QStringLiteral("the database driver gives no SQLite handle"));

    // Sorting a whole disc by Parent is most of a report's time. The Parent index holds that
    // order already: every Parent of a disc is its label, or the label, "" and more, so the
    // root's entries come first and the rest is one range of the index, which SQLite walks
    // in order and sorts only within each folder. "+Volume" keeps SQLite from choosing the
    // Volume index instead; Volume still decides which rows belong to the disc.
    const QString bound = Bindable(label);
    const QByteArray utf8 = bound.toUtf8();
    const QByteArray below = utf8 + '\\';
    const QByteArray above = utf8 + ']';  // the character after "\"
    const QString order = QLatin1String(kEntryOrder);
    const QByteArray queries[] = {
        QStringLiteral("SELECT Name, Type, Parent, Children, Velicina FROM CDDVD"
                       " WHERE Parent = ?1 AND +Volume = ?1 ORDER BY %1").arg(order).toUtf8(),
        QStringLiteral("SELECT Name, Type, Parent, Children, Velicina FROM CDDVD"
                       " WHERE Parent > ?2 AND Parent < ?3 AND +Volume = ?1 ORDER BY Parent, %1")
            .arg(order).toUtf8(),
    };

    // The rows of one folder come together, so Parent and Type repeat from row to row:
    // keep the texts already made while the bytes are the same.
    QByteArray parentBytes;
    QByteArray typeBytes;
    CatalogEntry entry;
    entry.Volume = label;
    for (const QByteArray& sql : queries) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(connection, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
            return Failure(QStringLiteral("Catalogue"), QString::fromUtf8(sqlite3_errmsg(connection)));
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        sqlite3_bind_text(raw, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        if (sqlite3_bind_parameter_count(raw) == 3) {
            sqlite3_bind_text(raw, 2, below.constData(), int(below.size()), SQLITE_STATIC);
            sqlite3_bind_text(raw, 3, above.constData(), int(above.size()), SQLITE_STATIC);
        }
        const auto text = [raw](int column) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, column)),
                                     sqlite3_column_bytes(raw, column));
        };
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            entry.Name = text(0);
            const QByteArrayView type(reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)),
                                      sqlite3_column_bytes(raw, 1));
            if (type != typeBytes) {
                typeBytes = type.toByteArray();
                entry.Type = text(1);
            }
            const QByteArrayView parent(reinterpret_cast<const char*>(sqlite3_column_text(raw, 2)),
                                        sqlite3_column_bytes(raw, 2));
            if (parent != parentBytes) {
                parentBytes = parent.toByteArray();
                entry.Parent = text(2);
            }
            entry.Children = sqlite3_column_int64(raw, 3);
            entry.Velicina = sqlite3_column_int64(raw, 4);
            row(entry);
        }
        if (rc != SQLITE_DONE)
            return Failure(QStringLiteral("Catalogue"), QString::fromUtf8(sqlite3_errmsg(connection)));
    }
    return {};
}

Result<void> CatalogStore::InsertEntry(const CatalogEntry& entry)
{
    auto scan = BeginScan();
    if (!scan)
        return Error{scan.error()};
    if (auto inserted = (*scan)->InsertEntry(entry); !inserted)
        return inserted;
    return (*scan)->Commit();
}

Result<std::unique_ptr<ScanTransaction>> CatalogStore::BeginScan()
{
    if (auto opened = Open(); !opened)
        return Error{opened.error()};
    if (scanActive_)
        return Failure(QStringLiteral("Catalogue"), QStringLiteral("another disc is being written"));
    if (readOnly_)
        return Failure(QStringLiteral("Cannot write to the catalogue"),
                       readOnlyReason_ + QStringLiteral(", so it is open for reading only"));
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    // BEGIN IMMEDIATE takes the write lock now (waiting up to the busy timeout), so a locked
    // file is found before the first row instead of at the commit.
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return Failure(QStringLiteral("Cannot write to the catalogue"), Reason(begin.lastError()));

    std::unique_ptr<ScanTransaction> scan(new ScanTransaction(*this));
    scanActive_ = true;
    sqlite3* connection = Handle();
    if (!connection) {
        scan->Rollback();
        return Failure(QStringLiteral("Cannot write to the catalogue"),
                       QStringLiteral("the database driver gives no SQLite handle"));
    }
    const char* const insert =
        "INSERT INTO CDDVD (Volume, Name, Type, Parent, Children, Velicina) VALUES (?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(connection, insert, -1, &scan->insert_, nullptr) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(connection));
        scan->Rollback();
        return Failure(QStringLiteral("Cannot write to the catalogue"), reason);
    }
    return scan;
}

ScanTransaction::ScanTransaction(CatalogStore& store) : store_(store) {}

const QByteArray& ScanTransaction::RepeatedText::For(const QString& value)
{
    if (value != text || utf8.isNull()) {
        text = value;
        utf8 = value.toUtf8();
    }
    return utf8;
}

void ScanTransaction::FinalizeInsert()
{
    sqlite3_finalize(insert_);
    insert_ = nullptr;
}

ScanTransaction::~ScanTransaction()
{
    Rollback();
}

Result<void> ScanTransaction::InsertEntry(const CatalogEntry& entry)
{
    if (!active_)
        return store_.Failure(QStringLiteral("Catalogue"), QStringLiteral("the scan has ended"));
    // The bytes stay alive until the step below, so SQLite need not copy them; they are UTF-8
    // like the file, so it need not convert them either. A null QString still yields an empty
    // text, which keeps the NOT NULL columns.
    const auto bindText = [this](int column, const QByteArray& utf8) {
        return sqlite3_bind_text(insert_, column, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()),
                                 SQLITE_STATIC);
    };
    name_ = entry.Name.toUtf8();
    int rc = bindText(1, volume_.For(entry.Volume));
    if (rc == SQLITE_OK) rc = bindText(2, name_);
    if (rc == SQLITE_OK) rc = bindText(3, type_.For(entry.Type));
    if (rc == SQLITE_OK) rc = bindText(4, parent_.For(entry.Parent));
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(insert_, 5, entry.Children);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(insert_, 6, entry.Velicina);
    if (rc == SQLITE_OK) rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE && rc != SQLITE_OK)
        return store_.Failure(QStringLiteral("Cannot write to the catalogue"),
                              QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(insert_))));
    return {};
}

Result<void> ScanTransaction::Commit()
{
    if (!active_)
        return store_.Failure(QStringLiteral("Catalogue"), QStringLiteral("the scan has ended"));
    FinalizeInsert();
    QSqlQuery commit(QSqlDatabase::database(store_.connectionName_, false));
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        Error failure = store_.Failure(QStringLiteral("Cannot write to the catalogue"),
                                       Reason(commit.lastError()));
        Rollback();
        return failure;
    }
    active_ = false;
    store_.scanActive_ = false;
    return {};
}

void ScanTransaction::Rollback()
{
    if (!active_)
        return;
    FinalizeInsert();
    QSqlQuery rollback(QSqlDatabase::database(store_.connectionName_, false));
    rollback.exec(QStringLiteral("ROLLBACK"));
    active_ = false;
    store_.scanActive_ = false;
}

}  // namespace velorin
