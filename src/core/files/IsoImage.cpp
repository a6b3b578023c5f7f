#include "files/IsoImage.h"

#include "files/LocateFolder.h"

#include "files/MediumSize.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTime>

#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace velorin {
namespace {

constexpr quint32 kBlock = ISO_BLOCKSIZE;
constexpr quint32 kFirstDescriptor = 16;
constexpr quint32 kMaxDescriptors = 64;
// Far beyond any real folder (a million entries with long names), small enough that a
// damaged length cannot make us allocate gigabytes.
constexpr quint32 kMaxFolderBytes = 256u * 1024 * 1024;
// Continuation areas chained further than this are taken as damage.
constexpr int kMaxContinuations = 16;

constexpr quint8 kFlagFolder = 0x02;
constexpr quint8 kFlagAssociated = 0x04;
constexpr quint8 kFlagMoreExtents = 0x80;

quint32 Le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

constexpr int Sig(char a, char b)
{
    return (int(static_cast<unsigned char>(a)) << 8) | int(static_cast<unsigned char>(b));
}

}  // namespace

// What the Rock Ridge entries of one record say.
struct IsoImage::RockEntries {
    QByteArray name;
    bool hasName = false;
    quint32 mode = 0;
    bool hasMode = false;
    bool relocated = false;  // RE: shown where its CL record is instead
    bool hasChildLink = false;
    quint32 childLink = 0;
    bool rockRidge = false;  // any Rock Ridge entry at all
    bool sharing = false;    // SP: the System Use Sharing Protocol is in use
    int skip = 0;
};

namespace {

QString TrimmedLabel(QString text)
{
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back().isNull()))
        text.chop(1);
    return text;
}

QString Ucs2(const unsigned char* p, int bytes)
{
    QString text;
    text.reserve(bytes / 2);
    for (int i = 0; i + 1 < bytes; i += 2)
        text.append(QChar(char16_t((p[i] << 8) | p[i + 1])));
    return text;
}

QString SingleByte(const unsigned char* p, int bytes)
{
    const QByteArray raw(reinterpret_cast<const char*>(p), bytes);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(raw);
    if (utf8.hasError())
        text = QString::fromLatin1(raw);
    return text;
}

// Where a file's ";1"-style version (a separator and digits) begins, or -1 when it has none.
qsizetype VersionAt(const QByteArray& name)
{
    const qsizetype semicolon = name.lastIndexOf(';');
    if (semicolon <= 0)
        return -1;
    for (qsizetype i = semicolon + 1; i < name.size(); ++i) {
        if (name.at(i) < '0' || name.at(i) > '9')
            return -1;
    }
    return semicolon;
}

// Calls `visit(record, length)` for each record of a folder's records, "." and ".." too, until
// it returns false; false when a record is damaged (too short, crossing its sector, or with a
// name longer than itself).
template <typename Visit>
bool ForEachRecord(const unsigned char* base, quint32 size, Visit&& visit)
{
    quint32 pos = 0;
    while (pos < size) {
        const quint32 blockEnd = std::min(size, (pos / kBlock + 1) * kBlock);
        const unsigned char* r = base + pos;
        const quint32 length = r[0];
        if (length == 0) {  // records never cross a sector; the rest of this one is padding
            pos = blockEnd;
            continue;
        }
        if (length < 34 || pos + length > blockEnd || 33u + r[32] > length)
            return false;
        pos += length;
        if (!visit(r, length))
            break;
    }
    return true;
}

bool IsSelfOrParent(const unsigned char* r)
{
    return r[32] == 1 && (r[33] == 0 || r[33] == 1);
}

