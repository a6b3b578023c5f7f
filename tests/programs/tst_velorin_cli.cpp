// Runs the built velorin-cli on real ISO images and folders.

#include "CatalogPeek.h"
#include "CdImages.h"
#include "DiscImages.h"
#include "DiscRows.h"
#include "Programs.h"
#include "progress/ReportProgress.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "TestFiles.h"
#include "report/WriteReport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;
using namespace velorin::testing;

namespace {

// What ls prints between an entry's size and its name when its date is unknown: the date's
// column, blank.
const QByteArray kNoDate = "  " + QByteArray(16, ' ') + "  ";

// What a bad-input case makes before it runs the tool.
enum class Before { Nothing, TextFile, GarbageCatalogue, CatalogueInMissingFolder, DiscAdded };
// A path of the test's own, to give the tool or to find in its message.
enum class Place { None, TextFile, Catalogue, OutputFile, Folder };

// A progress sink that ignores every call, so WriteReport can run inside the test with nothing
// drawn; SetTotal and Advance do nothing.
class NoProgress : public ReportProgress {
public:
    void SetTotal(float) override {}
    void Advance() override {}
};

}  // namespace

// Each test runs the built tool as a process of its own against a catalogue file of its own, then
// reads back its exit code, standard output and standard error. Some tests first write or damage
// the catalogue directly, through SqliteCatalogStore or SQL, before the tool runs.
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
    void aClientLibraryThatCannotLoadFailsOnlyAServer();
    void usage_data();
    void usage();
    void typedLabelsAreRefused_data();
    void typedLabelsAreRefused();
    void labelsThatLookLikeOptions_data();
    void labelsThatLookLikeOptions();
    void hostileSizesShowTheSameEverywhere();
    void checkFindsEachKindOfBadRow_data();
    void checkFindsEachKindOfBadRow();
    void standardOutputThatClosesEarly_data();
    void standardOutputThatClosesEarly();
    void find_data();
    void find();
    void findAsJsonSaysWhenThereWasMore();
    void findIgnoresAccentsUnlessTold_data();
    void findIgnoresAccentsUnlessTold();
    void lsSelectsByBytes_data();
    void lsSelectsByBytes();
    void actingCharactersShowAsText_data();
    void actingCharactersShowAsText();
    void audioCdTakesItsAlbumAndShowsItsTracks();
    void audioCdWithoutATitleTakesItsImagesName_data();
    void audioCdWithoutATitleTakesItsImagesName();

private:
    // Runs the tool on this test's current catalogue, db_. init() picks db_ afresh before every
    // test function and every data row.
    Run Cli(const QStringList& args);
    // Returns the path of an image named after the label and built from tree_ with that label, or
    // an empty string when it could not be built.
    QString MakeIso(const QString& label);
    // Disc DATA written as a scan writes it: Music\Live\song.mp3 (950), Music\it.txt (10),
    // readme.txt (120).
    void WriteDataDisc();

    // Holds every file the tests make: the shared tree, the images and the catalogues. It is
    // removed with the test object.
    QTemporaryDir dir_;
    // The folder that initTestCase() fills; images and folder adds are made from it.
    QString tree_;
    // The catalogue path of the running test. badSourcesAndCatalogues may point it into a folder
    // that does not exist, for one row only.
    QString db_;
    // Counts calls to init(), so each catalogue, and each per-row tree or text file named with it,
    // gets a name no earlier row used.
    int n_ = 0;
};

// Every call goes to the same catalogue until the next init().
Run tst_velorin_cli::Cli(const QStringList& args)
{
    return velorin::testing::Cli(db_, args);
}

QString tst_velorin_cli::MakeIso(const QString& label)
{
    const QString iso = dir_.filePath(label + QStringLiteral(".iso"));
    // The image of a label is built once and then reused by later tests and rows, so it keeps
    // tree_ as it was at that first build.
    if (QFile::exists(iso))
        return iso;
    // The helper's empty result counts as success. Any other result becomes an empty path, which
    // callers test with QVERIFY(!iso.isEmpty()).
    return velorin::testing::MakeIso(tree_, iso, label, {"-J", "-R"}).isEmpty() ? iso : QString();
}

void tst_velorin_cli::initTestCase()
{
    // Without xorriso no image can be made, so the whole test fails here at once instead of in
    // each test in turn.
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
        QFAIL("xorriso is needed to make disc images (scripts/install-deps installs it)");
    QVERIFY(dir_.isValid());
    tree_ = dir_.filePath(QStringLiteral("tree"));
    // The tree holds four files of 950, 10, 3 and 120 bytes and four folders: Music, Music/Live,
    // Čaj and Empty. That is eight entries and 1083 bytes, the counts addListExportRoundTrip
    // expects.
    QVERIFY(WriteFile(tree_ + QStringLiteral("/Music/Live/song.mp3"), QByteArray(950, 's')));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/Music/it's.txt"), QByteArray(10, 'q')));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/Čaj/ünï.txt"), QByteArray(3, 'u')));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/readme.txt"), QByteArray(120, 'r')));
    // An empty folder shows that a folder with nothing in it still becomes an entry of its own.
    QVERIFY(QDir().mkpath(tree_ + QStringLiteral("/Empty")));
}

void tst_velorin_cli::init()
{
    // Only the name is chosen here; nothing creates the file. A run that is refused before writing
    // therefore leaves no catalogue, as the audio CD test checks.
    db_ = dir_.filePath(QStringLiteral("catalogue-%1.db").arg(++n_));
}

// Adds the image of tree_ and reads it back three ways: the disc list, the root and one sub-folder
// listing, and the report. The report must match, byte for byte, what WriteReport makes in-process
// from the same catalogue.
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
    // Eight entries: Empty, Music, Live, song.mp3, it's.txt, Čaj, ünï.txt and readme.txt. The
    // disc's root itself is not counted among them.
    QCOMPARE(discList[0][QStringLiteral("entries")].toInt(), 8);
    // The disc's bytes are the sum of its files: 950 + 10 + 3 + 120 = 1083.
    QCOMPARE(discList[0][QStringLiteral("bytes")].toInteger(), 950 + 10 + 3 + 120);

    Run ls = Cli({QStringLiteral("ls"), QStringLiteral("DATA"), QStringLiteral("--json")});
    QCOMPARE(ls.exitCode, 0);
    QJsonParseError parseError;
    const QJsonArray root = QJsonDocument::fromJson(ls.out, &parseError).array();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    QStringList names;
    for (const auto& item : root)
        names << item[QStringLiteral("name")].toString();
    // Folders first; names compare without regard to ASCII case, byte order otherwise.
    QCOMPARE(names, (QStringList{"Empty", "Music", "Čaj", "readme.txt"}));
    // Music, second in the list, has one sub-folder, Live. Its size of 960 is all it holds below
    // it: 950 for song.mp3 plus 10 for it's.txt.
    QCOMPARE(root[1][QStringLiteral("children")].toInt(), 1);
    QCOMPARE(root[1][QStringLiteral("size")].toInt(), 960);
    // A file's object carries no children field at all, rather than a zero.
    QVERIFY(!root[3].toObject().contains(QStringLiteral("children")));

    // A path is the label followed by folder names, each one after a backslash.
    Run deeper = Cli({QStringLiteral("ls"), QStringLiteral("DATA\\Music")});
    QCOMPARE(deeper.exitCode, 0);
    QVERIFY2(deeper.out.contains("Directory") && deeper.out.contains("Live") && deeper.out.contains("it's.txt"),
             deeper.out);

    // The report is the writer's own, byte for byte, to a file and to standard output.
    const QString expectedPath = dir_.filePath(QStringLiteral("expected.txt"));
    {
        // The store is closed at the end of this block, before the tool opens the same file.
        SqliteCatalogStore store(db_);
        NoProgress progress;
        // The report written in-process by WriteReport is the reference that the tool's output is
        // compared with.
        auto written = WriteReport(store, QStringLiteral("DATA"), expectedPath, progress);
        QVERIFY2(written.ok(), qPrintable(written.error()));
    }
    QFile expectedFile(expectedPath);
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expected = expectedFile.readAll();
    // The report uses CRLF line ends and opens with a program line and the disc's name;
    // labelsThatLookLikeOptions checks the same opening.
    QVERIFY(expected.startsWith("Velorin 1.0\r\n\r\nCD/DVD Name: DATA\r\n\r\n"));

    const QString reportPath = dir_.filePath(QStringLiteral("report.txt"));
    Run exported = Cli({QStringLiteral("export"), QStringLiteral("DATA"), reportPath});
    QCOMPARE(exported.exitCode, 0);
    QFile report(reportPath);
    QVERIFY(report.open(QIODevice::ReadOnly));
    QCOMPARE(report.readAll(), expected);

    // "-" given as the file sends the report to standard output instead.
    Run toStdout = Cli({QStringLiteral("export"), QStringLiteral("DATA"), QStringLiteral("-")});
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(toStdout.out, expected);
}

