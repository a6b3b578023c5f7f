#pragma once
// Discs for the scanner's tests: folder trees made on the fly, real ISO images made from them
// with xorriso, the rows a catalogue file holds in the order they were written, and a scan
// host that records what the scanner asked of it.

#include "CatalogEntry.h"
#include "CataloguePeek.h"
#include "FileSystemObject.h"
#include "ScanHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUuid>

#include <functional>

namespace fixtures {

// Builds a tree under `root` from entries "A/B/" (a folder) or "A/b1.txt:10" (a file of 10
// bytes, filled with 'x'); the folders on the way are made too.
inline bool MakeTree(const QString& root, const QStringList& entries)
{
    QDir dir(root);
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!dir.mkpath(entry))
                return false;
            continue;
        }
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        const QString path = colon < 0 ? entry : entry.left(colon);
        const qint64 size = colon < 0 ? 0 : entry.mid(colon + 1).toLongLong();
        const QFileInfo info(dir.filePath(path));
        if (!dir.mkpath(info.path()))
            return false;
        QFile file(info.filePath());
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size)
            return false;
    }
    return true;
}

// A real ISO 9660 image of `tree` with Joliet and Rock Ridge names and the given label.
inline bool MakeIso(const QString& tree, const QString& label, const QString& isoPath)
{
    QProcess xorriso;
    xorriso.start(QStringLiteral("xorriso"),
                  {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-quiet"),
                   QStringLiteral("-V"), label, QStringLiteral("-J"), QStringLiteral("-R"),
                   QStringLiteral("-o"), isoPath, tree});
    if (!xorriso.waitForFinished(60000) || xorriso.exitStatus() != QProcess::NormalExit ||
        xorriso.exitCode() != 0) {
        qWarning("xorriso failed: %s", xorriso.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A machine without optical drives below `base`: an empty sysfs, /dev and mount table. Tests
// add fake drives to the same folders.
inline velorin::SystemPaths NoOpticalDrives(const QString& base)
{
    velorin::SystemPaths paths;
    paths.sysBlock = base + QStringLiteral("/sys");
    paths.mounts = base + QStringLiteral("/mounts");
    paths.dev = base + QStringLiteral("/dev");
    QDir().mkpath(paths.sysBlock);
    QDir().mkpath(paths.dev);
    QFile mounts(paths.mounts);
    if (!mounts.exists() && mounts.open(QIODevice::WriteOnly))
        mounts.close();
    return paths;
}

using peek::Exec;
using peek::RowCount;
using peek::Rows;
using peek::WithConnection;

using Problems = QList<velorin::ScanProblem>;

// A message box a window showed.
struct Message {
    QString text;
    int style;
    bool operator==(const Message&) const = default;
};

inline QString Describe(const Problems& problems)
{
    QStringList parts;
    for (const velorin::ScanProblem problem : problems)
        parts << QString::number(int(problem));
    return QStringLiteral("problems ") + parts.join(QStringLiteral(", "));
}

class RecordingHost : public velorin::ScanHost {
public:
    Problems problems;
    QStringList reasons;
    int eventRounds = 0;
    std::function<void()> onEvents;  // runs inside the scan, after a file row
    int stopAfterRound = 0;          // asks to stop from this round of events on; 0 never

    void Problem(velorin::ScanProblem problem, const QString& reason) override
    {
        problems.append(problem);
        reasons << reason;
    }
    void ProcessEvents() override
    {
        ++eventRounds;
        if (onEvents)
            onEvents();
    }
    bool StopRequested() override { return stopAfterRound > 0 && eventRounds >= stopAfterRound; }
};

}  // namespace fixtures


namespace QTest {
template <>
inline char* toString(const fixtures::Message& m)
{
    return qstrdup(qPrintable(QStringLiteral("%1 (%2)").arg(m.text).arg(m.style)));
}
}  // namespace QTest
