/*
 * Two non-virtual helpers built on the backends' operations: labels taken from ListDiscRoots, and
 * the disc filter a search applies.
 */
#include "catalog/CatalogStore.h"

namespace velorin {

Result<QStringList> CatalogStore::ListVolumes()
{
    auto roots = ListDiscRoots();
    if (!roots)
        return roots.failure();
    QStringList labels;
    labels.reserve(qsizetype(roots->size()));
    for (const DiscRoot& disc : *roots)
        labels << disc.label;
    return labels;
}

void CatalogStore::KeepSearchedDiscs(const SearchQuery& query, std::vector<DiscRoot>& discs)
{
    // Keeps only an exactly equal label, so a missing disc leaves the list empty.
    if (query.oneDisc)
        std::erase_if(discs, [&](const DiscRoot& disc) { return disc.label != query.disc; });
}

}  // namespace velorin
