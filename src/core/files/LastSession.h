#pragma once
// Where the last session of a disc in an optical drive begins, from the drive's table of
// contents: a disc written in several sessions holds its latest tree in the last one (which
// takes over the files of the earlier ones), and that is the one the kernel mounts.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velorin {

// The first sector of the last session of the disc in the drive at `device`; 0 for a disc of
// one session; nothing when the device gives no table of contents (not a drive, no disc).
std::optional<quint32> LastSessionStart(const QString& device);

}  // namespace velorin
