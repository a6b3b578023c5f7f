#pragma once
// Where a drive's folders come from: a host folder, a UDF or ISO 9660 image, or an optical device.
// A source reads one folder at a time by its raw path below the root ("" for the root,
// "a/b" below it: raw name bytes joined by '/', which no name on these media can hold).

#include "DirListing.h"

#include <QString>

namespace velorin {

struct ReadResult {
    // kDamaged: the folder's records point beyond the end of the medium, so the medium is
    // damaged or cut short as a whole and nothing read from it can be trusted; kFailed concerns
    // the one folder only.
    enum Outcome { kRead, kMissing, kFailed, kDamaged };
    Outcome outcome = kRead;
    QString reason;  // why it failed, for the message that names the folder

    static ReadResult Read() { return {}; }
    static ReadResult Missing(QString why) { return {kMissing, std::move(why)}; }
    static ReadResult Failed(QString why) { return {kFailed, std::move(why)}; }
    static ReadResult Damaged(QString why) { return {kDamaged, std::move(why)}; }
};

// Why a disc reader could not open a medium: not its kind of file system at all, its kind but
// not readable here, or its kind and damaged or cut short (which no other reader should then
// paper over).
enum class OpenFailure { kNotThisKind, kUnreadable, kDamaged };

class DirectorySource {
public:
    virtual ~DirectorySource() = default;

    // Whether the medium can still be read at all.
    virtual bool Available() { return true; }
    // Appends the folder's entries (without "." and "..") to `out` and sets its identity.
    // kMissing when there is no such folder, kFailed when it exists but cannot be read.
    virtual ReadResult ReadDir(const QByteArray& rawPath, DirListing& out) = 0;
    // Lets go of anything held for the walk in progress (open folders).
    virtual void Forget() {}
};

}  // namespace velorin
