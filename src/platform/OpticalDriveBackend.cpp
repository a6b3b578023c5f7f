/*
 * Follows one optical device node: Probe opens it with IsoImage for a signature, label and
 * identity, then looks it up in the mount table, reading a mounted disc through its mount point
 * and an unmounted one from the device itself. Probes run at most every 500 ms unless Refresh
 * forces one, and Use and Drop swap or clear the medium and forget the folder cache.
 */
#include "OpticalDriveBackend.h"

#include "HostFolderSource.h"
#include "IsoImage.h"
#include "MountTable.h"

#include <QDir>
#include <QFileInfo>

namespace velorin {
namespace {
constexpr std::chrono::milliseconds kProbeEvery{500};
}

OpticalDriveBackend::OpticalDriveBackend(QChar letter, QString deviceName, const SystemPaths& paths)
    : DriveBackend(letter, kOpticalDrive),
      deviceName_(std::move(deviceName)),
      devicePath_(QDir::cleanPath(QFileInfo(paths.dev + QLatin1Char('/') + deviceName_).absoluteFilePath())),
      mountsPath_(paths.mounts)
{
}

OpticalDriveBackend::~OpticalDriveBackend() = default;

bool OpticalDriveBackend::IsReady()
{
    Probe(false);
    return source_ != nullptr;
}

Result<QString> OpticalDriveBackend::VolumeName()
{
    Probe(false);
    if (!source_)
        return Error{NoMedium()};
    return label_;
}

MediumIdentity OpticalDriveBackend::Identity()
{
    Probe(false);
    return identity_;
}

void OpticalDriveBackend::Refresh()
{
    Probe(true);
}

void OpticalDriveBackend::ForgetSource()
{
    if (source_)
        source_->Forget();
}

// Example: IsReady at 0 ms probes, VolumeName at 300 ms reuses that answer, and a call at 600 ms
// probes again; Refresh passes true and always probes.
void OpticalDriveBackend::Probe(bool now)
{
    const auto at = std::chrono::steady_clock::now();
    if (!now && everProbed_ && at - probed_ < kProbeEvery)
        return;
    everProbed_ = true;
    probed_ = at;

    // The device itself tells one disc from another, mounted or not.
    Result<std::unique_ptr<IsoImage>> image = IsoImage::Open(devicePath_);
    const QByteArray signature = image ? (*image)->Signature() : QByteArray();

    if (const std::optional<QString> mountPoint = MountTable(mountsPath_).MountPointOf(devicePath_)) {
        const QFileInfo folder(*mountPoint);
        // A mount point that cannot be listed counts as no disc.
        if (!folder.isDir() || !folder.isReadable() || !folder.isExecutable()) {
            Drop();
            return;
        }
        // Same mount point and same signature means the same disc, so the source and the folder
        // cache are kept.
        if (source_ && mountPoint_ == *mountPoint && signature_ == signature)
            return;
        // Without a readable image the label falls back to the mount folder's name.
        const QString label = image ? (*image)->Label() : folder.fileName();
        Use(std::make_unique<HostFolderSource>(*mountPoint), label, *mountPoint, signature,
            image ? (*image)->Identity() : MediumIdentity());
        return;
    }
    if (!image) {
        Drop();
        return;
    }
    // Still unmounted with the same signature: the device keeps being read directly and nothing is
    // reset.
    if (source_ && mountPoint_.isEmpty() && signature_ == signature)
        return;
    const QString label = (*image)->Label();
    MediumIdentity identity = (*image)->Identity();
    Use(std::move(image).value(), label, QString(), signature, std::move(identity));
}

void OpticalDriveBackend::Use(std::unique_ptr<DirectorySource> source, QString label,
                              QString mountPoint, QByteArray signature, MediumIdentity identity)
{
    source_ = std::move(source);
    label_ = std::move(label);
    mountPoint_ = std::move(mountPoint);
    signature_ = std::move(signature);
    identity_ = std::move(identity);
    ForgetCache();
}

void OpticalDriveBackend::Drop()
{
    if (!source_)
        return;
    source_.reset();
    label_.clear();
    mountPoint_.clear();
    signature_.clear();
    identity_ = {};
    ForgetCache();
}

}  // namespace velorin
