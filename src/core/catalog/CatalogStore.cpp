#include "CatalogStore.h"

#include "CatalogPaths.h"
#include "CataloguePlace.h"
#include "NameGramWriter.h"
#include "Sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velorin {
namespace {

// Velorin's own objects, each with the text SQLite keeps of it in sqlite_master, which is how
// a file is known to hold these and nothing that runs code of someone else's (see CheckSchema).
// Versions 2 and 3 made the same tables, index and view; version 3 added name_grams.
const char* const kDiscsTable =
    "CREATE TABLE discs ("
    " id INTEGER PRIMARY KEY,"
    " label TEXT NOT NULL UNIQUE,"
    " root INTEGER NOT NULL DEFAULT 0,"
    " added TEXT,"
    " source_kind TEXT NOT NULL DEFAULT '',"
    " source_path TEXT NOT NULL DEFAULT '',"
    " volume_set TEXT NOT NULL DEFAULT '',"
    " medium_created TEXT NOT NULL DEFAULT '',"
    " medium_serial TEXT NOT NULL DEFAULT '',"
    " entries INTEGER NOT NULL DEFAULT 0,"
    " bytes INTEGER NOT NULL DEFAULT 0,"
    " unreadable INTEGER NOT NULL DEFAULT 0,"
    " note TEXT NOT NULL DEFAULT '')";
const char* const kEntriesTable =
    "CREATE TABLE entries ("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER,"
    " name TEXT NOT NULL,"
    " dir INTEGER NOT NULL,"
    " children INTEGER NOT NULL,"
    " size INTEGER NOT NULL,"
    " raw BLOB,"
    " problem TEXT)";
const char* const kParentIndex = "CREATE INDEX entries_parent ON entries (parent)";

// The name index (version 3): see NameGramWriter and the header for its form.
const char* const kNameIndexSchema =
    "CREATE TABLE name_grams ("
    " root INTEGER NOT NULL,"
    " gram INTEGER NOT NULL,"
    " first INTEGER NOT NULL,"
    " ids BLOB NOT NULL,"
    " PRIMARY KEY (root, gram, first)) WITHOUT ROWID";

// The first release's table, rebuilt from the tree: the same six columns, the same rows, in
// the order they were written (a folder before what it holds, as the numbers are).
const char* const kCompatibilityView =
    "CREATE VIEW CDDVD (Volume, Name, Type, Parent, Children, Velicina) AS"
    " WITH RECURSIVE folder (id, label, path) AS ("
    "  SELECT root, label, label FROM discs"
    "  UNION ALL"
    "  SELECT e.id, f.label, f.path || '\\' || e.name FROM entries AS e JOIN folder AS f"
    "   ON e.parent = f.id WHERE e.dir AND e.id > f.id)"
    " SELECT f.label, e.name, CASE WHEN e.dir THEN 'Directory' ELSE 'File' END, f.path,"
    "  e.children, e.size"
    " FROM folder AS f JOIN entries AS e ON e.parent = f.id WHERE e.id > f.id ORDER BY e.id";

struct SchemaObject {
    const char* type;
    const char* name;
    const char* sql;
    int since;  // the first version that has it
};

const SchemaObject kSchemaObjects[] = {
    {"table", "discs", kDiscsTable, 2},
    {"table", "entries", kEntriesTable, 2},
    {"index", "entries_parent", kParentIndex, 2},
    {"view", "CDDVD", kCompatibilityView, 2},
    {"table", "name_grams", kNameIndexSchema, 3},
};

// Folders first, then names without regard to case, then the exact name and the number, so
// that the order is total and the same on every run.
const char* const kListFolder =
    "SELECT id, name, dir, children, size, raw, problem FROM entries WHERE parent = ?"
    " ORDER BY dir DESC, name COLLATE NOCASE, name, id";

const char* const kDiscColumns =
    "SELECT label, added, source_kind, source_path, volume_set, medium_created, medium_serial,"
    " entries, bytes, unreadable, note, root FROM discs";

// How many bytes of an id list cost about as much to read as one row found by its number.
constexpr qint64 kListBytesPerRow = 256;

const QString kCannotOpen = QStringLiteral("Cannot open the catalogue");
const QString kCannotRead = QStringLiteral("Cannot read the catalogue");
const QString kCannotWrite = QStringLiteral("Cannot write to the catalogue");

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISCHR(mode)) return QStringLiteral("a character device");
    if (S_ISBLK(mode)) return QStringLiteral("a block device");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO (named pipe)");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

// What is at the catalogue's path, looked at before SQLite is let near it: SQLite would write
// a header into a device or wait for ever on a FIFO.
struct PathCheck {
    bool exists = false;
    bool isLink = false;
    struct stat target {};
    QString refusal;  // why it is no catalogue; empty when it may be one
};

PathCheck Inspect(const QByteArray& path)
{
    PathCheck check;
    struct stat own {};
    if (lstat(path.constData(), &own) != 0) {
        if (errno != ENOENT)
            check.refusal = QString::fromLocal8Bit(std::strerror(errno));
        return check;
    }
    check.exists = true;
    check.isLink = S_ISLNK(own.st_mode);
    check.target = own;
    if (check.isLink && stat(path.constData(), &check.target) != 0) {
        check.refusal = errno == ENOENT ? QStringLiteral("it is a symbolic link to nothing")
                                        : QString::fromLocal8Bit(std::strerror(errno));
        return check;
    }
    if (!S_ISREG(check.target.st_mode)) {
        check.refusal = check.isLink ? QStringLiteral("it is a symbolic link to %1").arg(KindOf(check.target.st_mode))
                                     : QStringLiteral("it is %1, not a file").arg(KindOf(check.target.st_mode));
    }
    return check;
}

// The rollback journal beside the catalogue. SQLite plays a journal it finds back into the
// file on the next read, so one planted by another user would rewrite the catalogue: only a
// regular file of the catalogue's owner is let be.
struct Journal {
    bool exists = false;
    QString refusal;
};

Journal InspectJournal(const QString& catalogue, uid_t owner)
{
    Journal journal;
    const QString journalPath = catalogue + QStringLiteral("-journal");
    struct stat own {};
    if (lstat(QFile::encodeName(journalPath).constData(), &own) != 0)
        return journal;
    journal.exists = true;
    const QString shown = QDir::toNativeSeparators(journalPath);
    if (S_ISLNK(own.st_mode))
        journal.refusal = QStringLiteral("the journal beside it, \"%1\", is a symbolic link; it was not played back. "
                                         "Remove it if no Velorin is writing the catalogue")
                              .arg(shown);
    else if (!S_ISREG(own.st_mode))
        journal.refusal = QStringLiteral("the journal beside it, \"%1\", is %2; it was not played back")
                              .arg(shown, KindOf(own.st_mode));
    else if (own.st_uid != owner)
        journal.refusal = QStringLiteral("the journal beside it, \"%1\", belongs to another user than the catalogue; "
                                         "it was not played back. Remove it if no Velorin is writing the catalogue")
                              .arg(shown);
    return journal;
}

bool OnReadOnlyMedium(const QByteArray& folder)
{
    struct statvfs medium {};
    return statvfs(folder.constData(), &medium) == 0 && (medium.f_flag & ST_RDONLY);
}

// Whether the file's header says write-ahead journal (its read and write versions are 2).
bool IsWriteAheadFile(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(20);
    return head.size() == 20 && head.startsWith("SQLite format 3") && head[18] == 2 && head[19] == 2;
}

QByteArray FileUri(const QString& path, const char* query)
{
    return QByteArrayLiteral("file:") + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/")
           + query;
}

bool Writable(const QByteArray& path)
{
    return access(path.constData(), W_OK) == 0;
}

// Counts and sizes as a file from elsewhere may hold them: SQLite brings anything beyond the
// 64-bit range (a size of 1e300) to its end already; below zero means nothing either.
qint64 Count(const SqliteStatement& row, int column)
{
    return std::max<qint64>(0, row.Int(column));
}

DiscRecord DiscFrom(const SqliteStatement& row)
{
    DiscRecord disc;
    disc.label = row.String(0);
    if (!row.IsNull(1))
        disc.added = QDateTime::fromString(row.String(1), Qt::ISODate);
    disc.sourceKind = row.String(2);
    disc.sourcePath = row.String(3);
    disc.volumeSet = row.String(4);
    disc.mediumCreated = row.String(5);
    disc.mediumSerial = row.String(6);
    disc.entries = Count(row, 7);
    disc.bytes = Count(row, 8);
    disc.unreadable = Count(row, 9);
    disc.note = row.String(10);
    disc.root = row.Int(11);
    return disc;
}

void FillEntry(const SqliteStatement& row, CatalogEntry& entry)
{
    entry.Id = row.Int(0);
    entry.Name = row.String(1);
    const bool dir = row.Int(2) != 0;
    entry.Type = dir ? kDirectoryType : kFileType;
    entry.Children = dir ? Count(row, 3) : 0;
    entry.Velicina = Count(row, 4);
    entry.RawName = row.IsNull(5) ? QByteArray() : row.Blob(5);
    entry.Problem = row.IsNull(6) ? QString() : row.String(6);
}

}  // namespace

struct CatalogStore::State {
    explicit State(const QString& path) : db(path) {}
    enum class Mode { kClosed, kAbsent, kRead, kWrite };
    SqliteDatabase db;
    Mode mode = Mode::kClosed;
    QString readOnlyReason;
    QString warning;
    dev_t device = 0;  // the file opened, to notice it deleted or replaced before a write
    ino_t inode = 0;
    bool watchFile = false;
    bool scanActive = false;
    bool hasNameIndex = false;  // false only for a version-2 file that is read as it stands
    uid_t owner = 0;            // the file's, whose journals alone may be played back
    const char* readQuery = "?mode=ro";  // how a reader opened the file
};

CatalogStore::CatalogStore(QString filePath)
    : filePath_(std::move(filePath)), d(std::make_unique<State>(filePath_))
{
}

CatalogStore::~CatalogStore() = default;

bool CatalogStore::Exists() const
{
    return d->mode == State::Mode::kRead || d->mode == State::Mode::kWrite;
}