void tst_velorin_cli::secondAddOfALabelIsRefused()
{
    const QString iso = MakeIso(QStringLiteral("TWICE"));
    QVERIFY(!iso.isEmpty());
    QCOMPARE(Cli({QStringLiteral("add"), iso}).exitCode, 0);
    Run again = Cli({QStringLiteral("add"), iso});
    // A refused add ends with exit code 1, like the other failing commands in this file; mistakes
    // in usage end with 2.
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("This CD/DVD already exist!")) && again.err.contains(QStringLiteral("TWICE")),
             qPrintable(again.err));
    // A folder given the same label is the same disc to the catalogue.
    Run folder = Cli({QStringLiteral("add"), tree_, QStringLiteral("--label"), QStringLiteral("TWICE")});
    QCOMPARE(folder.exitCode, 1);
    SqliteCatalogStore store(db_);
    // After the refused folder add, the catalogue still holds eight entries under TWICE.
    QCOMPARE(*store.CountVolumeEntries(QStringLiteral("TWICE")), 8);
}

void tst_velorin_cli::foldersTakeTheirLabel_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("label");
    // Without --label, a folder takes its own name, and tree_ ends in "tree".
    QTest::newRow("own name") << QStringList{} << "tree";
    QTest::newRow("given label with a quote") << QStringList{"--label", "Rock 'n' Roll"} << "Rock 'n' Roll";
    // A label that starts with "--" is still read as the value of --label.
    QTest::newRow("label that starts with --") << QStringList{"--label", "--OLD"} << "--OLD";
}

void tst_velorin_cli::foldersTakeTheirLabel()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, label);
    Run add = Cli(QStringList{QStringLiteral("add"), tree_} + extra);
    QCOMPARE(add.exitCode, 0);
    SqliteCatalogStore store(db_);
    // The catalogue holds exactly the one label, with its quotes or dashes kept as given.
    QCOMPARE(*store.ListVolumes(), QStringList{label});
    QCOMPARE(*store.CountVolumeEntries(label), 8);
    // The "--" ends the options, so a path that starts with "--OLD" is read as a path and not as
    // an option.
    Run ls = Cli({QStringLiteral("ls"), QStringLiteral("--"), label + QStringLiteral("\\Music\\Live")});
    QCOMPARE(ls.exitCode, 0);
    // The spaces on both sides of " 950 " make it match the size column and not a digit run inside
    // some longer number.
    QVERIFY2(ls.out.contains("song.mp3") && ls.out.contains(" 950 "), ls.out);
}

// Each row gives what to make before the run, the arguments, a path to append after them, and
// either a text the error must hold or a place whose path it must hold.
void tst_velorin_cli::badSourcesAndCatalogues_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Place>("lastArg");  // a path of the test's own, after `args`
    QTest::addColumn<QString>("text");   // what the message names...
    QTest::addColumn<Place>("named");    // ...or the path it names
    QTest::newRow("missing source")
        << Before::Nothing << QStringList{"add", "/no/such/disc.iso"} << Place::None << "/no/such/disc.iso" << Place::None;
    // The message must name the text file itself, whose path is only known at run time; that is
    // why the last column is Place::TextFile.
    QTest::newRow("not an image") << Before::TextFile << QStringList{"add"} << Place::TextFile << "" << Place::TextFile;
    QTest::newRow("drive that is not there")
        << Before::Nothing << QStringList{"add", "Q:"} << Place::None << "This drive doesn't exist!" << Place::None;
    // The catalogue is made of 4096 bytes of 'x', so it cannot be opened as a database, and the
    // message must name its path.
    QTest::newRow("catalogue not a database")
        << Before::GarbageCatalogue << QStringList{"discs"} << Place::None << "" << Place::Catalogue;
    QTest::newRow("catalogue in a missing folder")
        << Before::CatalogueInMissingFolder << QStringList{"ls", "DATA"} << Place::None << "" << Place::Catalogue;
    QTest::newRow("unknown path") << Before::Nothing << QStringList{"ls", "NOPE\\x"} << Place::None << "NOPE\\x" << Place::None;
    QTest::newRow("unknown label to export")
        << Before::Nothing << QStringList{"export", "NOPE"} << Place::OutputFile << "NOPE" << Place::None;
    // The report's file is the test folder itself, which exists but cannot be written as a file.
    QTest::newRow("report to a folder")
        << Before::DiscAdded << QStringList{"export", "DATA"} << Place::Folder << "" << Place::Folder;
}

void tst_velorin_cli::badSourcesAndCatalogues()
{
    QFETCH(Before, before);
    QFETCH(QStringList, args);
    QFETCH(Place, lastArg);
    QFETCH(QString, text);
    QFETCH(Place, named);
    // The name holds n_, so each row writes its own text file.
    const QString file = dir_.filePath(QStringLiteral("not-an-image-%1.iso").arg(n_));
    switch (before) {
    case Before::Nothing: break;
    case Before::TextFile: QVERIFY(WriteFile(file, "this is not a disc image\n")); break;
    case Before::GarbageCatalogue: QVERIFY(WriteFile(db_, QByteArray(4096, 'x'))); break;
    // Moving db_ into missing folders lasts for this row only; init() sets it again before the
    // next one.
    case Before::CatalogueInMissingFolder: db_ = dir_.filePath(QStringLiteral("no/such/folder/Velorin.db")); break;
    // The disc must exist so that export gets past the label and fails on the output path instead.
    case Before::DiscAdded: QCOMPARE(Cli({QStringLiteral("add"), MakeIso(QStringLiteral("DATA"))}).exitCode, 0); break;
    }
    // Turns a Place into the path this row made or uses; Place::None gives an empty string.
    const auto path = [&](Place place) {
        switch (place) {
        case Place::None: break;
        case Place::TextFile: return file;
        case Place::Catalogue: return db_;
        case Place::OutputFile: return dir_.filePath(QStringLiteral("out.txt"));
        case Place::Folder: return dir_.path();
        }
        // Reached only for Place::None, the one case that breaks out of the switch.
        return QString();
    };
    if (lastArg != Place::None)
        args << path(lastArg);
    Run run = Cli(args);
    QCOMPARE(run.exitCode, 1);
    // When named is None, the message is searched for the text column; otherwise it is searched
    // for the path of that place.
    const QString expected = named == Place::None ? text : path(named);
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
    // A failing command writes nothing to standard output, only its message to standard error.
    QVERIFY(run.out.isEmpty());
}

