#pragma once
// The last step of every store's search: entries found, each with the number of its folder,
// become hits with their folder's path and chain of numbers, members of archives marked (and
// left out when the query does not want them, the limit then counting what is left), sorted
// as SortHitsByPath orders them in the query's order, and under a limit the first of them.

#include "base/Result.h"
#include "catalog/CatalogStore.h"
#include "catalog/SearchHit.h"
#include "catalog/SearchQuery.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velorin {

// A folder (or an archive's file row) as the walk up from a hit reads it.
struct FolderStep {
    qint64 parent = 0;
    QString name;
    bool archive = false;  // an archive's file row, whose members are below it
};

// The folder numbered `id`, or nothing when there is none (or it is no folder).
using FolderLookup = std::function<Result<std::optional<FolderStep>>(qint64 id)>;

// `found` holds (folder, entry) pairs with entry.Volume set to the disc's label; `discs` are
// the discs searched. Each folder is read once through `lookup`, walking up from a hit until
// a disc's root; a folder must be numbered after the folder that holds it, so no catalogue
// can make the walk loop. Hits whose walk does not reach a root are left out.
Result<void> PlaceHits(const SearchQuery& query, const std::vector<CatalogStore::DiscRoot>& discs,
                       std::vector<std::pair<qint64, CatalogEntry>>& found, const FolderLookup& lookup,
                       SearchResult& result);

// The rows of entries by their numbers (ascending), as (folder, entry) pairs; a number that
// has no row is left out.
using ReadMatches =
    std::function<Result<void>(const std::vector<qint64>& ids, std::vector<std::pair<qint64, CatalogEntry>>& found)>;

// What FindEach does once a store has its matches as (place of the disc in `discs`, entry
// number) pairs, `discs` in any order: a disc at a time in the query's order of labels
// (NameOrder::Sort), its rows read through `read`, placed, sorted and handed to `hand`, until
// it says stop.
Result<void> HandHitsByDisc(const SearchQuery& query, const std::vector<CatalogStore::DiscRoot>& discs,
                            std::vector<std::pair<size_t, qint64>>& matches, const ReadMatches& read,
                            const FolderLookup& lookup, const CatalogStore::DiscHits& hand);

// What a search under a limit keeps of hits handed over a disc at a time (by `handOver`, which
// gives its DiscHits to HandHitsByDisc): the first query.limit in the shown order, and whether
// there was more.
Result<void> HandFirstHits(const SearchQuery& query,
                           const std::function<Result<void>(const CatalogStore::DiscHits&)>& handOver,
                           SearchResult& result);

}  // namespace velorin
