#pragma once
// A folder of this machine (any directory, a mount point included) read with POSIX calls.
//
// Symbolic links are never followed: a link is listed as a file of size 0, whatever it points
// to. A link holds no data of its own (which is also how the desktop shows one); following it
// would count a file twice, descend into loops, or, on a mounted disc, read a host file that an
// absolute link happens to name, so the same disc would differ mounted and unmounted.
// Fifos, sockets and devices are listed as files of size 0 and never opened.

#include "files/DirectorySource.h"
#include "files/UniqueFd.h"

#include <vector>

namespace velorin {

class HostFolderSource : public DirectorySource {
public:
    // `rootPath` is the folder to read; a link there is followed, since the user named it.
    explicit HostFolderSource(const QString& rootPath);

    bool Available() override;
    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override;
    void Forget() override { held_.clear(); }

private:
    struct Held {
        QByteArray path;
        UniqueFd fd;
    };

    QByteArray root_;
    // Open descriptors of folders on the way down to the last one read (the root first), so a
    // sub-folder is opened by one name relative to its parent instead of by its whole path.
    std::vector<Held> held_;
};

}  // namespace velorin