void tst_velorin_cli::aClientLibraryThatCannotLoadFailsOnlyAServer()
{
    // The loader looks in LD_LIBRARY_PATH first: there, libpq.so.5 is not a library at all.
    const QString broken = dir_.filePath(QStringLiteral("broken-libpq"));
    // A text file with the library's name stands first on the loader's path, so loading it fails
    // with a reason the loader can report.
    QVERIFY(WriteFile(broken + QStringLiteral("/libpq.so.5"), "not a shared object\n"));
    RunOptions options;
    options.environment = {{QStringLiteral("LD_LIBRARY_PATH"), broken}};

    // A catalogue file never needs it.
    WriteDataDisc();
    // The catalogue here is a file, with DATA written in-process, and discs must still succeed
    // while the broken library is on the path.
    Run run = velorin::testing::Cli(db_, {QStringLiteral("discs")}, options);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QVERIFY(run.out.contains("DATA"));

    // A server does: one line that says which library and why, before any connection is tried.
    const QString server = QStringLiteral("postgresql://velorin@/discs?host=%1/no-socket").arg(dir_.path());
    // The URL names a socket folder that does not exist, so a connection attempt would fail too;
    // the expected message is the loader's, not a connection error.
    run = velorin::testing::Cli(server, {QStringLiteral("discs")}, options);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    // Exactly one newline appears in standard error: a single line, with no further message after
    // it.
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(run.err.contains(QStringLiteral("PostgreSQL's client library (libpq.so.5) could not be loaded: %1/libpq.so.5")
                                  .arg(broken)),
             qPrintable(run.err));
}

void tst_velorin_cli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("tool help") << QStringList{"--help"} << 0 << "Usage: velorin-cli";
    QTest::newRow("command help") << QStringList{"add", "--help"} << 0 << "--label LABEL";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Velorin 1.0 RC1";
    // Mistakes in usage end with 2, set apart from the 1 of a command that ran and failed.
    QTest::newRow("no command") << QStringList{} << 2 << "no COMMAND";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command";
    QTest::newRow("ls without path") << QStringList{"ls"} << 2 << "needs a PATH";
    QTest::newRow("export one argument") << QStringList{"export", "DATA"} << 2 << "LABEL and a FILE";
    QTest::newRow("label for an image") << QStringList{"add", "x.iso", "--label", "X", "--bogus"} << 2 << "unexpected";
    QTest::newRow("find help") << QStringList{"find", "--help"} << 0 << "--min-size SIZE";
    QTest::newRow("find without pattern") << QStringList{"find", "--files"} << 2 << "needs a PATTERN";
    QTest::newRow("find, blank pattern") << QStringList{"find", " "} << 2 << "needs a PATTERN";
    QTest::newRow("find, bad size") << QStringList{"find", "x", "--min-size", "big"} << 2 << "not a size";
    QTest::newRow("find, size without value") << QStringList{"find", "x", "--max-size"} << 2 << "needs a SIZE";
    QTest::newRow("find, negative limit") << QStringList{"find", "x", "--limit", "-1"} << 2 << "--limit needs";
    QTest::newRow("find, files and folders") << QStringList{"find", "x", "--files", "--folders"} << 2 << "exclude";
}

void tst_velorin_cli::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    Run run = Cli(args);
    QCOMPARE(run.exitCode, exitCode);
    // Help and version go to standard output with exit code 0, and errors go to standard error.
    // The text is therefore looked for where the exit code says it belongs.
    const QString shown = exitCode == 0 ? QString::fromUtf8(run.out) : run.err;
    QVERIFY2(shown.contains(text), qPrintable(shown));
}

// Writes DATA straight into the catalogue, without running the tool or making an image.
void tst_velorin_cli::WriteDataDisc()
{
    SqliteCatalogStore store(db_);
    // Music holds one sub-folder and 960 bytes; Live holds none and 950. The disc has five entries
    // and 1080 bytes, the starting figures of the check rows. Its ids run from 1 for the root
    // through Music, Live, song.mp3 and it.txt to 6 for readme.txt.
    WriteAsScanned(store, {Dir("DATA", "DATA", "Music", 1, 960), Dir("DATA", "DATA\\Music", "Live", 0, 950),
                           FileRow("DATA", "DATA\\Music\\Live", "song.mp3", 950),
                           FileRow("DATA", "DATA\\Music", "it.txt", 10), FileRow("DATA", "DATA", "readme.txt", 120)});
}

void tst_velorin_cli::typedLabelsAreRefused_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << "" << "cannot be empty";
    // It would read as folder "slash" of a disc "Back", and mix the two discs up.
    QTest::newRow("backslash") << "Back\\slash" << "cannot contain \"\\\"";
    // A backslash only at the end is refused as well, not trimmed away.
    QTest::newRow("backslash at the end") << "DATA\\" << "cannot contain \"\\\"";
}

void tst_velorin_cli::typedLabelsAreRefused()
{
    QFETCH(QString, label);
    QFETCH(QString, reason);
    const Run add = Cli({QStringLiteral("add"), tree_, QStringLiteral("--label"), label});
    QCOMPARE(add.exitCode, 1);
    // The message quotes the label as typed, so an empty label shows as "".
    QVERIFY2(add.err.contains(reason) && add.err.contains(QLatin1Char('"') + label + QLatin1Char('"')), qPrintable(add.err));
    QVERIFY(add.out.isEmpty());
    // A refused label writes no rows at all.
    QCOMPARE(RowCount(db_), 0);
}

void tst_velorin_cli::labelsThatLookLikeOptions_data()
{
    QTest::addColumn<QString>("label");   // as the medium or --label gives it
    QTest::addColumn<QString>("stored");  // as the catalogue keeps it
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("root");    // the disc's root as typed
    // A medium's "\" is a character of its name, not a separator: it shows as "/", and a
    // path that holds a "\" keeps it so ("A/B" alone is folder B of a disc A).
    QTest::newRow("image labelled A\\B") << "A\\B" << "A/B" << true << "A/B\\";
    QTest::newRow("image labelled --help") << "--help" << "--help" << true << "--help";
    QTest::newRow("folder labelled --json") << "--json" << "--json" << false << "--json";
}

void tst_velorin_cli::labelsThatLookLikeOptions()
{
    QFETCH(QString, label);
    QFETCH(QString, stored);
    QFETCH(bool, image);
    QFETCH(QString, root);
    // Images take their label from the medium and folders take it from --label, so each odd label
    // is tried through the way that gives it.
    const QString source = image ? MakeIso(label) : tree_;
    QVERIFY(!source.isEmpty());
    const Run add = Cli(image ? QStringList{QStringLiteral("add"), QStringLiteral("--"), source}
                              : QStringList{QStringLiteral("add"), source, QStringLiteral("--label"), label});
    QVERIFY2(add.exitCode == 0, qPrintable(add.err));
    QCOMPARE(*SqliteCatalogStore(db_).ListVolumes(), QStringList{stored});

    const Run ls = Cli({QStringLiteral("ls"), QStringLiteral("--"), stored + QStringLiteral("\\Music")});
    QVERIFY2(ls.exitCode == 0 && ls.out.contains("Live") && ls.out.contains("it's.txt"), qPrintable(ls.err));
    // "--json" placed before "--" is an option; after "--", root is read as a path even when it is
    // "--json" or "--help".
    const Run json = Cli({QStringLiteral("ls"), QStringLiteral("--json"), QStringLiteral("--"), root});
    QCOMPARE(json.exitCode, 0);
    // The root holds four entries: Empty, Music, Čaj and readme.txt.
    QCOMPARE(QJsonDocument::fromJson(json.out).array().size(), 4);
    const Run report = Cli({QStringLiteral("export"), QStringLiteral("--"), stored, QStringLiteral("-")});
    QCOMPARE(report.exitCode, 0);
    QVERIFY2(report.out.startsWith("Velorin 1.0\r\n\r\nCD/DVD Name: " + stored.toUtf8() + "\r\n"), report.out.left(80));
    // Nine "Name: " lines appear: one for the disc and one for each of its eight entries.
    QCOMPARE(report.out.count("Name: "), qsizetype(9));
}

