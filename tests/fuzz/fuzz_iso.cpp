// libFuzzer target for the disc image readers (UDF, then ISO 9660 when there is no UDF): each
// input is a disc image from its first volume descriptor on (the 32 KiB before it, the system area, are zeros the reader never looks at, so
// the target puts them back itself and mutations land where they matter). The image is attached
// as a drive and walked the way the disc scanner walks it: the root's size, then every folder's
// sub-folders, their counts and sizes, and its files. A crash, a sanitizer report or a hang is a
// fault; an error for a damaged image is the expected answer.

#include "files/FileSystemObject.h"

#include <QByteArray>
#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Enough to reach every corner of a small image; a damaged one that claims millions of folders
// must still finish each run in well under a second.
constexpr int kMaxFolders = 2000;
// Sectors 0 to 15 of an ISO 9660 image.
constexpr off_t kSystemArea = 16 * 2048;

// The image lives in memory; libiso9660 opens it by name, which /proc gives a memory file.
const QString& ImagePath(int& fd)
{
    static QString path;
    if (fd < 0) {
        fd = ::memfd_create("velorin-fuzz-iso", MFD_CLOEXEC);
        if (fd < 0)
            std::abort();
        path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    }
    return path;
}

// Returns the deepest folder path met.
QString Walk(const velorin::Folder& root)
{
    (void)root.Size();
    std::vector<velorin::Folder> pending{root};
    QString deepest = root.Path();
    int visited = 0;
    while (!pending.empty() && visited < kMaxFolders) {
        const velorin::Folder folder = pending.back();
        pending.pop_back();
        ++visited;
        auto subFolders = folder.SubFolders();
        if (subFolders) {
            for (const velorin::Folder& sub : *subFolders) {
                (void)sub.Name();
                (void)sub.RawName();
                (void)sub.SubFolderCount();
                (void)sub.Size();
                if (sub.Path().count(QLatin1Char('\\')) > deepest.count(QLatin1Char('\\')))
                    deepest = sub.Path();
                pending.push_back(sub);
            }
        }
        if (auto files = folder.Files(); files) {
            for (const velorin::File& file : *files) {
                (void)file.Name().size();
                (void)file.RawName();
                (void)file.Size();
                (void)file.ParentFolder().Path();
            }
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int fd = -1;
    const QString& path = ImagePath(fd);
    // Truncating first leaves the system area as zeros: a hole.
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, kSystemArea) != 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(kSystemArea + done));
        if (wrote <= 0)
            std::abort();
        done += static_cast<std::size_t>(wrote);
    }

    // No optical drive of this machine takes part.
    velorin::SystemPaths nowhere;
    nowhere.sysBlock = QStringLiteral("/nonexistent/velorin-fuzz/sys");
    nowhere.mounts = QStringLiteral("/nonexistent/velorin-fuzz/mounts");
    nowhere.dev = QStringLiteral("/nonexistent/velorin-fuzz/dev");
    velorin::FileSystemObject fileSystem(nowhere);
    auto drive = fileSystem.AttachImage(path);
    if (!drive)
        return 0;
    (void)drive->VolumeName();
    (void)drive->Identity();
    QString deepest;
    if (auto root = drive->RootFolder(); root)
        deepest = Walk(*root);

    // The deepest folder again, straight by its path on a fresh drive: the reader then finds
    // its way down from the root by itself.
    velorin::FileSystemObject fresh(nowhere);
    auto again = fresh.AttachImage(path);
    if (again && !deepest.isEmpty()) {
        deepest.replace(0, 1, again->DriveLetter());
        if (auto folder = fresh.GetFolder(deepest); folder)
            (void)folder->Files();
    }
    return 0;
}
