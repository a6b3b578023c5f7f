#include "files/LastSession.h"

#include "files/UniqueFd.h"

#include <QFile>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace velorin {

std::optional<quint32> LastSessionStart(const QString& device)
{
    // O_NONBLOCK: a drive opens without waiting for its tray or its disc.
    const UniqueFd fd(::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    cdrom_multisession session{};
    session.addr_format = CDROM_LBA;
    int result;
    do {
        result = ::ioctl(fd.get(), CDROMMULTISESSION, &session);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return std::nullopt;
    // As the kernel's ISO 9660 mount: the address counts only for a disc written in sessions.
    if (!session.xa_flag || session.addr.lba < 0)
        return quint32(0);
    return quint32(session.addr.lba);
}

}  // namespace velorin
