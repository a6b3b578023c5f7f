#include "files/DiscImage.h"

#include "files/CdImage.h"
#include "files/CdTrackSource.h"
#include "files/CdioLog.h"
#include "files/IsoImage.h"
#include "files/RawSectorImage.h"
#include "files/UdfImage.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace velorin {
namespace {

// The UDF or ISO 9660 file system of an image file or device, or of `blocks` when given.
Result<DiscImage> OpenFileSystem(const QString& path, const std::shared_ptr<const DataBlocks>& blocks,
                                 quint32 sessionStart = 0)
{
    // Both sides are looked at: a bridge disc cut short may still have a whole UDF partition
    // (its file data lies beyond it), while its ISO 9660 volume size covers the whole disc.
    Result<std::unique_ptr<UdfImage>> udf = blocks ? UdfImage::Open(path, blocks) : UdfImage::Open(path);
    Result<std::unique_ptr<IsoImage>> iso =
        blocks ? IsoImage::Open(path, blocks, sessionStart) : IsoImage::Open(path, sessionStart);
    if (!udf && udf.kind() == ErrorKind::kDamaged)
        return udf.failure();
    if (!iso && iso.kind() == ErrorKind::kDamaged)
        return iso.failure();

    DiscImage disc;
    if (udf) {
        disc.label = (*udf)->Label();
        disc.signature = (*udf)->Signature();
        disc.identity = (*udf)->Identity();
        disc.source = std::move(udf).value();
        return disc;
    }
    if (iso) {
        disc.label = (*iso)->Label();
        disc.signature = (*iso)->Signature();
        disc.identity = (*iso)->Identity();
        disc.source = std::move(iso).value();
        return disc;
    }
    // Neither: say what is wrong with the kind of disc it is, if it is one.
    if (udf.kind() == ErrorKind::kFailed)
        return udf.failure();
    if (iso.kind() == ErrorKind::kFailed)
        return iso.failure();
    return Error{QStringLiteral("\"%1\" holds no readable disc, neither UDF nor ISO 9660 (not a disc "
                                "image, damaged or cut short)")
                     .arg(path),
                 ErrorKind::kNotThisKind};
}

// A CD with its tracks: the audio ones as files at its root, beside the data track's folders.
Result<DiscImage> WithTracks(const QString& path, const CdImage& cd)
{
    DiscImage disc;
    std::unique_ptr<DirectorySource> data;
    if (cd.DataTrack()) {
        Result<DiscImage> files = OpenFileSystem(path, cd.DataTrack());
        // A disc of data alone must have its file system; beside audio tracks, a data track
        // that holds none (or one of another kind) leaves the tracks.
        if (!files && (files.kind() == ErrorKind::kDamaged || !cd.Toc().HasAudio()))
            return files.failure();
        if (files) {
            disc = std::move(files).value();
            data = std::move(disc.source);
        }
    }
    if (cd.Toc().HasAudio()) {
        // The album's title is the disc's name when it has one; the data track's label otherwise.
        if (!cd.Toc().album.isEmpty())
            disc.label = cd.Toc().album;
        disc.signature += cd.Toc().Signature();
        // ISO 9660 has no serial number; the freedb id is what names a CD with audio, and is
        // what finds the same disc again.
        if (disc.identity.serial.isEmpty())
            disc.identity.serial = cd.Toc().FreedbId();
        disc.identity.audio = true;
        disc.identity.toc = cd.Toc().Serialized();
    }
    disc.toc = cd.Toc();
    disc.source = std::make_unique<CdTrackSource>(cd.Toc(), std::move(data));
    return disc;
}

bool IsDevice(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace

Result<DiscImage> DiscImage::Open(const QString& path, quint32 sessionStart)
{
    QuietCdioLog();
    const QFileInfo info(path);
    if (!info.exists())
        return Error{QStringLiteral("The disc image \"%1\" doesn't exist").arg(path)};
    if (info.isDir())
        return Error{QStringLiteral("\"%1\" is a folder, not a disc image").arg(path)};

    if (CdImage::IsCdImageName(path)) {
        Result<CdImage> cd = CdImage::Open(path);
        if (!cd)
            return cd.failure();
        return WithTracks(path, *cd);
    }
    // A disc in a drive: one with audio tracks is read by its tracks, one of data alone straight
    // from the device as before.
    if (IsDevice(path)) {
        if (Result<CdImage> cd = CdImage::Open(path); cd && cd->Toc().HasAudio())
            return WithTracks(path, *cd);
    }
    // Alcohol's MDS and CloneCD's CCD describe an image kept beside them under another name.
    QString data = path;
    for (const auto& [description, image] : {std::pair{"mds", "mdf"}, std::pair{"ccd", "img"}}) {
        if (info.suffix().compare(QLatin1String(description), Qt::CaseInsensitive) == 0) {
            data = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.')
                   + (info.suffix().isLower() ? QLatin1String(image) : QString::fromLatin1(image).toUpper());
            if (!QFileInfo::exists(data))
                return Error{QStringLiteral("\"%1\" describes the image \"%2\", which doesn't exist").arg(path, data)};
        }
    }
    Result<DiscImage> disc = OpenFileSystem(data, nullptr, sessionStart);
    if (!disc && disc.kind() == ErrorKind::kNotThisKind) {
        // Sectors kept whole (MDF, CloneCD's IMG, a BIN without its sheet), known by their layout.
        if (const std::optional<RawSectorImage::Layout> layout = RawSectorImage::Recognise(data)) {
            Result<std::shared_ptr<RawSectorImage>> blocks = RawSectorImage::Open(data, *layout);
            if (!blocks)
                return blocks.failure();
            disc = OpenFileSystem(data, std::move(blocks).value());
        }
    }
    if (!disc && disc.kind() == ErrorKind::kNotThisKind)
        return Error{disc.error()};
    return disc;
}

}  // namespace velorin
