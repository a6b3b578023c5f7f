#pragma once
// The folders of a CD with audio tracks: the root holds one "TrackNN.cda" file per audio track,
// as large as the audio it holds, beside the folders and files of the data track's file system
// when the disc has one (a mixed-mode or enhanced CD). Everything below the root is the data
// track's. Owns the data track's source.

#include "files/CdToc.h"
#include "files/DirectorySource.h"

#include <memory>

namespace velorin {

class CdTrackSource : public DirectorySource {
public:
    // `data` may be null: an audio CD.
    CdTrackSource(CdToc toc, std::unique_ptr<DirectorySource> data);

    const CdToc& Toc() const { return toc_; }

    bool Available() override;
    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override;
    void Forget() override;

private:
    CdToc toc_;
    std::unique_ptr<DirectorySource> data_;
};

}  // namespace velorin
