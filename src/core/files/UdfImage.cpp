/*
 * Opens a UDF volume, from an image file or drive through libudf or from a DataBlocks source, and
 * lists its folders. Open reads the anchor at sector 256 and walks the volume descriptor sequence.
 * It then maps partition reference numbers to partitions, finds the file set descriptor and the
 * root, and parses the root once to prove it readable. Afterwards ReadDir resolves a path through
 * LocateFolder, fed by the folders_ map that Parse fills. Parse reads a folder's entry, its data
 * through extents, and each file identifier, getting file sizes from FileSize. Every read is
 * bounded by sectors_, and readAt_ ties each folder entry's sector to the first path that read it.
 */
#include "files/UdfImage.h"

#include "files/LocateFolder.h"

#include "files/MediumSize.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cdio/logging.h>
#include <cdio/udf.h>

#include <algorithm>

namespace velorin {
namespace {

// The logical block size; Open refuses any volume whose logical volume descriptor says otherwise.
constexpr quint32 kBlock = 2048;
constexpr quint32 kAnchorSector = 256;
// At most this many sectors of the volume descriptor sequence are walked, whatever length the
// anchor claims.
constexpr quint32 kMaxDescriptors = 64;
// Far beyond any real folder, small enough that a damaged length cannot make us allocate
// gigabytes.
constexpr quint64 kMaxFolderBytes = 256u * 1024 * 1024;
// Allocation descriptors continued further than this are taken as damage.
constexpr int kMaxContinuations = 4096;

// Descriptor tags (ECMA-167 3/7.2.1 and 4/7.2.1).
enum Tag : quint16 {
    kPrimaryVolume = 1,
    kAnchor = 2,
    kPartition = 5,
    kLogicalVolume = 6,
    kTerminating = 8,
    kFileSet = 256,
    kFileIdentifier = 257,
    kAllocationExtent = 258,
    kFileEntry = 261,
    kExtendedFileEntry = 266,
};

// File types of an ICB tag (ECMA-167 4/14.6.6).
constexpr quint8 kTypeFolder = 4;
// Both file types count as files with data in FileSize; every other non-folder type is sized 0.
constexpr quint8 kTypeFile = 5;
constexpr quint8 kTypeRealTimeFile = 249;

// File characteristics of a file identifier (ECMA-167 4/14.4.3).
constexpr quint8 kCharFolder = 0x02;
// Parse skips identifiers with either of these characteristics.
constexpr quint8 kCharDeleted = 0x04;
constexpr quint8 kCharParent = 0x08;

// Extent types, the top two bits of an allocation descriptor's length.
constexpr quint32 kRecorded = 0;
// Allocated but unrecorded space, like any non-recorded extent, reads back as zeros in
// ReadFolderData.
constexpr quint32 kAllocated = 1;
// A continued extent points to an allocation extent descriptor that holds further allocation
// descriptors.
constexpr quint32 kContinued = 3;

quint16 Le16(const unsigned char* p)
{
    return quint16(p[0] | p[1] << 8);
}

quint32 Le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint64 Le64(const unsigned char* p)
{
    return quint64(Le32(p)) | quint64(Le32(p + 4)) << 32;
}

const unsigned char* Bytes(const QByteArray& data, qsizetype at = 0)
{
    return reinterpret_cast<const unsigned char*>(data.constData()) + at;
}

// Whether the 16-byte tag at `p` is a good one of kind `id`: its checksum covers the tag's
// other 15 bytes.
bool GoodTag(const unsigned char* p, quint16 id)
{
    if (Le16(p) != id)
        return false;
    // The sum wraps modulo 256 through quint8. Byte 4 holds the checksum itself, so it is left
    // out.
    quint8 sum = 0;
    for (int i = 0; i < 16; ++i) {
        if (i != 4)
            sum = quint8(sum + p[i]);
    }
    return sum == p[4];
}

// OSTA compressed Unicode (UDF 2.1.1): a compression id, then 8-bit characters (Unicode
// code points up to U+00FF) or 16-bit big-endian ones. Ids 254 and 255 are UDF 2.50's
// forms of the same for file identifiers.
QString Cs0(const unsigned char* p, int length)
{
    if (length < 1)
        return QString();
    const int id = p[0];
    if (id == 8 || id == 254)
        return QString::fromLatin1(reinterpret_cast<const char*>(p + 1), length - 1);
    if (id == 16 || id == 255) {
        QString text;
        text.reserve((length - 1) / 2);
        // An odd trailing byte is dropped.
        for (int i = 1; i + 1 < length; i += 2)
            text.append(QChar(char16_t((p[i] << 8) | p[i + 1])));
        return text;
    }
    // An unknown compression id yields an empty name, which Parse then skips.
    return QString();
}

// A dstring: a field of `size` bytes whose last byte says how many of the others are used.
QString DString(const unsigned char* p, int size)
{
    // Capped so the length byte itself is never decoded.
    const int used = std::min<int>(p[size - 1], size - 1);
    QString text = Cs0(p, used);
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back().isNull()))
        text.chop(1);
    return text;
}

