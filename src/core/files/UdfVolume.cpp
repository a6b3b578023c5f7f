// Opening a UDF volume: the recognition sequence, the anchor and the block size, the volume
// descriptors, and the partitions with their sparing tables, virtual allocation table or
// metadata file.

#include "files/UdfImage.h"

#include "files/MediumSize.h"
#include "files/UdfDescriptors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace velorin {

using namespace udf;

namespace {

// Where the volume recognition sequence begins, whatever the block size.
constexpr quint64 kRecognitionStart = 32768;
constexpr quint32 kMainAnchor = 256;
constexpr quint32 kMaxDescriptors = 64;
// Access type of a partition descriptor (ECMA-167 3/10.5.7).
constexpr quint32 kWriteOnce = 2;
// How far before the end of an image its virtual allocation table is looked for, past blocks
// of zeros that a copy padded to a round size leaves behind the last one written.
constexpr quint64 kMaxTrailingBlocks = 8192;

// File types of an ICB tag (UDF 2.60 2.3.5.2).
constexpr quint8 kTypeUnspecified = 0;
constexpr quint8 kTypeVat = 248;
constexpr quint8 kTypeMetadata = 250;
constexpr quint8 kTypeMetadataMirror = 251;

}  // namespace

// The descriptors of one volume descriptor sequence that the reader needs.
struct UdfImage::Volume {
    QByteArray primary;
    QByteArray logical;
    struct Partition {
        quint16 number = 0;
        quint32 start = 0;
        quint32 length = 0;
        quint32 access = 0;
    };
    std::vector<Partition> partitions;
    QByteArray read;  // every block of the sequence, for the signature
};

Result<std::unique_ptr<UdfImage>> UdfImage::Open(const QString& path)
{
    return Open(path, nullptr);
}

