#pragma once
// An optical drive of this machine (block device srN): ready when it holds a readable disc.
// The disc is read straight from the device (UDF when it has it, else ISO 9660, from the last
// session of a disc written in several), mounted or not, so that it gives the same catalogue
// either way; only when the device cannot be opened
// (no permission) but the disc is mounted is it read through its mount point, and then the
// mount point's last component stands in for the label, which is the label wherever the
// desktop mounts discs by label.
//
// The medium's state is read again by Refresh (the drive list being rebuilt) and, otherwise, at
// most every half second: a scan asks for it once per folder. A different disc (another mount
// or other volume descriptors) drops everything cached about the last one.

#include "files/DriveBackend.h"

#include <chrono>
#include <memory>

namespace velorin {

class DirectorySource;

class OpticalDriveBackend : public DriveBackend {
public:
    OpticalDriveBackend(QChar letter, QString deviceName, const SystemPaths& paths);
    ~OpticalDriveBackend() override;

    const QString& DeviceName() const { return deviceName_; }
    bool IsReady() override;
    Result<QString> VolumeName() override;
    void Refresh() override;
    DriveSource Origin() const override { return {DriveSource::kOpticalDrive, devicePath_}; }
    // Read from the device, so empty for a mounted disc whose device cannot be opened.
    MediumIdentity Identity() override;

protected:
    void CheckMedium() override { Probe(false); }
    DirectorySource* Source() override { return source_.get(); }
    void ForgetSource() override;

private:
    void Probe(bool now);
    void Use(std::unique_ptr<DirectorySource> source, QString label, QString mountPoint,
             QByteArray signature, MediumIdentity identity);
    void Drop();

    QString deviceName_;
    QString devicePath_;
    QString mountsPath_;
    std::function<std::optional<quint32>(const QString&)> lastSession_;
    std::unique_ptr<DirectorySource> source_;
    QString label_;
    QString mountPoint_;   // empty when read from the device
    QByteArray signature_; // volume descriptors of the disc read from the device
    MediumIdentity identity_;
    std::chrono::steady_clock::time_point probed_;
    bool everProbed_ = false;
};

}  // namespace velorin
