/*
 * A drive over one attached source with a fixed label: it is ready while the source reports it can
 * be read, and gives its label only then.
 */
#include "AttachedDriveBackend.h"

namespace velorin {

AttachedDriveBackend::AttachedDriveBackend(QChar letter, int driveType,
                                           std::unique_ptr<DirectorySource> source, QString label)
    : DriveBackend(letter, driveType), source_(std::move(source)), label_(std::move(label))
{
}

bool AttachedDriveBackend::IsReady()
{
    return source_->Available();
}

Result<QString> AttachedDriveBackend::VolumeName()
{
    if (!IsReady())
        return Error{NoMedium()};
    return label_;
}

}  // namespace velorin
