#pragma once
// Copies a whole catalogue into another, whatever their backends (a file into a server, a
// server into a file, file to file, server to server), through the store interface alone:
// every disc with its own data (label, when added, note, source, medium identifiers, TOC) and
// every entry with its date, checksum, mark and archive members, each disc's entries in the
// order they were written, so that searches under a limit find the same first ones. All of
// it is one fill of the target (CatalogStore::BeginFill): the target must be empty or new, and
// is left as it was unless the whole copy succeeds and checks out.

#include "catalog/CatalogStore.h"

#include <functional>

namespace velorin {

struct CatalogCopySummary {
    qint64 discs = 0;
    qint64 entries = 0;  // the discs' own, as their counts say
    qint64 members = 0;  // members of archives, listed below them
};

// Copies `from` into `to`, then, before the commit, checks the copy: the target lists the
// same discs, each walks to as many entries as were read and holds the source's counts, bytes
// and unreadable marks, and the target's own integrity check finds nothing. `progress` (when
// given) hears after each entry written how many of how many have gone.
Result<CatalogCopySummary> CopyCatalogue(CatalogStore& from, CatalogStore& to,
                                         const std::function<void(qint64 done, qint64 total)>& progress = {});

}  // namespace velorin
