#pragma once
// Looks into a catalogue file the way another program would: on a connection of its own,
// around the store under test.

#include "catalog/sqlite/SqliteSchema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtGlobal>

#include <functional>

namespace velorin::testing {

enum class Access { ReadWrite, ReadOnly };

// Runs `work` on a connection of its own to the catalogue file. A read-only connection makes
// no file where there is none.
inline void WithConnection(const QString& dbPath, const std::function<void(QSqlDatabase&)>& work,
                           Access access = Access::ReadWrite)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (access == Access::ReadOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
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

// What turns a catalogue this program wrote into what an older one wrote of the same discs:
// version 4 (no index of the discs by root), version 3 (no dates, archives' members, checksums or CDs' TOCs; the name index per disc, here
// left empty, as the next writer builds the index anew whatever it holds) or version 2 (no name
// index).
inline QStringList OlderVersionStatements(int version)
{
    if (version == 4)
        return {QStringLiteral("DROP INDEX discs_root"), QStringLiteral("PRAGMA user_version = 4")};
    QStringList statements{QStringLiteral("DROP INDEX discs_root"), QStringLiteral("DROP INDEX entries_checksum"),
                           QStringLiteral("ALTER TABLE entries DROP COLUMN checksum"),
                           QStringLiteral("ALTER TABLE entries DROP COLUMN members"),
                           QStringLiteral("ALTER TABLE entries DROP COLUMN modified"),
                           QStringLiteral("ALTER TABLE discs DROP COLUMN toc"),
                           QStringLiteral("DROP TABLE name_lists"),
                           QStringLiteral("DROP TABLE name_parts"),
                           QStringLiteral("DROP TABLE name_segments")};
    if (version == 3)
        statements << QString::fromLatin1(kNameIndexSchema);
    return statements << QStringLiteral("PRAGMA user_version = %1").arg(version);
}

// The same made to a file, which then holds no trace of the newer version: so that a test can
// add discs with today's tools first.
inline bool MakeOlderVersion(const QString& dbPath, int version)
{
    const QStringList statements = OlderVersionStatements(version) + QStringList{QStringLiteral("VACUUM")};
    for (const QString& statement : statements) {
        if (!Exec(dbPath, statement))
            return false;
    }
    return true;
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

// Every row of CDDVD as the first release's SQL sees it, "Volume|Name|Type|Parent|Children|Velicina",
// in the order `order` (an ORDER BY clause, or none) gives them. A read-only connection to a
// catalogue in WAL mode leaves its -wal and -shm files behind.
inline QStringList CddvdRows(const QString& dbPath, const char* order = "", Access access = Access::ReadWrite)
{
    QStringList rows;
    WithConnection(
        dbPath,
        [&](QSqlDatabase& db) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT Volume, Name, Type, Parent, Children, Velicina FROM CDDVD %1")
                                .arg(QLatin1String(order))))
                return;
            while (query.next()) {
                QStringList row;
                for (int i = 0; i < 6; ++i)
                    row << query.value(i).toString();
                rows << row.join(QLatin1Char('|'));
            }
        },
        access);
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

// Rows of the name index that belong to nothing: runs of discs that are gone, lists of
// segments that are gone, segments without runs, and segments whose live count is not that of
// their runs. 0 in a sound file.
inline qint64 NameIndexStrays(const QString& dbPath)
{
    return Number(dbPath, QStringLiteral(
        "SELECT (SELECT count(*) FROM name_parts WHERE root NOT IN (SELECT root FROM discs))"
        " + (SELECT count(*) FROM name_lists WHERE segment NOT IN (SELECT id FROM name_segments))"
        " + (SELECT count(*) FROM name_segments WHERE id NOT IN (SELECT segment FROM name_parts))"
        " + (SELECT count(*) FROM name_segments AS s"
        "    WHERE live <> (SELECT total(entries) FROM name_parts WHERE segment = s.id))"));
}

// The name index as text, for telling one state of it from another: each run of numbers
// with its disc and segment, each segment's size, and a digest of the lists.
inline QString NameIndexState(const QString& dbPath)
{
    QStringList lines{QStringLiteral("@unreadable")};
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        lines.clear();
        for (const char* sql : {"SELECT lo, hi, root, segment, entries FROM name_parts ORDER BY lo",
                                "SELECT id, entries, live FROM name_segments ORDER BY id",
                                "SELECT segment, count(*), total(length(ids)), total(gram % 1000003), total(first)"
                                " FROM name_lists GROUP BY segment ORDER BY segment"}) {
            if (!query.exec(QString::fromLatin1(sql))) {
                lines << QStringLiteral("@unreadable");
                return;
            }
            while (query.next()) {
                QStringList fields;
                for (int i = 0; i < query.record().count(); ++i)
                    fields << query.value(i).toString();
                lines << fields.join(QLatin1Char(' '));
            }
            lines << QStringLiteral("--");
        }
    });
    return lines.join(QLatin1Char('\n'));
}

// The same as Rows joined by newlines, made by SQLite itself: for discs of many thousand rows.
inline QByteArray RowsText(const QString& dbPath, const QString& label)
{
    QByteArray text("@unreadable");
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "SELECT group_concat(Name || '|' || Type || '|' || Parent || '|' || Children || '|' || Velicina,"
            " char(10)) FROM (SELECT * FROM CDDVD WHERE Volume = ?)"));
        query.addBindValue(label);
        if (query.exec() && query.next())
            text = query.value(0).toString().toUtf8();
    });
    return text;
}

// The distinct labels, sorted; one entry "@unreadable" when the file cannot be read.
inline QStringList Labels(const QString& dbPath)
{
    QStringList labels{QStringLiteral("@unreadable")};
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT DISTINCT Volume FROM CDDVD ORDER BY Volume")))
            return;
        labels.clear();
        while (query.next())
            labels << query.value(0).toString();
    });
    return labels;
}

// SQLite's own check of every page and index: "ok" for a sound file.
inline QString Integrity(const QString& dbPath)
{
    QString result = QStringLiteral("cannot open");
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA integrity_check"))) {
            result = QStringLiteral("cannot check");
            return;
        }
        QStringList lines;
        while (query.next())
            lines << query.value(0).toString();
        result = lines.join(QLatin1Char('\n'));
    });
    return result;
}

}  // namespace velorin::testing
