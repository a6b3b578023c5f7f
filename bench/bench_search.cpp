// Finding names: the store's own index (CatalogStore::Find) on a catalogue made by
// make-catalogue, and the other index forms tried, on the same names:
//  - FTS5 with the trigram tokenizer (external content, detail=none: the smallest FTS5 index
//    that answers substring queries; each trigram a term, ANDed), kept by a trigger;
//  - a plain scan of a compact column of folded names, in C++.
// The insert cost of each form is measured on the first 100,000 names (what one add of a
// 100,000-file tree would pay), the queries on all names of the catalogue.
//
//   bench_search --db=FILE [--forms] [Google Benchmark flags]

#include "catalog/CatalogStore.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using namespace velorin;

namespace {

QString g_db;

void Find(benchmark::State& state, const char* pattern, int limit)
{
    const auto store = CatalogStoreAt(g_db);
    SearchQuery query{QString::fromUtf8(pattern)};
    query.limit = limit;
    size_t hits = 0;
    for (auto _ : state) {
        auto found = store->Find(query);
        if (!found) {
            state.SkipWithError(qPrintable(found.error()));
            return;
        }
        hits = found->hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}

// How long a search that reads every name takes to give up once its asker stops it (the Find
// window at the next key): the search runs on a thread of its own, is stopped 200 ms in,
// and the time from the stop to its return is what is measured.
void FindStopped(benchmark::State& state, const char* pattern)
{
    const auto store = CatalogStoreAt(g_db);
    for (auto _ : state) {
        SearchQuery query{QString::fromUtf8(pattern)};
        query.limit = 1000;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        query.stop = stop;
        std::atomic<bool> stopped{false};
        std::thread search([&] { stopped = !store->Find(query).ok(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto at = std::chrono::steady_clock::now();
        stop->store(true);
        search.join();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
        if (!stopped) {
            state.SkipWithError("the search ended before it was stopped");
            return;
        }
    }
}

// The names of the catalogue, as UTF-8, in the order of their numbers.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    sqlite3_open_v2(qPrintable(g_db), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM entries WHERE parent IS NOT NULL ORDER BY id", -1, &rows, nullptr);
    while (sqlite3_step(rows) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return names;
}

const std::vector<std::string>& AllNames()
{
    static const std::vector<std::string> names = Names();
    return names;
}

void Exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        fprintf(stderr, "%s: %s\n", sql, message);
        sqlite3_free(message);
    }
}

// A file catalogue of `count` names (entries table only) with the FTS5 index or none.
sqlite3* Build(const char* path, size_t count, bool fts)
{
    std::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path, &db);
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db, "CREATE TABLE entries (id INTEGER PRIMARY KEY, parent INTEGER, name TEXT NOT NULL)");
    if (fts) {
        Exec(db, "CREATE VIRTUAL TABLE names USING fts5(name, content='entries', content_rowid='id',"
                 " tokenize='trigram', detail='none')");
        Exec(db, "CREATE TRIGGER entries_names AFTER INSERT ON entries BEGIN"
                 " INSERT INTO names (rowid, name) VALUES (new.id, new.name); END");
    }
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO entries (parent, name) VALUES (?, ?)", -1, &insert, nullptr);
    const auto& names = AllNames();
    for (size_t i = 0; i < count && i < names.size(); ++i) {
        sqlite3_bind_int64(insert, 1, qint64(i / 50));
        sqlite3_bind_text(insert, 2, names[i].data(), int(names[i].size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    return db;
}

void BM_Insert100k(benchmark::State& state, bool fts)
{
    for (auto _ : state) {
        sqlite3* db = Build("bench-search-insert.db", 100000, fts);
        sqlite3_close(db);
    }
    std::remove("bench-search-insert.db");
}

void BM_Fts5(benchmark::State& state, const char* match, int limit)
{
    static sqlite3* db = nullptr;
    static qint64 bytesPerEntry = 0;
    if (db == nullptr) {
        db = Build("bench-search-fts5.db", AllNames().size(), true);
        Exec(db, "INSERT INTO names (names) VALUES ('optimize')");
        sqlite3_stmt* size = nullptr;
        sqlite3_prepare_v2(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", -1, &size, nullptr);
        sqlite3_step(size);
        const qint64 whole = sqlite3_column_int64(size, 0);
        sqlite3_finalize(size);
        sqlite3* plain = Build("bench-search-plain.db", AllNames().size(), false);
        sqlite3_prepare_v2(plain, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", -1, &size, nullptr);
        sqlite3_step(size);
        bytesPerEntry = (whole - sqlite3_column_int64(size, 0)) / qint64(AllNames().size());
        sqlite3_finalize(size);
        sqlite3_close(plain);
        std::remove("bench-search-plain.db");
    }
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM names WHERE names MATCH ? LIMIT ?", -1, &query, nullptr);
    size_t hits = 0;
    for (auto _ : state) {
        sqlite3_bind_text(query, 1, match, -1, SQLITE_STATIC);
        sqlite3_bind_int(query, 2, limit);
        hits = 0;
        while (sqlite3_step(query) == SQLITE_ROW)
            ++hits;
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    state.counters["hits"] = double(hits);
    state.counters["index_bytes_per_entry"] = double(bytesPerEntry);
}

void BM_PlainScan(benchmark::State& state, const char* pattern)
{
    // The compact column at its most compact: every folded name in one buffer in memory, one
    // after another, searched with memmem (no SQLite in the way at all).
    static std::string folded;
    if (folded.empty()) {
        for (const std::string& name : AllNames()) {
            folded += QString::fromUtf8(name).toCaseFolded().toStdString();
            folded += '\n';
        }
    }
    const QByteArray wanted = QString::fromUtf8(pattern).toCaseFolded().toUtf8();
    size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        const char* at = folded.data();
        const char* end = at + folded.size();
        while (const void* found = memmem(at, size_t(end - at), wanted.data(), size_t(wanted.size()))) {
            ++hits;
            at = static_cast<const char*>(std::memchr(found, '\n', size_t(end - static_cast<const char*>(found)))) + 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool forms = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--db=", 5) == 0)
            g_db = QString::fromLocal8Bit(argv[i] + 5);
        else if (std::strcmp(argv[i], "--forms") == 0)
            forms = true;
        else
            rest.push_back(argv[i]);
    }
    if (g_db.isEmpty()) {
        fprintf(stderr, "usage: bench_search --db=FILE [--forms] [benchmark flags]\n");
        return 2;
    }
    // The rare piece is a counter that make-catalogue gives a handful of names; the common
    // one is in about one name in twenty.
    benchmark::RegisterBenchmark("Find/rare_5_chars", Find, "73519", 1000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Find/common_3_chars_limit_1000", Find, "hol", 1000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Find/glob_iso_limit_1000", Find, "*.iso", 1000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FindStopped/two_chars", FindStopped, "qx")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("FindStopped/common_word", FindStopped, "e")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("Find/glob_iso_all", Find, "*.iso", 0)->Unit(benchmark::kMillisecond)->Iterations(3);
    if (forms) {
        benchmark::RegisterBenchmark("Insert100k/plain", BM_Insert100k, false)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark("Insert100k/fts5_trigram", BM_Insert100k, true)->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark("Fts5/rare_5_chars", BM_Fts5, "\"735\" \"351\" \"519\"", 1000000000)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Fts5/common_3_chars_limit_1000", BM_Fts5, "\"hol\"", 1000)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("PlainScan/rare_5_chars", BM_PlainScan, "73519")->Unit(benchmark::kMillisecond);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