// ISO 8601 text of a UDF timestamp (ECMA-167 1/7.3); empty when it is not a date.
QString Timestamp(const unsigned char* p)
{
    const quint16 typeAndZone = Le16(p);
    const int year = static_cast<qint16>(Le16(p + 2));
    const QDate date(year, p[4], p[5]);
    const QTime time(p[6], p[7], p[8]);
    if (year <= 0 || !date.isValid() || !time.isValid())
        return QString();
    QString text = QStringLiteral("%1T%2")
                       .arg(date.toString(QStringLiteral("yyyy-MM-dd")), time.toString(QStringLiteral("HH:mm:ss")));
    // A 12-bit signed offset in minutes; -2047 says there is none.
    int offset = typeAndZone & 0x0FFF;
    // Sign-extends the 12 bits: 0xFC4 becomes -60, shown as -01:00.
    if (offset & 0x0800)
        offset -= 0x1000;
    if ((typeAndZone >> 12) == 1 && offset != -2047 && offset >= -1440 && offset <= 1440) {
        const int absolute = offset < 0 ? -offset : offset;
        text += QStringLiteral("%1%2:%3")
                    .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(absolute / 60, 2, 10, QLatin1Char('0'))
                    .arg(absolute % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

}  // namespace

// A file entry or an extended file entry, with where its allocation descriptors lie.
struct UdfImage::Entry {
    Address at;
    // The whole sector holding the entry; adOffset and adLength index into it.
    QByteArray block;
    quint8 fileType = 0;
    quint64 length = 0;  // information length: the file's bytes
    // The low three bits of the ICB tag's flags; ReadExtents rejects 3, and ReadFolderData and
    // FileSize handle it themselves.
    int adType = 0;      // 0 short, 1 long, 2 extended, 3 data inside the entry
    // Start of the allocation descriptors, or of embedded data, in block: the fixed head plus the
    // extended attributes.
    int adOffset = 0;
    int adLength = 0;
};

struct UdfImage::Extent {
    Address at;
    // The low 30 bits of the descriptor's length word; type holds the top two bits.
    quint32 bytes = 0;
    quint32 type = kRecorded;
};

// Deleter for udf_, so libudf's handle is closed when the image goes.
void UdfImage::Closer::operator()(udf_s* udf) const
{
    udf_close(udf);
}

UdfImage::~UdfImage() = default;

Result<std::unique_ptr<UdfImage>> UdfImage::Open(const QString& path)
{
    return Open(path, nullptr);
}

Result<std::unique_ptr<UdfImage>> UdfImage::Open(const QString& path, std::shared_ptr<const DataBlocks> blocks)
{
    // An image or a drive without UDF is an expected answer, not a warning for stderr.
    cdio_loglevel_default = CDIO_LOG_ERROR;
    const QString none = QStringLiteral("\"%1\" holds no readable UDF volume").arg(path);
    const Error notUdf{none, ErrorKind::kNotThisKind};
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return notUdf;
    // A DataBlocks source gives its size as a count of blocks. Otherwise the medium's byte size is
    // asked for.
    const std::optional<quint64> bytes =
        blocks ? std::optional<quint64>(blocks->Count() * kBlock) : MediumBytes(path);
    // Sector 256 must exist, so at least 257 blocks are needed: 526336 bytes.
    if (!bytes || *bytes < quint64(kAnchorSector + 1) * kBlock)
        return notUdf;

    std::unique_ptr<UdfImage> image(new UdfImage);
    // A trailing partial block is not counted.
    image->sectors_ = *bytes / kBlock;
    image->blocks_ = std::move(blocks);
    // udf_open itself checks the anchor at sector 256 and finds the primary volume descriptor.
    if (!image->blocks_) {
        image->udf_.reset(udf_open(QFile::encodeName(path).constData()));
        if (!image->udf_)
            return notUdf;
    }
    // cut reports a medium that is short or points past its end; unreadable reports a structure
    // that is not understood.
    const auto cut = [&](const QString& reason) {
        return DamagedMedium(QStringLiteral("\"%1\" is damaged or cut short: %2").arg(path, reason));
    };
    const auto unreadable = [&](const QString& reason) {
        return Error{QStringLiteral("%1: %2").arg(none, reason)};
    };

    QByteArray anchor;
    // A missing or bad anchor means no UDF volume here at all, not damage.
    if (!image->ReadSectors(kAnchorSector, 1, anchor) || !GoodTag(Bytes(anchor), kAnchor))
        return notUdf;
    // The main volume descriptor sequence's extent. A length of 32768 gives 16 sectors, and 200000
    // is capped at 64.
    const quint32 sequenceLength = Le32(Bytes(anchor, 16));
    const quint32 sequenceStart = Le32(Bytes(anchor, 20));
    const quint32 sequenceSectors = std::min(kMaxDescriptors, sequenceLength / kBlock);
    if (quint64(sequenceStart) + sequenceSectors > image->sectors_)
        return cut(QStringLiteral("its volume descriptors lie beyond its end"));
    // signature_ gathers the anchor and then every sequence sector read, the terminating one
    // included.
    image->signature_ = anchor;

    QByteArray primary;
    QByteArray logical;
    std::vector<std::pair<quint16, Partition>> numbered;  // partition number, where it lies
    for (quint32 i = 0; i < sequenceSectors; ++i) {
        QByteArray block;
        if (!image->ReadSectors(sequenceStart + i, 1, block))
            return cut(QStringLiteral("its volume descriptors cannot be read"));
        const unsigned char* d = Bytes(block);
        image->signature_ += block;
        // The terminating descriptor ends the walk, even before kMaxDescriptors sectors.
        if (GoodTag(d, kTerminating))
            break;
        // Only the first primary and first logical volume descriptors are kept. Every partition
        // descriptor is recorded with its number, start (188) and length (192).
        if (GoodTag(d, kPrimaryVolume) && primary.isEmpty())
            primary = block;
        else if (GoodTag(d, kLogicalVolume) && logical.isEmpty())
            logical = block;
        else if (GoodTag(d, kPartition))
            numbered.emplace_back(Le16(d + 22), Partition{Le32(d + 188), Le32(d + 192)});
    }
    if (primary.isEmpty() || logical.isEmpty() || numbered.empty())
        return unreadable(QStringLiteral("its volume descriptors are incomplete"));

    const unsigned char* lvd = Bytes(logical);
    // The logical block size sits at offset 212.
    if (Le32(lvd + 212) != kBlock)
        return unreadable(QStringLiteral("its blocks are not of 2048 bytes"));
    // The partition maps give each reference number its partition.
    const quint32 mapBytes = std::min<quint32>(Le32(lvd + 264), kBlock - 440);
    const quint32 maps = Le32(lvd + 268);
    // Stops at the declared count or when under two bytes remain.
    for (quint32 pos = 0, map = 0; map < maps && pos + 2 <= mapBytes; ++map) {
        const unsigned char* m = lvd + 440 + pos;
        const int type = m[0];
        const int length = m[1];
        // A length of at least 6 also ensures pos always advances, so a damaged map cannot stall
        // the loop.
        if (length < 6 || pos + length > mapBytes)
            return unreadable(QStringLiteral("its partition maps are damaged"));
        quint16 number = 0;
        // A type 1 map holds its partition number at offset 4.
        if (type == 1) {
            number = Le16(m + 4);
        } else if (type == 2 && length >= 40
                   && QByteArray(reinterpret_cast<const char*>(m + 5), 23).startsWith("*UDF Sparable Partition")) {
            // Sparing only moves blocks a drive found bad; an image reads them where they were.
            number = Le16(m + 38);
        } else {
            // Any other map is refused, naming the type 2 identifier up to its first NUL.
            const QByteArray what = type == 2 ? QByteArray(reinterpret_cast<const char*>(m + 5), 23) : QByteArray();
            return unreadable(QStringLiteral("it needs a kind of partition that is not read here (%1)")
                                  .arg(QString::fromLatin1(what.left(what.indexOf('\0'))).trimmed()));
        }
        // The first partition descriptor with that number wins.
        const auto found = std::find_if(numbered.begin(), numbered.end(),
                                        [number](const auto& p) { return p.first == number; });
        if (found == numbered.end())
            return unreadable(QStringLiteral("its partition maps are damaged"));
        // A partition's index in partitions_ is its reference number, as Sector uses it.
        image->partitions_.push_back(found->second);
        pos += length;
    }
    if (image->partitions_.empty())
        return unreadable(QStringLiteral("it has no partition"));
    for (const Partition& partition : image->partitions_) {
        // Each partition must lie wholly within the medium.
        if (quint64(partition.start) + partition.length > image->sectors_)
            return cut(QStringLiteral("it holds %1 of the %2 bytes its partition needs")
                           .arg(*bytes)
                           .arg(quint64(partition.start + partition.length) * kBlock));
    }

    // The file set descriptor says where the root folder's entry is.
    const Address fileSet{Le32(lvd + 252), Le16(lvd + 256)};
    const std::optional<quint64> fileSetSector = image->Sector(fileSet);
    if (!fileSetSector)
        return cut(QStringLiteral("its file set lies beyond its end"));
    QByteArray fsd;
    if (!image->ReadSectors(*fileSetSector, 1, fsd) || !GoodTag(Bytes(fsd), kFileSet))
        return unreadable(QStringLiteral("its file set descriptor is damaged"));
    // The root's ICB location, a long allocation descriptor at offset 404.
    image->root_ = {Le32(Bytes(fsd, 404)), Le16(Bytes(fsd, 408))};

    const unsigned char* pvd = Bytes(primary);
    // The logical volume identifier comes first; the primary volume identifier is used only when
    // it is empty.
    image->label_ = DString(lvd + 84, 128);
    if (image->label_.isEmpty())
        image->label_ = DString(pvd + 24, 32);
    image->identity_.volumeSet = DString(pvd + 72, 128);
    image->identity_.created = Timestamp(pvd + 376);

    // An image whose root cannot be read is of no use; say so now rather than mid-scan.
    DirListing probe;
    // Parsing the root also records its subfolders in folders_; the probe listing is then dropped.
    // Damage is reported as a cut medium, and any other failure as unreadable.
    const Result<void> root = image->Parse(QByteArray(), image->root_, &probe);
    if (!root && root.kind() == ErrorKind::kDamaged)
        return cut(root.error());
    if (!root)
        return unreadable(root.error());
    return image;
}

bool UdfImage::ReadSectors(quint64 sector, quint32 count, QByteArray& out) const
{
    // out is sized before any check, so it has count blocks even when the read fails.
    out.resize(qsizetype(count) * kBlock);
    if (count == 0)
        return true;
    // libudf counts a short read at the end of an image file as a whole one: never ask
    // beyond the medium.
    if (sector + count > sectors_)
        return false;
    if (blocks_)
        return blocks_->Read(sector, count, out.data());
    return udf_read_sectors(udf_.get(), out.data(), static_cast<lsn_t>(sector), static_cast<long>(count))
           == DRIVER_OP_SUCCESS;
}

// Turns a partition-relative address into an absolute sector, and checks that blocks blocks from
// there fit. For example, start 300 and block 10 give sector 310, valid only if 310 + blocks <=
// sectors_.
std::optional<quint64> UdfImage::Sector(Address at, quint64 blocks) const
{
    if (at.partition >= partitions_.size())
        return std::nullopt;
    const quint64 sector = quint64(partitions_[at.partition].start) + at.block;
    if (sector + blocks > sectors_)
        return std::nullopt;
    return sector;
}

Result<void> UdfImage::ReadEntry(Address at, Entry& entry) const
{
    const std::optional<quint64> sector = Sector(at);
    if (!sector)
        return DamagedMedium(QStringLiteral("a file entry lies beyond its end"));
    entry.at = at;
    if (!ReadSectors(*sector, 1, entry.block))
        return Error{QStringLiteral("The disc cannot be read here")};
    const unsigned char* e = Bytes(entry.block);
    int head = 0;
    int eaLength = 0;
    // A file entry has a 176-byte head with lengths at 168 and 172. An extended one has a 216-byte
    // head with lengths at 208 and 212.
    if (GoodTag(e, kFileEntry)) {
        head = 176;
        // Capping each length at 2048 keeps the sum below in int range.
        eaLength = int(std::min<quint32>(Le32(e + 168), kBlock));
        entry.adLength = int(std::min<quint32>(Le32(e + 172), kBlock));
    } else if (GoodTag(e, kExtendedFileEntry)) {
        head = 216;
        eaLength = int(std::min<quint32>(Le32(e + 208), kBlock));
        entry.adLength = int(std::min<quint32>(Le32(e + 212), kBlock));
    } else {
        return Error{QStringLiteral("The disc's file entries are damaged")};
    }
    entry.adOffset = head + eaLength;
    // The descriptors must end inside the one sector read.
    if (entry.adOffset + entry.adLength > int(kBlock))
        return Error{QStringLiteral("The disc's file entries are damaged")};
    // The file type is byte 11 of the ICB tag at offset 16. The ICB flags sit at 34 and the
    // information length at 56.
    entry.fileType = e[27];
    entry.adType = Le16(e + 34) & 0x07;
    entry.length = Le64(e + 56);
    return {};
}

Result<void> UdfImage::ReadExtents(const Entry& entry, std::vector<Extent>& out) const
{
    const QString damaged = QStringLiteral("The disc's file entries are damaged");
    // Short, long and extended descriptors take 8, 16 and 20 bytes; embedded data has no extents.
    const int size = entry.adType == 0 ? 8 : entry.adType == 1 ? 16 : entry.adType == 2 ? 20 : 0;
    if (size == 0)
        return Error{damaged};
    QByteArray area = entry.block.mid(entry.adOffset, entry.adLength);
    for (int continuations = 0;;) {
        bool continued = false;
        for (qsizetype pos = 0; pos + size <= area.size(); pos += size) {
            const unsigned char* ad = Bytes(area, pos);
            const quint32 word = Le32(ad);
            Extent extent;
            extent.type = word >> 30;
            extent.bytes = word & 0x3FFFFFFF;
            // A zero length ends this area even if bytes remain.
            if (extent.bytes == 0)
                break;  // the descriptors end here
            // Short descriptors carry no partition and use the entry's own.
            if (entry.adType == 0)
                extent.at = {Le32(ad + 4), entry.at.partition};
            else if (entry.adType == 1)
                extent.at = {Le32(ad + 4), Le16(ad + 8)};
            else
                extent.at = {Le32(ad + 12), Le16(ad + 16)};
            if (extent.type == kRecorded || extent.type == kAllocated || extent.type == kContinued) {
                // Recorded, allocated and continued extents must fit on the medium, rounded up to
                // whole blocks: 5000 bytes need 3. Unallocated ones are kept unchecked.
                if (!Sector(extent.at, (quint64(extent.bytes) + kBlock - 1) / kBlock))
                    return DamagedMedium(QStringLiteral("a file's data lies beyond its end"));
            }
            if (extent.type != kContinued) {
                out.push_back(extent);
                continue;
            }
            // Bounds a chain of continuations that loops back on itself.
            if (++continuations > kMaxContinuations)
                return Error{damaged};
            QByteArray next;
            // Sector cannot fail here, since this continued extent passed the check above.
            if (!ReadSectors(*Sector(extent.at), 1, next) || !GoodTag(Bytes(next), kAllocationExtent))
                return Error{damaged};
            // The next descriptors start at byte 24, their length from byte 20, capped at 2024 to
            // stay in the sector.
            const quint32 length = std::min<quint32>(Le32(Bytes(next, 20)), kBlock - 24);
            area = next.mid(24, length);
            continued = true;
            // Descriptors after the continued one in this area are not read; the walk goes on in
            // the next area.
            break;
        }
        if (!continued)
            return {};
    }
}

Result<void> UdfImage::ReadFolderData(const Entry& entry, QByteArray& out) const
{
    const QString damaged = QStringLiteral("The disc's folder records are damaged");
    // Rejecting huge lengths before reading keeps a damaged length from driving allocation.
    if (entry.length > kMaxFolderBytes)
        return Error{damaged};
    if (entry.adType == 3) {
        if (entry.length > quint64(entry.adLength))
            return Error{damaged};
        // Embedded data must fit within the descriptor area of the entry.
        out = entry.block.mid(entry.adOffset, qsizetype(entry.length));
        return {};
    }
    std::vector<Extent> extents;
    if (const Result<void> read = ReadExtents(entry, extents); !read)
        return read;
    out.clear();
    for (const Extent& extent : extents) {
        if (quint64(out.size()) >= entry.length)
            break;
        // The last extent is trimmed to what the folder still needs.
        const quint32 want = quint32(std::min<quint64>(extent.bytes, entry.length - quint64(out.size())));
        if (extent.type != kRecorded) {
            // Unrecorded space reads as zeros without touching the medium.
            out.append(qsizetype(want), '\0');
            continue;
        }
        QByteArray data;
        // Sector is valid because ReadExtents checked this recorded extent, and want is at most
        // its length. For example, want 2100 reads 2 sectors and appends 2100 bytes.
        if (!ReadSectors(*Sector(extent.at), (want + kBlock - 1) / kBlock, data))
            return Error{QStringLiteral("The disc cannot be read here")};
        out.append(data.constData(), want);
    }
    // Extents shorter than the claimed length mean damage.
    if (quint64(out.size()) < entry.length)
        return Error{damaged};
    return {};
}

Result<void> UdfImage::FileSize(Address at, quint64& bytes) const
{
    Entry entry;
    if (const Result<void> read = ReadEntry(at, entry); !read)
        return read;
    // Links, devices and fifos hold no data, as on a host folder.
    if (entry.fileType != kTypeFile && entry.fileType != kTypeRealTimeFile) {
        bytes = 0;
        return {};
    }
    // What a file says it holds must fit in its extents, or a damaged length could claim
    // terabytes on a small disc.
    quint64 room = 0;
    if (entry.adType == 3) {
        room = quint64(entry.adLength);
    } else {
        std::vector<Extent> extents;
        if (const Result<void> read = ReadExtents(entry, extents); !read)
            return read;
        for (const Extent& extent : extents)
            room += extent.bytes;
    }
    if (entry.length > room)
        return DamagedMedium(QStringLiteral("a file is longer than its data"));
    bytes = entry.length;
    return {};
}

Result<void> UdfImage::Locate(const QByteArray& rawPath, Address& where)
{
    // Hands the path, the folders found so far and the root to LocateFolder. For folders not yet
    // recorded it can call Parse, which fills folders_ without building a listing.
    return LocateFolder(rawPath, folders_, root_, where,
                        [this](const QByteArray& path, const Address& at) { return Parse(path, at, nullptr); });
}

Result<void> UdfImage::ReadDir(const QByteArray& rawPath, DirListing& out)
{
    Address where;
    if (const Result<void> located = Locate(rawPath, where); !located)
        return located;
    const std::optional<quint64> sector = Sector(where);
    if (!sector)
        return DamagedMedium(QStringLiteral("a folder's entry lies beyond its end"));
    // A folder's entry belongs to one path only (UDF links no folder twice); meeting it under
    // a second one would walk the same records again and again.
    const auto [seen, first] = readAt_.try_emplace(*sector, rawPath);
    if (!first && seen->second != rawPath)
        return Error{QStringLiteral("it leads to a folder read before, a loop in the disc's records")};
    return Parse(rawPath, where, &out);
}

Result<void> UdfImage::Parse(const QByteArray& rawPath, Address at, DirListing* out)
{
    const QString damaged = QStringLiteral("The disc's folder records are damaged");
    Entry entry;
    if (const Result<void> read = ReadEntry(at, entry); !read)
        return read;
    if (entry.fileType != kTypeFolder)
        return Error{damaged};
    QByteArray data;
    if (const Result<void> read = ReadFolderData(entry, data); !read)
        return read;
    if (out)
        out->SetIdentity({*Sector(at), 1, true});

    qsizetype pos = 0;
    // 38 bytes is the fixed part of a file identifier.
    while (pos + 38 <= data.size()) {
        const unsigned char* f = Bytes(data, pos);
        if (!GoodTag(f, kFileIdentifier))
            return Error{damaged};
        const quint8 characteristics = f[18];
        const int nameLength = f[19];
        const int useLength = Le16(f + 36);
        // Records are padded to four bytes: 38 + 0 + 13 = 51 rounds to 52.
        const qsizetype length = (38 + useLength + nameLength + 3) & ~qsizetype(3);
        // The unpadded record must fit in the folder data; the padding may run past its end.
        if (38 + useLength + nameLength > data.size() - pos)
            return Error{damaged};
        const unsigned char* id = f + 38 + useLength;
        // The child's ICB: block at 24, partition reference at 28.
        const Address child{Le32(f + 24), Le16(f + 28)};
        // Advances before the skips below, so a skipped record still moves the walk on.
        pos += length;
        if ((characteristics & (kCharDeleted | kCharParent)) || nameLength == 0)
            continue;

        QByteArray name = Cs0(id, nameLength).toUtf8();
        // A damaged name must not turn into a path of its own.
        if (const qsizetype nul = name.indexOf('\0'); nul >= 0)
            name.truncate(nul);
        // A '/' in a name would split it into path parts.
        name.replace('/', '.');
        if (name.isEmpty() || name == "." || name == "..")
            continue;
        if (characteristics & kCharFolder) {
            // Keyed by the full raw path. A later record with the same name replaces the earlier
            // address.
            folders_.insert_or_assign(rawPath.isEmpty() ? name : rawPath + '/' + name, child);
            if (out)
                out->Add(name, true, 0);
            continue;
        }
        // Without a listing only folders matter, so file entries are not read.
        if (!out)
            continue;
        quint64 bytes = 0;
        // One unreadable file entry fails the whole listing.
        if (const Result<void> read = FileSize(child, bytes); !read)
            return read;
        out->Add(name, false, bytes);
    }
    return {};
}

}  // namespace velorin
