#pragma once
// Writes rows given as the first release's six columns (Parent as a catalogue path) through a
// scan of the store, as the scanner would: one transaction per disc, each folder written
// before what it holds.

#include "CatalogStore.h"

#include <QHash>
#include <QTest>

#include <algorithm>
#include <vector>

namespace discrows {

inline void Write(velorin::CatalogStore& store, const std::vector<velorin::CatalogEntry>& rows)
{
    using namespace velorin;
    QStringList labels;
    for (const CatalogEntry& row : rows) {
        if (!labels.contains(row.Volume))
            labels << row.Volume;
    }
    for (const QString& label : labels) {
        DiscRecord disc;
        disc.label = label;
        auto scan = store.BeginScan(disc);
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

}  // namespace discrows
