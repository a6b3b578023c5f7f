#include "files/OpticalDriveBackend.h"

#include "files/DiscImage.h"
#include "files/HostFolderSource.h"
#include "files/MountTable.h"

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
      mountsPath_(paths.mounts),
      lastSession_(paths.lastSession)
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

void OpticalDriveBackend::Probe(bool now)
{
    const auto at = std::chrono::steady_clock::now();
    if (!now && everProbed_ && at - probed_ < kProbeEvery)
        return;
    everProbed_ = true;
    probed_ = at;

    // The device itself tells one disc from another, mounted or not, and is what the disc is
    // read from whenever it can be: through the mount point, names would be what the kernel
    // makes of them, and the same disc would differ mounted and unmounted. A disc written in
    // sessions is read from its last, as the kernel mounts it.
    const quint32 session = lastSession_ ? lastSession_(devicePath_).value_or(0) : 0;
    Result<DiscImage> disc = DiscImage::Open(devicePath_, session);
    if (disc) {
        if (source_ && mountPoint_.isEmpty() && signature_ == disc->signature)
            return;
        Use(std::move(disc->source), disc->label, QString(), disc->signature, disc->identity);
        return;
    }
    // A device that cannot be opened (no permission) leaves the mount point, if there is one.
    const std::optional<QString> mountPoint = MountTable(mountsPath_).MountPointOf(devicePath_);
    const QFileInfo folder(mountPoint ? *mountPoint : QString());
    if (!mountPoint || !folder.isDir() || !folder.isReadable() || !folder.isExecutable()) {
        Drop();
        return;
    }
    if (source_ && mountPoint_ == *mountPoint)
        return;
    Use(std::make_unique<HostFolderSource>(*mountPoint), folder.fileName(), *mountPoint, QByteArray(),
        MediumIdentity());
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
