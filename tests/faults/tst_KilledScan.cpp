// velorin-cli killed with SIGKILL in the middle of adding a large folder, as a crash or the
// system's out-of-memory killer would end it: the catalogue stays sound, the disc before it is
// untouched, nothing of the half-scanned disc is left, and the disc then goes in whole.

#include "CatalogPeek.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace velorin::testing;

namespace {

// A full add should take at least this long, so that the kill points lie well apart.
constexpr qint64 kWantedAddMs = 1000;
constexpr int kFilesPerFolder = 250;
constexpr int kMaxFiles = 150000;
// Pages of the open transaction that SQLite had to move out of its cache into the journal:
// the add was writing the disc's rows when the journal grew past this.
constexpr qint64 kJournalHoldsRows = 256 * 1024;

// Empty files in folders of kFilesPerFolder, folders numbered from `firstFolder`.
bool AddFolders(const QString& root, int firstFolder, int folders)
{
    for (int f = firstFolder; f < firstFolder + folders; ++f) {
        const QByteArray folder = QFile::encodeName(root + QStringLiteral("/d%1").arg(f, 4, 10, QLatin1Char('0')));
        if (::mkdir(folder.constData(), 0755) != 0)
            return false;
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
        if (dir < 0)
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const int fd = ::openat(dir, QByteArray("f" + QByteArray::number(i)).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) {
                ::close(dir);
                return false;
            }
            ::close(fd);
        }
        ::close(dir);
    }
    return true;
}

qint64 SizeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

}  // namespace

class tst_KilledScan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killsAtAnyPointLoseNothing();

private:
    QTemporaryDir dir_;
    QString big_;
    QString small_;
    QString base_;  // a catalogue holding the small disc only
    QStringList smallRows_;
    qint64 smallGrams_ = 0;  // rows of the name index for SMALL
    QByteArray bigRows_;  // as RowsText gives them
        qint64 addMs_ = 0;
};

void tst_KilledScan::initTestCase()
{
    QVERIFY(dir_.isValid());
    small_ = dir_.filePath(QStringLiteral("small"));
    QVERIFY(WriteFile(small_ + QStringLiteral("/A/a.txt"), "aaaa"));
    QVERIFY(WriteFile(small_ + QStringLiteral("/b.txt"), "bb"));
    base_ = dir_.filePath(QStringLiteral("base.db"));
    const Run small = Cli(base_, {QStringLiteral("add"), small_, QStringLiteral("--label"), QStringLiteral("SMALL")});
    QVERIFY2(small.exitCode == 0, qPrintable(Describe(small)));
    smallRows_ = Rows(base_, QStringLiteral("SMALL"));
    QCOMPARE(smallRows_.size(), 3);
    smallGrams_ = Number(base_, QStringLiteral("SELECT count(*) FROM name_lists"));
    QVERIFY(smallGrams_ > 0);

    // Grow the tree until a whole add takes long enough on this machine and this build.
    big_ = dir_.filePath(QStringLiteral("big"));
    QVERIFY(QDir().mkpath(big_));
    int folders = 0;
    int more = 160;  // 40,000 files
    for (;;) {
        QVERIFY(AddFolders(big_, folders, more));
        folders += more;
        const QString reference = dir_.filePath(QStringLiteral("reference-%1.db").arg(folders));
        const Run add = Cli(reference, {QStringLiteral("add"), big_, QStringLiteral("--label"), QStringLiteral("BIG")});
        QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
        addMs_ = add.elapsedMs;
        bigRows_ = RowsText(reference, QStringLiteral("BIG"));
        QFile::remove(reference);
        const int files = folders * kFilesPerFolder;
        if (addMs_ >= kWantedAddMs || files >= kMaxFiles)
            break;
        // Aim a little past the wanted time: the add grows about linearly with the files.
        const double wanted = double(files) * (1.3 * kWantedAddMs) / double(std::max<qint64>(addMs_, 1));
        more = std::clamp(int(wanted / kFilesPerFolder) - folders, 40, (kMaxFiles / kFilesPerFolder) - folders);
    }
    QCOMPARE(bigRows_.count('\n') + 1, folders * (kFilesPerFolder + 1));
    qInfo("%d files in %d folders; a whole add takes %lld ms", folders * kFilesPerFolder, folders, addMs_);
}

