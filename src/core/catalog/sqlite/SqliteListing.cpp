#include "catalog/sqlite/SqliteCatalogStore.h"

#include "catalog/CatalogPaths.h"
#include "catalog/sqlite/SqliteRows.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace velorin {
namespace {

// Folders first, then names without regard to case, then the exact name and the number, so
// that the order is total and the same on every run.
const char* const kListFolder =
    "SELECT id, name, dir, children, size, raw, problem, modified, members, checksum FROM entries WHERE parent = ?"
    " ORDER BY dir DESC, name COLLATE NOCASE, name, id";

const char* const kDiscColumns =
    "SELECT label, added, source_kind, source_path, volume_set, medium_created, medium_serial,"
    " entries, bytes, unreadable, note, root, toc FROM discs";

// A row of SELECT label, root, added, entries, bytes FROM discs.

}  // namespace

Result<std::vector<CatalogStore::DiscRoot>> SqliteCatalogStore::ListDiscRoots()
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    std::vector<DiscRoot> discs;
    if (!Exists())
        return discs;
    // Start-up reads this for every disc: two columns in the label's order, which its UNIQUE
    // index holds, rather than all of a disc's data (parsing 10,000 dates took longer than
    // the whole query).
    auto query = d->db.Prepare("SELECT label, root, added, entries, bytes FROM discs ORDER BY label");
    if (!query)
        return query.failure();
    if (auto walked = query->ForEachRow(kCannotRead, [&] {
        discs.push_back(DiscRootFrom(*query));
    }); !walked)
        return walked.failure();
    return discs;
}

Result<std::optional<CatalogStore::DiscRoot>> SqliteCatalogStore::FindDiscRoot(const QString& label)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    std::optional<DiscRoot> none;
    if (!Exists())
        return none;
    auto query = d->db.Prepare("SELECT label, root, added, entries, bytes FROM discs WHERE label = ?");
    if (!query)
        return query.failure();
    const QByteArray utf8 = Utf8(label);
    query->Bind(1, utf8);
    auto row = query->Step(kCannotRead);
    if (!row)
        return row.failure();
    if (!*row)
        return none;
    return std::optional<DiscRoot>(DiscRootFrom(*query));
}

Result<qint64> SqliteCatalogStore::DataVersion()
{
    if (!Exists())
        return qint64(0);
    return d->db.QueryInt("PRAGMA data_version");
}

Result<std::vector<DiscRecord>> SqliteCatalogStore::ListDiscs()
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    std::vector<DiscRecord> discs;
    if (!Exists())
        return discs;
    // The label's UNIQUE index holds this order: no sort, one step per disc.
    auto query = d->db.Prepare(QByteArray(QByteArray(kDiscColumns) + " ORDER BY label").constData());
    if (!query)
        return query.failure();
    if (auto walked = query->ForEachRow(kCannotRead, [&] {
        discs.push_back(DiscFrom(*query));
    }); !walked)
        return walked.failure();
    return discs;
}

Result<std::optional<DiscRecord>> SqliteCatalogStore::DiscByLabel(const QString& label)
{
    std::optional<DiscRecord> none;
    if (!Exists())
        return none;
    auto query = d->db.Prepare(QByteArray(QByteArray(kDiscColumns) + " WHERE label = ?").constData());
    if (!query)
        return query.failure();
    const QByteArray utf8 = Utf8(label);
    query->Bind(1, utf8);
    auto row = query->Step(kCannotRead);
    if (!row)
        return row.failure();
    if (*row)
        return std::optional<DiscRecord>(DiscFrom(*query));
    return none;
}

Result<std::optional<DiscRecord>> SqliteCatalogStore::FindDisc(const QString& label)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    return DiscByLabel(label);
}

Result<std::optional<qint64>> SqliteCatalogStore::FindFolder(const QString& path)
{
    return FindFolderByBytes(Utf8(path));
}

