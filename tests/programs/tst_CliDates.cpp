// Dates end to end: each source added with velorin-cli and listed back with find --json and
// ls, in a time zone other than UTC, against a reader of its own: `stat` for a host folder,
// `7z l -slt` for plain ISO 9660 and UDF images, xorriso's extraction (which restores Rock
// Ridge times) read by `stat` for Rock Ridge ones. Then find's date bounds and its orders.

#include "DatedTrees.h"
#include "DiscImages.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <map>

using namespace velorin::testing;

namespace {

// Every entry find lists, by its path below the disc ("sub/deeper/late.txt"), with its date
// as printed; the date's offset must be the local one at that instant.
std::map<QString, qint64> ListedDates(const QByteArray& json, const QString& label, QStringList* problems)
{
    // A std::map keeps entries sorted by path, so Text prints both the listed and the expected
    // dates in one fixed order.
    std::map<QString, qint64> dates;
    const QJsonArray results = QJsonDocument::fromJson(json).object().value(QStringLiteral("results")).toArray();
    for (const QJsonValue& value : results) {
        const QJsonObject hit = value.toObject();
        // Drops the label and one separator, then turns backslashes into slashes: with label "D",
        // "D\sub\deeper\late.txt" becomes "sub/deeper/late.txt", the key form the expected maps
        // use.
        const QString path = hit.value(QStringLiteral("path")).toString().mid(label.size() + 1).replace('\\', '/');
        const QJsonValue modified = hit.value(QStringLiteral("modified"));
        // An entry without a date string is reported and left out of the map, so the later
        // comparison with the expected dates fails on it too.
        if (!modified.isString()) {
            *problems << path + QStringLiteral(": no date");
            continue;
        }
        // Static, so it is compiled once across calls. It demands whole seconds and a numeric
        // offset, as in "2009-05-01T12:34:56+05:30"; a "Z" suffix or fractional seconds fail.
        static const QRegularExpression form(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));
        const QString text = modified.toString();
        const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
        // Both tests are needed: the pattern checks the printed shape, and the parse rejects
        // impossible values the pattern lets through, such as month 13.
        if (!form.match(text).hasMatch() || !when.isValid()) {
            *problems << path + QStringLiteral(": ") + text;
            continue;
        }
        // Rebuilds the same instant in the local zone and compares offsets. In a zone with summer
        // time, such as St John's, a date printed with the offset of another season is reported
        // even though it names the right instant.
        if (when.offsetFromUtc() != QDateTime::fromSecsSinceEpoch(when.toSecsSinceEpoch()).offsetFromUtc())
            *problems << path + QStringLiteral(": not in local time: ") + text;
        // The instant is stored even after an offset problem, so the listing comparison still
        // checks it.
        dates[path] = when.toSecsSinceEpoch();
    }
    return dates;
}

// Renders each entry as "path UTC-ISO-time" on its own line, in path order, so the two maps
// compare in UTC whatever the zone. A mismatch then shows both listings line by line. For example,
// late.txt dated 2040-01-01 05:30:01 in Kolkata prints "sub/deeper/late.txt 2040-01-01T00:00:01Z".
QString Text(const std::map<QString, qint64>& dates)
{
    QStringList rows;
    for (const auto& [path, when] : dates)
        rows << QStringLiteral("%1 %2").arg(path, QDateTime::fromSecsSinceEpoch(when, Qt::UTC).toString(Qt::ISODate));
    return rows.join('\n');
}

}  // namespace

// Data-driven tests of find and ls dates against dates read by outside tools, of find's date
// bounds and sort orders, and of bad date and sort arguments.
class tst_CliDates : public QObject {
    Q_OBJECT
private slots:
    void sourcesAsTheirToolsSay_data();
    void sourcesAsTheirToolsSay();
    void findBoundsAndOrders_data();
    void findBoundsAndOrders();
    void badDatesAreUsageErrors_data();
    void badDatesAreUsageErrors();
};

void tst_CliDates::sourcesAsTheirToolsSay_data()
{
    QTest::addColumn<QString>("source");  // folder, iso, rockridge, udf
    QTest::addColumn<QByteArray>("zone");
    // Each zone has an offset that is not a whole number of hours, so an offset kept only in whole
    // hours would show as a wrong time.
    QTest::newRow("host folder, Kolkata") << "folder" << QByteArray("Asia/Kolkata");
    QTest::newRow("host folder, St John's") << "folder" << QByteArray("America/St_Johns");
    QTest::newRow("plain ISO 9660, Kolkata") << "iso" << QByteArray("Asia/Kolkata");
    QTest::newRow("Rock Ridge, Kolkata") << "rockridge" << QByteArray("Asia/Kolkata");
    QTest::newRow("Rock Ridge, Chatham") << "rockridge" << QByteArray("Pacific/Chatham");
    QTest::newRow("UDF, Kolkata") << "udf" << QByteArray("Asia/Kolkata");
}

