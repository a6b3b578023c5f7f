#include "files/RawSectorImage.h"

#include "files/MediumSize.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velorin {
namespace {

constexpr quint32 kBlock = 2048;
constexpr quint32 kRaw = 2352;
constexpr quint32 kSubchannel = 96;
constexpr quint32 kMode2Formless = 2336;
// The sector where an ISO 9660 volume's first descriptor lies.
constexpr quint64 kDescriptorSector = 16;
const char kSync[12] = {0, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff),
                        char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0};

// Reads exactly `bytes` at `offset`, retrying short reads and EINTR; false at the file's end.
bool ReadAt(int fd, char* out, size_t bytes, off_t offset)
{
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, out, bytes, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        bytes -= size_t(got);
        offset += got;
    }
    return true;
}

}  // namespace

std::optional<RawSectorImage::Layout> RawSectorImage::Recognise(const QString& path)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    // Raw sectors, with or without subchannel: the sync pattern leads the descriptor's sector,
    // and the sector after it too (so that data that happens to hold the pattern is not taken).
    for (const quint32 size : {kRaw, kRaw + kSubchannel}) {
        char head[16];
        char next[12];
        if (!ReadAt(fd.get(), head, sizeof head, off_t(kDescriptorSector * size))
            || !ReadAt(fd.get(), next, sizeof next, off_t((kDescriptorSector + 1) * size))
            || std::memcmp(head, kSync, sizeof kSync) != 0 || std::memcmp(next, kSync, sizeof kSync) != 0)
            continue;
        // Mode 1 data follows the 16 bytes of sync and header; mode 2 form 1 an 8-byte subheader too.
        if (head[15] == 1)
            return Layout{size, 16};
        if (head[15] == 2)
            return Layout{size, 24};
    }
    // Mode 2 sectors without sync and header: the subheader, then the descriptor ("\1CD001").
    char descriptor[6];
    if (ReadAt(fd.get(), descriptor, sizeof descriptor, off_t(kDescriptorSector * kMode2Formless + 8))
        && std::memcmp(descriptor, "\1CD001", 6) == 0)
        return Layout{kMode2Formless, 8};
    return std::nullopt;
}

Result<std::shared_ptr<RawSectorImage>> RawSectorImage::Open(const QString& path, Layout layout)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return Error{QStringLiteral("Cannot open \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    const std::optional<quint64> bytes = MediumBytes(path);
    if (!bytes)
        return Error{QStringLiteral("Cannot read \"%1\"").arg(path)};
    // A last sector cut inside its data counts as missing: the readers then find the image short.
    const quint64 count = *bytes / layout.sectorBytes
                          + (*bytes % layout.sectorBytes >= layout.dataOffset + kBlock ? 1 : 0);
    return std::shared_ptr<RawSectorImage>(new RawSectorImage(std::move(fd), layout, count));
}

RawSectorImage::RawSectorImage(UniqueFd fd, Layout layout, quint64 count)
    : fd_(std::move(fd)), layout_(layout), count_(count)
{
}

bool RawSectorImage::Read(quint64 first, quint32 count, char* out) const
{
    if (first + count > count_)
        return false;
    if (layout_.sectorBytes == kBlock)
        return ReadAt(fd_.get(), out, size_t(count) * kBlock, off_t(first * kBlock));
    // Whole sectors a run at a time, then their data picked out: one read per run instead of
    // one per block.
    constexpr quint32 kRun = 64;
    QByteArray sectors;
    while (count > 0) {
        const quint32 step = std::min(count, kRun);
        sectors.resize(qsizetype(step) * layout_.sectorBytes);
        // The last sector may lack what follows its data (error codes, subchannel).
        const size_t want = size_t(step - 1) * layout_.sectorBytes + layout_.dataOffset + kBlock;
        if (!ReadAt(fd_.get(), sectors.data(), want, off_t(first * layout_.sectorBytes)))
            return false;
        for (quint32 i = 0; i < step; ++i)
            std::memcpy(out + size_t(i) * kBlock, sectors.constData() + size_t(i) * layout_.sectorBytes + layout_.dataOffset, kBlock);
        out += size_t(step) * kBlock;
        first += step;
        count -= step;
    }
    return true;
}

}  // namespace velorin