Result<std::optional<qint64>> SqliteCatalogStore::FindFolderByBytes(const QByteArray& path)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    std::optional<qint64> none;
    if (!Exists())
        return none;
    // A name is found by its bytes as read from the medium (raw) or by its text. Names that
    // differ only in bytes that are not UTF-8 show as the same text: bytes given are matched
    // first, and a name that is not UTF-8 is matched by its bytes alone, so that neither
    // folder stands in for the other.
    // An archive whose members were listed opens like a folder; a folder of the same name
    // comes first.
    auto child = d->db.Prepare("SELECT id FROM entries WHERE parent = ?1 AND (dir OR members IS NOT NULL) AND id > ?1"
                               " AND (raw = ?3 OR (?4 AND name = ?2))"
                               " ORDER BY raw IS NOT ?3, NOT dir, id LIMIT 1");
    if (!child)
        return child.failure();
    // A label may itself hold "\": every cut is a candidate, the shortest label first.
    qsizetype cut = -1;
    do {
        cut = path.indexOf('\\', cut + 1);
        const QString label = QString::fromUtf8(cut < 0 ? path : path.left(cut));
        auto disc = DiscByLabel(label);
        if (!disc)
            return disc.failure();
        if (!*disc)
            continue;
        qint64 folder = (*disc)->root;
        bool found = true;
        if (cut >= 0) {
            for (const QByteArray& name : path.mid(cut + 1).split('\\')) {
                child->Bind(1, folder).Bind(2, name).BindBlob(3, name).Bind(4, qint64(name.isValidUtf8()));
                auto row = child->Step(kCannotRead);
                if (!row)
                    return row.failure();
                found = *row;
                if (found)
                    folder = child->Int(0);
                child->Reset();
                if (!found)
                    break;
            }
        }
        if (found)
            return std::optional<qint64>(folder);
    } while (cut >= 0);
    return none;
}

Result<void> SqliteCatalogStore::ForEachChild(qint64 folderId, const std::function<void(SqliteStatement&)>& row)
{
    auto query = d->db.Prepare(kListFolder);
    if (!query)
        return query.failure();
    query->Bind(1, folderId);
    return query->ForEachRow(kCannotRead, [&] { row(*query); });
}

Result<std::vector<CatalogEntry>> SqliteCatalogStore::ListFolder(qint64 folderId)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    std::vector<CatalogEntry> entries;
    if (!Exists())
        return entries;
    // An entry given twice (a damaged index) comes twice in a row, by the order of the query.
    bool twice = false;
    auto listed = ForEachChild(folderId, [&](SqliteStatement& row) {
        if (!entries.empty() && entries.back().Id == row.Int(0))
            twice = true;
        if (twice)
            return;
        CatalogEntry entry;
        FillEntry(row, entry);
        entries.push_back(std::move(entry));
    });
    if (!listed)
        return listed.failure();
    if (twice)
        return WalkOverrun();
    return entries;
}

Result<std::vector<CatalogEntry>> SqliteCatalogStore::ListChildren(const QString& path)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    // The folder found and its entries from one state of the file.
    SqliteReadTransaction snapshot(d->db);
    auto folder = FindFolder(path);
    if (!folder)
        return folder.failure();
    if (!*folder)
        return std::vector<CatalogEntry>();
    auto entries = ListFolder(**folder);
    if (!entries)
        return entries;
    const QString volume = VolumeOfPath(path);
    for (CatalogEntry& entry : *entries) {
        entry.Volume = volume;
        entry.Parent = path;
    }
    return entries;
}

Result<qint64> SqliteCatalogStore::WalkBound(qint64 root)
{
    // A sound walk of a disc meets each entry numbered after its root at most once, so that is
    // what bounds it: on a damaged b-tree the same rows can come back again and again, which
    // the numbers rising along every link does not stop. The disc's own count of entries is
    // not the bound, since a file from elsewhere may say anything there (check says so).
    auto highest = d->db.QueryInt("SELECT max(id) FROM entries");
    if (!highest)
        return highest.failure();
    return std::max<qint64>(0, *highest - root);
}

