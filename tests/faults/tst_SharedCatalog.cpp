// A catalogue that other programs and users have their hands on: readers while another
// velorin-cli rescans a large disc back and forth, journals planted beside the file by another
// user, and a catalogue on a read-only medium beside the journal of an unfinished change.

#include "CatalogPeek.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace velorin::testing;

namespace {

constexpr int kFolders = 100;

// `files` files in each of kFolders folders, named with `prefix`, each `size` bytes.
bool MakeTree(const QString& root, const char* prefix, int files, int size)
{
    const QByteArray content(size, 'x');
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = root + QStringLiteral("/d%1").arg(f, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < files; ++i) {
            const QByteArray path = QFile::encodeName(folder + QStringLiteral("/%1%2").arg(QLatin1String(prefix)).arg(i));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const bool written = ::write(fd, content.constData(), size_t(size)) == size;
            ::close(fd);
            if (!written)
                return false;
        }
    }
    return true;
}

// The journal a writer of `catalogue` leaves while it changes every disc: the pages as they
// were, written out because the change outgrew the page cache. The change is rolled back.
QByteArray JournalOfAChange(const QString& catalogue)
{
    QByteArray journal;
    WithConnection(catalogue, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA cache_size = 1")) || !query.exec(QStringLiteral("BEGIN"))
            || !query.exec(QStringLiteral("UPDATE entries SET name = name || '-changed'"))
            || !query.exec(QStringLiteral("UPDATE discs SET note = 'changed'")))
            return;
        journal = ReadAll(catalogue + QStringLiteral("-journal"));
        query.exec(QStringLiteral("ROLLBACK"));
    });
    return journal;
}

}  // namespace

class tst_SharedCatalog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readersBesideARescanningWriter();
    void plantedJournalIsNeverPlayedBack_data();
    void plantedJournalIsNeverPlayedBack();
    void readOnlyMediumWithAnUnfinishedChange();

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    QString db_;
    QString mounted_;
};

void tst_SharedCatalog::init()
{
    tmp_ = std::make_unique<QTemporaryDir>(ScratchBase() + QStringLiteral("/tst_SharedCatalog-XXXXXX"));
    QVERIFY(tmp_->isValid());
    db_ = tmp_->filePath(QStringLiteral("Velorin.db"));
}

void tst_SharedCatalog::cleanup()
{
    if (!mounted_.isEmpty())
        QProcess::execute(QStringLiteral("umount"), {mounted_});
    mounted_.clear();
    tmp_.reset();
}

