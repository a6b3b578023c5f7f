#include "files/UdfImage.h"

#include "files/ExtentFileReader.h"
#include "files/LocateFolder.h"
#include "files/UdfDescriptors.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <algorithm>

namespace velorin {

using namespace udf;

namespace {

// Far beyond any real folder, small enough that a damaged length cannot make us allocate
// gigabytes.
constexpr quint64 kMaxFolderBytes = 256u * 1024 * 1024;
// Allocation descriptors continued further than this are taken as damage.
constexpr int kMaxContinuations = 4096;

// File types of an ICB tag (ECMA-167 4/14.6.6).
constexpr quint8 kTypeFolder = 4;
constexpr quint8 kTypeFile = 5;
constexpr quint8 kTypeRealTimeFile = 249;

// File characteristics of a file identifier (ECMA-167 4/14.4.3).
constexpr quint8 kCharHidden = 0x01;
constexpr quint8 kCharFolder = 0x02;
constexpr quint8 kCharDeleted = 0x04;
constexpr quint8 kCharParent = 0x08;

// Extent types, the top two bits of an allocation descriptor's length.
constexpr quint32 kRecorded = 0;
constexpr quint32 kContinued = 3;

const QString& EntriesDamaged()
{
    static const QString text = QStringLiteral("The disc's file entries are damaged");
    return text;
}

const QString& RecordsDamaged()
{
    static const QString text = QStringLiteral("The disc's folder records are damaged");
    return text;
}

const QString& Unreadable()
{
    static const QString text = QStringLiteral("The disc cannot be read here");
    return text;
}

}  // namespace

UdfImage::~UdfImage() = default;

bool UdfImage::ReadBlocks(quint64 block, quint32 count, QByteArray& out) const
{
    out.resize(qsizetype(count) * blockSize_);
    if (count == 0)
        return true;
    if (block + count > blocks_)
        return false;
    return ReadBytes(block * blockSize_, out.data(), quint64(out.size()));
}

bool UdfImage::ReadBytes(quint64 offset, char* out, quint64 length) const
{
    if (track_) {
        // A track is read in its own 2048-byte blocks; the bytes asked for are cut out of them.
        constexpr quint64 kTrackBlock = 2048;
        const quint64 first = offset / kTrackBlock;
        const quint64 last = (offset + length + kTrackBlock - 1) / kTrackBlock;
        if (length == 0)
            return true;
        if (last > track_->Count())
            return false;
        QByteArray blocks(qsizetype((last - first) * kTrackBlock), Qt::Uninitialized);
        if (!track_->Read(first, quint32(last - first), blocks.data()))
            return false;
        std::memcpy(out, blocks.constData() + (offset - first * kTrackBlock), length);
        return true;
    }
    quint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd_.get(), out + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += quint64(got);
    }
    return true;
}

bool UdfImage::ReadLogical(Address at, quint32 count, QByteArray& out) const
{
    out.clear();
    QByteArray run;
    while (count > 0) {
        const std::optional<quint64> block = partitions_.Block(at, blocks_);
        const quint64 together = partitions_.Contiguous(at, count);
        if (!block || together == 0 || !ReadBlocks(*block, quint32(together), run))
            return false;
        out += run;
        at.block += quint32(together);
        count -= quint32(together);
    }
    return true;
}

Result<void> UdfImage::ReadEntry(Address at, Entry& entry) const
{
    const std::optional<quint64> block = partitions_.Block(at, blocks_);
    if (!block)
        return DamagedMedium(QStringLiteral("a file entry lies beyond its end"));
    entry.at = at;
    entry.block = *block;
    if (!ReadBlocks(*block, 1, entry.data))
        return Error{Unreadable()};
    const unsigned char* e = Bytes(entry.data);
    const int size = int(blockSize_);
    int head = 0;
    int eaLength = 0;
    if (GoodDescriptor(e, size, kFileEntry)) {
        head = 176;
        entry.modified = TimestampInstant(e + 84);
        eaLength = int(std::min<quint32>(Le32(e + 168), blockSize_));
        entry.adLength = int(std::min<quint32>(Le32(e + 172), blockSize_));
    } else if (GoodDescriptor(e, size, kExtendedFileEntry)) {
        head = 216;
        entry.modified = TimestampInstant(e + 92);
        eaLength = int(std::min<quint32>(Le32(e + 208), blockSize_));
        entry.adLength = int(std::min<quint32>(Le32(e + 212), blockSize_));
    } else {
        return Error{EntriesDamaged()};
    }
    entry.adOffset = head + eaLength;
    if (entry.adOffset + entry.adLength > size)
        return Error{EntriesDamaged()};
    entry.fileType = e[27];
    entry.adType = Le16(e + 34) & 0x07;
    entry.length = Le64(e + 56);
    return {};
}

