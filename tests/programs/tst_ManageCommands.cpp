// velorin-cli's commands that change discs (rename, rm, rescan, note) and info, run as a user
// runs them: on real images and folders, with refusals that must leave the file untouched and
// a question that only a terminal may answer.

#include "Archives.h"
#include "CatalogPeek.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

using namespace velorin::testing;

namespace {

// SHA-256 of the whole catalogue file. It proves that a refused command left the file unchanged
// byte for byte.
QByteArray Digest(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
}

// Gives an empty object when info fails. Lookups then return undefined values, and the comparisons
// that use them fail instead of reading stale output.
QJsonObject Info(const QString& db, const QString& label)
{
    const Run run = Cli(db, {QStringLiteral("info"), label, QStringLiteral("--json")});
    return run.exitCode == 0 ? QJsonDocument::fromJson(run.out).object() : QJsonObject();
}

// Every row of the disc with all of its columns, by path: what a rescan must leave exactly as a
// fresh add of the same tree does, whatever numbers the rows have.
QStringList TreeText(const QString& db, const QString& label)
{
    // Stays empty if the query fails to run. The caller checks for a non-empty result, so a failed
    // query cannot pass as two equal empty trees.
    QStringList lines;
    WithConnection(db, [&](QSqlDatabase& connection) {
        QSqlQuery query(connection);
        // Walks down from the disc's root, joining names with '/' and giving the root the empty
        // path. Only children with a larger id than their parent are followed, which bounds the
        // recursion. quote() keeps NULL apart from an empty string, and ids are not selected, so
        // row numbering never affects the text.
        query.prepare(QStringLiteral(
            "WITH RECURSIVE tree (id, path) AS ("
            " SELECT root, '' FROM discs WHERE label = ?"
            " UNION ALL"
            " SELECT e.id, t.path || '/' || e.name FROM entries AS e JOIN tree AS t ON e.parent = t.id WHERE e.id > t.id)"
            " SELECT t.path, e.dir, e.children, e.size, quote(e.raw), quote(e.problem), quote(e.modified),"
            "  quote(e.members), quote(e.checksum) FROM tree AS t JOIN entries AS e ON e.id = t.id"));
        query.addBindValue(label);
        if (!query.exec())
            return;
        while (query.next()) {
            QStringList fields;
            // All nine selected columns, joined by '|' into one line per row.
            for (int i = 0; i < 9; ++i)
                fields << query.value(i).toString();
            lines << fields.join(QLatin1Char('|'));
        }
    });
    // Sorted by path, since the recursive query promises no row order.
    lines.sort();
    return lines;
}

// Changes a tree: "rm PATH", "write PATH SIZE", "mv FROM TO", "zip PATH" (an archive of the
// folder "packed"), every file and folder then dated as the others.
bool Change(const QString& root, const QStringList& steps)
{
    for (const QString& step : steps) {
        // Split on single spaces, so a step's paths cannot themselves contain spaces.
        const QStringList words = step.split(QLatin1Char(' '));
        const QString path = root + QLatin1Char('/') + words.value(1);
        bool done = false;
        // A folder is removed with all it holds, and a file on its own.
        if (words[0] == QLatin1String("rm"))
            done = QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
        else if (words[0] == QLatin1String("write"))
            done = WriteSized(path, words.value(2).toLongLong());
        else if (words[0] == QLatin1String("mv"))
            done = QFile::rename(path, root + QLatin1Char('/') + words.value(2));
        else if (words[0] == QLatin1String("zip"))
            done = MakeArchive(QStringLiteral("zip"), root + QStringLiteral("/packed"), path).isEmpty();
        // Stops at the first failed step, before any dating.
        if (!done)
            return false;
    }
    // One date for everything, folders too, so that only what a step changed differs.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The iterator lists only what lies below root, so root itself is added first.
    QStringList paths{root};
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        // Access and modification times are both set to the same fixed value for every path.
        const utimbuf when{1600000000, 1600000000};
        if (::utime(QFile::encodeName(path).constData(), &when) != 0)
            return false;
    }
    return true;
}

// The row of that name, the last written where two hold it (a file and an archive's member of
// that name); 0 for none.
qint64 IdOf(const QString& db, const QString& name)
{
    // max(id) picks the latest-written row when a name appears more than once, for example in1.txt
    // both in the folder packed and as a member of pack.zip.
    return Number(db, QStringLiteral("SELECT coalesce(max(id), 0) FROM entries WHERE name = '%1'").arg(name));
}

}  // namespace

