// Catalogue queries at scale. Run on a catalogue made by make-catalogue:
//   bench_store --db=FILE [--label=DISC-00025] [google benchmark flags]
// The label names a disc in the middle of the file; its root folder holds 50 entries.

#include "CatalogStore.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

using namespace velorin;

namespace {

QString g_db;
QString g_label;

CatalogStore& Store()
{
    static CatalogStore store(g_db);
    return store;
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

void BM_ListChildren(benchmark::State& state)
{
    size_t rows = 0;
    for (auto _ : state) {
        auto children = Store().ListChildren(g_label);
        if (!children) {
            state.SkipWithError(qPrintable(children.error()));
            return;
        }
        rows = children->size();
    }
    state.counters["rows"] = double(rows);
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
BENCHMARK(BM_ListChildren)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountVolumeEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListVolumeEntries)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
