#include "catalog/sqlite/SqliteCatalogStore.h"

#include "catalog/sqlite/SqliteRows.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace velorin {
namespace {

// A file as the first pass keeps it: a key that files the same by the rule share (a hash of
// name and size, or the start of the checksum), and its number. Sixteen bytes a file: letting
// SQLite group ten million rows by name and size sorted them on disk for half a minute.
struct Keyed {
    quint64 key = 0;
    qint64 id = 0;
    bool operator<(const Keyed& other) const { return key != other.key ? key < other.key : id < other.id; }
};

// One group of files the same by the rule, as its order needs it.
struct Group {
    QByteArray name;      // by name and size; empty by checksum
    qint64 size = 0;      // of each file; by checksum the largest
    QByteArray checksum;  // by checksum; empty by name and size
    std::vector<qint64> ids;
    qint64 Wasted() const { return size * qint64(ids.size() - 1); }
};

quint64 NameSizeKey(QByteArrayView name, qint64 size)
{
    return quint64(qHash(name, size_t(0x9e3779b97f4a7c15ull))) ^ (quint64(size) * 0xff51afd7ed558ccdull);
}

quint64 ChecksumKey(QByteArrayView checksum)
{
    quint64 key = 0;
    std::memcpy(&key, checksum.data(), std::min<size_t>(sizeof key, size_t(checksum.size())));
    return key;
}

}  // namespace