// Runs the disc-changing commands and info against catalogues built from a small tree and an ISO
// image of it. Each test uses a fresh catalogue file.
class tst_ManageCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void twoImagesOfOneLabelThroughEveryCommand();
    void rescanReplacesWhatChanged();
    void rescanKeepsWhatDidNotChange_data();
    void rescanKeepsWhatDidNotChange();
    void refusalsLeaveTheFileUntouched_data();
    void refusalsLeaveTheFileUntouched();
    void rmAsksOnATerminal_data();
    void rmAsksOnATerminal();
    void helpForEachCommand_data();
    void helpForEachCommand();

private:
    // Runs check on the current catalogue and fails the test unless it exits with 0.
    void ExpectChecked();

    // Shared by every test: the tree and image are built once in initTestCase, while db_ changes
    // before each test and each data row.
    QTemporaryDir dir_;
    QString tree_;
    QString iso_;
    QString db_;
    int n_ = 0;
};

void tst_ManageCommands::initTestCase()
{
    QVERIFY(dir_.isValid());
    tree_ = dir_.filePath(QStringLiteral("tree"));
    // 1500 plus 20 bytes in three entries (boot, boot/grub.img, readme.txt). These are the 3
    // entries and 1520 bytes the info checks expect.
    QVERIFY(WriteFile(tree_ + QStringLiteral("/boot/grub.img"), QByteArray(1500, 'g')));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/readme.txt"), QByteArray(20, 'r')));
    iso_ = dir_.filePath(QStringLiteral("ISOIMAGE.iso"));
    // The volume id ISOIMAGE is the label the image is first added under.
    const Run xorriso = RunProgram(QStringLiteral("xorriso"),
                                   {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-quiet"),
                                    QStringLiteral("-V"), QStringLiteral("ISOIMAGE"), QStringLiteral("-J"),
                                    QStringLiteral("-R"), QStringLiteral("-o"), iso_, tree_});
    QVERIFY2(xorriso.exitCode == 0, qPrintable(Describe(xorriso)));
}

void tst_ManageCommands::init()
{
    // init runs before every test function and every data row, so each one writes its own
    // catalogue-N.db and no state carries over.
    db_ = dir_.filePath(QStringLiteral("catalogue-%1.db").arg(++n_));
}

void tst_ManageCommands::ExpectChecked()
{
    const Run check = Cli(db_, {QStringLiteral("check")});
    QVERIFY2(check.exitCode == 0, qPrintable(Describe(check)));
}

void tst_ManageCommands::twoImagesOfOneLabelThroughEveryCommand()
{
    const Run first = Cli(db_, {QStringLiteral("add"), iso_});
    QVERIFY2(first.exitCode == 0, qPrintable(Describe(first)));
    // Adding the same image again under its own label is refused with exit 1. A new label lets it
    // in as a second disc.
    const Run again = Cli(db_, {QStringLiteral("add"), iso_});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("This CD/DVD already exist!")), qPrintable(again.err));
    const Run second = Cli(db_, {QStringLiteral("add"), iso_, QStringLiteral("--label"), QStringLiteral("ipxe")});
    QVERIFY2(second.exitCode == 0, qPrintable(Describe(second)));
    QCOMPARE(Labels(db_), (QStringList{QStringLiteral("ISOIMAGE"), QStringLiteral("ipxe")}));
    // The two copies must hold identical rows once the label in each row's text is swapped.
    QCOMPARE(Rows(db_, QStringLiteral("ipxe")),
             Rows(db_, QStringLiteral("ISOIMAGE")).replaceInStrings(QStringLiteral("ISOIMAGE"), QStringLiteral("ipxe")));

    const QJsonObject info = Info(db_, QStringLiteral("ipxe"));
    QCOMPARE(info.value(QStringLiteral("label")).toString(), QStringLiteral("ipxe"));
    QCOMPARE(info.value(QStringLiteral("source_kind")).toString(), QStringLiteral("image"));
    QCOMPARE(info.value(QStringLiteral("source_path")).toString(), QFileInfo(iso_).absoluteFilePath());
    QCOMPARE(info.value(QStringLiteral("entries")).toInt(), 3);
    QCOMPARE(info.value(QStringLiteral("bytes")).toInt(), 1520);
    QVERIFY(QDateTime::fromString(info.value(QStringLiteral("added")).toString(), Qt::ISODate).isValid());

    // A label with spaces, apostrophes and double quotes, carried through rename, note and info.
    const QString label = QStringLiteral("ipxe 'rescue' \"2\"");
    const Run renamed = Cli(db_, {QStringLiteral("rename"), QStringLiteral("ipxe"), label});
    QVERIFY2(renamed.exitCode == 0, qPrintable(Describe(renamed)));
    QCOMPARE(Labels(db_), (QStringList{QStringLiteral("ISOIMAGE"), label}));
    QCOMPARE(Info(db_, label).value(QStringLiteral("entries")).toInt(), 3);

    const QString note = QStringLiteral("network boot; \"spare\" copy, don't lend");
    QCOMPARE(Cli(db_, {QStringLiteral("note"), label, note}).exitCode, 0);
    QCOMPARE(Info(db_, label).value(QStringLiteral("note")).toString(), note);
    const Run text = Cli(db_, {QStringLiteral("info"), label});
    // 1520 bytes is shown with the short form 1.5 kB, that is 1520 / 1000 rounded to one decimal.
    QVERIFY2(text.exitCode == 0 && text.out.contains(note.toUtf8()) && text.out.contains("1520 bytes (1.5 kB)"),
             qPrintable(Describe(text)));

    // --yes skips the question. Removing ISOIMAGE must leave the renamed copy and none of
    // ISOIMAGE's rows.
    const Run removed = Cli(db_, {QStringLiteral("rm"), QStringLiteral("ISOIMAGE"), QStringLiteral("--yes")});
    QVERIFY2(removed.exitCode == 0, qPrintable(Describe(removed)));
    QCOMPARE(Labels(db_), QStringList{label});
    QCOMPARE(Rows(db_, QStringLiteral("ISOIMAGE")), QStringList());
    ExpectChecked();
}

