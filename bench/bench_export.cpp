// The report writer against the floor it cannot beat: the same bytes written by a plain loop
// from rows already in memory as UTF-8. The ratio is what the writer itself adds (reading
// the catalogue, converting each row, the progress calls, the atomic replacement).
//
//   bench_export --db=FILE [--label=DISC-00000] [--out=DIR] [google benchmark flags]
//
// Before timing anything it writes both reports once and refuses to run unless they are
// byte for byte the same, so the two always measure the same output.

#include "catalog/CatalogStore.h"
#include "progress/ReportProgress.h"
#include "report/WriteReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace velorin;

namespace {

QString g_db;
QString g_label = QStringLiteral("DISC-00000");
QString g_outDir;

// What a progress bar needs to be told, without drawing anything.
class CountingProgress : public ReportProgress {
public:
    void SetTotal(float total) override { total_ = total; }
    void Advance() override { ++advanced_; }
    float total_ = 0;
    qint64 advanced_ = 0;
};

// One catalogue row as the plain loop holds it: already UTF-8, Parent already cut to what
// the report prints.
struct PlainRow {
    std::string name;
    std::string type;
    std::string parent;
    qint64 children = 0;
    qint64 size = 0;
    bool directory = false;
};

struct PlainDisc {
    std::string label;
    std::vector<PlainRow> rows;
};

// Made in main() and dropped before the application object: the store's connection must
// close while Qt's SQL drivers are still loaded.
CatalogStore* g_store = nullptr;

CatalogStore& Store()
{
    return *g_store;
}

QString OutPath(const char* name)
{
    return QDir(g_outDir).filePath(QString::fromLatin1(name));
}

Result<PlainDisc> LoadDisc()
{
    PlainDisc disc;
    disc.label = g_label.toStdString();
    const qsizetype labelSize = g_label.size();
    auto listed = Store().ListVolumeEntries(g_label, [&](const CatalogEntry& e) {
        const QString parent = e.Parent.size() <= labelSize ? QStringLiteral("\\") : e.Parent.mid(labelSize);
        disc.rows.push_back(PlainRow{e.Name.toStdString(), e.Type.toStdString(), parent.toStdString(),
                                     e.Children, e.Velicina, e.IsDirectory()});
    });
    if (!listed)
        return Error{listed.error()};
    return disc;
}

void Append(std::string& out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The report as the plain loop writes it: a 256 KiB buffer through fwrite, as any C program
// would. With `durable` it also syncs and renames into place, as an atomic replacement must.
bool WritePlain(const PlainDisc& disc, const std::string& path, bool durable)
{
    const std::string target = durable ? path + ".part" : path;
    std::FILE* file = std::fopen(target.c_str(), "wb");
    if (!file)
        return false;
    std::string out;
    out.reserve(300 * 1024);
    out += "Velorin 1.0\r\n\r\nCD/DVD Name: ";
    out += disc.label;
    out += "\r\n\r\n";
    for (const PlainRow& row : disc.rows) {
        const char* indent = row.directory ? "     " : "         ";
        out += indent; out += "Name: "; out += row.name; out += "\r\n";
        out += indent; out += "Type: "; out += row.type; out += "\r\n";
        out += indent; out += "Parent: "; out += row.parent; out += "\r\n";
        if (row.directory) {
            out += indent; out += "Children: "; Append(out, row.children); out += "\r\n";
        }
        out += indent; out += "Size: "; Append(out, row.size); out += "\r\n\r\n";
        if (out.size() >= 256 * 1024) {
            if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
                std::fclose(file);
                return false;
            }
            out.clear();
        }
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    ok = std::fflush(file) == 0 && ok;
    if (durable)
        ok = ::fdatasync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (durable)
        ok = ok && std::rename(target.c_str(), path.c_str()) == 0;
    return ok;
}

const PlainDisc* g_disc = nullptr;

void BM_WriteReport(benchmark::State& state)
{
    const QString path = OutPath("export-writer.txt");
    CountingProgress progress;
    for (auto _ : state) {
        progress.advanced_ = 0;
        if (auto written = WriteReport(Store(), g_label, path, progress); !written) {
            state.SkipWithError(qPrintable(written.error()));
            return;
        }
    }
    state.counters["rows"] = double(progress.advanced_);
    state.counters["bytes"] = double(QFile(path).size());
}

void BM_PlainLoop(benchmark::State& state)
{
    const std::string path = OutPath("export-plain.txt").toStdString();
    const bool durable = state.range(0) != 0;
    for (auto _ : state) {
        if (!WritePlain(*g_disc, path, durable)) {
            state.SkipWithError("cannot write the plain report");
            return;
        }
    }
    state.counters["rows"] = double(g_disc->rows.size());
    state.SetLabel(durable ? "fdatasync+rename" : "fwrite");
}

// The catalogue read alone, to show how much of the writer's time is the query.
void BM_ReadOnly(benchmark::State& state)
{
    qint64 rows = 0;
    for (auto _ : state) {
        rows = 0;
        auto count = Store().CountVolumeEntries(g_label);
        auto listed = Store().ListVolumeEntries(g_label, [&](const CatalogEntry& e) {
            benchmark::DoNotOptimize(e.Name.size());
            ++rows;
        });
        if (!count || !listed) {
            state.SkipWithError("cannot read the catalogue");
            return;
        }
    }
    state.counters["rows"] = double(rows);
}

bool SameBytes(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    return fa.size() == fb.size() && fa.readAll() == fb.readAll();
}

}  // namespace

BENCHMARK(BM_WriteReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<CatalogStore> store;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--db=", 5) == 0)
            g_db = QString::fromLocal8Bit(argv[i] + 5);
        else if (std::strncmp(argv[i], "--label=", 8) == 0)
            g_label = QString::fromLocal8Bit(argv[i] + 8);
        else if (std::strncmp(argv[i], "--out=", 6) == 0)
            g_outDir = QString::fromLocal8Bit(argv[i] + 6);
    }
    if (g_db.isEmpty()) {
        std::fprintf(stderr, "usage: bench_export --db=FILE [--label=LABEL] [--out=DIR] [benchmark flags]\n");
        return 2;
    }
    store = CatalogStoreAt(g_db);
    g_store = store.get();
    if (g_outDir.isEmpty())
        g_outDir = QFileInfo(g_db).absolutePath();

