#pragma once
// A CD read through libcdio: a BIN/CUE image, a cdrdao TOC image, a Nero NRG image, or the disc
// in an optical drive. Gives the disc's table of contents with its CD-Text, and the blocks of its
// first data track, where the data track's ISO 9660 or UDF file system is read as on a plain
// image.
//
// An image is refused whole, naming why, when a file its CUE sheet names is missing, or when it
// holds less than its table of contents says (the last track would start beyond its end, or its
// last sector cannot be read): a catalogue of part of a disc would pass for the disc.

#include "files/CdToc.h"
#include "files/DataBlocks.h"
#include "base/Result.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace velorin {

class CdImage {
public:
    // Whether `path` names a kind of image this reads (by its name: .cue, .toc, .nrg).
    static bool IsCdImageName(const QString& path);
    // Opens an image file or an optical device. Fails with ErrorKind::kNotThisKind when libcdio
    // finds no CD there (an empty drive), kDamaged when the image is cut short, kFailed otherwise.
    static Result<CdImage> Open(const QString& path);

    // What the properties of a disc show of its tracks (CdToc::Facts): from the TOC the
    // catalogue keeps with it; for a disc catalogued before TOCs were kept, read again from
    // `path`, as long as it is a CD image or a drive that still holds the disc whose freedb id is
    // `freedbId`; empty otherwise.
    static std::vector<std::pair<QString, QString>> FactsOf(QByteArrayView storedToc, const QString& path,
                                                            const QString& freedbId);

    const CdToc& Toc() const { return toc_; }
    // The blocks of the first data track (numbered as on the disc), or null when it has none.
    const std::shared_ptr<const DataBlocks>& DataTrack() const { return data_; }

private:
    // A disc of one data track of plain blocks, kept in the file at `path`.
    static Result<CdImage> PlainDataTrack(const QString& path);

    CdToc toc_;
    std::shared_ptr<const DataBlocks> data_;
};

}  // namespace velorin
