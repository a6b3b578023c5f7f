/*
 * Measures a medium by opening it read-only and seeking to its end, which works for block devices
 * as well as files; a failed open or seek gives nothing.
 */
#include "files/MediumSize.h"

#include "files/UniqueFd.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace velorin {

std::optional<quint64> MediumBytes(const QString& path)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0)
        return std::nullopt;
    return quint64(end);
}

}  // namespace velorin
