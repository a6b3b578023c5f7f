/*
 * Checks CatalogStore against a new SQLite file for every test and data row, so no test sees
 * another's rows. Small helpers build folder and file rows and insert them, failing on any refused
 * row. The tests cover an empty catalogue, exact round trips of awkward text and sizes, the order
 * of folder and whole-disc listings, which rows belong to a label, scans that commit or roll back
 * as a whole, what a reopened file holds, and errors that name the file and the reason.
 */
#include "CatalogStore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;

namespace {

// A folder row for the given label and parent; the braces fill CatalogEntry in member order:
// volume, name, type, parent, child count, size.
CatalogEntry Dir(const QString& volume, const QString& parent, const QString& name,
                 qint64 children = 0, qint64 size = 0)
{
    return {volume, name, kDirectoryType, parent, children, size};
}

// A file row: the same layout as Dir, with the file type and a child count of zero.
CatalogEntry FileRow(const QString& volume, const QString& parent, const QString& name, qint64 size = 0)
{
    return {volume, name, kFileType, parent, 0, size};
}

// Only the names, in listing order, so a QCOMPARE on the result checks the order as well as the
// set.
QStringList Names(const std::vector<CatalogEntry>& entries)
{
    QStringList names;
    for (const auto& e : entries)
        names << e.Name;
    return names;
}

// QVERIFY2 returns from this helper only, so a refused row marks the test failed with the store's
// message while the calling test runs on.
void Insert(CatalogStore& store, const std::vector<CatalogEntry>& rows)
{
    for (const auto& row : rows) {
        auto inserted = store.InsertEntry(row);
        QVERIFY2(inserted.ok(), qPrintable(inserted.error()));
    }
}

}  // namespace

class tst_CatalogStore : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row; ++n_ gives Velorin-1.db, Velorin-2.db and so on, so
    // every store starts on a file that does not yet exist.
    void init() { QVERIFY(dir_.isValid()); path_ = dir_.filePath(QStringLiteral("Velorin-%1.db").arg(++n_)); }

    void emptyCatalogueIsCreatedAndEmpty();
    void storesAndFindsValuesExactly_data();
    void storesAndFindsValuesExactly();
    void childrenComeFoldersFirstByName();
    void volumeEntriesGroupByParent();
    void volumeEntriesKeepToTheirDisc();
    void listVolumesGivesEachLabelOnce();
    void noSixteenBitLimit();
    void scanCommitsAsAWhole();
    void scanRolledBackLeavesNothing();
    void reopeningFindsRowsAndIndexes();
    void badFilesAreReportedWithTheirName_data();
    void badFilesAreReportedWithTheirName();
    void lockedFileFailsAfterTheBusyTimeout();

private:
    QTemporaryDir dir_;
    QString path_;
    int n_ = 0;
};

// A path that does not exist yet gives a working, empty catalogue, and the file is on disk once a
// query has run; an unknown label counts zero and has no children rather than failing.
void tst_CatalogStore::emptyCatalogueIsCreatedAndEmpty()
{
    CatalogStore store(path_);
    auto volumes = store.ListVolumes();
    QVERIFY2(volumes.ok(), qPrintable(volumes.error()));
    QVERIFY(volumes->isEmpty());
    QVERIFY(QFile::exists(path_));
    auto count = store.CountVolumeEntries(QStringLiteral("DATA"));
    QVERIFY(count.ok());
    QCOMPARE(*count, 0);
    auto children = store.ListChildren(QStringLiteral("DATA"));
    QVERIFY(children.ok());
    QVERIFY(children->empty());
}

// Values that a careless store would change: quotes, an empty label, a size past 32 bits, 2^53 +
// 1, which a double cannot hold exactly, non-ASCII text, and SQL text in the label with wildcard
// characters in the name.
void tst_CatalogStore::storesAndFindsValuesExactly_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::newRow("plain") << "DATA" << "readme.txt" << qint64(120);
    QTest::newRow("quotes") << "Rock 'n' Roll" << "it's \"here\".txt" << qint64(1);
    QTest::newRow("empty label") << "" << "Music" << qint64(0);
    QTest::newRow("over 4 GiB") << "DVD" << "big.iso" << qint64(4700000000);
    QTest::newRow("non-ASCII") << "Čćžšđ 日本" << "Ünïcödé ✓.mp3" << qint64(9007199254740993);
    QTest::newRow("SQL text") << "x'); DROP TABLE CDDVD; --" << "%_*" << qint64(5);
}

