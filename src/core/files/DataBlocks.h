#pragma once
// The 2048-byte blocks of a data track, wherever they are kept: raw CD sectors in an image file
// (with their sync, header and error codes around each block), or a CD image or drive read
// through libcdio. Blocks are numbered as on the disc, so that a file system's own addresses are
// used as they are. The ISO 9660 and UDF readers read a disc through this when it is not a file
// of plain blocks.

#include <QtGlobal>

namespace velorin {

class DataBlocks {
public:
    virtual ~DataBlocks() = default;
    // How many blocks, from block 0, the medium holds.
    virtual quint64 Count() const = 0;
    // Reads `count` blocks from `first` into `out` (count * 2048 bytes); false when any of them
    // cannot be read or lies beyond Count().
    virtual bool Read(quint64 first, quint32 count, char* out) const = 0;
};

}  // namespace velorin
