/*
 * Tests WriteReport, which reads one disc's rows from a SQLite catalogue, writes them as a CR LF
 * text report, and tells a ReportProgress the record count before advancing once per record.
 * Before every test, init gives it a fresh catalogue file and empties the shared report folder.
 * Each test inserts rows with WriteAsScanned, writes report.txt, then checks the bytes, the
 * progress calls and which files the folder holds. Failing cases, an unwritable target or an
 * unreadable catalogue, must make no progress calls and keep an older report untouched. Rows
 * planted by raw SQL check that the total and the records cover only what a walk from the disc's
 * root reaches.
 */
#include "CatalogPeek.h"
#include "DiscRows.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "TestFiles.h"
#include "report/WriteReport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;
using namespace velorin::testing;

namespace {

using Entries = QList<CatalogEntry>;

// Lines joined with CR LF, each one ended by it.
QByteArray Lines(const QList<QByteArray>& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// The four lines every report opens with; Header("CD") gives "Velorin 1.0\r\n\r\nCD/DVD Name:
// CD\r\n\r\n", and an empty label leaves nothing after "CD/DVD Name: ".
QByteArray Header(const QByteArray& label)
{
    return Lines({"Velorin 1.0", "", "CD/DVD Name: " + label, ""});
}

// Records the calls WriteReport makes, in order.
class RecordingProgress : public ReportProgress {
public:
    // Runs of Advance are folded into one entry, so calls shows the order of kinds of call, such
    // as SetTotal then Advance, whatever the number of records; advances keeps the count.
    QStringList calls;
    QList<float> totals;
    int advances = 0;

    void SetTotal(float total) override
    {
        totals << total;
        calls << QStringLiteral("SetTotal");
    }
    void Advance() override
    {
        ++advances;
        // A second Advance in a row is only counted, not listed again.
        if (calls.isEmpty() || calls.constLast() != QLatin1String("Advance"))
            calls << QStringLiteral("Advance");
    }
};

// The worked example: disc DATA, rows inserted out of report order, beside another disc.
const Entries kDataDisc = {
    FileRow(QStringLiteral("DATA"), QStringLiteral("DATA\\Music\\Live"), QStringLiteral("song.mp3"), 950),
    FileRow(QStringLiteral("DATA"), QStringLiteral("DATA"), QStringLiteral("readme.txt"), 120),
    Dir(QStringLiteral("DATA"), QStringLiteral("DATA\\Music"), QStringLiteral("Live"), 0, 950),
    Dir(QStringLiteral("DATA"), QStringLiteral("DATA"), QStringLiteral("Music"), 1, 950),
    FileRow(QStringLiteral("DATA2"), QStringLiteral("DATA2"), QStringLiteral("other.txt"), 5),
    FileRow(QStringLiteral("OTHER"), QStringLiteral("OTHER"), QStringLiteral("elsewhere.txt"), 7),
};

}  // namespace

// init runs before every test function and before each of its data rows, so each run starts with a
// new catalogue and an empty report folder.
class tst_WriteReport : public QObject {
    Q_OBJECT
private slots:
    void init();

