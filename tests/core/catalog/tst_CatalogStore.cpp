/*
 * Exercises the SQLite catalogue store on real files in one temporary folder, where init gives
 * every test run a fresh numbered path. Tests write through the insert helpers or through a
 * ScanTransaction from BeginScan that has to be committed, then read back with ListChildren,
 * ListVolumes, ListVolumeEntries, CountVolumeEntries, FindDisc and ListFolder. Other tests build
 * bad targets by hand with Qt's SQL module or POSIX calls (garbage, foreign tables, FIFOs, links,
 * newer schema, another owner) and check that every failure names the path and a reason. Reads are
 * also checked to leave the file's bytes and the folder's listing as they were.
 */
#include "CatalogPeek.h"
#include "DiscRows.h"
#include "InsertEntry.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "TestFiles.h"
#include "catalog/TextForms.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Keeps the entries' order, so a comparison of the list checks order as well as content.
QStringList Names(const std::vector<CatalogEntry>& entries)
{
    QStringList names;
    for (const auto& e : entries)
        names << e.Name;
    return names;
}

// A disc record with only its label set, as BeginScan needs one per disc.
DiscRecord Disc(const QString& label)
{
    DiscRecord disc;
    disc.label = label;
    return disc;
}

// What stands where the catalogue should be, in the tests of bad catalogue files.
enum class BadFile { Garbage, ForeignDatabase, TableWithoutOurColumns, InMissingFolder, Folder, CannotBeCreated };
// What the catalogue path is, or points to through a symbolic link, in notARegularFileIsRefused;
// Nothing is a path that does not exist and is only used through a link.
enum class NotAFile { Fifo, DevNull, Folder, Nothing };

}  // namespace

// Lets both enums be test-table columns for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(BadFile)
Q_DECLARE_METATYPE(NotAFile)

class tst_CatalogStore : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before each test function and each of its data rows; the counter gives
    // every run its own file, Velorin-1.db, Velorin-2.db and so on, so no test reads what an
    // earlier one wrote in the shared folder.
    void init() { QVERIFY(dir_.isValid()); path_ = dir_.filePath(QStringLiteral("Velorin-%1.db").arg(++n_)); }

    void emptyCatalogueIsCreatedAndEmpty();
    void catalogueIsCreatedForItsOwnerOnly_data();
    void catalogueIsCreatedForItsOwnerOnly();
    void storesAndFindsValuesExactly_data();
    void storesAndFindsValuesExactly();
    void childrenComeFoldersFirstByName();
    void volumeEntriesGroupByParent();
    void volumeEntriesKeepToTheirDisc();
    void volumeEntriesFollowTheOrderOfTheirPaths_data();
    void volumeEntriesFollowTheOrderOfTheirPaths();
    void listVolumesGivesEachLabelOnce();
    void noSixteenBitLimit();
    void scanCommitsAsAWhole();
    void scanRolledBackLeavesNothing();
    void reopeningFindsRowsAndIndexes();
    void badFilesAreReportedWithTheirName_data();
    void badFilesAreReportedWithTheirName();
    void lockedFileFailsAfterTheBusyTimeout();
    void secondDiscOfALabelIsRefusedInsideTheTransaction();
    void foldersAreKnownByNumber();
    void namesKeepTheirBytesAndProblems();
    void compatibilityViewGivesTheFirstReleaseRows();
    void readingCreatesAndChangesNothing();
    void notARegularFileIsRefused_data();
    void notARegularFileIsRefused();
    void newerCatalogueIsRefused();
    void anotherUsersFileIsOnlyRead();
    void deletedOrReplacedFileIsNoticedBeforeWriting_data();
    void deletedOrReplacedFileIsNoticedBeforeWriting();
    void firstReleaseFileIsReadAsItStandsAndMigratedByAWriter();

private:
    // One temporary folder for the whole test object, removed when the object goes.
    QTemporaryDir dir_;
    QString path_;
    // Also names the FIFO in notARegularFileIsRefused, so each data row makes a FIFO of its own.
    int n_ = 0;
};

// OpenForWriting creates the file; reads for a label never written give zero and empty lists
// rather than errors.
void tst_CatalogStore::emptyCatalogueIsCreatedAndEmpty()
{
    SqliteCatalogStore store(path_);
    QVERIFY(store.OpenForWriting().ok());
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

void tst_CatalogStore::catalogueIsCreatedForItsOwnerOnly_data()
{
    QTest::addColumn<int>("umask");
    QTest::newRow("the usual umask") << 022;
    QTest::newRow("a group's umask") << 002;
    QTest::newRow("no umask") << 0;
}

void tst_CatalogStore::catalogueIsCreatedForItsOwnerOnly()
{
    // The octal masks 022, 002 and 0 would let a plain create leave the file readable by group or
    // others; the file must come out 0600 under each.
    QFETCH(int, umask);
    // A catalogue lists what its user owns: whatever the umask, no one else may read it.
    const mode_t old = ::umask(mode_t(umask));
    {
        SqliteCatalogStore store(path_);
        // The mask is put back before the result is checked, because a failing QVERIFY returns at
        // once and would otherwise leave the changed umask for the rest of the run.
        const auto written = InsertEntry(store, FileRow(QStringLiteral("DATA"), QStringLiteral("DATA"), QStringLiteral("f")));
        ::umask(old);
        QVERIFY2(written.ok(), qPrintable(written.error()));
    }
    struct stat made {};
    QCOMPARE(::stat(QFile::encodeName(path_).constData(), &made), 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0600));
}

