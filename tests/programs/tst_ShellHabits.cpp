// velorin-cli used as the tools of a Linux shell are used: options in every GNU form, the
// catalogue named by VELORIN_DB, paths typed with /, names passed to xargs -0 and read back
// from standard input, all of find in a pipe; and velorin's --help on a machine without a
// display.

#include "catalog/CatalogStore.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "DiscRows.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;
using namespace velorin::testing;

namespace {

// The bytes of a literal, NUL bytes inside it included.
template <size_t N>
QByteArray Bytes(const char (&text)[N])
{
    // N counts the literal's terminating NUL, so N - 1 drops only that one; the pointer-and-size
    // constructor keeps NULs inside the text. For example, Bytes("a\0b") has N = 4 and gives the
    // three bytes a, NUL, b, where QByteArray("a\0b") would stop after "a".
    return QByteArray(text, N - 1);
}

}  // namespace

// Each private slot is a QtTest case, and each *_data slot fills the rows for the slot of the same
// name. The framework calls init before every row, so every row gets a catalogue file of its own.
class tst_ShellHabits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void optionForms_data();
    void optionForms();
    void whichCatalogue_data();
    void whichCatalogue();
    void slashPaths_data();
    void slashPaths();
    void namesThroughPipes_data();
    void namesThroughPipes();
    void findLimitOnATerminalOnly_data();
    void findLimitOnATerminalOnly();
    void sizesReadAsTheyArePrinted_data();
    void sizesReadAsTheyArePrinted();
    void desktopProgramWithoutADisplay_data();
    void desktopProgramWithoutADisplay();
    void desktopProgramStartsWithoutTheClientLibrary();
    void namesInTheLocalesOrder_data();
    void namesInTheLocalesOrder();

private:
    // Discs DATA (Music\Live\song.mp3 950, Music\it.txt 10, readme.txt 120), A (B\inside.txt)
    // and A/B (Music\deep.txt), as a scan writes them.
    void WriteDiscs();
    // `args` with @db replaced by the test's catalogue.
    QStringList WithCatalogue(QStringList args) const;
    // A bash command line with $CLI and $DB set, its standard output and exit status.
    Run Shell(const QString& line, const RunOptions& options = {}) const;

    // Holds every catalogue, tree and home folder the rows make. It is removed with the test
    // object, so rows leave nothing behind on the machine.
    QTemporaryDir dir_;
    // The catalogue path for the current row, set by init. The file itself appears only when a
    // store or the program first writes to it.
    QString db_;
    // Counts init calls. It makes file and folder names unique per row, so no row reads another
    // row's catalogue.
    int n_ = 0;
};

void tst_ShellHabits::initTestCase()
{
    // Every row writes inside dir_, so a failure here ends the whole test before any row runs.
    QVERIFY(dir_.isValid());
}

void tst_ShellHabits::init()
{
    // The pre-increment makes the first row use catalogue-1.db. Only the path is chosen here;
    // nothing is created yet.
    db_ = dir_.filePath(QStringLiteral("catalogue-%1.db").arg(++n_));
}

void tst_ShellHabits::WriteDiscs()
{
    // The store lives only until this method returns, so it is closed before any program opens the
    // same file.
    SqliteCatalogStore store(db_);
    // Paths inside a disc are joined with "\". The disc "A/B" carries a "/" in its label while
    // disc A has a folder B, which is what lets slashPaths tell a label from a path.
    WriteAsScanned(store, {Dir("DATA", "DATA", "Music", 1, 960), Dir("DATA", "DATA\\Music", "Live", 0, 950),
                           FileRow("DATA", "DATA\\Music\\Live", "song.mp3", 950),
                           FileRow("DATA", "DATA\\Music", "it.txt", 10), FileRow("DATA", "DATA", "readme.txt", 120),
                           Dir("A", "A", "B", 0, 1), FileRow("A", "A\\B", "inside.txt", 1),
                           Dir("A/B", "A/B", "Music", 0, 2), FileRow("A/B", "A/B\\Music", "deep.txt", 2)});
}

QStringList tst_ShellHabits::WithCatalogue(QStringList args) const
{
    // Replaces every occurrence, so "--db=@db" becomes "--db=<path>" as well as a lone "@db".
    for (QString& arg : args)
        arg.replace(QStringLiteral("@db"), db_);
    // args is taken by value, so the caller's list stays unchanged.
    return args;
}

