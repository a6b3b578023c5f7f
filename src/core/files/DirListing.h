#pragma once
// The entries of one folder as a source reads them, packed: the raw name bytes of all entries
// in one buffer and 20 bytes per entry. A walk keeps the listings of a whole disc until the
// scan has taken them, so a million files must not cost a million small allocations.

#include "files/Instant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <limits>
#include <vector>

namespace velorin {

// Identifies a folder on its medium (device and i-node, or an image's sector), so that a
// folder met again below itself is recognised as a loop.
struct FolderIdentity {
    quint64 a = 0;
    quint64 b = 0;
    bool valid = false;
    bool operator==(const FolderIdentity& other) const
    {
        return valid && other.valid && a == other.a && b == other.b;
    }
};

class DirListing {
public:
    // `name` is the entry's raw name; sizes of folders are ignored. `modified` is when the
    // entry last changed, as the folder's own records say it.
    void Add(QByteArrayView name, bool isFolder, quint64 size, Instant modified = std::nullopt);
    // Byte order of the names, so that every source lists a folder in the same order; entries
    // of one name keep the order they were added in.
    void SortByName();
    // After SortByName: keeps the first entry of each name and drops the others, which a
    // damaged or hostile medium can hold by the thousand (each one walked, they multiply at
    // every level). Returns how many were dropped.
    qsizetype DropRepeatedNames();
    // Empties the listing and keeps its buffers for the next folder.
    void Clear();
    // A copy whose buffers are exactly as large as what they hold. A walk keeps the listings
    // of a whole disc until the scan has written them, where the slack of append's doubling
    // was a third of all the memory an add took.
    DirListing Compact() const;

    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    QByteArrayView Name(qsizetype i) const { return Decode(entries_[static_cast<size_t>(i)]).name; }
    bool IsFolder(qsizetype i) const { return Decode(entries_[static_cast<size_t>(i)]).isFolder; }
    quint64 Size(qsizetype i) const
    {
        const Entry& e = entries_[static_cast<size_t>(i)];
        return quint64(e.sizeHigh) << 32 | e.sizeLow;
    }

    Instant Modified(qsizetype i) const
    {
        const Entry& e = entries_[static_cast<size_t>(i)];
        const qint64 at = qint64(quint64(e.timeHigh) << 32 | e.timeLow);
        return at == kUnknownTime ? Instant() : Instant(at);
    }
    // When the folder itself last changed, as its own records say it (a host folder's stat,
    // an ISO 9660 folder's "." record, a UDF folder's file entry).
    Instant OwnModified() const { return ownModified_; }
    void SetOwnModified(Instant modified) { ownModified_ = modified; }

    qsizetype FolderCount() const { return folders_; }
    qsizetype FileCount() const { return size() - folders_; }
    // Total bytes of the files directly in the folder.
    quint64 FileBytes() const { return fileBytes_; }

    // The memory the listing holds.
    qsizetype Bytes() const
    {
        return names_.capacity() + qsizetype(entries_.capacity() * sizeof(Entry)) + qsizetype(sizeof(*this));
    }

    const FolderIdentity& Identity() const { return identity_; }
    void SetIdentity(const FolderIdentity& identity) { identity_ = identity; }

private:
    // 20 bytes an entry: the name's length and whether it is a folder lead the name in
    // `names_` as a variable-length number (one byte for names under 64 bytes), and the size
    // and time are split so that the entry needs no 8-byte alignment.
    struct Entry {
        quint32 offset;  // of the length that leads the name
        quint32 sizeLow;
        quint32 sizeHigh;
        quint32 timeLow;
        quint32 timeHigh;
    };
    static_assert(sizeof(Entry) == 20);
    // No medium can say this: years before the universe.
    static constexpr qint64 kUnknownTime = std::numeric_limits<qint64>::min();
    struct Decoded {
        QByteArrayView name;
        bool isFolder;
    };
    Decoded Decode(const Entry& e) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(names_.constData()) + e.offset;
        quint32 value = 0;
        int shift = 0;
        while (*p & 0x80) {
            value |= quint32(*p++ & 0x7f) << shift;
            shift += 7;
        }
        value |= quint32(*p++) << shift;
        return {QByteArrayView(reinterpret_cast<const char*>(p), qsizetype(value >> 1)), (value & 1) != 0};
    }

    QByteArray names_;
    std::vector<Entry> entries_;
    qsizetype folders_ = 0;
    quint64 fileBytes_ = 0;
    FolderIdentity identity_;
    Instant ownModified_;
};

}  // namespace velorin
