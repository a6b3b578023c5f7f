#include "catalog/postgres/PostgresCatalogStore.h"

#include "catalog/HitPlaces.h"
#include "catalog/postgres/PostgresRows.h"


namespace velorin {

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
    if (query.oneDisc) {
        std::erase_if(*discs, [&](const DiscRoot& disc) { return disc.label != query.disc; });
        if (discs->empty())
            return result;
    }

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

    // Under a limit, the first matches are the first in the order they are shown in, which
    // only their paths tell: every match is gathered, and PlaceHits cuts.
    std::vector<std::pair<qint64, CatalogEntry>> found;
    auto streamed = Stream(sql.constData(), params, [&](const PqResult& rows, int i) -> Result<bool> {
        CatalogEntry entry;
        FillPgEntry(rows, i, 2, entry);
        if (!query.Matches(entry.Name, entry.IsDirectory(), entry.Velicina) || !query.MatchesDate(entry.Modified))
            return true;
        entry.Volume = rows.String(i, 1);
        found.emplace_back(rows.Int(i, 0), std::move(entry));
        return true;
    });
    if (!streamed)
        return streamed.failure();

    const FolderLookup lookup = [&](qint64 id) -> Result<std::optional<FolderStep>> {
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
    if (auto placed = PlaceHits(query, *discs, found, lookup, result); !placed)
        return placed.failure();
    return result;
}

}  // namespace velorin
