// When each entry changed, from every source, against a reader of its own: `stat` for host
// folders, `7z l -slt` for ISO 9660 and UDF images, xorriso's extraction (which restores Rock
// Ridge times) for Rock Ridge ones; images made in a time zone other than UTC, and records
// changed at test time to dates that are missing or impossible.

#include "DatedTrees.h"
#include "DiscImages.h"
#include "files/FileSystemObject.h"
#include "files/Instant.h"
#include "IsoRecords.h"
#include "TestFiles.h"
#include "ToolListings.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <map>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Fails the test with the Result's own error text whenever the call it wraps reports failure, so
// the message says why an attach or folder read went wrong.
#define VERIFY_OK(result) QVERIFY2((result).ok(), qPrintable((result).error()))

// The dates the layer reads, as known ones only: every entry must have one.
std::map<QString, qint64> Known(const std::map<QString, Instant>& dates, QStringList* unknown)
{
    std::map<QString, qint64> known;
    for (const auto& [path, when] : dates) {
        if (when)
            known[path] = *when;
        else
            *unknown << path;
    }
    return known;
}

// Renders dates as one "path ISO-date" line per entry, in the map's key order, so both sides of a
// comparison come out sorted alike and a failing QCOMPARE shows readable UTC times instead of raw
// seconds.
QString Text(const std::map<QString, qint64>& dates)
{
    QStringList rows;
    for (const auto& [path, when] : dates)
        rows << QStringLiteral("%1 %2").arg(path, QDateTime::fromSecsSinceEpoch(when, Qt::UTC).toString(Qt::ISODate));
    return rows.join('\n');
}

}  // namespace

class tst_EntryDates : public QObject {
    Q_OBJECT

private slots:
    void calendar_data();
    void calendar();
    void hostFolderAsStatSays();
    void imagesAs7zSays_data();
    void imagesAs7zSays();
    void rockRidgeAsExtractionSays_data();
    void rockRidgeAsExtractionSays();
    void recordDatesThatAreNoDates_data();
    void recordDatesThatAreNoDates();
};

// Each row gives calendar fields and a zone offset in minutes east of UTC. The offset is
// subtracted to reach UTC: 12:34:56 at +330 minutes, which is 5 h 30, gives 07:04:56; 22:00 on 31
// December at -210 gives 01:30 on the next day and year.
void tst_EntryDates::calendar_data()
{
    QTest::addColumn<QList<int>>("fields");  // year, month, day, hour, minute, second, offset in minutes
    QTest::addColumn<QString>("expected");   // ISO 8601 in UTC, or empty for no date

    QTest::newRow("epoch") << QList<int>{1970, 1, 1, 0, 0, 0, 0} << "1970-01-01T00:00:00Z";
    QTest::newRow("east of UTC") << QList<int>{2009, 5, 1, 12, 34, 56, 330} << "2009-05-01T07:04:56Z";
    QTest::newRow("west across a day") << QList<int>{2009, 12, 31, 22, 0, 0, -210} << "2010-01-01T01:30:00Z";
    QTest::newRow("before 1970") << QList<int>{1900, 1, 1, 0, 0, 0, 0} << "1900-01-01T00:00:00Z";
    QTest::newRow("leap day") << QList<int>{2000, 2, 29, 23, 59, 59, 0} << "2000-02-29T23:59:59Z";
    // 23:59:59 at +780 minutes, which is 13 h, is 10:59:59 UTC. This checks seconds beyond the
    // signed 32-bit range.
    QTest::newRow("past 2038") << QList<int>{2155, 12, 31, 23, 59, 59, 780} << "2155-12-31T10:59:59Z";
    // Second 60 is taken as a leap second and rolls into the next minute, here the next year,
    // while second 61 is refused further down.
    QTest::newRow("leap second") << QList<int>{2016, 12, 31, 23, 59, 60, 0} << "2017-01-01T00:00:00Z";
    QTest::newRow("no leap day in 1900") << QList<int>{1900, 2, 29, 0, 0, 0, 0} << "";
    QTest::newRow("no leap day in 2023") << QList<int>{2023, 2, 29, 0, 0, 0, 0} << "";
    QTest::newRow("zeros") << QList<int>{1900, 0, 0, 0, 0, 0, 0} << "";
    QTest::newRow("month 13") << QList<int>{2009, 13, 1, 0, 0, 0, 0} << "";
    QTest::newRow("31 April") << QList<int>{2009, 4, 31, 0, 0, 0, 0} << "";
    QTest::newRow("hour 24") << QList<int>{2009, 4, 1, 24, 0, 0, 0} << "";
    QTest::newRow("minute 60") << QList<int>{2009, 4, 1, 0, 60, 0, 0} << "";
    QTest::newRow("second 61") << QList<int>{2009, 4, 1, 0, 0, 61, 0} << "";
}

