/*
 * Add appends each name to one shared byte buffer and records its offset, length, kind and size;
 * SortByName reorders only those 16-byte records and leaves the buffer alone.
 */
#include "DirListing.h"

#include <algorithm>
#include <cstring>

namespace velorin {

void DirListing::Add(QByteArrayView name, bool isFolder, quint64 size)
{
    Entry entry;
    entry.offset = static_cast<quint32>(names_.size());
    entry.length = static_cast<quint32>(name.size());
    entry.isFolder = isFolder ? 1 : 0;
    entry.size = isFolder ? 0 : size;
    names_.append(name);
    entries_.push_back(entry);
    if (isFolder)
        ++folders_;
    else
        fileBytes_ += size;
}

void DirListing::SortByName()
{
    const char* base = names_.constData();
    std::sort(entries_.begin(), entries_.end(), [base](const Entry& x, const Entry& y) {
        // Compares raw bytes over the common length; on a tie the shorter name comes first, so
        // "ab" sorts before "abc".
        const int c = std::memcmp(base + x.offset, base + y.offset, std::min(x.length, y.length));
        return c != 0 ? c < 0 : x.length < y.length;
    });
}

}  // namespace velorin