void tst_ManageCommands::rescanReplacesWhatChanged()
{
    const QString folder = dir_.filePath(QStringLiteral("changing-%1").arg(n_));
    QVERIFY(WriteFile(folder + QStringLiteral("/old.txt"), "old"));
    QCOMPARE(Cli(db_, {QStringLiteral("add"), folder, QStringLiteral("--label"), QStringLiteral("WORK")}).exitCode, 0);
    QCOMPARE(Cli(db_, {QStringLiteral("note"), QStringLiteral("WORK"), QStringLiteral("kept")}).exitCode, 0);
    const QJsonObject before = Info(db_, QStringLiteral("WORK"));

    QVERIFY(QFile::remove(folder + QStringLiteral("/old.txt")));
    QVERIFY(WriteFile(folder + QStringLiteral("/New/new.txt"), "newer"));
    const Run rescan = Cli(db_, {QStringLiteral("rescan"), QStringLiteral("WORK"), folder});
    QVERIFY2(rescan.exitCode == 0, qPrintable(Describe(rescan)));
    // old.txt is gone, and the new folder and its 5-byte file ("newer") are the disc's only rows.
    QCOMPARE(Rows(db_, QStringLiteral("WORK")),
             (QStringList{QStringLiteral("New|Directory|WORK|0|5"), QStringLiteral("new.txt|File|WORK\\New|0|5")}));
    const QJsonObject after = Info(db_, QStringLiteral("WORK"));
    // A rescan replaces the entries but keeps the note and the date the disc was added.
    QCOMPARE(after.value(QStringLiteral("note")), before.value(QStringLiteral("note")));
    QCOMPARE(after.value(QStringLiteral("added")), before.value(QStringLiteral("added")));

    // The image under a new label, in place of the folder.
    const Run image = Cli(db_, {QStringLiteral("rescan"), QStringLiteral("WORK"), iso_, QStringLiteral("--label"),
                                QStringLiteral("BOOT")});
    QVERIFY2(image.exitCode == 0, qPrintable(Describe(image)));
    QCOMPARE(Labels(db_), QStringList{QStringLiteral("BOOT")});
    QCOMPARE(Info(db_, QStringLiteral("BOOT")).value(QStringLiteral("source_kind")).toString(), QStringLiteral("image"));
    QCOMPARE(Info(db_, QStringLiteral("BOOT")).value(QStringLiteral("note")).toString(), QStringLiteral("kept"));
    ExpectChecked();
}

