// velorin-cli add --archives and rescan --archives on a folder and on an ISO image holding
// archives: members listed below their archive and opened by ls, found and marked by find, left
// out by --no-archives; damaged and bomb archives kept as marked files within bounded memory;
// and the disc's report, counts and CDDVD rows exactly as without the option.

#include "Archives.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace velorin::testing;

class tst_ArchivesOnADisc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void membersAreListedAndTheDiscStaysAsItWas_data();
    void membersAreListedAndTheDiscStaysAsItWas();
    void rescanWithArchivesListsThem();

private:
    QTemporaryDir tmp_;
    QString disc_;
    QString iso_;
};

void tst_ArchivesOnADisc::initTestCase()
{
    QVERIFY(tmp_.isValid());
    const QString src = tmp_.filePath(QStringLiteral("src"));
    QVERIFY(MakeTree(src, {"letters/to anna.txt:120", "letters/to bob.txt:80", "readme.txt:7"}));
    disc_ = tmp_.filePath(QStringLiteral("DISC"));
    QVERIFY(MakeTree(disc_, {"notes.txt:5", "docs/", "broken.7z:1000"}));
    QString why = MakeArchive(QStringLiteral("zip"), src, disc_ + "/docs/letters.zip");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = MakeArchive(QStringLiteral("tar.xz"), src, disc_ + "/pack.tar.xz");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // A bomb: 64 MiB of zeros in a zip of some 64 KiB, beside a member that is found.
    const QString bomb = tmp_.filePath(QStringLiteral("bomb"));
    QVERIFY(WriteSparse(bomb + "/zeros.bin", qint64(64) << 20));
    QVERIFY(WriteFile(bomb + "/found me.txt", "here"));
    why = MakeArchive(QStringLiteral("zip"), bomb, disc_ + "/bomb.zip");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    iso_ = tmp_.filePath(QStringLiteral("disc.iso"));
    why = MakeIso(disc_, iso_, QStringLiteral("DISC"), {"-J", "-R"});
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void tst_ArchivesOnADisc::membersAreListedAndTheDiscStaysAsItWas_data()
{
    QTest::addColumn<bool>("image");
    QTest::newRow("folder") << false;
    QTest::newRow("ISO image") << true;
}

void tst_ArchivesOnADisc::membersAreListedAndTheDiscStaysAsItWas()
{
    QFETCH(bool, image);
    const QString source = image ? iso_ : disc_;
    const QString plain = tmp_.filePath(QStringLiteral("plain %1.db").arg(QTest::currentDataTag()));
    const QString listed = tmp_.filePath(QStringLiteral("listed %1.db").arg(QTest::currentDataTag()));
    Run run = Cli(plain, {"add", source});
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    RunOptions bounded;
    bounded.addressSpaceLimit = qint64(1536) << 20;
    bounded.timeoutMs = 60000;
    run = Cli(listed, {"add", source, "--archives"}, bounded);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));

    // The disc itself: the same report, the same counts, as without the option.
    const Run reportPlain = Cli(plain, {"export", "DISC", "-"});
    const Run reportListed = Cli(listed, {"export", "DISC", "-"});
    QVERIFY2(reportPlain.exitCode == 0 && !reportPlain.out.isEmpty(), qPrintable(Describe(reportPlain)));
    QCOMPARE(reportListed.out, reportPlain.out);
    const auto counts = [](const QString& db) {
        const QJsonObject disc = QJsonDocument::fromJson(Cli(db, {"discs", "--json"}).out).array()[0].toObject();
        return QStringList{disc.value("label").toString(), QString::number(disc.value("entries").toInteger()),
                           QString::number(disc.value("bytes").toInteger())};
    };
    QCOMPARE(counts(listed), counts(plain));
    QCOMPARE(counts(plain)[1], QStringLiteral("6"));
    const Run check = Cli(listed, {"check"});
    QVERIFY2(check.exitCode == 0, qPrintable(Describe(check)));

    // The archive opens like a folder, in both spellings of the path, and only when listed.
    run = Cli(listed, {"ls", "DISC/docs/letters.zip", "--json"});
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QStringList top;
    for (const QJsonValue& entry : QJsonDocument::fromJson(run.out).array())
        top << entry.toObject().value("type").toString() + ' ' + entry.toObject().value("name").toString() + ' '
                   + QString::number(entry.toObject().value("size").toInteger());
    QCOMPARE(top, (QStringList{"Directory letters 200", "File readme.txt 7"}));
    run = Cli(listed, {"ls", "DISC\\pack.tar.xz\\letters", "--null"});
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QCOMPARE(run.out, QByteArray("to anna.txt\0to bob.txt\0", 23));
    QCOMPARE(Cli(plain, {"ls", "DISC/docs/letters.zip"}).exitCode, 1);

    // A damaged archive is a file with why; the bomb is listed from its directory.
    run = Cli(listed, {"ls", "DISC"});
    QVERIFY2(run.out.contains("broken.7z  [not listed: "), run.out.constData());
    run = Cli(listed, {"ls", "DISC", "--json"});
    QVERIFY2(run.out.contains("\"not_listed\"") && !run.out.contains("\"unreadable\""), run.out.constData());
    run = Cli(listed, {"ls", "DISC/docs", "--json"});
    // Every member below it: the folder letters, its two files and readme.txt.
    QVERIFY2(run.out.contains("\"members\": 4") || run.out.contains("\"members\":4"), run.out.constData());
    run = Cli(listed, {"ls", "DISC/bomb.zip", "--json"});
    QVERIFY2(run.out.contains("67108864"), run.out.constData());

    // find names members, marked, and leaves them out when asked.
    // (The members' dates, the fourth field, are when the test made them.)
    run = Cli(listed, {"find", "to anna"});
    const QString found = QString::fromUtf8(run.out).replace(QRegularExpression(QStringLiteral("\t[0-9 :-]{16}\t")),
                                                              QStringLiteral("\tDATE\t"));
    QCOMPARE(found, QStringLiteral("DISC\\docs\\letters.zip\\letters\\to anna.txt\tFile\t120\tDATE\t[in archive]\n"
                                   "DISC\\pack.tar.xz\\letters\\to anna.txt\tFile\t120\tDATE\t[in archive]\n"));
    run = Cli(listed, {"find", "to anna", "--no-archives"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    run = Cli(listed, {"find", "found me", "--json"});
    const QJsonArray hits = QJsonDocument::fromJson(run.out).object().value("results").toArray();
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].toObject().value("in_archive").toBool(), true);
    run = Cli(listed, {"find", "letters.zip", "--json"});
    QCOMPARE(QJsonDocument::fromJson(run.out).object().value("results").toArray()[0].toObject().value("in_archive").toBool(), false);
    QCOMPARE(Cli(plain, {"find", "to anna"}).exitCode, 1);
}

void tst_ArchivesOnADisc::rescanWithArchivesListsThem()
{
    const QString db = tmp_.filePath(QStringLiteral("rescan.db"));
    Run run = Cli(db, {"add", disc_});
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    const QByteArray report = Cli(db, {"export", "DISC", "-"}).out;
    QCOMPARE(Cli(db, {"ls", "DISC/docs/letters.zip"}).exitCode, 1);
    run = Cli(db, {"rescan", "DISC", disc_, "--archives"});
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    run = Cli(db, {"ls", "DISC/docs/letters.zip/letters", "--null"});
    QCOMPARE(run.out, QByteArray("to anna.txt\0to bob.txt\0", 23));
    QCOMPARE(Cli(db, {"export", "DISC", "-"}).out, report);
    // And a rescan without the option takes them away again.
    run = Cli(db, {"rescan", "DISC", disc_});
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QCOMPARE(Cli(db, {"ls", "DISC/docs/letters.zip"}).exitCode, 1);
    QCOMPARE(Cli(db, {"check"}).exitCode, 0);
}

QTEST_GUILESS_MAIN(tst_ArchivesOnADisc)
#include "tst_ArchivesOnADisc.moc"
