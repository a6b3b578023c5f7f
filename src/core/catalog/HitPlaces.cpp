#include "catalog/HitPlaces.h"

#include "catalog/SearchHitOrder.h"

#include <QHash>

#include <algorithm>
#include <iterator>

namespace velorin {

namespace {

void KeepFirst(const SearchQuery& query, SearchResult& result)
{
    SortHitsByPath(result.hits, query.order);
    result.hits.resize(size_t(query.limit));
    result.more = true;
}

}  // namespace

Result<void> PlaceHits(const SearchQuery& query, const std::vector<CatalogStore::DiscRoot>& discs,
                       std::vector<std::pair<qint64, CatalogEntry>>& found, const FolderLookup& lookup,
                       SearchResult& result)
{
    // Each folder is read once, by walking up from a match, and kept as its folder and name;
    // the path and the chain of numbers are made once for each folder that holds a match.
    // Keeping them for every folder on the way would grow with the square of the depth.
    struct Place {
        QString path;
        std::vector<qint64> chain;
        bool inArchive = false;
    };
    QHash<qint64, FolderStep> folders;
    QHash<qint64, Place> places;
    for (const CatalogStore::DiscRoot& disc : discs)
        folders.insert(disc.root, FolderStep{0, disc.label, false});
    std::vector<qint64> chain;
    result.hits.reserve(result.hits.size()
                        + (query.limit > 0 ? std::min(found.size(), 2 * size_t(query.limit)) : found.size()));
    for (auto& [folderId, entry] : found) {
        auto place = places.constFind(folderId);
        if (place == places.constEnd()) {
            chain.clear();
            qint64 at = folderId;
            bool reached = true;
            while (!folders.contains(at)) {
                auto step = lookup(at);
                if (!step)
                    return step.failure();
                if (!*step || (*step)->parent <= 0 || (*step)->parent >= at) {
                    reached = false;
                    break;
                }
                const qint64 parent = (*step)->parent;
                folders.insert(at, std::move(**step));
                at = parent;
            }
            if (!reached)
                continue;
            Place made;
            for (at = folderId; at != 0; at = folders.value(at).parent) {
                chain.push_back(at);
                made.inArchive = made.inArchive || folders.value(at).archive;
            }
            std::reverse(chain.begin(), chain.end());
            qsizetype length = 0;
            for (const qint64 id : chain)
                length += folders.value(id).name.size() + 1;
            made.path.reserve(length);
            for (const qint64 id : chain) {
                if (id != chain.front())
                    made.path += QLatin1Char('\\');
                made.path += folders.value(id).name;
            }
            made.chain = chain;
            place = places.insert(folderId, std::move(made));
        }
        if (place->inArchive && !query.archives)
            continue;
        // Under a limit, the first hits in the shown order are kept, never more than twice the
        // limit at a time: each time that many are held, the first half stays.
        if (query.limit > 0 && result.hits.size() == 2 * size_t(query.limit))
            KeepFirst(query, result);
        entry.InArchive = place->inArchive;
        SearchHit hit;
        hit.label = entry.Volume;
        hit.folderPath = place->path;
        hit.folders = place->chain;
        entry.Parent = place->path;
        hit.entry = std::move(entry);
        result.hits.push_back(std::move(hit));
    }
    SortHitsByPath(result.hits, query.order);
    if (query.limit > 0 && result.hits.size() > size_t(query.limit)) {
        result.hits.resize(size_t(query.limit));
        result.more = true;
    }
    return {};
}

Result<void> HandHitsByDisc(const SearchQuery& query, const std::vector<CatalogStore::DiscRoot>& discs,
                            std::vector<std::pair<size_t, qint64>>& matches, const ReadMatches& read,
                            const FolderLookup& lookup, const CatalogStore::DiscHits& hand)
{
    // Only the discs that have matches are put in the query's order: ordering 10,000 labels by
    // the locale's rules for the few discs of a rare name cost more than the name's search.
    std::vector<size_t> had;
    for (const auto& [disc, id] : matches)
        had.push_back(disc);
    std::sort(had.begin(), had.end());
    had.erase(std::unique(had.begin(), had.end()), had.end());
    query.order.Sort(had, [&](size_t disc) { return QStringView(discs[disc].label); });
    std::vector<size_t> placeOf(discs.size());
    for (size_t place = 0; place < had.size(); ++place)
        placeOf[had[place]] = place;
    for (auto& [disc, id] : matches)
        disc = placeOf[disc];
    std::sort(matches.begin(), matches.end());
    SearchQuery unlimited = query;
    unlimited.limit = 0;
    std::vector<qint64> ids;
    std::vector<std::pair<qint64, CatalogEntry>> found;
    for (size_t first = 0; first < matches.size();) {
        const size_t disc = had[matches[first].first];
        ids.clear();
        for (const size_t place = matches[first].first; first < matches.size() && matches[first].first == place; ++first)
            ids.push_back(matches[first].second);
        found.clear();
        if (auto rows = read(ids, found); !rows)
            return rows;
        if (query.Stopped())
            return SearchQuery::StoppedError();
        for (auto& [folder, entry] : found)
            entry.Volume = discs[disc].label;
        SearchResult one;
        if (auto placed = PlaceHits(unlimited, {discs[disc]}, found, lookup, one); !placed)
            return placed;
        if (!one.hits.empty() && !hand(one.hits))
            return {};
    }
    return {};
}

Result<void> HandFirstHits(const SearchQuery& query,
                           const std::function<Result<void>(const CatalogStore::DiscHits&)>& handOver,
                           SearchResult& result)
{
    // The discs come in their order, each disc's hits sorted by path: the first hits are
    // those of the first discs, and a hit of any disc after the limit is reached is more.
    const size_t limit = size_t(query.limit);
    auto handed = handOver([&](std::vector<SearchHit>& hits) {
        if (result.hits.size() >= limit) {
            result.more = true;
            return false;
        }
        std::move(hits.begin(), hits.end(), std::back_inserter(result.hits));
        return true;
    });
    if (!handed)
        return handed;
    if (result.hits.size() > limit) {
        result.hits.resize(limit);
        result.more = true;
    }
    return {};
}

}  // namespace velorin
