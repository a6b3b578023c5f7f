#include "catalog/HitPlaces.h"

#include "catalog/SearchHitOrder.h"

#include <QHash>

#include <algorithm>

namespace velorin {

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
    result.hits.reserve(result.hits.size() + found.size());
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
        if (!query.archives && query.limit > 0 && result.hits.size() == size_t(query.limit)) {
            result.more = true;
            break;
        }
        entry.InArchive = place->inArchive;
        SearchHit hit;
        hit.label = entry.Volume;
        hit.folderPath = place->path;
        hit.folders = place->chain;
        entry.Parent = place->path;
        hit.entry = std::move(entry);
        result.hits.push_back(std::move(hit));
    }
    SortHitsByPath(result.hits);
    return {};
}

Result<void> HandHitsByDisc(const SearchQuery& query, const std::vector<CatalogStore::DiscRoot>& discs,
                            std::vector<std::pair<size_t, qint64>>& matches, const ReadMatches& read,
                            const FolderLookup& lookup, const CatalogStore::DiscHits& hand)
{
    std::sort(matches.begin(), matches.end());
    SearchQuery unlimited = query;
    unlimited.limit = 0;
    std::vector<qint64> ids;
    std::vector<std::pair<qint64, CatalogEntry>> found;
    for (size_t first = 0; first < matches.size();) {
        const size_t disc = matches[first].first;
        ids.clear();
        for (; first < matches.size() && matches[first].first == disc; ++first)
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

}  // namespace velorin