    auto disc = LoadDisc();
    if (!disc) {
        std::fprintf(stderr, "bench_export: %s\n", qPrintable(disc.error()));
        return 1;
    }
    if (disc->rows.empty()) {
        std::fprintf(stderr, "bench_export: the catalogue holds no disc \"%s\"\n", qPrintable(g_label));
        return 1;
    }
    g_disc = &*disc;

    // Both ways must produce the same file, or the ratio means nothing.
    CountingProgress progress;
    const QString byWriter = OutPath("export-writer.txt");
    const QString byLoop = OutPath("export-plain.txt");
    if (auto written = WriteReport(Store(), g_label, byWriter, progress); !written) {
        std::fprintf(stderr, "bench_export: %s\n", qPrintable(written.error()));
        return 1;
    }
    if (!WritePlain(*disc, byLoop.toStdString(), false) || !SameBytes(byWriter, byLoop)) {
        std::fprintf(stderr, "bench_export: the plain loop's report differs from WriteReport's (%s, %s)\n",
                     qPrintable(byWriter), qPrintable(byLoop));
        return 1;
    }
    if (progress.advanced_ != qint64(disc->rows.size()) || progress.total_ != float(disc->rows.size())) {
        std::fprintf(stderr, "bench_export: progress told %lld of %g rows, the disc has %zu\n",
                     static_cast<long long>(progress.advanced_), double(progress.total_), disc->rows.size());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(byWriter);
    QFile::remove(byLoop);
    return 0;
}