void tst_CatalogStore::storesAndFindsValuesExactly_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    // Sizes past what 32 bits hold, and 9007199254740993, which is 2^53 + 1 and so cannot be held
    // exactly by a double, must come back unchanged.
    QTest::newRow("plain") << "DATA" << "readme.txt" << qint64(120);
    QTest::newRow("quotes") << "Rock 'n' Roll" << "it's \"here\".txt" << qint64(1);
    QTest::newRow("empty label") << "" << "Music" << qint64(0);
    QTest::newRow("over 4 GiB") << "DVD" << "big.iso" << qint64(4700000000);
    QTest::newRow("non-ASCII") << "Čćžšđ 日本" << "Ünïcödé ✓.mp3" << qint64(9007199254740993);
    // The label holds SQL quote and comment characters and the name holds wildcard characters;
    // both must be stored and matched as plain text.
    QTest::newRow("SQL text") << "x'); DROP TABLE CDDVD; --" << "%_*" << qint64(5);
}

void tst_CatalogStore::storesAndFindsValuesExactly()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    SqliteCatalogStore store(path_);
    const QString parent = label + QStringLiteral("\\sub");
    // A file and a folder "sub" in the disc's root, and one file inside "sub": three entries for
    // the disc in all.
    Insert(store, {FileRow(label, label, name, size), Dir(label, label, QStringLiteral("sub"), 3, size),
                   FileRow(label, parent, QStringLiteral("inner"), 7)});

    // A null text (an empty label built by joining nothing) finds the empty label too.
    auto children = store.ListChildren(label.isEmpty() ? QString() : label);
    QVERIFY2(children.ok(), qPrintable(children.error()));
    QCOMPARE(children->size(), size_t(2));
    // Folders come first, so index 0 is "sub", with its child count of 3, and index 1 is the file.
    const CatalogEntry& file = children->at(1);
    QCOMPARE(file, FileRow(label, label, name, size));
    QCOMPARE(children->at(0).Children, 3);

    auto inner = store.ListChildren(parent);
    QVERIFY(inner.ok());
    QCOMPARE(Names(*inner), QStringList{QStringLiteral("inner")});

    auto count = store.CountVolumeEntries(label.isEmpty() ? QString() : label);
    QVERIFY(count.ok());
    QCOMPARE(*count, 3);
    QCOMPARE(*store.ListVolumes(), QStringList{label});
    // Filters are exact: a label that differs in case only is another disc.
    QCOMPARE(*store.CountVolumeEntries(label.toLower() == label ? label.toUpper() : label.toLower()),
             label.toLower() == label.toUpper() ? 3 : 0);
}

void tst_CatalogStore::childrenComeFoldersFirstByName()
{
    SqliteCatalogStore store(path_);
    // The "lower" row's type is "directory" in small letters, and the "d" row belongs to another
    // disc, which must not be listed.
    Insert(store, {FileRow("D", "D", "b.txt"), Dir("D", "D", "Zeta"), FileRow("D", "D", "A.txt"),
                   Dir("D", "D", "alpha"), Dir("D", "D", "Beta"), FileRow("D", "D", "a.txt"),
                   CatalogEntry{"D", "lower", "directory", "D", 0, 0, 0, {}, {}}, FileRow("d", "d", "other disc")});
    auto children = store.ListChildren(QStringLiteral("D"));
    QVERIFY(children.ok());
    // Folders first; names without regard to case, exact text breaking ties. Only "Directory"
    // is a folder.
    QCOMPARE(Names(*children), (QStringList{"alpha", "Beta", "Zeta", "A.txt", "a.txt", "b.txt", "lower"}));
}