Result<std::unique_ptr<UdfImage>> UdfImage::Open(const QString& path, std::shared_ptr<const DataBlocks> track)
{
    const QString none = QStringLiteral("\"%1\" holds no readable UDF volume").arg(path);
    const Error notUdf{none, ErrorKind::kNotThisKind};
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return notUdf;
    const std::optional<quint64> bytes = track ? std::optional<quint64>(track->Count() * 2048) : MediumBytes(path);
    if (!bytes || *bytes < kRecognitionStart + 2048)
        return notUdf;

    std::unique_ptr<UdfImage> image(new UdfImage);
    if (track) {
        image->track_ = std::move(track);
    } else {
        int fd = -1;
        do {
            fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return notUdf;
        image->fd_.reset(fd);
    }
    image->blocks_ = *bytes / 2048;
    if (!image->HasNsr())
        return notUdf;

    const auto cut = [&](const QString& reason) {
        return DamagedMedium(QStringLiteral("\"%1\" is damaged or cut short: %2").arg(path, reason));
    };
    const auto unreadable = [&](const QString& reason) {
        return Error{QStringLiteral("%1: %2").arg(none, reason)};
    };

    // The anchor tells the block size: it is where a block of that size puts it, and its tag
    // says which block it is. The main one first, then the reserves.
    QByteArray anchor;
    for (const quint32 size : {2048u, 512u, 4096u, 1024u}) {
        const quint64 blocks = *bytes / size;
        if (blocks <= kMainAnchor)
            continue;
        image->blockSize_ = size;
        image->blocks_ = blocks;
        for (const quint64 at : {quint64(kMainAnchor), blocks - 1, blocks - 257}) {
            QByteArray block;
            if (at < kMainAnchor || at >= blocks)
                continue;
            if (image->ReadBlocks(at, 1, block) && GoodDescriptor(Bytes(block), block.size(), kAnchor)
                && Le32(Bytes(block, 12)) == at) {
                anchor = block;
                break;
            }
        }
        if (!anchor.isEmpty())
            break;
    }
    if (anchor.isEmpty())
        return unreadable(QStringLiteral("its anchor descriptors are damaged"));
    const quint32 bs = image->blockSize_;

    // The main volume descriptor sequence, or its reserve copy when the main one is damaged.
    Volume volume;
    Result<void> read = image->ReadVolume(Le32(Bytes(anchor, 20)), Le32(Bytes(anchor, 16)), volume);
    if (!read) {
        Volume reserve;
        if (image->ReadVolume(Le32(Bytes(anchor, 28)), Le32(Bytes(anchor, 24)), reserve)) {
            volume = std::move(reserve);
            read = {};
        }
    }
    if (!read && read.kind() == ErrorKind::kDamaged)
        return cut(read.error());
    if (!read)
        return unreadable(read.error());
    image->signature_ = anchor + volume.read;

    const unsigned char* lvd = Bytes(volume.logical);
    if (Le32(lvd + 212) != bs)
        return unreadable(QStringLiteral("its logical blocks are of %1 bytes, its medium's of %2")
                              .arg(Le32(lvd + 212))
                              .arg(bs));
    for (const Volume::Partition& partition : volume.partitions) {
        // A write-once partition is as long as the blank disc was; a copy ends where the
        // writing ended, with the virtual allocation table.
        if (partition.access != kWriteOnce && quint64(partition.start) + partition.length > image->blocks_)
            return cut(QStringLiteral("it holds %1 of the %2 bytes its partition needs")
                           .arg(*bytes)
                           .arg((quint64(partition.start) + partition.length) * bs));
    }
    if (const Result<void> maps = image->ReadPartitionMaps(volume.logical, volume); !maps) {
        if (maps.kind() == ErrorKind::kDamaged)
            return cut(maps.error());
        return unreadable(maps.error());
    }

    // The file set descriptor says where the root folder's entry is.
    const Address fileSet{Le32(lvd + 252), Le16(lvd + 256)};
    QByteArray fsd;
    if (!image->partitions_.Holds(fileSet, 1, image->blocks_))
        return cut(QStringLiteral("its file set lies beyond its end"));
    if (!image->ReadLogical(fileSet, 1, fsd) || !GoodDescriptor(Bytes(fsd), fsd.size(), kFileSet))
        return unreadable(QStringLiteral("its file set descriptor is damaged"));
    image->root_ = {Le32(Bytes(fsd, 404)), Le16(Bytes(fsd, 408))};

    const unsigned char* pvd = Bytes(volume.primary);
    // A sequentially written disc renamed after it was first written keeps the new name in
    // its virtual allocation table.
    image->label_ = image->vatLabel_.isEmpty() ? DString(lvd + 84, 128) : image->vatLabel_;
    if (image->label_.isEmpty())
        image->label_ = DString(pvd + 24, 32);
    image->identity_.volumeSet = DString(pvd + 72, 128);
    image->identity_.created = Timestamp(pvd + 376);

    // An image whose root cannot be read is of no use; say so now rather than mid-scan.
    DirListing probe;
    Entry root;
    Result<void> rootRead = image->ReadEntry(image->root_, root);
    if (rootRead)
        rootRead = image->Parse(QByteArray(), root, &probe);
    if (!rootRead && rootRead.kind() == ErrorKind::kDamaged)
        return cut(rootRead.error());
    if (!rootRead)
        return unreadable(rootRead.error());
    return image;
}

bool UdfImage::HasNsr() const
{
    // Each descriptor takes 2048 bytes, or a whole block when blocks are larger; the sequence
    // has not been measured yet, so both steps are tried.
    for (const quint64 step : {2048u, 4096u}) {
        for (quint64 at = kRecognitionStart; at + 2048 <= blocks_ * 2048 && at < kRecognitionStart + 64 * step;
             at += step) {
            char head[6] = {};
            if (!ReadBytes(at, head, sizeof head))
                break;
            const QByteArray id(head + 1, 5);
            if (id == "NSR02" || id == "NSR03")
                return true;
            if (id != "BEA01" && id != "CD001" && id != "BOOT2" && id != "CDW02" && id != "TEA01")
                break;
        }
    }
    return false;
}

Result<void> UdfImage::ReadVolume(quint32 sequenceStart, quint32 sequenceBytes, Volume& volume)
{
    const quint32 count = std::min(kMaxDescriptors, sequenceBytes / blockSize_);
    if (count == 0)
        return Error{QStringLiteral("its volume descriptors are incomplete")};
    if (quint64(sequenceStart) + count > blocks_)
        return DamagedMedium(QStringLiteral("its volume descriptors lie beyond its end"));
    QByteArray blocks;
    if (!ReadBlocks(sequenceStart, count, blocks))
        return DamagedMedium(QStringLiteral("its volume descriptors cannot be read"));
    for (quint32 i = 0; i < count; ++i) {
        const QByteArray block = blocks.mid(qsizetype(i) * blockSize_, blockSize_);
        const unsigned char* d = Bytes(block);
        volume.read += block;
        if (GoodDescriptor(d, block.size(), kTerminating))
            break;
        if (GoodDescriptor(d, block.size(), kPrimaryVolume) && volume.primary.isEmpty())
            volume.primary = block;
        else if (GoodDescriptor(d, block.size(), kLogicalVolume) && volume.logical.isEmpty())
            volume.logical = block;
        else if (GoodDescriptor(d, block.size(), kPartition))
            volume.partitions.push_back({Le16(d + 22), Le32(d + 188), Le32(d + 192), Le32(d + 184)});
    }
    if (volume.primary.isEmpty() || volume.logical.isEmpty() || volume.partitions.empty())
        return Error{QStringLiteral("its volume descriptors are incomplete")};
    return {};
}

Result<void> UdfImage::ReadPartitionMaps(const QByteArray& logical, const Volume& volume)
{
    const QString damaged = QStringLiteral("its partition maps are damaged");
    const unsigned char* lvd = Bytes(logical);
    const quint32 mapBytes = std::min<quint32>(Le32(lvd + 264), blockSize_ - 440);
    const quint32 maps = Le32(lvd + 268);
    // The partition number each reference number stands for, for the maps that lie on others.
    std::vector<quint16> numbers;
    std::vector<bool> physical;
    const auto below = [&](quint16 number) -> std::optional<quint16> {
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (physical[i] && numbers[i] == number)
                return quint16(i);
        }
        return std::nullopt;
    };
    for (quint32 pos = 0, map = 0; map < maps && pos + 2 <= mapBytes; ++map) {
        const unsigned char* m = lvd + 440 + pos;
        const int type = m[0];
        const int length = m[1];
        if (length < 6 || pos + length > mapBytes)
            return Error{damaged};
        pos += length;
        const quint16 number = type == 1 ? Le16(m + 4) : length >= 40 ? Le16(m + 38) : 0;
        const auto described = std::find_if(volume.partitions.begin(), volume.partitions.end(),
                                             [number](const Volume::Partition& p) { return p.number == number; });
        Result<void> loaded;
        if (type == 1 || (type == 2 && length >= 48 && IsEntity(m + 4, "*UDF Sparable Partition"))) {
            if (described == volume.partitions.end())
                return Error{damaged};
            if (type == 1)
                partitions_.AddPhysical(described->start, described->length);
            else
                loaded = LoadSparing(m, described->start, described->length);
        } else if (type == 2 && length >= 40 && IsEntity(m + 4, "*UDF Virtual Partition")) {
            const std::optional<quint16> base = below(number);
            if (!base)
                return Error{damaged};
            loaded = LoadVirtual(*base);
        } else if (type == 2 && length >= 60 && IsEntity(m + 4, "*UDF Metadata Partition")) {
            const std::optional<quint16> base = below(number);
            if (!base)
                return Error{damaged};
            // The mirror copy of the metadata file stands in when the main one is damaged.
            loaded = LoadMetadata(*base, Le32(m + 40), kTypeMetadata);
            if (!loaded && loaded.kind() != ErrorKind::kDamaged)
                loaded = LoadMetadata(*base, Le32(m + 44), kTypeMetadataMirror);
        } else {
            const QByteArray what = type == 2 ? QByteArray(reinterpret_cast<const char*>(m + 5), 23) : QByteArray();
            return Error{QStringLiteral("it needs a kind of partition that is not read here (%1)")
                             .arg(QString::fromLatin1(what.left(what.indexOf('\0'))).trimmed())};
        }
        if (!loaded)
            return loaded;
        numbers.push_back(number);
        physical.push_back(type == 1 || IsEntity(m + 4, "*UDF Sparable Partition"));
    }
    if (partitions_.size() == 0)
        return Error{QStringLiteral("it has no partition")};
    return {};
}

