#include "catalog/NameOrder.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace velorin {

namespace {

bool IsCodePointLocale(const QLocale& locale)
{
    // QLocale reads both C and POSIX (and C.UTF-8) as the C locale.
    return locale.language() == QLocale::C;
}

}  // namespace

int CompareCodePoints(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // UTF-16 puts characters past U+FFFF (surrogates, D800-DFFF) before E000-FFFF; by code
        // point they come after. Moving the surrogates above and E000-FFFF below mends that.
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

NameOrder::NameOrder() : NameOrder(QLocale().collation()) {}

NameOrder::NameOrder(const QLocale& locale)
{
    if (IsCodePointLocale(locale))
        return;
    collator_.emplace(locale);
    // Numbers are text, as everywhere else the names are listed; case is the locale's
    // business: only names otherwise the same are told apart by it.
    collator_->setNumericMode(false);
    collator_->setCaseSensitivity(Qt::CaseSensitive);
    collator_->setIgnorePunctuation(false);
}

int NameOrder::Compare(QStringView a, QStringView b) const
{
    if (collator_) {
        if (const int order = collator_->compare(a, b); order != 0)
            return order;
    }
    return CompareCodePoints(a, b);
}

int NameOrder::ComparePaths(QStringView a, QStringView b) const
{
    for (;;) {
        const qsizetype cutA = a.indexOf(QLatin1Char('\\'));
        const qsizetype cutB = b.indexOf(QLatin1Char('\\'));
        const QStringView nameA = cutA < 0 ? a : a.left(cutA);
        const QStringView nameB = cutB < 0 ? b : b.left(cutB);
        if (const int order = Compare(nameA, nameB); order != 0)
            return order;
        if (cutA < 0 || cutB < 0)
            return cutA < 0 ? (cutB < 0 ? 0 : -1) : 1;
        a = a.mid(cutA + 1);
        b = b.mid(cutB + 1);
    }
}

std::vector<size_t> NameOrder::Arrange(const std::vector<QStringView>& texts) const
{
    // Collated at each comparison: ICU's comparison of two names costs less than making a sort
    // key for each (a QCollatorSortKey allocates twice), up to folders of a few thousand
    // entries; bench/bench_names measures both ends.
    std::vector<size_t> order(texts.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return Compare(texts[x], texts[y]) < 0; });
    return order;
}

void NameOrder::SortEntries(std::vector<CatalogEntry>& entries) const
{
    // Sorted by folder or not, then by name: a stable sort of each kept apart.
    std::vector<CatalogEntry> files;
    std::vector<CatalogEntry> folders;
    for (CatalogEntry& entry : entries)
        (entry.IsDirectory() ? folders : files).push_back(std::move(entry));
    const auto name = [](const CatalogEntry& entry) { return QStringView(entry.Name); };
    Sort(folders, name);
    Sort(files, name);
    entries = std::move(folders);
    entries.insert(entries.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
}

}  // namespace velorin