Error SqliteCatalogStore::WalkOverrun() const
{
    return d->db.Failure(kCannotRead, QStringLiteral("the file is damaged: a disc's folders lead to entries more often "
                                                     "than the file holds them (\"check\" tells more)"));
}

Result<qint64> SqliteCatalogStore::CountVolumeEntries(const QString& label)
{
    if (auto opened = Open(); !opened)
        return opened.failure();
    SqliteReadTransaction snapshot(d->db);
    auto disc = DiscByLabel(label);
    if (!disc)
        return disc.failure();
    if (!*disc)
        return 0;
    auto bound = WalkBound((*disc)->root);
    if (!bound)
        return bound.failure();
    // Counted by the same walk as ListVolumeEntries, not taken from the disc's row: a file
    // from elsewhere may say anything there, and a report's progress must end where its
    // records do. Both the folders and the entries stop one past the bound.
    auto count = d->db.Prepare(
        "WITH RECURSIVE folder (id) AS ("
        " SELECT ?1"
        " UNION ALL"
        " SELECT e.id FROM entries AS e JOIN folder AS f ON e.parent = f.id WHERE e.dir AND e.id > f.id"
        " LIMIT ?2 + 2)"
        " SELECT (SELECT count(*) - count(DISTINCT id) FROM folder) + (SELECT count(*) FROM folder),"
        "  (SELECT count(*) FROM (SELECT 1 FROM folder AS f JOIN entries AS e ON e.parent = f.id AND e.id > f.id"
        "   LIMIT ?2 + 1))");
    if (!count)
        return count.failure();
    count->Bind(1, (*disc)->root).Bind(2, *bound);
    auto row = count->Step(kCannotRead);
    if (!row)
        return row.failure();
    // A folder met twice (which the first count adds to the number of folders) is as damaged
    // as a walk past the bound.
    if (count->Int(0) > *bound + 1 || count->Int(1) > *bound)
        return WalkOverrun();
    return count->Int(1);
}