Result<void> UdfImage::LoadSparing(const unsigned char* map, quint32 start, quint32 length)
{
    // UDF 2.60 2.2.9: packet length, number of tables, size of each, then where each lies.
    const quint32 packet = Le16(map + 40);
    const int tables = std::min<int>(map[42], (map[1] - 48) / 4);
    const quint32 size = std::min<quint32>(Le32(map + 44), 64 * 1024);
    if (packet == 0)
        return Error{QStringLiteral("its sparing tables are damaged")};
    for (int i = 0; i < tables; ++i) {
        const quint32 at = Le32(map + 48 + 4 * i);
        QByteArray table;
        if (!ReadBlocks(at, (size + blockSize_ - 1) / blockSize_, table))
            continue;
        const unsigned char* t = Bytes(table);
        if (!GoodDescriptor(t, std::min<qsizetype>(size, table.size()), kSparingTable)
            || !IsEntity(t + 16, "*UDF Sparing Table"))
            continue;
        std::unordered_map<quint32, quint32> spared;
        const quint32 entries = std::min<quint32>(Le16(t + 48), (size - std::min<quint32>(size, 56)) / 8);
        for (quint32 e = 0; e < entries; ++e) {
            const quint32 original = Le32(t + 56 + 8 * e);
            // Above 0xFFFFFFEF: a spare packet still free or found defective.
            if (original < 0xFFFFFFF0)
                spared.emplace(original, Le32(t + 56 + 8 * e + 4));
        }
        partitions_.AddSparable(start, length, packet, std::move(spared));
        return {};
    }
    return Error{QStringLiteral("its sparing tables are damaged")};
}

