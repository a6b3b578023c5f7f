#include "catalog/sqlite/SqliteCatalogStore.h"

#include "catalog/sqlite/SqliteFileChecks.h"
#include "catalog/sqlite/SqliteRows.h"
#include "catalog/sqlite/SqliteSchema.h"

#include <QHash>

#include <sqlite3.h>

namespace velorin {

Result<void> SqliteCatalogStore::ResolveVersion(bool writing)
{
    using Mode = State::Mode;
    SqliteDatabase& db = d->db;
    // The first read tells a catalogue from a file that is no database at all.
    auto objects = db.QueryInt("SELECT count(*) FROM sqlite_master");
    if (!objects)
        return objects.failure();  // what SQLite says of a file that is no database
    auto version = db.QueryInt("PRAGMA user_version");
    auto application = db.QueryInt("PRAGMA application_id");
    if (!version || !application)
        return version ? application.failure() : version.failure();

    const bool ours = *application == kApplicationId;
    if (*application != 0 && !ours)
        return db.Failure(QStringLiteral("Not a Velorin catalogue"), QStringLiteral("the file belongs to another program"));
    if (ours && *version > kSchemaVersion)
        return db.Failure(kCannotOpen, QStringLiteral("it was written by a newer Velorin (catalogue version %1); "
                                                      "this Velorin reads versions 1 to %2")
                                           .arg(*version)
                                           .arg(kSchemaVersion));
    if (ours && *version >= 2 && *version <= kSchemaVersion) {
        if (auto sound = CheckSchema(int(*version)); !sound)
            return sound;
    }
    if (ours && *version == kSchemaVersion) {
        d->mode = writing ? Mode::kWrite : Mode::kRead;
        d->hasNameIndex = true;
        d->discsByRoot = true;
        return {};
    }
    if (ours && *version == 4 && !writing) {
        // The same tables, less one index that only makes searches quicker.
        d->mode = Mode::kRead;
        d->hasNameIndex = true;
        d->discsByRoot = false;
        return {};
    }
    if (ours && *version >= 2 && *version <= 4) {
        if (!writing)
            return ReadOlderAsItStands(int(*version));
        return MigrateFromVersion(int(*version));
    }
    if (ours || *version != 0)
        return db.Failure(QStringLiteral("Not a Velorin catalogue"),
                          QStringLiteral("catalogue version %1 is not one Velorin wrote").arg(*version));

    if (*objects == 0) {
        // A new or empty file.
        if (!writing) {
            d->mode = Mode::kAbsent;
            d->readOnlyReason = QStringLiteral("there is no catalogue yet");
            return {};
        }
        // Two first adds at once: the second finds the tables there and reads them.
        return ChangeFileOnce("SELECT count(*) FROM sqlite_master", 0, [this] { return CreateSchema(); });
    }

    // The first release: one table CDDVD with six columns, no version.
    if (auto sound = CheckSchema(1); !sound)
        return sound;
    auto columns = db.Prepare("SELECT name FROM pragma_table_info('CDDVD')");
    if (!columns)
        return columns.failure();
    QStringList names;
    if (auto walked = columns->ForEachRow(kCannotRead, [&] {
        names << columns->String(0);
    }); !walked)
        return walked.failure();
    if (names.isEmpty())
        return db.Failure(QStringLiteral("Not a Velorin catalogue"), QStringLiteral("the file holds no table CDDVD"));
    for (const char* column : {"Volume", "Name", "Type", "Parent", "Children", "Velicina"}) {
        if (!names.contains(QLatin1String(column), Qt::CaseInsensitive))
            return db.Failure(QStringLiteral("Not a Velorin catalogue"),
                              QStringLiteral("table CDDVD has no column %1").arg(QLatin1String(column)));
    }

    if (!writing)
        return OpenV1InMemory(FileUri(filePath_, d->readQuery));

    // Migrated in one transaction: killed midway, the file is as it was.
    return ChangeFileOnce("PRAGMA user_version", 0, [this] { return Migrate("main"); });
}

Result<void> SqliteCatalogStore::CheckSchema(int version)
{
    // Reading a catalogue runs what its file defines: a view or a trigger in place of one of
    // Velorin's tables runs whatever its author wrote (an endless recursion, say) whenever a
    // command touches that table. So the file must hold Velorin's own tables, index and view,
    // each as Velorin wrote it, and no other view or trigger, nor an index on Velorin's
    // tables (which writing them would evaluate). Other tables, and their indexes, are never
    // read and are left alone; so are SQLite's own objects (named "sqlite_...": the indexes
    // behind UNIQUE, statistics).
    SqliteDatabase& db = d->db;
    auto objects = db.Prepare("SELECT type, name, tbl_name, sql FROM sqlite_master");
    if (!objects)
        return objects.failure();
    const auto damaged = [&](const QString& why) {
        return db.Failure(kCannotOpen, QStringLiteral("the file is damaged or was changed by another program: %1").arg(why));
    };
    const QString what = QStringLiteral("Cannot read the catalogue");
    std::vector<bool> seen(std::size(kSchemaObjects), false);
    bool firstReleaseTable = false;
    QString refusal;
    auto walked = objects->ForEachRow(what, [&] {
        if (!refusal.isEmpty())
            return;
        const QByteArrayView type = objects->Text(0);
        const QByteArrayView name = objects->Text(1);
        const QByteArrayView table = objects->Text(2);
        const bool sqliteOwn = objects->IsNull(3) && (type == "index" || name.startsWith("sqlite_"));
        const QString shown = QString::fromUtf8(name);
        if (version == 1) {
            if (name.compare("CDDVD", Qt::CaseInsensitive) == 0) {
                firstReleaseTable = type == "table";
                if (!firstReleaseTable)
                    refusal = QStringLiteral("CDDVD is a %1, not a table").arg(QString::fromUtf8(type));
                return;
            }
            if (type == "view" || type == "trigger")
                refusal = QStringLiteral("it holds a %1 \"%2\", which Velorin never made").arg(QString::fromUtf8(type), shown);
            return;
        }
        for (size_t i = 0; i < std::size(kSchemaObjects); ++i) {
            const SchemaObject& object = kSchemaObjects[i];
            if (!InVersion(object, version) || name.compare(object.name, Qt::CaseInsensitive) != 0)
                continue;
            if (type != object.type || objects->Text(3) != object.sql)
                refusal = QStringLiteral("\"%1\" is not the %2 Velorin made").arg(shown, QLatin1String(object.type));
            seen[i] = true;
            return;
        }
        if (sqliteOwn)
            return;
        if (type == "view" || type == "trigger") {
            refusal = QStringLiteral("it holds a %1 \"%2\", which Velorin never made").arg(QString::fromUtf8(type), shown);
            return;
        }
        for (const SchemaObject& object : kSchemaObjects) {
            if (type == "index" && InVersion(object, version) && table.compare(object.name, Qt::CaseInsensitive) == 0) {
                refusal = QStringLiteral("it holds an index \"%1\" on \"%2\", which Velorin never made")
                              .arg(shown, QString::fromUtf8(table));
                return;
            }
        }
    });
    if (!walked)
        return walked;
    if (!refusal.isEmpty())
        return damaged(refusal);
    if (version == 1)
        return {};
    for (size_t i = 0; i < std::size(kSchemaObjects); ++i) {
        if (InVersion(kSchemaObjects[i], version) && !seen[i])
            return damaged(QStringLiteral("\"%1\" is missing").arg(QLatin1String(kSchemaObjects[i].name)));
    }
    return {};
}

Result<void> SqliteCatalogStore::ChangeFileOnce(const char* stateQuery, qint64 expected,
                                          const std::function<Result<void>()>& change)
{
    SqliteDatabase& db = d->db;
    auto transaction = SqliteTransaction::Begin(db, kCannotWrite);
    if (!transaction)
        return transaction.failure();
    // Another program may have made the change while this one waited for the lock: then the
    // file is taken as that one left it.
    auto state = db.QueryInt(stateQuery);
    if (!state)
        return state.failure();
    if (*state != expected) {
        (*transaction)->Rollback();
        return ResolveVersion(true);
    }
    if (auto changed = change(); !changed)
        return changed;
    if (auto committed = (*transaction)->Commit(kCannotWrite); !committed)
        return committed;
    d->mode = State::Mode::kWrite;
    d->hasNameIndex = true;
    d->discsByRoot = true;
    return {};
}

Result<void> SqliteCatalogStore::CreateSchema()
{
    SqliteDatabase& db = d->db;
    for (const SchemaObject& object : kSchemaObjects) {
        if (!InVersion(object, kSchemaVersion))
            continue;
        const char* sql = object.sql;
        if (auto done = db.Exec(sql); !done) {
            Error failure = db.Failure(QStringLiteral("Cannot create the catalogue"), done.failure().reason);
            failure.sqliteCode = done.failure().sqliteCode;
            return failure;
        }
    }
    const QByteArray pragmas = QStringLiteral("PRAGMA application_id = %1; PRAGMA user_version = %2;")
                                   .arg(kApplicationId)
                                   .arg(kSchemaVersion)
                                   .toUtf8();
    return db.Exec(pragmas.constData());
}

Result<void> SqliteCatalogStore::OpenV1InMemory(const QByteArray& uri)
{
    // Readers of a first-release file see it through the same queries as any other: it is
    // carried over into memory, and the file itself is left as it is.
    SqliteDatabase& db = d->db;
    if (auto opened = db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI); !opened)
        return opened;
    auto attach = db.Prepare("ATTACH DATABASE ? AS old");
    if (!attach)
        return attach.failure();
    attach->Bind(1, QByteArrayView(uri));
    if (auto attached = attach->Run(kCannotOpen); !attached)
        return attached;
    auto transaction = SqliteTransaction::Begin(db, kCannotRead);
    if (!transaction)
        return transaction.failure();
    auto created = CreateSchema();
    auto migrated = created ? Migrate("old") : created;
    if (!migrated)
        return migrated;
    if (auto committed = (*transaction)->Commit(kCannotRead); !committed)
        return committed;
    (void)db.Exec("DETACH DATABASE old");  // only lets go of the file early
    d->mode = State::Mode::kRead;
    d->hasNameIndex = true;
    d->discsByRoot = true;
    d->readOnlyReason = QStringLiteral("it was written by an older Velorin and is read as it stands");
    return {};
}

