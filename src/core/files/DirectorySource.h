#pragma once
// Where a drive's folders come from: a host folder, a UDF or ISO 9660 image, or an optical device.
// A source reads one folder at a time by its raw path below the root ("" for the root,
// "a/b" below it: raw name bytes joined by '/', which no name on these media can hold).

#include "base/Result.h"
#include "files/DirListing.h"

#include <QString>

namespace velorin {

// How reading a folder fails: ErrorKind::kNotFound when there is no such folder; kDamaged when
// its records point beyond the end of the medium, so that the medium is damaged or cut short as
// a whole and nothing read from it can be trusted; kFailed for the one folder only. The message
// says why, for the message that names the folder.
inline Error NoSuchFolder(QString why) { return Error{std::move(why), ErrorKind::kNotFound}; }
inline Error DamagedMedium(QString why) { return Error{std::move(why), ErrorKind::kDamaged}; }

class DirectorySource {
public:
    virtual ~DirectorySource() = default;

    // Whether the medium can still be read at all.
    virtual bool Available() { return true; }
    // Appends the folder's entries (without "." and "..") to `out` and sets its identity.
    // Fails with kNotFound when there is no such folder, kFailed when it exists but cannot be read.
    virtual Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) = 0;
    // Lets go of anything held for the walk in progress (open folders).
    virtual void Forget() {}
};

}  // namespace velorin