// ISO 8601 text of a volume descriptor's 17-byte date ("YYYYMMDDHHMMSScc" and the offset from
// GMT in 15-minute steps); empty when it is unset (all zeros) or not a date.
QString DescriptorDate(const unsigned char* p)
{
    int fields[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    const unsigned char* at = p;
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < widths[f]; ++i, ++at) {
            if (*at < '0' || *at > '9')
                return QString();
            fields[f] = fields[f] * 10 + (*at - '0');
        }
    }
    const int offset = static_cast<signed char>(p[16]);
    if (fields[0] == 0 || !QDate::isValid(fields[0], fields[1], fields[2])
        || !QTime::isValid(fields[3], fields[4], fields[5]) || offset < -48 || offset > 52)
        return QString();
    const int minutes = offset * 15;
    const int absolute = minutes < 0 ? -minutes : minutes;
    return QStringLiteral("%1-%2-%3T%4:%5:%6%7%8:%9")
        .arg(fields[0], 4, 10, QLatin1Char('0'))
        .arg(fields[1], 2, 10, QLatin1Char('0'))
        .arg(fields[2], 2, 10, QLatin1Char('0'))
        .arg(fields[3], 2, 10, QLatin1Char('0'))
        .arg(fields[4], 2, 10, QLatin1Char('0'))
        .arg(fields[5], 2, 10, QLatin1Char('0'))
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(absolute / 60, 2, 10, QLatin1Char('0'))
        .arg(absolute % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void IsoImage::Closer::operator()(_iso9660_s* iso) const
{
    iso9660_close(iso);
}

IsoImage::~IsoImage() = default;

Result<std::unique_ptr<IsoImage>> IsoImage::Open(const QString& path, quint32 sessionStart)
{
    return Open(path, nullptr, sessionStart);
}

Result<std::unique_ptr<IsoImage>> IsoImage::Open(const QString& path, std::shared_ptr<const DataBlocks> blocks,
                                                 quint32 sessionStart)
{
    // A drive without a disc and a damaged image are expected failures, returned as values;
    // libcdio would also print a warning for each to stderr, at every look at an empty drive.
    cdio_loglevel_default = CDIO_LOG_ERROR;
    const QFileInfo info(path);
    if (!info.exists())
        return Error{QStringLiteral("The disc image \"%1\" doesn't exist").arg(path), ErrorKind::kNotThisKind};
    if (info.isDir())
        return Error{QStringLiteral("\"%1\" is a folder, not a disc image").arg(path), ErrorKind::kNotThisKind};

    std::unique_ptr<IsoImage> image(new IsoImage);
    image->blocks_ = std::move(blocks);
    if (!image->blocks_)
        image->iso_.reset(iso9660_open_ext(QFile::encodeName(path).constData(), ISO_EXTENSION_ALL));
    const QString damaged =
        QStringLiteral("\"%1\" holds no readable ISO 9660 disc (not a disc image, damaged or cut short)")
            .arg(path);
    if (!image->iso_ && !image->blocks_)
        return Error{damaged, ErrorKind::kNotThisKind};

    // The volume descriptors: the primary one, and a Joliet one when there is one.
    QByteArray primary;
    QByteArray joliet;
    for (quint32 i = 0; i < kMaxDescriptors; ++i) {
        QByteArray block;
        if (!image->ReadBlocks(sessionStart + kFirstDescriptor + i, 1, block))
            break;
        const auto* d = reinterpret_cast<const unsigned char*>(block.constData());
        if (block.mid(1, 5) != "CD001")
            break;
        image->signature_ += block;
        if (d[0] == 255)
            break;
        if (d[0] == 1 && primary.isEmpty())
            primary = block;
        // Joliet: a supplementary descriptor with the UCS-2 escape sequence %/@, %/C or %/E.
        if (d[0] == 2 && joliet.isEmpty() && d[88] == 0x25 && d[89] == 0x2F
            && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45))
            joliet = block;
    }
    if (primary.isEmpty())
        return Error{damaged, ErrorKind::kNotThisKind};

    const auto* pvd = reinterpret_cast<const unsigned char*>(primary.constData());
    image->volumeBlocks_ = Le32(pvd + 80);
    // An image shorter than its volume has lost files, folders or both: refuse it whole
    // rather than catalogue what happens to be left.
    image->mediumBlocks_ = image->volumeBlocks_;
    const std::optional<quint64> bytes =
        image->blocks_ ? std::optional<quint64>(image->blocks_->Count() * kBlock) : MediumBytes(path);
    if (bytes) {
        if (*bytes < quint64(image->volumeBlocks_) * kBlock) {
            return DamagedMedium(QStringLiteral("\"%1\" is damaged or cut short: it holds %2 of the %3 "
                                                "bytes of its ISO 9660 volume")
                                     .arg(path)
                                     .arg(*bytes)
                                     .arg(quint64(image->volumeBlocks_) * kBlock));
        }
        image->mediumBlocks_ = *bytes / kBlock;
    }
    // Writers of a later session count its volume from the disc's start or from the
    // session's; the larger bound takes both, and the medium's own size still bounds every read.
    if (sessionStart > 0) {
        image->volumeBlocks_ = quint32(std::min<quint64>(quint64(image->volumeBlocks_) + sessionStart, UINT32_MAX));
        if (!bytes)
            image->mediumBlocks_ = image->volumeBlocks_;
    }
    image->root_ = {Le32(pvd + 156 + 2), Le32(pvd + 156 + 10)};

    image->identity_.volumeSet = TrimmedLabel(SingleByte(pvd + 190, 128)).trimmed();
    image->identity_.created = DescriptorDate(pvd + 813);

    const QString primaryLabel = TrimmedLabel(SingleByte(pvd + 40, 32));
    image->label_ = primaryLabel;
    if (!joliet.isEmpty()) {
        const auto* svd = reinterpret_cast<const unsigned char*>(joliet.constData());
        const QString jolietLabel = TrimmedLabel(Ucs2(svd + 40, 32));
        // Joliet holds 16 characters; mastering tools write the full label to the primary one.
        if (!jolietLabel.isEmpty()
            && !(primaryLabel.size() > jolietLabel.size() && primaryLabel.startsWith(jolietLabel)))
            image->label_ = jolietLabel;
    }

    // Rock Ridge announces itself in the System Use area of the root's "." record.
    QByteArray rootBlock;
    if (!image->ReadBlocks(image->root_.lsn, 1, rootBlock))
        return Error{damaged};
    const auto* dot = reinterpret_cast<const unsigned char*>(rootBlock.constData());
    const int dotLength = dot[0];
    if (dotLength >= 34 && dot[32] == 1) {
        RockEntries rock;
        image->ParseSystemUse(dot + 34, dotLength - 34, rock, 0);
        if (rock.sharing && rock.rockRidge) {
            image->names_ = Names::kRockRidge;
            image->suspSkip_ = rock.skip;
        }
    }
    if (image->names_ != Names::kRockRidge && !joliet.isEmpty()) {
        const auto* svd = reinterpret_cast<const unsigned char*>(joliet.constData());
        image->names_ = Names::kJoliet;
        image->root_ = {Le32(svd + 156 + 2), Le32(svd + 156 + 10)};
    }

    // An image whose root cannot be read is of no use; say so now rather than mid-scan.
    DirListing probe;
    const Result<void> root = image->Parse(QByteArray(), image->root_, &probe);
    if (!root && root.kind() == ErrorKind::kDamaged)
        return DamagedMedium(QStringLiteral("\"%1\" is damaged or cut short: %2").arg(path, root.error()));
    if (!root)
        return Error{QStringLiteral("%1: %2").arg(damaged, root.error())};
    return image;
}

