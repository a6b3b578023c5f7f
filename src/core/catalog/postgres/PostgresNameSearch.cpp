#include "catalog/postgres/PostgresCatalogStore.h"

#include "catalog/HitPlaces.h"
#include "catalog/postgres/PostgresRows.h"
#include "catalog/SearchHitOrder.h"

#include <QHash>

#include <algorithm>

namespace velorin {

Result<void> PostgresCatalogStore::FindMatches(const SearchQuery& query, const FoundEntry& found)
{
    // The trigram index narrows the rows by each word's LIKE pattern over the folded names;
    // SearchQuery decides, as it does for a catalogue file. No order: the hits are put in
    // theirs once their paths are known.
    QByteArray sql = "SELECT e.parent, d.label, e." VELORIN_PG_ENTRY_COLUMNS
                     " FROM entries AS e JOIN discs AS d ON d.id = e.disc WHERE e.parent IS NOT NULL";
    PqParams params;
    int n = 0;
    for (const QString& like : query.LikePatterns()) {
        sql += " AND e.folded LIKE $" + QByteArray::number(++n);
        params.Text(like);
    }
    if (query.oneDisc) {
        sql += " AND d.label = $" + QByteArray::number(++n);
        params.Text(query.disc);
    }
    // The columns after the label come as FillPgEntry reads them, with "e." on the first only.
    sql.replace("e.id, name, dir, children, size, raw, problem, modified, members, checksum",
                "e.id, e.name, e.dir, e.children, e.size, e.raw, e.problem, e.modified, e.members, e.checksum");
    qint64 read = 0;
    bool stopped = false;
    auto streamed = Stream(sql.constData(), params, [&](const PqResult& rows, int i) -> Result<bool> {
        if (read++ % 4096 == 0 && query.Stopped()) {
            stopped = true;
            return false;
        }
        CatalogEntry entry;
        FillPgEntry(rows, i, 2, entry);
        if (!query.Matches(entry.Name, entry.IsDirectory(), entry.Velicina) || !query.MatchesDate(entry.Modified))
            return true;
        entry.Volume = rows.String(i, 1);
        return found(rows.Int(i, 0), std::move(entry));
    });
    if (!streamed)
        return streamed;
    if (stopped)
        return SearchQuery::StoppedError();
    return {};
}

FolderLookup PostgresCatalogStore::HitFolders()
{
    return [this](qint64 id) -> Result<std::optional<FolderStep>> {
        auto rows = db_.Exec(kPgCannotRead,
                             "SELECT parent, name, dir = 0 FROM entries WHERE id = $1 AND (dir <> 0 OR members IS NOT NULL)",
                             PqParams().Int(id));
        if (!rows)
            return rows.failure();
        std::optional<FolderStep> folder;
        if (rows->Rows() > 0)
            folder = FolderStep{rows->Int(0, 0), rows->String(0, 1), rows->String(0, 2) == QLatin1String("t")};
        return folder;
    };
}

Result<void> PostgresCatalogStore::HandInOrder(const SearchQuery& query, const std::vector<DiscRoot>& discs,
                                               const DiscHits& hand)
{
    // Each match as its disc's place among `discs` and its number; then a disc at a time, in
    // the query's order of labels, its rows read again (a search under a limit reads the rows
    // and folders of its first discs only: placing every match of a common word, a round trip
    // for each folder, took half a minute at 10,000,000 entries).
    QHash<QString, size_t> placeOfLabel;
    for (size_t i = 0; i < discs.size(); ++i)
        placeOfLabel.insert(discs[i].label, i);
    std::vector<std::pair<size_t, qint64>> matches;
    auto searched = FindMatches(query, [&](qint64, CatalogEntry&& entry) {
        if (const auto place = placeOfLabel.constFind(entry.Volume); place != placeOfLabel.constEnd())
            matches.emplace_back(*place, entry.Id);
        return true;
    });
    if (!searched)
        return searched;
    const ReadMatches read = [&](const std::vector<qint64>& ids, std::vector<std::pair<qint64, CatalogEntry>>& found)
        -> Result<void> {
        QByteArray list = "{";
        for (const qint64 id : ids) {
            if (list.size() > 1)
                list += ',';
            list += QByteArray::number(id);
        }
        list += '}';
        return Stream("SELECT parent, " VELORIN_PG_ENTRY_COLUMNS " FROM entries WHERE id = ANY($1::bigint[]) ORDER BY id",
                      PqParams().Text(list), [&](const PqResult& rows, int i) -> Result<bool> {
                          CatalogEntry entry;
                          FillPgEntry(rows, i, 1, entry);
                          found.emplace_back(rows.Int(i, 0), std::move(entry));
                          return true;
                      });
    };
    return HandHitsByDisc(query, discs, matches, read, HitFolders(), hand);
}

Result<SearchResult> PostgresCatalogStore::Find(const SearchQuery& query)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SearchResult result;
    if (!exists_ || query.IsEmpty())
        return result;
    auto snapshot = Snapshot();
    if (!snapshot)
        return snapshot.failure();
    auto discs = ListDiscRoots();
    if (!discs)
        return discs.failure();
    KeepSearchedDiscs(query, *discs);
    if (discs->empty())
        return result;
    if (query.limit > 0) {
        if (auto handed = HandFirstHits(query, [&](const DiscHits& hand) { return HandInOrder(query, *discs, hand); }, result);
            !handed)
            return handed.failure();
        return result;
    }
    std::vector<std::pair<qint64, CatalogEntry>> found;
    auto searched = FindMatches(query, [&](qint64 folder, CatalogEntry&& entry) {
        found.emplace_back(folder, std::move(entry));
        return true;
    });
    if (!searched)
        return searched.failure();
    if (auto placed = PlaceHits(query, *discs, found, HitFolders(), result); !placed)
        return placed.failure();
    return result;
}

Result<void> PostgresCatalogStore::FindEach(const SearchQuery& query, const DiscHits& hand)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    if (!exists_ || query.IsEmpty())
        return {};
    auto snapshot = Snapshot();
    if (!snapshot)
        return snapshot.failure();
    auto discs = ListDiscRoots();
    if (!discs)
        return discs.failure();
    KeepSearchedDiscs(query, *discs);
    return HandInOrder(query, *discs, hand);
}

}  // namespace velorin
