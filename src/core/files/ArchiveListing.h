#pragma once
// What an archive on a disc holds, read with libarchive through a FileReader: zip, 7z, tar
// (plain, gz, bz2, xz, zst), rar, cab, cpio and ISO 9660 files. Only names, sizes and dates are
// read: zip's central directory and 7z's header are reached by seeking, and members' data is
// skipped, not unpacked, wherever the format allows. Archives come from discs nobody vouches
// for, so a listing is bounded (members, bytes a streamed format unpacks, time) and a damaged,
// encrypted or over-large archive gives what could be listed and why the rest could not.
//
// Member paths are names only, never host paths: a leading "/", empty and "." components are
// dropped and ".." never climbs (it is dropped too), so every member lands inside the archive's
// own tree. Folders the paths imply are made; an archive inside the archive is a file.

#include "files/ArchiveMember.h"
#include "files/FileReader.h"
#include "files/FileSystemObject.h"

#include <QString>

#include <vector>

namespace velorin {

class ArchiveListing {
public:
    struct Limits {
        qsizetype members = 200000;                     // entries the archive may name
        quint64 unpackedBytes = quint64(4) << 30;      // bytes a streamed format may unpack to reach them
        qint64 milliseconds = 20000;                    // time the whole listing may take
    };

    // Whether a file of this name is one whose members are looked for: by its suffix alone, so
    // that ordinary files cost nothing.
    static bool IsArchiveName(const QString& name);

    // Lists the archive read by `reader` (its file named `name`: an ".iso" is read as an image
    // only, every other name by what its bytes are). `stop` is asked between members; when it says so the listing ends
    // with what it has.
    static ArchiveListing List(FileReader& reader, const QString& name, const Limits& limits,
                               const StopCheck& stop = {});
    static ArchiveListing List(FileReader& reader, const QString& name) { return List(reader, name, Limits{}); }

    // Every member and implied folder, in pre-order.
    const std::vector<ArchiveMember>& Members() const { return members_; }
    // Why the archive could not be listed, or only in part (damaged, encrypted, over a limit);
    // empty when every member was listed.
    const QString& Problem() const { return problem_; }

private:
    std::vector<ArchiveMember> members_;
    QString problem_;
};

}  // namespace velorin
