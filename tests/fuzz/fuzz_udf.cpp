// libFuzzer target for the UDF reader on its own: each input is a UDF image from its volume
// recognition sequence on (FuzzImage.h puts back the 32 KiB before it, and zeros behind it up
// to 8 MiB, so that seeds need not carry the empty end of their partition). The reader opens
// it, and every folder it lists is read, the way a scan reads them; then the deepest folder is
// read again on a fresh reader straight by its path. A crash, a sanitizer report, a hang or
// memory beyond libFuzzer's limit is a fault; an error for a damaged image is the expected
// answer.

#include "FuzzImage.h"
#include "files/UdfImage.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace {

// Enough to reach every corner of a small image; a damaged one that claims millions of folders
// must still finish each run in well under a second.
constexpr int kMaxFolders = 2000;
constexpr off_t kImageBytes = 8 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = velorin::fuzzing::WriteImage(data, size, kImageBytes);
    auto image = velorin::UdfImage::Open(path);
    if (!image)
        return 0;
    (void)(*image)->Label().size();
    (void)(*image)->Identity();

    std::vector<QByteArray> pending{QByteArray()};
    QByteArray deepest;
    velorin::DirListing listing;
    for (int visited = 0; !pending.empty() && visited < kMaxFolders; ++visited) {
        const QByteArray path = pending.back();
        pending.pop_back();
        listing.Clear();
        if (!(*image)->ReadDir(path, listing))
            continue;
        for (qsizetype i = 0; i < listing.size(); ++i) {
            (void)listing.Size(i);
            if (!listing.IsFolder(i))
                continue;
            const QByteArray below = path.isEmpty() ? listing.Name(i).toByteArray() : path + '/' + listing.Name(i).toByteArray();
            if (below.count('/') > deepest.count('/'))
                deepest = below;
            pending.push_back(below);
        }
    }

    auto fresh = velorin::UdfImage::Open(path);
    if (fresh && !deepest.isEmpty()) {
        listing.Clear();
        (void)(*fresh)->ReadDir(deepest, listing);
    }
    return 0;
}