Run tst_ShellHabits::Shell(const QString& line, const RunOptions& options) const
{
    // A copy, because options is const; appending keeps any variables the caller set.
    RunOptions with = options;
    // Passing the paths as environment variables lets a row write "$CLI" and "$DB" in its line and
    // have bash quote them. Paths with spaces therefore never need to be spliced into the command
    // text.
    with.environment << qMakePair(QStringLiteral("CLI"), QStringLiteral(VELORIN_CLI)) << qMakePair(QStringLiteral("DB"), db_);
    // With bash -c the whole line is one script, and its exit status is that of the script's last
    // command. For a pipeline that is the last command of the pipe.
    return RunProgram(QStringLiteral("bash"), {QStringLiteral("-c"), line}, with);
}

void tst_ShellHabits::optionForms_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("shown");  // in standard output on success, else in standard error
    QTest::newRow("--db before the command") << QStringList{"--db", "@db", "ls", "DATA"} << 0 << "readme.txt";
    QTest::newRow("--db after the words") << QStringList{"ls", "DATA", "--db", "@db"} << 0 << "readme.txt";
    QTest::newRow("--db=FILE") << QStringList{"--db=@db", "ls", "DATA"} << 0 << "readme.txt";
    // The option sits between the two words, and both words still reach find. The expected line is
    // the tab-separated path, type and size, ending in a tab.
    QTest::newRow("--db=FILE between the words") << QStringList{"find", "song", "--db=@db", "mp3"} << 0
                                                 << "DATA\\Music\\Live\\song.mp3\tFile\t950\t\n";
    QTest::newRow("option before the word") << QStringList{"--db", "@db", "ls", "--json", "DATA"} << 0 << "\"children\"";
    QTest::newRow("-j") << QStringList{"--db", "@db", "ls", "-j", "DATA"} << 0 << "\"children\"";
    QTest::newRow("--disc=LABEL") << QStringList{"--db", "@db", "find", "txt", "--disc=A"} << 0 << "A\\B\\inside.txt";
    QTest::newRow("-d LABEL") << QStringList{"--db", "@db", "find", "-d", "A", "txt"} << 0 << "A\\B\\inside.txt";
    QTest::newRow("-dLABEL") << QStringList{"--db", "@db", "find", "-dA", "txt"} << 0 << "A\\B\\inside.txt";
    // Four .txt files exist (it.txt, readme.txt, inside.txt, deep.txt), so a limit of 1 leaves
    // three unshown and the JSON must report more.
    QTest::newRow("--limit=1") << QStringList{"--db", "@db", "find", "txt", "--limit=1", "--json"} << 0
                               << "\"more\": true";
    // -j, -l and the limit's value 1 are glued into one argument, so -jl1 means --json --limit 1.
    QTest::newRow("bundled -jl1") << QStringList{"--db", "@db", "find", "-jl1", "txt"} << 0 << "\"more\": true";
    // @tree is replaced by the folder optionForms builds, so add scans a real tree under the given
    // label.
    QTest::newRow("-l LABEL for add") << QStringList{"--db", "@db", "add", "@tree", "-l", "Given"} << 0 << "\"Given\"";
    QTest::newRow("--label=LABEL for add") << QStringList{"--db", "@db", "add", "--label=Given", "@tree"} << 0
                                           << "\"Given\"";
    QTest::newRow("-y") << QStringList{"--db", "@db", "rm", "-y", "A"} << 0 << "Deleted \"A\"";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: velorin-cli";
    QTest::newRow("-h after a command") << QStringList{"find", "x", "-h"} << 0 << "Usage: velorin-cli [--db FILE] find";
    QTest::newRow("--help after a bad option") << QStringList{"ls", "--help", "--bogus"} << 0
                                               << "Usage: velorin-cli [--db FILE] ls";
    QTest::newRow("-V") << QStringList{"-V"} << 0 << "Velorin 1.0 RC1";
    QTest::newRow("-V after a command") << QStringList{"discs", "-V"} << 0 << "Velorin 1.0 RC1";
    // After "--", "--x" is a path word rather than an option. That makes the result the not-found
    // error with exit 1, not a usage error with exit 2.
    QTest::newRow("-- ends options before the command") << QStringList{"--db", "@db", "--", "ls", "--x"} << 1
                                                        << "no such disc or folder in the catalogue: \"--x\"";
    // A usage error is one line and a hint, not the whole help.
    QTest::newRow("unknown option of a command") << QStringList{"ls", "DATA", "--bogus"} << 2
        << "velorin-cli: unexpected argument: --bogus\nTry 'velorin-cli ls --help' for more information.\n";
    QTest::newRow("unknown short option") << QStringList{"find", "x", "-q"} << 2
        << "velorin-cli: unexpected argument: -q\nTry 'velorin-cli find --help' for more information.\n";
    // An unknown option before any command points to the general help, not to a command's help.
    QTest::newRow("unknown option before the command") << QStringList{"--bogus", "ls"} << 2
        << "velorin-cli: unknown option: --bogus\nTry 'velorin-cli --help' for more information.\n";
    QTest::newRow("a value for a flag") << QStringList{"ls", "DATA", "--json=yes"} << 2
        << "velorin-cli: --json takes no value\nTry 'velorin-cli ls --help' for more information.\n";
    QTest::newRow("a value missing") << QStringList{"add", "x", "-l"} << 2
        << "velorin-cli: --label needs a LABEL\nTry 'velorin-cli add --help' for more information.\n";
    // An empty value after "=" counts as missing, just like "-l" with nothing after it.
    QTest::newRow("--db= empty") << QStringList{"--db=", "discs"} << 2
        << "velorin-cli: --db needs a FILE\nTry 'velorin-cli discs --help' for more information.\n";
    QTest::newRow("a missing word") << QStringList{"ls"} << 2
        << "velorin-cli: ls needs a PATH\nTry 'velorin-cli ls --help' for more information.\n";
    QTest::newRow("no command") << QStringList{} << 2
        << "velorin-cli: no COMMAND given\nTry 'velorin-cli --help' for more information.\n";
}

