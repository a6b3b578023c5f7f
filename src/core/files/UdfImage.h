#pragma once
// A UDF file system (UDF-only discs, and the UDF side of a bridge disc) read straight from an
// image file or an optical device through libudf: no mount and no root needed.
//
// libudf opens the medium (an image file, or a device through libcdio), checks its anchor and
// reads its sectors; the volume, file entries and folders are parsed here. libudf's own folder
// reader knows neither extended file entries nor folders kept inside their file entry (what
// mkudffs and most writers of UDF 2.x make), follows only a folder's first extent, and walks
// its records without bounding them by what it read, so one damaged record would send it past
// its buffer. Names are decoded as recorded (OSTA compressed Unicode: 8-bit as Latin-1, 16-bit
// as UCS-2) and given as UTF-8; file sizes are the 64-bit information lengths.
//
// Only 2048-byte blocks and plain or sparable partitions are read: a volume that needs more (a
// virtual allocation table, a metadata partition) is refused, and a bridge disc then falls back
// on its ISO 9660 side.
//
// A file entry or an extent beyond the end of the medium makes the medium damaged as a whole
// (Result<void>::kDamaged); a bad record in one folder fails that folder; a folder whose entry
// was read before under another path is a loop and fails too.

#include "base/Result.h"
#include "files/DataBlocks.h"
#include "files/DirectorySource.h"
#include "files/DriveSource.h"

#include <QHashFunctions>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct udf_s;

namespace velorin {

class UdfImage : public DirectorySource {
public:
    // Opens an image file or a device node. Fails with ErrorKind::kNotThisKind when it holds no
    // UDF volume at all, kDamaged when it holds one damaged or cut short (which no other reader
    // should then paper over), kFailed when it holds one that cannot be read here.
    static Result<std::unique_ptr<UdfImage>> Open(const QString& path);
    // The same over blocks that are not a file of plain blocks (the data track of a CD image);
    // `path` names the medium in messages.
    static Result<std::unique_ptr<UdfImage>> Open(const QString& path, std::shared_ptr<const DataBlocks> blocks);
    ~UdfImage() override;

    // The logical volume identifier, which is what the desktops of other systems show as the
    // disc's name; the primary volume identifier when that is empty.
    const QString& Label() const { return label_; }
    // The volume descriptors as read, to tell one disc from another in the same drive.
    const QByteArray& Signature() const { return signature_; }
    // The primary volume descriptor's volume set identifier and recording date.
    const MediumIdentity& Identity() const { return identity_; }

    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override;

private:
    // A logical block in the partition with this reference number.
    struct Address {
        quint32 block = 0;
        quint16 partition = 0;
    };
    struct Partition {
        quint32 start = 0;
        quint32 length = 0;
    };
    struct Entry;
    struct Extent;
    struct Closer {
        void operator()(udf_s* udf) const;
    };

    UdfImage() = default;
    bool ReadSectors(quint64 sector, quint32 count, QByteArray& out) const;
    // The medium's sector of a logical block, if `blocks` of them from there lie on the medium.
    std::optional<quint64> Sector(Address at, quint64 blocks = 1) const;
    Result<void> ReadEntry(Address at, Entry& entry) const;
    Result<void> ReadExtents(const Entry& entry, std::vector<Extent>& out) const;
    Result<void> ReadFolderData(const Entry& entry, QByteArray& out) const;
    // The bytes a file holds: its information length, checked against its extents.
    Result<void> FileSize(Address at, quint64& bytes) const;
    Result<void> Locate(const QByteArray& rawPath, Address& where);
    Result<void> Parse(const QByteArray& rawPath, Address at, DirListing* out);

    std::unique_ptr<udf_s, Closer> udf_;
    std::shared_ptr<const DataBlocks> blocks_;  // read instead of udf_ when set
    quint64 sectors_ = 0;  // on the medium
    std::vector<Partition> partitions_;  // by partition reference number
    Address root_;
    QString label_;
    QByteArray signature_;
    MediumIdentity identity_;
    std::unordered_map<QByteArray, Address> folders_;  // raw path -> its file entry
    std::unordered_map<quint64, QByteArray> readAt_;    // sector of a folder's entry -> its path
};

}  // namespace velorin
