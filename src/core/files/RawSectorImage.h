#pragma once
// An image file of a data disc whose sectors are stored whole or in part rather than as plain
// 2048-byte blocks: Alcohol's MDF and CloneCD's IMG (2352-byte raw sectors, with or without 96
// bytes of subchannel after each), a mode 2 image of 2336 bytes a sector, or a plain image under
// a CUE sheet. The layout is recognised from the sectors themselves: the sync pattern of a raw
// sector and its mode byte, or where the ISO 9660 volume descriptor lies. Gives the data's
// blocks for the ISO 9660 and UDF readers; owns the open file.

#include "base/Result.h"
#include "files/DataBlocks.h"
#include "files/UniqueFd.h"

#include <QString>

#include <memory>
#include <optional>

namespace velorin {

class RawSectorImage : public DataBlocks {
public:
    struct Layout {
        quint32 sectorBytes = 2048;  // 2048, 2336, 2352 or 2352 + 96
        quint32 dataOffset = 0;      // where the 2048 bytes of data start in a sector
    };

    // The layout of a data disc whose first track is data, when the file has one of those above
    // (a file of plain 2048-byte blocks is not recognised: it needs none of this).
    static std::optional<Layout> Recognise(const QString& path);
    static Result<std::shared_ptr<RawSectorImage>> Open(const QString& path, Layout layout);

    quint64 Count() const override { return count_; }
    bool Read(quint64 first, quint32 count, char* out) const override;

private:
    RawSectorImage(UniqueFd fd, Layout layout, quint64 count);

    UniqueFd fd_;
    Layout layout_;
    quint64 count_;
};

}  // namespace velorin
