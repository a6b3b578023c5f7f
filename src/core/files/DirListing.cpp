#include "DirListing.h"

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
    std::sort(entries_.begin(), entries_.end(), [this](const Entry& x, const Entry& y) {
        return Decode(x).name < Decode(y).name;
    });
}

void DirListing::Clear()
{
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