namespace {

// The allocation descriptors of one area, read one by one.
class Descriptors {
public:
    Descriptors(const QByteArray& area, int adType, quint16 partition)
        : area_(area), type_(adType), partition_(partition), size_(adType == 0 ? 8 : adType == 1 ? 16 : adType == 2 ? 20 : 0)
    {
    }
    bool Valid() const { return size_ > 0; }
    // The next one; false at the end (a zero length ends them too).
    template <typename Extent>
    bool Next(Extent& extent)
    {
        if (pos_ + size_ > area_.size())
            return false;
        const unsigned char* ad = Bytes(area_, pos_);
        pos_ += size_;
        const quint32 word = Le32(ad);
        extent.type = word >> 30;
        extent.bytes = word & 0x3FFFFFFF;
        if (extent.bytes == 0)
            return false;
        if (type_ == 0)
            extent.at = {Le32(ad + 4), partition_};
        else if (type_ == 1)
            extent.at = {Le32(ad + 4), Le16(ad + 8)};
        else
            extent.at = {Le32(ad + 12), Le16(ad + 16)};
        return true;
    }
    // Goes on in the allocation extent descriptor `block` (one block of the medium).
    bool Continue(const QByteArray& block)
    {
        if (!GoodDescriptor(Bytes(block), block.size(), kAllocationExtent))
            return false;
        const quint32 length = std::min<quint32>(Le32(Bytes(block, 20)), quint32(block.size() - 24));
        area_ = block.mid(24, length);
        pos_ = 0;
        return true;
    }

private:
    QByteArray area_;
    int type_;
    quint16 partition_;
    int size_;
    qsizetype pos_ = 0;
};

}  // namespace

Result<void> UdfImage::ReadExtents(const Entry& entry, std::vector<Extent>& out) const
{
    Descriptors descriptors(entry.data.mid(entry.adOffset, entry.adLength), entry.adType, entry.at.partition);
    if (!descriptors.Valid())
        return Error{EntriesDamaged()};
    Extent extent;
    int continuations = 0;
    while (descriptors.Next(extent)) {
        if (!partitions_.Holds(extent.at, extent.type == kContinued ? 1 : (quint64(extent.bytes) + blockSize_ - 1) / blockSize_, blocks_)
            && extent.type != 2)
            return DamagedMedium(QStringLiteral("a file's data lies beyond its end"));
        if (extent.type != kContinued) {
            out.push_back(extent);
            continue;
        }
        QByteArray next;
        if (++continuations > kMaxContinuations || !ReadLogical(extent.at, 1, next) || !descriptors.Continue(next))
            return Error{EntriesDamaged()};
    }
    return {};
}

Result<void> UdfImage::ReadData(const Entry& entry, quint64 limit, QByteArray& out) const
{
    out.clear();
    if (entry.length > limit)
        return Error{RecordsDamaged()};
    if (entry.adType == 3) {
        if (entry.length > quint64(entry.adLength))
            return Error{RecordsDamaged()};
        out = entry.data.mid(entry.adOffset, qsizetype(entry.length));
        return {};
    }
    std::vector<Extent> extents;
    if (const Result<void> read = ReadExtents(entry, extents); !read)
        return read;
    for (const Extent& extent : extents) {
        if (quint64(out.size()) >= entry.length)
            break;
        const quint32 want = quint32(std::min<quint64>(extent.bytes, entry.length - quint64(out.size())));
        if (extent.type != kRecorded) {
            out.append(qsizetype(want), '\0');
            continue;
        }
        QByteArray data;
        if (!ReadLogical(extent.at, (want + blockSize_ - 1) / blockSize_, data))
            return Error{Unreadable()};
        out.append(data.constData(), want);
    }
    if (quint64(out.size()) < entry.length)
        return Error{RecordsDamaged()};
    return {};
}

