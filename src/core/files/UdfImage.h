#pragma once
// A UDF file system (UDF-only discs, and the UDF side of a bridge disc) read straight from an
// image file or an optical device: no mount and no root needed.
//
// The medium is read block by block with pread, whatever its block size (512, 1024, 2048 or
// 4096 bytes, as its anchor shows). The main anchor (block 256) is looked for first, then the
// reserve ones (the last block, and 256 before it); the main volume descriptor sequence first,
// then the reserve one. Partitions of every kind UDF 2.60 knows are read (UdfPartitions).
// Every descriptor is checked by its tag's checksum and by its CRC. Names are decoded as
// recorded (OSTA compressed Unicode: 8-bit as Latin-1, 16-bit as UCS-2) and given as UTF-8;
// file sizes are the 64-bit information lengths. Entries marked hidden (the system files of
// UDF 2.50, for one) are left out, as other readers leave them out.
//
// A file entry or an extent beyond the end of the medium makes the medium damaged as a whole
// (Result<void>::kDamaged); a bad record in one folder fails that folder. The work is bounded by
// what the medium holds, however its records point: a folder's records are read under one path
// only (a second path that reaches them is a loop or a crafted fan-out, and fails), a chain of
// allocation extents is followed once however many files continue into it, a folder lists no
// more entries than the medium has blocks, and one name is listed once in a folder.

#include "files/DataBlocks.h"
#include "files/DirectorySource.h"
#include "files/DriveSource.h"
#include "base/Result.h"
#include "files/UdfPartitions.h"
#include "files/UniqueFd.h"

#include <QHashFunctions>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velorin {

class UdfImage : public DirectorySource {
public:
    // Opens an image file or a device node. Fails with ErrorKind::kNotThisKind when it holds no
    // UDF volume at all, kDamaged when it holds one damaged or cut short (which no other reader
    // should then paper over), kFailed when it holds one that cannot be read here.
    static Result<std::unique_ptr<UdfImage>> Open(const QString& path);
    // The same over blocks that are not a file of plain blocks (the data track of a CD image);
    // `path` names the medium in messages.
    static Result<std::unique_ptr<UdfImage>> Open(const QString& path, std::shared_ptr<const DataBlocks> track);
    ~UdfImage() override;

    // The logical volume identifier, which is what the desktops of other systems show as the
    // disc's name; the primary volume identifier when that is empty.
    const QString& Label() const { return label_; }
    // The volume descriptors as read, to tell one disc from another in the same drive.
    const QByteArray& Signature() const { return signature_; }
    // The primary volume descriptor's volume set identifier and recording date.
    const MediumIdentity& Identity() const { return identity_; }

    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override;
    Result<std::unique_ptr<FileReader>> OpenFile(const QByteArray& rawPath) override;

private:
    using Address = UdfAddress;
    // A file entry or an extended file entry, with where its allocation descriptors lie.
    struct Entry {
        Address at;
        quint64 block = 0;  // on the medium
        QByteArray data;
        quint8 fileType = 0;
        quint64 length = 0;  // information length: the file's bytes
        int adType = 0;      // 0 short, 1 long, 2 extended, 3 data inside the entry
        int adOffset = 0;
        int adLength = 0;
        Instant modified;
    };
    struct Extent {
        Address at;
        quint32 bytes = 0;
        quint32 type = 0;  // the top two bits of an allocation descriptor's length
    };
    struct Volume;
    // What is left of a chain of allocation extents from one of its blocks on.
    struct ChainRoom {
        quint64 bytes = 0;
        std::optional<Error> failure;
    };

    UdfImage() = default;
    // Opening (UdfVolume.cpp): the volume, its descriptors and its partitions.
    // `count` blocks of the medium from `block` on.
    bool ReadBlocks(quint64 block, quint32 count, QByteArray& out) const;
    // `count` logical blocks from `at` on, wherever each lies.
    bool ReadLogical(Address at, quint32 count, QByteArray& out) const;
    // The volume recognition sequence names an NSR descriptor: this is UDF.
    bool HasNsr() const;
    Result<void> ReadVolume(quint32 sequenceStart, quint32 sequenceBytes, Volume& volume);
    Result<void> ReadPartitionMaps(const QByteArray& logical, const Volume& volume);
    Result<void> LoadSparing(const unsigned char* map, quint32 start, quint32 length);
    Result<void> LoadVirtual(quint16 base);
    Result<void> LoadMetadata(quint16 base, quint32 location, quint8 fileType);
    // Reading (UdfImage.cpp): file entries, their extents, and folders.
    Result<void> ReadEntry(Address at, Entry& entry) const;
    Result<void> ReadExtents(const Entry& entry, std::vector<Extent>& out) const;
    Result<void> ReadData(const Entry& entry, quint64 limit, QByteArray& out) const;
    // The bytes the extents of a file can hold, each chain of them walked once.
    Result<quint64> Room(const Entry& entry);
    // The bytes a file holds: its information length, checked against its extents.
    // And when it last changed.
    Result<void> FileSize(Address at, quint64& bytes, Instant& modified);
    // The medium block where a folder's records begin, which no two folders share.
    std::optional<quint64> RecordsAt(const Entry& entry) const;
    Result<void> Locate(const QByteArray& rawPath, Address& where);
    // A file looked for in its folder's records, and where its file entry is.
    struct FileAt {
        QByteArray name;
        bool found = false;
        Address at;
    };
    Result<void> Parse(const QByteArray& rawPath, const Entry& folder, DirListing* out, FileAt* file = nullptr);

    // `length` bytes of the medium from byte `offset` on, from the file or from the track.
    bool ReadBytes(quint64 offset, char* out, quint64 length) const;

    UniqueFd fd_;
    std::shared_ptr<const DataBlocks> track_;  // read instead of fd_ when set
    quint32 blockSize_ = 2048;
    quint64 blocks_ = 0;  // on the medium
    UdfPartitions partitions_;
    Address root_;
    QString label_;
    QString vatLabel_;
    QByteArray signature_;
    MediumIdentity identity_;
    std::unordered_map<QByteArray, Address> folders_;  // raw path -> its file entry
    std::unordered_map<quint64, QByteArray> readAt_;    // where a folder's records begin -> its path
    std::unordered_map<quint64, ChainRoom> chains_;     // block of an allocation extent -> what follows
    std::unordered_set<QByteArray> names_;              // of the folder being parsed
};

}  // namespace velorin
