#include "DiscImage.h"

#include "IsoImage.h"
#include "UdfImage.h"

#include <QFileInfo>

namespace velorin {

Result<DiscImage> DiscImage::Open(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Error{QStringLiteral("The disc image \"%1\" doesn't exist").arg(path)};
    if (info.isDir())
        return Error{QStringLiteral("\"%1\" is a folder, not a disc image").arg(path)};

    // Both sides are looked at: a bridge disc cut short may still have a whole UDF partition
    // (its file data lies beyond it), while its ISO 9660 volume size covers the whole disc.
    OpenFailure udfFailure = OpenFailure::kNotThisKind;
    OpenFailure isoFailure = OpenFailure::kNotThisKind;
    Result<std::unique_ptr<UdfImage>> udf = UdfImage::Open(path, &udfFailure);
    Result<std::unique_ptr<IsoImage>> iso = IsoImage::Open(path, &isoFailure);
    if (!udf && udfFailure == OpenFailure::kDamaged)
        return Error{udf.error()};
    if (!iso && isoFailure == OpenFailure::kDamaged)
        return Error{iso.error()};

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
    if (udfFailure == OpenFailure::kUnreadable)
        return Error{udf.error()};
    if (isoFailure == OpenFailure::kUnreadable)
        return Error{iso.error()};
    return Error{QStringLiteral("\"%1\" holds no readable disc, neither UDF nor ISO 9660 (not a disc "
                                "image, damaged or cut short)")
                     .arg(path)};
}

}  // namespace velorin
