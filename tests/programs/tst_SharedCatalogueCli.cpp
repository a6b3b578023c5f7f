// velorin-cli on a catalogue file and on a PostgreSQL server, as a user runs it: the same
// commands give the same output (the report's bytes included), and two users adding one label
// at once get it once.

#include "CatalogLocations.h"
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin::testing;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class tst_SharedCatalogueCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameCommandsGiveTheSameBytes();
    void oneOfTwoAddsOfALabelGetsIt_data() { AddBackendRows(); }
    void oneOfTwoAddsOfALabelGetsIt();
    void everyMatchPrintsAsALimitedSearchDoes_data();
    void everyMatchPrintsAsALimitedSearchDoes();

private:
    QTemporaryDir dir_;
    QString tree_;
};

void tst_SharedCatalogueCli::initTestCase()
{
    QVERIFY(dir_.isValid());
    tree_ = dir_.filePath(QStringLiteral("tree"));
    for (const char* folder : {"tree/Docs/old", "tree/docs", "tree/Ünïcode", "tree/it's here"})
        QVERIFY(QDir(dir_.path()).mkpath(QString::fromUtf8(folder)));
    WriteFile(tree_ + QStringLiteral("/Docs/old/letter.txt"), "dear anna");
    WriteFile(tree_ + QStringLiteral("/Docs/Letter B.txt"), "hello");
    WriteFile(tree_ + QStringLiteral("/docs/letter c.TXT"), "");
    WriteFile(tree_ + QStringLiteral("/Ünïcode/ÄRGER.md"), QByteArray(3000, 'x'));
    WriteFile(tree_ + QStringLiteral("/it's here/100%_done"), "1");
    WriteFile(tree_ + QStringLiteral("/readme"), "r");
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