void tst_CatalogStore::volumeEntriesGroupByParent()
{
    SqliteCatalogStore store(path_);
    // Rows go in out of order and mixed with another disc; the report must hand them back folder
    // by folder, and the callback checks that no row of OTHER gets through.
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

void tst_CatalogStore::volumeEntriesKeepToTheirDisc()
{
    // Labels that share the start of DATA, sort next to its paths, or hold a backslash.
    SqliteCatalogStore store(path_);
    // Next to DATA are labels that begin like it, a label holding a backslash whose paths look
    // like a folder of DATA, and "DATA[" and "DATA]", whose "[" (0x5B) and "]" (0x5D) sort just
    // around "\\" (0x5C).
    Insert(store, {Dir("DATA", "DATA", "a"), FileRow("DATA", "DATA\\a", "in-a"), FileRow("DATA", "DATA", "root"),
                   FileRow("DATA[", "DATA[", "x1"), FileRow("DATA]", "DATA]", "x2"), FileRow("DATA\\b", "DATA\\b", "x3"),
                   Dir("DATA\\b", "DATA\\b", "y"), FileRow("DATA\\b", "DATA\\b\\y", "x4"), FileRow("DAT", "DAT", "x5"),
                   FileRow("", "", "x6"), FileRow("", "\\a", "x7")});
    const auto list = [&](const QString& label) {
        QStringList seen;
        auto listed = store.ListVolumeEntries(label, [&](const CatalogEntry& e) { seen << e.Name; });
        // A failure goes into the list itself, so the comparison shows the error text instead of a
        // bare failed check.
        if (!listed)
            seen << QStringLiteral("ERROR ") + listed.error();
        return seen;
    };
    QCOMPARE(list(QStringLiteral("DATA")), (QStringList{"a", "root", "in-a"}));
    QCOMPARE(list(QStringLiteral("DATA\\b")), (QStringList{"y", "x3", "x4"}));
    // A Parent no folder row leads to gets its folder.
    QCOMPARE(list(QString()), (QStringList{"a", "x6", "x7"}));
    // The listed rows come from DATA[ alone, with none of DATA's own entries mixed in.
    QCOMPARE(list(QStringLiteral("DATA[")), QStringList{"x1"});
}

void tst_CatalogStore::volumeEntriesFollowTheOrderOfTheirPaths_data()
{
    QTest::addColumn<QStringList>("folders");  // below DATA, each holding a file
    // A folder's path ends where a sibling's name goes on, with characters on both sides of
    // "\\" (0x5C): "a b" comes between "a" and what "a" holds, "a]" after it.
    QTest::newRow("names that start others")
        << QStringList{"a\\x", "a b", "a", "a b\\y", "a-b", "ab", "a]", "a[", "a\\x\\deeper", "a^\\z"};
    QTest::newRow("names beyond ASCII") << QStringList{"\u00e9", "e", "\u00e9\\x", "z", "\u00e9t\u00e9", "E"};
    // Deep and shallow folders under one name, so the order has to hold across several levels at
    // once.
    QTest::newRow("a chain beside a wide folder")
        << QStringList{"c\\c\\c\\c\\c", "c\\c\\b", "c\\b", "b", "c\\c\\c\\a", "c\\c\\c\\c\\a"};
}

void tst_CatalogStore::volumeEntriesFollowTheOrderOfTheirPaths()
{
    QFETCH(QStringList, folders);
    // The report lists folder after folder in the order of their paths' UTF-8 bytes, as
    // SQLite orders texts.
    SqliteCatalogStore store(path_);
    // Builds the expected order: the root, then each folder's path together with every ancestor
    // cut at a backslash ("DATA\\a\\x" adds "DATA", "DATA\\a" and "DATA\\a\\x"), then sorted as
    // byte strings with duplicates removed.
    QList<QByteArray> expected{QByteArrayLiteral("DATA")};
    for (const QString& folder : folders) {
        const QString path = QStringLiteral("DATA\\") + folder;
        // No folder rows are inserted here, only files; the store gives each folder on the way its
        // own row, so every ancestor turns up as the Parent of the next folder down.
        QVERIFY(InsertEntry(store, FileRow(QStringLiteral("DATA"), path, QStringLiteral("f"))).ok());
        for (qsizetype cut = path.indexOf(u'\\'); cut >= 0; cut = path.indexOf(u'\\', cut + 1))
            expected << path.left(cut).toUtf8();
        expected << path.toUtf8();
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

    QList<QByteArray> seen;
    auto listed = store.ListVolumeEntries(QStringLiteral("DATA"), [&](const CatalogEntry& e) {
        // A Parent is recorded only when it differs from the previous one, so a folder whose rows
        // came in two separate runs would show up twice and fail the comparison.
        if (seen.isEmpty() || seen.constLast() != e.Parent.toUtf8())
            seen << e.Parent.toUtf8();
    });
    QVERIFY2(listed.ok(), qPrintable(listed.error()));
    QCOMPARE(seen, expected);
}

void tst_CatalogStore::listVolumesGivesEachLabelOnce()
{
    SqliteCatalogStore store(path_);
    Insert(store, {FileRow("B", "B", "1"), FileRow("A", "A", "1"), FileRow("B", "B", "2"),
                   FileRow("", "", "1"), FileRow("a", "a", "1"), FileRow("A", "A\\x", "2")});
    auto volumes = store.ListVolumes();
    QVERIFY(volumes.ok());
    // Each label once, ordered by bytes with case kept: "" before "A", "A" before "B", and "B"
    // before "a".
    QCOMPARE(*volumes, (QStringList{"", "A", "B", "a"}));
}

void tst_CatalogStore::noSixteenBitLimit()
{
    SqliteCatalogStore store(path_);
    // 40000 is above 32767, the largest signed 16-bit value, and must come back unchanged.
    Insert(store, {Dir("D", "D", "many", 40000, 1)});
    QCOMPARE(store.ListChildren(QStringLiteral("D"))->at(0).Children, 40000);
}

// RootId is where a scan's top-level entries go; nothing is visible to another store on the same
// file until Commit.
void tst_CatalogStore::scanCommitsAsAWhole()
{
    SqliteCatalogStore store(path_);
    SqliteCatalogStore reader(path_);
    {
        auto scan = store.BeginScan(Disc("D"));
        QVERIFY2(scan.ok(), qPrintable(scan.error()));
        for (int i = 0; i < 100; ++i)
            QVERIFY((*scan)->Insert((*scan)->RootId(), FileRow("D", "D", QString::number(i))).ok());
        // Another connection sees nothing until the commit.
        QCOMPARE(*reader.CountVolumeEntries(QStringLiteral("D")), 0);
        // While one scan is open, the same store refuses to begin another; once the scan has
        // committed, the next one is accepted.
        QVERIFY(!store.BeginScan(Disc("E")).ok());
        QVERIFY((*scan)->Commit(0, 0).ok());
    }
    QCOMPARE(*reader.CountVolumeEntries(QStringLiteral("D")), 100);
    QVERIFY(store.BeginScan(Disc("E")).ok());
}

void tst_CatalogStore::scanRolledBackLeavesNothing()
{
    SqliteCatalogStore store(path_);
    Insert(store, {FileRow("OLD", "OLD", "kept")});
    {
        auto scan = store.BeginScan(Disc("NEW"));
        QVERIFY(scan.ok());
        QVERIFY((*scan)->Insert((*scan)->RootId(), FileRow("NEW", "NEW", "half")).ok());
    }  // dropped without Commit
    QCOMPARE(*store.CountVolumeEntries(QStringLiteral("NEW")), 0);
    QCOMPARE(*store.CountVolumeEntries(QStringLiteral("OLD")), 1);
    QCOMPARE(*store.ListVolumes(), QStringList{QStringLiteral("OLD")});
    auto scan = store.BeginScan(Disc("NEW"));
    QVERIFY(scan.ok());
    (*scan)->Rollback();
    QVERIFY(!(*scan)->Insert(1, FileRow("NEW", "NEW", "late")).ok());
}

void tst_CatalogStore::reopeningFindsRowsAndIndexes()
{
    {
        SqliteCatalogStore store(path_);
        Insert(store, {FileRow("D", "D", "x", 4700000000)});
    }
    // A new store on the same path finds the row, including its size above 4 GiB.
    SqliteCatalogStore again(path_);
    QCOMPARE(again.ListChildren(QStringLiteral("D"))->at(0).Velicina, qint64(4700000000));
    {
        // A separate connection checks the file's own settings: the rollback journal mode "delete"
        // and the schema version the store writes.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path_);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("delete"));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), SqliteCatalogStore::kSchemaVersion);
        // Neither a click, a label nor a folder's lookup scans a table.
        for (const char* sql : {"SELECT id FROM entries WHERE parent = 1 ORDER BY dir DESC, name COLLATE NOCASE, name, id",
                                "SELECT label FROM discs ORDER BY label",
                                "SELECT root FROM discs WHERE label = 'D'"}) {
            // The detail text is the fourth column of SQLite's query plan; each of these lookups
            // must use an index, and none may scan the entries or discs table.
            QVERIFY(q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromLatin1(sql)));
            QString plan;
            while (q.next())
                plan += q.value(3).toString() + QLatin1Char(';');
            QVERIFY2(plan.contains(QStringLiteral("USING")) && !plan.contains(QStringLiteral("SCAN entries;"))
                         && !plan.contains(QStringLiteral("SCAN discs;")),
                     qPrintable(plan));
        }
    }
    // Removed only after the block, when the connection's QSqlDatabase and QSqlQuery have gone out
    // of scope; Qt warns about removing a connection that is still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
}

void tst_CatalogStore::badFilesAreReportedWithTheirName_data()
{
    QTest::addColumn<BadFile>("bad");
    QTest::addColumn<QString>("reason");
    // A path that does not exist, or cannot be created, is read as an empty catalogue, so there
    // only OpenForWriting fails.
    QTest::addColumn<bool>("readFails");  // or only writing, where reading finds no catalogue
    QTest::newRow("not a database") << BadFile::Garbage << "not a database" << true;
    QTest::newRow("another program's database") << BadFile::ForeignDatabase << "Not a Velorin catalogue" << true;
    QTest::newRow("table without our columns") << BadFile::TableWithoutOurColumns << "no column" << true;
    QTest::newRow("missing folder") << BadFile::InMissingFolder << "folder does not exist" << false;
    QTest::newRow("a folder") << BadFile::Folder << "it is a folder" << true;
    QTest::newRow("cannot be created") << BadFile::CannotBeCreated << "Cannot open the catalogue" << false;
}

void tst_CatalogStore::badFilesAreReportedWithTheirName()
{
    QFETCH(BadFile, bad);
    QFETCH(QString, reason);
    QFETCH(bool, readFails);
    QString path = path_;
    switch (bad) {
    case BadFile::Garbage: {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
        break;
    }
    case BadFile::ForeignDatabase:
    case BadFile::TableWithoutOurColumns: {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(bad == BadFile::ForeignDatabase ? QStringLiteral("CREATE TABLE songs (x)")
                                                       : QStringLiteral("CREATE TABLE CDDVD (Volume, Name)")));
        db.close();
        break;
    }
    case BadFile::InMissingFolder:
        path = dir_.filePath(QStringLiteral("no/such/folder/Velorin.db"));
        break;
    case BadFile::Folder:
        path = dir_.path();
        break;
    case BadFile::CannotBeCreated:
        path = QStringLiteral("/sys/Velorin.db");  // no one, root included, can create a file here
        break;
    }
    // Reached by every row once its switch block is done, after that block's connection object has
    // gone out of scope.
    QSqlDatabase::removeDatabase(QStringLiteral("make"));

    SqliteCatalogStore store(path);
    auto volumes = store.ListVolumes();
    QCOMPARE(volumes.ok(), !readFails);
    auto written = store.OpenForWriting();
    QVERIFY(!written.ok());
    // The read's error is checked when reading fails, the write's otherwise; each must name the
    // path and, ignoring case, the reason.
    for (const QString& error : {readFails ? volumes.error() : written.error(), written.error()}) {
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
    }
    // A store that failed to open keeps refusing later writes of either kind.
    QVERIFY(!InsertEntry(store, FileRow("D", "D", "x")).ok());
    QVERIFY(!store.BeginScan(Disc("D")).ok());
}

