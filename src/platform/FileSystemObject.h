#pragma once
// Drives, folders and files as the cataloguer sees them: drive-letter paths ("E:\",
// "E:\A\B", no trailing "\" below the root) over three kinds of source: host folders,
// ISO 9660 images or unmounted optical devices, and the machine's optical drives.
//
// Drive, Folder and File are small values that share their drive's backend; the backend
// caches folder sizes so that asking every folder of a disc for its size reads each file's
// size once.

#include "Result.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace velorin {

class DirectorySource;
class DriveBackend;
class Folder;

// DriveType values, as the drive list compares them.
enum DriveKind : int { kRemovableDrive = 1, kFixedDrive = 2, kNetworkDrive = 3, kOpticalDrive = 4 };

class File {
public:
    File(std::shared_ptr<DriveBackend> backend, QString parentPath, QString name, quint64 size);
    const QString& Name() const { return name_; }
    quint64 Size() const { return size_; }
    // The folder holding the file.
    Folder ParentFolder() const;
    const QString& ParentPath() const { return parentPath_; }

private:
    std::shared_ptr<DriveBackend> backend_;
    QString parentPath_;
    QString name_;
    quint64 size_;
};

class Folder {
public:
    Folder(std::shared_ptr<DriveBackend> backend, QString path);
    // Own name without path; the root's name is empty.
    QString Name() const;
    const QString& Path() const { return path_; }
    bool IsRoot() const { return path_.size() <= 3; }
    // The holding folder; the root's parent is the root itself.
    Folder ParentFolder() const;
    // Total bytes of all files below the folder at any depth.
    Result<quint64> Size() const;
    // Immediate sub-folders; Count is size(). Symbolic links are never folders.
    Result<std::vector<Folder>> SubFolders() const;
    // The Count of SubFolders without making the folder objects.
    Result<qsizetype> SubFolderCount() const;
    Result<std::vector<File>> Files() const;

private:
    std::shared_ptr<DriveBackend> backend_;
    QString path_;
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

private:
    std::shared_ptr<DriveBackend> backend_;
};

// Where the optical-drive layer looks; tests point these at a fake tree.
struct SystemPaths {
    QString sysBlock = QStringLiteral("/sys/block");  // holds sr0, sr1, ...
    QString mounts = QStringLiteral("/proc/self/mounts");
    QString dev = QStringLiteral("/dev");  // device nodes sr0, sr1, ...
};

class FileSystemObject {
public:
    explicit FileSystemObject(SystemPaths paths = {});
    ~FileSystemObject();

    // Optical drives lettered D, E, ... in device order, then attached sources, by letter.
    std::vector<Drive> Drives() const;
    // `letterOrPath` is a letter, "E:" or any path starting with the letter; fails for no such drive.
    Result<Drive> GetDrive(const QString& letterOrPath) const;
    // A folder by drive-letter path; fails when there is none. Asking for a drive's root starts
    // a new walk: sizes and listings cached by an earlier one are read anew.
    Result<Folder> GetFolder(const QString& path) const;

    // An ISO image (or an optical device node) as a further drive with the next free letter;
    // its label is the image's volume name.
    Result<Drive> AttachImage(const QString& imagePath);
    // A host folder as a further drive with the next free letter and the given label.
    Result<Drive> AttachFolder(const QString& folderPath, const QString& label);
    // Any source of folders as a further drive (`driveType` as DriveType reports it); the
    // seam through which tests bring in a medium that fails where they want.
    Result<Drive> AttachSource(std::unique_ptr<DirectorySource> source, const QString& label,
                               int driveType);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace velorin