bool IsoImage::ReadBlocks(quint32 lsn, quint32 count, QByteArray& out) const
{
    const qint64 bytes = qint64(count) * kBlock;
    out.resize(bytes);
    if (count == 0)
        return true;
    if (blocks_)
        return blocks_->Read(lsn, count, out.data());
    const long got = iso9660_iso_seek_read(iso_.get(), out.data(), static_cast<lsn_t>(lsn),
                                           static_cast<long>(count));
    return got == bytes;
}

void IsoImage::ParseSystemUse(const unsigned char* p, qsizetype length, RockEntries& rock,
                              int continuations) const
{
    bool more = false;
    quint32 ceBlock = 0, ceOffset = 0, ceLength = 0;
    qsizetype pos = 0;
    while (pos + 4 <= length) {
        const unsigned char* e = p + pos;
        const int size = e[2];
        if (size < 4 || pos + size > length)
            break;
        pos += size;
        switch (Sig(char(e[0]), char(e[1]))) {
        case Sig('S', 'P'):
            if (size >= 7 && e[4] == 0xBE && e[5] == 0xEF) {
                rock.sharing = true;
                rock.skip = e[6];
            }
            break;
        case Sig('N', 'M'):
            rock.rockRidge = true;
            // Flags 2 and 4 name "." and ".."; bit 1 only says another NM follows.
            if (size >= 5 && (e[4] & 0x06) == 0) {
                rock.name.append(reinterpret_cast<const char*>(e + 5), size - 5);
                rock.hasName = true;
            }
            break;
        case Sig('P', 'X'):
            rock.rockRidge = true;
            if (size >= 12) {
                rock.mode = Le32(e + 4);
                rock.hasMode = true;
            }
            break;
        case Sig('C', 'L'):
            rock.rockRidge = true;
            if (size >= 12) {
                rock.childLink = Le32(e + 4);
                rock.hasChildLink = true;
            }
            break;
        case Sig('R', 'E'):
            rock.rockRidge = true;
            rock.relocated = true;
            break;
        case Sig('R', 'R'):
        case Sig('E', 'R'):
        case Sig('S', 'L'):
        case Sig('T', 'F'):
        case Sig('P', 'N'):
            rock.rockRidge = true;
            break;
        case Sig('C', 'E'):
            if (size >= 28) {
                more = true;
                ceBlock = Le32(e + 4);
                ceOffset = Le32(e + 12);
                ceLength = Le32(e + 20);
            }
            break;
        case Sig('S', 'T'):
            pos = length;
            break;
        default:
            break;
        }
    }
    if (!more || continuations >= kMaxContinuations || ceOffset >= kBlock || ceLength > 4 * kBlock
        || ceBlock >= volumeBlocks_)
        return;
    QByteArray area;
    if (!ReadBlocks(ceBlock, (ceOffset + ceLength + kBlock - 1) / kBlock, area))
        return;
    ParseSystemUse(reinterpret_cast<const unsigned char*>(area.constData()) + ceOffset, ceLength,
                   rock, continuations + 1);
}

