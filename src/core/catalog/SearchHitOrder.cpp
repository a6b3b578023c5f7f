#include "catalog/SearchHitOrder.h"

#include "catalog/CaseFolding.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velorin {

namespace {

// The order of a + b against c + d, without joining them.
int CompareJoined(std::u16string_view a, std::u16string_view b, std::u16string_view c, std::u16string_view d)
{
    if (a.size() > c.size())
        return -CompareJoined(c, d, a, b);
    if (const int order = a.compare(c.substr(0, a.size())); order != 0)
        return order;
    const std::u16string_view rest = c.substr(a.size());
    const size_t common = std::min(b.size(), rest.size());
    if (const int order = b.substr(0, common).compare(rest.substr(0, common)); order != 0)
        return order;
    if (b.size() <= rest.size())
        return b.size() == rest.size() && d.empty() ? 0 : -1;
    return b.substr(common).compare(d);
}

}  // namespace

bool LabelBefore(const QString& a, const QString& b)
{
    return a < b;
}

void SortHitsByPath(std::vector<SearchHit>& hits)
{
    // By label, then by path without regard to case as QString::compare sees it, then by the
    // exact path and the number. Each name and each folder's path is folded once: folding and
    // joining the paths at every comparison took four fifths of a search that printed 80,000
    // hits.
    // Every folded text in one buffer: a string of its own per hit took more memory than the
    // hits themselves.
    struct Span {
        size_t start = 0;
        size_t size = 0;
    };
    std::u16string text;
    std::unordered_map<qint64, Span> folderKeys;  // by the folder's number
    std::vector<std::pair<Span, Span>> keys;      // folder, name
    keys.reserve(hits.size());
    {
        // Reserved once: a buffer doubling as it grows held up to twice the keys at its peak.
        size_t units = 0;
        for (const SearchHit& hit : hits) {
            const qint64 folderId = hit.folders.empty() ? 0 : hit.folders.back();
            if (folderKeys.try_emplace(folderId).second)
                units += size_t(hit.folderPath.size()) + 1;
            units += size_t(hit.entry.Name.size());
        }
        folderKeys.clear();
        text.reserve(units + units / 16);
    }
    const auto fold = [&text](QStringView part, Span& span) {
        AppendFoldedForOrder(part, text);
        span.size = text.size() - span.start;
    };
    for (const SearchHit& hit : hits) {
        const qint64 folderId = hit.folders.empty() ? 0 : hit.folders.back();
        auto [folder, added] = folderKeys.try_emplace(folderId, Span{text.size(), 0});
        if (added) {
            fold(hit.folderPath, folder->second);
            fold(u"\\", folder->second);
        }
        Span name{text.size(), 0};
        fold(hit.entry.Name, name);
        keys.emplace_back(folder->second, name);
    }
    const auto view = [&text](Span span) { return std::u16string_view(text).substr(span.start, span.size); };
    std::vector<size_t> order(hits.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const SearchHit& a = hits[x];
        const SearchHit& b = hits[y];
        if (a.label != b.label)
            return LabelBefore(a.label, b.label);
        const auto& [leftFolder, leftName] = keys[x];
        const auto& [rightFolder, rightName] = keys[y];
        const int folded = leftFolder.start == rightFolder.start
                               ? view(leftName).compare(view(rightName))
                               : CompareJoined(view(leftFolder), view(leftName), view(rightFolder), view(rightName));
        if (folded != 0)
            return folded < 0;
        const QString exactLeft = a.Path();
        const QString exactRight = b.Path();
        if (exactLeft != exactRight)
            return exactLeft < exactRight;
        return a.entry.Id < b.entry.Id;
    });
    // Into that order in place, one cycle of the permutation at a time.
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        SearchHit held = std::move(hits[start]);
        size_t at = start;
        while (order[at] != start) {
            const size_t from = order[at];
            hits[at] = std::move(hits[from]);
            order[at] = at;
            at = from;
        }
        hits[at] = std::move(held);
        order[at] = at;
    }
}

}  // namespace velorin
