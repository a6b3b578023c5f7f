// Runs the built velorin-cli on real ISO images and folders.

#include "CatalogStore.h"
#include "ReportProgress.h"
#include "WriteReport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;

namespace {

// What a run of the tool left: exitCode stays -1 when the run timed out or did not end normally;
// standard output is kept as bytes so a report can be compared byte for byte.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Ignores progress, so WriteReport can run here with no window or terminal.
class NoProgress : public ReportProgress {
public:
    void SetTotal(float) override {}
    void Advance() override {}
};

// Creates missing parent folders first; a failed open returns from this helper only, with the test
// marked failed.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class tst_velorin_cli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void addListExportRoundTrip();
    void secondAddOfALabelIsRefused();
    void foldersTakeTheirLabel_data();
    void foldersTakeTheirLabel();
    void badSourcesAndCatalogues_data();
    void badSourcesAndCatalogues();
    void usage_data();
    void usage();

private:
    Run Cli(const QStringList& args);
    QString MakeIso(const QString& label);

    // Holds the source tree, the images, each test's catalogue and the reports; an image kept here
    // is reused by a later test asking for the same label.
    QTemporaryDir dir_;
    QString tree_;
    QString db_;
    int n_ = 0;
};

// Always passes --db with this test's catalogue ahead of the given arguments. VELORIN_CLI is the
// tool's path, set by the build. After 120 s the process is killed and the empty Run comes back
// with exit code -1.
Run tst_velorin_cli::Cli(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(VELORIN_CLI), QStringList{QStringLiteral("--db"), db_} + args);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Builds an image of the tree with the given volume label and Joliet and Rock Ridge names, or
// reuses that label's image if it exists; an empty result means xorriso failed or took over a
// minute.
QString tst_velorin_cli::MakeIso(const QString& label)
{
    const QString iso = dir_.filePath(label + QStringLiteral(".iso"));
    if (QFile::exists(iso))
        return iso;
    QProcess xorriso;
    xorriso.start(QStringLiteral("xorriso"), {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-V"),
                                              label, QStringLiteral("-J"), QStringLiteral("-R"), QStringLiteral("-quiet"),
                                              QStringLiteral("-o"), iso, tree_});
    if (!xorriso.waitForFinished(60000) || xorriso.exitCode() != 0)
        return QString();
    return iso;
}

// Without xorriso no image can be made, so the whole test case fails at once. The tree has 8
// entries, the folders Music, Music/Live, Čaj and Empty and four files of 950 + 10 + 3 + 120 =
// 1083 bytes, the numbers the add tests expect.
void tst_velorin_cli::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
        QFAIL("xorriso is needed to make disc images (scripts/install-deps installs it)");
    QVERIFY(dir_.isValid());
    tree_ = dir_.filePath(QStringLiteral("tree"));
    WriteFile(tree_ + QStringLiteral("/Music/Live/song.mp3"), QByteArray(950, 's'));
    WriteFile(tree_ + QStringLiteral("/Music/it's.txt"), QByteArray(10, 'q'));
    WriteFile(tree_ + QStringLiteral("/Čaj/ünï.txt"), QByteArray(3, 'u'));
    WriteFile(tree_ + QStringLiteral("/readme.txt"), QByteArray(120, 'r'));
    QVERIFY(QDir().mkpath(tree_ + QStringLiteral("/Empty")));
}

void tst_velorin_cli::init()
{
    // A new catalogue file for every test and data row.
    db_ = dir_.filePath(QStringLiteral("catalogue-%1.db").arg(++n_));
}

