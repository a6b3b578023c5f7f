// Scans a folder into a catalogue and kills itself part-way, as a crash or a power cut would:
//   scan_killed_midway CATALOGUE FOLDER LABEL FILES
// dies by SIGKILL right after the FILES-th file row.

#include "catalog/CatalogStore.h"
#include "files/FileSystemObject.h"
#include "progress/ProgressValue.h"
#include "scanner/DiscScanner.h"
#include "scanner/ScanHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

class KillingHost : public velorin::ScanHost {
public:
    explicit KillingHost(int files) : files_(files) {}
    void Problem(velorin::ScanProblem problem, const QString& reason) override
    {
        std::printf("problem %d: %s\n", int(problem), qPrintable(reason));
    }
    void ProcessEvents() override
    {
        if (++written_ < files_)
            return;
        std::printf("files written: %d\n", written_);
        std::fflush(stdout);
        std::raise(SIGKILL);
    }

private:
    int files_;
    int written_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    QTemporaryDir noDrives;
    velorin::SystemPaths paths;
    paths.sysBlock = noDrives.path();
    paths.dev = noDrives.path();
    paths.mounts = noDrives.filePath(QStringLiteral("mounts"));
    velorin::FileSystemObject fileSystem(paths);
    const auto store = velorin::CatalogStoreAt(args.at(1));
    auto drive = fileSystem.AttachFolder(args.at(2), args.at(3));
    if (!drive)
        return 3;
    velorin::ProgressValue progress;
    KillingHost host(args.at(4).toInt());
    velorin::DiscScanner scanner(fileSystem, *store, progress, host);
    scanner.ScanFolder(drive->RootPath());
    std::printf("not killed\n");
    return 1;
}
