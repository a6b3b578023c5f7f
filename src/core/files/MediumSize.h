#pragma once
// How many bytes an image file or a device node holds, for the readers to tell a medium that is
// cut short from one whose records merely point far: stat gives a file's size, but a block
// device's only by seeking to its end.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velorin {

// Nothing when the path cannot be opened or measured.
std::optional<quint64> MediumBytes(const QString& path);

}  // namespace velorin