void tst_CatalogStore::storesAndFindsValuesExactly()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    CatalogStore store(path_);
    // For the plain row this is DATA\readme.txt, a parent known only by its text, with no folder
    // row of that name.
    const QString parent = label + QStringLiteral("\\") + name;
    Insert(store, {FileRow(label, label, name, size), Dir(label, label, QStringLiteral("sub"), 3, size),
                   FileRow(label, parent, QStringLiteral("inner"), 7)});

    // A null text (an empty label built by joining nothing) finds the empty label too.
    auto children = store.ListChildren(label.isEmpty() ? QString() : label);
    QVERIFY2(children.ok(), qPrintable(children.error()));
    // The folder sub sorts first, so the file is at index 1 and must match field for field, size
    // included.
    QCOMPARE(children->size(), size_t(2));
    const CatalogEntry& file = children->at(1);
    QCOMPARE(file, FileRow(label, label, name, size));
    QCOMPARE(children->at(0).Children, 3);

    auto inner = store.ListChildren(parent);
    QVERIFY(inner.ok());
    QCOMPARE(Names(*inner), QStringList{QStringLiteral("inner")});

    auto count = store.CountVolumeEntries(label.isEmpty() ? QString() : label);
    QVERIFY(count.ok());
    // Three rows carry the label: the two at the root and inner, whose parent is a deeper path.
    QCOMPARE(*count, 3);
    // The label is listed once despite its three rows. In the check below, DATA is looked up as
    // data and must count 0; the empty label has no case, so it is looked up unchanged and counts
    // 3.
    QCOMPARE(*store.ListVolumes(), QStringList{label});
    // Filters are exact: a label that differs in case only is another disc.
    QCOMPARE(*store.CountVolumeEntries(label.toLower() == label ? label.toUpper() : label.toLower()),
             label.toLower() == label.toUpper() ? 3 : 0);
}

// The row under parent d never shows in D's listing: parents match exactly, case included.
void tst_CatalogStore::childrenComeFoldersFirstByName()
{
    CatalogStore store(path_);
    Insert(store, {FileRow("D", "D", "b.txt"), Dir("D", "D", "Zeta"), FileRow("D", "D", "A.txt"),
                   Dir("D", "D", "alpha"), Dir("D", "D", "Beta"), FileRow("D", "D", "a.txt"),
                   CatalogEntry{"D", "lower", "directory", "D", 0, 0}, Dir("D", "d", "other case")});
    auto children = store.ListChildren(QStringLiteral("D"));
    QVERIFY(children.ok());
    // "Directory" < "File" < "directory"; names without regard to case, exact text breaking ties.
    QCOMPARE(Names(*children), (QStringList{"alpha", "Beta", "Zeta", "A.txt", "a.txt", "b.txt", "lower"}));
}

// A whole-disc listing hands rows to the callback grouped by parent, DATA, then DATA\Music, then
// DATA\Music\Live, and OTHER's row never reaches it; a failing QCOMPARE in the callback returns
// from the callback only but still fails the test.
void tst_CatalogStore::volumeEntriesGroupByParent()
{
    CatalogStore store(path_);
    Insert(store, {Dir("DATA", "DATA", "Music", 1, 950), Dir("DATA", "DATA\\Music", "Live", 0, 950),
                   FileRow("DATA", "DATA\\Music\\Live", "song.mp3", 950),
                   FileRow("DATA", "DATA", "readme.txt", 120), FileRow("OTHER", "OTHER", "x"),
                   FileRow("DATA", "DATA\\Music", "a.txt", 1)});
    QStringList seen;
    auto listed = store.ListVolumeEntries(QStringLiteral("DATA"), [&](const CatalogEntry& e) {
        QCOMPARE(e.Volume, QStringLiteral("DATA"));
        seen << e.Parent + QStringLiteral("|") + e.Name;
    });
    QVERIFY2(listed.ok(), qPrintable(listed.error()));
    QCOMPARE(seen, (QStringList{"DATA|Music", "DATA|readme.txt", "DATA\\Music|Live", "DATA\\Music|a.txt",
                                "DATA\\Music\\Live|song.mp3"}));
}

