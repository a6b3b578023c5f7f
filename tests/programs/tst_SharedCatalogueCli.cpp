// velorin-cli on a catalogue file and on a PostgreSQL server, as a user runs it: the same
// commands give the same output (the report's bytes included), two users adding one label at
// once get it once, and a catalogue copied from one to the other reads the same.

#include "Archives.h"
#include "CatalogLocations.h"
#include "CdImages.h"
#include "DatedTrees.h"
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin::testing;

namespace {

// What a reader sees of a catalogue through velorin-cli, command by command: the discs and
// what is known of each, each disc's report and root, an archive and a folder inside it,
// searches with and without a limit (which shows the order the entries were written in), and
// the duplicates by checksum. Where the catalogue is stays out.
QList<QPair<QString, QByteArray>> WhatReadersSee(const QString& location)
{
    QList<QStringList> commands{
        {"discs", "--json"},
        {"find", "t", "--json"},
        {"find", "t", "--limit", "3"},
        {"find", "*.txt", "--sort", "date"},
        {"find", "ärger", "--no-archives"},
        {"dupes", "--by", "checksum", "--json"},
        {"ls", "Dated\\pack.zip", "--json"},
        {"ls", "Dated\\pack.zip\\inner", "--json"},
    };
    const Run labels = Cli(location, {QStringLiteral("discs"), QStringLiteral("--labels")});
    for (const QByteArray& label : labels.out.split('\n')) {
        if (label.isEmpty())
            continue;
        const QString disc = QString::fromUtf8(label);
        commands << QStringList{"info", disc, "--json"} << QStringList{"export", disc, "-"}
                 << QStringList{"ls", disc, "--json"};
    }
    QList<QPair<QString, QByteArray>> seen{{QStringLiteral("discs --labels"), labels.out}};
    for (const QStringList& command : commands) {
        const Run run = Cli(location, command);
        seen.append({command.join(QLatin1Char(' ')), QByteArray::number(run.exitCode) + '\n' + run.out});
    }
    return seen;
}

}  // namespace

class tst_SharedCatalogueCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameCommandsGiveTheSameBytes();
    void oneOfTwoAddsOfALabelGetsIt_data() { AddBackendRows(); }
    void oneOfTwoAddsOfALabelGetsIt();
    void copyReadsTheSameOnBothEnds_data();
    void copyReadsTheSameOnBothEnds();
    void copyKeepsWhatTheFirstReleaseDidNotKnow_data() { AddBackendRows(); }
    void copyKeepsWhatTheFirstReleaseDidNotKnow();
    void copyRefusesATargetThatHoldsDiscs_data();
    void copyRefusesATargetThatHoldsDiscs();
    void copyFailingMidwayKeepsNothing_data();
    void copyFailingMidwayKeepsNothing();
    void everyMatchPrintsAsALimitedSearchDoes_data();
    void everyMatchPrintsAsALimitedSearchDoes();

private:
    // A catalogue at `location` holding discs of every kind: a dated tree with checksums and
    // an archive listed, the same tree again without (renamed, with a note), an audio CD with
    // its TOC.
    void FillSource(const QString& location);

    QTemporaryDir dir_;
    QString tree_;
    QString dated_;
    QString cue_;
};

void tst_SharedCatalogueCli::initTestCase()
{
    QVERIFY(dir_.isValid());
    tree_ = dir_.filePath(QStringLiteral("tree"));
    for (const char* folder : {"tree/Docs/old", "tree/docs", "tree/Ünïcode", "tree/it's here"})
        QVERIFY(QDir(dir_.path()).mkpath(QString::fromUtf8(folder)));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/Docs/old/letter.txt"), "dear anna"));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/Docs/Letter B.txt"), "hello"));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/docs/letter c.TXT"), ""));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/Ünïcode/ÄRGER.md"), QByteArray(3000, 'x')));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/it's here/100%_done"), "1"));
    QVERIFY(WriteFile(tree_ + QStringLiteral("/readme"), "r"));

    // Dates at the edges, files written in an order other than their names', two files with
    // the same bytes, and an archive with a folder inside.
    dated_ = dir_.filePath(QStringLiteral("Dated"));
    QCOMPARE(MakeDatedTree(dated_), QString());
    for (const char* name : {"zz first.txt", "Ärger.txt", "same a", "same b", "mm/tail.txt"})
        QVERIFY(WriteFile(dated_ + QLatin1Char('/') + QString::fromUtf8(name), name[0] == 's' ? "same" : name));
    const QString packed = dir_.filePath(QStringLiteral("packed"));
    QVERIFY(WriteFile(packed + QStringLiteral("/inner/text.txt"), "inside"));
    QVERIFY(WriteFile(packed + QStringLiteral("/top.txt"), "top"));
    QCOMPARE(MakeArchive(QStringLiteral("zip"), packed, dated_ + QStringLiteral("/pack.zip")), QString());
    cue_ = WriteSheet(dir_.path(), QStringLiteral("Album"),
                      {{"AUDIO", AudioSectors(300, 1), 0, QStringLiteral("One")}, {"AUDIO", AudioSectors(200, 2), 0, {}}},
                      QStringLiteral("PERFORMER \"The Band\"\nTITLE \"Album\"\n"))
               .cue;
}