void tst_ShellHabits::optionForms()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, shown);
    WriteDiscs();
    const QString tree = dir_.filePath(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, {QStringLiteral("one.txt:5")}));
    // @tree appears only in the add rows; other rows are unaffected by the second replacement.
    args = WithCatalogue(args).replaceInStrings(QStringLiteral("@tree"), tree);
    // No environment is passed here, so each row that reads the catalogue names it with --db
    // itself.
    const Run run = RunProgram(QStringLiteral(VELORIN_CLI), args);
    QVERIFY2(run.exitCode == exitCode, qPrintable(Describe(run)));
    // A usage error (exit 2) must be exactly the one line and the hint, so the whole of standard
    // error is compared. Success checks standard output for a substring, and any other status
    // checks standard error.
    if (exitCode == 2)
        QCOMPARE(run.err, shown);
    else if (exitCode == 0)
        QVERIFY2(QString::fromUtf8(run.out).contains(shown), qPrintable(Describe(run)));
    else
        QVERIFY2(run.err.contains(shown), qPrintable(Describe(run)));
}

void tst_ShellHabits::whichCatalogue_data()
{
    // @db is the catalogue holding the discs, @other an empty one beside it, @gone a file in
    // a folder that does not exist, @home a data folder without a catalogue yet.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("environment");  // VELORIN_DB; empty: not set
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("shown");        // in standard output on success, else in standard error
    QTest::newRow("VELORIN_DB names it") << QStringList{"ls", "DATA"} << "@db" << 0 << "readme.txt";
    QTest::newRow("--db over VELORIN_DB") << QStringList{"--db", "@db", "ls", "DATA"} << "@other" << 0 << "readme.txt";
    QTest::newRow("--db over VELORIN_DB, the other way") << QStringList{"--db", "@other", "ls", "DATA"} << "@db" << 1
                                                        << "no such disc or folder";
    // With no --db and no VELORIN_DB the program looks under XDG_DATA_HOME, which whichCatalogue
    // points at an empty home folder. It still lists discs (the LABEL header) and exits 0.
    QTest::newRow("the default, not made yet") << QStringList{"discs"} << "" << 0 << "LABEL";
    // A catalogue path in a folder that does not exist must fail the same way for reading, finding
    // and checking, and the folder must not be made.
    QTest::newRow("--db in a missing folder, reading") << QStringList{"--db", "@gone", "discs"} << "" << 1
                                                       << "the folder does not exist";
    QTest::newRow("--db in a missing folder, finding") << QStringList{"--db", "@gone", "find", "x"} << "" << 1
                                                       << "the folder does not exist";
    QTest::newRow("--db in a missing folder, checking") << QStringList{"--db", "@gone", "check"} << "" << 1
                                                        << "the folder does not exist";
    QTest::newRow("VELORIN_DB in a missing folder") << QStringList{"discs"} << "@gone" << 1
                                                    << "the folder does not exist";
}