// A disc is its Volume value, not the paths that start with it: DATA gets neither DATA\b's rows,
// whose parents start with DATA\, nor DAT, DATA[ or DATA]. The empty label takes x7 although its
// parent is \a.
void tst_CatalogStore::volumeEntriesKeepToTheirDisc()
{
    // Labels that share the start of DATA, sort next to its paths, or hold a backslash.
    CatalogStore store(path_);
    Insert(store, {Dir("DATA", "DATA", "a"), FileRow("DATA", "DATA\\a", "in-a"), FileRow("DATA", "DATA", "root"),
                   FileRow("DATA[", "DATA[", "x1"), FileRow("DATA]", "DATA]", "x2"), FileRow("DATA\\b", "DATA\\b", "x3"),
                   Dir("DATA\\b", "DATA\\b", "y"), FileRow("DATA\\b", "DATA\\b\\y", "x4"), FileRow("DAT", "DAT", "x5"),
                   FileRow("", "", "x6"), FileRow("", "\\a", "x7")});
    // A failed listing adds an ERROR item, so the QCOMPARE output shows the store's message.
    const auto list = [&](const QString& label) {
        QStringList seen;
        auto listed = store.ListVolumeEntries(label, [&](const CatalogEntry& e) { seen << e.Name; });
        if (!listed)
            seen << QStringLiteral("ERROR ") + listed.error();
        return seen;
    };
    QCOMPARE(list(QStringLiteral("DATA")), (QStringList{"a", "root", "in-a"}));
    QCOMPARE(list(QStringLiteral("DATA\\b")), (QStringList{"y", "x3", "x4"}));
    QCOMPARE(list(QString()), (QStringList{"x6", "x7"}));
    QCOMPARE(list(QStringLiteral("DATA[")), QStringList{"x1"});
}

// Labels come once each in exact text order, the empty label, A, B, a, with uppercase before
// lowercase; A's two rows, one under A\x, give one A.
void tst_CatalogStore::listVolumesGivesEachLabelOnce()
{
    CatalogStore store(path_);
    Insert(store, {FileRow("B", "B", "1"), FileRow("A", "A", "1"), FileRow("B", "B", "2"),
                   FileRow("", "", "1"), FileRow("a", "a", "1"), FileRow("A", "A\\x", "2")});
    auto volumes = store.ListVolumes();
    QVERIFY(volumes.ok());
    QCOMPARE(*volumes, (QStringList{"", "A", "B", "a"}));
}

// 40000 is past 32767, the largest signed 16-bit value, so a child count kept in 16 bits would
// come back wrong.
void tst_CatalogStore::noSixteenBitLimit()
{
    CatalogStore store(path_);
    Insert(store, {Dir("D", "D", "many", 40000, 1)});
    QCOMPARE(store.ListChildren(QStringLiteral("D"))->at(0).Children, 40000);
}

// Two stores on one file are two connections. Rows inserted through an open scan stay unseen by
// the reader until Commit; a second BeginScan on the same store fails while one is open and
// succeeds once the committed scan has gone out of scope.
void tst_CatalogStore::scanCommitsAsAWhole()
{
    CatalogStore store(path_);
    CatalogStore reader(path_);
    {
        auto scan = store.BeginScan();
        QVERIFY2(scan.ok(), qPrintable(scan.error()));
        for (int i = 0; i < 100; ++i)
            QVERIFY((*scan)->InsertEntry(FileRow("D", "D", QString::number(i))).ok());
        // Another connection sees nothing until the commit.
        QCOMPARE(*reader.CountVolumeEntries(QStringLiteral("D")), 0);
        QVERIFY(!store.BeginScan().ok());
        QVERIFY((*scan)->Commit().ok());
    }
    QCOMPARE(*reader.CountVolumeEntries(QStringLiteral("D")), 100);
    QVERIFY(store.BeginScan().ok());
}

// A scan dropped without Commit takes its rows with it, while a row inserted outside any scan
// stays; after an explicit Rollback the scan refuses further inserts.
void tst_CatalogStore::scanRolledBackLeavesNothing()
{
    CatalogStore store(path_);
    Insert(store, {FileRow("OLD", "OLD", "kept")});
    {
        auto scan = store.BeginScan();
        QVERIFY(scan.ok());
        QVERIFY((*scan)->InsertEntry(FileRow("NEW", "NEW", "half")).ok());
    }  // dropped without Commit
    QCOMPARE(*store.CountVolumeEntries(QStringLiteral("NEW")), 0);
    QCOMPARE(*store.CountVolumeEntries(QStringLiteral("OLD")), 1);
    auto scan = store.BeginScan();
    QVERIFY(scan.ok());
    (*scan)->Rollback();
    QVERIFY(!(*scan)->InsertEntry(FileRow("NEW", "NEW", "late")).ok());
}