Result<void> UdfImage::LoadVirtual(quint16 base)
{
    // The table is the last block a sequential writer wrote: the medium's last, or the last
    // before the zeros a padded copy ends with.
    QByteArray tail;
    const QByteArray zeros(blockSize_, '\0');
    quint64 at = blocks_;  // one past the last block written
    for (quint64 skipped = 0; at > 0 && skipped < kMaxTrailingBlocks;) {
        const quint32 chunk = quint32(std::min<quint64>({at, 64, kMaxTrailingBlocks - skipped}));
        if (!ReadBlocks(at - chunk, chunk, tail))
            return Error{QStringLiteral("its virtual allocation table cannot be read")};
        quint32 written = chunk;
        while (written > 0
               && std::memcmp(tail.constData() + qsizetype(written - 1) * blockSize_, zeros.constData(), blockSize_) == 0)
            --written;
        if (written > 0) {
            at = at - chunk + written;
            break;
        }
        at -= chunk;
        skipped += chunk;
    }
    const std::optional<quint64> start = partitions_.Block({0, base}, blocks_);
    const QString missing = QStringLiteral("its virtual allocation table is missing or damaged");
    if (at == 0 || !start || at - 1 < *start)
        return Error{missing};
    Entry vat;
    if (!ReadEntry({quint32(at - 1 - *start), base}, vat))
        return Error{missing};
    // UDF 2.00 and later mark the table's entry; UDF 1.50 names it at the end of its data.
    const quint64 limit = quint64(partitions_.Contiguous({0, base}, blocks_)) * 4 + 65536;
    QByteArray data;
    if ((vat.fileType != kTypeVat && vat.fileType != kTypeUnspecified) || vat.length > limit
        || !ReadData(vat, vat.length, data))
        return Error{missing};
    qsizetype first = 0;
    qsizetype end = data.size();
    if (vat.fileType == kTypeVat) {
        first = data.size() >= 152 ? Le16(Bytes(data)) : 0;
        if (first < 152 || first > data.size())
            return Error{missing};
        vatLabel_ = DString(Bytes(data, 4), 128);
    } else {
        end -= 36;
        if (end < 0 || !IsEntity(Bytes(data, end), "*UDF Virtual Alloc Tbl"))
            return Error{missing};
    }
    std::vector<quint32> table;
    table.reserve(size_t(end - first) / 4);
    for (qsizetype pos = first; pos + 4 <= end; pos += 4)
        table.push_back(Le32(Bytes(data, pos)));
    partitions_.AddVirtual(base, std::move(table));
    return {};
}

Result<void> UdfImage::LoadMetadata(quint16 base, quint32 location, quint8 fileType)
{
    const QString damaged = QStringLiteral("its metadata file is damaged");
    Entry entry;
    if (const Result<void> read = ReadEntry({location, base}, entry); !read)
        return read.kind() == ErrorKind::kDamaged ? read : Error{damaged};
    if (entry.fileType != fileType || entry.adType == 3)
        return Error{damaged};
    std::vector<Extent> extents;
    if (const Result<void> read = ReadExtents(entry, extents); !read)
        return read.kind() == ErrorKind::kDamaged ? read : Error{damaged};
    std::vector<UdfPartitions::Run> runs;
    for (const Extent& extent : extents) {
        if (extent.at.partition != base)
            return Error{damaged};
        runs.push_back({extent.at.block, (extent.bytes + blockSize_ - 1) / blockSize_});
    }
    partitions_.AddMetadata(base, std::move(runs));
    return {};
}

}  // namespace velorin
