#pragma once
// The order in which a search's hits are shown, whichever store found them.

#include "catalog/SearchHit.h"

#include <vector>

namespace velorin {

// The order of two discs' labels among hits; FindEach hands discs over in it.
bool LabelBefore(const QString& a, const QString& b);

// By label, then by path without regard to case as QString::compare sees it (CaseFolding.h),
// then by the exact path and the number.
void SortHitsByPath(std::vector<SearchHit>& hits);

}  // namespace velorin
