#include "DiscImage.h"

#include "IsoImage.h"
#include "UdfImage.h"

#include <QFileInfo>

namespace velorin {

Result<DiscImage> DiscImage::Open(const QString& path, quint32 sessionStart)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Error{QStringLiteral("The disc image \"%1\" doesn't exist").arg(path)};
    if (info.isDir())
        return Error{QStringLiteral("\"%1\" is a folder, not a disc image").arg(path)};

    // Both sides are looked at: a bridge disc cut short may still have a whole UDF partition
    // (its file data lies beyond it), while its ISO 9660 volume size covers the whole disc.
    Result<std::unique_ptr<UdfImage>> udf = UdfImage::Open(path);
    Result<std::unique_ptr<IsoImage>> iso = IsoImage::Open(path, sessionStart);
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
                     .arg(path)};
}

}  // namespace velorin