void tst_SharedCatalogueCli::FillSource(const QString& location)
{
    const QList<QStringList> session{
        {"add", dated_, "--checksums", "--archives"},
        {"add", dated_, "--label", "plain"},
        {"add", cue_},
        {"note", "plain", "shelf 4, 'blue' box"},
        {"rename", "plain", "Plain copy"},
    };
    for (const QStringList& command : session) {
        const Run run = Cli(location, command);
        QVERIFY2(run.exitCode == 0, qPrintable(command.join(' ') + ": " + Describe(run)));
    }
}

void tst_SharedCatalogueCli::sameCommandsGiveTheSameBytes()
{
    const QString file = NewCatalogue(Backend::kSqlite, dir_.path());
    const QString server = NewCatalogue(Backend::kPostgres, dir_.path());
    if (server.isEmpty())
        return;
    const QList<QStringList> session{
        {"add", tree_, "--label", "Disc 'one'"},
        {"add", tree_, "--label", "two"},
        {"discs", "--labels"},
        {"ls", "Disc 'one'\\Docs"},
        {"ls", "two", "--json"},
        {"find", "letter"},
        {"find", "*.txt", "--disc", "two"},
        {"find", "ärger", "--json"},
        {"export", "Disc 'one'", "-"},
        {"rename", "two", "three"},
        {"note", "three", "shelf 4"},
        {"check"},
        {"rm", "Disc 'one'", "--yes"},
        {"discs", "--labels"},
        {"export", "three", "-"},
    };
    for (const QStringList& command : session) {
        const Run onFile = Cli(file, command);
        // The server named by VELORIN_DB, as a team would set it once.
        RunOptions options;
        options.environment = {{QStringLiteral("VELORIN_DB"), server}};
        const Run onServer = RunProgram(QStringLiteral(VELORIN_CLI), command, options);
        QVERIFY2(onFile.exitCode == 0, qPrintable(command.join(' ') + ": " + Describe(onFile)));
        QVERIFY2(onServer.exitCode == 0, qPrintable(command.join(' ') + ": " + Describe(onServer)));
        // Only where the catalogue is differs.
        QByteArray fromServer = onServer.out;
        fromServer.replace(server.toUtf8(), QDir::toNativeSeparators(file).toUtf8());
        // A file says how much of it is free; a server keeps its own room.
        QByteArray fromFile = onFile.out;
        if (command.front() == QLatin1String("check")) {
            const qsizetype free = fromFile.indexOf("free space: ");
            QVERIFY2(free >= 0, fromFile.constData());
            fromFile.remove(free, fromFile.indexOf('\n', free) + 1 - free);
        }
        QCOMPARE(fromServer, fromFile);
        if (command.front() == QLatin1String("export"))
            QVERIFY(onFile.out.size() > 200);
    }
}