void tst_EntryDates::calendar()
{
    QFETCH(QList<int>, fields);
    QFETCH(QString, expected);
    // The arguments are year, month, day, hour, minute, second and offset, in the column's order.
    const Instant at = InstantOf(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]);
    if (expected.isEmpty()) {
        // An impossible date must give no Instant; when one comes back anyway, its seconds are
        // printed.
        QVERIFY2(!at, qPrintable(QString::number(at.value_or(0))));
        return;
    }
    QVERIFY(at);
    QCOMPARE(QDateTime::fromSecsSinceEpoch(*at, Qt::UTC).toString(Qt::ISODate), expected);
}

void tst_EntryDates::hostFolderAsStatSays()
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    // The nested folders are made before MakeDatedTree, which reports failure as a non-empty
    // message.
    QVERIFY(QDir().mkpath(root + "/sub/deeper"));
    QCOMPARE(MakeDatedTree(root), QString());
    // A link has a time of its own, whatever it points to; a fifo is never opened.
    QVERIFY(QFile::link(root + "/sub/summer.txt", root + "/link"));
    QVERIFY(SetTime(root + "/link", At("1985-10-26T01:21:00Z")));
    // mkfifo returns 0 on success; mode 0600 is enough, since the fifo is only listed and stat-ed.
    QCOMPARE(::mkfifo(QFile::encodeName(root + "/fifo").constData(), 0600), 0);
    QVERIFY(SetTime(root + "/fifo", At("2012-12-21T11:11:11Z")));

    QString why;
    // Each entry's time as stat reports it is the reference; an empty map means the walk failed,
    // and why says how.
    const std::map<QString, qint64> expected = StatDates(root, &why);
    QVERIFY2(!expected.empty(), qPrintable(why));

    FileSystemObject fso;
    const Result<Drive> drive = fso.AttachFolder(root, QStringLiteral("DATED"));
    VERIFY_OK(drive);
    const Result<Folder> top = drive->RootFolder();
    VERIFY_OK(top);
    QStringList unknown;
    const std::map<QString, qint64> read = Known(Dates(*top), &unknown);
    QCOMPARE(unknown, QStringList());
    QCOMPARE(Text(read), Text(expected));

    // The root folder's own date is checked apart from its entries, against stat's whole seconds;
    // nanoseconds are dropped.
    struct stat self;
    QCOMPARE(::stat(QFile::encodeName(root).constData(), &self), 0);
    QCOMPARE(top->Modified(), Instant(self.st_mtim.tv_sec));
}

void tst_EntryDates::imagesAs7zSays_data()
{
    // Only the xorriso rows use options; the other makers take none.
    QTest::addColumn<QString>("maker");  // "xorriso" with these native options, or "genisoimage -udf", or "udfclient"
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("zone");

    // xorriso writes Rock Ridge unless told not to.
    const QStringList plain{"-rockridge", "off"};
    QTest::newRow("plain ISO 9660, UTC") << "xorriso" << plain << QByteArray("UTC");
    QTest::newRow("plain ISO 9660, Kolkata") << "xorriso" << plain << QByteArray("Asia/Kolkata");
    QTest::newRow("Joliet, St John's") << "xorriso" << (plain + QStringList{"-joliet", "on"}) << QByteArray("America/St_Johns");
    QTest::newRow("UDF bridge, Kolkata") << "genisoimage -udf" << QStringList() << QByteArray("Asia/Kolkata");
    QTest::newRow("UDF bridge, Chatham") << "genisoimage -udf" << QStringList() << QByteArray("Pacific/Chatham");
    QTest::newRow("UDF only, Kolkata") << "udfclient" << QStringList() << QByteArray("Asia/Kolkata");
}