// Adds an image, lists discs and folders as JSON and as text, and checks the exported report
// against one written directly by WriteReport on the same catalogue.
void tst_velorin_cli::addListExportRoundTrip()
{
    const QString iso = MakeIso(QStringLiteral("DATA"));
    QVERIFY(!iso.isEmpty());
    Run add = Cli({QStringLiteral("add"), iso});
    QCOMPARE(add.exitCode, 0);
    QVERIFY2(add.out.contains("CD/DVD Successfuly added!") && add.out.contains("\"DATA\""), add.out);
    QVERIFY2(add.err.isEmpty(), qPrintable(add.err));  // no bar when standard error is not a terminal

    Run discs = Cli({QStringLiteral("discs"), QStringLiteral("--json")});
    QCOMPARE(discs.exitCode, 0);
    const QJsonArray discList = QJsonDocument::fromJson(discs.out).array();
    QCOMPARE(discList.size(), 1);
    QCOMPARE(discList[0][QStringLiteral("label")].toString(), QStringLiteral("DATA"));
    // Eight entries and 1083 bytes: the tree made in initTestCase.
    QCOMPARE(discList[0][QStringLiteral("entries")].toInt(), 8);
    QCOMPARE(discList[0][QStringLiteral("bytes")].toInteger(), 950 + 10 + 3 + 120);

    Run ls = Cli({QStringLiteral("ls"), QStringLiteral("DATA"), QStringLiteral("--json")});
    QCOMPARE(ls.exitCode, 0);
    QJsonParseError parseError;
    const QJsonArray root = QJsonDocument::fromJson(ls.out, &parseError).array();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    // Čaj comes after Music because Č is not ASCII and its code sorts after every ASCII letter.
    QStringList names;
    for (const auto& item : root)
        names << item[QStringLiteral("name")].toString();
    // Folders first; names compare without regard to ASCII case, byte order otherwise.
    QCOMPARE(names, (QStringList{"Empty", "Music", "Čaj", "readme.txt"}));
    // Music's size 960 is song.mp3's 950 plus it's.txt's 10; a file such as readme.txt has no
    // children key at all.
    QCOMPARE(root[1][QStringLiteral("children")].toInt(), 1);
    QCOMPARE(root[1][QStringLiteral("size")].toInt(), 960);
    QVERIFY(!root[3].toObject().contains(QStringLiteral("children")));

    // A path below the root starts with the label and uses backslashes.
    Run deeper = Cli({QStringLiteral("ls"), QStringLiteral("DATA\\Music")});
    QCOMPARE(deeper.exitCode, 0);
    QVERIFY2(deeper.out.contains("Directory") && deeper.out.contains("Live") && deeper.out.contains("it's.txt"),
             deeper.out);

    // The report is the writer's own, byte for byte, to a file and to standard output.
    const QString expectedPath = dir_.filePath(QStringLiteral("expected.txt"));
    {
        // The expected report comes from WriteReport itself; the store goes out of scope before
        // the tool runs again.
        CatalogStore store(db_);
        NoProgress progress;
        auto written = WriteReport(store, QStringLiteral("DATA"), expectedPath, progress);
        QVERIFY2(written.ok(), qPrintable(written.error()));
    }
    QFile expectedFile(expectedPath);
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expected = expectedFile.readAll();
    // Lines end in CR LF.
    QVERIFY(expected.startsWith("Velorin 1.0\r\n\r\nCD/DVD Name: DATA\r\n\r\n"));

    const QString reportPath = dir_.filePath(QStringLiteral("report.txt"));
    Run exported = Cli({QStringLiteral("export"), QStringLiteral("DATA"), reportPath});
    QCOMPARE(exported.exitCode, 0);
    QFile report(reportPath);
    QVERIFY(report.open(QIODevice::ReadOnly));
    QCOMPARE(report.readAll(), expected);

    // - as the file name sends the report to standard output.
    Run toStdout = Cli({QStringLiteral("export"), QStringLiteral("DATA"), QStringLiteral("-")});
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(toStdout.out, expected);
}

// A second add of a label fails with exit code 1 and a message naming it, whether from an image or
// a folder given that label; a count still of 8 shows the refused adds wrote no rows.
void tst_velorin_cli::secondAddOfALabelIsRefused()
{
    const QString iso = MakeIso(QStringLiteral("TWICE"));
    QVERIFY(!iso.isEmpty());
    QCOMPARE(Cli({QStringLiteral("add"), iso}).exitCode, 0);
    Run again = Cli({QStringLiteral("add"), iso});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("This CD/DVD already exist!")) && again.err.contains(QStringLiteral("TWICE")),
             qPrintable(again.err));
    // A folder given the same label is the same disc to the catalogue.
    Run folder = Cli({QStringLiteral("add"), tree_, QStringLiteral("--label"), QStringLiteral("TWICE")});
    QCOMPARE(folder.exitCode, 1);
    CatalogStore store(db_);
    QCOMPARE(*store.CountVolumeEntries(QStringLiteral("TWICE")), 8);
}

// Without --label a folder is catalogued under its own name, tree; a given label is used as it is,
// even with a quote or empty.
void tst_velorin_cli::foldersTakeTheirLabel_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("label");
    QTest::newRow("own name") << QStringList{} << "tree";
    QTest::newRow("given label with a quote") << QStringList{"--label", "Rock 'n' Roll"} << "Rock 'n' Roll";
    QTest::newRow("empty label") << QStringList{"--label", ""} << "";
}