void tst_SharedCatalogueCli::oneOfTwoAddsOfALabelGetsIt()
{
    QFETCH(Backend, backend);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    QVERIFY(Cli(location, {QStringLiteral("discs")}).exitCode == 0);
    QProcess first;
    QProcess second;
    const QStringList add{QStringLiteral("--db"), location, QStringLiteral("add"), tree_, QStringLiteral("--label"),
                          QStringLiteral("SAME")};
    first.start(QStringLiteral(VELORIN_CLI), add);
    second.start(QStringLiteral(VELORIN_CLI), add);
    QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
    const QList<int> codes{first.exitCode(), second.exitCode()};
    const QByteArray errors[] = {first.readAllStandardError(), second.readAllStandardError()};
    QVERIFY2(codes.count(0) == 1, (errors[0] + errors[1]).constData());
    const QByteArray& refused = errors[codes[0] == 0 ? 1 : 0];
    QVERIFY2(refused.contains("This CD/DVD already exist!"), refused.constData());
    const Run discs = Cli(location, {QStringLiteral("discs"), QStringLiteral("--labels")});
    QCOMPARE(discs.out, QByteArray("SAME\n"));
    QCOMPARE(Cli(location, {QStringLiteral("check")}).exitCode, 0);
}

void tst_SharedCatalogueCli::copyReadsTheSameOnBothEnds_data()
{
    QTest::addColumn<Backend>("from");
    QTest::addColumn<Backend>("to");
    QTest::addColumn<bool>("pushed");  // --to from the source; else --from, run on the target
    QTest::newRow("file to server") << Backend::kSqlite << Backend::kPostgres << true;
    QTest::newRow("server to file") << Backend::kPostgres << Backend::kSqlite << true;
    QTest::newRow("file to file") << Backend::kSqlite << Backend::kSqlite << false;
    QTest::newRow("server to server") << Backend::kPostgres << Backend::kPostgres << false;
    QTest::newRow("file pulled from a server") << Backend::kPostgres << Backend::kSqlite << false;
}

void tst_SharedCatalogueCli::copyReadsTheSameOnBothEnds()
{
    QFETCH(Backend, from);
    QFETCH(Backend, to);
    QFETCH(bool, pushed);
    const QString source = NewCatalogue(from, dir_.path());
    const QString target = NewCatalogue(to, dir_.path());
    if (source.isEmpty() || target.isEmpty())
        return;
    FillSource(source);
    if (QTest::currentTestFailed())
        return;
    const Run copy = pushed ? Cli(source, {QStringLiteral("copy"), QStringLiteral("--to"), target})
                            : Cli(target, {QStringLiteral("copy"), QStringLiteral("--from"), source});
    QVERIFY2(copy.exitCode == 0, qPrintable(Describe(copy)));
    QVERIFY2(copy.out.startsWith("Copied 3 discs, ") && copy.out.contains(" archive members from ")
                 && copy.out.endsWith("; counts and check agree\n"),
             copy.out.constData());

    const auto before = WhatReadersSee(source);
    const auto after = WhatReadersSee(target);
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i].first, before[i].first);
        QVERIFY2(after[i].second == before[i].second,
                 qPrintable(before[i].first + ":\n" + before[i].second + "\n---\n" + after[i].second));
    }
    // What was compared holds what it should: the archive's members, dates, checksums, a note, a TOC.
    const QByteArray all = [&] {
        QByteArray joined;
        for (const auto& [command, out] : before)
            joined += out;
        return joined;
    }();
    for (const char* expected : {"\"text.txt\"", "1960-06-15", "\"checksum\"", "blue", "The Band", "[in archive]"})
        QVERIFY2(all.contains(expected), expected);
    QCOMPARE(Cli(target, {QStringLiteral("check")}).exitCode, 0);
    // The source is as it was.
    QCOMPARE(WhatReadersSee(source), before);
}

// A catalogue of the first release knew nothing of when its discs were added: a copy does not
// make it up.
void tst_SharedCatalogueCli::copyKeepsWhatTheFirstReleaseDidNotKnow()
{
    QFETCH(Backend, backend);
    const QString target = NewCatalogue(backend, dir_.path());
    if (target.isEmpty())
        return;
    const QString source = dir_.filePath(QStringLiteral("first-release.db"));
    QFile::remove(source);
    QVERIFY(QFile::copy(QStringLiteral(VELORIN_FIXTURES "/first-release/Velorin.db"), source));
    const Run copy = Cli(source, {QStringLiteral("copy"), QStringLiteral("--to"), target});
    QVERIFY2(copy.exitCode == 0, qPrintable(Describe(copy)));
    const auto before = WhatReadersSee(source);
    QVERIFY(before.front().second.count('\n') >= 2);
    QVERIFY(before[1].second.contains("\"added\": null"));
    QCOMPARE(WhatReadersSee(target), before);
}

