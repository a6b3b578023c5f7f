#include "catalog/sqlite/SqliteCatalogStore.h"

#include "catalog/CatalogPlace.h"
#include "catalog/sqlite/SqliteFileChecks.h"
#include "catalog/sqlite/SqliteRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin {

Result<void> SqliteCatalogStore::Open()
{
    if (auto journal = CheckJournal(); !journal)
        return journal;
    return OpenAs(false);
}

Result<void> SqliteCatalogStore::OpenForWriting(bool create)
{
    if (auto journal = CheckJournal(); !journal)
        return journal;
    if (d->mode == State::Mode::kWrite)
        return CheckStillThere();
    return OpenAs(true, create);
}

Result<void> SqliteCatalogStore::CheckJournal()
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

Result<void> SqliteCatalogStore::OpenAs(bool writing, bool create, bool again)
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
        // Two first adds at once: the one that did not make the file opens the other's, as
        // any file that was there.
        if (made < 0 && errno == EEXIST && !again)
            return OpenAs(writing, create, true);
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
    if (writing) {
        (void)d->db.Exec("PRAGMA journal_mode=DELETE");
        // A disc's rows and name index are written in one transaction: with SQLite's 2 MB of
        // cache, pages of a large disc went to the file (after a sync of the journal) before
        // the commit, and some of them again later.
        (void)d->db.Exec("PRAGMA cache_size=-65536");
    }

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

Result<void> SqliteCatalogStore::CheckStillThere()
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

}  // namespace velorin
