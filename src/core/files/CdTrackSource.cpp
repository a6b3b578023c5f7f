/*
 * Presents a CD as folders: the root lists the data track's root entries, if any, then one .cda
 * file per audio track. Deeper paths go to the data source.
 */
#include "files/CdTrackSource.h"

namespace velorin {

CdTrackSource::CdTrackSource(CdToc toc, std::unique_ptr<DirectorySource> data)
    : toc_(std::move(toc)), data_(std::move(data))
{
}

bool CdTrackSource::Available()
{
    // With no data track there is nothing that can go away, so it is always available.
    return !data_ || data_->Available();
}

Result<void> CdTrackSource::ReadDir(const QByteArray& rawPath, DirListing& out)
{
    if (!rawPath.isEmpty()) {
        if (!data_)
            return NoSuchFolder(QStringLiteral("an audio CD has no folders"));
        return data_->ReadDir(rawPath, out);
    }
    if (data_) {
        // A failing data root fails the whole listing before any .cda entry is added.
        if (Result<void> root = data_->ReadDir(rawPath, out); !root)
            return root;
    }
    for (const CdTrack& track : toc_.tracks) {
        if (track.audio)
            out.Add(CdToc::TrackFileName(track.number).toLatin1(), false, CdToc::AudioBytes(track));
    }
    return {};
}

void CdTrackSource::Forget()
{
    if (data_)
        data_->Forget();
}

}  // namespace velorin
