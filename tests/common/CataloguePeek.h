#pragma once
// Looks into a catalogue file the way another program would: on a connection of its own,
// around the store under test.

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace peek {

// Runs `work` on a connection of its own to the catalogue file.
inline void WithConnection(const QString& dbPath, const std::function<void(QSqlDatabase&)>& work)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (db.open())
            work(db);
        else
            qWarning("cannot open %s", qPrintable(dbPath));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

inline bool Exec(const QString& dbPath, const QString& statement)
{
    bool ok = false;
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        ok = query.exec(statement);
        if (!ok)
            qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    });
    return ok;
}

// Every row of `label` as "Name|Type|Parent|Children|Velicina", in the order written.
inline QStringList Rows(const QString& dbPath, const QString& label)
{
    QStringList rows;
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT Name, Type, Parent, Children, Velicina FROM CDDVD"
                                     " WHERE Volume = ?"));
        query.addBindValue(label);
        if (!query.exec())
            return;
        while (query.next()) {
            rows << QStringList{query.value(0).toString(), query.value(1).toString(),
                                query.value(2).toString(), query.value(3).toString(),
                                query.value(4).toString()}
                        .join(QLatin1Char('|'));
        }
    });
    return rows;
}

// Rows of CDDVD; no catalogue file at all holds none.
inline qint64 RowCount(const QString& dbPath)
{
    if (!QFile::exists(dbPath))
        return 0;
    qint64 count = -1;
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM CDDVD")) && query.next())
            count = query.value(0).toLongLong();
    });
    return count;
}

// One number from a query of the caller's (count(*), a pragma); -1 when it fails.
inline qint64 Number(const QString& dbPath, const QString& sql)
{
    qint64 value = -1;
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (query.exec(sql) && query.next())
            value = query.value(0).toLongLong();
    });
    return value;
}

}  // namespace peek