void tst_velorin_cli::hostileSizesShowTheSameEverywhere()
{
    WriteDataDisc();
    // A catalogue from elsewhere: sizes beyond any 64-bit number, below zero, and a disc row
    // saying the same.
    QVERIFY(Exec(db_, QStringLiteral("UPDATE entries SET size = 1e300 WHERE name = 'song.mp3'")));
    // A negative size shows as 0, which the listing of Music checks below.
    QVERIFY(Exec(db_, QStringLiteral("UPDATE entries SET size = -1e300 WHERE name = 'it.txt'")));
    QVERIFY(Exec(db_, QStringLiteral("UPDATE entries SET size = -5, children = -2 WHERE name = 'Music'")));
    // The disc row gets one value that is too large and two negative ones. Entries shows as the
    // largest number, and bytes and unreadable show as 0.
    QVERIFY(Exec(db_, QStringLiteral("UPDATE discs SET entries = 1e300, bytes = -9e18, unreadable = -1")));
    // The window cuts a name this long; the report keeps it whole.
    QVERIFY(Exec(db_, QStringLiteral("UPDATE entries SET name = printf('%.5000c', 'n') WHERE name = 'readme.txt'")));
    // The largest signed 64-bit value, the number every size that is too large is shown as.
    const QByteArray largest = "9223372036854775807";

    const Run live = Cli({QStringLiteral("ls"), QStringLiteral("DATA\\Music\\Live")});
    // In the plain listing the size column comes right before the blank date column, which is
    // followed by the name.
    QVERIFY2(live.out.contains(" " + largest + kNoDate + "song.mp3"), live.out);
    const Run music = Cli({QStringLiteral("ls"), QStringLiteral("DATA\\Music")});
    QVERIFY2(music.out.contains(" 0" + kNoDate + "it.txt"), music.out);
    const Run root = Cli({QStringLiteral("ls"), QStringLiteral("DATA")});
    // Music's stored -5 and -2 both show as 0 in the root listing.
    QVERIFY2(root.out.contains(" 0 ") && root.out.contains(" 0" + kNoDate + "Music"), root.out);
    const Run json = Cli({QStringLiteral("ls"), QStringLiteral("DATA\\Music\\Live"), QStringLiteral("--json")});
    QVERIFY2(json.out.contains("\"size\": " + largest), json.out);
    const Run discs = Cli({QStringLiteral("discs")});
    // The second line of the disc list must start with the entry count shown as the largest
    // number, then the byte count of 0.
    QVERIFY2(QString::fromUtf8(discs.out).split(u'\n').value(1).contains(
                 QRegularExpression(QStringLiteral("^%1 +0  ").arg(QString::fromUtf8(largest)))),
             discs.out);
    const Run discsJson = Cli({QStringLiteral("discs"), QStringLiteral("--json")});
    const QJsonObject disc = QJsonDocument::fromJson(discsJson.out).array().at(0).toObject();
    QCOMPARE(disc[QStringLiteral("bytes")].toInteger(), 0);
    QCOMPARE(disc[QStringLiteral("unreadable")].toInteger(), 0);
    // Checked in the raw text: a JSON number this large would come back from QJsonValue as a
    // double and lose its exact digits.
    QVERIFY2(discsJson.out.contains("\"entries\": " + largest), discsJson.out);

    const Run report = Cli({QStringLiteral("export"), QStringLiteral("DATA"), QStringLiteral("-")});
    QCOMPARE(report.exitCode, 0);
    // The report shows the same values as ls and discs: song.mp3 at the largest number, and it.txt
    // and Music at 0.
    QVERIFY2(report.out.contains("Name: song.mp3\r\n         Type: File\r\n         Parent: \\Music\\Live\r\n"
                                 "         Size: " + largest + "\r\n"), report.out);
    QVERIFY2(report.out.contains("Name: it.txt\r\n         Type: File\r\n         Parent: \\Music\r\n"
                                 "         Size: 0\r\n"), report.out);
    QVERIFY2(report.out.contains("Name: Music\r\n     Type: Directory\r\n     Parent: \\\r\n     Children: 0\r\n"
                                 "     Size: 0\r\n"), report.out);
    // No negative size appears anywhere in the report.
    QVERIFY(!report.out.contains("Size: -"));
    // The 5000-character name comes out whole in the report.
    QVERIFY(report.out.contains("Name: " + QByteArray(5000, 'n') + "\r\n"));
}