bool CatalogStore::IsReadOnly() const
{
    return d->mode != State::Mode::kWrite;
}

QString CatalogStore::ReadOnlyReason() const
{
    return d->readOnlyReason;
}

QString CatalogStore::Warning() const
{
    return d->warning;
}

Result<void> CatalogStore::Open()
{
    if (auto journal = CheckJournal(); !journal)
        return journal;
    return OpenAs(false);
}

Result<void> CatalogStore::OpenForWriting(bool create)
{
    if (auto journal = CheckJournal(); !journal)
        return journal;
    if (d->mode == State::Mode::kWrite)
        return CheckStillThere();
    return OpenAs(true, create);
}

Result<void> CatalogStore::CheckJournal()
{
    // The file stays open between operations (the window keeps it for hours), and SQLite looks
    // for a journal to play back at the start of every one: one planted meanwhile is found here.
    if (d->mode != State::Mode::kRead && d->mode != State::Mode::kWrite)
        return {};
    const Journal journal = InspectJournal(filePath_, d->owner);
    if (journal.refusal.isEmpty())
        return {};
    d->db.Close();
    d->mode = State::Mode::kClosed;
    return d->db.Failure(kCannotOpen, journal.refusal);
}

Result<void> CatalogStore::OpenAs(bool writing, bool create)
{
    using Mode = State::Mode;
    // No catalogue yet is looked for again each time: another program may have made one.
    if (d->mode == Mode::kWrite || (!writing && d->mode == Mode::kRead))
        return {};
    if (d->scanActive)
        return d->db.Failure(kCannotWrite, QStringLiteral("another disc is being written"));
    d->db.Close();
    d->mode = Mode::kClosed;
    d->readOnlyReason.clear();
    d->warning.clear();
    d->watchFile = false;

    const QByteArray path = QFile::encodeName(filePath_);
    const PathCheck check = Inspect(path);
    if (!check.refusal.isEmpty())
        return d->db.Failure(kCannotOpen, check.refusal);
    const QFileInfo info(filePath_);
    const QByteArray folder = QFile::encodeName(info.absolutePath());

    if (!check.exists) {
        if (!writing || !create) {
            d->mode = Mode::kAbsent;
            d->readOnlyReason = QStringLiteral("there is no catalogue yet");
            return {};
        }
        if (!QFileInfo::exists(info.absolutePath())) {
            // The per-user folder is the program's own to make; any other is the user's choice.
            if (info.absolutePath() != QDir(CatalogueDataFolder()).absolutePath() || !QDir().mkpath(info.absolutePath()))
                return d->db.Failure(kCannotOpen, QStringLiteral("the folder does not exist"));
        }
        d->owner = geteuid();
        if (const Journal journal = InspectJournal(filePath_, d->owner); !journal.refusal.isEmpty())
            return d->db.Failure(kCannotOpen, journal.refusal);
        // Made here rather than by SQLite, which would let the umask decide: a catalogue lists
        // what its user owns, for no one else to read. SQLite gives its journals the file's
        // mode. O_EXCL and O_NOFOLLOW: no link may appear at the path between the look above
        // and the creation.
        const int made = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0)
            return d->db.Failure(kCannotOpen, errno == EEXIST ? QStringLiteral("the file changed while it was being opened")
                                                              : QString::fromLocal8Bit(std::strerror(errno)));
        ::close(made);
        if (auto opened = d->db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW); !opened)
            return opened;
    } else {
        const bool owned = check.target.st_uid == geteuid();
        d->owner = check.target.st_uid;
        if (writing) {
            if (!Writable(path))
                return d->db.Failure(kCannotWrite, QStringLiteral("the file is read-only"));
            if (!Writable(folder))
                return d->db.Failure(kCannotWrite, QStringLiteral("its folder cannot be written to"));
            if (!owned)
                return d->db.Failure(kCannotWrite, QStringLiteral("the file belongs to another user, so it is only read"));
            // SQLite plays a journal it finds back on the first read.
            if (const Journal journal = InspectJournal(filePath_, check.target.st_uid); !journal.refusal.isEmpty())
                return d->db.Failure(kCannotOpen, journal.refusal);
            const int flags = SQLITE_OPEN_READWRITE | (check.isLink ? 0 : SQLITE_OPEN_NOFOLLOW);
            if (auto opened = d->db.Open(path, flags); !opened)
                return opened;
        } else {
            const Journal journal = InspectJournal(filePath_, check.target.st_uid);
            if (!journal.refusal.isEmpty())
                return d->db.Failure(kCannotOpen, journal.refusal);
            // Only a file that nobody can change may be read without the shared lock that
            // keeps a reader from seeing half of another program's commit: one on a medium
            // mounted read-only. A write-ahead journalled file (which Velorin leaves for a
            // rollback journal when it first writes it) is the other case: its readers make a
            // "-shm" and a "-wal" file beside it unless told it is immutable, and with no
            // "-wal" file no one is writing it.
            const bool readOnlyMedium = OnReadOnlyMedium(folder);
            const bool writeAhead = IsWriteAheadFile(path) && !QFileInfo::exists(filePath_ + QStringLiteral("-wal"));
            // A writer killed mid-transaction leaves its journal, which only a connection that
            // may write can play back; until then a reader would fail. Playing it back restores
            // the file as last committed, which is the catalogue as it stands.
            if (journal.exists && !readOnlyMedium && owned && Writable(path) && Writable(folder)) {
                SqliteDatabase recovery(filePath_);
                if (recovery.Open(path, SQLITE_OPEN_READWRITE | (check.isLink ? 0 : SQLITE_OPEN_NOFOLLOW))) {
                    sqlite3_busy_timeout(recovery.Handle(), busyTimeoutMs_);
                    // Any read plays the journal back; if it cannot, the read-only open
                    // below fails and says why.
                    (void)recovery.QueryInt("SELECT count(*) FROM sqlite_master");
                }
            }
            const bool immutable = readOnlyMedium || writeAhead;
            const char* query = immutable ? "?mode=ro&immutable=1" : "?mode=ro";
            d->readQuery = query;
            if (auto opened = d->db.Open(FileUri(filePath_, query), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI); !opened)
                return opened;
            if (readOnlyMedium && journal.exists) {
                d->warning = QStringLiteral("it is on a read-only medium beside the journal of a change that was "
                                            "never finished, which cannot be played back there: it is read as it "
                                            "stands, and may hold part of that change");
                d->readOnlyReason = d->warning;
            }
        }
        // The file SQLite opened is the one looked at.
        struct stat now {};
        if (stat(path.constData(), &now) != 0 || now.st_dev != check.target.st_dev
            || now.st_ino != check.target.st_ino) {
            d->db.Close();
            return d->db.Failure(kCannotOpen, QStringLiteral("the file changed while it was being opened"));
        }
    }
    sqlite3_busy_timeout(d->db.Handle(), busyTimeoutMs_);
    // A write-ahead journalled file from elsewhere becomes a rollback-journalled one with its
    // first writer: its readers, which may create nothing beside it, could otherwise take no
    // lock on it. Refused while another program reads it that way, which is as sound.
    if (writing)
        (void)d->db.Exec("PRAGMA journal_mode=DELETE");

    // A reader takes what it learns of the file here from one state of it.
    std::optional<SqliteReadTransaction> snapshot;
    if (!writing)
        snapshot.emplace(d->db);
    auto resolved = ResolveVersion(writing);
    snapshot.reset();
    if (!resolved) {
        d->db.Close();
        d->mode = Mode::kClosed;
        return resolved;
    }
    if (d->mode == Mode::kWrite) {
        struct stat opened {};
        if (stat(path.constData(), &opened) == 0) {
            d->device = opened.st_dev;
            d->inode = opened.st_ino;
            d->watchFile = true;
        }
    } else if (d->readOnlyReason.isEmpty()) {
        d->readOnlyReason = QStringLiteral("it was opened for reading only");
    }
    return {};
}

Result<void> CatalogStore::ResolveVersion(bool writing)
{
    using Mode = State::Mode;
    SqliteDatabase& db = d->db;
    // The first read tells a catalogue from a file that is no database at all.
    auto objects = db.QueryInt("SELECT count(*) FROM sqlite_master");
    if (!objects)
        return db.Failure(kCannotRead, objects.error().section(QStringLiteral(": "), -1));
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
    if (ours && (*version == 2 || *version == kSchemaVersion)) {
        if (auto sound = CheckSchema(int(*version)); !sound)
            return sound;
    }
    if (ours && *version == kSchemaVersion) {
        d->mode = writing ? Mode::kWrite : Mode::kRead;
        d->hasNameIndex = true;
        return {};
    }
    if (ours && *version == 2) {
        if (!writing) {
            d->mode = Mode::kRead;
            d->hasNameIndex = false;
            return {};
        }
        return MigrateToNameIndex();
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

Result<void> CatalogStore::CheckSchema(int version)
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
            if (object.since > version || name.compare(object.name, Qt::CaseInsensitive) != 0)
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
            if (type == "index" && object.since <= version && table.compare(object.name, Qt::CaseInsensitive) == 0) {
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
        if (kSchemaObjects[i].since <= version && !seen[i])
            return damaged(QStringLiteral("\"%1\" is missing").arg(QLatin1String(kSchemaObjects[i].name)));
    }
    return {};
}

Result<void> CatalogStore::ChangeFileOnce(const char* stateQuery, qint64 expected,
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
    return {};
}

Result<void> CatalogStore::CreateSchema()
{
    SqliteDatabase& db = d->db;
    for (const SchemaObject& object : kSchemaObjects) {
        const char* sql = object.sql;
        if (auto done = db.Exec(sql); !done)
            return db.Failure(QStringLiteral("Cannot create the catalogue"), done.error().section(QStringLiteral(": "), -1));
    }
    const QByteArray pragmas = QStringLiteral("PRAGMA application_id = %1; PRAGMA user_version = %2;")
                                   .arg(kApplicationId)
                                   .arg(kSchemaVersion)
                                   .toUtf8();
    return db.Exec(pragmas.constData());
}

Result<void> CatalogStore::OpenV1InMemory(const QByteArray& uri)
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
    d->readOnlyReason = QStringLiteral("it was written by an older Velorin and is read as it stands");
    return {};
}

