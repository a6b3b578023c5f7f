// The main window's start on a large catalogue: from making the window to its tree holding
// every disc; and the Find window's first results after a pattern is typed. On the offscreen
// platform (no display needed; painting is not in it). The catalogue is a file or a server, as
// --db names it (make-catalogue makes either).
//
//   QT_QPA_PLATFORM=offscreen bench_window --db=LOCATION [Google Benchmark flags]

#include "catalog/CatalogStore.h"
#include "windows/FindWindow.h"
#include "windows/QtDialogs.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace velorin;

namespace {

QString g_db;

void WindowStart(benchmark::State& state)
{
    QtDialogs dialogs;
    auto discs = CatalogStoreAt(g_db)->ListVolumes();
    if (!discs) {
        state.SkipWithError(qPrintable(discs.error()));
        return;
    }
    for (auto _ : state) {
        // A store of its own each time, as a new run of the program opens it.
        const auto store = CatalogStoreAt(g_db);
        frmMain window(*store, dialogs);
        window.show();
        QApplication::processEvents();
        if (window.CDTreeView1()->topLevelItemCount() != discs->size()) {
            state.SkipWithError("the tree does not hold every disc");
            return;
        }
    }
    state.counters["discs"] = double(discs->size());
}

// From a pattern typed into the Find window to its first results shown (the window's own wait
// for typing to pause, FindWindow::kDebounceMs, included), and to the whole result.
void FindWindowResults(benchmark::State& state, const char* pattern)
{
    double whole = 0;
    for (auto _ : state) {
        FindWindow finder(g_db);
        finder.show();
        QElapsedTimer timer;
        timer.start();
        finder.Pattern()->setText(QString::fromUtf8(pattern));
        while (finder.Results()->topLevelItemCount() == 0 && timer.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        while (finder.IsBusy() && timer.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        whole += double(timer.nsecsElapsed()) / 1e6;
        if (finder.Results()->topLevelItemCount() == 0) {
            state.SkipWithError("nothing found");
            return;
        }
    }
    state.counters["whole_ms"] = whole / double(state.iterations());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--db=", 5) == 0)
            g_db = QString::fromLocal8Bit(argv[i] + 5);
    }
    if (g_db.isEmpty()) {
        std::fputs("usage: bench_window --db=LOCATION [benchmark flags]\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("WindowStart", WindowStart)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("FindWindowFirstResults/two_chars", FindWindowResults, "xm")
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("FindWindowFirstResults/common_word", FindWindowResults, "holiday")
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