void tst_velorin_cli::checkFindsEachKindOfBadRow_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QStringList>("found");  // lines check must print, in part
    // A sound catalogue: nothing is found, the exit code is 0, and the output ends with the
    // free-space line and then the summary.
    QTest::newRow("sound") << QStringList{} << QStringList{};
    // readme.txt moves into a folder that does not exist, so it drops out of the disc. Found
    // entries fall from 5 to 4, found bytes from 1080 to 1080 - 120 = 960, and the root's size no
    // longer matches its contents.
    QTest::newRow("folder that does not exist")
        << QStringList{"UPDATE entries SET parent = 9999 WHERE name = 'readme.txt'"}
        << QStringList{"orphan: entry 6 \"readme.txt\": its folder, entry 9999, does not exist",
                       "disc: disc \"DATA\": entries 5 stored, 4 found below its root",
                       "disc: disc \"DATA\": bytes 1080 stored, 960 found below its root",
                       "folder: the root of disc \"DATA\": size 1080 stored, 960 found in its contents"};
    // it.txt goes under readme.txt, entry 6, which is a file. The disc then finds 4 entries, and
    // Music's contents fall from 960 to 950.
    QTest::newRow("folder that is a file")
        << QStringList{"UPDATE entries SET parent = 6 WHERE name = 'it.txt'"}
        << QStringList{"orphan: entry 5 \"it.txt\": its folder, entry 6, is a file",
                       "disc: disc \"DATA\": entries 5 stored, 4 found below its root",
                       "folder: folder \"Music\" (entry 2) of disc \"DATA\": size 960 stored, 950 found in its contents"};
    QTest::newRow("root that no disc names")
        << QStringList{"INSERT INTO entries (id, parent, name, dir, children, size) VALUES (50, NULL, 'lost', 1, 0, 0)"}
        << QStringList{"orphan: entry 50 \"lost\" has no folder and is no disc's root"};
    // Entry -1 has a lower number than its folder, entry 3, and the message says no walk of the
    // disc reaches such an entry.
    QTest::newRow("numbered before its folder")
        << QStringList{"INSERT INTO entries (id, parent, name, dir, children, size) VALUES (-1, 3, 'early.txt', 0, 0, 0)"}
        << QStringList{"unreachable: entry -1 \"early.txt\" is numbered before its folder, entry 3, so no walk of a disc reaches it"};
    // Two folders are each the other's parent. The lower number, 60, is reported as numbered
    // before its folder; 61 is reported as being in a folder below no disc's root.
    QTest::newRow("loop of folders")
        << QStringList{"INSERT INTO entries (id, parent, name, dir, children, size) VALUES (60, 61, 'A', 1, 1, 0),"
                       " (61, 60, 'B', 1, 1, 0)"}
        << QStringList{"unreachable: entry 60 \"A\" is numbered before its folder, entry 61, so no walk of a disc reaches it",
                       "unreachable: entry 61 \"B\" is in folder 60, which is below no disc's root"};
    QTest::newRow("disc's totals") << QStringList{"UPDATE discs SET entries = 7, bytes = 3, unreadable = 2"}
                                   << QStringList{"disc: disc \"DATA\": entries 7 stored, 5 found below its root",
                                                  "disc: disc \"DATA\": bytes 3 stored, 1080 found below its root",
                                                  "disc: disc \"DATA\": unreadable folders and files 2 stored, 0 found below its root"};
    // With the disc's root pointed at entry 77, entry 1 becomes a root of no disc. Every entry
    // from 2 to 6 is then reported unreachable in id order, before the disc's own finding.
    QTest::newRow("disc without its root") << QStringList{"UPDATE discs SET root = 77"}
                                           << QStringList{"orphan: entry 1 \"\" has no folder and is no disc's root",
                                                          "unreachable: entry 2 \"Music\" is in folder 1, which is below no disc's root",
                                                          "unreachable: entry 3 \"Live\" is in folder 2, which is below no disc's root",
                                                          "unreachable: entry 4 \"song.mp3\" is in folder 3, which is below no disc's root",
                                                          "unreachable: entry 5 \"it.txt\" is in folder 2, which is below no disc's root",
                                                          "unreachable: entry 6 \"readme.txt\" is in folder 1, which is below no disc's root",
                                                          "disc: disc \"DATA\": its root, entry 77, does not exist"};
    // Music stores four sub-folders but holds only Live.
    QTest::newRow("folder's sub-folders") << QStringList{"UPDATE entries SET children = 4 WHERE name = 'Music'"}
                                          << QStringList{"folder: folder \"Music\" (entry 2) of disc \"DATA\": "
                                                         "4 sub-folders stored, 1 found"};
    // Live's size drops to 5. Music's contents then add up to 5 + 10 = 15 instead of 960, and
    // Live's stored 5 is set against the 950 of song.mp3 below it.
    QTest::newRow("folder's size") << QStringList{"UPDATE entries SET size = 5 WHERE name = 'Live'"}
                                   << QStringList{"folder: folder \"Music\" (entry 2) of disc \"DATA\": size 960 stored, "
                                                  "15 found in its contents",
                                                  "folder: folder \"Live\" (entry 3) of disc \"DATA\": size 5 stored, "
                                                  "950 found in its contents"};
    // Sums of sizes stop at the largest one instead of overflowing (SQLite's SUM would fail).
    QTest::newRow("sizes too big to add") << QStringList{"UPDATE entries SET size = 1e300 WHERE NOT dir"}
                                          << QStringList{"disc: disc \"DATA\": bytes 1080 stored, 9223372036854775807 found below its root",
                                                         "folder: the root of disc \"DATA\": size 1080 stored, "
                                                         "9223372036854775807 found in its contents",
                                                         "folder: folder \"Music\" (entry 2) of disc \"DATA\": size 960 stored, "
                                                         "9223372036854775807 found in its contents",
                                                         "folder: folder \"Live\" (entry 3) of disc \"DATA\": size 950 stored, "
                                                         "9223372036854775807 found in its contents"};
    // The same orphan as in the first damaged row, but with CR and LF in its name: the finding
    // must stay on one line, with each control character shown as a replacement character.
    QTest::newRow("control characters in a name")
        << QStringList{"UPDATE entries SET parent = 9999, name = 'a' || char(13, 10) || 'b' WHERE name = 'readme.txt'"}
        << QStringList{"orphan: entry 6 \"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\": its folder, entry 9999, does not exist",
                       "disc: disc \"DATA\": entries 5 stored, 4 found below its root",
                       "disc: disc \"DATA\": bytes 1080 stored, 960 found below its root",
                       "folder: the root of disc \"DATA\": size 1080 stored, 960 found in its contents"};
    // An index that no longer holds the table's rows: SQLite's own check says so, and the
    // rows' checks, which would read through it, are not run.
    QTest::newRow("damaged index")
        << QStringList{"CREATE TABLE spare (x)", "CREATE INDEX spare_x ON spare (x)", "PRAGMA writable_schema = ON",
                       "UPDATE sqlite_master SET rootpage = CASE name WHEN 'entries_parent' THEN"
                       " (SELECT rootpage FROM sqlite_master WHERE name = 'spare_x') ELSE"
                       " (SELECT rootpage FROM sqlite_master WHERE name = 'entries_parent') END"
                       " WHERE name IN ('entries_parent', 'spare_x')"}
        << QStringList{"file: SQLite: ", "entries_parent"};
}

void tst_velorin_cli::checkFindsEachKindOfBadRow()
{
    QFETCH(QStringList, edits);
    QFETCH(QStringList, found);
    WriteDataDisc();
    // On one connection, which is what PRAGMA writable_schema holds for.
    bool edited = true;
    // Every edit is tried. A failing one is logged with its SQL error and fails the row once all
    // edits have run.
    WithConnection(db_, [&](QSqlDatabase& db) {
        for (const QString& edit : edits) {
            QSqlQuery query(db);
            if (!query.exec(edit)) {
                qWarning("%s: %s", qPrintable(edit), qPrintable(query.lastError().text()));
                edited = false;
            }
        }
    });
    QVERIFY(edited);

    const Run check = Cli({QStringLiteral("check")});
    // The check ends with 1 when it finds anything and with 0 when it finds nothing.
    QCOMPARE(check.exitCode, found.isEmpty() ? 0 : 1);
    // Findings go to standard output; standard error stays empty either way.
    QVERIFY2(check.err.isEmpty(), qPrintable(check.err));
    const QString out = QString::fromUtf8(check.out);
    QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    // SkipEmptyParts drops the empty piece after the final newline, so the last element is the
    // summary line.
    lines.removeLast();  // the summary
    // Then how much of the file is free, where the file can say it.
    if (!lines.isEmpty() && lines.constLast().startsWith(QLatin1String("free space: ")))
        lines.removeLast();
    else
        QVERIFY2(!found.isEmpty(), qPrintable(out));
    // The damaged-index row swaps the root page of the entries_parent index with that of an
    // unrelated index, so the index no longer matches its table. SQLite's wording for that is not
    // fixed, so only its parts are searched for. Every other row must match the findings line for
    // line, in order.
    if (found.isEmpty() || !found.constFirst().startsWith(QLatin1String("file:")))
        QCOMPARE(lines, found);  // what is wrong, in order, and nothing more
    for (const QString& line : found)
        QVERIFY2(out.contains(line), qPrintable(out));
    // The summary names the catalogue's path whether or not anything was found.
    QVERIFY2(out.endsWith(found.isEmpty() ? QStringLiteral("no problems found in %1\n").arg(db_)
                                          : QStringLiteral(" found in %1\n").arg(db_)),
             qPrintable(out));
}

void tst_velorin_cli::standardOutputThatClosesEarly_data()
{
    QTest::addColumn<QString>("sigpipe");  // what the shell leaves SIGPIPE at
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("first");  // how the first line read starts
    // Either way the tool ends as cat does when its reader has read enough: quietly, with 0.
    for (const char* sigpipe : {"", "trap '' PIPE;"}) {
        // The empty prefix leaves SIGPIPE as the shell found it. "trap '' PIPE;" makes bash ignore
        // it, and a signal that is ignored stays ignored in the program bash starts.
        const QString shell = *sigpipe ? QStringLiteral("SIGPIPE ignored") : QStringLiteral("SIGPIPE ends the program");
        QTest::addRow("report, %s", qPrintable(shell)) << sigpipe << "export BIG -" << QByteArray("Velorin 1.0\r\n");
        // The 20000 rows give each command far more output than head reads, so head closes the
        // pipe while the tool is still writing.
        QTest::addRow("found names, %s", qPrintable(shell)) << sigpipe << "find file --limit 0" << QByteArray("BIG\\file ");
        QTest::addRow("folder listing, %s", qPrintable(shell)) << sigpipe << "ls BIG" << QByteArray("File ");
    }
}