Result<void> CatalogStore::Migrate(const char* from)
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

    while (true) {
        auto next = labels->Step(what);
        if (!next)
            return next.failure();
        if (!*next)
            break;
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
        while (true) {
            auto row = rows->Step(what);
            if (!row)
                return row.failure();
            if (!*row)
                break;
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
        }
        rows->Reset();
        finishRoot->Bind(1, rootFolders).Bind(2, bytes).Bind(3, *root);
        if (auto done = finishRoot->Run(what); !done)
            return done;
        finish->Bind(1, *root).Bind(2, entries).Bind(3, bytes).Bind(4, disc);
        if (auto done = finish->Run(what); !done)
            return done;
    }
    if (inPlace) {
        if (auto dropped = db.Exec("DROP TABLE CDDVD_release1"); !dropped)
            return dropped;
    }
    return IndexAllEntries();
}

Result<void> CatalogStore::CheckStillThere()
{
    if (!d->watchFile)
        return {};
    struct stat now {};
    const bool gone = stat(QFile::encodeName(filePath_).constData(), &now) != 0;
    if (!gone && now.st_dev == d->device && now.st_ino == d->inode)
        return {};
    // Whatever was written now would go into a file nobody can find: start afresh next time.
    d->db.Close();
    d->mode = State::Mode::kClosed;
    return d->db.Failure(kCannotWrite, gone ? QStringLiteral("the file was deleted while Velorin had it open; nothing was written")
                                            : QStringLiteral("the file was replaced while Velorin had it open; nothing was written"));
}

Result<QStringList> CatalogStore::ListVolumes()
{
    auto roots = ListDiscRoots();
    if (!roots)
        return roots.failure();
    QStringList labels;
    labels.reserve(qsizetype(roots->size()));
    for (const DiscRoot& disc : *roots)
        labels << disc.label;
    return labels;
}

namespace {

// A row of SELECT label, root, added, entries, bytes FROM discs.
CatalogStore::DiscRoot RootFrom(const SqliteStatement& row)
{
    return CatalogStore::DiscRoot{row.String(0), row.Int(1), row.String(2), Count(row, 3), Count(row, 4)};
}

}  // namespace

Result<std::vector<CatalogStore::DiscRoot>> CatalogStore::ListDiscRoots()
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    std::vector<DiscRoot> discs;
    if (!Exists())
        return discs;
    // Start-up reads this for every disc: two columns in the label's order, which its UNIQUE
    // index holds, rather than all of a disc's data (parsing 10,000 dates took longer than
    // the whole query).
    auto query = d->db.Prepare("SELECT label, root, added, entries, bytes FROM discs ORDER BY label");
    if (!query)
        return query.failure();
    if (auto walked = query->ForEachRow(kCannotRead, [&] {
        discs.push_back(RootFrom(*query));
    }); !walked)
        return walked.failure();
    return discs;
}

Result<std::optional<CatalogStore::DiscRoot>> CatalogStore::FindDiscRoot(const QString& label)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    std::optional<DiscRoot> none;
    if (!Exists())
        return none;
    auto query = d->db.Prepare("SELECT label, root, added, entries, bytes FROM discs WHERE label = ?");
    if (!query)
        return query.failure();
    const QByteArray utf8 = Utf8(label);
    query->Bind(1, utf8);
    auto row = query->Step(kCannotRead);
    if (!row)
        return row.failure();
    if (!*row)
        return none;
    return std::optional<DiscRoot>(RootFrom(*query));
}

Result<qint64> CatalogStore::DataVersion()
{
    if (!Exists())
        return qint64(0);
    return d->db.QueryInt("PRAGMA data_version");
}

Result<std::vector<DiscRecord>> CatalogStore::ListDiscs()
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    std::vector<DiscRecord> discs;
    if (!Exists())
        return discs;
    // The label's UNIQUE index holds this order: no sort, one step per disc.
    auto query = d->db.Prepare(QByteArray(QByteArray(kDiscColumns) + " ORDER BY label").constData());
    if (!query)
        return query.failure();
    if (auto walked = query->ForEachRow(kCannotRead, [&] {
        discs.push_back(DiscFrom(*query));
    }); !walked)
        return walked.failure();
    return discs;
}

Result<std::optional<DiscRecord>> CatalogStore::DiscByLabel(const QString& label)
{
    std::optional<DiscRecord> none;
    if (!Exists())
        return none;
    auto query = d->db.Prepare(QByteArray(QByteArray(kDiscColumns) + " WHERE label = ?").constData());
    if (!query)
        return query.failure();
    const QByteArray utf8 = Utf8(label);
    query->Bind(1, utf8);
    auto row = query->Step(kCannotRead);
    if (!row)
        return row.failure();
    if (*row)
        return std::optional<DiscRecord>(DiscFrom(*query));
    return none;
}

Result<std::optional<DiscRecord>> CatalogStore::FindDisc(const QString& label)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    return DiscByLabel(label);
}

Result<std::optional<qint64>> CatalogStore::FindFolder(const QString& path)
{
    return FindFolderByBytes(Utf8(path));
}

Result<std::optional<qint64>> CatalogStore::FindFolderByBytes(const QByteArray& path)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    std::optional<qint64> none;
    if (!Exists())
        return none;
    // A name is found by its bytes as read from the medium (raw) or by its text. Names that
    // differ only in bytes that are not UTF-8 show as the same text: bytes given are matched
    // first, and a name that is not UTF-8 is matched by its bytes alone, so that neither
    // folder stands in for the other.
    auto child = d->db.Prepare("SELECT id FROM entries WHERE parent = ?1 AND dir AND id > ?1"
                               " AND (raw = ?3 OR (?4 AND name = ?2))"
                               " ORDER BY raw IS NOT ?3, id LIMIT 1");
    if (!child)
        return child.failure();
    // A label may itself hold "\": every cut is a candidate, the shortest label first.
    qsizetype cut = -1;
    do {
        cut = path.indexOf('\\', cut + 1);
        const QString label = QString::fromUtf8(cut < 0 ? path : path.left(cut));
        auto disc = DiscByLabel(label);
        if (!disc)
            return disc.failure();
        if (!*disc)
            continue;
        qint64 folder = (*disc)->root;
        bool found = true;
        if (cut >= 0) {
            for (const QByteArray& name : path.mid(cut + 1).split('\\')) {
                child->Bind(1, folder).Bind(2, name).BindBlob(3, name).Bind(4, qint64(name.isValidUtf8()));
                auto row = child->Step(kCannotRead);
                if (!row)
                    return row.failure();
                found = *row;
                if (found)
                    folder = child->Int(0);
                child->Reset();
                if (!found)
                    break;
            }
        }
        if (found)
            return std::optional<qint64>(folder);
    } while (cut >= 0);
    return none;
}

Result<void> CatalogStore::ForEachChild(qint64 folderId, const std::function<void(SqliteStatement&)>& row)
{
    auto query = d->db.Prepare(kListFolder);
    if (!query)
        return query.failure();
    query->Bind(1, folderId);
    return query->ForEachRow(kCannotRead, [&] { row(*query); });
}

Result<std::vector<CatalogEntry>> CatalogStore::ListFolder(qint64 folderId)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    std::vector<CatalogEntry> entries;
    if (!Exists())
        return entries;
    // An entry given twice (a damaged index) comes twice in a row, by the order of the query.
    bool twice = false;
    auto listed = ForEachChild(folderId, [&](SqliteStatement& row) {
        if (!entries.empty() && entries.back().Id == row.Int(0))
            twice = true;
        if (twice)
            return;
        CatalogEntry entry;
        FillEntry(row, entry);
        entries.push_back(std::move(entry));
    });
    if (!listed)
        return listed.failure();
    if (twice)
        return WalkOverrun();
    return entries;
}

Result<std::vector<CatalogEntry>> CatalogStore::ListChildren(const QString& path)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    // The folder found and its entries from one state of the file.
    SqliteReadTransaction snapshot(d->db);
    auto folder = FindFolder(path);
    if (!folder)
        return folder.failure();
    if (!*folder)
        return std::vector<CatalogEntry>();
    auto entries = ListFolder(**folder);
    if (!entries)
        return entries;
    const QString volume = VolumeOfPath(path);
    for (CatalogEntry& entry : *entries) {
        entry.Volume = volume;
        entry.Parent = path;
    }
    return entries;
}

Result<qint64> CatalogStore::WalkBound(qint64 root)
{
    // A sound walk of a disc meets each entry numbered after its root at most once, so that is
    // what bounds it: on a damaged b-tree the same rows can come back again and again, which
    // the numbers rising along every link does not stop. The disc's own count of entries is
    // not the bound, since a file from elsewhere may say anything there (check says so).
    auto highest = d->db.QueryInt("SELECT max(id) FROM entries");
    if (!highest)
        return highest.failure();
    return std::max<qint64>(0, *highest - root);
}

Error CatalogStore::WalkOverrun() const
{
    return d->db.Failure(kCannotRead, QStringLiteral("the file is damaged: a disc's folders lead to entries more often "
                                                     "than the file holds them (\"check\" tells more)"));
}

Result<qint64> CatalogStore::CountVolumeEntries(const QString& label)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    auto disc = DiscByLabel(label);
    if (!disc)
        return disc.failure();
    if (!*disc)
        return 0;
    auto bound = WalkBound((*disc)->root);
    if (!bound)
        return bound.failure();
    // Counted by the same walk as ListVolumeEntries, not taken from the disc's row: a file
    // from elsewhere may say anything there, and a report's progress must end where its
    // records do. Both the folders and the entries stop one past the bound.
    auto count = d->db.Prepare(
        "WITH RECURSIVE folder (id) AS ("
        " SELECT ?1"
        " UNION ALL"
        " SELECT e.id FROM entries AS e JOIN folder AS f ON e.parent = f.id WHERE e.dir AND e.id > f.id"
        " LIMIT ?2 + 2)"
        " SELECT (SELECT count(*) - count(DISTINCT id) FROM folder) + (SELECT count(*) FROM folder),"
        "  (SELECT count(*) FROM (SELECT 1 FROM folder AS f JOIN entries AS e ON e.parent = f.id AND e.id > f.id"
        "   LIMIT ?2 + 1))");
    if (!count)
        return count.failure();
    count->Bind(1, (*disc)->root).Bind(2, *bound);
    auto row = count->Step(kCannotRead);
    if (!row)
        return row.failure();
    // A folder met twice (which the first count adds to the number of folders) is as damaged
    // as a walk past the bound.
    if (count->Int(0) > *bound + 1 || count->Int(1) > *bound)
        return WalkOverrun();
    return count->Int(1);
}

