/*
 * Implements the drive, folder and file values and the drive registry. Folder, File and Drive
 * methods are thin: they hand the raw path (the address) and the shown path (for messages) to the
 * shared DriveBackend. Private keeps the letter maps. Optical drives found in sysfs keep a letter
 * for the object's whole life. Attached images, folders and sources take the lowest letter from D
 * to Z that is not yet taken, or reuse the letter of an equal origin.
 */
#include "files/FileSystemObject.h"

#include "files/AttachedDriveBackend.h"
#include "files/DiscImage.h"
#include "files/HostFolderSource.h"
#include "files/OpticalDriveBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

namespace velorin {

// ---- File

File::File(std::shared_ptr<DriveBackend> backend, QString parentPath, QByteArray parentRawPath,
           QString name, QByteArray rawName, quint64 size)
    : backend_(std::move(backend)),
      parentPath_(std::move(parentPath)),
      parentRawPath_(std::move(parentRawPath)),
      name_(std::move(name)),
      rawName_(std::move(rawName)),
      size_(size)
{
}

Folder File::ParentFolder() const
{
    // Built from the stored raw parent path, so it names exactly the folder the file was listed
    // in, even when a sibling shows the same text.
    return Folder(backend_, parentPath_, parentRawPath_);
}

// ---- Folder

Folder::Folder(std::shared_ptr<DriveBackend> backend, QString path, QByteArray rawPath)
    : backend_(std::move(backend)), path_(std::move(path)), rawPath_(std::move(rawPath))
{
}

QString Folder::Name() const
{
    if (IsRoot())
        return QString();
    // "E:\A\B" gives "B"; the root is caught above because its path is at most "E:\".
    return path_.mid(path_.lastIndexOf(QLatin1Char('\\')) + 1);
}

QByteArray Folder::RawName() const
{
    // A top-level raw path such as "A" has no "/", so lastIndexOf gives -1 and the whole path is
    // the name; the root's "" gives "".
    return rawPath_.mid(rawPath_.lastIndexOf('/') + 1);
}

Folder Folder::ParentFolder() const
{
    if (IsRoot())
        return *this;
    // Each "\" of the shown path stands for one "/" of the raw one: no name holds either.
    const qsizetype cut = path_.lastIndexOf(QLatin1Char('\\'));
    const qsizetype rawCut = rawPath_.lastIndexOf('/');
    // Directly below the root the parent keeps its "\": "E:\".
    return Folder(backend_, path_.left(cut <= 2 ? 3 : cut),
                  rawCut < 0 ? QByteArray() : rawPath_.left(rawCut));
}

Result<quint64> Folder::Size(const StopCheck& stop) const
{
    // Each folder query passes the raw path to find the cached node and the shown path only for
    // error text.
    return backend_->FolderSize(rawPath_, path_, stop);
}

QString Folder::LeftOut() const
{
    return backend_->LeftOut(rawPath_);
}

Result<std::vector<Folder>> Folder::SubFolders() const
{
    return backend_->SubFolders(rawPath_, path_);
}

Result<qsizetype> Folder::SubFolderCount() const
{
    return backend_->SubFolderCount(rawPath_, path_);
}

Result<std::vector<File>> Folder::Files() const
{
    return backend_->Files(rawPath_, path_);
}

// ---- Drive

Drive::Drive(std::shared_ptr<DriveBackend> backend) : backend_(std::move(backend)) {}

QChar Drive::DriveLetter() const
{
    return backend_->Letter();
}

int Drive::DriveType() const
{
    return backend_->Type();
}

bool Drive::IsReady() const
{
    return backend_->IsReady();
}

Result<QString> Drive::VolumeName() const
{
    // A medium's label may hold "\", which in a catalogue path would cut it in two; it is
    // shown as "/", as names are.
    auto name = backend_->VolumeName();
    // Only a label that was read is rewritten; an error passes through unchanged.
    if (name)
        name->replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

QString Drive::RootPath() const
{
    return backend_->RootPath();
}

Result<Folder> Drive::RootFolder() const
{
    return backend_->FindFolder(RootPath());
}

DriveSource Drive::Source() const
{
    return backend_->Origin();
}

MediumIdentity Drive::Identity() const
{
    return backend_->Identity();
}

QString Drive::Damage() const
{
    return backend_->Damage();
}

// ---- FileSystemObject

namespace {

constexpr char16_t kFirstLetter = u'D';  // A to C are floppies and the system disk elsewhere
constexpr char16_t kLastLetter = u'Z';

// "sr0" -> 0; -1 for anything that is not an optical drive.
int OpticalNumber(const QString& name)
{
    // A name must be "sr" plus at least one more character. The digit test on the third character
    // rejects a sign that toInt would accept: "sr10" gives 10, while "sra" and "sr-1" give -1.
    if (!name.startsWith(QLatin1String("sr")) || name.size() < 3)
        return -1;
    bool ok = false;
    const int number = QStringView(name).mid(2).toInt(&ok);
    return ok && number >= 0 && name.at(2).isDigit() ? number : -1;
}

}  // namespace

struct FileSystemObject::Private {
    SystemPaths paths;
    std::map<QString, QChar> opticalLetters;  // kept for the object's life, gone or not
    std::map<QChar, std::shared_ptr<DriveBackend>> drives;
    std::set<QChar> attached;

    // opticalLetters is never pruned, so the letter of an optical drive that has gone stays taken
    // and comes back if the drive reappears.
    bool Taken(QChar letter) const
    {
        if (attached.count(letter))
            return true;
        return std::any_of(opticalLetters.begin(), opticalLetters.end(),
                           [letter](const auto& known) { return known.second == letter; });
    }

    std::optional<QChar> FreeLetter() const
    {
        // Lowest free letter first; nothing once all 23 letters from D to Z are taken.
        for (char16_t c = kFirstLetter; c <= kLastLetter; ++c) {
            if (!Taken(QChar(c)))
                return QChar(c);
        }
        return std::nullopt;
    }

    // Reads the optical drives from sysfs: new ones get the next free letters, in device order.
    void ScanOptical()
    {
        std::vector<std::pair<int, QString>> found;
        const QStringList names =
            QDir(paths.sysBlock).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            const int number = OpticalNumber(name);
            if (number >= 0)
                found.emplace_back(number, name);
        }
        // Sorting by number puts sr2 before sr10, which name order would not, so new drives are
        // lettered in device order.
        std::sort(found.begin(), found.end());

        std::set<QChar> present;
        for (const auto& [number, name] : found) {
            auto known = opticalLetters.find(name);
            if (known == opticalLetters.end()) {
                const std::optional<QChar> letter = FreeLetter();
                if (!letter)
                    break;  // more drives than letters
                known = opticalLetters.emplace(name, *letter).first;
            }
            const QChar letter = known->second;
            present.insert(letter);
            // A backend is made only once per letter, so an existing one, with its cache, survives
            // every rescan.
            if (!drives.count(letter))
                drives.emplace(letter, std::make_shared<OpticalDriveBackend>(letter, name, paths));
        }
        // A device that is no longer in sysfs loses its backend, while its letter stays reserved
        // in opticalLetters.
        for (const auto& [name, letter] : opticalLetters) {
            if (!present.count(letter))
                drives.erase(letter);
        }
    }

    Result<Drive> Attach(std::unique_ptr<DirectorySource> source, const QString& label, int type,
                         const QString& what, DriveSource origin = {}, MediumIdentity identity = {})
    {
        // The same image or folder attached again is the same drive: it keeps its letter, so
        // that adding it twice, or a disc that is then refused, uses up no letter.
        std::optional<QChar> letter;
        // kOther origins (AttachSource) are never matched, so each of them gets a new letter.
        if (origin.kind != DriveSource::kOther) {
            for (const QChar known : attached) {
                const DriveSource there = drives.at(known)->Origin();
                if (there.kind == origin.kind && there.path == origin.path)
                    letter = known;
            }
        }
        if (!letter)
            letter = FreeLetter();
        if (!letter)
            return Error{QStringLiteral("Cannot attach %1: no drive letter is left").arg(what)};
        // Replacing the backend of a reused letter makes the medium read afresh; Drive values
        // holding the old backend keep it alive through the shared pointer.
        drives.erase(*letter);
        auto backend = std::make_shared<AttachedDriveBackend>(*letter, type, std::move(source), label,
                                                              std::move(origin), std::move(identity));
        attached.insert(*letter);
        drives.emplace(*letter, backend);
        return Drive(backend);
    }
};

// Scanning here lets the optical drives take their letters before any attached source can.
FileSystemObject::FileSystemObject(SystemPaths paths) : d(std::make_unique<Private>())
{
    d->paths = std::move(paths);
    d->ScanOptical();
}

FileSystemObject::~FileSystemObject() = default;

std::vector<Drive> FileSystemObject::Drives() const
{
    // Rescanning picks up drives plugged in or removed since, and Refresh lets each backend read
    // its medium's state again.
    d->ScanOptical();
    std::vector<Drive> drives;
    drives.reserve(d->drives.size());
    for (const auto& [letter, backend] : d->drives) {
        backend->Refresh();
        drives.emplace_back(backend);
    }
    return drives;
}

Result<Drive> FileSystemObject::GetDrive(const QString& letterOrPath) const
{
    if (letterOrPath.isEmpty())
        return Error{QStringLiteral("No drive was named")};
    // Only the first character is looked at: "e:\x", "E:" and "e" all name E.
    const QChar letter = letterOrPath.at(0).toUpper();
    if (letter < QLatin1Char('A') || letter > QLatin1Char('Z'))
        return Error{QStringLiteral("\"%1\" names no drive").arg(letterOrPath)};
    auto found = d->drives.find(letter);
    if (found == d->drives.end()) {
        d->ScanOptical();  // a drive plugged in since
        found = d->drives.find(letter);
    }
    if (found == d->drives.end())
        return Error{QStringLiteral("Drive %1: doesn't exist").arg(letter)};
    return Drive(found->second);
}

Result<Folder> FileSystemObject::GetFolder(const QString& path) const
{
    const Result<Drive> drive = GetDrive(path);
    if (!drive)
        return Error{drive.error()};
    // GetDrive just found this letter in drives, so at() finds it too.
    const std::shared_ptr<DriveBackend>& backend = d->drives.at(drive->DriveLetter());
    // Asking for the root drops cached sizes and listings, so a disc changed since the last walk
    // is read anew.
    if (backend->IsRootPath(path))
        backend->ForgetCache();
    return backend->FindFolder(path);
}

Result<Drive> FileSystemObject::AttachImage(const QString& imagePath)
{
    // An optical device named directly is a drive read without its letter, not an image file:
    // its disc is read from its last session, as in its drive.
    struct stat st;
    const QByteArray encoded = QFile::encodeName(imagePath);
    // Only a block device asks for a last session; an image file, a failed stat, an unset
    // lastSession or a device that gives no start all read from session 0.
    const bool device = ::stat(encoded.constData(), &st) == 0 && S_ISBLK(st.st_mode);
    const quint32 session = device && d->paths.lastSession ? d->paths.lastSession(imagePath).value_or(0) : 0;
    Result<DiscImage> image = DiscImage::Open(imagePath, session);
    if (!image)
        return Error{image.error()};
    const DriveSource origin{device ? DriveSource::kOpticalDrive : DriveSource::kImage,
                             QDir::cleanPath(QFileInfo(imagePath).absoluteFilePath())};
    return d->Attach(std::move(image->source), image->label, kOpticalDrive,
                     QStringLiteral("\"%1\"").arg(imagePath), origin, std::move(image->identity));
}

Result<Drive> FileSystemObject::AttachFolder(const QString& folderPath, const QString& label)
{
    const QFileInfo info(folderPath);
    if (!info.exists())
        return Error{QStringLiteral("The folder \"%1\" doesn't exist").arg(folderPath)};
    if (!info.isDir())
        return Error{QStringLiteral("\"%1\" is not a folder").arg(folderPath)};
    auto source = std::make_unique<HostFolderSource>(folderPath);
    DirListing root;
    // The root is read once to refuse an unreadable folder before it uses a letter; Forget then
    // lets go of what that read kept in the source.
    const Result<void> read = source->ReadDir(QByteArray(), root);
    source->Forget();
    if (!read)
        return Error{QStringLiteral("Cannot read the folder \"%1\": %2").arg(folderPath, read.error())};
    return d->Attach(std::move(source), label, kFixedDrive, QStringLiteral("\"%1\"").arg(folderPath),
                     {DriveSource::kFolder, QDir::cleanPath(info.absoluteFilePath())});
}

Result<Drive> FileSystemObject::AttachSource(std::unique_ptr<DirectorySource> source,
                                             const QString& label, int driveType)
{
    // A null source is refused before it could take a letter.
    if (!source)
        return Error{QStringLiteral("Cannot attach \"%1\": there is nothing to read").arg(label)};
    return d->Attach(std::move(source), label, driveType, QStringLiteral("\"%1\"").arg(label));
}

void FileSystemObject::Detach(QChar letter)
{
    letter = letter.toUpper();
    // Only attached letters are erased; a letter held by an optical drive is not in attached, so
    // its drive stays.
    if (d->attached.erase(letter) > 0)
        d->drives.erase(letter);
}

}  // namespace velorin