void tst_ManageCommands::rescanKeepsWhatDidNotChange_data()
{
    QTest::addColumn<QStringList>("steps");    // what changes between the add and the rescan
    QTest::addColumn<QStringList>("options");  // of both
    QTest::addColumn<QStringList>("renewed");  // names whose rows are new; every other name keeps its row
    const QStringList none;
    const QStringList sums{QStringLiteral("--checksums")};
    const QStringList archives{QStringLiteral("--archives")};
    // In the "renewed" column, a file that only grew keeps its row. A rename, a renamed folder's
    // contents, or a file turned into a folder gets new rows.
    QTest::newRow("nothing") << none << none << none;
    QTest::newRow("nothing, checksums") << none << sums << none;
    QTest::newRow("a file grown") << QStringList{"write docs/alpha.txt 11"} << none << none;
    QTest::newRow("a file grown, checksums") << QStringList{"write docs/alpha.txt 11"} << sums << none;
    QTest::newRow("a file renamed") << QStringList{"mv docs/beta.txt docs/beta2.txt"} << none
                                    << QStringList{"beta2.txt"};
    QTest::newRow("a folder removed") << QStringList{"rm docs/sub"} << none << none;
    QTest::newRow("a folder renamed") << QStringList{"mv music audio"} << none
                                      << QStringList{"audio", "xray.mp3", "yankee.mp3"};
    QTest::newRow("a file made a folder") << QStringList{"rm top.txt", "write top.txt/inner.txt 1"} << none
                                          << QStringList{"top.txt", "inner.txt"};
    QTest::newRow("new files") << QStringList{"write docs/sub/gamma2.txt 3", "write fresh/one.txt 4"} << none
                               << QStringList{"gamma2.txt", "fresh", "one.txt"};
    QTest::newRow("an archive, unchanged") << none << archives << none;
    // The folder packed gets a new file and pack.zip is rebuilt from it, so only the new member
    // more.txt should get a new row.
    QTest::newRow("an archive grown") << QStringList{"write packed/more.txt 9", "zip pack.zip"} << archives
                                      << QStringList{"more.txt"};
    // For this row the add runs without --archives and only the rescan lists the archive, so all
    // of its members are new.
    QTest::newRow("archives listed only now") << none << archives << QStringList{"in1.txt", "in2.txt", "deep", "in3.txt"};
}

void tst_ManageCommands::rescanKeepsWhatDidNotChange()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, options);
    QFETCH(QStringList, renewed);
    const QString root = dir_.filePath(QStringLiteral("kept-%1").arg(n_));
    QVERIFY(MakeTree(root, {"docs/alpha.txt:10", "docs/beta.txt:20", "docs/sub/gamma.txt:30", "music/xray.mp3:40",
                            "music/yankee.mp3:50", "top.txt:5", "packed/in1.txt:6", "packed/in2.txt:7",
                            "packed/deep/in3.txt:8"}));
    // pack.zip is made before the add, so every data row starts with the archive present.
    QVERIFY(Change(root, {"zip pack.zip"}));
    // Picked out by data tag, so that for this row the first add leaves out the options.
    const bool listedOnlyNow = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("archives listed"));
    const QStringList added{QStringLiteral("add"), root, QStringLiteral("--label"), QStringLiteral("DISC")};
    const Run add = Cli(db_, added + (listedOnlyNow ? QStringList() : options));
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    const QStringList names{"docs", "alpha.txt", "beta.txt", "sub", "gamma.txt", "music", "xray.mp3", "yankee.mp3",
                            "top.txt", "packed", "in1.txt", "in2.txt", "deep", "in3.txt", "pack.zip"};
    // Ids before the rescan. A name missing then is stored as 0.
    QMap<QString, qint64> ids;
    for (const QString& name : names)
        ids[name] = IdOf(db_, name);
    // Taken after the add, to compare later when nothing has changed.
    const QString indexBefore = NameIndexState(db_);

    QVERIFY(Change(root, steps));
    const Run rescan = Cli(db_, QStringList{QStringLiteral("rescan"), QStringLiteral("DISC"), root} + options);
    QVERIFY2(rescan.exitCode == 0, qPrintable(Describe(rescan)));
    // Everything as a fresh add of the changed tree has it, the name index included.
    const QString fresh = dir_.filePath(QStringLiteral("fresh-%1.db").arg(n_));
    // A fresh catalogue of the changed tree with the rescan's options, which is the reference for
    // the whole comparison.
    const Run again = Cli(fresh, added + options);
    QVERIFY2(again.exitCode == 0, qPrintable(Describe(again)));
    QCOMPARE(TreeText(db_, QStringLiteral("DISC")), TreeText(fresh, QStringLiteral("DISC")));
    QVERIFY(!TreeText(db_, QStringLiteral("DISC")).isEmpty());
    QCOMPARE(Info(db_, QStringLiteral("DISC")).value(QStringLiteral("entries")),
             Info(fresh, QStringLiteral("DISC")).value(QStringLiteral("entries")));
    // find output for several patterns must match the fresh catalogue's exactly, including names
    // that only some data rows create.
    for (const QString& pattern : {"txt", "a", "*.mp3", "inner", "beta", "in3"}) {
        const Run found = Cli(db_, {QStringLiteral("find"), pattern});
        QCOMPARE(found.out, Cli(fresh, {QStringLiteral("find"), pattern}).out);
    }
    QCOMPARE(NameIndexStrays(db_), 0);
    ExpectChecked();

    // What is there again kept its row; nothing at all changed leaves the index as it was.
    for (const QString& name : names) {
        const qint64 now = IdOf(db_, name);
        // A name with no row after the change, such as sub once docs/sub is removed, is skipped.
        // So are names expected to be new.
        if (now == 0 || renewed.contains(name))
            continue;
        QVERIFY2(now == ids[name], qPrintable(name));
    }
    for (const QString& name : renewed) {
        const qint64 now = IdOf(db_, name);
        // Each renewed name must exist and carry an id different from before (0 if it was absent).
        QVERIFY2(now != 0 && now != ids.value(name), qPrintable(name));
    }
    // The index is expected unchanged only when no step ran and the archives were already listed
    // at the add.
    if (steps.isEmpty() && !listedOnlyNow)
        QCOMPARE(NameIndexState(db_), indexBefore);
}