Result<void> CatalogStore::ListVolumeEntries(const QString& label,
                                             const std::function<void(const CatalogEntry&)>& row)
{
    if (auto opened = Open(); !opened)
        return opened;
    SqliteReadTransaction snapshot(d->db);
    auto disc = DiscByLabel(label);
    if (!disc)
        return disc.failure();
    if (!*disc)
        return {};
    auto bound = WalkBound((*disc)->root);
    if (!bound)
        return bound.failure();

    // The report goes by Parent text, folder by folder, in the order of the folders' paths as
    // SQLite orders texts (their UTF-8 bytes). The disc's folders come from one walk down the
    // parent index, each with its folder and name only: a path is as long as its depth, so
    // holding or sorting every folder's path would grow with the square of the depth.
    auto folders = d->db.Prepare(
        "WITH RECURSIVE folder (id, parent, name) AS ("
        " SELECT ?1, 0, ''"
        " UNION ALL"
        " SELECT e.id, e.parent, e.name FROM entries AS e JOIN folder AS f"
        "  ON e.parent = f.id WHERE e.dir AND e.id > f.id"
        " LIMIT ?2 + 2)"
        " SELECT id, parent, name FROM folder");
    if (!folders)
        return folders.failure();
    folders->Bind(1, (*disc)->root).Bind(2, *bound);
    struct Folder {
        qint64 id;
        QByteArray name;
    };
    std::vector<Folder> nodes;
    std::unordered_map<qint64, std::vector<size_t>> inFolder;  // a folder's number to its folders
    std::unordered_set<qint64> known;
    bool twice = false;
    if (auto walked = folders->ForEachRow(kCannotRead, [&] {
        const qint64 id = folders->Int(0);
        // A folder met twice is a damaged index, which would list it twice.
        if (!known.insert(id).second) {
            twice = true;
            return;
        }
        if (!nodes.empty())
            inFolder[folders->Int(1)].push_back(nodes.size());
        nodes.push_back(Folder{id, folders->Text(2).toByteArray()});
    }); !walked)
        return walked.failure();
    if (twice || qint64(known.size()) > *bound + 1)
        return WalkOverrun();

    // Only entries numbered after their folder, as every other walk takes them.
    auto children = d->db.Prepare(
        "SELECT id, name, dir, children, size, raw, problem FROM entries WHERE parent = ?1 AND id > ?1"
        " ORDER BY dir DESC, name COLLATE NOCASE, name, id");
    if (!children)
        return children.failure();
    CatalogEntry entry;
    entry.Volume = label;
    QByteArray path = Utf8(label);
    qint64 listed = 0;
    const auto list = [&](qint64 folderId) -> Result<void> {
        entry.Parent = QString::fromUtf8(path);
        children->Bind(1, folderId);
        bool overrun = false;
        qint64 previous = 0;
        auto walked = children->ForEachRow(kCannotRead, [&] {
            // An entry given twice comes twice in a row, by the order of the query.
            if (overrun || ++listed > *bound || children->Int(0) == previous) {
                overrun = true;
                return;
            }
            previous = children->Int(0);
            FillEntry(*children, entry);
            row(entry);
        });
        children->Reset();
        if (!walked)
            return walked;
        if (overrun)
            return WalkOverrun();
        return {};
    };

    // Paths in order without making them all: below a folder whose path is P, a sub-folder
    // named n has the path P\n, and what it holds P\n\..., so among the sub-folders' paths and
    // theirs the order is that of the texts "n" (the sub-folder) and "n\" (everything below
    // it), sorted. Sub-folders of one name share their paths, so they go together, by number.
    struct Step {
        QByteArray key;
        bool below = false;          // everything below the folders, rather than the folders
        std::vector<size_t> folders;  // of one name, by number
    };
    struct Level {
        std::vector<Step> steps;
        size_t next = 0;
        qsizetype pathSize = 0;
    };
    const auto levelBelow = [&](const std::vector<size_t>& group, qsizetype pathSize) {
        Level level;
        level.pathSize = pathSize;
        std::vector<size_t> subFolders;
        for (const size_t folder : group) {
            if (auto found = inFolder.find(nodes[folder].id); found != inFolder.end())
                subFolders.insert(subFolders.end(), found->second.begin(), found->second.end());
        }
        std::sort(subFolders.begin(), subFolders.end(), [&](size_t a, size_t b) {
            const int order = nodes[a].name.compare(nodes[b].name);
            return order != 0 ? order < 0 : nodes[a].id < nodes[b].id;
        });
        for (size_t i = 0; i < subFolders.size();) {
            size_t end = i + 1;
            while (end < subFolders.size() && nodes[subFolders[end]].name == nodes[subFolders[i]].name)
                ++end;
            std::vector<size_t> sameName(subFolders.begin() + qsizetype(i), subFolders.begin() + qsizetype(end));
            const QByteArray& name = nodes[subFolders[i]].name;
            level.steps.push_back(Step{name, false, sameName});
            level.steps.push_back(Step{name + '\\', true, std::move(sameName)});
            i = end;
        }
        std::sort(level.steps.begin(), level.steps.end(), [](const Step& a, const Step& b) {
            const int order = a.key.compare(b.key);
            return order != 0 ? order < 0 : !a.below && b.below;
        });
        return level;
    };

    if (auto listedRoot = list((*disc)->root); !listedRoot)
        return listedRoot;
    std::vector<Level> levels;
    if (!nodes.empty())
        levels.push_back(levelBelow({0}, path.size()));
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.steps.size()) {
            levels.pop_back();
            continue;
        }
        Step& step = level.steps[level.next++];
        path.truncate(level.pathSize);
        path += '\\';
        path += nodes[step.folders.front()].name;
        if (step.below) {
            Level below = levelBelow(step.folders, path.size());
            levels.push_back(std::move(below));  // `level` and `step` end here
            continue;
        }
        for (const size_t folder : step.folders) {
            if (auto listedFolder = list(nodes[folder].id); !listedFolder)
                return listedFolder;
        }
    }
    return {};
}