void tst_velorin_cli::foldersTakeTheirLabel()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, label);
    Run add = Cli(QStringList{QStringLiteral("add"), tree_} + extra);
    QCOMPARE(add.exitCode, 0);
    CatalogStore store(db_);
    QCOMPARE(*store.ListVolumes(), QStringList{label});
    QCOMPARE(*store.CountVolumeEntries(label), 8);
    // For the empty label the path becomes \Music\Live; the text listing shows the size set off by
    // spaces.
    Run ls = Cli({QStringLiteral("ls"), label + QStringLiteral("\\Music\\Live")});
    QCOMPARE(ls.exitCode, 0);
    QVERIFY2(ls.out.contains("song.mp3") && ls.out.contains(" 950 "), ls.out);
}

// @file, @db, @out and @dir in the arguments and in the expected text are replaced in the test by
// paths known only then; named is what standard error must contain.
void tst_velorin_cli::badSourcesAndCatalogues_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    QTest::newRow("missing source") << "" << QStringList{"add", "/no/such/disc.iso"} << "/no/such/disc.iso";
    QTest::newRow("not an image") << "text" << QStringList{"add", "@file"} << "@file";
    QTest::newRow("drive that is not there") << "" << QStringList{"add", "Q:"} << "This drive doesn't exist!";
    QTest::newRow("catalogue not a database") << "garbage-db" << QStringList{"discs"} << "@db";
    QTest::newRow("catalogue in a missing folder") << "missing-db" << QStringList{"ls", "DATA"} << "@db";
    QTest::newRow("unknown path") << "" << QStringList{"ls", "NOPE\\x"} << "NOPE\\x";
    QTest::newRow("unknown label to export") << "" << QStringList{"export", "NOPE", "@out"} << "NOPE";
    QTest::newRow("report to a folder") << "disc" << QStringList{"export", "DATA", "@dir"} << "@dir";
}

void tst_velorin_cli::badSourcesAndCatalogues()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    // Numbered like the catalogue, so each row has its own file.
    const QString file = dir_.filePath(QStringLiteral("not-an-image-%1.iso").arg(n_));
    if (setup == QLatin1String("text"))
        WriteFile(file, "this is not a disc image\n");
    else if (setup == QLatin1String("garbage-db"))
        WriteFile(db_, QByteArray(4096, 'x'));
    else if (setup == QLatin1String("missing-db"))
        db_ = dir_.filePath(QStringLiteral("no/such/folder/Velorin.db"));
    else if (setup == QLatin1String("disc"))
        QCOMPARE(Cli({QStringLiteral("add"), MakeIso(QStringLiteral("DATA"))}).exitCode, 0);

    // Takes the text by value, so replacing placeholders leaves the data row untouched.
    const auto resolve = [&](QString text) {
        return text.replace(QStringLiteral("@file"), file)
            .replace(QStringLiteral("@db"), db_)
            .replace(QStringLiteral("@out"), dir_.filePath(QStringLiteral("out.txt")))
            .replace(QStringLiteral("@dir"), dir_.path());
    };
    for (QString& arg : args)
        arg = resolve(arg);
    Run run = Cli(args);
    // Every failure exits with 1, names the source, file or label on standard error, and writes
    // nothing to standard output.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(resolve(named)), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

// Help and version exit 0 with their text on standard output; usage errors exit 2 with the text on
// standard error.
void tst_velorin_cli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("tool help") << QStringList{"--help"} << 0 << "Usage: velorin-cli";
    QTest::newRow("command help") << QStringList{"add", "--help"} << 0 << "--label LABEL";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Velorin 1.0 RC1";
    QTest::newRow("no command") << QStringList{} << 2 << "no COMMAND";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command";
    QTest::newRow("ls without path") << QStringList{"ls"} << 2 << "needs a PATH";
    QTest::newRow("export one argument") << QStringList{"export", "DATA"} << 2 << "LABEL and a FILE";
    QTest::newRow("label for an image") << QStringList{"add", "x.iso", "--label", "X", "--bogus"} << 2 << "unexpected";
}

void tst_velorin_cli::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    Run run = Cli(args);
    QCOMPARE(run.exitCode, exitCode);
    const QString shown = exitCode == 0 ? QString::fromUtf8(run.out) : run.err;
    QVERIFY2(shown.contains(text), qPrintable(shown));
}

// Runs the tests without a GUI; the tool itself runs as a separate process.
QTEST_GUILESS_MAIN(tst_velorin_cli)
#include "tst_velorin_cli.moc"