void tst_ManageCommands::refusalsLeaveTheFileUntouched_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    // Each refusal runs against discs A, a folder, and B, an image, so B is always a taken label.
    QTest::newRow("rename to a taken label") << QStringList{"rename", "A", "B"} << 1 << "This CD/DVD already exist!";
    QTest::newRow("rename to empty") << QStringList{"rename", "A", ""} << 1 << "cannot be empty";
    // A backslash is refused because it separates parts of catalogue paths, as in "WORK\New".
    QTest::newRow("rename to a path") << QStringList{"rename", "A", "A\\x"} << 1 << "cannot contain";
    QTest::newRow("rename a missing disc") << QStringList{"rename", "NOPE", "C"} << 1 << "no disc labelled \"NOPE\"";
    QTest::newRow("rm a missing disc") << QStringList{"rm", "NOPE", "--yes"} << 1 << "no disc labelled \"NOPE\"";
    QTest::newRow("rm without a terminal") << QStringList{"rm", "A"} << 1 << "without a terminal";
    QTest::newRow("info on a missing disc") << QStringList{"info", "NOPE"} << 1 << "no disc labelled \"NOPE\"";
    QTest::newRow("note on a missing disc") << QStringList{"note", "NOPE", "x"} << 1 << "no disc labelled \"NOPE\"";
    // @iso and @broken are replaced with real paths before the command runs.
    QTest::newRow("rescan a missing disc") << QStringList{"rescan", "NOPE", "@iso"} << 1 << "no disc labelled \"NOPE\"";
    QTest::newRow("rescan onto a taken label") << QStringList{"rescan", "A", "@iso", "--label", "B"} << 1
                                               << "This CD/DVD already exist!";
    QTest::newRow("rescan from nothing") << QStringList{"rescan", "A", "/no/such.iso"} << 1 << "/no/such.iso";
    // The image is cut to its first 40000 bytes, enough to fail as damaged.
    QTest::newRow("rescan from a broken image") << QStringList{"rescan", "A", "@broken"} << 1 << "damaged or cut short";
    // Wrong arguments are usage errors, with exit code 2 instead of 1.
    QTest::newRow("rename with one argument") << QStringList{"rename", "A"} << 2 << "needs OLD and NEW";
    QTest::newRow("rm with a stray option") << QStringList{"rm", "A", "--force"} << 2 << "unexpected argument";
    QTest::newRow("note without text") << QStringList{"note", "A"} << 2 << "needs a LABEL and a TEXT";
}

