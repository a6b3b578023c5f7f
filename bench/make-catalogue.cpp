// Fills a catalogue with synthetic discs through the same scan-writing path the scanner uses,
// for benchmarks at catalogue scale.
//
//   make-catalogue FILE DISCS ENTRIES_PER_DISC
//
// Disc i is labelled "DISC-nnnnn". Every folder holds 50 entries (a few folders, the rest
// files) until the disc has its entries, so the root of every disc is a 50-entry folder.

#include "CatalogPaths.h"
#include "CatalogStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <deque>

using namespace velorin;

namespace {

constexpr int kEntriesPerFolder = 50;
constexpr int kFoldersPerFolder = 6;

const QStringList kWords = {
    QStringLiteral("Music"), QStringLiteral("Fotografije"), QStringLiteral("Backup"),
    QStringLiteral("Projekt"), QStringLiteral("Dokumente"), QStringLiteral("Été"),
    QStringLiteral("live"), QStringLiteral("Übung"), QStringLiteral("račun"), QStringLiteral("data")};

QString Word(quint64 n)
{
    return kWords[int(n % kWords.size())] + QLatin1Char('_') + QString::number(n);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        err << "usage: make-catalogue FILE DISCS ENTRIES_PER_DISC\n";
        return 2;
    }
    const int discs = args[2].toInt();
    const int perDisc = args[3].toInt();
    CatalogStore store(args[1]);
    QElapsedTimer timer;
    timer.start();
    quint64 serial = 0;
    for (int d = 0; d < discs; ++d) {
        const QString label = QStringLiteral("DISC-%1").arg(d, 5, 10, QLatin1Char('0'));
        DiscRecord record;
        record.label = label;
        record.sourceKind = QStringLiteral("folder");
        auto scan = store.BeginScan(record);
        if (!scan) {
            err << scan.error() << '\n';
            return 1;
        }
        // Paths below the root ("" for the root) with their numbers, breadth first.
        std::deque<std::pair<QString, qint64>> folders{{QString(), (*scan)->RootId()}};
        qint64 rootFolders = 0;
        qint64 bytes = 0;
        int written = 0;
        while (written < perDisc && !folders.empty()) {
            const auto [folder, folderId] = folders.front();
            folders.pop_front();
            const QString parent = folder.isEmpty() ? label : label + folder;
            for (int i = 0; i < kEntriesPerFolder && written < perDisc; ++i, ++written, ++serial) {
                bool pendingFolder = false;
                CatalogEntry entry;
                entry.Volume = label;
                entry.Parent = parent;
                if (i < kFoldersPerFolder) {
                    entry.Name = Word(serial);
                    entry.Type = kDirectoryType;
                    entry.Children = kFoldersPerFolder;
                    entry.Velicina = qint64(serial * 7919 % 100000000);
                    pendingFolder = true;
                } else {
                    entry.Name = Word(serial) + QStringLiteral(".mp3");
                    entry.Type = kFileType;
                    entry.Velicina = qint64(serial * 104729 % 10000000);
                }
                auto inserted = (*scan)->Insert(folderId, entry);
                if (!inserted) {
                    err << inserted.error() << '\n';
                    return 1;
                }
                if (folder.isEmpty()) {
                    rootFolders += entry.IsDirectory();
                    bytes += entry.Velicina;
                }
                if (pendingFolder)
                    folders.emplace_back(folder + QLatin1Char('\\') + entry.Name, *inserted);
                pendingFolder = false;
            }
        }
        if (auto committed = (*scan)->Commit(rootFolders, bytes); !committed) {
            err << committed.error() << '\n';
            return 1;
        }
    }
    err << "make-catalogue: " << discs << " discs, " << qint64(discs) * perDisc << " rows in "
        << timer.elapsed() << " ms\n";
    return 0;
}