void tst_CatalogStore::lockedFileFailsAfterTheBusyTimeout()
{
    // The holder keeps its write transaction open until its Commit further down.
    SqliteCatalogStore holder(path_);
    auto held = holder.BeginScan(Disc("A"));
    QVERIFY(held.ok());
    QVERIFY((*held)->Insert((*held)->RootId(), FileRow("A", "A", "x")).ok());

    SqliteCatalogStore store(path_);
    // BeginScan waits for the lock no longer than this before giving up.
    store.SetBusyTimeout(200);
    QVERIFY(store.ListVolumes().ok());  // readers are not blocked by the writer
    auto scan = store.BeginScan(Disc("B"));
    QVERIFY(!scan.ok());
    // The failure after the wait names the path and says the file is locked; once the holder
    // commits, the same store can begin.
    QVERIFY2(scan.error().contains(path_) && scan.error().contains(QStringLiteral("locked")),
             qPrintable(scan.error()));
    QVERIFY((*held)->Commit(0, 0).ok());
    QVERIFY(store.BeginScan(Disc("B")).ok());
}

void tst_CatalogStore::secondDiscOfALabelIsRefusedInsideTheTransaction()
{
    // Two writers that both checked before the label was taken: the second one's transaction
    // refuses it, whatever it checked before.
    SqliteCatalogStore first(path_);
    SqliteCatalogStore second(path_);
    // The second store looks at the label before the first takes it, so any check made before
    // BeginScan would have let it through.
    QCOMPARE(*second.CountVolumeEntries(QStringLiteral("SAME")), 0);
    {
        auto scan = first.BeginScan(Disc("SAME"));
        QVERIFY(scan.ok());
        QVERIFY((*scan)->Insert((*scan)->RootId(), FileRow("SAME", "SAME", "one")).ok());
        QVERIFY((*scan)->Commit(0, 0).ok());
    }
    auto late = second.BeginScan(Disc("SAME"));
    QVERIFY(!late.ok());
    // A duplicate label comes back as its own error kind, apart from other failures, and the
    // message names both the label and the file.
    QCOMPARE(late.kind(), ErrorKind::kDuplicateLabel);
    QVERIFY2(late.error().contains(QStringLiteral("SAME")) && late.error().contains(path_), qPrintable(late.error()));
    QCOMPARE(*second.CountVolumeEntries(QStringLiteral("SAME")), 1);
    // The refused add left the file writable for the next one.
    QVERIFY(second.BeginScan(Disc("OTHER")).ok());
}