Result<quint64> UdfImage::Room(const Entry& entry)
{
    if (entry.adType == 3)
        return quint64(entry.adLength);
    Descriptors descriptors(entry.data.mid(entry.adOffset, entry.adLength), entry.adType, entry.at.partition);
    if (!descriptors.Valid())
        return Error{EntriesDamaged()};
    // Each block of the chain walked here, with the bytes counted before it: what follows
    // each one is kept, so a file whose descriptors continue into a chain met before (which
    // only a crafted disc has) costs no more than its own entry.
    std::vector<std::pair<quint64, quint64>> chain;
    quint64 bytes = 0;
    std::optional<Error> failure;
    const auto finish = [&](quint64 total, const std::optional<Error>& why) -> Result<quint64> {
        for (const auto& [block, before] : chain)
            chains_.insert_or_assign(block, ChainRoom{total - before, why});
        if (why)
            return *why;
        return total;
    };
    Extent extent;
    while (descriptors.Next(extent)) {
        if (extent.type != kContinued) {
            if (extent.type != 2
                && !partitions_.Holds(extent.at, (quint64(extent.bytes) + blockSize_ - 1) / blockSize_, blocks_))
                return finish(0, DamagedMedium(QStringLiteral("a file's data lies beyond its end")));
            bytes += extent.bytes;
            continue;
        }
        const std::optional<quint64> block = partitions_.Block(extent.at, blocks_);
        if (!block)
            return finish(0, DamagedMedium(QStringLiteral("a file's data lies beyond its end")));
        if (const auto known = chains_.find(*block); known != chains_.end())
            return finish(bytes + known->second.bytes, known->second.failure);
        chain.emplace_back(*block, bytes);
        QByteArray next;
        if (chain.size() > size_t(kMaxContinuations) || !ReadBlocks(*block, 1, next) || !descriptors.Continue(next))
            return finish(0, Error{EntriesDamaged()});
    }
    return finish(bytes, std::nullopt);
}

Result<void> UdfImage::FileSize(Address at, quint64& bytes, Instant& modified)
{
    Entry entry;
    if (const Result<void> read = ReadEntry(at, entry); !read)
        return read;
    modified = entry.modified;
    // Links, devices and fifos hold no data, as on a host folder.
    if (entry.fileType != kTypeFile && entry.fileType != kTypeRealTimeFile) {
        bytes = 0;
        return {};
    }
    // What a file says it holds must fit in its extents, or a damaged length could claim
    // terabytes on a small disc.
    const Result<quint64> room = Room(entry);
    if (!room)
        return room.failure();
    if (entry.length > *room)
        return DamagedMedium(QStringLiteral("a file is longer than its data"));
    bytes = entry.length;
    return {};
}

std::optional<quint64> UdfImage::RecordsAt(const Entry& entry) const
{
    if (entry.adType == 3 || entry.length == 0)
        return entry.block;
    Descriptors descriptors(entry.data.mid(entry.adOffset, entry.adLength), entry.adType, entry.at.partition);
    Extent first;
    if (!descriptors.Valid() || !descriptors.Next(first))
        return entry.block;
    return partitions_.Block(first.at, blocks_);
}

Result<void> UdfImage::Locate(const QByteArray& rawPath, Address& where)
{
    return LocateFolder(rawPath, folders_, root_, where, [this](const QByteArray& path, const Address& at) {
        Entry entry;
        const Result<void> read = ReadEntry(at, entry);
        return read ? Parse(path, entry, nullptr) : read;
    });
}

Result<void> UdfImage::ReadDir(const QByteArray& rawPath, DirListing& out)
{
    Address where;
    if (const Result<void> located = Locate(rawPath, where); !located)
        return located;
    Entry entry;
    if (const Result<void> read = ReadEntry(where, entry); !read)
        return read;
    // A folder's records belong to one path only (UDF links no folder twice). Meeting them
    // under a second one, through the same entry or another entry that points at them, would
    // walk the same records again and again: a loop, or a fan-out that grows without end.
    const std::optional<quint64> records = RecordsAt(entry);
    if (!records)
        return DamagedMedium(QStringLiteral("a folder's records lie beyond its end"));
    const auto [seen, first] = readAt_.try_emplace(*records, rawPath);
    if (!first && seen->second != rawPath)
        return Error{QStringLiteral("it leads to a folder read before, a loop in the disc's records")};
    return Parse(rawPath, entry, &out);
}

