#pragma once
// What is at a catalogue's path and beside it, looked at before SQLite is let near the file.

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace velorin {

// What is at the catalogue's path: SQLite would write a header into a device or wait for ever
// on a FIFO.
struct PathCheck {
    bool exists = false;
    bool isLink = false;
    struct stat target {};
    QString refusal;  // why it is no catalogue; empty when it may be one
};
PathCheck Inspect(const QByteArray& path);

// The rollback journal beside the catalogue. SQLite plays a journal it finds back into the
// file on the next read, so one planted by another user would rewrite the catalogue: only a
// regular file of the catalogue's owner is let be.
struct Journal {
    bool exists = false;
    QString refusal;
};
Journal InspectJournal(const QString& catalogue, uid_t owner);

bool OnReadOnlyMedium(const QByteArray& folder);
// Whether the file's header says write-ahead journal (its read and write versions are 2).
bool IsWriteAheadFile(const QByteArray& path);
// The file: URI of `path` with `query` ("?mode=ro") appended.
QByteArray FileUri(const QString& path, const char* query);
bool Writable(const QByteArray& path);

}  // namespace velorin
