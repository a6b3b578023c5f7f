// What the catalogue's SQLite choices cost, measured on the SQLite API alone so that the
// figures separate the engine from the layers above it:
//   BM_Insert    one disc's rows written as a scan writes them (one transaction, one reused
//                statement), by index set, storage, cache size and text binding; the counter
//                bytes_per_1M_rows is the file the rows make
//   BM_ReportQuery  the report's query (one disc, ordered by Parent and entry order), with
//                and without its sort, with an index that already holds that order, and
//                read unsorted and put in the same order in memory
//
//   bench_sqlite --db=FILE --label=LABEL [--out=DIR] [google benchmark flags]
//
// The rows are the disc LABEL of FILE, read once into memory in the order they were written.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

QString g_db;
QString g_label;
QString g_outDir;

struct Row {
    QString volume, name, type, parent;  // as the scanner holds them
    QByteArray volume8, name8, type8, parent8;
    qint64 children = 0, size = 0;
};
std::vector<Row> g_rows;

// Closes the connection whatever happens; a null handle is fine.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
    bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    const char* Error() const { return db ? sqlite3_errmsg(db) : "cannot open"; }
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

enum IndexSet : int { kNoIndex, kParentOnly, kVolumeOnly, kBoth, kBothOrdered };

const char* const kTable =
    "CREATE TABLE CDDVD (Volume TEXT NOT NULL, Name TEXT NOT NULL, Type TEXT NOT NULL,"
    " Parent TEXT NOT NULL, Children INTEGER NOT NULL, Velicina INTEGER NOT NULL)";
const char* const kParentIndex = "CREATE INDEX CDDVD_Parent ON CDDVD (Parent)";
const char* const kVolumeIndex = "CREATE INDEX CDDVD_Volume ON CDDVD (Volume)";
// The alternative: keys that carry the whole listing order, so no query sorts.
const char* const kParentOrdered =
    "CREATE INDEX CDDVD_ParentOrder ON CDDVD (Parent, Type, Name COLLATE NOCASE, Name)";
const char* const kVolumeOrdered =
    "CREATE INDEX CDDVD_VolumeOrder ON CDDVD (Volume, Parent, Type, Name COLLATE NOCASE, Name)";

const char* const kReportQuery =
    "SELECT Name, Type, Parent, Children, Velicina FROM CDDVD WHERE Volume = ?"
    " ORDER BY Parent, Type, Name COLLATE NOCASE, Name, rowid";
const char* const kReportQueryUnsorted =
    "SELECT Name, Type, Parent, Children, Velicina FROM CDDVD WHERE Volume = ?";

bool CreateSchema(Connection& c, int indexes)
{
    if (!c.Exec(kTable))
        return false;
    switch (indexes) {
    case kParentOnly: return c.Exec(kParentIndex);
    case kVolumeOnly: return c.Exec(kVolumeIndex);
    case kBoth: return c.Exec(kParentIndex) && c.Exec(kVolumeIndex);
    case kBothOrdered: return c.Exec(kParentOrdered) && c.Exec(kVolumeOrdered);
    default: return true;
    }
}

const char* IndexName(int indexes)
{
    static const char* const names[] = {"no index", "Parent", "Volume", "Parent+Volume",
                                        "ordered Parent+Volume"};
    return names[indexes];
}