Result<void> SqliteCatalogStore::Migrate(const char* from)
{
    SqliteDatabase& db = d->db;
    const bool inPlace = qstrcmp(from, "main") == 0;
    if (inPlace) {
        // The old table goes once its rows are over; the view takes its name.
        if (auto renamed = db.Exec("ALTER TABLE CDDVD RENAME TO CDDVD_release1"); !renamed)
            return renamed;
        if (auto created = CreateSchema(); !created)
            return created;
    }
    const QByteArray table = inPlace ? QByteArrayLiteral("main.CDDVD_release1") : QByteArray(from) + ".CDDVD";
    auto labels = db.Prepare(QByteArray("SELECT Volume FROM " + table + " GROUP BY Volume ORDER BY MIN(rowid)").constData());
    auto rows = db.Prepare(QByteArray("SELECT Name, Type, Parent, Children, Velicina FROM " + table
                                      + " WHERE Volume = ? ORDER BY rowid").constData());
    auto addDisc = db.Prepare("INSERT INTO discs (label) VALUES (?)");
    auto addEntry = db.Prepare("INSERT INTO entries (parent, name, dir, children, size) VALUES (?, ?, ?, ?, ?)");
    auto finish = db.Prepare("UPDATE discs SET root = ?, entries = ?, bytes = ? WHERE id = ?");
    auto finishRoot = db.Prepare("UPDATE entries SET children = ?, size = ? WHERE id = ?");
    for (auto* statement : {&labels, &rows, &addDisc, &addEntry, &finish, &finishRoot}) {
        if (!*statement)
            return statement->failure();
    }
    const QString what = QStringLiteral("Cannot carry the catalogue over to this version");

    const auto insert = [&](qint64 parent, QByteArrayView name, bool dir, qint64 children,
                            qint64 size) -> Result<qint64> {
        if (parent)
            addEntry->Bind(1, parent);
        else
            addEntry->BindNull(1);
        addEntry->Bind(2, name).Bind(3, qint64(dir)).Bind(4, children).Bind(5, size);
        if (auto done = addEntry->Run(what); !done)
            return done.failure();
        return db.LastInsertId();
    };

    auto carried = labels->ForEachRow(what, [&]() -> Result<void> {
        const QByteArray label = labels->Text(0).toByteArray();
        addDisc->Bind(1, label);
        if (auto done = addDisc->Run(what); !done)
            return done;
        const qint64 disc = db.LastInsertId();
        auto root = insert(0, "", true, 0, 0);
        if (!root)
            return root.failure();

        // Folders by the path their entries carry, one step of it at a time: a folder is known
        // by its folder's number and its name, so that what is kept grows with the folders,
        // not with the length of their paths, and no path is walked by recursion (a file may
        // hold a path of any depth). The first of two equal paths wins, as the first release
        // listed both under one.
        QHash<std::pair<qint64, QByteArray>, qint64> folders;
        qint64 entries = 0;
        qint64 rootFolders = 0;
        qint64 bytes = 0;
        // A path no folder row leads to (a file edited by hand) gets its folders made, so
        // that nothing is lost on the way. A path outside the label's is made below the root
        // as it reads.
        const QByteArray labelHead = label + '\\';
        const auto folderAt = [&](QByteArrayView path) -> Result<qint64> {
            if (path == QByteArrayView(label))
                return *root;
            QByteArrayView rest = path.startsWith(labelHead) ? path.sliced(labelHead.size()) : path;
            qint64 at = *root;
            while (true) {
                const qsizetype cut = rest.indexOf('\\');
                const QByteArrayView name = cut < 0 ? rest : rest.first(cut);
                auto key = std::pair(at, name.toByteArray());
                auto known = folders.constFind(key);
                if (known != folders.constEnd()) {
                    at = *known;
                } else {
                    auto made = insert(at, name, true, 0, 0);
                    if (!made)
                        return made;
                    ++entries;
                    if (at == *root)
                        ++rootFolders;
                    folders.insert(std::move(key), *made);
                    at = *made;
                }
                if (cut < 0)
                    return at;
                rest = rest.sliced(cut + 1);
            }
        };

        // The rows of one folder mostly follow each other: their folder is looked up once.
        QByteArray lastParent;
        qint64 lastFolder = 0;
        rows->Bind(1, label);
        auto copied = rows->ForEachRow(what, [&]() -> Result<void> {
            const QByteArrayView parentPath = rows->Text(2);
            if (lastFolder == 0 || parentPath != QByteArrayView(lastParent)) {
                auto parent = folderAt(parentPath);
                if (!parent)
                    return parent.failure();
                lastParent = parentPath.toByteArray();
                lastFolder = *parent;
            }
            const qint64 parent = lastFolder;
            const bool dir = rows->Text(1) == "Directory";
            const QByteArray name = rows->Text(0).toByteArray();
            auto id = insert(parent, name, dir, dir ? rows->Int(3) : 0, rows->Int(4));
            if (!id)
                return id.failure();
            ++entries;
            if (parent == *root) {
                rootFolders += dir;
                bytes += rows->Int(4);
            }
            if (dir) {
                auto key = std::pair(parent, name);
                if (!folders.contains(key))
                    folders.insert(std::move(key), *id);
            }
            return {};
        });
        rows->Reset();
        if (!copied)
            return copied;
        finishRoot->Bind(1, rootFolders).Bind(2, bytes).Bind(3, *root);
        if (auto done = finishRoot->Run(what); !done)
            return done;
        finish->Bind(1, *root).Bind(2, entries).Bind(3, bytes).Bind(4, disc);
        if (auto done = finish->Run(what); !done)
            return done;
        return {};
    });
    if (!carried)
        return carried;
    if (inPlace) {
        if (auto dropped = db.Exec("DROP TABLE CDDVD_release1"); !dropped)
            return dropped;
    }
    return IndexAllEntries();
}