void tst_EntryDates::imagesAs7zSays()
{
    QFETCH(QString, maker);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, zone);
    // The image is made while the row's zone is in force, and the same zone is passed to
    // SevenZipDates to read 7z's local times, so an offset written wrongly shows up as whole-hour
    // or half-hour shifts.
    const TimeZoneScope scope(zone);
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    QVERIFY(QDir().mkpath(root + "/sub/deeper"));
    QCOMPARE(MakeDatedTree(root), QString());
    const QString image = dir.path() + "/disc.iso";
    // Any maker other than xorriso or udfclient, here "genisoimage -udf", falls through to
    // MakeBridge.
    const QString made = maker == QLatin1String("xorriso")       ? MakeIso(root, image, "DATED", {}, 0, options)
                         : maker == QLatin1String("udfclient") ? MakeUdf(root, image, "DATED")
                                                                : MakeBridge(root, image, "DATED");
    QVERIFY2(made.isEmpty(), qPrintable(made));

    QString why;
    const std::map<QString, qint64> expected = SevenZipDates(image, QTimeZone(zone), &why);
    // More than five entries are required, so a listing that parsed to little or nothing fails
    // with why instead of comparing near-empty maps.
    QVERIFY2(expected.size() > 5, qPrintable(why));

    FileSystemObject fso;
    const Result<Drive> drive = fso.AttachImage(image);
    VERIFY_OK(drive);
    const Result<Folder> top = drive->RootFolder();
    VERIFY_OK(top);
    QStringList unknown;
    std::map<QString, qint64> read = Known(Dates(*top), &unknown);
    QCOMPARE(unknown, QStringList());
    // 7z names the image itself too, with the time it was written.
    std::map<QString, qint64> tool = expected;
    tool.erase(QFileInfo(image).fileName());
    QCOMPARE(Text(read), Text(tool));
    // The root's date is only required to be known, since 7z gives none for it to compare with.
    QVERIFY(top->Modified());
}

void tst_EntryDates::rockRidgeAsExtractionSays_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("zeroRecordDates");  // the records' own dates blanked: Rock Ridge's still stand

    QTest::newRow("UTC") << QByteArray("UTC") << false;
    QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << false;
    QTest::newRow("Kolkata, record dates zeroed") << QByteArray("Asia/Kolkata") << true;
}