void tst_SharedCatalog::readersBesideARescanningWriter()
{
    // Two committed states of one disc, each large enough that a reader's walk and a writer's
    // commit overlap: A (30,000 files) and B (28,000 other files of another size).
    const QString a = tmp_->filePath(QStringLiteral("a"));
    const QString b = tmp_->filePath(QStringLiteral("b"));
    QVERIFY(MakeTree(a, "f", 300, 1));
    QVERIFY(MakeTree(b, "g", 280, 2));
    const Run added = Cli(db_, {QStringLiteral("add"), a, QStringLiteral("--label"), QStringLiteral("DISC")});
    QVERIFY2(added.exitCode == 0, qPrintable(Describe(added)));

    const QString report = tmp_->filePath(QStringLiteral("report.txt"));
    const QList<QStringList> reads{
        {QStringLiteral("export"), QStringLiteral("DISC"), report},
        {QStringLiteral("find"), QStringLiteral("29")},
        {QStringLiteral("ls"), QStringLiteral("DISC\\d0050")},
        {QStringLiteral("check")},
        {QStringLiteral("discs")},
    };
    // What a read shows: its exit, its output and, for export, the report.
    const auto read = [&](const QStringList& command) {
        QFile::remove(report);
        const Run run = Cli(db_, command);
        // What check says of the file's free pages follows its history of writes, not the disc.
        QByteArray out = run.out;
        if (const qsizetype at = out.indexOf("free space: "); at >= 0)
            out.remove(at, out.indexOf('\n', at) - at + 1);
        return QByteArray::number(run.exitCode) + '\n' + run.err.toUtf8() + '\n' + out + '\n' + ReadAll(report);
    };
    const auto readAll = [&] {
        QList<QByteArray> seen;
        for (const QStringList& command : reads)
            seen << read(command);
        return seen;
    };
    const auto rescan = [&](const QString& source) {
        const Run run = Cli(db_, {QStringLiteral("rescan"), QStringLiteral("DISC"), source});
        return run.exitCode == 0;
    };
    const QList<QByteArray> stateA = readAll();
    QVERIFY(rescan(b));
    const QList<QByteArray> stateB = readAll();
    QVERIFY(rescan(a));
    QCOMPARE(readAll(), stateA);
    for (int i = 0; i < reads.size(); ++i) {
        QVERIFY2(stateA[i].startsWith("0\n"), stateA[i].left(500).constData());
        QVERIFY2(stateB[i].startsWith("0\n"), stateB[i].left(500).constData());
        if (reads[i].first() != QLatin1String("check"))
            QVERIFY2(stateA[i] != stateB[i], qPrintable(reads[i].join(u' ')));
    }

    // Another velorin-cli rescans the disc to B and back to A until told to stop, counting
    // its commits.
    const QString stop = tmp_->filePath(QStringLiteral("stop"));
    const QString commits = tmp_->filePath(QStringLiteral("commits"));
    QProcess writer;
    writer.setProgram(QStringLiteral("/bin/sh"));
    writer.setArguments({QStringLiteral("-c"),
                         QStringLiteral("while [ ! -e \"$4\" ]; do"
                                        " for source in \"$2\" \"$3\"; do"
                                        "  \"$0\" --db \"$1\" rescan DISC \"$source\" >/dev/null || exit 1;"
                                        "  echo >> \"$5\";"
                                        " done;"
                                        "done"),
                         QStringLiteral(VELORIN_CLI), db_, b, a, stop, commits});
    writer.start();
    QVERIFY(writer.waitForStarted());

    // Every answer a reader gets is one of the two states, whole.
    QStringList wrong;
    int total = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < reads.size(); ++i) {
            const QByteArray seen = read(reads[i]);
            ++total;
            if (seen != stateA[i] && seen != stateB[i])
                wrong << QStringLiteral("%1 (round %2): %3")
                             .arg(reads[i].join(u' '))
                             .arg(round)
                             .arg(QString::fromUtf8(seen.left(300)));
        }
    }
    const qint64 commitsWhileReading = ReadAll(commits).size();
    WriteFile(stop);
    QVERIFY(writer.waitForFinished(120000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());
    // The writer did change the disc under the readers, more than once.
    QVERIFY2(commitsWhileReading >= 2, qPrintable(QStringLiteral("%1 commits").arg(commitsWhileReading)));
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 reads were neither state:\n%3")
                                             .arg(wrong.size())
                                             .arg(total)
                                             .arg(wrong.join(u'\n'))));
}

void tst_SharedCatalog::plantedJournalIsNeverPlayedBack_data()
{
    QTest::addColumn<bool>("link");  // a link to the journal rather than another user's file
    QTest::newRow("another user's journal") << false;
    QTest::newRow("a link to a journal") << true;
}