Result<void> SqliteCatalogStore::ListVolumeEntries(const QString& label,
                                             const std::function<void(const CatalogEntry&)>& row)
{
    if (auto opened = Open(); !opened)
        return opened;
    SqliteReadTransaction snapshot(d->db);
    auto disc = DiscByLabel(label);
    if (!disc)
        return disc.failure();
    if (!*disc)
        return {};
    auto bound = WalkBound((*disc)->root);
    if (!bound)
        return bound.failure();

    // The report goes by Parent text, folder by folder, in the order of the folders' paths as
    // SQLite orders texts (their UTF-8 bytes). The disc's folders come from one walk down the
    // parent index, each with its folder and name only: a path is as long as its depth, so
    // holding or sorting every folder's path would grow with the square of the depth.
    auto folders = d->db.Prepare(
        "WITH RECURSIVE folder (id, parent, name) AS ("
        " SELECT ?1, 0, ''"
        " UNION ALL"
        " SELECT e.id, e.parent, e.name FROM entries AS e JOIN folder AS f"
        "  ON e.parent = f.id WHERE e.dir AND e.id > f.id"
        " LIMIT ?2 + 2)"
        " SELECT id, parent, name FROM folder");
    if (!folders)
        return folders.failure();
    folders->Bind(1, (*disc)->root).Bind(2, *bound);
    struct Folder {
        qint64 id;
        QByteArray name;
    };
    std::vector<Folder> nodes;
    std::unordered_map<qint64, std::vector<size_t>> inFolder;  // a folder's number to its folders
    std::unordered_set<qint64> known;
    bool twice = false;
    if (auto walked = folders->ForEachRow(kCannotRead, [&] {
        const qint64 id = folders->Int(0);
        // A folder met twice is a damaged index, which would list it twice.
        if (!known.insert(id).second) {
            twice = true;
            return;
        }
        if (!nodes.empty())
            inFolder[folders->Int(1)].push_back(nodes.size());
        nodes.push_back(Folder{id, folders->Text(2).toByteArray()});
    }); !walked)
        return walked.failure();
    if (twice || qint64(known.size()) > *bound + 1)
        return WalkOverrun();

    // Only entries numbered after their folder, as every other walk takes them.
    auto children = d->db.Prepare(
        "SELECT id, name, dir, children, size, raw, problem, modified, members, checksum FROM entries"
        " WHERE parent = ?1 AND id > ?1"
        " ORDER BY dir DESC, name COLLATE NOCASE, name, id");
    if (!children)
        return children.failure();
    CatalogEntry entry;
    entry.Volume = label;
    QByteArray path = Utf8(label);
    qint64 listed = 0;
    const auto list = [&](qint64 folderId) -> Result<void> {
        entry.Parent = QString::fromUtf8(path);
        children->Bind(1, folderId);
        bool overrun = false;
        qint64 previous = 0;
        auto walked = children->ForEachRow(kCannotRead, [&] {
            // An entry given twice comes twice in a row, by the order of the query.
            if (overrun || ++listed > *bound || children->Int(0) == previous) {
                overrun = true;
                return;
            }
            previous = children->Int(0);
            FillEntry(*children, entry);
            row(entry);
        });
        children->Reset();
        if (!walked)
            return walked;
        if (overrun)
            return WalkOverrun();
        return {};
    };

    // Paths in order without making them all: below a folder whose path is P, a sub-folder
    // named n has the path P\n, and what it holds P\n\..., so among the sub-folders' paths and
    // theirs the order is that of the texts "n" (the sub-folder) and "n\" (everything below
    // it), sorted. Sub-folders of one name share their paths, so they go together, by number.
    struct Step {
        QByteArray key;
        bool below = false;          // everything below the folders, rather than the folders
        std::vector<size_t> folders;  // of one name, by number
    };
    struct Level {
        std::vector<Step> steps;
        size_t next = 0;
        qsizetype pathSize = 0;
    };
    const auto levelBelow = [&](const std::vector<size_t>& group, qsizetype pathSize) {
        Level level;
        level.pathSize = pathSize;
        std::vector<size_t> subFolders;
        for (const size_t folder : group) {
            if (auto found = inFolder.find(nodes[folder].id); found != inFolder.end())
                subFolders.insert(subFolders.end(), found->second.begin(), found->second.end());
        }
        std::sort(subFolders.begin(), subFolders.end(), [&](size_t a, size_t b) {
            const int order = nodes[a].name.compare(nodes[b].name);
            return order != 0 ? order < 0 : nodes[a].id < nodes[b].id;
        });
        for (size_t i = 0; i < subFolders.size();) {
            size_t end = i + 1;
            while (end < subFolders.size() && nodes[subFolders[end]].name == nodes[subFolders[i]].name)
                ++end;
            std::vector<size_t> sameName(subFolders.begin() + qsizetype(i), subFolders.begin() + qsizetype(end));
            const QByteArray& name = nodes[subFolders[i]].name;
            level.steps.push_back(Step{name, false, sameName});
            level.steps.push_back(Step{name + '\\', true, std::move(sameName)});
            i = end;
        }
        std::sort(level.steps.begin(), level.steps.end(), [](const Step& a, const Step& b) {
            const int order = a.key.compare(b.key);
            return order != 0 ? order < 0 : !a.below && b.below;
        });
        return level;
    };

    if (auto listedRoot = list((*disc)->root); !listedRoot)
        return listedRoot;
    std::vector<Level> levels;
    if (!nodes.empty())
        levels.push_back(levelBelow({0}, path.size()));
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.steps.size()) {
            levels.pop_back();
            continue;
        }
        Step& step = level.steps[level.next++];
        path.truncate(level.pathSize);
        path += '\\';
        path += nodes[step.folders.front()].name;
        if (step.below) {
            Level below = levelBelow(step.folders, path.size());
            levels.push_back(std::move(below));  // `level` and `step` end here
            continue;
        }
        for (const size_t folder : step.folders) {
            if (auto listedFolder = list(nodes[folder].id); !listedFolder)
                return listedFolder;
        }
    }
    return {};
}

}  // namespace velorin