Result<void> SqliteCatalogStore::MigrateFromVersion(int from)
{
    // What each later version added, in one transaction, so that a kill midway leaves the
    // file as it was. Adding a column rewrites no row: older rows read it as NULL, an unknown
    // date.
    return ChangeFileOnce("PRAGMA user_version", from, [this, from]() -> Result<void> {
        SqliteDatabase& db = d->db;
        if (from < 4) {
            // Version 3's index was one set of lists per disc; the lists across discs are
            // built anew from the names, as they are for a version-2 file that had none.
            if (from == 3) {
                if (auto done = db.Exec("DROP TABLE name_grams"); !done)
                    return done;
            }
            for (const char* sql : kVersionFourNameIndex) {
                if (auto done = db.Exec(sql); !done)
                    return done;
            }
            for (const char* column : kVersionFourColumns) {
                const QByteArray sql = QByteArray("ALTER TABLE ") + column;
                if (auto done = db.Exec(sql.constData()); !done)
                    return done;
            }
            if (auto done = db.Exec(kChecksumIndex); !done)
                return done;
        }
        const QByteArray version = QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion).toUtf8();
        for (const char* sql : {kDiscRootIndex, version.constData()}) {
            if (auto done = db.Exec(sql); !done)
                return done;
        }
        // The file must now hold what a new one does, or the next open would refuse it.
        if (auto sound = CheckSchema(kSchemaVersion); !sound)
            return sound;
        return from < 4 ? IndexAllEntries() : Result<void>();
    });
}

Result<void> SqliteCatalogStore::ReadOlderAsItStands(int /*version*/)
{
    // A reader changes nothing in the file: the columns an older file lacks are given by a
    // view of this connection alone (in its temporary schema, which names resolve to first),
    // so that every query reads the same columns of every version.
    SqliteDatabase& db = d->db;
    for (const char* shadow :
         {"CREATE TEMP VIEW entries AS SELECT id, parent, name, dir, children, size, raw, problem,"
          " NULL AS modified, NULL AS members, NULL AS checksum FROM main.entries",
          "CREATE TEMP VIEW discs AS SELECT *, NULL AS toc FROM main.discs"}) {
        if (auto made = db.Exec(shadow); !made)
            return made;
    }
    d->mode = State::Mode::kRead;
    // Version 3's lists per disc are not this version's: such a file is searched row by row
    // until a writer carries it over.
    d->hasNameIndex = false;
    d->discsByRoot = false;
    return {};
}

}  // namespace velorin