void tst_ManageCommands::refusalsLeaveTheFileUntouched()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QCOMPARE(Cli(db_, {QStringLiteral("add"), tree_, QStringLiteral("--label"), QStringLiteral("A")}).exitCode, 0);
    QCOMPARE(Cli(db_, {QStringLiteral("add"), iso_, QStringLiteral("--label"), QStringLiteral("B")}).exitCode, 0);
    const QString broken = dir_.filePath(QStringLiteral("broken.iso"));
    QVERIFY(WriteFile(broken, ReadAll(iso_).left(40000)));
    for (QString& arg : args)
        arg.replace(QStringLiteral("@iso"), iso_).replace(QStringLiteral("@broken"), broken);

    // The digest is taken after both adds, so only the refused command is measured.
    const QByteArray before = Digest(db_);
    const QStringList rowsA = Rows(db_, QStringLiteral("A"));
    const Run run = Cli(db_, args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(Digest(db_), before);
    QCOMPARE(Rows(db_, QStringLiteral("A")), rowsA);
    // No rollback journal may be left beside the catalogue file.
    QVERIFY(!QFile::exists(db_ + QStringLiteral("-journal")));
}

void tst_ManageCommands::rmAsksOnATerminal_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << QByteArray("y\n") << true;
    QTest::newRow("YES in full") << QByteArray("YES\n") << true;
    QTest::newRow("no") << QByteArray("n\n") << false;
    QTest::newRow("just Enter") << QByteArray("\n") << false;
    // No answer at all: end of input must count as a no.
    QTest::newRow("end of input") << QByteArray() << false;
}

void tst_ManageCommands::rmAsksOnATerminal()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, deleted);
    // Failing, not skipping, keeps the terminal case from going untested unnoticed.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QFAIL("script (bsdutils) is needed to give velorin-cli a terminal");
    QCOMPARE(Cli(db_, {QStringLiteral("add"), tree_, QStringLiteral("--label"), QStringLiteral("A")}).exitCode, 0);

    // script runs the command on a terminal of its own and passes our input to it.
    QProcess process;
    // The program and catalogue paths are single-quoted for the shell that script -c starts.
    const QString command = QStringLiteral("'%1' --db '%2' rm A").arg(QStringLiteral(VELORIN_CLI), db_);
    // -q hides script's own messages, -e returns the command's exit code, and the typescript goes
    // to /dev/null.
    process.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    QVERIFY(process.waitForStarted());
    process.write(answer);
    // On a terminal, the byte 0x04 is read as end of input.
    if (answer.isEmpty())
        process.write("\x04");  // end of input, as Ctrl+D on a terminal
    QVERIFY(process.waitForFinished(60000));
    const QString shown = QString::fromUtf8(process.readAllStandardOutput());
    // The prompt counts the tree's 3 entries.
    QVERIFY2(shown.contains(QStringLiteral("Delete CD/DVD A and its 3 entries from the catalogue? [y/N]")),
             qPrintable(shown));
    // Declining exits with 1 and leaves the disc in place.
    QCOMPARE(process.exitCode(), deleted ? 0 : 1);
    QCOMPARE(Labels(db_), deleted ? QStringList() : QStringList{QStringLiteral("A")});
    ExpectChecked();
}

void tst_ManageCommands::helpForEachCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("usage");
    QTest::newRow("rename") << "rename" << "rename OLD NEW";
    QTest::newRow("rm") << "rm" << "rm LABEL... [--yes]";
    QTest::newRow("rescan") << "rescan" << "rescan LABEL SOURCE [--label NEW] [--checksums] [--archives]";
    QTest::newRow("info") << "info" << "info LABEL... [--json]";
    QTest::newRow("note") << "note" << "note LABEL TEXT";
}

void tst_ManageCommands::helpForEachCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, usage);
    const Run help = Cli(db_, {command, QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // Each command's help must start with its own usage line and exit with 0.
    QVERIFY2(help.out.startsWith(QStringLiteral("Usage: velorin-cli [--db FILE] %1\n").arg(usage).toUtf8()),
             qPrintable(Describe(help)));
    const Run tool = Cli(db_, {QStringLiteral("--help")});
    // The tool's general help lists the command indented by two spaces.
    QVERIFY(tool.out.contains(QStringLiteral("\n  %1 ").arg(command).toUtf8()));
    // Asking for help must not create the catalogue file.
    QVERIFY(!QFile::exists(db_));
}

QTEST_GUILESS_MAIN(tst_ManageCommands)
#include "tst_ManageCommands.moc"