    void workedExampleByteForByte();
    void records_data();
    void records();
    void replacesAnExistingFileWhole();
    void unwritableTargetFails_data();
    void unwritableTargetFails();
    void catalogueFailureKeepsTheOldFile_data();
    void catalogueFailureKeepsTheOldFile();
    void countAndRecordsSkipWhatNoWalkReaches_data();
    void countAndRecordsSkipWhatNoWalkReaches();

private:
    void Insert(CatalogStore& store, const Entries& rows);
    QString ReportPath() const { return dir_.filePath(QStringLiteral("report.txt")); }
    QTemporaryDir dir_;
    // The catalogue lives in a folder of its own, so FolderFiles(dir_) lists only what WriteReport
    // left behind, such as report.txt or a stray temporary file.
    QTemporaryDir catalogueDir_;
    QString cataloguePath_;
    // Counts init calls; it numbers the catalogue files, so no run reuses an earlier run's
    // database.
    int n_ = 0;
};

void tst_WriteReport::init()
{
    QVERIFY(dir_.isValid());
    QVERIFY(catalogueDir_.isValid());
    // Each test gets its own catalogue; the report folder holds only what the test writes.
    cataloguePath_ = catalogueDir_.filePath(QStringLiteral("Velorin-%1.db").arg(++n_));
    // dir_ lives as long as the test object, so files from the previous test are still there;
    // remove takes files, removeRecursively takes folders such as "folder" made by
    // unwritableTargetFails.
    for (const QString& name : FolderFiles(dir_.path()))
        QVERIFY(QDir(dir_.path()).remove(name) || QDir(dir_.filePath(name)).removeRecursively());
}

void tst_WriteReport::Insert(CatalogStore& store, const Entries& rows)
{
    // WriteAsScanned takes a std::vector, so the QList is copied into one.
    WriteAsScanned(store, std::vector<CatalogEntry>(rows.begin(), rows.end()));
}

void tst_WriteReport::workedExampleByteForByte()
{
    SqliteCatalogStore store(cataloguePath_);
    Insert(store, kDataDisc);
    RecordingProgress progress;

    const auto written = WriteReport(store, QStringLiteral("DATA"), ReportPath(), progress);
    QVERIFY2(written.ok(), qPrintable(written.error()));

    // Folders are indented five spaces and files nine; Parent drops the label and keeps a leading
    // backslash, so "DATA\Music\Live" becomes "\Music\Live". The root's folder Music comes first,
    // then the root's file readme.txt, then Live, then song.mp3, whatever order the rows went in.
    // DATA2 and OTHER are left out, so the label must match whole, not as a prefix.
    const QByteArray expected =
        "Velorin 1.0\r\n"
        "\r\n"
        "CD/DVD Name: DATA\r\n"
        "\r\n"
        "     Name: Music\r\n"
        "     Type: Directory\r\n"
        "     Parent: \\\r\n"
        "     Children: 1\r\n"
        "     Size: 950\r\n"
        "\r\n"
        "         Name: readme.txt\r\n"
        "         Type: File\r\n"
        "         Parent: \\\r\n"
        "         Size: 120\r\n"
        "\r\n"
        "     Name: Live\r\n"
        "     Type: Directory\r\n"
        "     Parent: \\Music\r\n"
        "     Children: 0\r\n"
        "     Size: 950\r\n"
        "\r\n"
        "         Name: song.mp3\r\n"
        "         Type: File\r\n"
        "         Parent: \\Music\\Live\r\n"
        "         Size: 950\r\n"
        "\r\n";
    QCOMPARE(ReadAll(ReportPath()), expected);
    // SetTotal comes before every Advance, and no second SetTotal follows.
    QCOMPARE(progress.calls, (QStringList{QStringLiteral("SetTotal"), QStringLiteral("Advance")}));
    // 4 counts Music, Live, readme.txt and song.mp3 only.
    QCOMPARE(progress.totals, QList<float>{4.0f});
    QCOMPARE(progress.advances, 4);
    // Nothing but the finished report is left in the folder.
    QCOMPARE(FolderFiles(dir_.path()), QStringList{QStringLiteral("report.txt")});
}

void tst_WriteReport::records_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<Entries>("rows");
    QTest::addColumn<QByteArray>("expected");

    // With an empty label, a parent below the root is stored from its backslash on, as "\Music"
    // for Live.
    const QString none;
    QTest::newRow("disc without a label")
        << none
        << Entries{Dir(none, none, QStringLiteral("Music"), 1, 950),
                Dir(none, QStringLiteral("\\Music"), QStringLiteral("Live"), 0, 950)}
        << Header("") + Lines({"     Name: Music", "     Type: Directory", "     Parent: \\",
                               "     Children: 1", "     Size: 950", "",
                               "     Name: Live", "     Type: Directory", "     Parent: \\Music",
                               "     Children: 0", "     Size: 950", ""});

    QTest::newRow("file in the root, empty file")
        << QStringLiteral("CD")
        << Entries{FileRow(QStringLiteral("CD"), QStringLiteral("CD"), QStringLiteral("empty.dat"), 0)}
        << Header("CD") + Lines({"         Name: empty.dat", "         Type: File",
                                 "         Parent: \\", "         Size: 0", ""});