void tst_velorin_cli::standardOutputThatClosesEarly()
{
    QFETCH(QString, sigpipe);
    QFETCH(QString, command);
    QFETCH(QByteArray, first);
    // A report far bigger than a pipe holds, so the reader is gone long before it ends.
    {
        SqliteCatalogStore store(db_);
        DiscRecord disc;
        disc.label = QStringLiteral("BIG");
        // The rows go in through a scan: 20000 files named "file 0.txt" to "file 19999.txt", all
        // in the root of BIG.
        auto scan = store.BeginScan(disc);
        QVERIFY(scan.ok());
        CatalogEntry row{QStringLiteral("BIG"), {}, kFileType, {}, 0, 1, 0, {}, {}};
        for (int i = 0; i < 20000; ++i) {
            row.Name = QStringLiteral("file %1.txt").arg(i);
            QVERIFY((*scan)->Insert((*scan)->RootId(), row).ok());
        }
        // The scan is committed before the store closes at the end of the block, so the tool sees
        // every row.
        QVERIFY((*scan)->Commit(0, 20000).ok());
    }
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // TMPDIR points at a scratch folder, so any temporary file the tool makes lands where the last
    // check can see it.
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    shell.setProcessEnvironment(environment);
    // bash -c takes the arguments after the script as $0, $1 and $2: the tool, the catalogue and
    // the error file. Standard error goes to that file, and head passes on the first line only.
    // PIPESTATUS[0] makes the shell exit with the tool's code rather than head's.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), sigpipe + QStringLiteral("\"$0\" --db \"$1\" %1 2>\"$2\" | head -n 1;"
                                                                " exit ${PIPESTATUS[0]}").arg(command),
                 QStringLiteral(VELORIN_CLI), db_, scratch.filePath(QStringLiteral("err.txt"))});
    QVERIFY(shell.waitForFinished(60000));
    const QByteArray line = shell.readAllStandardOutput();
    // head passes on exactly one line.
    QVERIFY2(line.startsWith(first) && line.count('\n') == 1, line.constData());
    // The tool itself ended with 0 even though its reader went away.
    QCOMPARE(shell.exitCode(), 0);
    // Nothing said, nothing left behind: no copy of the report in the temporary folder.
    QFile err(scratch.filePath(QStringLiteral("err.txt")));
    QVERIFY(err.open(QIODevice::ReadOnly));
    QCOMPARE(err.readAll(), QByteArray());
    // err.txt is the only thing in the scratch folder.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("err.txt")});
}

void tst_velorin_cli::find_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    // Each result line is the path, the type, the size and a blank date field, each followed by a
    // tab.
    QTest::newRow("substring, any case") << QStringList{"find", "MUSIC"} << 0 << QByteArray("DATA\\Music\tDirectory\t960\t\n");
    QTest::newRow("several words") << QStringList{"find", "txt", "read"} << 0 << QByteArray("DATA\\readme.txt\tFile\t120\t\n");
    QTest::newRow("one argument, two words") << QStringList{"find", "read txt"} << 0 << QByteArray("DATA\\readme.txt\tFile\t120\t\n");
    // The glob *.TXT finds both .txt files whatever their case; no other entry ends in .txt.
    QTest::newRow("glob, by path") << QStringList{"find", "*.TXT"} << 0
        << QByteArray("DATA\\Music\\it.txt\tFile\t10\t\nDATA\\readme.txt\tFile\t120\t\n");
    // In the pattern, % is an ordinary character. No name holds one, so nothing is found and the
    // exit code is 1.
    QTest::newRow("percent stands for itself") << QStringList{"find", "%"} << 1 << QByteArray();
    QTest::newRow("nothing found") << QStringList{"find", "nowhere"} << 1 << QByteArray();
    // Of the names holding "i", --files keeps only files, and --max-size 100 drops readme.txt at
    // 120, leaving it.txt at 10.
    QTest::newRow("files only") << QStringList{"find", "i", "--files", "--max-size", "100"} << 0
        << QByteArray("DATA\\Music\\it.txt\tFile\t10\t\n");
    // A minimum of 0.9K keeps the entries of 950 and 960 bytes and drops readme.txt at 120 and
    // it.txt at 10.
    QTest::newRow("size with a unit") << QStringList{"find", "*", "--min-size", "0.9K"} << 0
        << QByteArray("DATA\\Music\tDirectory\t960\t\nDATA\\Music\\Live\tDirectory\t950\t\n"
                      "DATA\\Music\\Live\\song.mp3\tFile\t950\t\n");
    QTest::newRow("folders only") << QStringList{"find", "i", "--folders"} << 0
        << QByteArray("DATA\\Music\tDirectory\t960\t\nDATA\\Music\\Live\tDirectory\t950\t\n");
    // --disc limits the search to one disc; OTHER is not in the catalogue, so nothing matches.
    QTest::newRow("another disc") << QStringList{"find", "song", "--disc", "OTHER"} << 1 << QByteArray();
    QTest::newRow("the disc") << QStringList{"find", "song", "--disc", "DATA"} << 0
        << QByteArray("DATA\\Music\\Live\\song.mp3\tFile\t950\t\n");
    // After "--", "--files" is a pattern and not the option, and no name holds it.
    QTest::newRow("a pattern after --") << QStringList{"find", "--", "--files"} << 1 << QByteArray();

}

void tst_velorin_cli::find()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    // Every row searches the same five entries of DATA.
    WriteDataDisc();
    const Run run = Cli(args);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    QCOMPARE(run.out, out);
}

void tst_velorin_cli::findIgnoresAccentsUnlessTold_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    // Rows written without dates: the date field is blank.
    const QByteArray accented("WORDS\\Öl.jpg\tFile\t5\t\n");
    const QByteArray plain("WORDS\\olive.jpg\tFile\t6\t\n");
    // With accents ignored, "OL" matches both Öl and olive, and olive comes first.
    QTest::newRow("accents ignored") << QStringList{"find", "OL"} << plain + accented;
    QTest::newRow("accented pattern, accents ignored") << QStringList{"find", "öl"} << plain + accented;
    // --exact-accents still ignores case but no longer ignores accents, so "ol" matches only
    // olive, and "ÖL.jp" in the next row matches only Öl.jpg.
    QTest::newRow("exact accents, plain") << QStringList{"find", "ol", "--exact-accents"} << plain;
    QTest::newRow("exact accents, accented") << QStringList{"find", "--exact-accents", "ÖL.jp"} << accented;
}

void tst_velorin_cli::findIgnoresAccentsUnlessTold()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    {
        SqliteCatalogStore store(db_);
        // The store is closed at the end of the block, before the tool opens the file.
        WriteAsScanned(store, {FileRow("WORDS", "WORDS", "Öl.jpg", 5), FileRow("WORDS", "WORDS", "olive.jpg", 6)});
    }
    const Run run = Cli(args);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, out);
}

void tst_velorin_cli::findAsJsonSaysWhenThereWasMore()
{
    WriteDataDisc();
    const Run all = Cli({QStringLiteral("find"), QStringLiteral("*"), QStringLiteral("--json")});
    QCOMPARE(all.exitCode, 0);
    const QJsonObject whole = QJsonDocument::fromJson(all.out).object();
    // "*" matches all five entries, so nothing was left out and "more" is false.
    QCOMPARE(whole.value(QStringLiteral("results")).toArray().size(), 5);
    QCOMPARE(whole.value(QStringLiteral("more")).toBool(), false);
    const QJsonObject first = whole.value(QStringLiteral("results")).toArray().first().toObject();
    // Music comes first; each result carries its full path, its disc and its size.
    QCOMPARE(first.value(QStringLiteral("path")).toString(), QStringLiteral("DATA\\Music"));
    QCOMPARE(first.value(QStringLiteral("disc")).toString(), QStringLiteral("DATA"));
    QCOMPARE(first.value(QStringLiteral("size")).toInteger(), 960);

    // A limit of 2 stops after two of the five matches.
    const Run some = Cli({QStringLiteral("find"), QStringLiteral("*"), QStringLiteral("--limit"), QStringLiteral("2"),
                          QStringLiteral("--json")});
    QCOMPARE(some.exitCode, 0);
    const QJsonObject part = QJsonDocument::fromJson(some.out).object();
    QCOMPARE(part.value(QStringLiteral("results")).toArray().size(), 2);
    QCOMPARE(part.value(QStringLiteral("more")).toBool(), true);
    // Besides "more" being true in the JSON, a note on standard error says that more entries
    // matched.
    QVERIFY2(some.err.contains(QStringLiteral("more entries match")), qPrintable(some.err));
}