QByteArray IsoImage::RecordedName(const unsigned char* id, int length) const
{
    if (names_ == Names::kJoliet)
        return Ucs2(id, length).toUtf8();
    return QByteArray(reinterpret_cast<const char*>(id), length);
}

QByteArray IsoImage::Cleaned(QByteArray name, bool folder) const
{
    // Folder identifiers carry no version; a ";1" in one is part of its name.
    if (!folder) {
        if (const qsizetype version = VersionAt(name); version > 0)
            name.truncate(version);
    }
    // Plain ISO 9660 names (and records without a Rock Ridge name): "NAME.EXT;1", where the dot
    // is there even when the extension is empty.
    if (names_ != Names::kJoliet && name.size() > 1 && name.endsWith('.') && !name.endsWith(".."))
        name.chop(1);
    return name;
}

IsoImage::Cleaning IsoImage::PlanCleaning(const unsigned char* base, quint32 size) const
{
    // Versions go only from a folder whose every file has one (a disc written without them
    // may name a file "semi;5" beside "semi"), and never where that makes two names one.
    Cleaning plan;
    std::unordered_map<QByteArray, QByteArray> recordedOf;  // cleaned name -> the first recorded one
    ForEachRecord(base, size, [&](const unsigned char* r, quint32) {
        if (IsSelfOrParent(r))
            return true;
        const bool folder = r[25] & kFlagFolder;
        const QByteArray recorded = RecordedName(r + 33, r[32]);
        if (!folder && VersionAt(recorded) < 0)
            plan.versions = false;
        const auto [first, added] = recordedOf.try_emplace(Cleaned(recorded, folder), recorded);
        if (!added && first->second != recorded)
            plan.alike.insert(first->first);
        return true;
    });
    return plan;
}

