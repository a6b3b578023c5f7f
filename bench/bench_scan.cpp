// Where the time of adding a folder tree goes, layer by layer, all in one process:
//   BM_SyscallWalk/TREE  readdir + fstatat over the tree, what find does (the floor)
//   BM_FolderWalk/TREE   the file-system layer alone: every call the scanner makes, no rows
//   BM_Scan/TREE/0       the disc scanner into a catalogue on a memory file system (/dev/shm)
//   BM_Scan/TREE/1       the disc scanner into a new catalogue file, as velorin-cli add does
//
//   bench_scan --tree=DIR [--tree=DIR2 ...] [--out=DIR] [google benchmark flags]
//
// TREE is the folder's own name. Given two trees, run with
// --benchmark_enable_random_interleaving=true so that a change in the machine's load falls
// on both alike.

#include "catalog/CatalogStore.h"
#include "files/FileSystemObject.h"
#include "progress/ProgressValue.h"
#include "scanner/DiscScanner.h"
#include "scanner/ScanHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velorin;

namespace {

std::vector<QString> g_trees;
QString g_outDir;
const QString kLabel = QStringLiteral("BENCH");

class QuietHost : public ScanHost {
public:
    void Problem(ScanProblem problem, const QString& reason) override
    {
        failure = QStringLiteral("problem %1: ").arg(int(problem)) + reason;
    }
    void ProcessEvents() override { ++events; }
    QString failure;
    qint64 events = 0;
};

struct WalkCount {
    qint64 entries = 0;
    quint64 bytes = 0;
};

// Depth first with one open descriptor per level, names relative to it: no path building.
bool SyscallWalk(int dirFd, WalkCount& count)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        ++count.entries;
        count.bytes += quint64(st.st_size);
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ok = (sub >= 0 && SyscallWalk(sub, count)) && ok;
        }
    }
    ::closedir(dir);
    return ok;
}

void BM_SyscallWalk(benchmark::State& state, const QString& tree)
{
    const QByteArray root = QFile::encodeName(tree);
    WalkCount count;
    for (auto _ : state) {
        count = {};
        const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || !SyscallWalk(fd, count)) {
            state.SkipWithError("cannot walk the tree");
            return;
        }
    }
    state.counters["entries"] = double(count.entries);
}

// The scanner's own sequence: a folder's sub-folders are listed once, by its parent, which
// needs their count for the Children column.
bool FolderWalk(const Folder& folder, std::vector<Folder> subFolders, WalkCount& count)
{
    for (const Folder& sub : subFolders) {
        auto grandChildren = sub.SubFolders();
        auto size = sub.Size();
        if (!grandChildren || !size)
            return false;
        ++count.entries;
        if (!FolderWalk(sub, std::move(*grandChildren), count))
            return false;
    }
    auto files = folder.Files();
    if (!files)
        return false;
    for (const File& file : *files) {
        count.bytes += file.Size();
        ++count.entries;
    }
    return true;
}

void BM_FolderWalk(benchmark::State& state, const QString& tree)
{
    FileSystemObject fileSystem;
    auto drive = fileSystem.AttachFolder(tree, kLabel);
    if (!drive) {
        state.SkipWithError(qPrintable(drive.error()));
        return;
    }
    WalkCount count;
    for (auto _ : state) {
        count = {};
        // Asking for the root starts a new walk, so no iteration reuses the sizes of the last.
        auto root = fileSystem.GetFolder(drive->RootPath());
        auto listed = root ? root->SubFolders() : Result<std::vector<Folder>>(Error{});
        if (!root || !root->Size() || !listed || !FolderWalk(*root, std::move(*listed), count)) {
            state.SkipWithError("cannot walk the tree");
            return;
        }
    }
    state.counters["entries"] = double(count.entries);
}

void RemoveCatalogue(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

void BM_Scan(benchmark::State& state, const QString& tree)
{
    const bool onDisk = state.range(0) != 0;
    // The store takes only files; one in memory is on /dev/shm where there is one.
    const QString memoryDir = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : g_outDir;
    const QString path = QDir(onDisk ? g_outDir : memoryDir).filePath(QStringLiteral("bench-scan.db"));
    FileSystemObject fileSystem;
    auto drive = fileSystem.AttachFolder(tree, kLabel);
    if (!drive) {
        state.SkipWithError(qPrintable(drive.error()));
        return;
    }
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RemoveCatalogue(path);
        state.ResumeTiming();
        // A new store for every run: each add starts from an empty catalogue, as in the tool.
        const auto store = CatalogStoreAt(path);
        ProgressValue progress;
        QuietHost host;
        DiscScanner scanner(fileSystem, *store, progress, host);
        if (!Added(scanner.ScanFolder(drive->RootPath()))) {
            state.SkipWithError(qPrintable(host.failure));
            return;
        }
        state.PauseTiming();
        auto counted = store->CountVolumeEntries(kLabel);
        rows = counted ? *counted : -1;
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.SetLabel(onDisk ? "catalogue file" : "catalogue on /dev/shm");
    RemoveCatalogue(path);
}

}  // namespace


int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--tree=", 7) == 0)
            g_trees.push_back(QFileInfo(QString::fromLocal8Bit(argv[i] + 7)).absoluteFilePath());
        else if (std::strncmp(argv[i], "--out=", 6) == 0)
            g_outDir = QString::fromLocal8Bit(argv[i] + 6);
    }
    if (g_trees.empty()) {
        std::fprintf(stderr, "usage: bench_scan --tree=DIR [--tree=DIR2 ...] [--out=DIR] [benchmark flags]\n");
        return 2;
    }
    for (const QString& tree : g_trees) {
        if (!QFileInfo(tree).isDir()) {
            std::fprintf(stderr, "bench_scan: %s is not a folder\n", qPrintable(tree));
            return 2;
        }
        const std::string name = QFileInfo(tree).fileName().toStdString();
        benchmark::RegisterBenchmark(("BM_SyscallWalk/" + name).c_str(), BM_SyscallWalk, tree)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_FolderWalk/" + name).c_str(), BM_FolderWalk, tree)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_Scan/" + name).c_str(), BM_Scan, tree)
            ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    if (g_outDir.isEmpty())
        g_outDir = QFileInfo(g_trees.front()).absolutePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
