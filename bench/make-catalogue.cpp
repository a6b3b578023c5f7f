// Fills a catalogue with synthetic discs through the same scan-writing path the scanner uses,
// for benchmarks at catalogue scale.
//
//   make-catalogue FILE DISCS ENTRIES_PER_DISC
//
// Disc i is labelled "DISC-nnnnn". Every folder holds 50 entries (a few folders, the rest
// files) until the disc has its entries, so the root of every disc is a 50-entry folder.
// Names are made up but realistic (see Word): the name index sees what it would on real discs.

#include "catalog/CatalogPaths.h"
#include "catalog/CatalogStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <deque>

using namespace velorin;

namespace {

constexpr int kEntriesPerFolder = 50;
constexpr int kFoldersPerFolder = 6;

// Names as people and cameras make them: words in several languages and cases, years and
// counters, camera names, extensions; about one name in eight has a non-ASCII letter. The
// same serial always gives the same name, so catalogues of one size are alike.
const QStringList kWords = {
    QStringLiteral("Music"), QStringLiteral("holiday"), QStringLiteral("Backup"), QStringLiteral("project"),
    QStringLiteral("Dokumente"), QStringLiteral("Été"), QStringLiteral("live"), QStringLiteral("Übung"),
    QStringLiteral("račun"), QStringLiteral("data"), QStringLiteral("report"), QStringLiteral("final"),
    QStringLiteral("draft"), QStringLiteral("invoice"), QStringLiteral("letter"), QStringLiteral("video"),
    QStringLiteral("Summer"), QStringLiteral("winter"), QStringLiteral("beach"), QStringLiteral("family"),
    QStringLiteral("wedding"), QStringLiteral("scan"), QStringLiteral("setup"), QStringLiteral("driver"),
    QStringLiteral("README"), QStringLiteral("notes"), QStringLiteral("archive"), QStringLiteral("mountain"),
    QStringLiteral("MÜNCHEN"), QStringLiteral("Zürich"), QStringLiteral("café"), QStringLiteral("Fotografije"),
    QStringLiteral("concert"), QStringLiteral("album"), QStringLiteral("track"), QStringLiteral("Season"),
    QStringLiteral("episode"), QStringLiteral("lecture"), QStringLiteral("thesis"), QStringLiteral("Projekt")};
const QStringList kExtensions = {
    QStringLiteral(".jpg"), QStringLiteral(".JPG"), QStringLiteral(".png"), QStringLiteral(".mp3"),
    QStringLiteral(".flac"), QStringLiteral(".avi"), QStringLiteral(".mkv"), QStringLiteral(".pdf"),
    QStringLiteral(".docx"), QStringLiteral(".txt"), QStringLiteral(".zip"), QStringLiteral(".exe"),
    QStringLiteral(".dll"), QStringLiteral(".html"), QStringLiteral(".cpp"), QStringLiteral(".xml"),
    QStringLiteral(".wav"), QStringLiteral(".mov"), QStringLiteral(".iso"), QStringLiteral(".ISO")};

quint64 Mix(quint64 n)
{
    n += 0x9E3779B97F4A7C15ull;
    n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
    n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
    return n ^ (n >> 31);
}

QString Word(quint64 serial)
{
    quint64 r = Mix(serial);
    const auto take = [&r](quint64 n) {
        const quint64 v = r % n;
        r /= n;
        return v;
    };
    if (take(4) == 0)  // a camera's name
        return QStringLiteral("IMG_%1").arg(take(10000), 4, 10, QLatin1Char('0'));
    const QChar joins[] = {QLatin1Char(' '), QLatin1Char('_'), QLatin1Char('-')};
    const QChar join = joins[take(3)];
    QString name = kWords[int(take(quint64(kWords.size())))];
    for (quint64 more = take(3); more > 0; --more)
        name += join + kWords[int(take(quint64(kWords.size())))];
    switch (take(4)) {
    case 0: name += join + QString::number(1990 + take(35)); break;
    case 1: name += join + QString::number(take(100000)); break;
    default: break;
    }
    return name;
}

QString FileName(quint64 serial)
{
    // ".iso" and ".ISO" are the last two: one file in fifty is a disc image.
    const quint64 pick = Mix(serial ^ 0xA5A5A5A5ull) % 1000;
    const int extension = pick < 20 ? 18 + int(pick % 2) : int(pick % 18);
    return Word(serial) + kExtensions[extension];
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
    const auto store = CatalogStoreAt(args[1]);
    QElapsedTimer timer;
    timer.start();
    quint64 serial = 0;
    for (int d = 0; d < discs; ++d) {
        const QString label = QStringLiteral("DISC-%1").arg(d, 5, 10, QLatin1Char('0'));
        DiscRecord record;
        record.label = label;
        record.sourceKind = QStringLiteral("folder");
        auto scan = store->BeginScan(record);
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
                    entry.Name = FileName(serial);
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