Result<void> SqliteCatalogStore::FindDuplicates(const DuplicateQuery& query,
                                                const std::function<bool(const DuplicateGroup&)>& group)
{
    if (auto opened = Open(); !opened)
        return opened;
    if (!Exists())
        return {};
    SqliteDatabase& db = d->db;
    const bool byChecksum = query.rule == DuplicateQuery::Rule::kChecksum;
    // Every statement below reads one state of the file.
    SqliteReadTransaction snapshot(db);
    auto discs = ListDiscRoots();
    if (!discs)
        return discs.failure();
    QHash<qint64, QString> labelOfRoot;
    for (const DiscRoot& disc : *discs) {
        if (query.disc.isNull() || disc.label == query.disc)
            labelOfRoot.insert(disc.root, disc.label);
    }
    if (labelOfRoot.isEmpty())
        return {};

    // First pass, in the order of the numbers: a folder is numbered after the folder that holds
    // it, so the folders of the discs asked for are known by the time their files come. Members
    // of archives hang below file rows and are never reached.
    auto rows = db.Prepare("SELECT id, parent, dir, size, name, checksum FROM entries WHERE parent IS NOT NULL ORDER BY id");
    if (!rows)
        return rows.failure();
    QSet<qint64> folders;
    for (auto root = labelOfRoot.keyBegin(); root != labelOfRoot.keyEnd(); ++root)
        folders.insert(*root);
    std::vector<Keyed> files;
    // Room for every file at once: a vector doubling as it grows held up to twice the keys.
    if (auto total = db.Prepare("SELECT total(entries) FROM discs"); total) {
        if (auto step = total->Step(kCannotRead); step && *step)
            files.reserve(size_t(std::max<qint64>(total->Int(0), 0)));
    }
    auto walked = rows->ForEachRow(kCannotRead, [&] {
        const qint64 id = rows->Int(0);
        const qint64 parent = rows->Int(1);
        if (parent >= id || !folders.contains(parent))
            return;
        if (rows->Int(2) != 0) {
            folders.insert(id);
            return;
        }
        const qint64 size = Count(*rows, 3);
        if (size < query.minSize)
            return;
        if (byChecksum) {
            if (!rows->IsNull(5))
                files.push_back(Keyed{ChecksumKey(rows->Text(5)), id});
        } else {
            files.push_back(Keyed{NameSizeKey(rows->Text(4), size), id});
        }
    });
    if (!walked)
        return walked;
    std::sort(files.begin(), files.end());

    // The files whose keys are shared, read again to make the groups exact (two different
    // names may share a key, rarely): a group is the files of one key with one name and size,
    // or one checksum.
    auto row = db.Prepare("SELECT parent, name, size, modified, checksum FROM entries WHERE id = ?");
    if (!row)
        return row.failure();
    std::vector<Group> groups;
    std::vector<Group> ofKey;
    for (size_t first = 0; first < files.size();) {
        size_t next = first + 1;
        while (next < files.size() && files[next].key == files[first].key)
            ++next;
        if (next - first > 1) {
            ofKey.clear();
            for (size_t i = first; i < next; ++i) {
                row->Bind(1, files[i].id);
                auto step = row->Step(kCannotRead);
                if (!step)
                    return step.failure();
                if (*step) {
                    const QByteArray name = byChecksum ? QByteArray() : row->Blob(1);
                    const qint64 size = Count(*row, 2);
                    const QByteArray checksum = byChecksum ? row->Blob(4) : QByteArray();
                    auto same = std::find_if(ofKey.begin(), ofKey.end(), [&](const Group& g) {
                        return byChecksum ? g.checksum == checksum : g.name == name && g.size == size;
                    });
                    if (same == ofKey.end())
                        same = ofKey.insert(ofKey.end(), Group{name, size, checksum, {}});
                    same->size = std::max(same->size, size);
                    same->ids.push_back(files[i].id);
                }
                row->Reset();
            }
            for (Group& g : ofKey) {
                if (g.ids.size() > 1)
                    groups.push_back(std::move(g));
            }
        }
        first = next;
    }
    files = {};
    // The group that wastes the most first, then by name (its bytes), checksum and size.
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.Wasted() != b.Wasted())
            return a.Wasted() > b.Wasted();
        if (const int order = std::memcmp(a.name.constData(), b.name.constData(), size_t(std::min(a.name.size(), b.name.size())));
            order != 0 || a.name.size() != b.name.size())
            return order != 0 ? order < 0 : a.name.size() < b.name.size();
        if (a.checksum != b.checksum)
            return a.checksum < b.checksum;
        return a.size < b.size;
    });

    // Each group's files with their folders' paths, by label, path, name and number. A folder's
    // path is made once, walking up from it.
    auto up = db.Prepare("SELECT parent, name FROM entries WHERE id = ?");
    if (!up)
        return up.failure();
    QHash<qint64, std::pair<QString, QString>> placeOfFolder;  // folder: label, path
    for (auto root = labelOfRoot.constBegin(); root != labelOfRoot.constEnd(); ++root)
        placeOfFolder.insert(root.key(), {root.value(), root.value()});
    std::vector<std::pair<qint64, QString>> chain;  // folders below the last one known, and their names
    const auto place = [&](qint64 folder) -> Result<std::pair<QString, QString>> {
        // Up (no deeper than the catalogue is, in a loop: a deep tree must not take the stack)
        // to a folder whose place is known; folders were reached down from a root through
        // lower numbers, so the walk ends.
        chain.clear();
        qint64 at = folder;
        while (!placeOfFolder.contains(at)) {
            up->Bind(1, at);
            auto step = up->Step(kCannotRead);
            if (!step)
                return step.failure();
            if (!*step || up->Int(0) >= at) {
                up->Reset();
                return std::pair<QString, QString>{};
            }
            chain.emplace_back(at, up->String(1));
            at = up->Int(0);
            up->Reset();
        }
        std::pair<QString, QString> known = placeOfFolder.value(at);
        for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
            known.second += QLatin1Char('\\') + step->second;
            placeOfFolder.insert(step->first, known);
        }
        return known;
    };
    DuplicateGroup current;
    for (const Group& g : groups) {
        current.size = g.size;
        current.checksum = g.checksum;
        current.files.clear();
        for (const qint64 id : g.ids) {
            row->Bind(1, id);
            auto step = row->Step(kCannotRead);
            if (!step)
                return step.failure();
            if (*step) {
                CatalogEntry file;
                file.Type = kFileType;
                file.Id = id;
                const qint64 parent = row->Int(0);
                file.Name = row->String(1);
                file.Velicina = Count(*row, 2);
                file.Modified = row->IsNull(3) ? std::nullopt : std::optional<qint64>(row->Int(3));
                file.Checksum = row->Blob(4);
                row->Reset();
                auto folder = place(parent);
                if (!folder)
                    return folder.failure();
                file.Volume = folder->first;
                file.Parent = folder->second;
                current.files.push_back(std::move(file));
            } else {
                row->Reset();
            }
        }
        std::sort(current.files.begin(), current.files.end(), [](const CatalogEntry& a, const CatalogEntry& b) {
            for (const auto& [x, y] : {std::pair{&a.Volume, &b.Volume}, std::pair{&a.Parent, &b.Parent}, std::pair{&a.Name, &b.Name}}) {
                if (*x != *y)
                    return x->toUtf8() < y->toUtf8();
            }
            return a.Id < b.Id;
        });
        if (!group(current))
            break;
    }
    return {};
}

}  // namespace velorin