void tst_CatalogStore::foldersAreKnownByNumber()
{
    // Two folders whose shown names are equal stay two, each with its own entries.
    SqliteCatalogStore store(path_);
    {
        auto scan = store.BeginScan(Disc("D"));
        QVERIFY(scan.ok());
        ScanTransaction& t = **scan;
        // Both folders show the same name, "a" with U+FFFD, but their raw bytes differ in the last
        // byte.
        CatalogEntry a = Dir("D", "D", QStringLiteral("a\uFFFD"), 0, 1);
        a.RawName = QByteArray("a\xfe");
        CatalogEntry b = a;
        b.RawName = QByteArray("a\xff");
        b.Velicina = 2;
        const qint64 first = *t.Insert(t.RootId(), a);
        const qint64 second = *t.Insert(t.RootId(), b);
        QVERIFY(first != second);
        // Children are placed by the folder's id; the Parent text is left empty and plays no part.
        QVERIFY(t.Insert(first, FileRow("D", "", "in-first", 1)).ok());
        QVERIFY(t.Insert(second, FileRow("D", "", "in-second", 2)).ok());
        QVERIFY(t.Commit(2, 3).ok());
    }
    auto root = store.ListChildren(QStringLiteral("D"));
    QVERIFY(root.ok());
    QCOMPARE(root->size(), size_t(2));
    QCOMPARE(root->at(0).RawName, QByteArray("a\xfe"));
    QCOMPARE(root->at(1).RawName, QByteArray("a\xff"));
    // ListFolder finds each folder's own entries through the Id it was listed with.
    QCOMPARE(Names(*store.ListFolder(root->at(0).Id)), QStringList{QStringLiteral("in-first")});
    QCOMPARE(Names(*store.ListFolder(root->at(1).Id)), QStringList{QStringLiteral("in-second")});
    // The report lists both folders, each once, with its own entry.
    QStringList seen;
    QVERIFY(store.ListVolumeEntries(QStringLiteral("D"), [&](const CatalogEntry& e) { seen << e.Name; }).ok());
    QCOMPARE(seen, (QStringList{QStringLiteral("a\uFFFD"), QStringLiteral("a\uFFFD"), "in-first", "in-second"}));
    auto disc = store.FindDisc(QStringLiteral("D"));
    QVERIFY(disc.ok() && disc->has_value());
    // The disc's totals are read back from its disc row; the time of adding must be set and lie
    // within ten minutes of now.
    QCOMPARE((*disc)->entries, 4);
    QCOMPARE((*disc)->bytes, 3);
    QVERIFY((*disc)->added.isValid());
    QVERIFY(qAbs((*disc)->added.secsTo(QDateTime::currentDateTimeUtc())) < 600);
}

