#pragma once
// The order in which names and labels are shown wherever a list of them is not the report:
// the discs, a folder's entries, the hits of a search. One collation for all of them, the
// user's (LC_ALL, LC_COLLATE or LANG, as Qt reads them): Äpfel sorts with the A words in
// German, numbers are text ("10" before "9"), and case only decides between names that are
// otherwise the same. Under the C or POSIX locale, names go by their code points. Two names
// the collation cannot tell apart go by their code points, so that the order never depends
// on the order a list came in.

#include "catalog/CatalogEntry.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <vector>

namespace velorin {

class NameOrder {
public:
    // The order of the locale QLocale() stands for: the user's, unless a program set another.
    NameOrder();
    explicit NameOrder(const QLocale& locale);

    // Below 0 when `a` comes first, 0 only for the same text.
    int Compare(QStringView a, QStringView b) const;
    bool Less(QStringView a, QStringView b) const { return Compare(a, b) < 0; }
    // Catalogue paths, one name at a time: a folder's entries come before a folder that only
    // starts with the same text (LABEL\a\x before LABEL\a b\x), whatever the collation makes
    // of the separator.
    int ComparePaths(QStringView a, QStringView b) const;
    // Whether names go by code points (the C or POSIX locale).
    bool IsCodePointOrder() const { return !collator_.has_value(); }

    // The positions of `texts` in this order; texts that are the same keep their order.
    std::vector<size_t> Arrange(const std::vector<QStringView>& texts) const;
    // `items` in this order of text(item); items of the same text keep their order.
    template <typename T, typename Text>
    void Sort(std::vector<T>& items, Text text) const
    {
        std::vector<QStringView> texts;
        texts.reserve(items.size());
        for (const T& item : items)
            texts.push_back(text(item));
        std::vector<T> sorted;
        sorted.reserve(items.size());
        for (const size_t at : Arrange(texts))
            sorted.push_back(std::move(items[at]));
        items = std::move(sorted);
    }
    // A folder's entries as they are shown: folders first, each group by name in this order;
    // the same names keep the order they came in.
    void SortEntries(std::vector<CatalogEntry>& entries) const;

private:
    std::optional<QCollator> collator_;  // none: code points
};

// The order of a and b by their code points (UTF-16 compared as the characters it encodes).
int CompareCodePoints(QStringView a, QStringView b);

}  // namespace velorin
