#pragma once
// The entries of one folder as a source reads them, packed: the raw name bytes of all entries
// in one buffer and 16 bytes per entry. A walk keeps the listings of a whole disc until the
// scan has taken them, so a million files must not cost a million small allocations.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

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
    // `name` is the entry's raw name; sizes of folders are ignored.
    void Add(QByteArrayView name, bool isFolder, quint64 size);
    // Byte order of the names, so that every source lists a folder in the same order.
    void SortByName();

    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    QByteArrayView Name(qsizetype i) const
    {
        const Entry& e = entries_[static_cast<size_t>(i)];
        return QByteArrayView(names_.constData() + e.offset, e.length);
    }
    bool IsFolder(qsizetype i) const { return entries_[static_cast<size_t>(i)].isFolder; }
    quint64 Size(qsizetype i) const { return entries_[static_cast<size_t>(i)].size; }

    qsizetype FolderCount() const { return folders_; }
    qsizetype FileCount() const { return size() - folders_; }
    // Total bytes of the files directly in the folder.
    quint64 FileBytes() const { return fileBytes_; }

    const FolderIdentity& Identity() const { return identity_; }
    void SetIdentity(const FolderIdentity& identity) { identity_ = identity; }

private:
    struct Entry {
        quint32 offset;
        quint32 length : 31;
        quint32 isFolder : 1;
        quint64 size;
    };
    static_assert(sizeof(Entry) == 16);

    QByteArray names_;
    std::vector<Entry> entries_;
    qsizetype folders_ = 0;
    quint64 fileBytes_ = 0;
    FolderIdentity identity_;
};

}  // namespace velorin
