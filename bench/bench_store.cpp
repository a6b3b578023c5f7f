// Catalogue queries at scale. Run on a catalogue made by make-catalogue:
//   bench_store --db=FILE [--label=DISC-00025] [google benchmark flags]
// The label names a disc in the middle of the file; its root folder holds 50 entries, and
// so does the deepest folder with entries on its first branch, which BM_ListChildren/1 lists.

#include "catalog/CatalogStore.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

using namespace velorin;

namespace {

QString g_db;
QString g_label;
QString g_deepFolder;  // found once in main(): a folder below the disc's root
qint64 g_rootId = 0;   // and their numbers, for the listing a click in the tree makes
qint64 g_deepId = 0;

// Made in main() and dropped before the application object.
CatalogStore* g_store = nullptr;

CatalogStore& Store()
{
    return *g_store;
}

void BM_ListVolumes(benchmark::State& state)
{
    qsizetype labels = 0;
    for (auto _ : state) {
        auto volumes = Store().ListVolumes();
        if (!volumes) {
            state.SkipWithError(qPrintable(volumes.error()));
            return;
        }
        labels = volumes->size();
    }
    state.counters["labels"] = double(labels);
}

// What the main window does at start-up: a new connection to the file, then the labels.
void BM_OpenAndListVolumes(benchmark::State& state)
{
    qsizetype labels = 0;
    for (auto _ : state) {
        const auto store = CatalogStoreAt(g_db);
        auto volumes = store->ListVolumes();
        if (!volumes) {
            state.SkipWithError(qPrintable(volumes.error()));
            return;
        }
        labels = volumes->size();
    }
    state.counters["labels"] = double(labels);
}

// Arg 0 lists the disc's root, 1 a folder deeper down (a click in the tree).
void BM_ListChildren(benchmark::State& state)
{
    const QString& path = state.range(0) == 0 ? g_label : g_deepFolder;
    size_t rows = 0;
    for (auto _ : state) {
        auto children = Store().ListChildren(path);
        if (!children) {
            state.SkipWithError(qPrintable(children.error()));
            return;
        }
        rows = children->size();
    }
    state.counters["rows"] = double(rows);
    state.SetLabel(path.toStdString());
}

// What a click on a node does: the folder by its number. Arg 0 the disc's root, 1 deeper down.
void BM_ListFolder(benchmark::State& state)
{
    const qint64 folder = state.range(0) == 0 ? g_rootId : g_deepId;
    size_t rows = 0;
    for (auto _ : state) {
        auto children = Store().ListFolder(folder);
        if (!children) {
            state.SkipWithError(qPrintable(children.error()));
            return;
        }
        rows = children->size();
    }
    state.counters["rows"] = double(rows);
}

// What a click checks before it lists: that the node's disc is still the one it was made for.
void BM_FindDiscRoot(benchmark::State& state)
{
    qint64 root = 0;
    for (auto _ : state) {
        auto disc = Store().FindDiscRoot(g_label);
        if (!disc || !*disc) {
            state.SkipWithError(disc ? "no such disc" : qPrintable(disc.error()));
            return;
        }
        root = (*disc)->root;
    }
    benchmark::DoNotOptimize(root);
}

// What the main window's watch asks once a second: has another connection committed?
void BM_DataVersion(benchmark::State& state)
{
    for (auto _ : state) {
        auto version = Store().DataVersion();
        if (!version) {
            state.SkipWithError(qPrintable(version.error()));
            return;
        }
        benchmark::DoNotOptimize(*version);
    }
}

void BM_CountVolumeEntries(benchmark::State& state)
{
    qint64 count = 0;
    for (auto _ : state) {
        auto counted = Store().CountVolumeEntries(g_label);
        if (!counted) {
            state.SkipWithError(qPrintable(counted.error()));
            return;
        }
        count = *counted;
    }
    state.counters["rows"] = double(count);
}

void BM_ListVolumeEntries(benchmark::State& state)
{
    qint64 rows = 0;
    for (auto _ : state) {
        rows = 0;
        auto listed = Store().ListVolumeEntries(g_label, [&](const CatalogEntry& e) {
            benchmark::DoNotOptimize(e.Name.size());
            ++rows;
        });
        if (!listed) {
            state.SkipWithError(qPrintable(listed.error()));
            return;
        }
    }
    state.counters["rows"] = double(rows);
}

}  // namespace

BENCHMARK(BM_ListVolumes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndListVolumes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListChildren)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDiscRoot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataVersion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountVolumeEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListVolumeEntries)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<CatalogStore> store;
    g_label = QStringLiteral("DISC-00025");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--db=", 5) == 0)
            g_db = QString::fromLocal8Bit(argv[i] + 5);
        else if (std::strncmp(argv[i], "--label=", 8) == 0)
            g_label = QString::fromLocal8Bit(argv[i] + 8);
    }
    if (g_db.isEmpty()) {
        std::fprintf(stderr, "usage: bench_store --db=FILE [--label=LABEL] [benchmark flags]\n");
        return 2;
    }
    store = CatalogStoreAt(g_db);
    g_store = store.get();
    // Down the first sub-folder at every level, to the deepest one that still holds entries.
    QString folder = g_label;
    for (int depth = 0; depth < 64; ++depth) {
        auto children = Store().ListChildren(folder);
        if (!children) {
            std::fprintf(stderr, "bench_store: %s\n", qPrintable(children.error()));
            return 1;
        }
        if (children->empty())
            break;
        g_deepFolder = folder;
        if (!children->front().IsDirectory())
            break;
        folder += QLatin1Char('\\') + children->front().Name;
    }
    if (g_deepFolder.isEmpty()) {
        std::fprintf(stderr, "bench_store: no disc \"%s\" in %s\n", qPrintable(g_label), qPrintable(g_db));
        return 1;
    }
    const auto root = Store().FindFolder(g_label);
    const auto deep = Store().FindFolder(g_deepFolder);
    if (!root || !deep || !*root || !*deep) {
        std::fprintf(stderr, "bench_store: cannot find the folders of \"%s\"\n", qPrintable(g_label));
        return 1;
    }
    g_rootId = **root;
    g_deepId = **deep;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
