/*
 * Keeps the name index's segments in step with the entries table. Each segment row counts the
 * entries it was written with and those still live, name_parts records which runs of which disc's
 * numbers it covers, and name_lists holds its trigram blobs. DropDisc and DropIds remove or split
 * a disc's runs and pass each segment's lost entries to Shrink, which drops a segment with nothing
 * live and rewrites one that is mostly stale. MergeTiers joins segments of one tier, and both it
 * and Shrink go through Rewrite, which merges lists trigram by trigram into a new segment, keeping
 * only ids inside live runs.
 */
#include "catalog/sqlite/NameSegments.h"

#include "catalog/sqlite/NameGramWriter.h"

#include <QMap>

#include <algorithm>
#include <optional>
#include <string>

namespace velorin {
namespace {

const QString& WriteFailure()
{
    static const QString what = QStringLiteral("Cannot write to the catalogue's name index");
    return what;
}

// Prepares the statement anew on each call and binds `values` to parameters 1, 2 and on, in order;
// an empty list binds nothing.
Result<void> RunWith(SqliteDatabase& db, const char* sql, std::initializer_list<qint64> values)
{
    auto statement = db.Prepare(sql);
    if (!statement)
        return statement.failure();
    int at = 1;
    for (const qint64 value : values)
        statement->Bind(at++, value);
    return statement->Run(WriteFailure());
}

// Keeps the ids (ascending) that fall in one of `runs` (ascending, apart).
void KeepLive(const std::vector<std::pair<qint64, qint64>>& runs, std::vector<qint64>& ids)
{
    // Compacts `ids` in place in one pass over both lists; ids past the last run are dropped at
    // once. E.g. runs (10,20),(30,40) and ids 5,12,25,35,50: 5 falls below the first run, 12 is
    // kept, 25 moves the run to (30,40) and falls before it, 35 is kept, 50 passes every run;
    // 12,35 are left.
    auto run = runs.begin();
    auto kept = ids.begin();
    for (const qint64 id : ids) {
        while (run != runs.end() && run->second < id)
            ++run;
        if (run == runs.end())
            break;
        if (id >= run->first)
            *kept++ = id;
    }
    ids.erase(kept, ids.end());
}

}  // namespace

// The tier is how many powers of kFanIn, starting at kFanIn itself, are at most `entries`, capped
// at 20. Were kFanIn 4, 100 entries would pass 4, 16 and 64 but not 256, giving tier 3; anything
// below kFanIn is tier 0.
int NameSegments::TierOf(qint64 entries)
{
    int tier = 0;
    for (qint64 size = kFanIn; entries >= size && tier < 20; size *= kFanIn)
        ++tier;
    return tier;
}

Result<qint64> NameSegments::Create(SqliteDatabase& db)
{
    if (auto done = RunWith(db, "INSERT INTO name_segments (entries, live) VALUES (0, 0)", {}); !done)
        return done.failure();
    return db.LastInsertId();
}

Result<void> NameSegments::AddPart(SqliteDatabase& db, qint64 segment, qint64 root, qint64 lo, qint64 hi, qint64 entries)
{
    return RunWith(db, "INSERT INTO name_parts (lo, hi, root, segment, entries) VALUES (?, ?, ?, ?, ?)",
                   {lo, hi, root, segment, entries});
}

Result<void> NameSegments::SetSize(SqliteDatabase& db, qint64 segment, qint64 entries)
{
    // A segment just written has no stale numbers, so its live count starts equal to its size;
    // Shrink later lowers only live.
    return RunWith(db, "UPDATE name_segments SET entries = ?1, live = ?1 WHERE id = ?2", {entries, segment});
}

Result<void> NameSegments::MergeTiers(SqliteDatabase& db)
{
    auto list = db.Prepare("SELECT id, live FROM name_segments ORDER BY id");
    if (!list)
        return list.failure();
    // Each pass reads every segment again, oldest first, since a merge removes segments and adds
    // one that may complete a higher tier; the loop stops when no tier offers a merge.
    while (true) {
        // The oldest kFanIn segments of the lowest tier that has as many, unless together
        // they would pass the largest size.
        QMap<int, std::vector<std::pair<qint64, qint64>>> tiers;  // tier: (segment, live)
        if (auto walked = list->ForEachRow(WriteFailure(), [&] {
            tiers[TierOf(list->Int(1))].emplace_back(list->Int(0), list->Int(1));
        }); !walked)
            return walked;
        list->Reset();
        std::vector<qint64> chosen;
        // QMap walks tiers from the lowest up; a tier whose oldest kFanIn segments together exceed
        // kLargest is passed over for the next one.
        for (const auto& segments : tiers) {
            if (segments.size() < size_t(kFanIn))
                continue;
            qint64 total = 0;
            for (size_t i = 0; i < size_t(kFanIn); ++i)
                total += segments[i].second;
            if (total > kLargest)
                continue;
            for (size_t i = 0; i < size_t(kFanIn); ++i)
                chosen.push_back(segments[i].first);
            break;
        }
        if (chosen.empty())
            return {};
        if (auto merged = Rewrite(db, chosen); !merged)
            return merged;
    }
}

Result<void> NameSegments::DropDisc(SqliteDatabase& db, qint64 root)
{
    auto parts = db.Prepare("SELECT lo, segment, entries FROM name_parts WHERE root = ?");
    if (!parts)
        return parts.failure();
    parts->Bind(1, root);
    std::vector<std::pair<qint64, qint64>> gone;  // lo, segment
    QMap<qint64, qint64> lost;                     // segment: entries
    if (auto walked = parts->ForEachRow(WriteFailure(), [&] {
        gone.emplace_back(parts->Int(0), parts->Int(1));
        lost[parts->Int(1)] += parts->Int(2);
    }); !walked)
        return walked;
    for (const auto& [lo, segment] : gone) {
        if (auto done = RunWith(db, "DELETE FROM name_parts WHERE lo = ?", {lo}); !done)
            return done;
    }
    // Every part of the disc is gone, so each segment loses all the entries those parts counted.
    return Shrink(db, lost);
}

Result<void> NameSegments::DropIds(SqliteDatabase& db, qint64 root, const std::vector<qint64>& gone)
{
    if (gone.empty())
        return {};
    auto parts = db.Prepare("SELECT lo, hi, segment, entries FROM name_parts WHERE root = ? ORDER BY lo");
    if (!parts)
        return parts.failure();
    struct Part {
        qint64 lo;
        qint64 hi;
        qint64 segment;
        qint64 entries;
    };
    std::vector<Part> runs;
    parts->Bind(1, root);
    if (auto walked = parts->ForEachRow(WriteFailure(), [&] {
        runs.push_back(Part{parts->Int(0), parts->Int(1), parts->Int(2), parts->Int(3)});
    }); !walked)
        return walked;
    auto count = db.Prepare("SELECT count(*) FROM entries WHERE id BETWEEN ? AND ?");
    if (!count)
        return count.failure();
    QMap<qint64, qint64> lost;  // segment: entries
    std::vector<std::pair<qint64, qint64>> pieces;
    for (const Part& run : runs) {
        // `gone` must be ascending for these searches; from..to are its ids inside this run, and a
        // run with none of them is left as it is.
        auto from = std::lower_bound(gone.begin(), gone.end(), run.lo);
        const auto to = std::upper_bound(from, gone.end(), run.hi);
        if (from == to)
            continue;
        // The run without the numbers gone: the pieces between them.
        pieces.clear();
        // E.g. run 100..110 with 103, 104 and 110 gone: 103 gives piece 100..102, 104 adds nothing
        // as start is already 104, 110 gives 105..109, and start ends at 111, past hi, so there is
        // no last piece.
        qint64 start = run.lo;
        for (; from != to; ++from) {
            if (*from > start)
                pieces.emplace_back(start, *from - 1);
            start = *from + 1;
        }
        if (start <= run.hi)
            pieces.emplace_back(start, run.hi);
        if (auto done = RunWith(db, "DELETE FROM name_parts WHERE lo = ?", {run.lo}); !done)
            return done;
        // A run written by one scan holds every number in it; one carried over from an older
        // file may not, and its pieces are counted (the rows gone are deleted by now).
        const bool whole = run.entries == run.hi - run.lo + 1;
        qint64 kept = 0;
        for (const auto& [lo, hi] : pieces) {
            qint64 entries = hi - lo + 1;
            if (!whole) {
                count->Bind(1, lo).Bind(2, hi);
                auto step = count->Step(WriteFailure());
                if (!step)
                    return step.failure();
                entries = count->Int(0);
                count->Reset();
            }
            if (entries == 0)
                continue;
            if (auto done = AddPart(db, run.segment, root, lo, hi, entries); !done)
                return done;
            kept += entries;
        }
        // The run's count minus what its pieces keep: in the example, a whole run of 11 keeping 3
        // + 5 loses 3.
        lost[run.segment] += run.entries - kept;
    }
    return Shrink(db, lost);
}

Result<void> NameSegments::Shrink(SqliteDatabase& db, const QMap<qint64, qint64>& lost)
{
    auto size = db.Prepare("SELECT entries, live FROM name_segments WHERE id = ?");
    if (!size)
        return size.failure();
    for (auto it = lost.cbegin(); it != lost.cend(); ++it) {
        const qint64 segment = it.key();
        if (auto done = RunWith(db, "UPDATE name_segments SET live = live - ? WHERE id = ?", {it.value(), segment}); !done)
            return done;
        size->Bind(1, segment);
        auto step = size->Step(WriteFailure());
        if (!step)
            return step.failure();
        // A segment row that is not found reads as size and live 0, so it takes the dropping
        // branch.
        const qint64 entries = *step ? size->Int(0) : 0;
        const qint64 live = *step ? size->Int(1) : 0;
        size->Reset();
        // E.g. with entries 1000: live 0 drops the lists and the segment, live 400 rewrites it,
        // live 600 leaves it.
        if (live <= 0) {
            if (auto done = RunWith(db, "DELETE FROM name_lists WHERE segment = ?", {segment}); !done)
                return done;
            if (auto done = RunWith(db, "DELETE FROM name_segments WHERE id = ?", {segment}); !done)
                return done;
        } else if (live * 2 < entries) {
            // More stale numbers than live ones: a search would read more of them than of
            // what it looks for.
            if (auto done = Rewrite(db, {segment}); !done)
                return done;
        }
    }
    return {};
}

Result<void> NameSegments::Rewrite(SqliteDatabase& db, const std::vector<qint64>& segments)
{
    const size_t count = segments.size();
    // Each segment's live runs: numbers outside them are of discs deleted since.
    std::vector<std::vector<std::pair<qint64, qint64>>> runs(count);
    auto parts = db.Prepare("SELECT lo, hi, entries FROM name_parts WHERE segment = ? ORDER BY lo");
    if (!parts)
        return parts.failure();
    qint64 live = 0;
    // `live` sums the parts' entries and becomes the merged segment's size, so stale numbers are
    // not carried over.
    for (size_t i = 0; i < count; ++i) {
        parts->Bind(1, segments[i]);
        if (auto walked = parts->ForEachRow(WriteFailure(), [&] {
            runs[i].emplace_back(parts->Int(0), parts->Int(1));
            live += parts->Int(2);
        }); !walked)
            return walked;
        parts->Reset();
    }
    auto made = Create(db);
    if (!made)
        return made.failure();
    const qint64 target = *made;

    // One cursor per segment, each in trigram order: the lists of one trigram are merged
    // before the next is read. What is merged is written in batches with no cursor open, as
    // a write to the table would make SQLite save and seek again every open cursor on it;
    // the cursors then go on from the last trigram written.
    std::vector<SqliteStatement> cursors;
    cursors.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto cursor = db.Prepare("SELECT gram, ids FROM name_lists WHERE segment = ?1 AND gram > ?2 ORDER BY gram, first");
        if (!cursor)
            return cursor.failure();
        cursors.push_back(std::move(*cursor));
    }
    auto insert = db.Prepare("INSERT INTO name_lists (segment, gram, first, ids) VALUES (?, ?, ?, ?)");
    if (!insert)
        return insert.failure();
    struct Merged {
        qint64 gram;
        qint64 first;
        std::string bytes;
    };
    std::vector<Merged> batch;
    std::vector<qint64> ids;
    std::vector<qint64> one;
    std::vector<bool> more(count, false);
    qint64 after = -1;  // the last trigram written
    for (bool finished = false; !finished;) {
        for (size_t i = 0; i < count; ++i) {
            // Each pass runs every cursor again from just after `after`, so a trigram merged in
            // one pass is not read in the next.
            cursors[i].Bind(1, segments[i]).Bind(2, after);
            auto step = cursors[i].Step(WriteFailure());
            if (!step)
                return step.failure();
            more[i] = *step;
        }
        qsizetype batchBytes = 0;
        batch.clear();
        while (true) {
            std::optional<qint64> gram;
            for (size_t i = 0; i < count; ++i) {
                if (more[i] && (!gram || cursors[i].Int(0) < *gram))
                    gram = cursors[i].Int(0);
            }
            if (!gram) {
                finished = true;
                break;
            }
            // Checked before a trigram is read, so a batch always ends between trigrams and the
            // next pass resumes at the first one not yet merged.
            if (batchBytes >= kBatchBytes)
                break;
            ids.clear();
            for (size_t i = 0; i < count; ++i) {
                one.clear();
                // A segment may hold several blobs for one trigram, ordered by first; all of them
                // are decoded before the filter.
                while (more[i] && cursors[i].Int(0) == *gram) {
                    NameGramWriter::DecodeIds(cursors[i].Text(1), one);
                    auto step = cursors[i].Step(WriteFailure());
                    if (!step)
                        return step.failure();
                    more[i] = *step;
                }
                KeepLive(runs[i], one);
                ids.insert(ids.end(), one.begin(), one.end());
            }
            // Advanced even when nothing live is left, so a trigram whose ids are all stale is not
            // read again.
            after = *gram;
            if (ids.empty())
                continue;
            // Segments hold numbers in the order discs came, so the lists mostly follow each
            // other; a number reused after a deletion can put one out of order.
            if (!std::is_sorted(ids.begin(), ids.end())) {
                std::sort(ids.begin(), ids.end());
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            }
            Merged merged{*gram, ids.front(), {}};
            NameGramWriter::EncodeIds(ids, merged.bytes);
            batchBytes += qsizetype(merged.bytes.size()) + 32;
            batch.push_back(std::move(merged));
        }
        // Resetting every cursor before the inserts leaves no read open on name_lists while it is
        // written; the new rows carry the target segment, which no cursor selects.
        for (SqliteStatement& cursor : cursors)
            cursor.Reset();
        for (const Merged& merged : batch) {
            insert->Bind(1, target).Bind(2, merged.gram).Bind(3, merged.first)
                .BindBlob(4, QByteArrayView(merged.bytes.data(), qsizetype(merged.bytes.size())));
            if (auto done = insert->Run(WriteFailure()); !done)
                return done;
        }
    }
    cursors.clear();
    for (const qint64 segment : segments) {
        if (auto done = RunWith(db, "DELETE FROM name_lists WHERE segment = ?", {segment}); !done)
            return done;
        // The old segments' runs now belong to the target, so later drops find them there.
        if (auto done = RunWith(db, "UPDATE name_parts SET segment = ? WHERE segment = ?", {target, segment}); !done)
            return done;
        if (auto done = RunWith(db, "DELETE FROM name_segments WHERE id = ?", {segment}); !done)
            return done;
    }
    // Size and live count are both the live total of the merged segments.
    return SetSize(db, target, live);
}

}  // namespace velorin