    // Type sorts before Name, by its exact text.
    // The catalogue keeps only "is a folder": any other type text is stored as a file.
    QTest::newRow("any other type is a file record")
        << QStringLiteral("CD")
        << Entries{FileRow(QStringLiteral("CD"), QStringLiteral("CD"), QStringLiteral("a"), 1,
                        QStringLiteral("directory")),
                FileRow(QStringLiteral("CD"), QStringLiteral("CD"), QStringLiteral("b"), 2,
                        QStringLiteral("DIRECTORY"))}
        << Header("CD") + Lines({"         Name: a", "         Type: File",
                                 "         Parent: \\", "         Size: 1", "",
                                 "         Name: b", "         Type: File",
                                 "         Parent: \\", "         Size: 2", ""});

    // 8547991552 and 4707319808 need more than 32 bits, and 40000 children is more than 32767, so
    // neither may be cut down on the way to text.
    QTest::newRow("sizes and counts beyond 32 and 16 bits")
        << QStringLiteral("DVD")
        << Entries{Dir(QStringLiteral("DVD"), QStringLiteral("DVD"), QStringLiteral("Video"), 40000,
                    8547991552LL),
                FileRow(QStringLiteral("DVD"), QStringLiteral("DVD\\Video"), QStringLiteral("full.iso"),
                        4707319808LL)}
        << Header("DVD") + Lines({"     Name: Video", "     Type: Directory", "     Parent: \\",
                                  "     Children: 40000", "     Size: 8547991552", "",
                                  "         Name: full.iso", "         Type: File",
                                  "         Parent: \\Video", "         Size: 4707319808", ""});

    const QString quoted = QStringLiteral("Bob's \u010Caša");
    // Text is written as UTF-8 and the file starts straight with "Velorin", with no byte order
    // mark. In the rows below, each control, C1, bidirectional or separator character becomes
    // U+FFFD (bytes EF BF BD), so the forged "Name: forged" stays on the same line as "a".
    QTest::newRow("quote and non-ASCII, UTF-8 without BOM")
        << quoted
        << Entries{Dir(quoted, quoted, QStringLiteral("M\u00FCsik"), 0, 3),
                FileRow(quoted, quoted + QStringLiteral("\\M\u00FCsik"), QStringLiteral("\u017Eaba's.txt"), 3)}
        << Header("Bob's \xC4\x8C" "a\xC5\xA1" "a")
               + Lines({"     Name: M\xC3\xBC" "sik", "     Type: Directory", "     Parent: \\",
                        "     Children: 0", "     Size: 3", "",
                        "         Name: \xC5\xBE" "aba's.txt", "         Type: File",
                        "         Parent: \\M\xC3\xBC" "sik", "         Size: 3", ""});

    // A name holding CR LF must not make a record of its own, nor an escape reach a terminal.
    QTest::newRow("control characters")
        << QStringLiteral("CTRL")
        << Entries{FileRow(QStringLiteral("CTRL"), QStringLiteral("CTRL"),
                        QStringLiteral("a\r\n         Name: forged\x1b[31m"), 1)}
        << Header("CTRL")
               + Lines({"         Name: a\xEF\xBF\xBD\xEF\xBF\xBD         Name: forged\xEF\xBF\xBD[31m",
                        "         Type: File", "         Parent: \\", "         Size: 1", ""});

    // Nor a C1 escape (CSI, OSC), a bidirectional override that makes "gnp.exe" read as a
    // picture, or a line separator.
    QTest::newRow("C1, bidirectional and separator characters")
        << QStringLiteral("CTRL")
        << Entries{FileRow(QStringLiteral("CTRL"), QStringLiteral("CTRL"),
                        QStringLiteral("csi\u009b31m osc\u009d0 bidi\u202egnp.exe\u2066\u2028\u2029"), 1)}
        << Header("CTRL")
               + Lines({"         Name: csi\xEF\xBF\xBD" "31m osc\xEF\xBF\xBD" "0 bidi\xEF\xBF\xBDgnp.exe"
                        "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
                        "         Type: File", "         Parent: \\", "         Size: 1", ""});

    // A disc with no rows still gets its header, a total of 0 and no Advance.
    QTest::newRow("disc without entries") << QStringLiteral("NOTHING") << Entries{} << Header("NOTHING");
}

