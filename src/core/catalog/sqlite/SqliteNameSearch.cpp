#include "catalog/sqlite/SqliteCatalogStore.h"

#include "catalog/sqlite/NameGramWriter.h"
#include "catalog/HitPlaces.h"
#include "catalog/sqlite/NameSegments.h"
#include "catalog/sqlite/SqliteRows.h"
#include "catalog/SearchHitOrder.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <iterator>
#include <limits>

namespace velorin {
namespace {

// How many bytes of an id list cost about as much to read as one row found by its number.
constexpr qint64 kListBytesPerRow = 256;

}  // namespace

template <typename Row>
Result<void> SqliteCatalogStore::ForEachDiscEntry(const QString& what, Row&& row)
{
    // One pass in the table's own order, no sort: a folder comes before what it holds, so its
    // disc is known by the time its entries come.
    SqliteDatabase& db = d->db;
    auto roots = db.Prepare("SELECT root FROM discs");
    auto rows = db.Prepare("SELECT id, parent, name, dir, children, size, raw, problem, modified, members, checksum"
                           " FROM entries WHERE parent IS NOT NULL ORDER BY id");
    if (!roots || !rows)
        return roots ? rows.failure() : roots.failure();
    QHash<qint64, qint64> rootOfFolder;  // every folder (and listed archive) below a disc, to that disc's root
    if (auto walked = roots->ForEachRow(what, [&] {
        rootOfFolder.insert(roots->Int(0), roots->Int(0));
    }); !walked)
        return walked.failure();
    return rows->ForEachRow(what, [&]() -> Result<bool> {
        const qint64 id = rows->Int(0);
        const qint64 parent = rows->Int(1);
        const qint64 root = id > parent ? rootOfFolder.value(parent) : 0;
        if (root == 0)
            return true;
        if (rows->Int(3) != 0 || !rows->IsNull(9))
            rootOfFolder.insert(id, root);
        return row(root, *rows);
    });
}

Result<void> SqliteCatalogStore::IndexAllEntries()
{
    NameGramWriter names(d->db);
    auto walked = ForEachDiscEntry(QStringLiteral("Cannot build the catalogue's name index"),
                                   [&](qint64 root, const SqliteStatement& row) -> Result<bool> {
                                       if (auto added = names.Add(root, row.Int(0), row.String(2)); !added)
                                           return added.failure();
                                       return true;
                                   });
    if (!walked)
        return walked;
    return names.Finish();
}

Result<void> SqliteCatalogStore::DropNameIndex(qint64 root)
{
    return NameSegments::DropDisc(d->db, root);
}

namespace {

// The entry's own columns as the queries below read them: name, dir, children, size, raw,
// problem, modified, members, checksum.
void FillFound(const SqliteStatement& row, int first, CatalogEntry& entry)
{
    entry.Name = row.String(first);
    const bool dir = row.Int(first + 1) != 0;
    entry.Type = dir ? kDirectoryType : kFileType;
    entry.Children = dir ? Count(row, first + 2) : 0;
    entry.Velicina = Count(row, first + 3);
    entry.RawName = row.IsNull(first + 4) ? QByteArray() : row.Blob(first + 4);
    entry.Problem = row.IsNull(first + 5) ? QString() : row.String(first + 5);
    FillLaterColumns(row, first + 6, entry);
}

}  // namespace

bool SqliteCatalogStore::SearchesIndex(const SearchQuery& query) const
{
    return d->hasNameIndex && !query.RequiredGrams().empty();
}

Result<std::vector<CatalogStore::DiscRoot>> SqliteCatalogStore::SearchedDiscs(const SearchQuery& query)
{
    std::vector<DiscRoot> discs;
    if (SearchesIndex(query) && d->discsByRoot)
        return discs;
    // Labels and roots only: a search needs no more of each disc, and reading all of every
    // disc's data took longer than the search itself at 10,000 discs.
    auto all = ListDiscRoots();
    if (!all)
        return all.failure();
    KeepSearchedDiscs(query, *all);
    return std::move(*all);
}

Result<void> SqliteCatalogStore::FindCandidates(const SearchQuery& query, std::vector<DiscRoot>& discs,
                                                const Candidate& candidate)
{
    SqliteDatabase& db = d->db;
    auto segments = db.Prepare("SELECT id FROM name_segments ORDER BY id");
    auto sizes = db.Prepare("SELECT total(length(ids)) FROM name_lists WHERE segment = ? AND gram = ?");
    auto lists = db.Prepare("SELECT ids FROM name_lists WHERE segment = ? AND gram = ? ORDER BY first");
    auto part = db.Prepare("SELECT lo, hi, root, segment FROM name_parts WHERE lo <= ? ORDER BY lo DESC LIMIT 1");
    auto discAt = db.Prepare("SELECT label, root, added, entries, bytes FROM discs WHERE root = ?");
    for (auto* statement : {&segments, &sizes, &lists, &part, &discAt}) {
        if (!*statement)
            return statement->failure();
    }
    // Each disc's place in `discs`, -1 for one not searched: given, or found by its root the
    // first time a candidate of it comes (see FindMatches).
    QHash<qint64, qint64> placeOfRoot;
    const bool byRoot = d->discsByRoot;
    if (byRoot) {
        discs.clear();
    } else {
        for (size_t i = 0; i < discs.size(); ++i)
            placeOfRoot.insert(discs[i].root, qint64(i));
    }
    const auto placeOf = [&](qint64 root) -> Result<qint64> {
        if (const auto known = placeOfRoot.constFind(root); known != placeOfRoot.cend())
            return *known;
        qint64 place = -1;
        if (byRoot) {
            discAt->Bind(1, root);
            auto step = discAt->Step(kCannotRead);
            if (!step)
                return step.failure();
            if (*step) {
                DiscRoot disc = DiscRootFrom(*discAt);
                if (!query.oneDisc || disc.label == query.disc) {
                    place = qint64(discs.size());
                    discs.push_back(std::move(disc));
                }
            }
            discAt->Reset();
        }
        placeOfRoot.insert(root, place);
        return place;
    };
    std::vector<qint64> segmentIds;
    if (auto walked = segments->ForEachRow(kCannotRead, [&] { segmentIds.push_back(segments->Int(0)); }); !walked)
        return walked.failure();

    const std::vector<qint64>& grams = query.RequiredGrams();
    std::vector<std::pair<qint64, qint64>> bySize;  // bytes, gram
    std::vector<qint64> candidates;
    std::vector<qint64> next;
    std::vector<qint64> kept;

    const auto decode = [&](qint64 segment, qint64 gram, std::vector<qint64>& ids) -> Result<void> {
        ids.clear();
        lists->Bind(1, segment).Bind(2, gram);
        if (auto walked = lists->ForEachRow(kCannotRead, [&] {
            const QByteArrayView blob = lists->Text(0);
            NameGramWriter::DecodeIds(blob, ids);
        }); !walked)
            return walked.failure();
        lists->Reset();
        return {};
    };
    // The run of numbers a candidate is in, looked up once for the candidates that follow it.
    struct Run {
        qint64 lo = 1;
        qint64 hi = 0;
        qint64 root = 0;
        qint64 segment = 0;
        qint64 place = -1;  // its disc's in `discs`
    } run;

    for (const qint64 segment : segmentIds) {
        // The shortest lists first: a rare trigram leaves few candidates to read.
        bySize.clear();
        bool absent = false;
        for (const qint64 gram : grams) {
            sizes->Bind(1, segment).Bind(2, gram);
            auto step = sizes->Step(kCannotRead);
            if (!step)
                return step.failure();
            const qint64 bytes = sizes->Int(0);
            sizes->Reset();
            if (bytes == 0) {
                absent = true;
                break;
            }
            bySize.emplace_back(bytes, gram);
        }
        if (absent)
            continue;
        std::sort(bySize.begin(), bySize.end());
        if (auto done = decode(segment, bySize.front().second, candidates); !done)
            return done;
        // Further lists while there are many candidates, and while there are few as long as
        // a list costs less than the rows it may spare: a row is a look-up in the whole
        // entries table, as dear as decoding a few hundred bytes of list (reading up to 32
        // rows unfiltered was three quarters of a rare name's search at 500 discs).
        const auto worthReading = [&](qint64 bytes) {
            return candidates.size() > 32 || bytes <= qint64(candidates.size()) * kListBytesPerRow;
        };
        for (size_t i = 1; i < bySize.size() && !candidates.empty() && worthReading(bySize[i].first); ++i) {
            if (auto done = decode(segment, bySize[i].second, next); !done)
                return done;
            kept.clear();
            std::set_intersection(candidates.begin(), candidates.end(), next.begin(), next.end(),
                                  std::back_inserter(kept));
            candidates.swap(kept);
        }
        qint64 looked = 0;
        for (const qint64 id : candidates) {
            if (looked++ % 1024 == 0 && query.Stopped())
                return SearchQuery::StoppedError();
            // A number counts only where a run of this segment holds it: the others are of
            // discs deleted since (see NameSegments.h).
            if (id < run.lo || id > run.hi) {
                part->Bind(1, id);
                auto step = part->Step(kCannotRead);
                if (!step)
                    return step.failure();
                run = *step ? Run{part->Int(0), part->Int(1), part->Int(2), part->Int(3)} : Run{};
                part->Reset();
                if (id < run.lo || id > run.hi)
                    continue;
                auto place = placeOf(run.root);
                if (!place)
                    return place.failure();
                run.place = *place;
            }
            if (run.segment != segment || run.place < 0)
                continue;
            candidate(size_t(run.place), id);
        }
    }
    return {};
}

Result<SqliteCatalogStore::MatchingRows> SqliteCatalogStore::RowsThatMatch(const SearchQuery& query)
{
    auto prepared = d->db.Prepare("SELECT name, dir, children, size, raw, problem, modified, members, checksum, parent"
                                  " FROM entries WHERE id = ?");
    if (!prepared)
        return prepared.failure();
    auto row = std::make_shared<SqliteStatement>(std::move(*prepared));
    return MatchingRows([row, &query](qint64 id) -> Result<std::optional<std::pair<qint64, CatalogEntry>>> {
        row->Bind(1, id);
        auto step = row->Step(kCannotRead);
        if (!step)
            return step.failure();
        std::optional<std::pair<qint64, CatalogEntry>> match;
        if (*step) {
            CatalogEntry entry;
            FillFound(*row, 0, entry);
            entry.Id = id;
            if (query.Matches(entry.Name, entry.IsDirectory(), entry.Velicina) && query.MatchesDate(entry.Modified))
                match.emplace(row->Int(9), std::move(entry));
        }
        row->Reset();
        return match;
    });
}

Result<void> SqliteCatalogStore::FindIndexed(const SearchQuery& query, std::vector<DiscRoot>& discs,
                                             const FoundEntry& found)
{
    // Each candidate's row read as it comes, while the index's pages are at hand.
    auto rows = RowsThatMatch(query);
    if (!rows)
        return rows.failure();
    Result<void> failed;
    auto searched = FindCandidates(query, discs, [&](size_t disc, qint64 id) {
        if (!failed)
            return;
        auto match = (*rows)(id);
        if (!match) {
            failed = match.failure();
        } else if (*match) {
            (*match)->second.Volume = discs[disc].label;
            found((*match)->first, discs[disc], std::move((*match)->second));
        }
    });
    return searched ? failed : searched;
}

Result<void> SqliteCatalogStore::FindAll(const SearchQuery& query, const std::vector<DiscRoot>& discs,
                                         const FoundEntry& found)
{
    // Every row, in the order of the numbers: what a pattern without three characters in a
    // row (or a file without the index) leaves. Each match's disc is found through its
    // folders, a folder before what it holds.
    QHash<qint64, int> discOfRoot;
    for (int i = 0; i < int(discs.size()); ++i)
        discOfRoot.insert(discs[size_t(i)].root, i);
    qint64 read = 0;
    bool stopped = false;
    auto walked = ForEachDiscEntry(kCannotRead, [&](qint64 root, const SqliteStatement& row) -> Result<bool> {
        if (read++ % 4096 == 0 && query.Stopped()) {
            stopped = true;
            return false;
        }
        const auto disc = discOfRoot.constFind(root);
        if (disc == discOfRoot.constEnd())
            return true;
        if (!query.Matches(row.String(2), row.Int(3) != 0, Count(row, 5))
            || !query.MatchesDate(row.IsNull(8) ? std::nullopt : std::optional<qint64>(row.Int(8))))
            return true;
        CatalogEntry entry;
        FillFound(row, 2, entry);
        entry.Id = row.Int(0);
        entry.Volume = discs[size_t(*disc)].label;
        found(row.Int(1), discs[size_t(*disc)], std::move(entry));
        return true;
    });
    if (!walked)
        return walked;
    if (stopped)
        return SearchQuery::StoppedError();
    return {};
}

Result<void> SqliteCatalogStore::FindMatches(const SearchQuery& query, std::vector<DiscRoot>& discs,
                                             const FoundEntry& found)
{
    return SearchesIndex(query) ? FindIndexed(query, discs, found) : FindAll(query, discs, found);
}

Result<FolderLookup> SqliteCatalogStore::HitFolders()
{
    // A folder is always numbered after the folder that holds it.
    auto prepared = d->db.Prepare("SELECT parent, name, NOT dir FROM entries WHERE id = ? AND (dir OR members IS NOT NULL)");
    if (!prepared)
        return prepared.failure();
    auto up = std::make_shared<SqliteStatement>(std::move(*prepared));
    return FolderLookup([up](qint64 id) -> Result<std::optional<FolderStep>> {
        up->Bind(1, id);
        auto step = up->Step(kCannotRead);
        if (!step)
            return step.failure();
        std::optional<FolderStep> folder;
        if (*step)
            folder = FolderStep{up->IsNull(0) ? 0 : up->Int(0), up->String(1), up->Int(2) != 0};
        up->Reset();
        return folder;
    });
}

Result<void> SqliteCatalogStore::HandInOrder(const SearchQuery& query, std::vector<DiscRoot>& discs,
                                             const DiscHits& hand)
{
    // `discs` in any order: they are handed over in the query's.
    // First each match (or, through the index, each candidate) as its disc's place among
    // `discs` and its number: 16 bytes, where a hit with its name and folders took some 800
    // (printing 600,000 matches held 470 MB). Then a disc at a time, in their order, its rows
    // read by number and matched: a search under a limit reads the rows of the first discs
    // only (a common word at 10,000,000 entries read 370,000 rows for 1,000 hits).
    std::vector<std::pair<size_t, qint64>> matches;
    const auto place = [&](size_t disc, qint64 id) { matches.emplace_back(disc, id); };
    auto lookup = HitFolders();
    if (!lookup)
        return lookup.failure();
    // Reading every name takes seconds on a large catalogue: what it found so far goes out
    // now and then, for a window to show meanwhile.
    SearchQuery unlimited = query;
    unlimited.limit = 0;
    const size_t earlyCap = query.early ? size_t(query.limit > 0 ? query.limit : 1000) : 0;
    size_t earlyShown = 0;
    std::vector<std::pair<qint64, CatalogEntry>> earlyFound;
    QElapsedTimer earlyTimer;
    earlyTimer.start();
    Result<void> earlyFailed;
    const FoundEntry found = [&](qint64 folder, const DiscRoot& disc, CatalogEntry&& entry) {
        place(size_t(&disc - discs.data()), entry.Id);
        if (earlyShown + earlyFound.size() >= earlyCap || !earlyFailed)
            return;
        earlyFound.emplace_back(folder, std::move(entry));
        if (earlyTimer.elapsed() < query.earlyEveryMs && earlyShown + earlyFound.size() < earlyCap)
            return;
        SearchResult some;
        earlyShown += earlyFound.size();
        if (auto placed = PlaceHits(unlimited, discs, earlyFound, *lookup, some); !placed)
            earlyFailed = placed;
        else if (!some.hits.empty())
            query.early(some.hits);
        earlyFound.clear();
        earlyTimer.restart();
    };
    auto searched = SearchesIndex(query) ? FindCandidates(query, discs, place) : FindAll(query, discs, found);
    if (!searched)
        return searched;
    if (!earlyFailed)
        return earlyFailed;
    auto rows = RowsThatMatch(query);
    if (!rows)
        return rows.failure();
    const ReadMatches read = [&](const std::vector<qint64>& ids, std::vector<std::pair<qint64, CatalogEntry>>& found)
        -> Result<void> {
        for (const qint64 id : ids) {
            auto match = (*rows)(id);
            if (!match)
                return match.failure();
            if (*match)
                found.push_back(std::move(**match));
        }
        return {};
    };
    return HandHitsByDisc(query, discs, matches, read, *lookup, hand);
}

Result<SearchResult> SqliteCatalogStore::Find(const SearchQuery& query)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    SearchResult result;
    if (!Exists() || query.IsEmpty())
        return result;
    auto discs = SearchedDiscs(query);
    if (!discs)
        return discs.failure();
    if (query.limit > 0) {
        if (auto handed = HandFirstHits(query, [&](const DiscHits& hand) { return HandInOrder(query, *discs, hand); }, result);
            !handed)
            return handed.failure();
        return result;
    }
    std::vector<std::pair<qint64, CatalogEntry>> found;  // folder, entry
    auto searched = FindMatches(query, *discs, [&](qint64 folder, const DiscRoot&, CatalogEntry&& entry) {
        found.emplace_back(folder, std::move(entry));
    });
    if (!searched)
        return searched.failure();
    auto lookup = HitFolders();
    if (!lookup)
        return lookup.failure();
    if (auto placed = PlaceHits(query, *discs, found, *lookup, result); !placed)
        return placed.failure();
    return result;
}

Result<void> SqliteCatalogStore::FindEach(const SearchQuery& query, const DiscHits& hand)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    if (!Exists() || query.IsEmpty())
        return {};
    auto discs = SearchedDiscs(query);
    if (!discs)
        return discs.failure();
    return HandInOrder(query, *discs, hand);
}

}  // namespace velorin