void tst_SharedCatalog::plantedJournalIsNeverPlayedBack()
{
    QFETCH(bool, link);
    if (!link && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");

    const QString source = tmp_->filePath(QStringLiteral("source"));
    QVERIFY(WriteSized(source + QStringLiteral("/mine.txt"), 10));
    const Run added = Cli(db_, {QStringLiteral("add"), source, QStringLiteral("--label"), QStringLiteral("MINE")});
    QVERIFY2(added.exitCode == 0, qPrintable(Describe(added)));

    // The planter's own copy of the catalogue, with a disc of theirs, and the journal of a
    // change to it: played back into the catalogue, its pages would bring that disc in.
    const QString copy = tmp_->filePath(QStringLiteral("copy/Velorin.db"));
    QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
    QVERIFY(QFile::copy(db_, copy));
    const Run planted = Cli(copy, {QStringLiteral("add"), source, QStringLiteral("--label"), QStringLiteral("PLANTED")});
    QVERIFY2(planted.exitCode == 0, qPrintable(Describe(planted)));
    const QByteArray journal = JournalOfAChange(copy);
    QVERIFY(journal.size() > 512);

    const QString journalPath = db_ + QStringLiteral("-journal");
    if (link) {
        const QString target = tmp_->filePath(QStringLiteral("elsewhere"));
        QVERIFY(WriteFile(target, journal));
        QVERIFY(QFile::link(target, journalPath));
    } else {
        QVERIFY(WriteFile(journalPath, journal));
        QCOMPARE(::chown(QFile::encodeName(journalPath).constData(), kNobody, kNobody), 0);
    }
    const QByteArray before = ReadAll(db_);

    const QString report = tmp_->filePath(QStringLiteral("report.txt"));
    const QList<QStringList> commands{
        {QStringLiteral("discs")},
        {QStringLiteral("ls"), QStringLiteral("MINE")},
        {QStringLiteral("export"), QStringLiteral("MINE"), report},
        {QStringLiteral("find"), QStringLiteral("mine")},
        {QStringLiteral("check")},
        {QStringLiteral("note"), QStringLiteral("MINE"), QStringLiteral("text")},
        {QStringLiteral("add"), source, QStringLiteral("--label"), QStringLiteral("OTHER")},
    };
    for (const QStringList& command : commands) {
        const Run run = Cli(db_, command);
        QVERIFY2(run.exitCode == 1, qPrintable(command.join(u' ') + QStringLiteral(": ") + Describe(run)));
        QVERIFY2(run.err.contains(journalPath) && run.err.contains(QLatin1String("not played back")),
                 qPrintable(command.join(u' ') + QStringLiteral(": ") + run.err));
        QVERIFY(run.out.isEmpty());
    }
    QVERIFY(!QFile::exists(report));
    QVERIFY2(ReadAll(db_) == before, "the catalogue was written to");
    QVERIFY(QFileInfo(journalPath).isSymLink() == link);
    QCOMPARE(ReadAll(journalPath), journal);

    // Once it is gone, the catalogue is as its owner left it.
    QVERIFY(QFile::remove(journalPath));
    const Run discs = Cli(db_, {QStringLiteral("discs")});
    QVERIFY2(discs.exitCode == 0 && discs.out.contains(" MINE\n") && !discs.out.contains("PLANTED"),
             qPrintable(Describe(discs)));
}

void tst_SharedCatalog::readOnlyMediumWithAnUnfinishedChange()
{
    if (::geteuid() != 0)
        QSKIP("mounting a read-only medium needs root");
    const QString source = tmp_->filePath(QStringLiteral("source"));
    QVERIFY(WriteSized(source + QStringLiteral("/a/one.txt"), 10));
    QVERIFY(WriteSized(source + QStringLiteral("/two.txt"), 20));
    const Run added = Cli(db_, {QStringLiteral("add"), source, QStringLiteral("--label"), QStringLiteral("DISC")});
    QVERIFY2(added.exitCode == 0, qPrintable(Describe(added)));
    const QString report = tmp_->filePath(QStringLiteral("report.txt"));
    const QList<QStringList> reads{
        {QStringLiteral("discs")},
        {QStringLiteral("ls"), QStringLiteral("DISC\\a")},
        {QStringLiteral("export"), QStringLiteral("DISC"), report},
        {QStringLiteral("find"), QStringLiteral("one")},
        {QStringLiteral("info"), QStringLiteral("DISC")},
    };
    QList<QByteArray> expected;
    for (const QStringList& command : reads) {
        QFile::remove(report);
        const Run run = Cli(db_, command);
        QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
        expected << run.out + ReadAll(report);
    }

    // The catalogue with the journal a writer killed mid-change left beside it, on a medium
    // mounted read-only, where nothing can play the journal back.
    const QString medium = tmp_->filePath(QStringLiteral("medium"));
    QVERIFY(QDir().mkpath(medium));
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=16m"), QStringLiteral("tmpfs"), medium})
        != 0)
        QSKIP("cannot mount a file system here");
    mounted_ = medium;
    const QString onMedium = medium + QStringLiteral("/Velorin.db");
    QVERIFY(QFile::copy(db_, onMedium));
    const QByteArray journal = JournalOfAChange(db_);
    QVERIFY(journal.size() > 512);
    QVERIFY(WriteFile(onMedium + QStringLiteral("-journal"), journal));
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), medium}), 0);

    for (int i = 0; i < reads.size(); ++i) {
        QFile::remove(report);
        const Run run = Cli(onMedium, reads[i]);
        QVERIFY2(run.exitCode == 0, qPrintable(reads[i].join(u' ') + QStringLiteral(": ") + Describe(run)));
        QCOMPARE(run.out + ReadAll(report), expected[i]);
        QVERIFY2(run.err.contains(onMedium) && run.err.contains(QLatin1String("read as it stands")), qPrintable(run.err));
    }
}

QTEST_GUILESS_MAIN(tst_SharedCatalog)
#include "tst_SharedCatalog.moc"