bool IsoImage::OnlyRelocated(Extent extent) const
{
    const quint32 blocks = (extent.size + kBlock - 1) / kBlock;
    QByteArray data;
    if (extent.size == 0 || extent.size > kMaxFolderBytes || quint64(extent.lsn) + blocks > volumeBlocks_
        || !ReadBlocks(extent.lsn, blocks, data))
        return false;
    const auto* base = reinterpret_cast<const unsigned char*>(data.constData());
    for (quint32 pos = 0; pos < extent.size;) {
        const quint32 blockEnd = std::min(extent.size, (pos / kBlock + 1) * kBlock);
        const unsigned char* r = base + pos;
        const quint32 length = r[0];
        if (length == 0) {
            pos = blockEnd;
            continue;
        }
        if (length < 34 || pos + length > blockEnd)
            return false;
        pos += length;
        const int idLength = r[32];
        if (33u + idLength > length)
            return false;
        if (idLength == 1 && (r[33] == 0 || r[33] == 1))
            continue;
        RockEntries rock;
        const int used = 33 + idLength + ((idLength % 2) == 0 ? 1 : 0) + suspSkip_;
        if (used < int(length))
            ParseSystemUse(r + used, int(length) - used, rock, 0);
        if (!rock.relocated)
            return false;
    }
    return true;
}

Result<void> IsoImage::Locate(const QByteArray& rawPath, Extent& where)
{
    return LocateFolder(rawPath, folders_, root_, where,
                        [this](const QByteArray& path, const Extent& at) { return Parse(path, at, nullptr); });
}

Result<void> IsoImage::ReadDir(const QByteArray& rawPath, DirListing& out)
{
    Extent where;
    if (const Result<void> located = Locate(rawPath, where); !located)
        return located;
    return Parse(rawPath, where, &out);
}