void tst_CatalogStore::namesKeepTheirBytesAndProblems()
{
    SqliteCatalogStore store(path_);
    DiscRecord record = Disc("D");
    record.sourceKind = QStringLiteral("image");
    record.sourcePath = QStringLiteral("/tmp/x.iso");
    record.volumeSet = QStringLiteral("SET");
    record.mediumCreated = QStringLiteral("2024-05-01T12:30:00Z");
    {
        auto scan = store.BeginScan(record);
        QVERIFY(scan.ok());
        ScanTransaction& t = **scan;
        CatalogEntry bad = Dir("D", "D", "locked");
        bad.Problem = QStringLiteral("Permission denied");
        QVERIFY(t.Insert(t.RootId(), bad).ok());
        const qint64 later = *t.Insert(t.RootId(), Dir("D", "D", "later"));
        // A problem can come with the row at insert time or be set afterwards on an inserted
        // folder by its id.
        QVERIFY(t.MarkUnreadable(later, QStringLiteral("Input/output error")).ok());
        QVERIFY(t.Commit(2, 0).ok());
    }
    auto root = store.ListChildren(QStringLiteral("D"));
    QVERIFY(root.ok());
    // "later" sorts before "locked", so it is the first child.
    QCOMPARE(root->at(0).Name, QStringLiteral("later"));
    QCOMPARE(root->at(0).Problem, QStringLiteral("Input/output error"));
    QCOMPARE(root->at(1).Problem, QStringLiteral("Permission denied"));
    auto disc = *store.FindDisc(QStringLiteral("D"));
    QCOMPARE(disc->unreadable, 2);
    QCOMPARE(disc->sourceKind, record.sourceKind);
    QCOMPARE(disc->sourcePath, record.sourcePath);
    QCOMPARE(disc->volumeSet, record.volumeSet);
    QCOMPARE(disc->mediumCreated, record.mediumCreated);
    // Ids here follow the order of inserts: the root, then "locked", then "later", so the root's
    // id is two below that of "later".
    QCOMPARE(disc->root, root->at(0).Id - 2);
}

void tst_CatalogStore::compatibilityViewGivesTheFirstReleaseRows()
{
    SqliteCatalogStore store(path_);
    Insert(store, {Dir("DATA", "DATA", "Music", 1, 950), Dir("DATA", "DATA\\Music", "Live", 0, 950),
                   FileRow("OTHER", "OTHER", "x", 3), FileRow("DATA", "DATA\\Music\\Live", "song.mp3", 950),
                   FileRow("DATA", "DATA", "readme.txt", 120), FileRow("", "", "unlabelled", 1),
                   Dir("", "", "sub", 0, 0), FileRow("", "\\sub", "deep", 2)});
    // The first-release view gives, in insert order, Volume|Name|Type|Parent|Children|size, with
    // the types written "Directory" and "File" and the empty label as an empty field.
    QCOMPARE(CddvdRows(path_, "", Access::ReadOnly), (QStringList{"DATA|Music|Directory|DATA|1|950", "DATA|Live|Directory|DATA\\Music|0|950",
                                            "OTHER|x|File|OTHER|0|3", "DATA|song.mp3|File|DATA\\Music\\Live|0|950",
                                            "DATA|readme.txt|File|DATA|0|120", "|unlabelled|File||0|1",
                                            "|sub|Directory||0|0", "|deep|File|\\sub|0|2"}));
}

void tst_CatalogStore::readingCreatesAndChangesNothing()
{
    // Reading a catalogue that does not exist must create no file; the folder listing is compared
    // before and after.
    const QStringList before0 = FolderFiles(dir_.path());
    {
        SqliteCatalogStore store(path_);
        QVERIFY(store.ListVolumes()->isEmpty());
        QVERIFY(store.ListChildren(QStringLiteral("D"))->empty());
        QCOMPARE(*store.CountVolumeEntries(QStringLiteral("D")), 0);
        QVERIFY(!store.Exists());
    }
    QCOMPARE(FolderFiles(dir_.path()), before0);

    {
        SqliteCatalogStore store(path_);
        Insert(store, {FileRow("D", "D", "x", 1)});
    }
    // Bytes and folder listing are taken after the write, so the reads that follow must change no
    // byte and leave no side file such as a journal.
    const QByteArray before = ReadAll(path_);
    const QStringList files = FolderFiles(dir_.path());
    {
        SqliteCatalogStore store(path_);
        QCOMPARE(*store.ListVolumes(), QStringList{QStringLiteral("D")});
        QVERIFY(store.ListVolumeEntries(QStringLiteral("D"), [](const CatalogEntry&) {}).ok());
        QVERIFY(store.IsReadOnly());
    }
    QCOMPARE(ReadAll(path_), before);
    QCOMPARE(FolderFiles(dir_.path()), files);

    // A file nobody may write, in a folder nobody may write, is still read.
    QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner));
    SqliteCatalogStore readOnly(path_);
    QCOMPARE(*readOnly.ListVolumes(), QStringList{QStringLiteral("D")});
    // Write permission is given back before the test ends.
    QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner));
}