void tst_WriteReport::records()
{
    QFETCH(QString, label);
    QFETCH(Entries, rows);
    QFETCH(QByteArray, expected);

    SqliteCatalogStore store(cataloguePath_);
    // Every row set is joined by a row of disc "X", which no expected report holds, so WriteReport
    // must pick rows by label.
    Insert(store, rows + Entries{FileRow(QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("x"), 1)});
    RecordingProgress progress;

    const auto written = WriteReport(store, label, ReportPath(), progress);
    QVERIFY2(written.ok(), qPrintable(written.error()));

    QCOMPARE(ReadAll(ReportPath()), expected);
    // The total and the advances equal the row count of the asked disc alone; the X row is not
    // counted.
    QCOMPARE(progress.totals, QList<float>{float(rows.size())});
    QCOMPARE(progress.advances, rows.size());
    QCOMPARE(progress.calls.value(0), QStringLiteral("SetTotal"));
}

void tst_WriteReport::replacesAnExistingFileWhole()
{
    {
        QFile old(ReportPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 10000 bytes is far longer than the new report, so a tail of 'x' would remain if the old
        // file were overwritten without being cut.
        old.write(QByteArray(10000, 'x'));
    }
    SqliteCatalogStore store(cataloguePath_);
    Insert(store, {FileRow(QStringLiteral("CD"), QStringLiteral("CD"), QStringLiteral("a"), 1)});
    RecordingProgress progress;

    const auto written = WriteReport(store, QStringLiteral("CD"), ReportPath(), progress);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    QCOMPARE(ReadAll(ReportPath()),
             Header("CD") + Lines({"         Name: a", "         Type: File", "         Parent: \\",
                                   "         Size: 1", ""}));
}

void tst_WriteReport::unwritableTargetFails_data()
{
    // Absolute paths and the empty path are passed as they are; the rest are joined to the report
    // folder.
    QTest::addColumn<QString>("target");  // relative to the report folder unless absolute

    QTest::newRow("missing folder") << QStringLiteral("missing/report.txt");
    QTest::newRow("a folder") << QStringLiteral("folder");
    // No one, root included, can create files under /sys.
    QTest::newRow("system folder") << QStringLiteral("/sys/velorin-report.txt");
    // An empty path has no file to name, so its error must say "no file name" instead.
    QTest::newRow("no name") << QString();
}

void tst_WriteReport::unwritableTargetFails()
{
    QFETCH(QString, target);

    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
    // An empty target stays empty instead of turning into the folder's own path.
    const QString path = target.isEmpty() || target.startsWith(QLatin1Char('/')) ? target
                                                                                 : dir_.filePath(target);
    SqliteCatalogStore store(cataloguePath_);
    Insert(store, kDataDisc);
    RecordingProgress progress;

    const auto written = WriteReport(store, QStringLiteral("DATA"), path, progress);
    QVERIFY(!written.ok());
    const QString& error = written.error();
    // The error names the path it could not write, or says there was no file name.
    QVERIFY2(error.contains(path.isEmpty() ? QStringLiteral("no file name") : path), qPrintable(error));
    // The file, then the reason.
    QVERIFY2(QRegularExpression(QStringLiteral("^Cannot write the report.*: \\S")).match(error).hasMatch(),
             qPrintable(error));
    // Each failure comes before SetTotal, so a progress bar is never started.
    QVERIFY(progress.calls.isEmpty());
    // No temporary or partial file is left in the report folder, not even for
    // "missing/report.txt", whose folder must not be created.
    QCOMPARE(FolderFiles(dir_.path()), QStringList{QStringLiteral("folder")});
    // For the "a folder" case, nothing is written inside the folder either.
    QVERIFY(QDir(dir_.filePath(QStringLiteral("folder"))).isEmpty());
    if (target.startsWith(QLatin1Char('/')))
        QVERIFY(!QFile::exists(path));
}

void tst_WriteReport::catalogueFailureKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("catalogue");  // relative to the catalogue folder
    // The "folder missing" row leaves content empty, so no file is made and the catalogue's folder
    // does not exist.
    QTest::addColumn<QByteArray>("content");  // put there first, when not empty

    QTest::newRow("folder missing") << QStringLiteral("gone/Velorin.db") << QByteArray();
    QTest::newRow("not a database")
        << QStringLiteral("junk.db") << QByteArray("This is not a database file at all.\n").repeated(100);
}