void tst_CliDates::sourcesAsTheirToolsSay()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, zone);
    const TimeZoneScope scope(zone);  // when the image is made, and when velorin-cli reads it
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    QVERIFY(QDir().mkpath(root + "/sub/deeper"));
    QCOMPARE(MakeDatedTree(root), QString());
    const QString image = dir.path() + "/disc.iso";
    QString why;
    std::map<QString, qint64> expected;
    if (source == QLatin1String("folder")) {
        // A host folder needs no image: its expected dates come from stat on the tree itself.
        expected = StatDates(root, &why);
    } else if (source == QLatin1String("rockridge")) {
        QCOMPARE(MakeIso(root, image, "DATED", {"-R"}), QString());
        const QString out = dir.path() + "/out";
        QVERIFY2(RunTool(QStringLiteral("xorriso"), {"-osirrox", "on", "-indev", image, "-extract", "/", out}, &why),
                 qPrintable(why));
        expected = StatDates(out, &why);
    } else {
        QCOMPARE(source == QLatin1String("udf") ? MakeUdf(root, image, "DATED")
                                                : MakeIso(root, image, "DATED", {}, 0, {"-rockridge", "off"}),
                 QString());
        // Plain ISO 9660 and UDF images are both read by 7z, with the test's zone passed along.
        expected = SevenZipDates(image, QTimeZone(zone), &why);
        expected.erase(QFileInfo(image).fileName());  // 7z names the image itself too
    }
    // More than five entries shows that the reader worked. If it returns few or none, why holds
    // its message.
    QVERIFY2(expected.size() > 5, qPrintable(why));

    const QString db = dir.path() + "/Velorin.db";
    const Run add = Cli(db, {"add", source == QLatin1String("folder") ? root : image, "--label", "D"});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    // The comparison with the expected map needs every entry, so the listing must not be cut off.
    const Run found = Cli(db, {"find", "*", "--json", "--limit", "0"});
    QVERIFY2(found.exitCode == 0, qPrintable(Describe(found)));
    QStringList problems;
    const std::map<QString, qint64> listed = ListedDates(found.out, QStringLiteral("D"), &problems);
    QCOMPARE(problems, QStringList());
    QCOMPARE(Text(listed), Text(expected));

    // ls shows the same instant in local time, to the minute, in its own column.
    // (A plain ISO 9660 image names it in capitals.)
    const auto late = std::find_if(listed.begin(), listed.end(), [](const auto& entry) {
        return entry.first.compare(QLatin1String("sub/deeper/late.txt"), Qt::CaseInsensitive) == 0;
    });
    QVERIFY(late != listed.end());
    // section('/', 0, -2) keeps the parent folder: "sub/deeper/late.txt" gives "sub/deeper", so ls
    // runs on "D/sub/deeper".
    const Run ls = Cli(db, {"ls", "D/" + late->first.section('/', 0, -2)});
    QVERIFY2(ls.exitCode == 0, qPrintable(Describe(ls)));
    // The local time to the minute with the seconds dropped, for example "2040-01-01 05:30" for
    // late.txt in Kolkata.
    const QString shown = QDateTime::fromSecsSinceEpoch(late->second).toString("yyyy-MM-dd HH:mm");
    QVERIFY2(ls.out.contains(QStringLiteral("  %1  %2\n").arg(shown, late->first.section('/', -1)).toUtf8()), ls.out);
}

