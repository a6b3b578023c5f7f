// velorin-cli killed with SIGKILL while it renames, deletes or rescans a large disc: whatever
// the moment, the next reader finds the catalogue sound and exactly as it was before the
// command or as it is after it, never in between, its name index included.

#include "CatalogPeek.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velorin::testing;

namespace {

constexpr int kFolders = 120;
constexpr int kFilesPerFolder = 250;

// kFolders folders of kFilesPerFolder files holding `content`; the first `renamed` folders are
// named otherwise.
bool MakeBigTree(const QString& root, const QByteArray& content, int renamed = 0)
{
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = root + (f < renamed ? QStringLiteral("/e%1") : QStringLiteral("/d%1")).arg(f, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/f%1").arg(i)).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                return false;
            const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
            ::close(fd);
            if (!written)
                return false;
        }
    }
    return true;
}

// What a reader sees: each label with all its rows, and the name index that finds them.
QByteArray State(const QString& db)
{
    QByteArray state;
    for (const QString& label : Labels(db))
        state += label.toUtf8() + '\n' + RowsText(db, label) + '\n';
    return state + NameIndexState(db).toUtf8();
}

}  // namespace

class tst_KilledChanges : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedChangeIsBeforeOrAfter_data();
    void killedChangeIsBeforeOrAfter();
    void cleanupTestCase();

private:
    QTemporaryDir dir_;
    QString base_;     // SMALL and BIG
    QString changed_;  // the tree BIG is rescanned from: other sizes, so other rows
    QString partly_;   // BIG with half of its folders renamed: half of the rows kept
};

void tst_KilledChanges::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString small = dir_.filePath(QStringLiteral("small"));
    QVERIFY(WriteFile(small + QStringLiteral("/a.txt"), "aaaa"));
    const QString big = ScratchBase() + QStringLiteral("/velorin-killed-changes-%1").arg(::getpid());
    changed_ = big + QStringLiteral("-changed");
    QVERIFY(MakeBigTree(big, "x"));
    QVERIFY(MakeBigTree(changed_, "yy"));
    partly_ = big + QStringLiteral("-partly");
    QVERIFY(MakeBigTree(partly_, "x", kFolders / 2));
    base_ = dir_.filePath(QStringLiteral("base.db"));
    for (const auto& [source, label] : {std::pair{small, QStringLiteral("SMALL")}, std::pair{big, QStringLiteral("BIG")}}) {
        const Run add = Cli(base_, {QStringLiteral("add"), source, QStringLiteral("--label"), label});
        QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    }
    RemoveTree(big);
}

void tst_KilledChanges::cleanupTestCase()
{
    RemoveTree(changed_);
    RemoveTree(partly_);
}

void tst_KilledChanges::killedChangeIsBeforeOrAfter_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("rm") << QStringList{"rm", "BIG", "--yes"};
    QTest::newRow("rename") << QStringList{"rename", "BIG", "HUGE"};
    QTest::newRow("rescan") << QStringList{"rescan", "BIG", "@changed"};
    QTest::newRow("rescan keeping half") << QStringList{"rescan", "BIG", "@partly"};
    QTest::newRow("rescan under a new label") << QStringList{"rescan", "BIG", "@changed", "--label", "NEW BIG"};
    QTest::newRow("note") << QStringList{"note", "BIG", "a note"};
}

void tst_KilledChanges::killedChangeIsBeforeOrAfter()
{
    QFETCH(QStringList, args);
    args.replaceInStrings(QStringLiteral("@changed"), changed_);
    args.replaceInStrings(QStringLiteral("@partly"), partly_);

    // The two states a reader may find: as before, and as after a whole run.
    const QByteArray before = State(base_);
    const QString reference = dir_.filePath(QStringLiteral("reference.db"));
    QFile::remove(reference);
    QVERIFY(QFile::copy(base_, reference));
    const Run whole = Cli(reference, args);
    QVERIFY2(whole.exitCode == 0, qPrintable(Describe(whole)));
    const QByteArray after = State(reference);
    QVERIFY(after != before || args.first() == QLatin1String("note"));
    qInfo("a whole run takes %lld ms", whole.elapsedMs);

    // Kills spread over the run's time, from at once to past its end.
    const QString db = dir_.filePath(QStringLiteral("catalogue.db"));
    int killedMidway = 0;
    for (const double fraction : {0.0, 0.05, 0.15, 0.3, 0.5, 0.7, 0.85, 1.0, 1.5}) {
        QFile::remove(db);
        QFile::remove(db + QStringLiteral("-journal"));
        QVERIFY(QFile::copy(base_, db));
        QProcess process;
        process.start(QStringLiteral(VELORIN_CLI), QStringList{QStringLiteral("--db"), db} + args);
        QVERIFY(process.waitForStarted());
        QThread::usleep(static_cast<unsigned long>(double(whole.elapsedMs) * 1000.0 * fraction));
        process.kill();
        QVERIFY(process.waitForFinished(30000));
        const bool killed = process.exitStatus() == QProcess::CrashExit;
        killedMidway += killed && QFile::exists(db + QStringLiteral("-journal"));

        // velorin-cli itself is the first to open the file afterwards.
        const Run check = Cli(db, {QStringLiteral("check")});
        QVERIFY2(check.exitCode == 0, qPrintable(QStringLiteral("at %1: %2").arg(fraction).arg(Describe(check))));
        QCOMPARE(Integrity(db), QStringLiteral("ok"));
        QCOMPARE(NameIndexStrays(db), 0);
        const QByteArray state = State(db);
        QVERIFY2(state == before || state == after,
                 qPrintable(QStringLiteral("killed at %1 of the run: neither before nor after").arg(fraction)));
        if (!killed)
            QCOMPARE(state, after);
    }
    qInfo("%d of the kills left a transaction to roll back", killedMidway);
}

QTEST_GUILESS_MAIN(tst_KilledChanges)
#include "tst_KilledChanges.moc"
