#pragma once
// Writes the folder tree of one disc into the catalogue: a Directory row for every folder
// below the root, written just before the scan descends into it, and a File row for every
// file, written after the sub-folders of its folder. One disc goes in whole or not at all.
//
// The scanner borrows the file-system object, the store, the progress value and the host;
// all of them must outlive it. It holds no drive or folder between scans.

#include "catalog/CatalogEntry.h"
#include "catalog/DiscRecord.h"
#include "files/FileSystemObject.h"
#include "base/Result.h"
#include "scanner/ScanHost.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velorin {

class CatalogStore;
class ContentChecksum;
class ProgressValue;
class ScanTransaction;

// How a scan ended, for the window and the tool to choose their words.
enum class ScanOutcome {
    kAdded,
    kAddedWithUnreadable,  // added; some folders or files could not be read (marked on their rows)
    kDuplicate,            // the label was taken, by another program perhaps, meanwhile
    kDriveFailed,          // no such drive, no disc in it, its medium damaged, or its root unreadable
    kWriteFailed,          // the catalogue refused a row or the commit, or the disc to replace is gone
    kStopped,              // the host asked to stop; nothing of the disc was written
};

inline bool Added(ScanOutcome outcome)
{
    return outcome == ScanOutcome::kAdded || outcome == ScanOutcome::kAddedWithUnreadable;
}

class DiscScanner {
public:
    DiscScanner(FileSystemObject& fileSystem, CatalogStore& store, ProgressValue& progress,
                ScanHost& host);
    ~DiscScanner();
    DiscScanner(const DiscScanner&) = delete;
    DiscScanner& operator=(const DiscScanner&) = delete;

    // Catalogues everything below `path`, a drive root such as "E:\"; only its first
    // character chooses the drive. The disc's rows are in the catalogue when the outcome is
    // Added(); every failure has been told to the host by then, as it happened, apart from the
    // folders not read, told together at the end. The progress maximum is set from the disc's
    // size only while it is exactly 1, so the caller sets it back to 1 between discs.
    ScanOutcome ScanFolder(const QString& path);

    // Scans like ScanFolder, but the new rows replace those of the disc `replacing`, in one
    // transaction: until it commits the disc stays as it was, and a scan that fails or is
    // stopped leaves it so. The disc keeps its label unless SetLabel gave another.
    ScanOutcome RescanFolder(const QString& path, const QString& replacing);
    // The label the following scans give their disc instead of the medium's own (or the one
    // a folder was attached with); a null text goes back to the medium's. DiscExists asks
    // after it too.
    void SetLabel(const QString& label) { label_ = label; }
    // Whether the following scans list what the archives on the disc hold (off unless set):
    // each archive keeps its File row, with the count of its members, and they hang below it.
    void SetListArchives(bool on) { listArchives_ = on; }

    // Whether the following scans read every file to store the XXH3-128 of its bytes. The
    // progress then counts the bytes read; a file that cannot be read keeps its row, marked
    // with where it failed, and the scan goes on.
    void SetChecksums(bool on);
    bool Checksums() const { return checksum_ != nullptr; }

    // The label of the drive reached last; the label of the new disc after a scan.
    const QString& ScanVolume() const { return scanVolume_; }
    // Folders of the last scan that could not be read, or only in part.
    qint64 UnreadableFolders() const { return unreadable_; }
    // Files of the last scan whose bytes could not be read for their checksums.
    qint64 UnreadableFiles() const { return unreadableFiles_; }

    // Whether the catalogue already holds rows labelled like the disc at `path`. A missing
    // or empty drive answers false: the scan reports it. Fails only when the catalogue
    // cannot be read.
    Result<bool> DiscExists(const QString& path);

private:
    // One folder being written: its sub-folders are taken one at a time, each written and
    // then descended into, and its files come after the last of them.
    struct Level {
        Folder folder;
        std::vector<Folder> subFolders;
        size_t next = 0;
        qint64 id = 0;     // the folder's number in the catalogue
        CatalogEntry row;  // reused for every entry of the folder
    };
    // The walk keeps its levels on a stack of its own, so no depth of folders can exhaust
    // the program's stack.
    bool ScanTree(const QString& root, std::optional<qsizetype>* rootFolders);
    // Reaches the drive and the folder at `path` (`given` when the caller has it); nothing when
    // that failed (already said). `listedSubFolders` is the listing the caller already took
    // to count them.
    std::optional<Level> OpenLevel(const QString& path, const Folder* given,
                                   std::vector<Folder>* listedSubFolders, bool topLevel, qint64 id = 0);
    // Writes the next sub-folder's row; the level to descend into, if there is one.
    std::optional<Level> WriteNextFolder(Level& level);
    bool WriteFiles(Level& level);
    // The archive's File row (`row`, ready but for the listing) and its members below it; its
    // number, or nothing when the catalogue refused a row.
    std::optional<qint64> WriteArchive(qint64 folderId, const File& file, CatalogEntry& row);
    DiscRecord DiscOf(const Drive& drive) const;
    bool DriveFailure(ScanProblem problem, const QString& reason);
    bool LevelFailure(const QString& reason);
    bool WriteFailure(const QString& reason);
    // A failure at the disc's root: the drive's own damage message when its medium turned out
    // damaged or cut short, else a missing drive with `reason`.
    bool RootFailure(const Drive& drive, const QString& reason);
    // Reads `file` for its checksum into `row` (or marks the row with where the read failed),
    // moving the bar on as the bytes come; how many bytes the bar was moved by.
    quint64 TakeChecksum(const File& file, CatalogEntry& row);
    // Moves the bar on by one file, lets the host process events and notes whether it asked
    // to stop.
    void Advance(quint64 fileSize);
    // Lets the host process events between file rows; whether it asked to stop.
    bool Breathe();
    // The check a size walk asks after each folder it reads.
    StopCheck Stop();

    FileSystemObject& fileSystem_;
    CatalogStore& store_;
    ProgressValue& progress_;
    ScanHost& host_;
    QString scanVolume_;
    QString label_;      // given by the user instead of the medium's; null for the medium's
    QString replacing_;  // the disc a rescan replaces; null for an add
    DiscRecord disc_;
    QByteArray nameUtf8_;  // the UTF-8 of the row being written
    quint64 rootBytes_ = 0;
    ScanOutcome outcome_ = ScanOutcome::kDriveFailed;  // what a scan that ends early returns
    qint64 unreadable_ = 0;
    qint64 unreadableFiles_ = 0;
    std::unique_ptr<ContentChecksum> checksum_;  // while scans take checksums
    QStringList notRead_;  // why each folder not read failed, told at the end
    std::unique_ptr<ScanTransaction> transaction_;  // open from the root's first row to its end
    bool scanning_ = false;
    bool writeFailed_ = false;
    bool stopped_ = false;
    bool listArchives_ = false;
    CatalogEntry member_;                 // reused for every member of an archive
    std::vector<qint64> memberIds_;       // the rows of the archive's members written so far
};

}  // namespace velorin
