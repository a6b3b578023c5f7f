// velorin-cli's commands that change discs (rename, rm, rescan, note) and info, run as a user
// runs them: on real images and folders, with refusals that must leave the file untouched and
// a question that only a terminal may answer.

#include "CatalogPeek.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin::testing;

namespace {

QByteArray Digest(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
}

QJsonObject Info(const QString& db, const QString& label)
{
    const Run run = Cli(db, {QStringLiteral("info"), label, QStringLiteral("--json")});
    return run.exitCode == 0 ? QJsonDocument::fromJson(run.out).object() : QJsonObject();
}

}  // namespace

class tst_ManageCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void twoImagesOfOneLabelThroughEveryCommand();
    void rescanReplacesWhatChanged();
    void refusalsLeaveTheFileUntouched_data();
    void refusalsLeaveTheFileUntouched();
    void rmAsksOnATerminal_data();
    void rmAsksOnATerminal();
    void helpForEachCommand_data();
    void helpForEachCommand();

private:
    void ExpectChecked();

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
    QVERIFY(WriteFile(tree_ + QStringLiteral("/boot/grub.img"), QByteArray(1500, 'g')));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/readme.txt"), QByteArray(20, 'r')));
    iso_ = dir_.filePath(QStringLiteral("ISOIMAGE.iso"));
    const Run xorriso = RunProgram(QStringLiteral("xorriso"),
                                   {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-quiet"),
                                    QStringLiteral("-V"), QStringLiteral("ISOIMAGE"), QStringLiteral("-J"),
                                    QStringLiteral("-R"), QStringLiteral("-o"), iso_, tree_});
    QVERIFY2(xorriso.exitCode == 0, qPrintable(Describe(xorriso)));
}

void tst_ManageCommands::init()
{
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
    const Run again = Cli(db_, {QStringLiteral("add"), iso_});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("This CD/DVD already exist!")), qPrintable(again.err));
    const Run second = Cli(db_, {QStringLiteral("add"), iso_, QStringLiteral("--label"), QStringLiteral("ipxe")});
    QVERIFY2(second.exitCode == 0, qPrintable(Describe(second)));
    QCOMPARE(Labels(db_), (QStringList{QStringLiteral("ISOIMAGE"), QStringLiteral("ipxe")}));
    QCOMPARE(Rows(db_, QStringLiteral("ipxe")),
             Rows(db_, QStringLiteral("ISOIMAGE")).replaceInStrings(QStringLiteral("ISOIMAGE"), QStringLiteral("ipxe")));

    const QJsonObject info = Info(db_, QStringLiteral("ipxe"));
    QCOMPARE(info.value(QStringLiteral("label")).toString(), QStringLiteral("ipxe"));
    QCOMPARE(info.value(QStringLiteral("source_kind")).toString(), QStringLiteral("image"));
    QCOMPARE(info.value(QStringLiteral("source_path")).toString(), QFileInfo(iso_).absoluteFilePath());
    QCOMPARE(info.value(QStringLiteral("entries")).toInt(), 3);
    QCOMPARE(info.value(QStringLiteral("bytes")).toInt(), 1520);
    QVERIFY(QDateTime::fromString(info.value(QStringLiteral("added")).toString(), Qt::ISODate).isValid());

    const QString label = QStringLiteral("ipxe 'rescue' \"2\"");
    const Run renamed = Cli(db_, {QStringLiteral("rename"), QStringLiteral("ipxe"), label});
    QVERIFY2(renamed.exitCode == 0, qPrintable(Describe(renamed)));
    QCOMPARE(Labels(db_), (QStringList{QStringLiteral("ISOIMAGE"), label}));
    QCOMPARE(Info(db_, label).value(QStringLiteral("entries")).toInt(), 3);

    const QString note = QStringLiteral("network boot; \"spare\" copy, don't lend");
    QCOMPARE(Cli(db_, {QStringLiteral("note"), label, note}).exitCode, 0);
    QCOMPARE(Info(db_, label).value(QStringLiteral("note")).toString(), note);
    const Run text = Cli(db_, {QStringLiteral("info"), label});
    QVERIFY2(text.exitCode == 0 && text.out.contains(note.toUtf8()) && text.out.contains("1520 bytes (1.5 kB)"),
             qPrintable(Describe(text)));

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
    QCOMPARE(Rows(db_, QStringLiteral("WORK")),
             (QStringList{QStringLiteral("New|Directory|WORK|0|5"), QStringLiteral("new.txt|File|WORK\\New|0|5")}));
    const QJsonObject after = Info(db_, QStringLiteral("WORK"));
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

