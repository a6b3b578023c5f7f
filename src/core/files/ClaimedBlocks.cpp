#include "files/ClaimedBlocks.h"

#include <iterator>

namespace velorin {

bool ClaimedBlocks::Claim(const QByteArray& rawPath, quint64 first, quint64 count)
{
    const quint64 end = first + count;
    // As spans never overlap, only the last one that begins at or before `first` and the first
    // one after it can overlap the new one.
    const auto next = spans_.upper_bound(first);
    if (next != spans_.begin()) {
        const auto before = std::prev(next);
        if (before->second.end > first)
            return before->first == first && before->second.end == end && before->second.path == rawPath;
    }
    if (next != spans_.end() && next->first < end)
        return false;
    spans_.emplace_hint(next, first, Span{end, rawPath});
    return true;
}

}  // namespace velorin