void tst_velorin_cli::lsSelectsByBytes_data()
{
    // The path as printf's %b takes it: a byte that is not UTF-8 as \xHH.
    QTest::addColumn<QByteArray>("path");
    // 1 when no folder has the bytes given.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("listed");  // the one name listed, when found
    // The folders a\xff and a\xfe hold bytes that are not UTF-8, so their names show alike; only
    // the raw bytes pick one. After printf's %b, each doubled backslash becomes the single path
    // separator.
    QTest::newRow("first of two names shown alike") << QByteArray("BYTES\\\\a\\xff") << 0 << QByteArray("one.txt");
    QTest::newRow("second of two names shown alike") << QByteArray("BYTES\\\\a\\xfe") << 0 << QByteArray("two.txt");
    // A third byte that neither folder has.
    QTest::newRow("bytes of no folder there") << QByteArray("BYTES\\\\a\\xfd") << 1 << QByteArray();
    QTest::newRow("a name that is UTF-8") << QByteArray("BYTES\\\\plain") << 0 << QByteArray("three.txt");
    // A UTF-8 folder inside a folder whose name is not UTF-8.
    QTest::newRow("a folder that is UTF-8 below bytes") << QByteArray("BYTES\\\\a\\xfe\\\\deeper") << 0
                                                        << QByteArray("four.txt");
}

void tst_velorin_cli::lsSelectsByBytes()
{
    QFETCH(QByteArray, path);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, listed);
    // The tree name holds n_, so each row builds its own tree from raw bytes.
    const QByteArray tree = QFile::encodeName(dir_.filePath(QStringLiteral("bytes-%1").arg(n_)));
    QVERIFY(WriteRawFile(tree + "/a\xff/one.txt", 1));
    QVERIFY(WriteRawFile(tree + "/a\xfe/two.txt", 2));
    QVERIFY(WriteRawFile(tree + "/a\xfe/deeper/four.txt", 4));
    QVERIFY(WriteRawFile(tree + "/plain/three.txt", 3));
    const Run add = Cli({QStringLiteral("add"), QFile::decodeName(tree), QStringLiteral("--label"), QStringLiteral("BYTES")});
    // The tree is removed right after the add, so ls can answer only from the catalogue.
    RemoveTree(QFile::decodeName(tree));
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));

    // QProcess passes arguments as text; the shell passes the bytes as they are.
    const Run ls = RunProgram(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("\"$0\" --db \"$1\" ls \"$(printf '%b' \"$2\")\""),
                                                      QStringLiteral(VELORIN_CLI), db_, QString::fromLatin1(path)});
    QVERIFY2(ls.exitCode == exitCode, qPrintable(Describe(ls)));
    const QList<QByteArray> lines = ls.out.split('\n');
    // An empty listed marks a row that must fail: nothing on standard output and the "no such disc
    // or folder" message on standard error.
    if (listed.isEmpty()) {
        QVERIFY2(ls.out.isEmpty() && ls.err.contains(QLatin1String("no such disc or folder")), qPrintable(Describe(ls)));
        return;
    }
    // Folders first: the sub-folder, if any, then the one file.
    QVERIFY2(lines.size() >= 2 && lines.at(lines.size() - 2).endsWith("  " + listed), ls.out.constData());
    // No other test file may appear, which shows the bytes picked out exactly one folder.
    for (const char* other : {"one.txt", "two.txt", "three.txt", "four.txt"}) {
        if (listed != other)
            QVERIFY2(!ls.out.contains(other), ls.out.constData());
    }
}

namespace {

// What must never reach a terminal raw: C0 and C1 controls, DEL, the bidirectional controls
// and the line and paragraph separators.
bool Acts(char32_t c)
{
    // One range, 0x7f to 0x9f, takes in both DEL and all of C1.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)
           || c == 0x2028 || c == 0x2029;
}

// Lists the acting characters of a text as " U+xxxx" items; a text holding U+202E gives " U+202e".
// The result is empty when there are none. Newline, carriage return and tab pass because the
// tool's own output uses them.
QString ActingIn(const QString& text)
{
    QString found;
    for (const char32_t c : text.toUcs4()) {
        if (Acts(c) && c != U'\n' && c != U'\r' && c != U'\t')
            found += QStringLiteral(" U+%1").arg(quint32(c), 4, 16, QLatin1Char('0'));
    }
    return found;
}

}  // namespace

void tst_velorin_cli::actingCharactersShowAsText_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("json");  // JSON escapes them; text shows U+FFFD in their place
    // The label itself holds U+202E, so the tool's lookup of the label and its echo of it are both
    // tested.
    QTest::newRow("ls") << QStringList{"ls", "L\u202eABEL"} << false;
    QTest::newRow("ls, a folder's contents") << QStringList{"ls", "L\u202eABEL\\dir\u2066x"} << false;
    QTest::newRow("find") << QStringList{"find", "*"} << false;
    QTest::newRow("discs") << QStringList{"discs"} << false;
    QTest::newRow("discs --labels") << QStringList{"discs", "--labels"} << false;
    QTest::newRow("info") << QStringList{"info", "L\u202eABEL"} << false;
    QTest::newRow("the report") << QStringList{"export", "L\u202eABEL", "-"} << false;
    QTest::newRow("a refusal") << QStringList{"rm", "L\u202eABEL"} << false;
    // A label the catalogue does not have, holding the C1 control U+009B; the error message quotes
    // it and must still show it replaced.
    QTest::newRow("a missing disc") << QStringList{"info", "no\u009b31mdisc"} << false;
    QTest::newRow("ls --json") << QStringList{"ls", "L\u202eABEL", "--json"} << true;
    QTest::newRow("find --json") << QStringList{"find", "*", "--json"} << true;
    QTest::newRow("discs --json") << QStringList{"discs", "--json"} << true;
    QTest::newRow("info --json") << QStringList{"info", "L\u202eABEL", "--json"} << true;
}