void tst_ManageCommands::refusalsLeaveTheFileUntouched_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    QTest::newRow("rename to a taken label") << QStringList{"rename", "A", "B"} << 1 << "This CD/DVD already exist!";
    QTest::newRow("rename to empty") << QStringList{"rename", "A", ""} << 1 << "cannot be empty";
    QTest::newRow("rename to a path") << QStringList{"rename", "A", "A\\x"} << 1 << "cannot contain";
    QTest::newRow("rename a missing disc") << QStringList{"rename", "NOPE", "C"} << 1 << "no disc labelled \"NOPE\"";
    QTest::newRow("rm a missing disc") << QStringList{"rm", "NOPE", "--yes"} << 1 << "no disc labelled \"NOPE\"";
    QTest::newRow("rm without a terminal") << QStringList{"rm", "A"} << 1 << "without a terminal";
    QTest::newRow("info on a missing disc") << QStringList{"info", "NOPE"} << 1 << "no disc labelled \"NOPE\"";
    QTest::newRow("note on a missing disc") << QStringList{"note", "NOPE", "x"} << 1 << "no disc labelled \"NOPE\"";
    QTest::newRow("rescan a missing disc") << QStringList{"rescan", "NOPE", "@iso"} << 1 << "no disc labelled \"NOPE\"";
    QTest::newRow("rescan onto a taken label") << QStringList{"rescan", "A", "@iso", "--label", "B"} << 1
                                               << "This CD/DVD already exist!";
    QTest::newRow("rescan from nothing") << QStringList{"rescan", "A", "/no/such.iso"} << 1 << "/no/such.iso";
    QTest::newRow("rescan from a broken image") << QStringList{"rescan", "A", "@broken"} << 1 << "damaged or cut short";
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

    const QByteArray before = Digest(db_);
    const QStringList rowsA = Rows(db_, QStringLiteral("A"));
    const Run run = Cli(db_, args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(Digest(db_), before);
    QCOMPARE(Rows(db_, QStringLiteral("A")), rowsA);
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
    QTest::newRow("end of input") << QByteArray() << false;
}

void tst_ManageCommands::rmAsksOnATerminal()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, deleted);
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QFAIL("script (bsdutils) is needed to give velorin-cli a terminal");
    QCOMPARE(Cli(db_, {QStringLiteral("add"), tree_, QStringLiteral("--label"), QStringLiteral("A")}).exitCode, 0);

    // script runs the command on a terminal of its own and passes our input to it.
    QProcess process;
    const QString command = QStringLiteral("'%1' --db '%2' rm A").arg(QStringLiteral(VELORIN_CLI), db_);
    process.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    QVERIFY(process.waitForStarted());
    process.write(answer);
    if (answer.isEmpty())
        process.write("\x04");  // end of input, as Ctrl+D on a terminal
    QVERIFY(process.waitForFinished(60000));
    const QString shown = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(shown.contains(QStringLiteral("Delete CD/DVD A and its 3 entries from the catalogue? [y/N]")),
             qPrintable(shown));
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
    QVERIFY2(help.out.startsWith(QStringLiteral("Usage: velorin-cli [--db FILE] %1\n").arg(usage).toUtf8()),
             qPrintable(Describe(help)));
    const Run tool = Cli(db_, {QStringLiteral("--help")});
    QVERIFY(tool.out.contains(QStringLiteral("\n  %1 ").arg(command).toUtf8()));
    QVERIFY(!QFile::exists(db_));
}

QTEST_GUILESS_MAIN(tst_ManageCommands)
#include "tst_ManageCommands.moc"
