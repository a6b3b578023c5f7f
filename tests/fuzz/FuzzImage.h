#pragma once
// The image a fuzz target reads: libFuzzer's input written into a memory file from the end of
// the system area on (the 32 KiB before the first volume descriptor, zeros that no reader looks
// at, so mutations land where they matter), the rest a hole up to `minimum` bytes. The readers
// open images by name, which /proc gives the memory file.

#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace velorin::fuzzing {

// Sectors 0 to 15 of an ISO 9660 image, and where UDF's recognition sequence begins.
constexpr off_t kSystemArea = 16 * 2048;

inline QString WriteImage(const std::uint8_t* data, std::size_t size, off_t minimum = 0)
{
    static int fd = -1;
    static QString path;
    if (fd < 0) {
        fd = ::memfd_create("velorin-fuzz-image", MFD_CLOEXEC);
        if (fd < 0)
            std::abort();
        path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    }
    // Truncating first leaves the system area and the tail as zeros: holes.
    const off_t end = kSystemArea + static_cast<off_t>(size);
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, end > minimum ? end : minimum) != 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(kSystemArea + done));
        if (wrote <= 0)
            std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    return path;
}

}  // namespace velorin::fuzzing
