#pragma once
// One entry of an archive's listing: a member the archive names, or a folder its members' paths
// imply. A listing holds them in pre-order (a folder before what it holds), each naming the
// index of its folder, so a writer can hang every one below the row of its folder.

#include "files/Instant.h"

#include <QString>
#include <QtGlobal>

namespace velorin {

struct ArchiveMember {
    QString name;          // its own name: one component, never empty, ".", ".." or holding "/"
    qsizetype parent = -1; // index of its folder in the listing; -1 at the archive's top
    bool folder = false;
    quint64 size = 0;      // a folder: the bytes of every file below it
    qint64 subFolders = 0; // a folder's immediate sub-folders
    Instant modified;      // unknown when the archive does not say (or the folder is only implied)
};

}  // namespace velorin
