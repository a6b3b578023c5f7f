#pragma once
// A drive made from a source the user named: an ISO image (drive type 4, like a disc in a
// drive) or a host folder (type 2), with a fixed label, origin and medium identity. Ready while
// its source can be read.

#include "files/DirectorySource.h"
#include "files/DriveBackend.h"

#include <memory>

namespace velorin {

class AttachedDriveBackend : public DriveBackend {
public:
    AttachedDriveBackend(QChar letter, int driveType, std::unique_ptr<DirectorySource> source,
                         QString label, DriveSource origin, MediumIdentity identity);

    bool IsReady() override;
    Result<QString> VolumeName() override;
    DriveSource Origin() const override { return origin_; }
    MediumIdentity Identity() override { return identity_; }

protected:
    DirectorySource* Source() override { return source_.get(); }
    void ForgetSource() override { source_->Forget(); }

private:
    std::unique_ptr<DirectorySource> source_;
    QString label_;
    DriveSource origin_;
    MediumIdentity identity_;
};

}  // namespace velorin
