#pragma once
// The order in which a search's hits are shown, whichever store found them.

#include "catalog/NameOrder.h"
#include "catalog/SearchHit.h"

#include <vector>

namespace velorin {

// By path, a name at a time (the label first), each name in `order`; the same path by number.
void SortHitsByPath(std::vector<SearchHit>& hits, const NameOrder& order);

}  // namespace velorin
