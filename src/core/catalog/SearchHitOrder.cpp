#include "catalog/SearchHitOrder.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace velorin {

namespace {

// A run of ranks in one buffer: a vector of its own per folder took more memory than the hits.
struct Span {
    size_t start = 0;
    size_t size = 0;
};

}  // namespace

void SortHitsByPath(std::vector<SearchHit>& hits, const NameOrder& order)
{
    // Every distinct name (labels, folders on the way, the hits' own names) is put in order
    // once and replaced by its rank; a path is then its folder's ranks and its name's, and
    // comparing two is comparing numbers. Collating whole paths at every comparison took
    // most of a search that printed 80,000 hits.
    QHash<QStringView, int> distinct;
    std::vector<QStringView> texts;
    const auto intern = [&](QStringView text) {
        auto at = distinct.constFind(text);
        if (at != distinct.constEnd())
            return *at;
        texts.push_back(text);
        return *distinct.insert(text, int(texts.size() - 1));
    };
    std::vector<int> ranks;  // first the names' numbers, made ranks below
    QHash<QStringView, Span> folderSpans;
    std::vector<std::pair<Span, int>> keys;  // folder, name
    keys.reserve(hits.size());
    for (const SearchHit& hit : hits) {
        auto folder = folderSpans.constFind(QStringView(hit.folderPath));
        if (folder == folderSpans.constEnd()) {
            Span span{ranks.size(), 0};
            for (const QStringView name : QStringView(hit.folderPath).split(QLatin1Char('\\')))
                ranks.push_back(intern(name));
            span.size = ranks.size() - span.start;
            folder = folderSpans.insert(QStringView(hit.folderPath), span);
        }
        keys.emplace_back(*folder, intern(hit.entry.Name));
    }
    std::vector<int> rankOf(texts.size());
    {
        const std::vector<size_t> arranged = order.Arrange(texts);
        for (size_t i = 0; i < arranged.size(); ++i)
            rankOf[arranged[i]] = int(i);
    }
    for (int& rank : ranks)
        rank = rankOf[size_t(rank)];
    for (auto& key : keys)
        key.second = rankOf[size_t(key.second)];

    // The ranks of a folder followed by a name's, compared without joining them.
    const auto at = [&](const std::pair<Span, int>& key, size_t i) {
        return i < key.first.size ? ranks[key.first.start + i] : key.second;
    };
    std::vector<size_t> positions(hits.size());
    std::iota(positions.begin(), positions.end(), size_t(0));
    std::sort(positions.begin(), positions.end(), [&](size_t x, size_t y) {
        const auto& a = keys[x];
        const auto& b = keys[y];
        const size_t lengthA = a.first.size + 1;
        const size_t lengthB = b.first.size + 1;
        const size_t common = std::min(lengthA, lengthB);
        size_t i = 0;
        if (a.first.start == b.first.start)
            i = a.first.size;  // the same folder: only the names differ
        for (; i < common; ++i) {
            if (const int left = at(a, i), right = at(b, i); left != right)
                return left < right;
        }
        if (lengthA != lengthB)
            return lengthA < lengthB;
        return hits[x].entry.Id < hits[y].entry.Id;
    });
    // Into that order in place, one cycle of the permutation at a time.
    for (size_t start = 0; start < positions.size(); ++start) {
        if (positions[start] == start)
            continue;
        SearchHit held = std::move(hits[start]);
        size_t to = start;
        while (positions[to] != start) {
            const size_t from = positions[to];
            hits[to] = std::move(hits[from]);
            positions[to] = to;
            to = from;
        }
        hits[to] = std::move(held);
        positions[to] = to;
    }
}

}  // namespace velorin
