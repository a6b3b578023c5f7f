#pragma once
// One entry found by a search, and what a search found.

#include "catalog/CatalogEntry.h"

#include <QString>

#include <vector>

namespace velorin {

struct SearchHit {
    QString label;                // the disc's label
    QString folderPath;           // the catalogue path of the entry's folder (LABEL\a\b)
    std::vector<qint64> folders;  // the numbers of the folders from the disc's root down to it
    CatalogEntry entry;           // Name, Type, Children, Velicina, Id, RawName, Problem

    // LABEL\a\b\name, as the window shows the entry's place.
    QString Path() const { return folderPath + QLatin1Char('\\') + entry.Name; }
};

struct SearchResult {
    std::vector<SearchHit> hits;  // by path (SortHitsByPath)
    bool more = false;            // more entries matched than the limit let through
};

}  // namespace velorin