void tst_CatalogStore::reopeningFindsRowsAndIndexes()
{
    {
        CatalogStore store(path_);
        Insert(store, {FileRow("D", "D", "x", 4700000000)});
    }
    // The first store is gone before this one opens, so the size past 4 GiB has to come back from
    // disk.
    CatalogStore again(path_);
    QCOMPARE(again.ListChildren(QStringLiteral("D"))->at(0).Velicina, qint64(4700000000));
    {
        // A raw connection reads how the file is set up; db and q live in this block so both are
        // gone before removeDatabase, which Qt otherwise reports as a connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path_);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        // Neither a click, a count nor a whole-disc listing scans the table.
        for (const char* sql : {"SELECT Name FROM CDDVD WHERE Parent = 'D' ORDER BY Type, Name",
                                "SELECT COUNT(*) FROM CDDVD WHERE Volume = 'D'",
                                "SELECT Name FROM CDDVD WHERE Volume = 'D' ORDER BY Parent, Name",
                                "SELECT MIN(Volume) FROM CDDVD WHERE Volume > 'D'"}) {
            // Column 3 of EXPLAIN QUERY PLAN is SQLite's detail text; the ';' after each step
            // makes SCAN CDDVD; match only a bare table scan, not SCAN CDDVD USING INDEX.
            QVERIFY(q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromLatin1(sql)));
            QString plan;
            while (q.next())
                plan += q.value(3).toString() + QLatin1Char(';');
            QVERIFY2(plan.contains(QStringLiteral("USING")) && !plan.contains(QStringLiteral("SCAN CDDVD;")),
                     qPrintable(plan));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
}

// Each row names a way to spoil the catalogue and text the error must contain, compared without
// regard to case.
void tst_CatalogStore::badFilesAreReportedWithTheirName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a database") << "garbage" << "not a database";
    QTest::newRow("another program's database") << "foreign" << "Not a Velorin catalogue";
    QTest::newRow("table without our columns") << "wrong-columns" << "no column";
    QTest::newRow("missing folder") << "missing-folder" << "folder does not exist";
    QTest::newRow("a folder") << "folder" << "it is a folder";
    QTest::newRow("cannot be created") << "unwritable" << "Cannot open the catalogue";
}

void tst_CatalogStore::badFilesAreReportedWithTheirName()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString path = path_;
    if (kind == QLatin1String("garbage")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    } else if (kind == QLatin1String("foreign") || kind == QLatin1String("wrong-columns")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(kind == QLatin1String("foreign") ? QStringLiteral("CREATE TABLE songs (x)")
                                                        : QStringLiteral("CREATE TABLE CDDVD (Volume, Name)")));
        db.close();
    } else if (kind == QLatin1String("missing-folder")) {
        path = dir_.filePath(QStringLiteral("no/such/folder/Velorin.db"));
    } else if (kind == QLatin1String("folder")) {
        path = dir_.path();
    } else if (kind == QLatin1String("unwritable")) {
        path = QStringLiteral("/sys/Velorin.db");  // no one, root included, can create a file here
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));

    // Opening fails with the path and the reason in the error, and after that, inserts and scans
    // fail too.
    CatalogStore store(path);
    auto volumes = store.ListVolumes();
    QVERIFY(!volumes.ok());
    QVERIFY2(volumes.error().contains(path), qPrintable(volumes.error()));
    QVERIFY2(volumes.error().contains(reason, Qt::CaseInsensitive), qPrintable(volumes.error()));
    QVERIFY(!store.InsertEntry(FileRow("D", "D", "x")).ok());
    QVERIFY(!store.BeginScan().ok());
}

// holder keeps a scan open with an uncommitted row, so it holds the write lock. The second store
// waits only 200 ms: its BeginScan fails naming the file and locked, and once holder commits, a
// scan can start.
void tst_CatalogStore::lockedFileFailsAfterTheBusyTimeout()
{
    CatalogStore holder(path_);
    auto held = holder.BeginScan();
    QVERIFY(held.ok());
    QVERIFY((*held)->InsertEntry(FileRow("A", "A", "x")).ok());

    CatalogStore store(path_);
    store.SetBusyTimeout(200);
    QVERIFY(store.ListVolumes().ok());  // readers are not blocked by the writer
    auto scan = store.BeginScan();
    QVERIFY(!scan.ok());
    QVERIFY2(scan.error().contains(path_) && scan.error().contains(QStringLiteral("locked")),
             qPrintable(scan.error()));
    QVERIFY((*held)->Commit().ok());
    QVERIFY(store.BeginScan().ok());
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(tst_CatalogStore)
#include "tst_CatalogStore.moc"