void tst_SharedCatalogueCli::copyRefusesATargetThatHoldsDiscs_data()
{
    QTest::addColumn<Backend>("to");
    QTest::addColumn<QString>("user");  // the role the target is reached as; empty: its maker
    QTest::addColumn<QString>("refusal");
    QTest::newRow("file") << Backend::kSqlite << QString() << "it holds a disc already (a copy goes only into a new or empty catalogue)";
    QTest::newRow("server") << Backend::kPostgres << QString() << "it holds a disc already (a copy goes only into a new or empty catalogue)";
    QTest::newRow("server, reading role") << Backend::kPostgres << "velorin_copy_reader" << "the catalogue is read-only for this user";
}

void tst_SharedCatalogueCli::copyRefusesATargetThatHoldsDiscs()
{
    QFETCH(Backend, to);
    QFETCH(QString, user);
    QFETCH(QString, refusal);
    const QString source = NewCatalogue(Backend::kSqlite, dir_.path());
    QString target = NewCatalogue(to, dir_.path());
    if (target.isEmpty())
        return;
    QCOMPARE(Cli(source, {QStringLiteral("add"), tree_, QStringLiteral("--label"), QStringLiteral("new")}).exitCode, 0);
    QCOMPARE(Cli(target, {QStringLiteral("add"), tree_, QStringLiteral("--label"), QStringLiteral("kept")}).exitCode, 0);
    if (!user.isEmpty()) {
        // A role that may only read what is there (and so finds the catalogue made).
        const QString database = QUrl(target).path().mid(1);
        QCOMPARE(RunPsql(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') THEN"
                                        " CREATE ROLE %1 LOGIN; END IF; END $$;"
                                        " GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1")
                             .arg(user),
                         database),
                 QByteArray());
        target = PostgresUriOf(database, user);
    }
    const auto before = WhatReadersSee(target);
    const Run copy = Cli(source, {QStringLiteral("copy"), QStringLiteral("--to"), target});
    QCOMPARE(copy.exitCode, 1);
    QVERIFY2(copy.err.startsWith(QStringLiteral("velorin-cli: ")) && copy.err.count(QLatin1Char('\n')) == 1
                 && copy.err.trimmed().endsWith(refusal),
             qPrintable(copy.err));
    QVERIFY(copy.out.isEmpty());
    QCOMPARE(WhatReadersSee(target), before);
    QCOMPARE(before.front().second, QByteArray("kept\n"));
}

void tst_SharedCatalogueCli::copyFailingMidwayKeepsNothing_data()
{
    QTest::addColumn<Backend>("to");
    // What makes the target fail once a disc is in: SQL run on the server's target beforehand,
    // or a size the file may not grow beyond (a full disk).
    QTest::addColumn<QString>("sabotage");
    QTest::addColumn<qint64>("fileSizeLimit");
    QTest::newRow("server refuses an entry of the second disc")
        << Backend::kPostgres << "ALTER TABLE entries ADD CONSTRAINT no_late CHECK (name <> 'late.txt')" << qint64(0);
    QTest::newRow("file cannot grow") << Backend::kSqlite << QString() << qint64(160 * 1024);
}

