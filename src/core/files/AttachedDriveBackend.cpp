/*
 * Drive backend over an owned DirectorySource: it is ready while that source is available, and it
 * reports the label fixed at construction only while ready.
 */
#include "files/AttachedDriveBackend.h"

namespace velorin {

AttachedDriveBackend::AttachedDriveBackend(QChar letter, int driveType,
                                           std::unique_ptr<DirectorySource> source, QString label,
                                           DriveSource origin, MediumIdentity identity)
    : DriveBackend(letter, driveType),
      source_(std::move(source)),
      label_(std::move(label)),
      origin_(std::move(origin)),
      identity_(std::move(identity))
{
}

bool AttachedDriveBackend::IsReady()
{
    return source_->Available();
}

Result<QString> AttachedDriveBackend::VolumeName()
{
    // With the source unreadable, the stored label is withheld and a NoMedium error is returned
    // instead.
    if (!IsReady())
        return Error{NoMedium()};
    return label_;
}

}  // namespace velorin