void tst_WriteReport::catalogueFailureKeepsTheOldFile()
{
    QFETCH(QString, catalogue);
    QFETCH(QByteArray, content);

    const QString cataloguePath = catalogueDir_.filePath(catalogue);
    if (!content.isEmpty()) {
        QFile junk(cataloguePath);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(content);
    }
    const QByteArray oldBytes = "an earlier report\r\n";
    {
        QFile old(ReportPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldBytes);
    }
    // Nothing is inserted: opening or reading the catalogue is what must fail.
    SqliteCatalogStore store(cataloguePath);
    RecordingProgress progress;

    const auto written = WriteReport(store, QStringLiteral("DATA"), ReportPath(), progress);
    QVERIFY(!written.ok());
    // The error names the report in native separators and the catalogue's file name.
    QVERIFY2(written.error().contains(QDir::toNativeSeparators(ReportPath())), qPrintable(written.error()));
    QVERIFY2(written.error().contains(QFileInfo(cataloguePath).fileName()), qPrintable(written.error()));
    // The older report keeps its exact bytes, and no file appears beside it.
    QCOMPARE(ReadAll(ReportPath()), oldBytes);
    QCOMPARE(FolderFiles(dir_.path()), QStringList{QStringLiteral("report.txt")});
    QVERIFY(progress.calls.isEmpty());
}


void tst_WriteReport::countAndRecordsSkipWhatNoWalkReaches_data()
{
    // Rows of a catalogue from elsewhere that hang below no folder of DATA's, and discs whose
    // own row says something else than their rows: the bar's total and the records written
    // must still agree, and none of these rows may show up in the report.
    QTest::addColumn<QString>("edit");
    // No edit: the plain kDataDisc catalogue, as a baseline for the rows below.
    QTest::newRow("sound") << "";
    QTest::newRow("folder that does not exist")
        << "INSERT INTO entries (parent, name, dir, children, size) VALUES (9999, 'stray.txt', 0, 0, 1)";
    // readme.txt is a file, so no walk through folders reaches a row below it.
    QTest::newRow("folder that is a file")
        << "INSERT INTO entries (parent, name, dir, children, size)"
           " SELECT id, 'stray.txt', 0, 0, 1 FROM entries WHERE name = 'readme.txt'";
    // The id -5 is lower than the id of Live, its parent, so the order of ids must not decide what
    // is walked.
    QTest::newRow("numbered before its folder")
        << "INSERT INTO entries (id, parent, name, dir, children, size)"
           " SELECT -5, id, 'stray.txt', 0, 0, 1 FROM entries WHERE name = 'Live'";
    // The two folders are each other's parent, so neither hangs below the disc's root.
    QTest::newRow("loop of two folders")
        << "INSERT INTO entries (id, parent, name, dir, children, size) VALUES"
           " (1000, 1001, 'stray.txt', 1, 1, 0), (1001, 1000, 'stray.txt', 1, 1, 0)";
    // The disc row's own count is set far too high; the total of 4 must come from the rows
    // reached, not from this column.
    QTest::newRow("disc row counts wrong") << "UPDATE discs SET entries = 1000000 WHERE label = 'DATA'";
}

void tst_WriteReport::countAndRecordsSkipWhatNoWalkReaches()
{
    QFETCH(QString, edit);
    {
        // The store goes out of scope before Exec edits the file, so the edit does not share this
        // store's connection.
        SqliteCatalogStore store(cataloguePath_);
        Insert(store, kDataDisc);
    }
    if (!edit.isEmpty())
        QVERIFY(Exec(cataloguePath_, edit));

    SqliteCatalogStore store(cataloguePath_);
    const auto count = store.CountVolumeEntries(QStringLiteral("DATA"));
    QVERIFY2(count.ok(), qPrintable(count.error()));
    // CountVolumeEntries, which feeds the bar's total, gives 4 in every case, the same four rows
    // as the baseline.
    QCOMPARE(*count, qint64(4));
    RecordingProgress progress;
    const auto written = WriteReport(store, QStringLiteral("DATA"), ReportPath(), progress);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    QCOMPARE(progress.totals, QList<float>{4.0f});
    QCOMPARE(progress.advances, 4);
    const QByteArray report = ReadAll(ReportPath());
    QCOMPARE(report.count("Name: "), qsizetype(5));  // the header's, then one a record
    QVERIFY2(!report.contains("stray"), report.constData());
}

QTEST_GUILESS_MAIN(tst_WriteReport)
#include "tst_WriteReport.moc"