Result<std::unique_ptr<FileReader>> UdfImage::OpenFile(const QByteArray& rawPath)
{
    const qsizetype cut = rawPath.lastIndexOf('/');
    const QByteArray folderPath = cut < 0 ? QByteArray() : rawPath.left(cut);
    FileAt file;
    file.name = rawPath.mid(cut + 1);
    Address where;
    if (const Result<void> located = Locate(folderPath, where); !located)
        return located.failure();
    Entry folder;
    if (const Result<void> read = ReadEntry(where, folder); !read)
        return read.failure();
    if (const Result<void> parsed = Parse(folderPath, folder, nullptr, &file); !parsed)
        return parsed.failure();
    if (!file.found)
        return NoSuchFolder(QStringLiteral("there is no such file"));
    Entry entry;
    if (const Result<void> read = ReadEntry(file.at, entry); !read)
        return read.failure();
    // Links, devices and fifos hold no data, as their size in the listing says.
    if (entry.fileType != kTypeFile && entry.fileType != kTypeRealTimeFile)
        return std::unique_ptr<FileReader>(new ExtentFileReader(QByteArray()));
    if (entry.adType == 3) {
        if (entry.length > quint64(entry.adLength))
            return Error{EntriesDamaged()};
        return std::unique_ptr<FileReader>(new ExtentFileReader(entry.data.mid(entry.adOffset, qsizetype(entry.length))));
    }
    std::vector<Extent> extents;
    if (const Result<void> read = ReadExtents(entry, extents); !read)
        return read.failure();
    // Each extent as runs of blocks that lie one after the other on the medium: a sparable or
    // virtual partition may place the blocks of one extent apart.
    std::vector<ExtentFileReader::Piece> pieces;
    quint64 left = entry.length;
    for (const Extent& extent : extents) {
        if (left == 0)
            break;
        quint64 bytes = std::min<quint64>(extent.bytes, left);
        left -= bytes;
        if (extent.type != kRecorded) {
            pieces.push_back({bytes, std::nullopt});
            continue;
        }
        Address at = extent.at;
        while (bytes > 0) {
            const quint64 blocks = (bytes + blockSize_ - 1) / blockSize_;
            const std::optional<quint64> block = partitions_.Block(at, blocks_);
            const quint64 together = partitions_.Contiguous(at, blocks);
            if (!block || together == 0)
                return DamagedMedium(QStringLiteral("a file's data lies beyond its end"));
            const quint64 take = std::min<quint64>(bytes, together * blockSize_);
            pieces.push_back({take, *block * blockSize_});
            bytes -= take;
            at.block += quint32(together);
        }
    }
    if (left > 0)
        return DamagedMedium(QStringLiteral("a file is longer than its data"));
    return std::unique_ptr<FileReader>(new ExtentFileReader(
        std::move(pieces), [this](quint64 offset, char* out, quint64 length) { return ReadBytes(offset, out, length); }));
}

Result<void> UdfImage::Parse(const QByteArray& rawPath, const Entry& folder, DirListing* out, FileAt* file)
{
    if (folder.fileType != kTypeFolder)
        return Error{RecordsDamaged()};
    QByteArray data;
    if (const Result<void> read = ReadData(folder, std::min<quint64>(kMaxFolderBytes, blocks_ * blockSize_), data); !read)
        return read;
    if (out) {
        out->SetIdentity({folder.block, 1, true});
        out->SetOwnModified(folder.modified);
    }

    names_.clear();
    quint64 listed = 0;
    qsizetype pos = 0;
    while (pos + 38 <= data.size()) {
        const unsigned char* f = Bytes(data, pos);
        if (!GoodDescriptor(f, data.size() - pos, kFileIdentifier))
            return Error{RecordsDamaged()};
        const quint8 characteristics = f[18];
        const int nameLength = f[19];
        const int useLength = Le16(f + 36);
        const qsizetype length = (38 + useLength + nameLength + 3) & ~qsizetype(3);
        if (38 + useLength + nameLength > data.size() - pos)
            return Error{RecordsDamaged()};
        const unsigned char* id = f + 38 + useLength;
        const Address child{Le32(f + 24), Le16(f + 28)};
        pos += length;
        if ((characteristics & (kCharDeleted | kCharParent | kCharHidden)) || nameLength == 0)
            continue;

        QByteArray name = Cs0(id, nameLength).toUtf8();
        // A damaged name must not turn into a path of its own.
        if (const qsizetype nul = name.indexOf('\0'); nul >= 0)
            name.truncate(nul);
        name.replace('/', '.');
        if (name.isEmpty() || name == "." || name == ".." || !names_.insert(name).second)
            continue;
        // Each entry has a file entry of its own, a block at least: more than the medium
        // holds is a crafted folder.
        if (++listed > blocks_)
            return Error{RecordsDamaged()};
        if (characteristics & kCharFolder) {
            folders_.try_emplace(rawPath.isEmpty() ? name : rawPath + '/' + name, child);
            if (out)
                out->Add(name, true, 0);
            continue;
        }
        if (file && !file->found && name == file->name) {
            file->found = true;
            file->at = child;
        }
        if (!out)
            continue;
        quint64 bytes = 0;
        Instant modified;
        if (const Result<void> read = FileSize(child, bytes, modified); !read)
            return read;
        out->Add(name, false, bytes, modified);
    }
    return {};
}

}  // namespace velorin
