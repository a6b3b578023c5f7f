#pragma once
// Drives, folders and files as the cataloguer sees them: drive-letter paths ("E:\",
// "E:\A\B", no trailing "\" below the root) over three kinds of source: host folders,
// ISO 9660 images or unmounted optical devices, and the machine's optical drives.
//
// Drive, Folder and File are small values that share their drive's backend; the backend
// caches folder sizes so that asking every folder of a disc for its size reads each file's
// size once.
//
// A shown path is text (names as UTF-8, bytes that are not UTF-8 as Windows-1252 characters,
// "\" in a name as "/"), so two folders can share one. A Folder or File obtained from a listing therefore carries the raw
// bytes of its path as well and always addresses exactly its own entry; a shown path handed to
// GetFolder that fits several folders means the first of them in byte order of the raw names.

#include "base/Result.h"
#include "files/DriveSource.h"
#include "files/LastSession.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velorin {

class DirectorySource;
class DriveBackend;
class Folder;

// Asked now and then during a long read; true ends it.
using StopCheck = std::function<bool()>;

// DriveType values, as the drive list compares them.
enum DriveKind : int { kRemovableDrive = 1, kFixedDrive = 2, kNetworkDrive = 3, kOpticalDrive = 4 };

class File {
public:
    File(std::shared_ptr<DriveBackend> backend, QString parentPath, QByteArray parentRawPath,
         QString name, QByteArray rawName, quint64 size);
    // The shown name.
    const QString& Name() const { return name_; }
    // The name's bytes as read from the medium.
    QByteArray RawName() const { return rawName_; }
    quint64 Size() const { return size_; }
    // The folder holding the file: exactly that one, even when a sibling shows the same path.
    Folder ParentFolder() const;
    const QString& ParentPath() const { return parentPath_; }

private:
    std::shared_ptr<DriveBackend> backend_;
    QString parentPath_;
    QByteArray parentRawPath_;
    QString name_;
    QByteArray rawName_;
    quint64 size_;
};

class Folder {
public:
    // `rawPath`: the raw names below the root joined by "/" ("" for the root), naming the same
    // folder as the shown `path`.
    Folder(std::shared_ptr<DriveBackend> backend, QString path, QByteArray rawPath);
    // Own shown name without path; the root's name is empty.
    QString Name() const;
    // Own name's bytes as read from the medium; empty for the root.
    QByteArray RawName() const;
    // The shown drive-letter path, for display and messages.
    const QString& Path() const { return path_; }
    // The raw path below the root, the folder's address on its medium.
    const QByteArray& RawPath() const { return rawPath_; }
    bool IsRoot() const { return path_.size() <= 3; }
    // The holding folder; the root's parent is the root itself.
    Folder ParentFolder() const;
    // Total bytes of all files below the folder at any depth. `stop` is asked after each
    // folder read on the way; when it says so the size fails.
    Result<quint64> Size(const StopCheck& stop = {}) const;
    // Why some of the folder's entries were left out when it was read (several entries of one
    // name: the first of each is kept); empty when none were. Known once the folder is read.
    QString LeftOut() const;
    // Immediate sub-folders; Count is size(). Symbolic links are never folders.
    Result<std::vector<Folder>> SubFolders() const;
    // The Count of SubFolders without making the folder objects.
    Result<qsizetype> SubFolderCount() const;
    Result<std::vector<File>> Files() const;

private:
    std::shared_ptr<DriveBackend> backend_;
    QString path_;
    QByteArray rawPath_;
};

class Drive {
public:
    explicit Drive(std::shared_ptr<DriveBackend> backend);
    QChar DriveLetter() const;
    int DriveType() const;
    bool IsReady() const;
    // The medium's label, possibly empty; an error when the drive is not ready.
    Result<QString> VolumeName() const;
    QString RootPath() const;  // "E:\"
    Result<Folder> RootFolder() const;
    // Where the drive's medium is read from.
    DriveSource Source() const;
    // What the medium in the drive says about itself; all empty when there is none.
    MediumIdentity Identity() const;
    // Why the medium turned out damaged or cut short as a whole during the walk in progress
    // (naming the image or drive); empty while it has not.
    QString Damage() const;

private:
    std::shared_ptr<DriveBackend> backend_;
};

// Where the optical-drive layer looks; tests point these at a fake tree.
struct SystemPaths {
    QString sysBlock = QStringLiteral("/sys/block");  // holds sr0, sr1, ...
    QString mounts = QStringLiteral("/proc/self/mounts");
    QString dev = QStringLiteral("/dev");  // device nodes sr0, sr1, ...
    // Where the last session of the disc in a device begins (0 for one session), from the
    // drive's table of contents; nothing when it gives none. Tests give a fixed start for an
    // image file made in sessions standing in for the device.
    std::function<std::optional<quint32>(const QString& device)> lastSession = LastSessionStart;
};

class FileSystemObject {
public:
    explicit FileSystemObject(SystemPaths paths = {});
    ~FileSystemObject();

    // Optical drives lettered D, E, ... in device order, then attached sources, by letter.
    std::vector<Drive> Drives() const;
    // `letterOrPath` is a letter, "E:" or any path starting with the letter; fails for no such drive.
    Result<Drive> GetDrive(const QString& letterOrPath) const;
    // A folder by shown drive-letter path; fails when there is none. Where several sibling
    // folders show the same name (raw names that are not UTF-8), the one whose raw name comes
    // first in byte order. Asking for a drive's root starts a new walk: sizes and listings
    // cached by an earlier one are read anew.
    Result<Folder> GetFolder(const QString& path) const;

    // A UDF or ISO 9660 image (or an optical device node) as a further drive with the next
    // free letter; its label is the image's volume name. An image already attached keeps its
    // letter, read afresh.
    Result<Drive> AttachImage(const QString& imagePath);
    // A host folder as a further drive with the next free letter and the given label; a folder
    // already attached keeps its letter, with the label given now.
    Result<Drive> AttachFolder(const QString& folderPath, const QString& label);
    // Any source of folders as a further drive (`driveType` as DriveType reports it); the
    // seam through which tests bring in a medium that fails where they want. Its Source is
    // kOther, its Identity empty.
    Result<Drive> AttachSource(std::unique_ptr<DirectorySource> source, const QString& label,
                               int driveType);
    // Frees the letter of an attached source; the optical drives of the machine stay. Drive
    // values still held go on reading their source, under a letter that is no longer theirs.
    void Detach(QChar letter);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace velorin
