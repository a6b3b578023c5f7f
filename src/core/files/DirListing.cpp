/*
 * Builds one folder's packed listing: Add writes each name, led by its length and folder bit, into
 * one byte buffer and a 20-byte record pointing at it, while keeping folder and byte counts.
 * SortByName then DropRepeatedNames order the entries and trim repeats, and Compact copies the
 * result at exact size.
 */
#include "files/DirListing.h"

#include <algorithm>
#include <cstring>

namespace velorin {

void DirListing::Add(QByteArrayView name, bool isFolder, quint64 size)
{
    Entry entry;
    entry.offset = static_cast<quint32>(names_.size());
    const quint64 stored = isFolder ? 0 : size;
    entry.sizeLow = static_cast<quint32>(stored);
    entry.sizeHigh = static_cast<quint32>(stored >> 32);
    // The length is doubled to make room for the folder bit, then written seven bits a byte, low
    // first, high bit meaning more follows: a 100-byte file name gives 200, stored as 0xC8, 0x01.
    quint32 value = static_cast<quint32>(name.size()) << 1 | (isFolder ? 1u : 0u);
    while (value >= 0x80) {
        names_.append(static_cast<char>(0x80 | (value & 0x7f)));
        value >>= 7;
    }
    names_.append(static_cast<char>(value));
    names_.append(name);
    entries_.push_back(entry);
    if (isFolder)
        ++folders_;
    else
        fileBytes_ += size;
}

void DirListing::SortByName()
{
    std::stable_sort(entries_.begin(), entries_.end(), [this](const Entry& x, const Entry& y) {
        return Decode(x).name < Decode(y).name;
    });
}

qsizetype DirListing::DropRepeatedNames()
{
    if (entries_.size() < 2)
        return 0;
    // After sorting, repeats sit together, so each entry is compared only with the last one kept.
    size_t kept = 1;
    for (size_t i = 1; i < entries_.size(); ++i) {
        const Decoded entry = Decode(entries_[i]);
        if (entry.name == Decode(entries_[kept - 1]).name) {
            // The name's bytes stay in names_ unused; Compact copies what is left of the folder.
            if (entry.isFolder)
                --folders_;
            else
                fileBytes_ -= quint64(entries_[i].sizeHigh) << 32 | entries_[i].sizeLow;
            continue;
        }
        entries_[kept++] = entries_[i];
    }
    const qsizetype dropped = qsizetype(entries_.size() - kept);
    entries_.resize(kept);
    return dropped;
}

void DirListing::Clear()
{
    // resize(0) keeps the allocation for the next folder.
    names_.resize(0);
    entries_.clear();
    folders_ = 0;
    fileBytes_ = 0;
    identity_ = FolderIdentity();
}

DirListing DirListing::Compact() const
{
    DirListing copy;
    copy.names_ = QByteArray(names_.constData(), names_.size());  // a deep copy, not a shared one
    copy.entries_.reserve(entries_.size());
    copy.entries_.assign(entries_.begin(), entries_.end());
    copy.folders_ = folders_;
    copy.fileBytes_ = fileBytes_;
    copy.identity_ = identity_;
    return copy;
}

}  // namespace velorin