void tst_ShellHabits::whichCatalogue()
{
    QFETCH(QStringList, args);
    QFETCH(QString, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, shown);
    WriteDiscs();
    // A fresh, empty data folder per row, so the default-catalogue row never finds a catalogue
    // left by another row.
    const QString home = dir_.filePath(QStringLiteral("home-%1").arg(n_));
    QVERIFY(QDir().mkpath(home));
    // text is taken by value so each replace edits a copy. The @other file is never created by the
    // test, so the row that selects it with --db sees no discs and fails to find DATA.
    const auto place = [&](QString text) {
        return text.replace(QStringLiteral("@db"), db_)
            .replace(QStringLiteral("@other"), dir_.filePath(QStringLiteral("other-%1.db").arg(n_)))
            .replace(QStringLiteral("@gone"), dir_.filePath(QStringLiteral("gone/Velorin.db")));
    };
    for (QString& arg : args)
        arg = place(arg);
    RunOptions options;
    // An empty environment column gives an empty VELORIN_DB value, which the column's comment
    // treats as not set. XDG_DATA_HOME keeps the default lookup inside the test folder.
    options.environment << qMakePair(QStringLiteral("VELORIN_DB"), place(environment))
                        << qMakePair(QStringLiteral("XDG_DATA_HOME"), home);
    const Run run = RunProgram(QStringLiteral(VELORIN_CLI), args, options);
    QVERIFY2(run.exitCode == exitCode, qPrintable(Describe(run)));
    // Success output is checked on standard output, and a failure message on standard error.
    QVERIFY2((exitCode == 0 ? QString::fromUtf8(run.out) : run.err).contains(shown), qPrintable(Describe(run)));
    // Only the row that falls back to the default catalogue must say on standard error that none
    // was found there.
    if (exitCode == 0 && environment.isEmpty() && !args.contains(QStringLiteral("--db")))
        QVERIFY2(run.err.contains(QStringLiteral("no catalogue at")), qPrintable(Describe(run)));
    // Nothing is made where a catalogue was only looked for.
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("gone"))));
    // Even the row that points --db at @other must not create that file just by reading it.
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("other-%1.db").arg(n_))));
}

void tst_ShellHabits::slashPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("listed");  // the last name listed; empty: not found
    QTest::newRow("slashes") << "DATA/Music" << QByteArray("it.txt");
    QTest::newRow("slash at the end") << "DATA/Music/" << QByteArray("it.txt");
    // A doubled "/" counts as one separator, so this reaches DATA\Music\Live and lists song.mp3.
    QTest::newRow("doubled slash") << "DATA//Music/Live" << QByteArray("song.mp3");
    QTest::newRow("backslash at the end") << "DATA\\Music\\" << QByteArray("it.txt");
    // A label followed by a "/" lists the disc's root, where readme.txt is the last entry.
    QTest::newRow("a label and a slash") << "DATA/" << QByteArray("readme.txt");
    // "/" is a character of a label (a medium's own "\") only in a path that holds a "\".
    QTest::newRow("A/B is folder B of disc A") << "A/B" << QByteArray("inside.txt");
    // The trailing "\" makes the path hold a "\", so "A/B" is read as the label of the disc A/B.
    // Its root holds the folder Music.
    QTest::newRow("A/B\\ is the disc A/B") << "A/B\\" << QByteArray("Music");
    QTest::newRow("a folder of the disc A/B") << "A/B\\Music" << QByteArray("deep.txt");
    // Without a "\", every "/" separates: disc A, folder B, folder Music, and B of A has no Music
    // folder.
    QTest::newRow("no folder Music in folder B of A") << "A/B/Music" << QByteArray();
    // Once a "\" is present, the "/" belongs to a name, so the program looks for a folder
    // literally named "Music/Live" and finds none.
    QTest::newRow("a slash in a name") << "DATA\\Music/Live" << QByteArray();
}

void tst_ShellHabits::slashPaths()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, listed);
    WriteDiscs();
    const Run run = RunProgram(QStringLiteral(VELORIN_CLI), {QStringLiteral("--db"), db_, QStringLiteral("ls"), path});
    // An empty listed column means the path must be rejected with exit 1 and the not-found
    // message.
    if (listed.isEmpty()) {
        QVERIFY2(run.exitCode == 1 && run.err.contains(QStringLiteral("no such disc or folder")), qPrintable(Describe(run)));
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    // Each listed entry ends in two spaces, the name and a line end, so this checks the last
    // entry. The raw output serves as the failure message.
    QVERIFY2(run.out.endsWith("  " + listed + "\n"), run.out.constData());
}

