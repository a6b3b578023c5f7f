#pragma once
// An ISO 9660 file system read straight from an image file or an optical device node through
// libiso9660: no mount and no root needed.
//
// Names as the disc records them: Rock Ridge when the disc has it (full POSIX names, up to 255
// bytes, and the names a mounted disc shows, since Linux prefers Rock Ridge too), else Joliet
// (UCS-2 given as UTF-8; a file's ";1" version goes, every dot stays), else the plain ISO 9660
// names with their case kept and only a file's ";1" version and a lone trailing dot dropped
// ("README.;1" is "README"), so names that differ on the disc differ here. libiso9660 only
// opens the medium and reads sectors: its own directory reader cuts Rock Ridge names at about
// 115 bytes and lists each extent of a file over 4 GiB as an entry of its own, so directory
// records are read here, by sector, which also makes every folder one read however deep.
//
// Every reader lists a file with the "associated file" flag, so it is listed here too; the Rock
// Ridge relocation folder ("rr_moved" at the root, holding only folders relocated elsewhere) is
// left out, as bsdtar leaves it out.
//
// A damaged or truncated image gives errors, never a crash or an endless walk: every record is
// bounds-checked; an image shorter than its volume, or a folder or file whose extent lies beyond
// the image's end, makes the whole medium damaged (Result<void>::kDamaged); a folder whose sectors
// were read before under another path is a loop and fails on its own.

#include "DataBlocks.h"
#include "DirectorySource.h"
#include "DriveSource.h"
#include "Result.h"

#include <QHashFunctions>
#include <QString>

#include <memory>
#include <unordered_map>

struct _iso9660_s;

namespace velorin {

class IsoImage : public DirectorySource {
public:
    // Opens an image file or a device node. Fails with ErrorKind::kNotThisKind when it holds no
    // ISO 9660 volume at all, kDamaged when it holds one damaged or cut short (which no other reader
    // should then paper over), kFailed when it holds one that cannot be read here.
    static Result<std::unique_ptr<IsoImage>> Open(const QString& path);
    // The same over blocks that are not a file of plain blocks (the data track of a CD image);
    // `path` names the medium in messages.
    static Result<std::unique_ptr<IsoImage>> Open(const QString& path, std::shared_ptr<const DataBlocks> blocks);
    ~IsoImage() override;

    // The volume label: the Joliet one when there is one (the full primary one when Joliet's
    // 16 characters cut it), else the primary one; trailing spaces trimmed.
    const QString& Label() const { return label_; }
    // The volume descriptors as read, to tell one disc from another in the same drive.
    const QByteArray& Signature() const { return signature_; }
    // The primary volume descriptor's volume set and creation date; no serial (ISO 9660 has none).
    const MediumIdentity& Identity() const { return identity_; }

    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override;

private:
    struct Extent {
        quint32 lsn = 0;
        quint32 size = 0;  // 0: not known yet, taken from the folder's own "." record
    };
    enum class Names { kRockRidge, kJoliet, kPlain };
    struct RockEntries;
    struct Closer {
        void operator()(_iso9660_s* iso) const;
    };

    IsoImage() = default;
    bool ReadBlocks(quint32 lsn, quint32 count, QByteArray& out) const;
    Result<void> Locate(const QByteArray& rawPath, Extent& where);
    // Reads the folder's records: its entries go to `out` (when given), where its sub-folders
    // lie to folders_.
    Result<void> Parse(const QByteArray& rawPath, Extent extent, DirListing* out);
    void ParseSystemUse(const unsigned char* p, qsizetype length, RockEntries& rock,
                        int continuations) const;
    QByteArray NameOf(const unsigned char* id, int length, bool folder) const;
    // Whether the folder at `extent` holds nothing but folders relocated elsewhere.
    bool OnlyRelocated(Extent extent) const;

    std::unique_ptr<_iso9660_s, Closer> iso_;
    std::shared_ptr<const DataBlocks> blocks_;  // read instead of iso_ when set
    Names names_ = Names::kPlain;
    Extent root_;
    quint32 volumeBlocks_ = 0;
    quint64 mediumBlocks_ = 0;  // what the image file or device holds, at least the volume
    int suspSkip_ = 0;  // bytes before the System Use entries of every record
    QString label_;
    QByteArray signature_;
    MediumIdentity identity_;
    std::unordered_map<QByteArray, Extent> folders_;  // raw path -> where it lies
    std::unordered_map<quint32, QByteArray> readAt_;   // first sector -> the folder read there
};

}  // namespace velorin