void tst_velorin_cli::actingCharactersShowAsText()
{
    QFETCH(QStringList, args);
    QFETCH(bool, json);
    const QString label = QStringLiteral("L\u202eABEL");
    // Each name carries one kind of acting character: two C1 controls, a bidirectional override, a
    // line separator, DEL and ESC.
    const QStringList names{QStringLiteral("csi\u009b31m.txt"), QStringLiteral("osc\u009d0;title.txt"),
                            QStringLiteral("bidi\u202egnp.exe"), QStringLiteral("line\u2028break.txt"),
                            QStringLiteral("del\u007f.txt"), QStringLiteral("esc\u001b[2J.txt")};
    const QString tree = dir_.filePath(QStringLiteral("acting-%1").arg(n_));
    for (const QString& name : names)
        QVERIFY(WriteFile(tree + QLatin1Char('/') + name, "x"));
    // A folder with a bidirectional isolate in its name holds a file with a paragraph separator,
    // so a folder's contents are tested as well as the root.
    QVERIFY(WriteFile(tree + QStringLiteral("/dir\u2066x/inner\u2029.txt"), "y"));
    const Run add = Cli({QStringLiteral("add"), tree, QStringLiteral("--label"), label});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    // Even the add's own output and messages must not carry any of these characters raw.
    QVERIFY2(ActingIn(QString::fromUtf8(add.out) + add.err).isEmpty(), qPrintable(Describe(add)));

    const Run run = Cli(args);
    const QString out = QString::fromUtf8(run.out);
    QVERIFY2(ActingIn(out).isEmpty(), qPrintable(ActingIn(out)));
    QVERIFY2(ActingIn(run.err).isEmpty(), qPrintable(ActingIn(run.err)));
    // In text the characters show as U+FFFD, and at least one must appear in the output or in the
    // error message.
    if (!json) {
        QVERIFY2((out + run.err).contains(QChar(QChar::ReplacementCharacter)), qPrintable(Describe(run)));
        return;
    }
    QCOMPARE(run.exitCode, 0);
    // Escaped, the names and the label come back exactly.
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(run.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QString whole = QString::fromUtf8(parsed.toJson());
    // Once parsed back from JSON, the label or at least one of the names comes back exactly as
    // written.
    QVERIFY2(whole.contains(label) || std::any_of(names.begin(), names.end(), [&](const QString& n) { return whole.contains(n); }),
             qPrintable(whole));
    QVERIFY2(out.contains(QLatin1String("\\u202e")) || out.contains(QLatin1String("\\u2066")), qPrintable(out));
}

void tst_velorin_cli::audioCdTakesItsAlbumAndShowsItsTracks()
{
    // Two tracks of 1000 and 4567 sectors under a sheet with CD-Text, and the same sheet with
    // its BIN cut before the second track.
    QByteArray bin = velorin::testing::AudioSectors(1000 + 4567, 3);
    // INDEX 01 00:13:25 is 13 seconds and 25 frames at 75 frames a second, so 13 × 75 + 25 = 1000
    // sectors; that is where track 2 begins.
    const QString sheet = QStringLiteral("TITLE \"Album One\"\nPERFORMER \"The Band\"\nFILE \"%1\" BINARY\n"
                                         "  TRACK 01 AUDIO\n    TITLE \"First song\"\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    INDEX 01 00:13:25\n");
    QVERIFY(WriteFile(dir_.filePath(QStringLiteral("album.bin")), bin));
    QVERIFY(WriteFile(dir_.filePath(QStringLiteral("album.cue")), sheet.arg(QStringLiteral("album.bin")).toUtf8()));
    // The cut BIN holds 900 sectors, fewer than the 1000 of track 1.
    QVERIFY(WriteFile(dir_.filePath(QStringLiteral("cut.bin")), bin.left(900 * velorin::testing::kRawSector)));
    QVERIFY(WriteFile(dir_.filePath(QStringLiteral("cut.cue")), sheet.arg(QStringLiteral("cut.bin")).toUtf8()));

    const Run cut = Cli({QStringLiteral("add"), dir_.filePath(QStringLiteral("cut.cue"))});
    QCOMPARE(cut.exitCode, 1);
    QVERIFY2(cut.err.contains(QStringLiteral("is damaged or cut short")), qPrintable(cut.err));
    // The refused image leaves no catalogue behind: db_ was never created.
    QVERIFY2(!QFile::exists(db_), "a refused image wrote a catalogue");

    const Run add = Cli({QStringLiteral("add"), dir_.filePath(QStringLiteral("album.cue"))});
    QCOMPARE(add.exitCode, 0);
    // The two tracks make two entries, and the label is the title from the CD-Text.
    QVERIFY2(add.out.contains("\"Album One\": 2 entries"), add.out.constData());
    const Run ls = Cli({QStringLiteral("ls"), QStringLiteral("Album One")});
    // Each track is a file named TrackNN.cda, whose size is its number of sectors times
    // kRawSector.
    QVERIFY2(ls.out.contains(QByteArray::number(1000 * velorin::testing::kRawSector) + kNoDate + "Track01.cda")
                 && ls.out.contains(QByteArray::number(4567 * velorin::testing::kRawSector) + kNoDate + "Track02.cda"),
             ls.out.constData());
    // The tracks come from the catalogue, so they are still shown when the image is gone.
    for (const bool imageGone : {false, true}) {
        if (imageGone)
            QVERIFY(QFile::remove(dir_.filePath(QStringLiteral("album.cue"))) && QFile::remove(dir_.filePath(QStringLiteral("album.bin"))));
        const Run info = Cli({QStringLiteral("info"), QStringLiteral("Album One")});
        QCOMPARE(info.exitCode, 0);
        const QString text = QString::fromUtf8(info.out);
        // Track 2's 4567 sectors are 60 × 75 + 67, shown as 01:00.67. The total of 5567 sectors is
        // 74 × 75 + 17, shown as 01:14.17.
        for (const char* line : {"Album:              Album One", "Performer:          The Band", "Tracks:             2",
                                 "Track 01:           00:13.25  First song", "Track 02:           01:00.67",
                                 "Total time:         01:14.17"})
            QVERIFY2(text.contains(QLatin1String(line)), qPrintable(text));
        // The freedb id is the medium's serial: what finds the disc in its image or drive again.
        const QRegularExpressionMatch serial = QRegularExpression(QStringLiteral("Medium serial: +(\\S+)")).match(text);
        // The freedb id shown must equal the medium serial.
        QVERIFY2(serial.hasMatch() && text.contains(QStringLiteral("freedb id:          ") + serial.captured(1)), qPrintable(text));
    }
}

void tst_velorin_cli::audioCdWithoutATitleTakesItsImagesName_data()
{
    QTest::addColumn<QString>("image");  // the sheet's name without ".cue", and its BIN's
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("label");
    QTest::newRow("image's name") << "Live 1999" << QStringList{} << "Live 1999";
    QTest::newRow("name with dots") << "Live.1999.cd1" << QStringList{} << "Live.1999.cd1";
    // Shown as a medium's own label with one would be.
    QTest::newRow("name with a backslash") << "Live\\1999" << QStringList{} << "Live/1999";
    QTest::newRow("label given") << "Live 1999" << QStringList{"--label", "GIVEN"} << "GIVEN";
}

void tst_velorin_cli::audioCdWithoutATitleTakesItsImagesName()
{
    QFETCH(QString, image);
    QFETCH(QStringList, extra);
    QFETCH(QString, label);
    // Two CDs of audio without CD-Text: each is a disc of its own.
    QTemporaryDir dir;
    // The first image has two audio tracks of 300 and 450 sectors and a performer, but no title.
    const Sheet first = WriteSheet(dir.path(), image, {{"AUDIO", AudioSectors(300, 1), 0, {}}, {"AUDIO", AudioSectors(450, 2), 0, {}}},
                                   QStringLiteral("PERFORMER \"The Band\"\n"));
    // A second image with one track must become a disc of its own and not be mixed into the first.
    const Sheet second = WriteSheet(dir.path(), QStringLiteral("Other"), {{"AUDIO", AudioSectors(200, 3), 0, {}}});

    const Run add = Cli(QStringList{QStringLiteral("add"), first.cue} + extra);
    QCOMPARE(add.exitCode, 0);
    // The label comes from the sheet's name, or from --label when it is given.
    QVERIFY2(add.out.contains(QStringLiteral("\"%1\": 2 entries").arg(label).toUtf8()), add.out.constData());
    const Run other = Cli({QStringLiteral("add"), second.cue});
    QCOMPARE(other.exitCode, 0);
    SqliteCatalogStore store(db_);
    QStringList labels = *store.ListVolumes();
    labels.sort();
    QCOMPARE(labels, (QStringList{label, QStringLiteral("Other")}));
    // A trailing \ names the disc itself, also when its label holds a /.
    const Run ls = Cli({QStringLiteral("ls"), QStringLiteral("--"), label + QLatin1Char('\\')});
    QCOMPARE(ls.exitCode, 0);
    // Both tracks are listed under the label, each sized by its sectors times kRawSector.
    QVERIFY2(ls.out.contains(QByteArray::number(300 * kRawSector) + kNoDate + "Track01.cda")
                 && ls.out.contains(QByteArray::number(450 * kRawSector) + kNoDate + "Track02.cda"),
             ls.out.constData());
}

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_velorin_cli)
#include "tst_velorin_cli.moc"