void tst_ShellHabits::namesThroughPipes_data()
{
    // Disc "Odd 'one'" holds names with a space, a quote and a line end; "Plain" a file.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("out");
    // -0 ends each full path with NUL, so xargs -0 hands printf every path as one argument, with
    // its space, quote or line end intact. The angle brackets make each argument's bounds visible.
    QTest::newRow("find -0 | xargs -0")
        << "\"$CLI\" --db \"$DB\" find -0 txt | xargs -0 printf '<%s>'"
        << QByteArray("<Odd 'one'\\a b.txt><Odd 'one'\\it's.txt><Odd 'one'\\new\nline.txt><Plain\\p.txt>");
    QTest::newRow("ls -0 | xargs -0") << "\"$CLI\" --db \"$DB\" ls --null \"Odd 'one'\" | xargs -0 printf '<%s>'"
                                      << QByteArray("<a b.txt><it's.txt><new\nline.txt>");
    // --folders leaves out p.txt, so only the folder sub of Plain is listed.
    QTest::newRow("ls -0 of folders only") << "\"$CLI\" --db \"$DB\" ls -0 --folders Plain | xargs -0 printf '<%s>'"
                                           << QByteArray("<sub>");
    // -n1 runs one ls per label, and each ls prints that disc's file names ended by NUL. The
    // outputs run together (Odd 'one''s three names, then p.txt), which is why Bytes keeps the
    // NULs.
    QTest::newRow("discs --labels -0 | xargs -0")
        << "\"$CLI\" --db \"$DB\" discs --labels -0 | xargs -0 -n1 \"$CLI\" --db \"$DB\" ls -0 --files"
        << Bytes("a b.txt\0it's.txt\0new\nline.txt\0p.txt\0");
    // "-" makes rm read labels from standard input, one per line, and --yes deletes both discs.
    // The final discs --labels then prints nothing, and its status is the one checked.
    QTest::newRow("labels from standard input to rm")
        << "\"$CLI\" --db \"$DB\" discs --labels | \"$CLI\" --db \"$DB\" rm --yes - >/dev/null;"
           " \"$CLI\" --db \"$DB\" discs --labels"
        << QByteArray();
    // With -0, rm reads NUL-ended labels, so only Plain is deleted and the remaining label is
    // printed with a line end.
    QTest::newRow("labels ended by NUL to rm")
        << "printf 'Plain\\0' | \"$CLI\" --db \"$DB\" rm -0 -y - >/dev/null; \"$CLI\" --db \"$DB\" discs --labels"
        << QByteArray("Odd 'one'\n");
    // One disc from standard input is still an array: a script reads the same shape whatever
    // the number of lines.
    QTest::newRow("labels from standard input to info")
        << "printf 'Plain\\n\\n' | \"$CLI\" --db \"$DB\" info --json - | { read -r first; echo \"$first\";"
           " grep -c '\"label\": \"Plain\"'; }"
        << QByteArray("[\n1\n");
    // The discs come out in the order the labels were given, not sorted.
    QTest::newRow("several labels to info") << "\"$CLI\" --db \"$DB\" info Plain \"Odd 'one'\" | grep '^Label:'"
                                            << QByteArray("Label:              Plain\nLabel:              Odd 'one'\n");
    // 2>&1 >/dev/null sends rm's standard error into the captured output and drops its standard
    // output; reversing the two redirections would drop both. Both labels remain afterwards. The
    // status checked is that of the last discs command, not rm's.
    QTest::newRow("rm from standard input asks no one")
        << "echo Plain | \"$CLI\" --db \"$DB\" rm - 2>&1 >/dev/null; \"$CLI\" --db \"$DB\" discs --labels"
        << QByteArray("velorin-cli: not deleting \"Plain\" without a terminal to ask; give --yes to delete it\n"
                      "Odd 'one'\nPlain\n");
}

void tst_ShellHabits::namesThroughPipes()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, out);
    // Tree folders are named per row, so rows never scan one another's files.
    const QString odd = dir_.filePath(QStringLiteral("odd-%1").arg(n_));
    const QString plain = dir_.filePath(QStringLiteral("plain-%1").arg(n_));
    QVERIFY(MakeTree(odd, {QStringLiteral("a b.txt:1"), QStringLiteral("it's.txt:2"), QStringLiteral("new\nline.txt:3")}));
    // The "sub/" entry gives Plain the folder sub that the ls --folders row expects.
    QVERIFY(MakeTree(plain, {QStringLiteral("p.txt:4"), QStringLiteral("sub/")}));
    // Discs are added through the program itself, so names with a quote and a line end are stored
    // the way a real scan stores them.
    QCOMPARE(Cli(db_, {QStringLiteral("add"), odd, QStringLiteral("--label"), QStringLiteral("Odd 'one'")}).exitCode, 0);
    QCOMPARE(Cli(db_, {QStringLiteral("add"), plain, QStringLiteral("--label"), QStringLiteral("Plain")}).exitCode, 0);
    const Run run = Shell(line);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    // Byte-exact, so any stray separator, quote or line end fails the row.
    QCOMPARE(run.out, out);
}

