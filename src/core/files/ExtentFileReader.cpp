/*
 * Serves reads of one image file, either from bytes held in memory or from an ordered list of
 * pieces that each map to a medium offset or to zeros. The constructor drops empty pieces and
 * records where each piece starts in the file. A read then binary-searches for the piece that
 * holds its offset and walks forward through the pieces after it.
 */
#include "files/ExtentFileReader.h"

#include <algorithm>
#include <cstring>

namespace velorin {

ExtentFileReader::ExtentFileReader(std::vector<Piece> pieces, ReadMedium read)
    : pieces_(std::move(pieces)), read_(std::move(read))
{
    // Without empty pieces the starts are strictly increasing, so each offset below size_ falls in
    // exactly one piece.
    std::erase_if(pieces_, [](const Piece& piece) { return piece.length == 0; });
    starts_.reserve(pieces_.size());
    for (const Piece& piece : pieces_) {
        starts_.push_back(size_);
        size_ += piece.length;
    }
}

ExtentFileReader::ExtentFileReader(QByteArray held)
    : held_(std::move(held)), isHeld_(true), size_(quint64(held_.size()))
{
}

Result<qint64> ExtentFileReader::Read(quint64 offset, char* out, qint64 length)
{
    if (length <= 0 || offset >= size_)
        return qint64(0);
    const quint64 want = std::min<quint64>(quint64(length), size_ - offset);
    if (isHeld_) {
        std::memcpy(out, held_.constData() + offset, want);
        return qint64(want);
    }
    // The piece holding `offset`, then the ones after it.
    size_t i = size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
    quint64 done = 0;
    while (done < want && i < pieces_.size()) {
        const Piece& piece = pieces_[i];
        const quint64 into = offset + done - starts_[i];
        const quint64 take = std::min(piece.length - into, want - done);
        if (!piece.at)
            std::memset(out + done, 0, take);
        else if (!read_(*piece.at + into, out + done, take))
            return Error{QStringLiteral("The disc cannot be read here")};
        done += take;
        ++i;
    }
    return qint64(done);
}

}  // namespace velorin
