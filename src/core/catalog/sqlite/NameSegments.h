#pragma once
// The name index across discs, kept as segments the way log-structured indexes are: each add
// writes one segment (the lists of its entries per trigram, NameGramWriter), and segments of
// about the same size are merged into one once there are kFanIn of them, so that a search
// reads a few lists per trigram however many discs there are, while an add costs about the
// same in a large catalogue as in an empty one (each entry is rewritten about once per tier).
//
// name_parts says which runs of entry numbers each segment holds for which disc. A list may
// still hold numbers of a disc since deleted: a number counts only where a run of that same
// segment holds it, so deleting a disc deletes its runs (and a segment left with none), and
// the stale numbers go when their segment is merged or rewritten; a segment more than half
// stale is rewritten at once. Renaming a disc changes nothing here (labels are not indexed).
// All of this happens inside the caller's transaction: a killed change leaves the index as
// before or as after.

#include "base/Result.h"
#include "catalog/sqlite/Sqlite.h"

#include <QMap>

#include <vector>

namespace velorin {

class NameSegments {
public:
    // Segments of kFanIn^t to kFanIn^(t+1) - 1 entries are tier t.
    static constexpr int kFanIn = 8;
    // Segments are not merged into one larger than this: a merge then rewrites at most this
    // many entries' lists, and a search at ten million entries still reads a few dozen.
    static constexpr qint64 kLargest = qint64(1) << 21;
    // How many bytes of merged lists are gathered before they are written.
    static constexpr qsizetype kBatchBytes = 8 << 20;

    // A new, empty segment's number.
    static Result<qint64> Create(SqliteDatabase& db);
    // Entries lo..hi of the disc whose root is `root` (`entries` of them) are in `segment`.
    static Result<void> AddPart(SqliteDatabase& db, qint64 segment, qint64 root, qint64 lo, qint64 hi, qint64 entries);
    static Result<void> SetSize(SqliteDatabase& db, qint64 segment, qint64 entries);
    // Merges segments of one tier while kFanIn of them are there.
    static Result<void> MergeTiers(SqliteDatabase& db);
    // The disc whose root is `root` leaves the index.
    static Result<void> DropDisc(SqliteDatabase& db, qint64 root);
    // The numbers `gone` (ascending) of the disc whose root is `root` leave the index: its
    // runs are cut around them. A rescan that kept the rest of the disc calls this once the
    // rows are deleted.
    static Result<void> DropIds(SqliteDatabase& db, qint64 root, const std::vector<qint64>& gone);
    // `segments` become one new segment holding only their live entries.
    static Result<void> Rewrite(SqliteDatabase& db, const std::vector<qint64>& segments);

    static int TierOf(qint64 entries);

private:
    // Segments that lost entries (segment: how many): those left empty go, those left more
    // than half stale are rewritten.
    static Result<void> Shrink(SqliteDatabase& db, const QMap<qint64, qint64>& lost);
};

}  // namespace velorin
