#pragma once
// One drive behind the drive-letter paths: its letter, kind and medium, and its folders as read
// from a DirectorySource.
//
// Folder sizes and listings are cached for the walk in progress. The first size asked for
// reads the folder's whole subtree once, without recursion, and keeps every folder's total and,
// up to kHeldListingBytes, its listing; the scan then takes each listing from here instead of
// reading the folder again, and a listing is dropped once both its sub-folders and its files
// have been handed out, so what stays per folder is its raw path, its total and a few flags. A
// scan of all but the largest trees thus reads each folder, and each file's size, once; beyond
// the bound, listings are read again when the scan gets there, so that what the walk holds does
// not grow with the tree's files. ForgetCache starts afresh (a new walk, another disc in the drive).
//
// Entries of one name in one folder (which only a damaged or hostile medium holds) are kept
// once, the first as read; LeftOut says how many others a folder had.
//
// A size walk asks `stop` after each folder it reads and ends when it says so, so that a
// request to stop is heard however large the tree.
//
// A folder that cannot be read has an error for its size and contents; the folders above it
// count only what can be read, so a damaged corner does not fail the whole disc. A folder whose
// identity (device and i-node, or sector) repeats one above it is such an error too. A medium
// found damaged as a whole (records pointing beyond its end) is different: from then on every
// request of the walk fails with Damage(), so that nothing of it is catalogued.
//
// Folders are known by their raw paths (the name bytes as read, joined by "/"), never by the
// shown text, so two folders whose shown names are equal stay two. A Folder carries both of its
// paths: the raw one addresses its node, the shown one goes into the messages about it.
//
// Names: a name holding "\" (legal on Linux) is shown with "/" in its place, which no name on
// these media can hold, so "\" is always a path separator. Bytes that are not part of a UTF-8
// character show as the Windows-1252 (Latin-1) character of the byte, so that names differing in
// such a byte look different. Looking a folder up by shown path, an ASCII name leads back to
// exactly one raw name; any other is matched against its parent's listing, read again if it was
// already handed out, and the first match in byte order of the raw names wins.

#include "files/DirListing.h"
#include "files/DriveSource.h"
#include "files/FileSystemObject.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace velorin {

class DirectorySource;

class DriveBackend : public std::enable_shared_from_this<DriveBackend> {
public:
    DriveBackend(QChar letter, int driveType);
    virtual ~DriveBackend();
    DriveBackend(const DriveBackend&) = delete;
    DriveBackend& operator=(const DriveBackend&) = delete;

    QChar Letter() const { return letter_; }
    int Type() const { return type_; }
    QString RootPath() const;  // "E:\"

    virtual bool IsReady() = 0;
    virtual Result<QString> VolumeName() = 0;
    // Re-reads the medium's state now (the drive list is being rebuilt).
    virtual void Refresh() {}

    // Whether `path` names this drive's root ("E:\", "E:").
    bool IsRootPath(const QString& path) const;

    // Where the medium is read from, and what it says about itself.
    virtual DriveSource Origin() const = 0;
    virtual MediumIdentity Identity() = 0;

    // A folder by its shown drive-letter path on this drive, in its own form ("E:\A\B") with
    // its raw path; a folder that exists but cannot be read is found (reading it fails later).
    Result<Folder> FindFolder(const QString& path);

    // The folder at `rawPath`; `path` is its shown path, for the messages. A size walk that
    // `stop` ended fails (the one who asked knows why).
    Result<quint64> FolderSize(const QByteArray& rawPath, const QString& path, const StopCheck& stop = {});
    // Why some of the folder's entries were left out when it was read, or empty.
    QString LeftOut(const QByteArray& rawPath) const;
    Result<qsizetype> SubFolderCount(const QByteArray& rawPath, const QString& path);
    Result<std::vector<Folder>> SubFolders(const QByteArray& rawPath, const QString& path);
    Result<std::vector<File>> Files(const QByteArray& rawPath, const QString& path);

    void ForgetCache();

    // Why the medium was found damaged or cut short as a whole during this walk, naming it;
    // empty while it is not.
    const QString& Damage() const { return damage_; }

    // Shown name of a raw one, and back; back is exact only for an ASCII name (bytes that are
    // not UTF-8 show as characters that UTF-8 can spell too).
    static QString ShownName(QByteArrayView raw);
    static QByteArray RawName(const QString& shown);

protected:
    // Called before each folder request touches the cache: the place to notice another disc
    // (and drop the cache), never in the middle of a walk.
    virtual void CheckMedium() {}
    // The medium's folders, or null when there is no medium.
    virtual DirectorySource* Source() = 0;
    // Called by ForgetCache: let go of what the source holds for the walk.
    virtual void ForgetSource() = 0;
    QString NoMedium() const;

private:
    struct Node {
        FolderIdentity identity;
        qsizetype repeated = 0;  // entries dropped for a name held already
        bool hasTotal = false;
        bool foldersTaken = false;
        bool filesTaken = false;
        quint64 total = 0;
        std::unique_ptr<DirListing> listing;
        QString error;  // why reading it failed; kept so that a walk does not retry it
    };
    using Nodes = std::unordered_map<QByteArray, Node>;  // by raw path, "" for the root
    DirListing scratch_;  // where each folder is read before it is kept
    enum class Got { kListing, kMissing, kFailed, kNoMedium };

    Result<QString> Relative(const QString& path) const;
    QString Shown(const QString& relative) const;
    // What a failed Load means for the folder shown as `path`.
    Error Failure(Got got, const Node& node, const QString& path) const;
    // The raw path of a shown one below the root (a relative path as Relative gives it).
    Result<QByteArray> Resolve(const QString& relative);
    // The entry of the parent's listing `entry` (a folder) in nodes_: its key is its raw path.
    Nodes::value_type& ChildNode(const QByteArray& parentRaw, const DirListing& listing,
                                 qsizetype entry);
    std::vector<const Node*> Ancestors(const QByteArray& raw) const;
    // Makes sure `node` has its listing. `ancestors` are the folders above it, to tell a loop;
    // when null they are looked up, and only if the folder has to be read.
    Got Load(Node& node, const QByteArray& raw, const std::vector<const Node*>* ancestors);
    // The folder's node with its listing; the caller has looked at the medium (CheckMedium).
    Result<Node*> Listed(const QByteArray& raw, const QString& path);
    // The same for a request of the walk: looks at the medium first, and fails with Damage()
    // once the medium is found damaged.
    Result<Node*> Requested(const QByteArray& raw, const QString& path);
    // Whether `stop` ended it.
    bool SizeWalk(const QByteArray& raw, Node& top, const StopCheck& stop);
    void Handed(Node& node);
    void DropListing(Node& node);

    QChar letter_;
    int type_;
    Nodes nodes_;
    qsizetype heldBytes_ = 0;  // of the listings in nodes_
    QString damage_;
};

}  // namespace velorin
