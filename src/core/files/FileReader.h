#pragma once
// The bytes of one file on a medium, read at any offset: what archive listings and checksums
// read through, whatever holds the file (a host folder, an image's extents, a drive). A reader
// of an image or a drive reads through its source and lives no longer than it.

#include "base/Result.h"

#include <QtGlobal>

namespace velorin {

class FileReader {
public:
    virtual ~FileReader() = default;
    // The file's bytes, as its folder lists it.
    virtual quint64 Size() const = 0;
    // Up to `length` bytes from `offset` into `out`: how many were read, fewer only at the file's
    // end (0 from there on); an error when the medium cannot be read there.
    virtual Result<qint64> Read(quint64 offset, char* out, qint64 length) = 0;
};

}  // namespace velorin