Result<void> IsoImage::Parse(const QByteArray& rawPath, Extent extent, DirListing* out)
{
    const QString damaged = QStringLiteral("The disc's folder records are damaged");
    const QString unreadable = QStringLiteral("The disc cannot be read here");
    const QString beyond = QStringLiteral("a folder lies beyond its end");
    if (extent.lsn >= mediumBlocks_)
        return DamagedMedium(beyond);
    if (extent.lsn >= volumeBlocks_)
        return Error{damaged};

    QByteArray data;
    if (extent.size == 0) {
        // A relocated folder: its size is in its own "." record.
        if (!ReadBlocks(extent.lsn, 1, data))
            return Error{unreadable};
        const auto* dot = reinterpret_cast<const unsigned char*>(data.constData());
        if (dot[0] < 34)
            return Error{damaged};
        extent.size = Le32(dot + 10);
    }
    const quint32 blocks = (extent.size + kBlock - 1) / kBlock;
    if (extent.size != 0 && quint64(extent.lsn) + blocks > mediumBlocks_)
        return DamagedMedium(beyond);
    if (extent.size == 0 || extent.size > kMaxFolderBytes || blocks > volumeBlocks_ - extent.lsn)
        return Error{damaged};
    if (out && !claimed_.Claim(rawPath, extent.lsn, blocks))
        return Error{QStringLiteral("it leads to a folder read before, a loop in the disc's records")};
    if (!ReadBlocks(extent.lsn, blocks, data))
        return Error{unreadable};
    // Every folder begins with its own "." record. Without it the sectors are not folder
    // records at all: zeros where a rescue copy could not read the disc, say. Read as an empty
    // folder, that would be damage catalogued as success.
    const auto* self = reinterpret_cast<const unsigned char*>(data.constData());
    if (self[0] < 34 || self[32] != 1 || self[33] != 0)
        return Error{damaged};
    if (out)
        out->SetIdentity({extent.lsn, 0, true});

    const auto* base = reinterpret_cast<const unsigned char*>(data.constData());
    // Rock Ridge gives names of its own; the recorded ones are made plain only where that keeps
    // them apart.
    const Cleaning cleaning = names_ == Names::kRockRidge ? Cleaning() : PlanCleaning(base, extent.size);
    QByteArray pendingName;  // a file over 4 GiB: one record per extent, flagged until the last
    quint64 pendingSize = 0;
    bool pending = false;
    auto flushPending = [&] {
        if (pending && out)
            out->Add(pendingName, false, pendingSize);
        pending = false;
    };

    std::optional<Error> failed;
    const bool whole = ForEachRecord(base, extent.size, [&](const unsigned char* r, quint32 length) {
        if (IsSelfOrParent(r))
            return true;
        const quint32 lsn = Le32(r + 2);
        const quint32 size = Le32(r + 10);
        const quint8 flags = r[25];
        const int idLength = r[32];
        const unsigned char* id = r + 33;

        RockEntries rock;
        if (names_ == Names::kRockRidge) {
            const int used = 33 + idLength + ((idLength % 2) == 0 ? 1 : 0) + suspSkip_;
            if (used < int(length))
                ParseSystemUse(r + used, int(length) - used, rock, 0);
            if (rock.relocated)
                return true;
        }
        const bool folder = (flags & kFlagFolder) || rock.hasChildLink;
        QByteArray name;
        if (rock.hasName) {
            name = rock.name;
        } else {
            QByteArray recorded = RecordedName(id, idLength);
            QByteArray cleaned = Cleaned(recorded, folder);
            // A file keeps its version where its folder's files do not all have one, and any
            // name keeps its recorded form where the plain one is another's too.
            const bool keep = (!folder && !cleaning.versions && VersionAt(recorded) > 0)
                              || cleaning.alike.count(cleaned);
            name = keep ? std::move(recorded) : std::move(cleaned);
        }
        // A damaged name must not turn into a path of its own.
        if (const qsizetype nul = name.indexOf('\0'); nul >= 0)
            name.truncate(nul);
        name.replace('/', '.');
        if (name.isEmpty() || name == "." || name == "..")
            return true;

        if (pending && (folder || name != pendingName))
            flushPending();
        if (folder && rawPath.isEmpty() && names_ == Names::kRockRidge && !rock.hasChildLink
            && (name == "rr_moved" || name == ".rr_moved") && OnlyRelocated({lsn, size}))
            return true;
        if (folder) {
            const QByteArray childPath = rawPath.isEmpty() ? name : rawPath + '/' + name;
            folders_.insert_or_assign(childPath,
                                      rock.hasChildLink ? Extent{rock.childLink, 0} : Extent{lsn, size});
            if (out)
                out->Add(name, true, 0);
            return true;
        }
        // Links, devices and fifos hold no data, as on a host folder.
        const quint64 bytes = rock.hasMode && !S_ISREG(rock.mode) ? 0 : size;
        if (bytes > 0 && quint64(lsn) + (bytes + kBlock - 1) / kBlock > mediumBlocks_) {
            failed = DamagedMedium(QStringLiteral("a file lies beyond its end"));
            return false;
        }
        if (pending) {
            pendingSize += bytes;
        } else {
            pendingName = name;
            pendingSize = bytes;
            pending = true;
        }
        if (!(flags & kFlagMoreExtents))
            flushPending();
        return true;
    });
    if (failed)
        return *failed;
    if (!whole)
        return Error{damaged};
    flushPending();
    return {};
}

}  // namespace velorin
