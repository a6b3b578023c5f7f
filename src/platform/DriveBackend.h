#pragma once
// One drive behind the drive-letter paths: its letter, kind and medium, and its folders as read
// from a DirectorySource.
//
// Folder sizes and listings are cached for the walk in progress. The first size asked for
// reads the folder's whole subtree once, without recursion, and keeps every folder's total and
// listing; the scan then takes each listing from here instead of reading the folder again, and
// a listing is dropped once both its sub-folders and its files have been handed out, so what
// stays is a total and a path per folder. A scan thus reads each folder, and each file's size,
// once. ForgetCache starts afresh (a new walk, another disc in the drive).
//
// A folder that cannot be read has an error for its size and contents; the folders above it
// count only what can be read, so a damaged corner does not fail the whole disc. A folder whose
// identity (device and i-node, or sector) repeats one above it is such an error too.
//
// Names: a name holding "\" (legal on Linux) is shown with "/" in its place, which no name on
// these media can hold, so "\" is always a path separator and every shown path leads back to
// exactly one folder.

#include "DirListing.h"
#include "FileSystemObject.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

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

    // `path` is a drive-letter path on this drive.
    // The path in its own form ("E:\A\B") when it names a folder; a folder that exists but
    // cannot be read is found (reading it fails later).
    Result<QString> FindFolder(const QString& path);
    Result<quint64> FolderSize(const QString& path);
    Result<qsizetype> SubFolderCount(const QString& path);
    Result<std::vector<Folder>> SubFolders(const QString& path);
    Result<std::vector<File>> Files(const QString& path);

    void ForgetCache();

    // Shown name of a raw one, and back.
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
        QByteArray raw;  // raw path below the root
        FolderIdentity identity;
        bool hasTotal = false;
        quint64 total = 0;
        std::unique_ptr<DirListing> listing;
        QString error;  // reading it failed; kept so a walk does not retry it
        bool foldersTaken = false;
        bool filesTaken = false;
    };
    enum class Got { kListing, kMissing, kFailed };

    Result<QString> Relative(const QString& path) const;
    QString Shown(const QString& relative) const;
    QString FolderError(const QString& relative, const QString& reason) const;
    Node& NodeFor(const QString& relative);
    // The node of the parent's `entry`, with its exact raw path; its shown name and relative
    // path go to `name` and `childRelative`.
    Node& ChildNode(const Node& parent, const QString& parentRelative, qsizetype entry,
                    QString* name, QString* childRelative);
    std::vector<const Node*> Ancestors(const QString& relative) const;
    // Makes sure `node` has its listing. `ancestors` are the folders above it, to tell a loop;
    // when null they are looked up, and only if the folder has to be read.
    Got Load(Node& node, const QString& relative, const std::vector<const Node*>* ancestors,
             QString* message);
    Result<Node*> Listed(const QString& relative);
    // The same for a drive-letter path, after a look at the medium; `relative` receives the
    // path below the root.
    Result<Node*> ListedAt(const QString& path, QString* relative);
    Result<quint64> SizeWalk(const QString& relative, Node& top);
    void Handed(Node& node);

    QChar letter_;
    int type_;
    std::unordered_map<QString, Node> nodes_;  // by relative shown path, "" for the root
};

}  // namespace velorin
