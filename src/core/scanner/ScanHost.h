#pragma once
// What a disc scan needs of whoever runs it (the add-disc window or the command-line tool), and
// what it tells it on the way. The scanner says what happened; the host chooses the words.

#include <QString>
#include <QStringList>

namespace velorin {

// A failure the scanner meets, as it meets it.
enum class ScanProblem {
    kNoSuchDrive,    // no such drive, or its root could not be read
    kNoDisc,         // the drive holds no readable disc
    kDamaged,        // the medium is damaged or cut short as a whole
    kFolderNotRead,  // a folder below the root could not be read (or only in part); the scan
                     // goes on without it, and tells all of them together at its end
    kDuplicate,      // the label was taken, by another program perhaps, after the check before
    kNoSuchDisc,     // the disc a rescan replaces was deleted or renamed meanwhile
    kWriteFailed,    // the catalogue refused a row or the commit
};

// Whether the problem concerns the drive itself, so that a list of drives may be stale.
inline bool IsDriveProblem(ScanProblem problem)
{
    return problem == ScanProblem::kNoSuchDrive || problem == ScanProblem::kNoDisc ||
           problem == ScanProblem::kDamaged;
}

class ScanHost {
public:
    virtual ~ScanHost() = default;

    // A failure of the scan in progress. `reason` says what failed underneath, naming the
    // drive, folder or catalogue file; for kDamaged it is the whole message.
    virtual void Problem(ScanProblem problem, const QString& reason) = 0;
    // The folders below the root that could not be read, or only in part, and the files that
    // could not be read for their checksums (`folders` and `files` of them), each as a
    // kFolderNotRead reason would say it: told once, at the end of a scan that was not stopped,
    // so that a disc with thousands of them asks for no answer thousands of times. By default
    // each one is a Problem of its own.
    virtual void NotRead(const QStringList& reasons, qint64 folders, qint64 files)
    {
        Q_UNUSED(folders);
        Q_UNUSED(files);
        for (const QString& reason : reasons)
            Problem(ScanProblem::kFolderNotRead, reason);
    }
    // Called after every file row: the place to repaint (rationed by the host) and to look
    // for a request to stop.
    virtual void ProcessEvents() = 0;
    // Called while the scan reads without writing file rows (sizing a tree, writing a folder's
    // row): the place to let events run, rationed by the host, so that a request to stop is
    // heard whatever the scan is doing. StopRequested is asked after it.
    virtual void KeepResponsive() {}
    // Whether the user asked, meanwhile, to stop the scan; asked after each ProcessEvents and
    // KeepResponsive.
    // A stopped scan writes nothing of the disc.
    virtual bool StopRequested() { return false; }
};

}  // namespace velorin