Result<void> CatalogStore::InsertEntry(const CatalogEntry& entry)
{
    if (auto opened = OpenForWriting(); !opened)
        return opened;
    SqliteDatabase& db = d->db;
    auto transaction = SqliteTransaction::Begin(db, kCannotWrite);
    if (!transaction)
        return transaction.failure();
    auto disc = DiscByLabel(entry.Volume);
    if (!disc)
        return disc.failure();
    const QByteArray label = Utf8(entry.Volume);
    auto insert = db.Prepare("INSERT INTO entries (parent, name, dir, children, size, raw, problem)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!insert)
        return insert.failure();
    qint64 discId = 0;
    qint64 root = 0;
    if (*disc) {
        root = (*disc)->root;
        auto id = db.Prepare("SELECT id FROM discs WHERE label = ?");
        if (!id)
            return id.failure();
        id->Bind(1, label);
        if (auto row = id->Step(kCannotRead); !row)
            return row.failure();
        discId = id->Int(0);
    } else {
        auto add = db.Prepare("INSERT INTO discs (label, added) VALUES (?, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))");
        if (!add)
            return add.failure();
        add->Bind(1, label);
        if (auto done = add->Run(kCannotWrite); !done)
            return done;
        discId = db.LastInsertId();
        insert->BindNull(1).Bind(2, QByteArrayView("")).Bind(3, qint64(1)).Bind(4, qint64(0)).Bind(5, qint64(0));
        if (auto done = insert->Run(kCannotWrite); !done)
            return done;
        root = db.LastInsertId();
        auto setRoot = db.Prepare("UPDATE discs SET root = ? WHERE id = ?");
        if (!setRoot)
            return setRoot.failure();
        setRoot->Bind(1, root).Bind(2, discId);
        if (auto done = setRoot->Run(kCannotWrite); !done)
            return done;
    }

    // The folders on the way down the entry's Parent, made where missing.
    auto child = db.Prepare("SELECT id FROM entries WHERE parent = ?1 AND name = ?2 AND dir AND id > ?1 ORDER BY id LIMIT 1");
    if (!child)
        return child.failure();
    qint64 parent = root;
    qint64 made = 0;
    NameGramWriter names(db);
    const QString relative = entry.Parent.startsWith(entry.Volume) ? entry.Parent.mid(entry.Volume.size()) : entry.Parent;
    for (const QString& name : relative.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        const QByteArray utf8 = Utf8(name);
        child->Bind(1, parent).Bind(2, utf8);
        auto row = child->Step(kCannotRead);
        if (!row)
            return row.failure();
        const qint64 found = *row ? child->Int(0) : 0;
        child->Reset();
        if (found) {
            parent = found;
            continue;
        }
        insert->Bind(1, parent).Bind(2, utf8).Bind(3, qint64(1)).Bind(4, qint64(0)).Bind(5, qint64(0)).BindNull(6).BindNull(7);
        if (auto done = insert->Run(kCannotWrite); !done)
            return done;
        parent = db.LastInsertId();
        ++made;
        if (auto indexed = names.Add(root, parent, name); !indexed)
            return indexed;
    }
    const QByteArray name = Utf8(entry.Name);
    const QByteArray problem = Utf8(entry.Problem);
    insert->Bind(1, parent).Bind(2, name).Bind(3, qint64(entry.IsDirectory())).Bind(4, entry.IsDirectory() ? entry.Children : 0)
        .Bind(5, entry.Velicina).BindBlob(6, entry.RawName);
    if (entry.Problem.isEmpty())
        insert->BindNull(7);
    else
        insert->Bind(7, problem);
    if (auto done = insert->Run(kCannotWrite); !done)
        return done;
    if (auto indexed = names.Add(root, db.LastInsertId(), entry.Name); !indexed)
        return indexed;
    if (auto indexed = names.Flush(); !indexed)
        return indexed;
    const bool inRoot = parent == root;
    auto totals = db.Prepare("UPDATE discs SET entries = entries + ?, bytes = bytes + ? WHERE id = ?");
    auto rootTotals = db.Prepare("UPDATE entries SET children = children + ?, size = size + ? WHERE id = ?");
    if (!totals || !rootTotals)
        return totals ? rootTotals.failure() : totals.failure();
    totals->Bind(1, 1 + made).Bind(2, inRoot ? entry.Velicina : 0).Bind(3, discId);
    rootTotals->Bind(1, inRoot ? qint64(entry.IsDirectory()) : qint64(made > 0))
        .Bind(2, inRoot ? entry.Velicina : 0).Bind(3, root);
    if (auto done = totals->Run(kCannotWrite); !done)
        return done;
    if (auto done = rootTotals->Run(kCannotWrite); !done)
        return done;
    return (*transaction)->Commit(kCannotWrite);
}

Result<std::unique_ptr<ScanTransaction>> CatalogStore::BeginScan(const DiscRecord& disc)
{
    return StartDiscWrite(disc, nullptr);
}

Result<std::unique_ptr<ScanTransaction>> CatalogStore::StartDiscWrite(const DiscRecord& disc, const QString* replacing)
{
    if (auto opened = OpenForWriting(); !opened)
        return opened.failure();
    if (d->scanActive)
        return d->db.Failure(kCannotWrite, QStringLiteral("another disc is being written"));
    SqliteDatabase& db = d->db;
    std::unique_ptr<ScanTransaction> scan(new ScanTransaction(*this));
    // BEGIN IMMEDIATE takes the write lock now (waiting up to the busy timeout), so a locked
    // file is found before the first row instead of at the commit.
    auto transaction = SqliteTransaction::Begin(db, kCannotWrite);
    if (!transaction)
        return transaction.failure();
    scan->transaction_ = std::move(*transaction);

    if (replacing) {
        // The old rows go in the transaction that writes the new ones: until the commit,
        // every reader sees the disc as it was, and a scan that fails takes nothing with it.
        auto old = DiscForChange(*replacing);
        if (!old)
            return old.failure();
        if (auto deleted = DeleteTree(old->second.root); !deleted)
            return deleted.failure();
        auto update = db.Prepare("UPDATE discs SET label = ?, source_kind = ?, source_path = ?, volume_set = ?,"
                                 " medium_created = ?, medium_serial = ?, root = 0, entries = 0, bytes = 0,"
                                 " unreadable = 0 WHERE id = ?");
        if (!update)
            return update.failure();
        const QByteArray texts[] = {Utf8(disc.label), Utf8(disc.sourceKind), Utf8(disc.sourcePath),
                                    Utf8(disc.volumeSet), Utf8(disc.mediumCreated), Utf8(disc.mediumSerial)};
        for (int i = 0; i < 6; ++i)
            update->Bind(i + 1, texts[i]);
        update->Bind(7, old->first);
        if (auto done = update->Run(kCannotWrite); !done)
            return done.kind() == ErrorKind::kDuplicateLabel ? LabelTaken(disc.label) : done.failure();
        scan->disc_ = old->first;
    } else {
        // The disc's row first: the label's UNIQUE index decides, inside this transaction, which
        // of two adds of one label goes in.
        auto add = db.Prepare("INSERT INTO discs (label, added, source_kind, source_path, volume_set,"
                              " medium_created, medium_serial, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        if (!add)
            return add.failure();
        const QByteArray texts[] = {Utf8(disc.label),
                                    Utf8((disc.added.isValid() ? disc.added : QDateTime::currentDateTimeUtc())
                                             .toUTC()
                                             .toString(Qt::ISODate)),
                                    Utf8(disc.sourceKind),
                                    Utf8(disc.sourcePath),
                                    Utf8(disc.volumeSet),
                                    Utf8(disc.mediumCreated),
                                    Utf8(disc.mediumSerial),
                                    Utf8(disc.note)};
        for (int i = 0; i < 8; ++i)
            add->Bind(i + 1, texts[i]);
        if (auto done = add->Run(kCannotWrite); !done)
            return done.kind() == ErrorKind::kDuplicateLabel ? LabelTaken(disc.label) : done.failure();
        scan->disc_ = db.LastInsertId();
    }

    auto insert = db.Prepare("INSERT INTO entries (parent, name, dir, children, size, raw, problem)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!insert)
        return insert.failure();
    scan->insert_ = std::make_unique<SqliteStatement>(std::move(*insert));
    scan->insert_->BindNull(1).Bind(2, QByteArrayView("")).Bind(3, qint64(1)).Bind(4, qint64(0)).Bind(5, qint64(0))
        .BindNull(6).BindNull(7);
    if (auto done = scan->insert_->Run(kCannotWrite); !done)
        return done.failure();
    scan->root_ = db.LastInsertId();
    scan->names_ = std::make_unique<NameGramWriter>(db);
    d->scanActive = true;
    return scan;
}

ScanTransaction::ScanTransaction(CatalogStore& store) : store_(store) {}

ScanTransaction::~ScanTransaction()
{
    Rollback();
}

Result<qint64> ScanTransaction::Insert(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8)
{
    if (!transaction_)
        return store_.d->db.Failure(kCannotWrite, QStringLiteral("the scan has ended"));
    // The name's bytes stay alive until the step, so SQLite need not copy them.
    name_ = nameUtf8.isNull() ? entry.Name.toUtf8() : nameUtf8;
    const bool dir = entry.IsDirectory();
    insert_->Bind(1, parent).Bind(2, name_).Bind(3, qint64(dir)).Bind(4, dir ? entry.Children : 0)
        .Bind(5, entry.Velicina).BindBlob(6, entry.RawName);
    if (entry.Problem.isEmpty()) {
        insert_->BindNull(7);
    } else {
        problem_ = entry.Problem.toUtf8();
        insert_->Bind(7, problem_);
        ++unreadable_;
    }
    if (auto done = insert_->Run(kCannotWrite); !done)
        return done.failure();
    ++entries_;
    const qint64 id = store_.d->db.LastInsertId();
    if (auto indexed = names_->Add(root_, id, entry.Name); !indexed)
        return indexed.failure();
    return id;
}

Result<void> ScanTransaction::MarkUnreadable(qint64 folderId, const QString& reason)
{
    if (!transaction_)
        return store_.d->db.Failure(kCannotWrite, QStringLiteral("the scan has ended"));
    auto mark = store_.d->db.Prepare("UPDATE entries SET problem = ? WHERE id = ? AND problem IS NULL");
    if (!mark)
        return mark.failure();
    const QByteArray utf8 = reason.toUtf8();
    mark->Bind(1, utf8).Bind(2, folderId);
    if (auto done = mark->Run(kCannotWrite); !done)
        return done;
    unreadable_ += sqlite3_changes(store_.d->db.Handle());
    return {};
}

Result<void> ScanTransaction::Commit(qint64 rootChildren, qint64 bytes)
{
    if (!transaction_)
        return store_.d->db.Failure(kCannotWrite, QStringLiteral("the scan has ended"));
    SqliteDatabase& db = store_.d->db;
    auto root = db.Prepare("UPDATE entries SET children = ?, size = ? WHERE id = ?");
    auto disc = db.Prepare("UPDATE discs SET root = ?, entries = ?, bytes = ?, unreadable = ? WHERE id = ?");
    Result<void> done = !root ? Result<void>(root.failure()) : !disc ? Result<void>(disc.failure()) : Result<void>();
    if (done)
        done = names_->Flush();
    if (done) {
        root->Bind(1, rootChildren).Bind(2, bytes).Bind(3, root_);
        done = root->Run(kCannotWrite);
    }
    if (done) {
        disc->Bind(1, root_).Bind(2, entries_).Bind(3, bytes).Bind(4, unreadable_).Bind(5, disc_);
        done = disc->Run(kCannotWrite);
    }
    insert_.reset();
    names_.reset();
    if (done)
        done = transaction_->Commit(kCannotWrite);
    transaction_.reset();
    store_.d->scanActive = false;
    return done;
}

void ScanTransaction::Rollback()
{
    insert_.reset();
    names_.reset();
    if (transaction_) {
        transaction_.reset();  // rolls back
        store_.d->scanActive = false;
    }
}

// Managing discs. Every change opens for writing (creating nothing: a missing catalogue holds
// no disc to change), runs in one IMMEDIATE transaction and commits once.

Result<std::pair<qint64, DiscRecord>> CatalogStore::DiscForChange(const QString& label)
{
    auto disc = DiscByLabel(label);
    if (!disc)
        return disc.failure();
    if (!*disc)
        return Error{QStringLiteral("There is no disc labelled \"%1\" in the catalogue \"%2\"")
                         .arg(label, QDir::toNativeSeparators(filePath_)),
                     ErrorKind::kNoSuchDisc};
    auto id = d->db.Prepare("SELECT id FROM discs WHERE label = ?");
    if (!id)
        return id.failure();
    const QByteArray utf8 = Utf8(label);
    id->Bind(1, utf8);
    auto row = id->Step(kCannotRead);
    if (!row)
        return row.failure();
    return std::pair<qint64, DiscRecord>(id->Int(0), std::move(**disc));
}

Error CatalogStore::LabelTaken(const QString& label) const
{
    return Error{QStringLiteral("A disc labelled \"%1\" is in the catalogue \"%2\" already")
                     .arg(label, QDir::toNativeSeparators(filePath_)),
                 ErrorKind::kDuplicateLabel};
}

Result<std::pair<std::unique_ptr<SqliteTransaction>, std::pair<qint64, DiscRecord>>>
CatalogStore::BeginChange(const QString& label)
{
    if (auto opened = OpenForWriting(false); !opened)
        return opened.failure();
    if (!Exists())
        return DiscForChange(label).failure();
    auto transaction = SqliteTransaction::Begin(d->db, kCannotWrite);
    if (!transaction)
        return transaction.failure();
    auto disc = DiscForChange(label);
    if (!disc)
        return disc.failure();
    return std::pair(std::move(*transaction), std::move(*disc));
}

Result<void> CatalogStore::DeleteTree(qint64 root)
{
    // Only links from a folder to an entry numbered after it are followed, as every walk of
    // the store does, so no file can make this loop.
    // The folders are found before the first row goes (SQLite evaluates the subquery first),
    // then each folder's entries come off the parent index.
    // The walk is bounded as every walk is; one that would go past the bound is a damaged
    // file, and nothing of it is deleted.
    auto bound = WalkBound(root);
    if (!bound)
        return bound.failure();
    auto count = d->db.Prepare(
        "WITH RECURSIVE tree (id) AS ("
        " SELECT ?1"
        " UNION ALL"
        " SELECT e.id FROM entries AS e JOIN tree AS t ON e.parent = t.id WHERE e.dir AND e.id > t.id"
        " LIMIT ?2 + 2)"
        " SELECT count(*) FROM tree");
    auto below = d->db.Prepare(
        "WITH RECURSIVE tree (id) AS ("
        " SELECT ?1"
        " UNION ALL"
        " SELECT e.id FROM entries AS e JOIN tree AS t ON e.parent = t.id WHERE e.dir AND e.id > t.id"
        " LIMIT ?2 + 1)"
        " DELETE FROM entries WHERE parent IN tree AND id > parent");
    auto self = d->db.Prepare("DELETE FROM entries WHERE id = ?");
    if (!count || !below || !self)
        return !count ? count.failure() : below ? self.failure() : below.failure();
    count->Bind(1, root).Bind(2, *bound);
    auto counted = count->Step(kCannotRead);
    if (!counted)
        return counted.failure();
    if (count->Int(0) > *bound + 1)
        return WalkOverrun();
    count->Reset();
    below->Bind(1, root).Bind(2, *bound);
    if (auto done = below->Run(kCannotWrite); !done)
        return done;
    self->Bind(1, root);
    if (auto done = self->Run(kCannotWrite); !done)
        return done;
    // The name index follows the entries, in the same transaction.
    return DropNameIndex(root);
}

Result<void> CatalogStore::RenameDisc(const QString& from, const QString& to)
{
    if (const QString refusal = TypedLabelRefusal(to); !refusal.isEmpty())
        return Error{QStringLiteral("Cannot rename the disc \"%1\" to \"%2\": %3").arg(from, to, refusal),
                     ErrorKind::kRefusedLabel};
    auto change = BeginChange(from);
    if (!change)
        return change.failure();
    auto& [transaction, disc] = *change;
    if (from == to)
        return {};
    auto rename = d->db.Prepare("UPDATE discs SET label = ? WHERE id = ?");
    if (!rename)
        return rename.failure();
    const QByteArray utf8 = Utf8(to);
    rename->Bind(1, utf8).Bind(2, disc.first);
    if (auto done = rename->Run(kCannotWrite); !done) {
        return done.kind() == ErrorKind::kDuplicateLabel ? Result<void>(LabelTaken(to)) : done;
    }
    return transaction->Commit(kCannotWrite);
}

Result<void> CatalogStore::DeleteDisc(const QString& label)
{
    auto change = BeginChange(label);
    if (!change)
        return change.failure();
    auto& [transaction, disc] = *change;
    if (auto deleted = DeleteTree(disc.second.root); !deleted)
        return deleted;
    auto remove = d->db.Prepare("DELETE FROM discs WHERE id = ?");
    if (!remove)
        return remove.failure();
    remove->Bind(1, disc.first);
    if (auto done = remove->Run(kCannotWrite); !done)
        return done;
    return transaction->Commit(kCannotWrite);
}

Result<void> CatalogStore::SetNote(const QString& label, const QString& note)
{
    auto change = BeginChange(label);
    if (!change)
        return change.failure();
    auto& [transaction, disc] = *change;
    auto update = d->db.Prepare("UPDATE discs SET note = ? WHERE id = ?");
    if (!update)
        return update.failure();
    const QByteArray utf8 = Utf8(note);
    update->Bind(1, utf8).Bind(2, disc.first);
    if (auto done = update->Run(kCannotWrite); !done)
        return done;
    return transaction->Commit(kCannotWrite);
}

Result<std::unique_ptr<ScanTransaction>> CatalogStore::BeginRescan(const QString& label, const DiscRecord& disc)
{
    if (auto opened = OpenForWriting(false); !opened)
        return opened.failure();
    if (!Exists())
        return DiscForChange(label).failure();
    return StartDiscWrite(disc, &label);
}

// The integrity check. Reachable means what every walk of the store follows: from a disc's
// root row down through folders, each entry numbered after the folder that holds it.
Result<std::vector<CatalogFinding>> CatalogStore::CheckIntegrity()
{
    using Kind = CatalogFinding::Kind;
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    std::vector<CatalogFinding> findings;
    if (!Exists())
        return findings;
    SqliteDatabase& db = d->db;
    const QString what = QStringLiteral("Cannot check the catalogue");
    const auto quoted = [](const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    // Each query's rows, one at a time; false from `row` is never needed, so none is taken.
    const auto forEach = [&](const char* sql, const std::function<void(SqliteStatement&)>& row,
                             const std::function<void(SqliteStatement&)>& bind = {}) -> Result<void> {
        auto query = db.Prepare(sql);
        if (!query)
            return query.failure();
        if (bind)
            bind(*query);
        return query->ForEachRow(what, [&] { row(*query); });
    };

    // SQLite's own word first: with damaged pages, what the queries below read means little.
    bool sound = true;
    auto pages = forEach("PRAGMA integrity_check", [&](SqliteStatement& row) {
        const QString text = row.String(0);
        if (text == QLatin1String("ok"))
            return;
        sound = false;
        // One complaint may hold several, a line each.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            findings.push_back({Kind::kFile, 0, {}, QStringLiteral("SQLite: %1").arg(line)});
    });
    if (!pages) {
        findings.push_back({Kind::kFile, 0, {}, pages.error()});
        return findings;
    }
    if (!sound)
        return findings;

    // Entries without a folder: the number they name is no entry, or a file.
    auto orphans = forEach(
        "SELECT e.id, e.name, e.parent, p.id IS NOT NULL FROM entries AS e LEFT JOIN entries AS p"
        " ON p.id = e.parent WHERE e.parent IS NOT NULL AND (p.id IS NULL OR NOT p.dir) ORDER BY e.id",
        [&](SqliteStatement& row) {
            const qint64 parent = row.Int(2);
            findings.push_back({Kind::kOrphan, row.Int(0), {},
                                QStringLiteral("entry %1 %2: its folder, entry %3, %4")
                                    .arg(row.Int(0))
                                    .arg(quoted(row.String(1)))
                                    .arg(parent)
                                    .arg(row.Int(3) ? QStringLiteral("is a file") : QStringLiteral("does not exist"))});
        });
    if (!orphans)
        return orphans.failure();
    auto roots = forEach(
        "SELECT id, name FROM entries WHERE parent IS NULL AND id NOT IN (SELECT root FROM discs) ORDER BY id",
        [&](SqliteStatement& row) {
            findings.push_back({Kind::kOrphan, row.Int(0), {},
                                QStringLiteral("entry %1 %2 has no folder and is no disc's root")
                                    .arg(row.Int(0))
                                    .arg(quoted(row.String(1)))});
        });
    if (!roots)
        return roots.failure();

    // Entries in a folder that no walk from a disc's root arrives at.
    auto unreachable = forEach(
        "WITH RECURSIVE reach (id) AS ("
        "  SELECT e.id FROM discs AS d JOIN entries AS e ON e.id = d.root WHERE e.dir AND e.parent IS NULL"
        "  UNION ALL"
        "  SELECT e.id FROM reach AS r JOIN entries AS p ON p.id = r.id AND p.dir"
        "   JOIN entries AS e ON e.parent = r.id AND e.id > r.id"
        "  LIMIT (SELECT count(*) FROM entries) + 1)"
        " SELECT e.id, e.name, e.parent FROM entries AS e JOIN entries AS p ON p.id = e.parent AND p.dir"
        " WHERE e.id NOT IN (SELECT id FROM reach) ORDER BY e.id",
        [&](SqliteStatement& row) {
            const qint64 id = row.Int(0);
            const qint64 parent = row.Int(2);
            findings.push_back({Kind::kUnreachable, id, {},
                                id < parent ? QStringLiteral("entry %1 %2 is numbered before its folder, entry %3, "
                                                             "so no walk of a disc reaches it")
                                                  .arg(id)
                                                  .arg(quoted(row.String(1)))
                                                  .arg(parent)
                                            : QStringLiteral("entry %1 %2 is in folder %3, which is below no disc's root")
                                                  .arg(id)
                                                  .arg(quoted(row.String(1)))
                                                  .arg(parent)});
        });
    if (!unreachable)
        return unreachable.failure();

    // Each disc: its root, then its totals and every folder's, from one pass over its rows.
    auto discs = ListDiscs();
    if (!discs)
        return discs.failure();
    const auto add = [](qint64 sum, qint64 value) {
        qint64 result = 0;
        return __builtin_add_overflow(sum, value, &result) ? std::numeric_limits<qint64>::max() : result;
    };
    auto rootRow = db.Prepare("SELECT name, dir, parent IS NULL, children, size FROM entries WHERE id = ?");
    if (!rootRow)
        return rootRow.failure();
    for (const DiscRecord& disc : *discs) {
        const QString label = quoted(disc.label);
        rootRow->Bind(1, disc.root);
        auto found = rootRow->Step(what);
        if (!found)
            return found.failure();
        const bool rootSound = *found && rootRow->Int(1) && rootRow->Int(2);
        struct Folder {
            qint64 id;
            QString name;
            qint64 children;
            qint64 size;
            bool unreadable;
        };
        std::vector<Folder> folders;
        if (rootSound)
            folders.push_back({disc.root, QString(), Count(*rootRow, 3), Count(*rootRow, 4), false});
        rootRow->Reset();
        if (!rootSound) {
            findings.push_back({Kind::kDisc, 0, disc.label,
                                *found ? QStringLiteral("disc %1: its root, entry %2, is not a folder without a folder")
                                             .arg(label)
                                             .arg(disc.root)
                                       : QStringLiteral("disc %1: its root, entry %2, does not exist").arg(label).arg(disc.root)});
            continue;
        }

        auto bound = WalkBound(disc.root);
        if (!bound)
            return bound.failure();
        struct Contents {
            qint64 subFolders = 0;
            qint64 bytes = 0;
        };
        QHash<qint64, Contents> contents;
        qint64 entries = 0;
        qint64 unreadable = 0;
        auto walked = forEach(
            "WITH RECURSIVE folder (id) AS ("
            "  SELECT ?1"
            "  UNION ALL"
            "  SELECT e.id FROM entries AS e JOIN folder AS f ON e.parent = f.id WHERE e.dir AND e.id > f.id"
            "  LIMIT ?2 + 2)"
            " SELECT f.id, e.id, e.name, e.dir, e.children, e.size, e.problem IS NOT NULL"
            " FROM folder AS f JOIN entries AS e ON e.parent = f.id AND e.id > f.id LIMIT ?2 + 1",
            [&](SqliteStatement& row) {
                const bool dir = row.Int(3) != 0;
                const qint64 size = Count(row, 5);
                Contents& in = contents[row.Int(0)];
                in.subFolders += dir;
                in.bytes = add(in.bytes, size);
                ++entries;
                if (dir) {
                    const bool problem = row.Int(6) != 0;
                    unreadable += problem;
                    folders.push_back({row.Int(1), row.String(2), Count(row, 4), size, problem});
                }
            },
            [&](SqliteStatement& query) { query.Bind(1, disc.root).Bind(2, *bound); });
        if (!walked)
            return walked.failure();
        if (entries > *bound) {
            findings.push_back({Kind::kFile, 0, disc.label,
                                QStringLiteral("disc %1: its folders lead to more entries than the file holds").arg(label)});
            continue;
        }

        const auto differs = [&](const QString& what, qint64 stored, qint64 found) {
            findings.push_back({Kind::kDisc, 0, disc.label,
                                QStringLiteral("disc %1: %2 %3 stored, %4 found below its root")
                                    .arg(label, what)
                                    .arg(stored)
                                    .arg(found)});
        };
        if (disc.entries != entries)
            differs(QStringLiteral("entries"), disc.entries, entries);
        // The disc's bytes are its root's size, as a scan writes them: a folder that could not
        // be read counts with the size its folder had when the disc was added.
        const qint64 bytes = contents.value(disc.root).bytes;
        if (disc.bytes != bytes)
            differs(QStringLiteral("bytes"), disc.bytes, bytes);
        if (disc.unreadable != unreadable)
            differs(QStringLiteral("unreadable folders"), disc.unreadable, unreadable);

        // A folder that could not be read holds what could be read of it, if anything.
        for (const Folder& folder : folders) {
            if (folder.unreadable)
                continue;
            const Contents in = contents.value(folder.id);
            const QString shown = folder.id == disc.root ? QStringLiteral("the root of disc %1").arg(label)
                                                         : QStringLiteral("folder %1 (entry %2) of disc %3")
                                                               .arg(quoted(folder.name))
                                                               .arg(folder.id)
                                                               .arg(label);
            if (folder.children != in.subFolders)
                findings.push_back({Kind::kFolder, folder.id, disc.label,
                                    QStringLiteral("%1: %2 sub-folders stored, %3 found")
                                        .arg(shown)
                                        .arg(folder.children)
                                        .arg(in.subFolders)});
            if (folder.size != in.bytes)
                findings.push_back({Kind::kFolder, folder.id, disc.label,
                                    QStringLiteral("%1: size %2 stored, %3 found in its contents")
                                        .arg(shown)
                                        .arg(folder.size)
                                        .arg(in.bytes)});
        }
    }
    return findings;
}

// ---- Finding names ----

Result<void> CatalogStore::MigrateToNameIndex()
{
    // Version 2 to 3: the name index, built over every disc in one transaction, so that a
    // kill midway leaves the file at version 2 as it was.
    return ChangeFileOnce("PRAGMA user_version", 2, [this]() -> Result<void> {
        SqliteDatabase& db = d->db;
        const QByteArray version = QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion).toUtf8();
        for (const char* sql : {kNameIndexSchema, version.constData()}) {
            if (auto done = db.Exec(sql); !done)
                return done;
        }
        return IndexAllEntries();
    });
}

template <typename Row>
Result<void> CatalogStore::ForEachDiscEntry(const QString& what, Row&& row)
{
    // One pass in the table's own order, no sort: a folder comes before what it holds, so its
    // disc is known by the time its entries come.
    SqliteDatabase& db = d->db;
    auto roots = db.Prepare("SELECT root FROM discs");
    auto rows = db.Prepare("SELECT id, parent, name, dir, children, size, raw, problem FROM entries"
                           " WHERE parent IS NOT NULL ORDER BY id");
    if (!roots || !rows)
        return roots ? rows.failure() : roots.failure();
    QHash<qint64, qint64> rootOfFolder;  // every folder below a disc, to that disc's root
    if (auto walked = roots->ForEachRow(what, [&] {
        rootOfFolder.insert(roots->Int(0), roots->Int(0));
    }); !walked)
        return walked.failure();
    while (true) {
        auto next = rows->Step(what);
        if (!next)
            return next.failure();
        if (!*next)
            return {};
        const qint64 id = rows->Int(0);
        const qint64 parent = rows->Int(1);
        const qint64 root = id > parent ? rootOfFolder.value(parent) : 0;
        if (root == 0)
            continue;
        if (rows->Int(3) != 0)
            rootOfFolder.insert(id, root);
        const Result<bool> goOn = row(root, *rows);
        if (!goOn)
            return goOn.failure();
        if (!*goOn)
            return {};
    }
}

Result<void> CatalogStore::IndexAllEntries()
{
    NameGramWriter names(d->db);
    auto walked = ForEachDiscEntry(QStringLiteral("Cannot build the catalogue's name index"),
                                   [&](qint64 root, const SqliteStatement& row) -> Result<bool> {
                                       if (auto added = names.Add(root, row.Int(0), row.String(2)); !added)
                                           return added.failure();
                                       return true;
                                   });
    if (!walked)
        return walked;
    return names.Flush();
}

Result<void> CatalogStore::DropNameIndex(qint64 root)
{
    auto drop = d->db.Prepare("DELETE FROM name_grams WHERE root = ?");
    if (!drop)
        return drop.failure();
    drop->Bind(1, root);
    return drop->Run(kCannotWrite);
}

namespace {

// The entry's own columns as the queries below read them: name, dir, children, size, raw,
// problem, parent.
void FillFound(const SqliteStatement& row, int first, CatalogEntry& entry)
{
    entry.Name = row.String(first);
    const bool dir = row.Int(first + 1) != 0;
    entry.Type = dir ? kDirectoryType : kFileType;
    entry.Children = dir ? Count(row, first + 2) : 0;
    entry.Velicina = Count(row, first + 3);
    entry.RawName = row.IsNull(first + 4) ? QByteArray() : row.Blob(first + 4);
    entry.Problem = row.IsNull(first + 5) ? QString() : row.String(first + 5);
}

}  // namespace

Result<void> CatalogStore::FindIndexed(const SearchQuery& query, const std::vector<DiscRoot>& discs,
                                       std::vector<std::pair<qint64, CatalogEntry>>& found, bool& more)
{
    SqliteDatabase& db = d->db;
    auto sizes = db.Prepare("SELECT total(length(ids)) FROM name_grams WHERE root = ? AND gram = ?");
    auto lists = db.Prepare("SELECT ids FROM name_grams WHERE root = ? AND gram = ? ORDER BY first");
    auto row = db.Prepare("SELECT name, dir, children, size, raw, problem, parent FROM entries WHERE id = ?");
    if (!sizes || !lists || !row)
        return !sizes ? sizes.failure() : !lists ? lists.failure() : row.failure();
    const size_t cap = query.limit > 0 ? size_t(query.limit) : std::numeric_limits<size_t>::max();
    const std::vector<qint64>& grams = query.RequiredGrams();
    std::vector<std::pair<qint64, qint64>> bySize;  // bytes, gram
    std::vector<qint64> candidates;
    std::vector<qint64> next;
    std::vector<qint64> kept;

    const auto decode = [&](qint64 root, qint64 gram, std::vector<qint64>& ids) -> Result<void> {
        ids.clear();
        lists->Bind(1, root).Bind(2, gram);
        if (auto walked = lists->ForEachRow(kCannotRead, [&] {
            const QByteArrayView blob = lists->Text(0);
            NameGramWriter::DecodeIds(blob, ids);
        }); !walked)
            return walked.failure();
        lists->Reset();
        return {};
    };

    for (const DiscRoot& disc : discs) {
        // The shortest lists first: a rare trigram leaves few candidates to read.
        bySize.clear();
        bool absent = false;
        for (const qint64 gram : grams) {
            sizes->Bind(1, disc.root).Bind(2, gram);
            auto step = sizes->Step(kCannotRead);
            if (!step)
                return step.failure();
            const qint64 bytes = sizes->Int(0);
            sizes->Reset();
            if (bytes == 0) {
                absent = true;
                break;
            }
            bySize.emplace_back(bytes, gram);
        }
        if (absent)
            continue;
        std::sort(bySize.begin(), bySize.end());
        if (auto done = decode(disc.root, bySize.front().second, candidates); !done)
            return done;
        // Further lists while there are many candidates, and while there are few as long as
        // a list costs less than the rows it may spare: a row is a look-up in the whole
        // entries table, as dear as decoding a few hundred bytes of list (reading up to 32
        // rows unfiltered was three quarters of a rare name's search at 500 discs).
        const auto worthReading = [&](qint64 bytes) {
            return candidates.size() > 32 || bytes <= qint64(candidates.size()) * kListBytesPerRow;
        };
        for (size_t i = 1; i < bySize.size() && !candidates.empty() && worthReading(bySize[i].first); ++i) {
            if (auto done = decode(disc.root, bySize[i].second, next); !done)
                return done;
            kept.clear();
            std::set_intersection(candidates.begin(), candidates.end(), next.begin(), next.end(),
                                  std::back_inserter(kept));
            candidates.swap(kept);
        }
        for (const qint64 id : candidates) {
            row->Bind(1, id);
            auto step = row->Step(kCannotRead);
            if (!step)
                return step.failure();
            if (*step) {
                CatalogEntry entry;
                FillFound(*row, 0, entry);
                entry.Id = id;
                if (query.Matches(entry.Name, entry.IsDirectory(), entry.Velicina)) {
                    if (found.size() == cap) {
                        more = true;
                        row->Reset();
                        return {};
                    }
                    entry.Volume = disc.label;
                    found.emplace_back(row->Int(6), std::move(entry));
                }
            }
            row->Reset();
        }
    }
    return {};
}

Result<void> CatalogStore::FindAll(const SearchQuery& query, const std::vector<DiscRoot>& discs,
                                   std::vector<std::pair<qint64, CatalogEntry>>& found, bool& more)
{
    // Every row, in the order of the numbers: what a pattern without three characters in a
    // row (or a file without the index) leaves. Each match's disc is found through its
    // folders, a folder before what it holds.
    QHash<qint64, int> discOfRoot;
    for (int i = 0; i < int(discs.size()); ++i)
        discOfRoot.insert(discs[size_t(i)].root, i);
    const size_t cap = query.limit > 0 ? size_t(query.limit) : std::numeric_limits<size_t>::max();
    return ForEachDiscEntry(kCannotRead, [&](qint64 root, const SqliteStatement& row) -> Result<bool> {
        const auto disc = discOfRoot.constFind(root);
        if (disc == discOfRoot.constEnd())
            return true;
        if (!query.Matches(row.String(2), row.Int(3) != 0, Count(row, 5)))
            return true;
        if (found.size() == cap) {
            more = true;
            return false;
        }
        CatalogEntry entry;
        FillFound(row, 2, entry);
        entry.Id = row.Int(0);
        entry.Volume = discs[size_t(*disc)].label;
        found.emplace_back(row.Int(1), std::move(entry));
        return true;
    });
}

namespace {

void FoldForOrder(QStringView text, std::u16string& key)
{
    // What QString::compare with Qt::CaseInsensitive compares, unit by unit: each UTF-16 unit
    // case folded, except that the low half of a surrogate pair stands for the whole
    // character, folded. Values past 0xFFFE are written as 0xFFFF and two units, which keeps
    // their order and that of any text that holds them.
    char16_t last = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x80) {  // most names are ASCII, whose folding is A-Z to a-z
            key.push_back(unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit);
            last = unit;
            continue;
        }
        const char32_t code = QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last)
                                  ? QChar::surrogateToUcs4(last, unit)
                                  : char32_t(unit);
        last = unit;
        const char32_t folded = QChar::toCaseFolded(code);
        if (folded < 0xFFFF) {
            key.push_back(char16_t(folded));
        } else {
            key.push_back(char16_t(0xFFFF));
            key.push_back(char16_t(folded >> 16));
            key.push_back(char16_t(folded & 0xFFFF));
        }
    }
}

// The order of a + b against c + d, without joining them.
int CompareJoined(std::u16string_view a, std::u16string_view b, std::u16string_view c, std::u16string_view d)
{
    if (a.size() > c.size())
        return -CompareJoined(c, d, a, b);
    if (const int order = a.compare(c.substr(0, a.size())); order != 0)
        return order;
    const std::u16string_view rest = c.substr(a.size());
    const size_t common = std::min(b.size(), rest.size());
    if (const int order = b.substr(0, common).compare(rest.substr(0, common)); order != 0)
        return order;
    if (b.size() <= rest.size())
        return b.size() == rest.size() && d.empty() ? 0 : -1;
    return b.substr(common).compare(d);
}

void SortByPath(std::vector<SearchHit>& hits)
{
    // By label, then by path without regard to case as QString::compare sees it, then by the
    // exact path and the number. Each name and each folder's path is folded once: folding and
    // joining the paths at every comparison took four fifths of a search that printed 80,000
    // hits.
    // Every folded text in one buffer: a string of its own per hit took more memory than the
    // hits themselves.
    struct Span {
        size_t start = 0;
        size_t size = 0;
    };
    std::u16string text;
    std::unordered_map<qint64, Span> folderKeys;  // by the folder's number
    std::vector<std::pair<Span, Span>> keys;      // folder, name
    keys.reserve(hits.size());
    {
        // Reserved once: a buffer doubling as it grows held up to twice the keys at its peak.
        size_t units = 0;
        for (const SearchHit& hit : hits) {
            const qint64 folderId = hit.folders.empty() ? 0 : hit.folders.back();
            if (folderKeys.try_emplace(folderId).second)
                units += size_t(hit.folderPath.size()) + 1;
            units += size_t(hit.entry.Name.size());
        }
        folderKeys.clear();
        text.reserve(units + units / 16);
    }
    const auto fold = [&text](QStringView part, Span& span) {
        FoldForOrder(part, text);
        span.size = text.size() - span.start;
    };
    for (const SearchHit& hit : hits) {
        const qint64 folderId = hit.folders.empty() ? 0 : hit.folders.back();
        auto [folder, added] = folderKeys.try_emplace(folderId, Span{text.size(), 0});
        if (added) {
            fold(hit.folderPath, folder->second);
            fold(u"\\", folder->second);
        }
        Span name{text.size(), 0};
        fold(hit.entry.Name, name);
        keys.emplace_back(folder->second, name);
    }
    const auto view = [&text](Span span) { return std::u16string_view(text).substr(span.start, span.size); };
    std::vector<size_t> order(hits.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const SearchHit& a = hits[x];
        const SearchHit& b = hits[y];
        if (a.label != b.label)
            return a.label < b.label;
        const auto& [leftFolder, leftName] = keys[x];
        const auto& [rightFolder, rightName] = keys[y];
        const int folded = leftFolder.start == rightFolder.start
                               ? view(leftName).compare(view(rightName))
                               : CompareJoined(view(leftFolder), view(leftName), view(rightFolder), view(rightName));
        if (folded != 0)
            return folded < 0;
        const QString exactLeft = a.Path();
        const QString exactRight = b.Path();
        if (exactLeft != exactRight)
            return exactLeft < exactRight;
        return a.entry.Id < b.entry.Id;
    });
    // Into that order in place, one cycle of the permutation at a time.
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        SearchHit held = std::move(hits[start]);
        size_t at = start;
        while (order[at] != start) {
            const size_t from = order[at];
            hits[at] = std::move(hits[from]);
            order[at] = at;
            at = from;
        }
        hits[at] = std::move(held);
        order[at] = at;
    }
}

}  // namespace