void tst_ShellHabits::findLimitOnATerminalOnly_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("toldOfMore");
    // 1005 matches is more than 1000. In a pipe, find prints every match and no notice unless a
    // limit is given.
    QTest::newRow("pipe: every match") << false << "" << 1005 << false;
    QTest::newRow("pipe: the limit given") << false << "--limit 10" << 10 << true;
    // On a terminal the default limit is 1000, and the program says that more entries match.
    QTest::newRow("terminal: the first 1000") << true << "" << 1000 << true;
    // --limit 0 lifts the limit even on a terminal.
    QTest::newRow("terminal: all when asked") << true << "--limit 0" << 1005 << false;
}

void tst_ShellHabits::findLimitOnATerminalOnly()
{
    QFETCH(bool, terminal);
    QFETCH(QString, extra);
    QFETCH(int, lines);
    QFETCH(bool, toldOfMore);
    if (terminal && QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QFAIL("script (bsdutils) is needed to give velorin-cli a terminal");
    {
        // Scoped so the store is closed before the program opens the catalogue.
        SqliteCatalogStore store(db_);
        DiscRecord disc;
        disc.label = QStringLiteral("MANY");
        auto scan = store.BeginScan(disc);
        QVERIFY(scan.ok());
        CatalogEntry row{QStringLiteral("MANY"), {}, kFileType, {}, 0, 1, 0, {}, {}};
        for (int i = 0; i < 1005; ++i) {
            row.Name = QStringLiteral("file %1.txt").arg(i);
            // All 1005 files go straight under the disc's root; only the name changes between
            // inserts.
            QVERIFY((*scan)->Insert((*scan)->RootId(), row).ok());
        }
        QVERIFY((*scan)->Commit(0, 1005).ok());
    }
    // script gives the command a terminal of its own, standard error on it too.
    const QString command = QStringLiteral("\"$CLI\" --db \"$DB\" find file %1").arg(extra);
    // script -q stays quiet, -e passes on the command's exit status, and -c runs the command.
    // /dev/null takes the typescript. $CLI and $DB are expanded by the shell script starts, since
    // the command sits in single quotes here.
    const Run run = terminal ? Shell(QStringLiteral("script -qec '%1' /dev/null < /dev/null").arg(command)) : Shell(command);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    // Standard output and error are joined because under script both go to the same terminal. The
    // count then covers the entries wherever they went, and the notice is found wherever it is
    // printed.
    const QString shown = QString::fromUtf8(run.out) + run.err;
    // Each listed entry carries the prefix "MANY\file ", so counting the prefix counts the entries
    // shown.
    QCOMPARE(shown.count(QStringLiteral("MANY\\file ")), lines);
    QCOMPARE(shown.contains(QStringLiteral("more entries match")), toldOfMore);
}

void tst_ShellHabits::sizesReadAsTheyArePrinted_data()
{
    QTest::addColumn<QStringList>("bounds");
    QTest::addColumn<QByteArray>("out");
    // info and the properties window print sizes in powers of 1000 ("1.1 kB"): a size typed back means the same.
    QTest::newRow("k is 1000") << QStringList{"--min-size", "0.95k"}
                               << QByteArray("DATA\\Music\\Live\\song.mp3\tFile\t950\t\n");
    QTest::newRow("kB is 1000") << QStringList{"--min-size=0.95kB"} << QByteArray("DATA\\Music\\Live\\song.mp3\tFile\t950\t\n");
    // 0.93 KiB is 0.93 × 1024 = 952.32, above 950, so nothing matches and find exits 1.
    QTest::newRow("KiB is 1024") << QStringList{"--min-size", "0.93KiB"} << QByteArray();
    // 0.1 Ki is 102.4, which keeps the files of 1, 2 and 10 bytes and drops readme.txt at 120.
    QTest::newRow("Ki is 1024, at most") << QStringList{"--max-size", "0.1Ki"} << QByteArray("A\\B\\inside.txt\tFile\t1\t\n"
                                                                                              "A/B\\Music\\deep.txt\tFile\t2\t\n"
                                                                                              "DATA\\Music\\it.txt\tFile\t10\t\n");
    // 0.00012M is 120 bytes, and using it as both bounds keeps exactly readme.txt.
    QTest::newRow("M is a million") << QStringList{"--max-size", "0.00012M", "--min-size", "0.00012M"}
                                    << QByteArray("DATA\\readme.txt\tFile\t120\t\n");
    // "120 B" is one argument with a space inside, and it means the same as "120B".
    QTest::newRow("bytes with B") << QStringList{"--min-size", "120 B", "--max-size", "120B"}
                                  << QByteArray("DATA\\readme.txt\tFile\t120\t\n");
}

void tst_ShellHabits::sizesReadAsTheyArePrinted()
{
    QFETCH(QStringList, bounds);
    QFETCH(QByteArray, out);
    WriteDiscs();
    // "*" with --files matches every file, so only the size bounds decide what is printed.
    const Run run = Cli(db_, QStringList{QStringLiteral("find"), QStringLiteral("*"), QStringLiteral("--files")} + bounds);
    // No match must give exit 1 with empty output; any match gives exit 0.
    QVERIFY2(run.exitCode == (out.isEmpty() ? 1 : 0), qPrintable(Describe(run)));
    QCOMPARE(run.out, out);
    // The size info prints is one of those forms.
    const Run info = Cli(db_, {QStringLiteral("info"), QStringLiteral("DATA")});
    // DATA holds 950 + 10 + 120 = 1080 bytes, and 1080 / 1000 = 1.08, printed with one decimal as
    // "1.1 kB".
    QVERIFY2(info.out.contains("Size:               1080 bytes (1.1 kB)"), info.out.constData());
}

void tst_ShellHabits::desktopProgramWithoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("shown");
    QTest::newRow("--help") << "--help" << "Usage: velorin [--db CATALOGUE] [FILE]";
    QTest::newRow("-h") << "-h" << "Usage: velorin [--db CATALOGUE] [FILE]";
    QTest::newRow("--version") << "--version" << "velorin Velorin 1.0 RC1\n";
    QTest::newRow("-V") << "-V" << "velorin Velorin 1.0 RC1\n";
}