void tst_SharedCatalogueCli::copyFailingMidwayKeepsNothing()
{
    QFETCH(Backend, to);
    QFETCH(QString, sabotage);
    QFETCH(qint64, fileSizeLimit);
    const QString source = NewCatalogue(Backend::kSqlite, dir_.path());
    const QString target = NewCatalogue(to, dir_.path());
    if (target.isEmpty())
        return;
    // The first disc has nothing the sabotage stops, the second (by label) has; a thousand
    // small files make the file larger than it may grow.
    QCOMPARE(Cli(source, {QStringLiteral("add"), tree_, QStringLiteral("--label"), QStringLiteral("A first")}).exitCode, 0);
    const QString many = dir_.filePath(QStringLiteral("many"));
    for (int i = 0; i < 1000; ++i)
        QVERIFY(WriteFile(many + QStringLiteral("/folder %1/file with a longish name %2.txt").arg(i / 50).arg(i), "x"));
    QCOMPARE(Cli(source, {QStringLiteral("add"), many, QStringLiteral("--label"), QStringLiteral("B many")}).exitCode, 0);
    QCOMPARE(Cli(source, {QStringLiteral("add"), dated_, QStringLiteral("--label"), QStringLiteral("C dated")}).exitCode, 0);
    // An empty catalogue made beforehand, as a team would make one on its server.
    QCOMPARE(Cli(target, {QStringLiteral("add"), tree_, QStringLiteral("--label"), QStringLiteral("gone")}).exitCode, 0);
    QCOMPARE(Cli(target, {QStringLiteral("rm"), QStringLiteral("gone"), QStringLiteral("--yes")}).exitCode, 0);
    if (!sabotage.isEmpty())
        QCOMPARE(RunPsql(sabotage, QUrl(target).path().mid(1)), QByteArray());
    QVERIFY(fileSizeLimit == 0 || QFileInfo(target).size() < fileSizeLimit);

    RunOptions options;
    options.fileSizeLimit = fileSizeLimit;
    const Run copy = Cli(source, {QStringLiteral("copy"), QStringLiteral("--to"), target}, options);
    QCOMPARE(copy.exitCode, 1);
    QVERIFY2(copy.err.startsWith(QStringLiteral("velorin-cli: Cannot write to the catalogue")), qPrintable(copy.err));
    QVERIFY(copy.out.isEmpty());
    const Run discs = Cli(target, {QStringLiteral("discs"), QStringLiteral("--labels")});
    QCOMPARE(discs.exitCode, 0);
    QCOMPARE(discs.out, QByteArray());
    QCOMPARE(Cli(target, {QStringLiteral("check")}).exitCode, 0);
    // Without what stopped it, the same copy goes through.
    if (!sabotage.isEmpty())
        QCOMPARE(RunPsql(QStringLiteral("ALTER TABLE entries DROP CONSTRAINT no_late"), QUrl(target).path().mid(1)),
                 QByteArray());
    const Run again = Cli(source, {QStringLiteral("copy"), QStringLiteral("--to"), target});
    QVERIFY2(again.exitCode == 0, qPrintable(Describe(again)));
    QVERIFY(fileSizeLimit == 0 || QFileInfo(target).size() > fileSizeLimit);
    QCOMPARE(WhatReadersSee(target), WhatReadersSee(source));
}

void tst_SharedCatalogueCli::everyMatchPrintsAsALimitedSearchDoes_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QStringList>("options");
    for (const auto& [name, backend] : Backends()) {
        QTest::newRow(qPrintable(name + QStringLiteral(": text"))) << backend << QStringList{"e"};
        QTest::newRow(qPrintable(name + QStringLiteral(": JSON"))) << backend << QStringList{"e", "--json"};
        QTest::newRow(qPrintable(name + QStringLiteral(": -0"))) << backend << QStringList{"-0", "e"};
        QTest::newRow(qPrintable(name + QStringLiteral(": one disc, files"))) << backend
                                                                            << QStringList{"t", "--disc", "B", "--files"};
        QTest::newRow(qPrintable(name + QStringLiteral(": JSON, nothing"))) << backend << QStringList{"qqq", "--json"};
    }
}

void tst_SharedCatalogueCli::everyMatchPrintsAsALimitedSearchDoes()
{
    // Every match (a pipe's default) is printed a disc at a time as the store hands them over;
    // the output must be the very bytes of a search limited above the number of matches,
    // which is made in memory, discs in label order ("B" < "a" < "b").
    QFETCH(Backend, backend);
    QFETCH(QStringList, options);
    const QString location = NewCatalogue(backend, dir_.path());
    if (location.isEmpty())
        return;
    for (const char* label : {"b", "B", "a"})
        QCOMPARE(Cli(location, {QStringLiteral("add"), tree_, QStringLiteral("--label"), QString::fromLatin1(label)}).exitCode, 0);
    const Run every = Cli(location, QStringList{QStringLiteral("find")} + options);
    const Run limited = Cli(location, QStringList{QStringLiteral("find"), QStringLiteral("--limit"), QStringLiteral("100000")} + options);
    QCOMPARE(every.exitCode, limited.exitCode);
    QCOMPARE(every.out, limited.out);
    QCOMPARE(every.err, QByteArray());
    if (every.exitCode == 0)
        QVERIFY2(every.out.count(options.contains(QLatin1String("-0")) ? '\0' : '\n') >= 3, every.out.constData());
}

QTEST_GUILESS_MAIN(tst_SharedCatalogueCli)
#include "tst_SharedCatalogueCli.moc"