void RemoveFiles(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// Removes a scratch catalogue when the benchmark leaves, after its connections have closed.
struct ScratchFile {
    QString path;
    ~ScratchFile()
    {
        if (!path.isEmpty())
            RemoveFiles(path);
    }
};

// Args: index set, on disk (0 memory, 1 file), cache in MiB (0 the default), UTF-8 binding
// (0 binds the QString's UTF-16 as the scanner does), rollback journal (0 WAL as the
// catalogue uses, 1 the rollback journal, which writes each new page once instead of to the
// WAL and again at the checkpoint).
void BM_Insert(benchmark::State& state)
{
    const int indexes = int(state.range(0));
    const bool onDisk = state.range(1) != 0;
    const int cacheMiB = int(state.range(2));
    const bool utf8 = state.range(3) != 0;
    const bool rollbackJournal = state.range(4) != 0;
    const QString path = QDir(g_outDir).filePath(QStringLiteral("bench-insert.db"));
    const QByteArray target = onDisk ? QFile::encodeName(path) : QByteArray(":memory:");
    qint64 fileBytes = 0;

    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles(path);
        state.ResumeTiming();
        {
            Connection c;
            if (sqlite3_open(target.constData(), &c.db) != SQLITE_OK || (onDisk && !rollbackJournal && !c.Exec("PRAGMA journal_mode=WAL"))
                || !CreateSchema(c, indexes)) {
                state.SkipWithError(c.Error());
                return;
            }
            if (cacheMiB > 0) {
                const std::string pragma = "PRAGMA cache_size=-" + std::to_string(cacheMiB * 1024);
                c.Exec(pragma.c_str());
            }
            Statement insert;
            if (!c.Exec("BEGIN IMMEDIATE")
                || sqlite3_prepare_v2(c.db, "INSERT INTO CDDVD (Volume, Name, Type, Parent, Children, Velicina)"
                                            " VALUES (?, ?, ?, ?, ?, ?)", -1, &insert.stmt, nullptr) != SQLITE_OK) {
                state.SkipWithError(c.Error());
                return;
            }
            const auto bind16 = [&](int column, const QString& text) {
                sqlite3_bind_text16(insert.stmt, column, text.utf16(), int(text.size() * 2), SQLITE_STATIC);
            };
            const auto bind8 = [&](int column, const QByteArray& text) {
                sqlite3_bind_text(insert.stmt, column, text.constData(), int(text.size()), SQLITE_STATIC);
            };
            for (const Row& row : g_rows) {
                if (utf8) {
                    bind8(1, row.volume8); bind8(2, row.name8); bind8(3, row.type8); bind8(4, row.parent8);
                } else {
                    bind16(1, row.volume); bind16(2, row.name); bind16(3, row.type); bind16(4, row.parent);
                }
                sqlite3_bind_int64(insert.stmt, 5, row.children);
                sqlite3_bind_int64(insert.stmt, 6, row.size);
                const int rc = sqlite3_step(insert.stmt);
                sqlite3_reset(insert.stmt);
                if (rc != SQLITE_DONE) {
                    state.SkipWithError(c.Error());
                    return;
                }
            }
            sqlite3_finalize(insert.stmt);
            insert.stmt = nullptr;
            if (!c.Exec("COMMIT")) {
                state.SkipWithError(c.Error());
                return;
            }
        }  // closing checkpoints the WAL into the file, as the tool does on exit
        if (onDisk) {
            state.PauseTiming();
            fileBytes = QFileInfo(path).size();
            state.ResumeTiming();
        }
    }
    state.counters["rows"] = double(g_rows.size());
    state.counters["time_per_row"] =
        benchmark::Counter(double(g_rows.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (onDisk)
        state.counters["bytes_per_1M_rows"] = double(fileBytes) / double(g_rows.size()) * 1e6;
    std::string label = IndexName(indexes);
    label += onDisk ? ", file" : ", memory";
    if (cacheMiB > 0)
        label += ", cache " + std::to_string(cacheMiB) + " MiB";
    label += utf8 ? ", UTF-8 binding" : ", UTF-16 binding";
    if (onDisk)
        label += rollbackJournal ? ", rollback journal" : ", WAL";
    state.SetLabel(label);
    RemoveFiles(path);
}

// Args: 0 the report's query as it is, 1 with a 64 MiB cache, 2 without ORDER BY,
// 3 against a copy that also holds the ordered Volume index.
void BM_ReportQuery(benchmark::State& state)
{
    const int variant = int(state.range(0));
    QString path = g_db;
    ScratchFile scratch;
    if (variant == 3) {
        path = scratch.path = QDir(g_outDir).filePath(QStringLiteral("bench-ordered.db"));
        RemoveFiles(path);
        Connection copy;
        const QByteArray source = QFile::encodeName(g_db);
        const std::string vacuum = "VACUUM INTO '" + QFile::encodeName(path).toStdString() + "'";
        if (sqlite3_open_v2(source.constData(), &copy.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || !copy.Exec(vacuum.c_str())) {
            state.SkipWithError(copy.Error());
            return;
        }
        Connection ordered;
        if (sqlite3_open(QFile::encodeName(path).constData(), &ordered.db) != SQLITE_OK
            || !ordered.Exec(kVolumeOrdered)) {
            state.SkipWithError(ordered.Error());
            return;
        }
    }
    Connection c;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &c.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError(c.Error());
        return;
    }
    if (variant == 1)
        c.Exec("PRAGMA cache_size=-65536");
    Statement query;
    if (sqlite3_prepare_v2(c.db, variant == 2 ? kReportQueryUnsorted : kReportQuery, -1, &query.stmt, nullptr)
        != SQLITE_OK) {
        state.SkipWithError(c.Error());
        return;
    }
    const QByteArray label = g_label.toUtf8();
    qint64 rows = 0;
    bool sorted = false;
    for (auto _ : state) {
        rows = 0;
        sqlite3_bind_text(query.stmt, 1, label.constData(), int(label.size()), SQLITE_STATIC);
        while (sqlite3_step(query.stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(query.stmt, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(query.stmt, 2));
            ++rows;
        }
        sqlite3_reset(query.stmt);
    }
    // Whether SQLite still sorts: the query plan names a temporary b-tree when it does.
    Statement plan;
    const std::string explain = std::string("EXPLAIN QUERY PLAN ") + (variant == 2 ? kReportQueryUnsorted : kReportQuery);
    if (sqlite3_prepare_v2(c.db, explain.c_str(), -1, &plan.stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(plan.stmt) == SQLITE_ROW) {
            const auto detail = reinterpret_cast<const char*>(sqlite3_column_text(plan.stmt, 3));
            if (detail && std::strstr(detail, "TEMP B-TREE"))
                sorted = true;
        }
    }
    state.counters["rows"] = double(rows);
    static const char* const names[] = {"as is", "cache 64 MiB", "no ORDER BY", "ordered Volume index"};
    state.SetLabel(std::string(names[variant]) + (sorted ? ", sorts" : ", no sort"));
}

struct ReportRow {
    sqlite3_int64 rowid = 0;
    std::string name, type, parent;
    sqlite3_int64 children = 0, size = 0;
};

// SQLite's NOCASE: only ASCII letters fold.
int CompareNoCase(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        const int fx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
        const int fy = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (fx != fy)
            return fx - fy;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// ORDER BY Parent, Type, Name COLLATE NOCASE, Name, rowid, with BINARY as memcmp.
bool ReportOrder(const ReportRow& a, const ReportRow& b)
{
    if (int c = a.parent.compare(b.parent)) return c < 0;
    if (int c = a.type.compare(b.type)) return c < 0;
    if (int c = CompareNoCase(a.name, b.name)) return c < 0;
    if (int c = a.name.compare(b.name)) return c < 0;
    return a.rowid < b.rowid;
}

std::string ColumnText(sqlite3_stmt* stmt, int column)
{
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                       size_t(sqlite3_column_bytes(stmt, column)));
}

// The report's rows read without ORDER BY and sorted here; before timing, the order is
// checked against SQLite's own, row by row.
void BM_ReportSortInMemory(benchmark::State& state)
{
    Connection c;
    if (sqlite3_open_v2(QFile::encodeName(g_db).constData(), &c.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError(c.Error());
        return;
    }
    Statement query, expected;
    if (sqlite3_prepare_v2(c.db, "SELECT rowid, Name, Type, Parent, Children, Velicina FROM CDDVD WHERE Volume = ?",
                           -1, &query.stmt, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(c.db, "SELECT rowid FROM CDDVD WHERE Volume = ?"
                                    " ORDER BY Parent, Type, Name COLLATE NOCASE, Name, rowid",
                              -1, &expected.stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(c.Error());
        return;
    }
    const QByteArray label = g_label.toUtf8();
    const auto read = [&] {
        std::vector<ReportRow> rows;
        sqlite3_bind_text(query.stmt, 1, label.constData(), int(label.size()), SQLITE_STATIC);
        while (sqlite3_step(query.stmt) == SQLITE_ROW) {
            rows.push_back(ReportRow{sqlite3_column_int64(query.stmt, 0), ColumnText(query.stmt, 1),
                                     ColumnText(query.stmt, 2), ColumnText(query.stmt, 3),
                                     sqlite3_column_int64(query.stmt, 4), sqlite3_column_int64(query.stmt, 5)});
        }
        sqlite3_reset(query.stmt);
        std::sort(rows.begin(), rows.end(), ReportOrder);
        return rows;
    };

    const std::vector<ReportRow> sorted = read();
    sqlite3_bind_text(expected.stmt, 1, label.constData(), int(label.size()), SQLITE_STATIC);
    size_t i = 0;
    while (sqlite3_step(expected.stmt) == SQLITE_ROW) {
        if (i >= sorted.size() || sorted[i].rowid != sqlite3_column_int64(expected.stmt, 0)) {
            state.SkipWithError("the order differs from SQLite's");
            return;
        }
        ++i;
    }
    if (i != sorted.size()) {
        state.SkipWithError("the order differs from SQLite's");
        return;
    }

    size_t rows = 0;
    for (auto _ : state) {
        const std::vector<ReportRow> again = read();
        rows = again.size();
        benchmark::DoNotOptimize(again.data());
    }
    state.counters["rows"] = double(rows);
    state.SetLabel("no ORDER BY, std::sort, same order as SQLite's");
}

bool LoadRows()
{
    Connection c;
    if (sqlite3_open_v2(QFile::encodeName(g_db).constData(), &c.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return false;
    Statement query;
    if (sqlite3_prepare_v2(c.db, "SELECT Volume, Name, Type, Parent, Children, Velicina FROM CDDVD"
                                 " WHERE Volume = ? ORDER BY rowid", -1, &query.stmt, nullptr) != SQLITE_OK)
        return false;
    const QByteArray label = g_label.toUtf8();
    sqlite3_bind_text(query.stmt, 1, label.constData(), int(label.size()), SQLITE_STATIC);
    const auto text = [&](int column) {
        return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(query.stmt, column)),
                          sqlite3_column_bytes(query.stmt, column));
    };
    while (sqlite3_step(query.stmt) == SQLITE_ROW) {
        Row row;
        row.volume8 = text(0); row.name8 = text(1); row.type8 = text(2); row.parent8 = text(3);
        row.volume = QString::fromUtf8(row.volume8); row.name = QString::fromUtf8(row.name8);
        row.type = QString::fromUtf8(row.type8); row.parent = QString::fromUtf8(row.parent8);
        row.children = sqlite3_column_int64(query.stmt, 4);
        row.size = sqlite3_column_int64(query.stmt, 5);
        g_rows.push_back(std::move(row));
    }
    return !g_rows.empty();
}

}  // namespace

BENCHMARK(BM_Insert)
    ->ArgNames({"indexes", "file", "cacheMiB", "utf8", "rollback"})
    ->Args({kBoth, 1, 0, 0, 0})          // what a scan does today
    ->Args({kBoth, 0, 0, 0, 0})          // the same without the disk
    ->Args({kNoIndex, 1, 0, 0, 0})
    ->Args({kParentOnly, 1, 0, 0, 0})
    ->Args({kVolumeOnly, 1, 0, 0, 0})
    ->Args({kBoth, 1, 64, 0, 0})
    ->Args({kBoth, 1, 0, 1, 0})
    ->Args({kBoth, 1, 0, 0, 1})
    ->Args({kBothOrdered, 1, 0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReportQuery)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReportSortInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--db=", 5) == 0)
            g_db = QString::fromLocal8Bit(argv[i] + 5);
        else if (std::strncmp(argv[i], "--label=", 8) == 0)
            g_label = QString::fromLocal8Bit(argv[i] + 8);
        else if (std::strncmp(argv[i], "--out=", 6) == 0)
            g_outDir = QString::fromLocal8Bit(argv[i] + 6);
    }
    if (g_db.isEmpty() || g_label.isNull()) {
        std::fprintf(stderr, "usage: bench_sqlite --db=FILE --label=LABEL [--out=DIR] [benchmark flags]\n");
        return 2;
    }
    if (g_outDir.isEmpty())
        g_outDir = QFileInfo(g_db).absolutePath();
    if (!LoadRows()) {
        std::fprintf(stderr, "bench_sqlite: no rows of \"%s\" in %s\n", qPrintable(g_label), qPrintable(g_db));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