void tst_ShellHabits::desktopProgramWithoutADisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, shown);
    RunOptions options;
    // A longer timeout than the default is given to the desktop program.
    options.timeoutMs = 30000;
    // Each display-related variable is given an empty value. The help and version options must
    // still succeed and print to standard output with these cleared.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        options.environment << qMakePair(QString::fromLatin1(name), QString());
    // This folder does not exist beforehand, and the check at the end requires it still be absent,
    // so asking for help or the version must create no data folder.
    options.environment << qMakePair(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("desktop-home")));
    const Run run = RunProgram(QStringLiteral(VELORIN_PROGRAM), {option}, options);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QVERIFY2(QString::fromUtf8(run.out).contains(shown), qPrintable(Describe(run)));
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("desktop-home"))));
}

void tst_ShellHabits::desktopProgramStartsWithoutTheClientLibrary()
{
    // libpq is opened only for a server: a libpq.so.5 that is not a library at all, found
    // first through LD_LIBRARY_PATH, must not stop the program from starting.
    const QString broken = dir_.filePath(QStringLiteral("broken-libpq"));
    // The file has the library's name but holds plain text, so the dynamic loader would reject it
    // if it ever tried to load it.
    QVERIFY(WriteFile(broken + QStringLiteral("/libpq.so.5"), "not a shared object\n"));
    RunOptions options;
    options.timeoutMs = 30000;
    // The loader searches LD_LIBRARY_PATH first, so any attempt to load libpq.so.5 would find the
    // broken file before a real one.
    options.environment << qMakePair(QStringLiteral("LD_LIBRARY_PATH"), broken);
    const Run run = RunProgram(QStringLiteral(VELORIN_PROGRAM), {QStringLiteral("--version")}, options);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    // The exact version line shows the program started and ran normally.
    QCOMPARE(run.out, QByteArray("velorin Velorin 1.0 RC1\n"));
}

