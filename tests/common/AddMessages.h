#pragma once
// What adding a disc says, word for word as the user sees it (the first release's spelling):
// the texts the tests of the scanner, the add window and the catalogue's faults expect.

#include <QString>

namespace velorin::testing {

inline const QString kWriteError = QStringLiteral("Error writing to base!");
inline const QString kAdded = QStringLiteral("CD/DVD Successfuly added!");
inline const QString kAlreadyExists = QStringLiteral("This CD/DVD already exist!");
inline const QString kNoSuchDrive = QStringLiteral("This drive doesn't exist!");
inline const QString kNotInDrive = QStringLiteral("CD/DVD Disc is not in drive!");
inline const QString kNoDrives = QStringLiteral("No CD/DVD Drives detected!");
inline const QString kStopped =
    QStringLiteral("Adding the CD/DVD was stopped: nothing of it was written to the catalog.");

}  // namespace velorin::testing
