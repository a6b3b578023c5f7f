#pragma once
// Catalogue rows for tests, given as the first release's six columns (Parent as a catalogue
// path), and two ways of putting them into a store: one row at a time, or through a scan as the
// scanner writes a disc.

#include "InsertEntry.h"
#include "catalog/sqlite/SqliteCatalogStore.h"

#include <QHash>
#include <QTest>

#include <algorithm>
#include <vector>

namespace velorin::testing {

inline CatalogEntry Dir(const QString& volume, const QString& parent, const QString& name, qint64 children = 0,
                        qint64 size = 0)
{
    return {volume, name, kDirectoryType, parent, children, size, 0, {}, {}};
}

inline CatalogEntry FileRow(const QString& volume, const QString& parent, const QString& name, qint64 size = 0,
                            const QString& type = kFileType)
{
    return {volume, name, type, parent, 0, size, 0, {}, {}};
}

// Each row by a single insert, in the order given.
inline void Insert(SqliteCatalogStore& store, const std::vector<CatalogEntry>& rows)
{
    for (const CatalogEntry& row : rows) {
        auto inserted = InsertEntry(store, row);
        QVERIFY2(inserted.ok(), qPrintable(inserted.error()));
    }
}

// The rows through a scan of the store, as the scanner writes them: one transaction per disc,
// each folder written before what it holds. With `rescan`, each disc is there already and its
// rows are replaced.
inline void WriteAsScanned(CatalogStore& store, const std::vector<CatalogEntry>& rows, bool rescan = false)
{
    QStringList labels;
    for (const CatalogEntry& row : rows) {
        if (!labels.contains(row.Volume))
            labels << row.Volume;
    }
    for (const QString& label : labels) {
        DiscRecord disc;
        disc.label = label;
        auto scan = rescan ? store.BeginRescan(label, disc) : store.BeginScan(disc);
        QVERIFY2(scan.ok(), qPrintable(scan.error()));
        ScanTransaction& t = **scan;
        QHash<QString, qint64> folders{{label, t.RootId()}};
        qint64 rootFolders = 0;
        qint64 bytes = 0;
        // A row whose folder comes later in the list waits for it.
        std::vector<const CatalogEntry*> pending;
        for (const CatalogEntry& row : rows) {
            if (row.Volume == label)
                pending.push_back(&row);
        }
        while (!pending.empty()) {
            const auto ready = std::find_if(pending.begin(), pending.end(),
                                            [&](const CatalogEntry* row) { return folders.contains(row->Parent); });
            QVERIFY2(ready != pending.end(), qPrintable(QStringLiteral("no folder row for ") + pending.front()->Parent));
            const CatalogEntry& row = **ready;
            pending.erase(ready);
            auto id = t.Insert(folders.value(row.Parent), row);
            QVERIFY2(id.ok(), qPrintable(id.error()));
            if (row.IsDirectory())
                folders.insert(row.Parent + QLatin1Char('\\') + row.Name, *id);
            if (row.Parent == label) {
                rootFolders += row.IsDirectory();
                bytes += row.Velicina;
            }
        }
        auto committed = t.Commit(rootFolders, bytes);
        QVERIFY2(committed.ok(), qPrintable(committed.error()));
    }
}

}  // namespace velorin::testing