void tst_KilledScan::killsAtAnyPointLoseNothing()
{
    // One catalogue through all the kills, as on a machine that keeps crashing: each add meets
    // what the kill before it left behind.
    const QString db = dir_.filePath(QStringLiteral("catalogue.db"));
    QVERIFY(QFile::copy(base_, db));
    // What the add has put on disk so far: pages spilled into the file itself, and the
    // journal beside it (a rollback journal, or a write-ahead one).
    const qint64 baseSize = SizeOf(db);
    const auto written = [&] {
        return SizeOf(db) - baseSize + SizeOf(db + QStringLiteral("-journal")) + SizeOf(db + QStringLiteral("-wal"));
    };

    struct Point {
        const char* name;
        double fraction;  // of a whole add's time; < 0: once the journal holds rows
    };
    const Point points[] = {{"early", 0.10}, {"middle", 0.50}, {"late", 0.90}, {"rows half written", -1.0}};
    for (const Point& point : points) {
        QProcess add;
        add.start(QStringLiteral(VELORIN_CLI), {QStringLiteral("--db"), db, QStringLiteral("add"), big_,
                                                QStringLiteral("--label"), QStringLiteral("BIG")});
        QVERIFY(add.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        if (point.fraction >= 0) {
            QThread::msleep(static_cast<unsigned long>(double(addMs_) * point.fraction));
        } else {
            while (add.state() == QProcess::Running && written() < kJournalHoldsRows
                   && clock.elapsed() < 20 * addMs_ + 10000)
                QThread::usleep(500);
        }
        const qint64 journalAtKill = written();
        add.kill();  // SIGKILL: no handler, no clean-up of any kind
        QVERIFY(add.waitForFinished(30000));
        const bool killed = add.exitStatus() == QProcess::CrashExit;
        qInfo("%s: %s after %lld ms with %lld bytes written", point.name,
              killed ? "killed" : "finished", clock.elapsed(), journalAtKill);
        if (point.fraction < 0)
            QVERIFY2(killed && journalAtKill >= kJournalHoldsRows, "the add ended before its rows reached the disk");

        // The program is the first to open the file after the kill.
        const Run discs = Cli(db, {QStringLiteral("discs"), QStringLiteral("--json")});
        QVERIFY2(discs.exitCode == 0, qPrintable(Describe(discs)));
        QStringList listed;
        for (const auto& disc : QJsonDocument::fromJson(discs.out).array())
            listed << disc.toObject().value(QStringLiteral("label")).toString();

        QCOMPARE(Integrity(db), QStringLiteral("ok"));
        QCOMPARE(Rows(db, QStringLiteral("SMALL")), smallRows_);
        // The name index holds nothing of a disc that is not there, and SMALL's as it was.
        QCOMPARE(NameIndexStrays(db), 0);
        const QByteArray big = RowsText(db, QStringLiteral("BIG"));
        if (big.isEmpty())
            QCOMPARE(Number(db, QStringLiteral("SELECT count(*) FROM name_lists")), smallGrams_);
        if (killed && point.fraction < 0) {
            // Part of the disc was in the journal, uncommitted: none of it may count.
            QCOMPARE(big, QByteArray());
        } else if (!big.isEmpty()) {
            // Killed after the commit (the machine ran faster than when timed): all of it then.
            QVERIFY2(big == bigRows_, "the killed add left part of the disc");
        }
        const QStringList labels = big.isEmpty() ? QStringList{QStringLiteral("SMALL")}
                                                 : QStringList{QStringLiteral("BIG"), QStringLiteral("SMALL")};
        QCOMPARE(listed, labels);
        QCOMPARE(Labels(db), labels);
        if (!big.isEmpty()) {
            // Nothing left to kill in this catalogue: go on with a fresh one.
            QVERIFY(QFile::remove(db));
            QVERIFY(QFile::copy(base_, db));
        }
    }

    // After all that the disc goes in whole.
    const Run again = Cli(db, {QStringLiteral("add"), big_, QStringLiteral("--label"), QStringLiteral("BIG")});
    QVERIFY2(again.exitCode == 0, qPrintable(Describe(again)));
    QVERIFY(RowsText(db, QStringLiteral("BIG")) == bigRows_);
    QCOMPARE(Rows(db, QStringLiteral("SMALL")), smallRows_);
    QCOMPARE(Integrity(db), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(tst_KilledScan)
#include "tst_KilledScan.moc"