Result<SearchResult> CatalogStore::Find(const SearchQuery& query)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    SearchResult result;
    if (!Exists() || query.IsEmpty())
        return result;
    // Labels and roots only: a search needs no more of each disc, and reading all of every
    // disc's data took longer than the search itself at 10,000 discs.
    auto discs = ListDiscRoots();
    if (!discs)
        return discs.failure();
    if (query.oneDisc) {
        std::erase_if(*discs, [&](const DiscRoot& disc) { return disc.label != query.disc; });
        if (discs->empty())
            return result;
    }
    std::vector<std::pair<qint64, CatalogEntry>> found;  // folder, entry
    auto searched = d->hasNameIndex && !query.RequiredGrams().empty()
                        ? FindIndexed(query, *discs, found, result.more)
                        : FindAll(query, *discs, found, result.more);
    if (!searched)
        return searched.failure();

    // Each folder is read once, by walking up from a match (a folder is always numbered after
    // the folder that holds it), and kept as its folder and name; the path and the chain of
    // numbers are made once for each folder that holds a match. Keeping them for every folder
    // on the way would grow with the square of the depth.
    struct Folder {
        qint64 parent = 0;  // 0 for a disc's root
        QString name;       // a root's: its label
    };
    struct Place {
        QString path;
        std::vector<qint64> chain;
    };
    QHash<qint64, Folder> folders;
    QHash<qint64, Place> places;
    for (const DiscRoot& disc : *discs)
        folders.insert(disc.root, Folder{0, disc.label});
    auto up = d->db.Prepare("SELECT parent, name FROM entries WHERE id = ? AND dir");
    if (!up)
        return up.failure();
    std::vector<qint64> chain;
    result.hits.reserve(found.size());
    for (auto& [folderId, entry] : found) {
        auto place = places.constFind(folderId);
        if (place == places.constEnd()) {
            chain.clear();
            qint64 at = folderId;
            bool reached = true;
            while (!folders.contains(at)) {
                up->Bind(1, at);
                auto step = up->Step(kCannotRead);
                if (!step)
                    return step.failure();
                const qint64 parent = *step && !up->IsNull(0) ? up->Int(0) : 0;
                if (!*step || parent <= 0 || parent >= at) {
                    up->Reset();
                    reached = false;
                    break;
                }
                folders.insert(at, Folder{parent, up->String(1)});
                up->Reset();
                at = parent;
            }
            if (!reached)
                continue;
            for (at = folderId; at != 0; at = folders.value(at).parent)
                chain.push_back(at);
            std::reverse(chain.begin(), chain.end());
            Place made;
            qsizetype length = 0;
            for (const qint64 id : chain)
                length += folders.value(id).name.size() + 1;
            made.path.reserve(length);
            for (const qint64 id : chain) {
                if (id != chain.front())
                    made.path += QLatin1Char('\\');
                made.path += folders.value(id).name;
            }
            made.chain = chain;
            place = places.insert(folderId, std::move(made));
        }
        SearchHit hit;
        hit.label = entry.Volume;
        hit.folderPath = place->path;
        hit.folders = place->chain;
        entry.Parent = place->path;
        hit.entry = std::move(entry);
        result.hits.push_back(std::move(hit));
    }
    SortByPath(result.hits);
    return result;
}

}  // namespace velorin
