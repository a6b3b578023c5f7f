#pragma once
// An ISO 9660 file system read straight from an image file or an optical device node through
// libiso9660: no mount and no root needed.
//
// Names as the disc records them: Rock Ridge when the disc has it (full POSIX names, up to 255
// bytes, and the names a mounted disc shows, since Linux prefers Rock Ridge too), else Joliet
// (UCS-2 given as UTF-8; a file's ";1" version goes, every dot stays), else the plain ISO 9660
// names with their case kept and only a file's ";1" version and a lone trailing dot dropped
// ("README.;1" is "README"), so names that differ on the disc differ here: versions go only
// from a folder whose files all have one (a disc written without them may hold both "semi" and
// "semi;5"), and a name that would become another's keeps its recorded form. libiso9660 only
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
// were read before under another path, or overlap another folder's, is a loop and fails on its
// own. So every sector is read as folder records once at most, however many records lead to
// it, and a walk's entries and bytes are bounded by what the image holds, never by how often
// crafted records point into one another.

#include "base/Result.h"
#include "files/ClaimedBlocks.h"
#include "files/DataBlocks.h"
#include "files/DirectorySource.h"
#include "files/DriveSource.h"

#include <QHashFunctions>
#include <QString>

#include <memory>
#include <unordered_map>
#include <unordered_set>

struct _iso9660_s;

namespace velorin {

class IsoImage : public DirectorySource {
public:
    // Opens an image file or a device node. Fails with ErrorKind::kNotThisKind when it holds no
    // ISO 9660 volume at all, kDamaged when it holds one damaged or cut short (which no other reader
    // should then paper over), kFailed when it holds one that cannot be read here. A disc written
    // in sessions is read from the session that begins at sector `sessionStart` (its volume
    // descriptors 16 sectors in), whose records address the whole disc.
    static Result<std::unique_ptr<IsoImage>> Open(const QString& path, quint32 sessionStart = 0);
    // The same over blocks that are not a file of plain blocks (the data track of a CD image);
    // `path` names the medium in messages.
    static Result<std::unique_ptr<IsoImage>> Open(const QString& path, std::shared_ptr<const DataBlocks> blocks,
                                                  quint32 sessionStart = 0);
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
    // How the recorded names of one folder are made plain: whether files lose their versions,
    // and the plain names that more than one recorded name would become, which stay recorded.
    struct Cleaning {
        bool versions = true;
        std::unordered_set<QByteArray> alike;
    };
    // A record's name as recorded (Joliet's UCS-2 as UTF-8), and that name made plain: a file's
    // version and a plain name's lone trailing dot dropped.
    QByteArray RecordedName(const unsigned char* id, int length) const;
    QByteArray Cleaned(QByteArray name, bool folder) const;
    Cleaning PlanCleaning(const unsigned char* base, quint32 size) const;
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
    ClaimedBlocks claimed_;  // the sectors read as each folder's records
};

}  // namespace velorin