void tst_ShellHabits::namesInTheLocalesOrder_data()
{
    QTest::addColumn<QString>("locale");  // LC_ALL
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");  // each ended by a NUL byte
    // German puts Äpfel with the A words, case and accents deciding last; C goes by code point.
    const QStringList germanNames{"_x.txt", "10.txt", "9.txt", "apfel.txt", "Äpfel.txt", "Eclair.txt", "éclair.txt",
                                  "zebra.txt", "Zebra.txt"};
    // Code-point order: digits (with "10" before "9", as '1' < '9'), then upper case, then '_',
    // then lower case, then Ä and é, whose code points are above ASCII.
    const QStringList codePointNames{"10.txt", "9.txt", "Eclair.txt", "Zebra.txt", "_x.txt", "apfel.txt", "zebra.txt",
                                     "Äpfel.txt", "éclair.txt"};
    // Builds the full paths find prints, label and name joined with "\".
    const auto in = [](const QString& label, const QStringList& names) {
        QStringList paths;
        for (const QString& name : names)
            paths << label + QLatin1Char('\\') + name;
        return paths;
    };
    // Lists the disc Zebra, whose nine files are the ones named in both lists.
    const QStringList ls{"ls", "Zebra", "--null"};
    const QStringList discs{"discs", "--null"};
    const QStringList find{"find", "txt", "--null"};
    const QStringList byName{"find", "txt", "--sort", "name", "--null"};
    const QStringList limited{"find", "txt", "--limit", "3", "--null"};
    const QString de = QStringLiteral("de_DE.UTF-8");
    QTest::newRow("de: discs") << de << discs << QStringList{"10", "9", "apfel", "Äpfel", "Zebra"};
    QTest::newRow("de: ls") << de << ls << germanNames;
    // Unsorted find goes disc by disc in the locale's order of labels, and lists each disc's files
    // in the same order.
    QTest::newRow("de: find") << de << find
                              << in("10", {"x.txt"}) + in("9", {"x.txt"}) + in("apfel", {"x.txt"})
                                     + in("Äpfel", {"x.txt"}) + in("Zebra", germanNames);
    // Sorting by name mixes the discs. The four x.txt entries fall after éclair.txt and before
    // zebra.txt, that is, after the first seven German names, and follow one another in the order
    // of their discs.
    QTest::newRow("de: find --sort name") << de << byName
                                          << in("Zebra", germanNames.mid(0, 7))
                                                 + QStringList{"10\\x.txt", "9\\x.txt", "apfel\\x.txt", "Äpfel\\x.txt"}
                                                 + in("Zebra", germanNames.mid(7));
    // The limit keeps the first three entries of the unsorted order, which are the first three
    // discs' x.txt.
    QTest::newRow("de: find --limit") << de << limited << QStringList{"10\\x.txt", "9\\x.txt", "apfel\\x.txt"};
    // All three locales must give the same code-point order.
    for (const char* c : {"C", "C.UTF-8", "POSIX"}) {
        const QString locale = QString::fromLatin1(c);
        QTest::addRow("%s: discs", c) << locale << discs << QStringList{"10", "9", "Zebra", "apfel", "Äpfel"};
        QTest::addRow("%s: ls", c) << locale << ls << codePointNames;
        QTest::addRow("%s: find", c) << locale << find
                                     << in("10", {"x.txt"}) + in("9", {"x.txt"}) + in("Zebra", codePointNames)
                                            + in("apfel", {"x.txt"}) + in("Äpfel", {"x.txt"});
        // In code-point order, x.txt falls after apfel.txt and before zebra.txt, so it comes after
        // the first six names.
        QTest::addRow("%s: find --sort name", c)
            << locale << byName
            << in("Zebra", codePointNames.mid(0, 6))
                   + QStringList{"10\\x.txt", "9\\x.txt", "apfel\\x.txt", "Äpfel\\x.txt"}
                   + in("Zebra", codePointNames.mid(6));
        // The disc Zebra comes third in code-point order, so its first file, 10.txt, is the third
        // entry.
        QTest::addRow("%s: find --limit", c) << locale << limited << QStringList{"10\\x.txt", "9\\x.txt", "Zebra\\10.txt"};
    }
}

void tst_ShellHabits::namesInTheLocalesOrder()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    {
        // Written in an order that is neither of the two.
        std::vector<CatalogEntry> rows;
        // The disc Zebra gets nine files; four more discs each get a single x.txt.
        for (const char* name : {"zebra", "Äpfel", "_x", "apfel", "9", "Zebra", "éclair", "10", "Eclair"})
            rows.push_back(FileRow("Zebra", "Zebra", QString::fromUtf8(name) + ".txt"));
        for (const char* label : {"Äpfel", "9", "apfel", "10"})
            rows.push_back(FileRow(QString::fromUtf8(label), QString::fromUtf8(label), "x.txt"));
        // The store is scoped so it is closed before the program reads the file.
        SqliteCatalogStore store(db_);
        WriteAsScanned(store, rows);
    }
    RunOptions options;
    // LC_ALL overrides the other locale variables, so it alone decides the collation.
    options.environment << qMakePair(QStringLiteral("LC_ALL"), locale);
    const Run run = Cli(db_, args, options);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QByteArray joined;
    // Each expected entry is ended by NUL, as --null prints it; the output is compared byte for
    // byte.
    for (const QString& line : expected)
        joined += line.toUtf8() + '\0';
    QCOMPARE(run.out, joined);
}

// Runs the test with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_ShellHabits)
#include "tst_ShellHabits.moc"