void tst_CatalogStore::notARegularFileIsRefused_data()
{
    QTest::addColumn<NotAFile>("target");
    QTest::addColumn<bool>("throughLink");  // the catalogue's path is a symbolic link to it
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << NotAFile::Fifo << false << "FIFO";
    QTest::newRow("character device") << NotAFile::DevNull << false << "character device";
    QTest::newRow("link to a character device") << NotAFile::DevNull << true << "symbolic link to a character device";
    QTest::newRow("link to a FIFO") << NotAFile::Fifo << true << "symbolic link to a FIFO";
    QTest::newRow("link to a folder") << NotAFile::Folder << true << "symbolic link to a folder";
    QTest::newRow("link to nothing") << NotAFile::Nothing << true << "symbolic link to nothing";
}

void tst_CatalogStore::notARegularFileIsRefused()
{
    QFETCH(NotAFile, target);
    QFETCH(bool, throughLink);
    QFETCH(QString, reason);
    // A FIFO is made for every row, used or not, and named by the run counter so rows do not
    // collide.
    const QString fifo = dir_.filePath(QStringLiteral("fifo-%1").arg(n_));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString what = target == NotAFile::Fifo      ? fifo
                         : target == NotAFile::DevNull ? QStringLiteral("/dev/null")
                         : target == NotAFile::Folder  ? dir_.path()
                                                       : dir_.filePath(QStringLiteral("none"));
    QString path = what;
    if (throughLink) {
        path = path_;
        // The link sits at the usual catalogue path and points to the chosen target.
        QVERIFY(QFile::link(what, path));
    }
    struct stat before {};
    // lstat looks at the path itself without following a link, so the later comparison shows that
    // a link stayed a link and a target was not replaced.
    QCOMPARE(lstat(QFile::encodeName(path).constData(), &before), 0);
    const QStringList files = FolderFiles(dir_.path());

    SqliteCatalogStore store(path);
    auto read = store.ListVolumes();
    auto written = store.OpenForWriting();
    // The read and the write each fail with a message that names the path and the kind of thing
    // found there.
    for (const auto* result : {&read.failure(), &written.failure()}) {
        QVERIFY2(result->message.contains(reason) && result->message.contains(path), qPrintable(result->message));
    }
    QVERIFY(!read.ok() && !written.ok());
    QVERIFY(!InsertEntry(store, FileRow("D", "D", "x")).ok());
    // Nothing was made beside it, and what is there is what was there.
    QCOMPARE(FolderFiles(dir_.path()), files);
    struct stat after {};
    QCOMPARE(lstat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
}

void tst_CatalogStore::newerCatalogueIsRefused()
{
    {
        SqliteCatalogStore store(path_);
        Insert(store, {FileRow("D", "D", "x", 1)});
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(path_);
        QVERIFY(db.open());
        // Sets the schema version by hand to 7, a version the error below must report as newer
        // than those this build reads.
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 7")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    const QByteArray before = ReadAll(path_);
    SqliteCatalogStore store(path_);
    auto read = store.ListVolumes();
    auto written = store.OpenForWriting();
    for (const QString& error : {read.error(), written.error()}) {
        QVERIFY2(error.contains(QStringLiteral("newer Velorin")) && error.contains(QStringLiteral("version 7"))
                     && error.contains(QStringLiteral("versions 1 to %1").arg(SqliteCatalogStore::kSchemaVersion)),
                 qPrintable(error));
    }
    QVERIFY(!read.ok() && !written.ok());
    // Both refusals must leave every byte of the file as it was.
    QCOMPARE(ReadAll(path_), before);
}

void tst_CatalogStore::anotherUsersFileIsOnlyRead()
{
    if (geteuid() != 0)
        QSKIP("needs root to give the file to another user");
    {
        SqliteCatalogStore store(path_);
        Insert(store, {FileRow("D", "D", "x", 1)});
    }
    // Gives the file to an owner other than root, who runs the test; this needs root, hence the
    // skip above.
    QCOMPARE(chown(QFile::encodeName(path_).constData(), 65534, 65534), 0);
    const QByteArray before = ReadAll(path_);
    SqliteCatalogStore store(path_);
    QCOMPARE(*store.ListVolumes(), QStringList{QStringLiteral("D")});
    auto written = store.BeginScan(Disc("E"));
    QVERIFY(!written.ok());
    // Reading still works, but writing is refused with a message saying the file belongs to
    // another user, and the file keeps every byte.
    QVERIFY2(written.error().contains(QStringLiteral("belongs to another user")), qPrintable(written.error()));
    QVERIFY(!InsertEntry(store, FileRow("E", "E", "y")).ok());
    QCOMPARE(ReadAll(path_), before);
}

void tst_CatalogStore::deletedOrReplacedFileIsNoticedBeforeWriting_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("reason");
    QTest::newRow("deleted") << false << "deleted";
    QTest::newRow("replaced") << true << "replaced";
}

void tst_CatalogStore::deletedOrReplacedFileIsNoticedBeforeWriting()
{
    QFETCH(bool, replace);
    QFETCH(QString, reason);
    SqliteCatalogStore store(path_);
    Insert(store, {FileRow("D", "D", "x", 1)});
    // The store has already written to this path; the file is then removed, and for "replaced" a
    // different store writes a new one at the same path.
    QVERIFY(QFile::remove(path_));
    if (replace) {
        SqliteCatalogStore other(path_);
        Insert(other, {FileRow("OTHER", "OTHER", "y", 1)});
    }
    // The first write after the change fails and says whether the file was deleted or replaced.
    auto scan = store.BeginScan(Disc("NEW"));
    QVERIFY(!scan.ok());
    QVERIFY2(scan.error().contains(reason) && scan.error().contains(path_), qPrintable(scan.error()));
    // The next write goes to the file that is there now, and finds what it holds.
    auto again = store.BeginScan(Disc("NEW"));
    QVERIFY2(again.ok(), qPrintable(again.error()));
    QVERIFY((*again)->Commit(0, 0).ok());
    // The catalogue now on disk is what counts: D went with the deleted file, and a replacing file
    // brings its own OTHER disc.
    QCOMPARE(*store.ListVolumes(), replace ? (QStringList{"NEW", "OTHER"}) : QStringList{"NEW"});
}

void tst_CatalogStore::firstReleaseFileIsReadAsItStandsAndMigratedByAWriter()
{
    // A catalogue the first release wrote; its CDDVD rows, by row number, are the reference.
    const QString fixture = QStringLiteral(VELORIN_FIXTURES "/first-release/Velorin.db");
    // The store opens a copy of the fixture, made owner-readable and writable so that a writer can
    // later change it, while the fixture itself stays untouched.
    QVERIFY(QFile::copy(fixture, path_));
    QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner));
    // The rows, taken by row number before any store opens the copy, are the reference for the end
    // of the test.
    const QStringList rows = CddvdRows(path_, "ORDER BY rowid", Access::ReadOnly);
    QCOMPARE(rows.size(), 20);
    const QByteArray before = ReadAll(path_);
    const QStringList files = FolderFiles(dir_.path());
    const QString label = QStringLiteral("Škola \"Fotos\" 'n' Ünï");

    QStringList reportBefore;
    {
        SqliteCatalogStore reader(path_);
        QCOMPARE(*reader.ListVolumes(), (QStringList{"DATA_DISC", label}));
        QCOMPARE(*reader.CountVolumeEntries(label), 15);
        // Folders first, then names without regard to case: "a.txt" before "B.txt".
        QCOMPARE(Names(*reader.ListChildren(label + QStringLiteral("\\Music"))), (QStringList{"Live", "a.txt", "B.txt"}));
        QVERIFY(reader.IsReadOnly());
        QVERIFY(reader.ListVolumeEntries(label, [&](const CatalogEntry& e) {
            reportBefore << e.Parent + '|' + e.Name + '|' + DecimalText(e.Velicina);
        }).ok());
    }
    // A store that only reads leaves the old file exactly as it was.
    QCOMPARE(ReadAll(path_), before);
    QCOMPARE(FolderFiles(dir_.path()), files);

    {
        SqliteCatalogStore writer(path_);
        // Opening for writing brings the old file to the current schema; the disc's totals are
        // then known, but not when it was added.
        QVERIFY2(writer.OpenForWriting().ok(), qPrintable(writer.OpenForWriting().error()));
        auto disc = *writer.FindDisc(label);
        QCOMPARE(disc->entries, 15);
        QCOMPARE(disc->bytes, qint64(4700000965));
        QVERIFY(!disc->added.isValid());
        QStringList reportAfter;
        QVERIFY(writer.ListVolumeEntries(label, [&](const CatalogEntry& e) {
            reportAfter << e.Parent + '|' + e.Name + '|' + DecimalText(e.Velicina);
        }).ok());
        // Migration must not change what the report lists for the disc, entry for entry.
        QCOMPARE(reportAfter, reportBefore);
        // Still a catalogue that takes new discs.
        Insert(writer, {FileRow("NEW", "NEW", "x", 1)});
    }
    // After migration and one more disc, the first-release view still gives the 20 old rows in
    // their old order, followed by the new row.
    QStringList expected = rows;
    expected << QStringLiteral("NEW|x|File|NEW|0|1");
    QCOMPARE(CddvdRows(path_, "", Access::ReadOnly), expected);
}

QTEST_GUILESS_MAIN(tst_CatalogStore)
#include "tst_CatalogStore.moc"
