#pragma once
// What a disc scan needs of whoever runs it (the add-disc window or the command-line tool), and
// what it tells it on the way. The scanner says what happened; the host chooses the words.

#include <QString>

namespace velorin {

// A failure the scanner meets, as it meets it.
enum class ScanProblem {
    kNoSuchDrive,    // no such drive, or its root could not be read
    kNoDisc,         // the drive holds no readable disc
    kDamaged,        // the medium is damaged or cut short as a whole
    kFolderNotRead,  // a folder below the root could not be read; the scan goes on without it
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
    // Called after every file row: the place to repaint (rationed by the host) and to look
    // for a request to stop.
    virtual void ProcessEvents() = 0;
    // Whether the user asked, meanwhile, to stop the scan; asked after each ProcessEvents.
    // A stopped scan writes nothing of the disc.
    virtual bool StopRequested() { return false; }
};

}  // namespace velorin