void tst_CliDates::findBoundsAndOrders_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("paths");  // below the disc, in the order printed
    // In Kolkata: old.txt 1960-06-15 14:00, leap.txt 2008-03-01 05:29:59, summer.txt
    // 2009-05-01 12:34:56, late.txt 2040-01-01 05:30:01, empty 2000-01-01 05:29:59.
    const QStringList files{"--files"};
    // A bare year is a bound at the start of that year, so 2009 keeps summer.txt (2009-05-01) and
    // late.txt (2040). leap.txt (2008) falls before it.
    QTest::newRow("newer, a year") << (files + QStringList{"--newer", "2009"}) << QStringList{"sub/deeper/late.txt", "sub/summer.txt"};
    // empty is dated 2000-01-01 05:29:59 local, which is after the start of 2000 local, so only
    // old.txt is older.
    QTest::newRow("older, a year") << (files + QStringList{"--older", "2000"}) << QStringList{"old.txt"};
    QTest::newRow("a year, both") << (files + QStringList{"--newer", "2009", "--older", "2010"}) << QStringList{"sub/summer.txt"};
    // leap.txt is 2008-03-01 05:29:59 in Kolkata, but 2008-02-29 23:59:59 in UTC. It lands in
    // March only if the month bound is read in local time.
    QTest::newRow("a month") << (files + QStringList{"--newer", "2008-03", "--older", "2008-04"}) << QStringList{"leap.txt"};
    // empty's local 2000-01-01 05:29:59 is 1999-12-31 23:59:59 UTC, so a bound read in UTC would
    // miss it.
    QTest::newRow("a local day that is another in UTC") << (files + QStringList{"--newer", "2000-01-01", "--older", "2000-01-02"})
                                                        << QStringList{"sub/deeper/empty"};
    // summer.txt at 12:34:56 is within the minute 12:34, so it passes a bound of 12:34 and fails
    // one of 12:35.
    QTest::newRow("to the minute, at") << (files + QStringList{"--newer", "2009-05-01T12:34"}) << QStringList{"sub/deeper/late.txt", "sub/summer.txt"};
    QTest::newRow("to the minute, after") << (files + QStringList{"--newer", "2009-05-01T12:35"}) << QStringList{"sub/deeper/late.txt"};
    // Oldest first: 1960, 2000, 2008, 2009, 2040.
    QTest::newRow("by date") << (files + QStringList{"--sort", "date"})
                             << QStringList{"old.txt", "sub/deeper/empty", "leap.txt", "sub/summer.txt", "sub/deeper/late.txt"};
    QTest::newRow("by size") << (files + QStringList{"--sort", "size"})
                             << QStringList{"old.txt", "leap.txt", "sub/summer.txt", "sub/deeper/empty", "sub/deeper/late.txt"};
    // Sorted by file name, not by path: empty, late.txt, leap.txt, old.txt, summer.txt.
    QTest::newRow("by name") << (files + QStringList{"--sort", "name"})
                             << QStringList{"sub/deeper/empty", "sub/deeper/late.txt", "leap.txt", "old.txt", "sub/summer.txt"};
}

void tst_CliDates::findBoundsAndOrders()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, paths);
    const TimeZoneScope scope("Asia/Kolkata");
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    QVERIFY(QDir().mkpath(root + "/sub/deeper"));
    QCOMPARE(MakeDatedTree(root), QString());
    const QString db = dir.path() + "/Velorin.db";
    const Run add = Cli(db, {"add", root, "--label", "D"});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    const Run found = Cli(db, QStringList{"find", "*"} + options);
    QVERIFY2(found.exitCode == 0, qPrintable(Describe(found)));
    QStringList printed;
    // The first tab-separated field is the path. mid(2) drops the "D" label and its separator, and
    // empty lines such as the trailing one are skipped.
    for (const QByteArray& line : found.out.split('\n')) {
        if (!line.isEmpty())
            printed << QString::fromUtf8(line.split('\t').value(0)).mid(2).replace('\\', '/');
    }
    QCOMPARE(printed, paths);
}

void tst_CliDates::badDatesAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("month 13") << QStringList{"--newer", "2009-13"}
        << "velorin-cli: --newer: not a date (2009, 2009-05, 2009-05-01 or 2009-05-01T12:00): 2009-13\n";
    QTest::newRow("30 February") << QStringList{"--older", "2009-02-30"}
        << "velorin-cli: --older: not a date (2009, 2009-05, 2009-05-01 or 2009-05-01T12:00): 2009-02-30\n";
    QTest::newRow("a time without minutes") << QStringList{"--newer", "2009-05-01T12"}
        << "velorin-cli: --newer: not a date (2009, 2009-05, 2009-05-01 or 2009-05-01T12:00): 2009-05-01T12\n";
    QTest::newRow("words") << QStringList{"--newer", "yesterday"}
        << "velorin-cli: --newer: not a date (2009, 2009-05, 2009-05-01 or 2009-05-01T12:00): yesterday\n";
    QTest::newRow("unknown order") << QStringList{"--sort", "colour"} << "velorin-cli: --sort: not name, date or size: colour\n";
}

void tst_CliDates::badDatesAreUsageErrors()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const Run run = Cli(dir.filePath("Velorin.db"), QStringList{"find", "x"} + options);
    // Bad option values count as usage errors, with exit code 2. The expected stderr is the exact
    // message plus the help hint, and nothing goes to stdout.
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, message + QStringLiteral("Try 'velorin-cli find --help' for more information.\n"));
    QCOMPARE(run.out, QByteArray());
}

QTEST_GUILESS_MAIN(tst_CliDates)
#include "tst_CliDates.moc"
