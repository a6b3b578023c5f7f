#pragma once
// A disc image file or an optical device opened for reading, with what its medium says about
// itself. UDF is read when the medium has a readable UDF volume (UDF-only discs, and the UDF
// side of a bridge disc, whose names are the full ones and whose file sizes are 64-bit), the
// ISO 9660 volume otherwise. A medium that either reader finds cut short, or pointing beyond
// its end, is refused as damaged rather than read in part. A CD with audio tracks, and a CD image
// (BIN/CUE, cdrdao TOC, NRG), is read by its tracks: see CdImage and CdTrackSource.

#include "base/Result.h"
#include "files/CdToc.h"
#include "files/DirectorySource.h"
#include "files/DriveSource.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace velorin {

struct DiscImage {
    // Fails naming the path: damaged or cut short, or no readable disc at all. A disc written
    // in sessions is read, on its ISO 9660 side, from the session beginning at `sessionStart`.
    static Result<DiscImage> Open(const QString& path, quint32 sessionStart = 0);

    std::unique_ptr<DirectorySource> source;
    QString label;
    QByteArray signature;  // the volume descriptors, to tell one disc from another
    MediumIdentity identity;
    // The table of contents of a CD read by its tracks (a CD image, an audio CD in a drive).
    std::optional<CdToc> toc;
};

}  // namespace velorin
