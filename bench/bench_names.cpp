// The order names are listed in (NameOrder), where the windows and velorin-cli pay for it: a
// folder's entries put in order at each click, the discs' labels at start-up, a search's hits
// sorted by path. Each in the German locale's collation and in C's code-point order, on names
// made like a disc's (words, numbers, accents, mixed case), deterministically.
//
//   bench_names [Google Benchmark flags]

#include "catalog/NameOrder.h"
#include "catalog/SearchHitOrder.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace velorin;

namespace {

// Names like those on a disc: "Äpfel 0123.jpg", "zebra_77.txt", "IMG_4711.JPG".
QString MadeName(uint32_t& seed)
{
    static const char16_t* const words[] = {u"Äpfel", u"apfel", u"zebra", u"IMG", u"éclair", u"Eclair", u"Straße",
                                            u"Zürich", u"notes", u"Backup", u"live", u"Čarobna"};
    static const char16_t* const endings[] = {u".jpg", u".txt", u".JPG", u".mp3", u"", u".pdf"};
    seed = seed * 1664525u + 1013904223u;
    const uint32_t r = seed >> 8;
    return QString::fromUtf16(words[r % 12]) + (r & 1 ? u' ' : u'_') + QString::number((r >> 4) % 10000)
           + QString::fromUtf16(endings[(r >> 16) % 6]);
}

NameOrder OrderOf(int64_t locale)
{
    return NameOrder(locale == 0 ? QLocale(QStringLiteral("de_DE")) : QLocale::c());
}

// A click on a folder of n entries: the list and the folder nodes in order.
void BM_SortEntries(benchmark::State& state)
{
    const NameOrder order = OrderOf(state.range(1));
    uint32_t seed = 1;
    std::vector<CatalogEntry> entries(size_t(state.range(0)));
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].Name = MadeName(seed);
        entries[i].Type = i % 10 == 0 ? kDirectoryType : kFileType;
        entries[i].Id = qint64(i);
    }
    for (auto _ : state) {
        std::vector<CatalogEntry> listed = entries;
        order.SortEntries(listed);
        benchmark::DoNotOptimize(listed.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Start-up: the labels of n discs in order.
void BM_SortLabels(benchmark::State& state)
{
    const NameOrder order = OrderOf(state.range(1));
    uint32_t seed = 7;
    std::vector<QString> labels(size_t(state.range(0)));
    for (QString& label : labels)
        label = MadeName(seed).toUpper();
    for (auto _ : state) {
        std::vector<QString> sorted = labels;
        order.Sort(sorted, [](const QString& label) { return QStringView(label); });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A search's n hits, spread over 20 discs and folders three deep, sorted by path.
void BM_SortHitsByPath(benchmark::State& state)
{
    const NameOrder order = OrderOf(state.range(1));
    uint32_t seed = 3;
    std::vector<SearchHit> hits(size_t(state.range(0)));
    for (size_t i = 0; i < hits.size(); ++i) {
        SearchHit& hit = hits[i];
        hit.label = QStringLiteral("DISC-%1").arg(i % 20);
        hit.folderPath = hit.label + QStringLiteral("\\Music %1\\Live %2\\CD%3").arg(i % 37).arg(i % 11).arg(i % 3);
        hit.entry.Name = MadeName(seed);
        hit.entry.Id = qint64(i);
    }
    for (auto _ : state) {
        std::vector<SearchHit> sorted = hits;
        SortHitsByPath(sorted, order);
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Second argument: 0 German, 1 C.
BENCHMARK(BM_SortEntries)->ArgsProduct({{50, 1000, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortLabels)->ArgsProduct({{10000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortHitsByPath)->ArgsProduct({{1000, 80000}, {0, 1}})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