void tst_EntryDates::rockRidgeAsExtractionSays()
{
    QFETCH(QByteArray, zone);
    QFETCH(bool, zeroRecordDates);
    const TimeZoneScope scope(zone);
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    QVERIFY(QDir().mkpath(root + "/sub/deeper"));
    QCOMPARE(MakeDatedTree(root), QString());
    const QString image = dir.path() + "/disc.iso";
    // "-R" asks for Rock Ridge records, whose own time fields are what the extraction restores.
    const QString made = MakeIso(root, image, "DATED", {"-R"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    if (zeroRecordDates) {
        QByteArray bytes = ReadAll(image);
        QList<IsoRecord> todo{IsoRoot(bytes)};
        while (!todo.isEmpty()) {
            const IsoRecord folder = todo.takeFirst();
            for (const IsoRecord& record : IsoRecords(bytes, folder)) {
                bytes.replace(record.offset + 18, 7, QByteArray(7, '\0'));
                if (record.folder)
                    todo << record;
            }
        }
        // The patched bytes replace the image before it is extracted or attached, so both readers
        // see the blanked records.
        QVERIFY(WriteFile(image, bytes));
    }

    // xorriso restores each entry's Rock Ridge times when it extracts; stat reads them.
    const QString out = dir.path() + "/out";
    QString why;
    // xorriso extracts the whole image with -osirrox on, which lets it restore files to disk;
    // StatDates then reads the times it set.
    QVERIFY2(RunTool(QStringLiteral("xorriso"), {"-osirrox", "on", "-indev", image, "-extract", "/", out}, &why),
             qPrintable(why));
    const std::map<QString, qint64> expected = StatDates(out, &why);
    QVERIFY2(expected.size() > 5, qPrintable(why));

    FileSystemObject fso;
    const Result<Drive> drive = fso.AttachImage(image);
    VERIFY_OK(drive);
    const Result<Folder> top = drive->RootFolder();
    VERIFY_OK(top);
    QStringList unknown;
    const std::map<QString, qint64> read = Known(Dates(*top), &unknown);
    QCOMPARE(unknown, QStringList());
    QCOMPARE(Text(read), Text(expected));
}

void tst_EntryDates::recordDatesThatAreNoDates_data()
{
    QTest::addColumn<QByteArray>("date");  // the 7 bytes written over the record of "leap.txt"
    QTest::addColumn<QString>("expected"); // ISO 8601 in UTC, or empty for unknown

    // Rows that cannot be a date must leave LEAP.TXT unknown instead of failing the image or the
    // folder.
    QTest::newRow("zeros") << QByteArray(7, '\0') << "";
    QTest::newRow("month 13") << QByteArray("\x6d\x0d\x01\x00\x00\x00\x00", 7) << "";
    QTest::newRow("day 0") << QByteArray("\x6d\x05\x00\x00\x00\x00\x00", 7) << "";
    QTest::newRow("hour 24") << QByteArray("\x6d\x05\x01\x18\x00\x00\x00", 7) << "";
    // A 12:00 time at +13:00 falls back into the day before: 12:00 minus 13 hours is 23:00 on 30
    // April UTC.
    QTest::newRow("offset +13:00") << QByteArray("\x6d\x05\x01\x0c\x00\x00\x34", 7) << "2009-04-30T23:00:00Z";
    QTest::newRow("offset beyond its range, as UTC") << QByteArray("\x6d\x05\x01\x0c\x00\x00\x40", 7)
                                                     << "2009-05-01T12:00:00Z";
    QTest::newRow("year 2155") << QByteArray("\xff\x0c\x1f\x17\x3b\x3b\x00", 7) << "2155-12-31T23:59:59Z";
}

void tst_EntryDates::recordDatesThatAreNoDates()
{
    QFETCH(QByteArray, date);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    QVERIFY(QDir().mkpath(root + "/sub/deeper"));
    QCOMPARE(MakeDatedTree(root), QString());
    const QString image = dir.path() + "/disc.iso";
    // Rock Ridge is off, so the record's own date is the only one the layer can use for LEAP.TXT.
    const QString made = MakeIso(root, image, "DATED", {}, 0, {"-rockridge", "off"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QByteArray bytes = ReadAll(image);
    bool patched = false;
    // Only the root folder's records are searched. The name is matched by prefix because ISO 9660
    // names may carry a version suffix such as ";1".
    for (const IsoRecord& record : IsoRecords(bytes, IsoRoot(bytes))) {
        if (record.name.startsWith("LEAP.TXT")) {
            bytes.replace(record.offset + 18, 7, date);
            patched = true;
        }
    }
    // The test stops here if no record matched, as writing an unpatched image would pass rows
    // whose date should have been refused.
    QVERIFY(patched);
    QVERIFY(WriteFile(image, bytes));

    FileSystemObject fso;
    const Result<Drive> drive = fso.AttachImage(image);
    VERIFY_OK(drive);
    const Result<Folder> top = drive->RootFolder();
    VERIFY_OK(top);
    const std::map<QString, Instant> read = Dates(*top);
    // The layer reports the name without its version suffix, as "LEAP.TXT".
    QVERIFY(read.count("LEAP.TXT"));
    const Instant leap = read.at("LEAP.TXT");
    QCOMPARE(leap ? QDateTime::fromSecsSinceEpoch(*leap, Qt::UTC).toString(Qt::ISODate) : QString(), expected);
    // The other entries keep theirs.
    QCOMPARE(read.at("OLD.TXT"), Instant(At("1960-06-15T08:30:00Z")));
}

QTEST_GUILESS_MAIN(tst_EntryDates)
#include "tst_EntryDates.moc"
