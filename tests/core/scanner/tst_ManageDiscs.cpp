// Renaming, deleting, rescanning and noting discs in the store and through the scanner: each
// change touches what it names and nothing else, refusals change nothing, a rescan replaces a
// disc's rows only when its scan commits, and the file stays sound throughout.

#include "CatalogPeek.h"
#include "DiscImages.h"
#include "DiscRows.h"
#include "scanner/DiscScanner.h"
#include "FolderWalk.h"
#include "progress/ProgressValue.h"
#include "RecordingHost.h"
#include "catalog/SearchQuery.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;
using namespace velorin::testing;

namespace {

// A change of a disc asked of the store.
enum class Change { Rename, Delete, Note, Rescan };

// How a rescan goes wrong.
enum class RescanFailure { Stopped, SourceGone, LabelTaken };

// Two discs: DATA two folders deep, BACKUP one; DATA's rows come first.
std::vector<CatalogEntry> StandardRows()
{
    // DATA gets five rows and BACKUP two, which is why the tests below count five entries for DATA
    // and, after DATA is deleted, three entries in the file: BACKUP's root and its two rows.
    const QString d = QStringLiteral("DATA");
    const QString b = QStringLiteral("BACKUP");
    return {
        Dir(d, d, QStringLiteral("Music"), 1, 1003),
        FileRow(d, d, QStringLiteral("a.txt"), 20),
        Dir(d, QStringLiteral("DATA\\Music"), QStringLiteral("Live"), 0, 1000),
        FileRow(d, QStringLiteral("DATA\\Music"), QStringLiteral("list.txt"), 3),
        FileRow(d, QStringLiteral("DATA\\Music\\Live"), QStringLiteral("concert.mp3"), 1000),
        Dir(b, b, QStringLiteral("Photos"), 0, 5),
        FileRow(b, QStringLiteral("BACKUP\\Photos"), QStringLiteral("p.jpg"), 5),
    };
}

// Everything in the file, as another program reads it: every entry and every disc's row.
QStringList Snapshot(const QString& db)
{
    // Each row is its columns joined by '|'. Both tables are read in id order, so two snapshots
    // compare equal only when every entry and every disc row is unchanged.
    QStringList rows;
    WithConnection(db, [&](QSqlDatabase& connection) {
        QSqlQuery query(connection);
        // Entries are read first, then discs, into one list. That lets a single comparison cover
        // both tables.
        for (const char* sql : {"SELECT id, parent, name, dir, children, size, raw, problem FROM entries ORDER BY id",
                                "SELECT id, label, root, added, source_kind, source_path, volume_set, medium_created,"
                                " medium_serial, entries, bytes, unreadable, note FROM discs ORDER BY id"}) {
            // The return leaves the whole lambda, so a failed query also skips the second table.
            // An unreadable file then yields a marker row that never equals a sound snapshot.
            if (!query.exec(QLatin1String(sql))) {
                rows << QStringLiteral("@unreadable");
                return;
            }
            while (query.next()) {
                QStringList values;
                // The column count comes from the result's own record, so each query's full column
                // list lands in the row.
                for (int i = 0; i < query.record().count(); ++i)
                    values << query.value(i).toString();
                rows << values.join(QLatin1Char('|'));
            }
        }
    });
    return rows;
}

// This counts the entries of every disc together, including each disc's root, since one is left
// only while its disc remains.
int EntryCount(const QString& db)
{
    return int(Number(db, QStringLiteral("SELECT count(*) FROM entries")));
}

// There are two ways to fail: the check itself may return an error, or it may succeed with
// findings, whose texts are then shown one per line.
void ExpectSound(CatalogStore& store)
{
    auto findings = store.CheckIntegrity();
    QVERIFY2(findings.ok(), qPrintable(findings.error()));
    QStringList texts;
    for (const CatalogFinding& finding : *findings)
        texts << finding.text;
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QLatin1Char('\n'))));
}

}  // namespace

// QTest runs every slot on this one object, so dir_ lives across all tests while init and cleanup
// give each test a new store over a new file filled with StandardRows.
class tst_ManageDiscs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void renameChangesOnlyTheLabel();
    void refusedChangesLeaveTheFileAlone_data();
    void refusedChangesLeaveTheFileAlone();
    void deleteTakesTheWholeDiscAndNothingElse();
    void fileGivesSpaceBackAfterALargeDelete();
    void noteIsStoredExactly();
    void rescanReplacesTheRowsAtItsCommit();
    void rescanDroppedMidwayKeepsTheOldDisc_data();
    void rescanDroppedMidwayKeepsTheOldDisc();
    void scannerRescanKeepsTheLabelUnlessGivenAnother();
    void scannerRescanThatFailsKeepsTheOldRows_data();
    void scannerRescanThatFailsKeepsTheOldRows();
    void givenLabelStandsForTheMediumsOwn();
    void nameIndexFollowsEveryChange();

private:
    // This is the temporary folder for every test's database, trees and images; it is removed only
    // when the object goes.
    QTemporaryDir dir_;
    QString path_;
    // This counter numbers the files and folders made in dir_, so tests never share a name within
    // the folder.
    int n_ = 0;
    // This is the store under test, remade in init and dropped in cleanup.
    std::unique_ptr<SqliteCatalogStore> store_;
};

void tst_ManageDiscs::init()
{
    QVERIFY(dir_.isValid());
    // The counter is bumped before use, so the first test gets Velorin-1.db, the second
    // Velorin-2.db, and the tree-N and sys-N folders of a test share its number.
    path_ = dir_.filePath(QStringLiteral("Velorin-%1.db").arg(++n_));
    store_ = std::make_unique<SqliteCatalogStore>(path_);
    WriteAsScanned(*store_, StandardRows());
}

void tst_ManageDiscs::cleanup()
{
    // The store is dropped so the next init opens its own store on a fresh file.
    store_.reset();
}

void tst_ManageDiscs::renameChangesOnlyTheLabel()
{
    const QStringList before = Snapshot(path_);
    auto data = store_->FindDisc(QStringLiteral("DATA"));
    QVERIFY(data.ok() && data->has_value());
    // Quotes, a semicolon, SQL text, a comment dash and a non-ASCII letter: the label must come
    // back exactly and the tables must survive.
    const QString odd = QStringLiteral("Zé's \"disc\"; DROP TABLE discs; --");
    auto renamed = store_->RenameDisc(QStringLiteral("DATA"), odd);
    QVERIFY2(renamed.ok(), qPrintable(renamed.error()));

    // Every entry as it was; the disc's row differs in its label only.
    QStringList after = Snapshot(path_);
    QCOMPARE(after.size(), before.size());
    // The expected rows are the old ones with any field that is exactly DATA, bounded by pipes on
    // both sides, swapped for the new label.
    QStringList expected = before;
    for (QString& row : expected)
        row.replace(QStringLiteral("|DATA|"), QLatin1Char('|') + odd + QLatin1Char('|'));
    QCOMPARE(after, expected);
    QCOMPARE(store_->ListVolumes().value(), (QStringList{QStringLiteral("BACKUP"), odd}));
    auto found = store_->FindDisc(odd);
    QVERIFY(found.ok() && found->has_value());
    // A rename keeps the disc's root id, so entries below it stay attached.
    QCOMPARE((*found)->root, (*data)->root);
    QCOMPARE(store_->CountVolumeEntries(odd).value(), qint64(5));
    QVERIFY(!store_->FindDisc(QStringLiteral("DATA")).value().has_value());
    QCOMPARE(Rows(path_, odd).size(), 5);
    // The old label is free again for another disc.
    auto again = store_->BeginScan([] { DiscRecord d; d.label = QStringLiteral("DATA"); return d; }());
    QVERIFY2(again.ok(), qPrintable(again.error()));
    (*again)->Rollback();
    ExpectSound(*store_);
}

// Each row names the change, the disc it targets, the new label, note text or rescan label, and
// the ErrorKind expected, held as an int.
void tst_ManageDiscs::refusedChangesLeaveTheFileAlone_data()
{
    QTest::addColumn<Change>("operation");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("kind");

    const int refused = int(ErrorKind::kRefusedLabel);
    const int duplicate = int(ErrorKind::kDuplicateLabel);
    const int missing = int(ErrorKind::kNoSuchDisc);
    QTest::newRow("rename to empty") << Change::Rename << "DATA" << "" << refused;
    QTest::newRow("rename to a path") << Change::Rename << "DATA" << "DATA\\Music" << refused;
    QTest::newRow("rename to a taken label") << Change::Rename << "DATA" << "BACKUP" << duplicate;
    QTest::newRow("rename a missing disc") << Change::Rename << "NOPE" << "NEW" << missing;
    // Lowercase "data" does not find DATA, so this row expects disc lookup to be case-sensitive.
    QTest::newRow("rename differs in case only") << Change::Rename << "data" << "NEW" << missing;
    QTest::newRow("delete a missing disc") << Change::Delete << "NOPE" << "" << missing;
    QTest::newRow("note on a missing disc") << Change::Note << "NOPE" << "text" << missing;
    QTest::newRow("rescan a missing disc") << Change::Rescan << "NOPE" << "NOPE" << missing;
    QTest::newRow("rescan onto a taken label") << Change::Rescan << "DATA" << "BACKUP" << duplicate;
}

void tst_ManageDiscs::refusedChangesLeaveTheFileAlone()
{
    QFETCH(Change, operation);
    QFETCH(QString, label);
    QFETCH(QString, argument);
    QFETCH(int, kind);

    const QStringList before = Snapshot(path_);
    Error failure;
    switch (operation) {
    case Change::Rename: failure = store_->RenameDisc(label, argument).failure(); break;
    case Change::Delete: failure = store_->DeleteDisc(label).failure(); break;
    case Change::Note: failure = store_->SetNote(label, argument).failure(); break;
    // A refused rescan must fail at BeginRescan itself, before any transaction is handed out.
    case Change::Rescan: {
        DiscRecord disc;
        disc.label = argument;
        auto begun = store_->BeginRescan(label, disc);
        QVERIFY(!begun.ok());
        failure = begun.failure();
        break;
    }
    }
    QCOMPARE(int(failure.kind), kind);
    // The message must name the label or the argument involved.
    QVERIFY2(failure.message.contains(label) || failure.message.contains(argument), qPrintable(failure.message));
    QCOMPARE(Snapshot(path_), before);
    // The store goes on working after a refusal: no transaction was left open.
    QVERIFY(store_->SetNote(QStringLiteral("BACKUP"), QStringLiteral("still writable")).ok());
}

void tst_ManageDiscs::deleteTakesTheWholeDiscAndNothingElse()
{
    // BACKUP's rows are taken before the delete to show that they come through it unchanged.
    const QStringList backup = Rows(path_, QStringLiteral("BACKUP"));
    auto data = store_->FindDisc(QStringLiteral("DATA"));
    QVERIFY(data.ok() && data->has_value());
    auto deleted = store_->DeleteDisc(QStringLiteral("DATA"));
    QVERIFY2(deleted.ok(), qPrintable(deleted.error()));

    QCOMPARE(store_->ListVolumes().value(), QStringList{QStringLiteral("BACKUP")});
    QCOMPARE(Rows(path_, QStringLiteral("DATA")), QStringList());
    QCOMPARE(Rows(path_, QStringLiteral("BACKUP")), backup);
    // No entry of DATA is left, not even its root: BACKUP's root and two rows remain.
    QCOMPARE(EntryCount(path_), 3);
    // Listing under DATA's old root id comes back empty, so no child of it is left.
    QCOMPARE(store_->ListFolder((*data)->root).value().size(), size_t(0));
    ExpectSound(*store_);
    // A second delete of the same label is refused as a missing disc.
    QCOMPARE(int(store_->DeleteDisc(QStringLiteral("DATA")).kind()), int(ErrorKind::kNoSuchDisc));
    // The label can be added again.
    WriteAsScanned(*store_, {FileRow(QStringLiteral("DATA"), QStringLiteral("DATA"), QStringLiteral("new.txt"), 1)});
    QCOMPARE(Rows(path_, QStringLiteral("DATA")), QStringList{QStringLiteral("new.txt|File|DATA|0|1")});
    ExpectSound(*store_);
}

void tst_ManageDiscs::fileGivesSpaceBackAfterALargeDelete()
{
    // A disc of 30,000 files takes some megabytes; removed, the file is made small again, and
    // what is left is as it was.
    std::vector<CatalogEntry> big{Dir(QStringLiteral("BIG"), QStringLiteral("BIG"), QStringLiteral("files"))};
    // 30,000 files with long names push the file past 2 MiB, which the check that follows
    // requires.
    for (int i = 0; i < 30000; ++i)
        big.push_back(FileRow(QStringLiteral("BIG"), QStringLiteral("BIG\\files"),
                              QStringLiteral("a rather long file name %1.txt").arg(i), i));
    WriteAsScanned(*store_, big);
    const QStringList backup = Rows(path_, QStringLiteral("BACKUP"));
    const qint64 full = QFileInfo(path_).size();
    QVERIFY2(full > 2 * 1024 * 1024, qPrintable(QString::number(full)));

    // A disc of a tenth of that removed leaves its pages free, and check says how much.
    std::vector<CatalogEntry> middle{Dir(QStringLiteral("MID"), QStringLiteral("MID"), QStringLiteral("files"))};
    for (int i = 0; i < 3000; ++i)
        middle.push_back(FileRow(QStringLiteral("MID"), QStringLiteral("MID\\files"), QStringLiteral("middling %1.txt").arg(i), i));
    WriteAsScanned(*store_, middle);
    QVERIFY(store_->DeleteDisc(QStringLiteral("MID")).ok());
    // StorageRoom reports the file's size and its free bytes; with, say, 40 free pages of 4096
    // bytes it would give 163840.
    auto room = store_->StorageRoom();
    QVERIFY2(room.ok() && room->has_value(), room.ok() ? "no room" : qPrintable(room.error()));
    QCOMPARE((*room)->bytes, QFileInfo(path_).size());
    const qint64 freePages = Number(path_, QStringLiteral("PRAGMA freelist_count"));
    QVERIFY(freePages > 0);
    QCOMPARE((*room)->freeBytes, freePages * Number(path_, QStringLiteral("PRAGMA page_size")));

    // Deleting BIG shrinks the file below a quarter of its full size and leaves no free pages,
    // including those MID gave up earlier.
    QVERIFY(store_->DeleteDisc(QStringLiteral("BIG")).ok());
    const qint64 after = QFileInfo(path_).size();
    QVERIFY2(after < full / 4, qPrintable(QStringLiteral("%1 bytes before, %2 after").arg(full).arg(after)));
    QCOMPARE(Rows(path_, QStringLiteral("BACKUP")), backup);
    QCOMPARE(Number(path_, QStringLiteral("PRAGMA freelist_count")), qint64(0));
    ExpectSound(*store_);

    // A small removal leaves its pages for the next add.
    const qint64 before = QFileInfo(path_).size();
    QVERIFY(store_->DeleteDisc(QStringLiteral("DATA")).ok());
    QCOMPARE(QFileInfo(path_).size(), before);
}

void tst_ManageDiscs::noteIsStoredExactly()
{
    // A newline, quotes, SQL punctuation, accented letters and a character outside the Basic
    // Multilingual Plane all test that the note is stored byte for byte.
    const QString note = QStringLiteral("Bought in Split, '98.\nSecond line: \"quoted\" ' -- ; čćžšđ \U0001F4BF");
    QVERIFY(store_->SetNote(QStringLiteral("DATA"), note).ok());
    QCOMPARE(store_->FindDisc(QStringLiteral("DATA")).value()->note, note);
    QCOMPARE(store_->FindDisc(QStringLiteral("BACKUP")).value()->note, QString());
    // Read back by a store of its own, from the file.
    SqliteCatalogStore other(path_);
    QCOMPARE(other.FindDisc(QStringLiteral("DATA")).value()->note, note);
    // An empty note clears the stored one, as a later store reading the file shows.
    QVERIFY(store_->SetNote(QStringLiteral("DATA"), QString()).ok());
    SqliteCatalogStore later(path_);
    QCOMPARE(later.FindDisc(QStringLiteral("DATA")).value()->note, QString());
}

void tst_ManageDiscs::rescanReplacesTheRowsAtItsCommit()
{
    QVERIFY(store_->SetNote(QStringLiteral("DATA"), QStringLiteral("keep me")).ok());
    // The old record is kept to check which fields the rescan carries over (added, note, root) and
    // which it replaces.
    const DiscRecord old = store_->FindDisc(QStringLiteral("DATA")).value().value();
    const QStringList oldRows = Rows(path_, QStringLiteral("DATA"));
    const QStringList backup = Rows(path_, QStringLiteral("BACKUP"));

    DiscRecord fresh;
    fresh.label = QStringLiteral("DATA 2");
    fresh.sourceKind = QStringLiteral("image");
    fresh.sourcePath = QStringLiteral("/tmp/data2.iso");
    fresh.mediumSerial = QStringLiteral("2024-01-02");
    // The note given here is ignored: the disc keeps "keep me", as checked after the commit.
    fresh.note = QStringLiteral("not taken: a rescan keeps the note");
    auto begun = store_->BeginRescan(QStringLiteral("DATA"), fresh);
    QVERIFY2(begun.ok(), qPrintable(begun.error()));
    // The reference points into begun, so it stays valid only while begun lives.
    ScanTransaction& scan = **begun;
    // Insert returns the new entry's id, which becomes the parent of n.bin.
    auto folder = scan.Insert(scan.RootId(), Dir(fresh.label, fresh.label, QStringLiteral("New"), 0, 7));
    QVERIFY(folder.ok());
    QVERIFY(scan.Insert(*folder, FileRow(fresh.label, fresh.label, QStringLiteral("n.bin"), 7)).ok());
    // Until the commit another program sees the disc as it was.
    QCOMPARE(Rows(path_, QStringLiteral("DATA")), oldRows);
    QCOMPARE(Rows(path_, fresh.label), QStringList());
    QVERIFY(scan.Commit(1, 7).ok());

    QCOMPARE(Rows(path_, QStringLiteral("DATA")), QStringList());
    QCOMPARE(Rows(path_, fresh.label),
             (QStringList{QStringLiteral("New|Directory|DATA 2|0|7"), QStringLiteral("n.bin|File|DATA 2\\New|0|7")}));
    QCOMPARE(Rows(path_, QStringLiteral("BACKUP")), backup);
    const DiscRecord now = store_->FindDisc(fresh.label).value().value();
    // added comes from the old disc, while the source fields and the serial come from fresh.
    QCOMPARE(now.added, old.added);
    QCOMPARE(now.note, QStringLiteral("keep me"));
    QCOMPARE(now.sourceKind, fresh.sourceKind);
    QCOMPARE(now.sourcePath, fresh.sourcePath);
    QCOMPARE(now.mediumSerial, fresh.mediumSerial);
    // Two entries: the folder New and n.bin.
    QCOMPARE(now.entries, qint64(2));
    QCOMPARE(now.bytes, qint64(7));
    // The root stays, so what is found again below it can keep its rows.
    QCOMPARE(now.root, old.root);
    QCOMPARE(store_->ListVolumes().value(), (QStringList{QStringLiteral("BACKUP"), fresh.label}));
    ExpectSound(*store_);
}

void tst_ManageDiscs::rescanDroppedMidwayKeepsTheOldDisc_data()
{
    QTest::addColumn<int>("rows");  // written before the scan is dropped
    QTest::newRow("before any row") << 0;
    QTest::newRow("after some rows") << 3;
    QTest::newRow("after many rows") << 5000;
}

void tst_ManageDiscs::rescanDroppedMidwayKeepsTheOldDisc()
{
    QFETCH(int, rows);
    const QStringList before = Snapshot(path_);
    {
        DiscRecord fresh;
        fresh.label = QStringLiteral("RENAMED TOO");
        auto begun = store_->BeginRescan(QStringLiteral("DATA"), fresh);
        QVERIFY2(begun.ok(), qPrintable(begun.error()));
        for (int i = 0; i < rows; ++i)
            QVERIFY((*begun)->Insert((*begun)->RootId(), FileRow(fresh.label, fresh.label, QString::number(i), i)).ok());
    }  // dropped uncommitted, as a scan that failed or was stopped
    QCOMPARE(Snapshot(path_), before);
    ExpectSound(*store_);
}

void tst_ManageDiscs::scannerRescanKeepsTheLabelUnlessGivenAnother()
{
    // The tree and the system folder both carry this test's number, kept apart from any other
    // test's.
    const QString tree = dir_.filePath(QStringLiteral("tree-%1").arg(n_));
    QVERIFY(MakeTree(tree, {QStringLiteral("Docs/r.txt:4"), QStringLiteral("top.bin:9")}));
    FileSystemObject fileSystem(EmptyDriveFolders(dir_.filePath(QStringLiteral("sys-%1").arg(n_))));
    ProgressValue progress;
    RecordingHost host;
    DiscScanner scanner(fileSystem, *store_, progress, host);
    // The folder's own label would be "tree-N": the rescan keeps "DATA".
    auto drive = fileSystem.AttachFolder(tree, QStringLiteral("tree"));
    QVERIFY(drive.ok());
    // The label is set before the rescan, so the disc goes on as DATA.
    scanner.SetLabel(QStringLiteral("DATA"));
    QCOMPARE(scanner.RescanFolder(drive->RootPath(), QStringLiteral("DATA")), ScanOutcome::kAdded);
    QCOMPARE(Rows(path_, QStringLiteral("DATA")),
             (QStringList{QStringLiteral("Docs|Directory|DATA|0|4"), QStringLiteral("r.txt|File|DATA\\Docs|0|4"),
                          QStringLiteral("top.bin|File|DATA|0|9")}));
    // The rescanned disc now records its source as a folder.
    QCOMPARE(store_->FindDisc(QStringLiteral("DATA")).value()->sourceKind, QStringLiteral("folder"));

    // Rescanning DATA with DOCS set renames the disc as it is replaced: DATA disappears from the
    // list.
    scanner.SetLabel(QStringLiteral("DOCS"));
    progress.SetMax(1.0f);
    QVERIFY(Added(scanner.RescanFolder(drive->RootPath(), QStringLiteral("DATA"))));
    QCOMPARE(store_->ListVolumes().value(), (QStringList{QStringLiteral("BACKUP"), QStringLiteral("DOCS")}));
    QCOMPARE(Rows(path_, QStringLiteral("DOCS")).size(), 3);
    QVERIFY(host.problems.isEmpty());
    ExpectSound(*store_);
}

void tst_ManageDiscs::scannerRescanThatFailsKeepsTheOldRows_data()
{
    QTest::addColumn<RescanFailure>("failure");
    QTest::newRow("stopped part-way") << RescanFailure::Stopped;
    QTest::newRow("the source is gone") << RescanFailure::SourceGone;
    QTest::newRow("the new label is taken") << RescanFailure::LabelTaken;
}

void tst_ManageDiscs::scannerRescanThatFailsKeepsTheOldRows()
{
    QFETCH(RescanFailure, failure);
    const QString tree = dir_.filePath(QStringLiteral("tree-%1").arg(n_));
    QStringList files;
    // Fifty folders each holding a three-byte file give the scan a hundred entries to write.
    for (int i = 0; i < 50; ++i)
        files << QStringLiteral("F%1/f.txt:3").arg(i);
    QVERIFY(MakeTree(tree, files));
    FileSystemObject fileSystem(EmptyDriveFolders(dir_.filePath(QStringLiteral("sys-%1").arg(n_))));
    ProgressValue progress;
    RecordingHost host;
    DiscScanner scanner(fileSystem, *store_, progress, host);
    auto drive = fileSystem.AttachFolder(tree, QStringLiteral("DATA"));
    QVERIFY(drive.ok());
    ScanOutcome expected = ScanOutcome::kAdded;
    switch (failure) {
    case RescanFailure::Stopped:
        host.stopAfterRound = 20;
        expected = ScanOutcome::kStopped;
        break;
    case RescanFailure::SourceGone:
        // The tree is removed after the drive is attached, so the scan finds its source gone.
        QVERIFY(QDir(tree).removeRecursively());
        expected = ScanOutcome::kDriveFailed;
        break;
    case RescanFailure::LabelTaken:
        expected = ScanOutcome::kDuplicate;
        break;
    }
    // BACKUP is held by the other disc, so the rescan must be refused as a duplicate.
    scanner.SetLabel(failure == RescanFailure::LabelTaken ? QStringLiteral("BACKUP") : QStringLiteral("DATA"));

    // The snapshot is taken after all setup, so every failure case must leave the file exactly as
    // it found it.
    const QStringList before = Snapshot(path_);
    QCOMPARE(scanner.RescanFolder(drive->RootPath(), QStringLiteral("DATA")), expected);
    QCOMPARE(Snapshot(path_), before);
    ExpectSound(*store_);
}

void tst_ManageDiscs::givenLabelStandsForTheMediumsOwn()
{
    // Two images with one label, as two discs named ISOIMAGE: the second kept under a label of
    // its own.
    const QString tree = dir_.filePath(QStringLiteral("iso-tree-%1").arg(n_));
    QVERIFY(MakeTree(tree, {QStringLiteral("boot/x.img:12")}));
    const QString iso = dir_.filePath(QStringLiteral("one-%1.iso").arg(n_));
    // MakeIso returns an empty string when the image is made.
    QVERIFY(MakeIso(tree, iso, QStringLiteral("ISOIMAGE"), {"-J", "-R"}).isEmpty());
    FileSystemObject fileSystem(EmptyDriveFolders(dir_.filePath(QStringLiteral("sys-%1").arg(n_))));
    ProgressValue progress;
    RecordingHost host;
    DiscScanner scanner(fileSystem, *store_, progress, host);
    auto drive = fileSystem.AttachImage(iso);
    QVERIFY(drive.ok());
    // With no label set, the scan takes the medium's own label, ISOIMAGE.
    QVERIFY(Added(scanner.ScanFolder(drive->RootPath())));
    QCOMPARE(scanner.ScanVolume(), QStringLiteral("ISOIMAGE"));
    QCOMPARE(scanner.DiscExists(drive->RootPath()).value(), true);

    scanner.SetLabel(QStringLiteral("ipxe"));
    // Once a label is set, DiscExists checks that label and not the medium's, so the same image
    // counts as new.
    QCOMPARE(scanner.DiscExists(drive->RootPath()).value(), false);
    progress.SetMax(1.0f);
    QVERIFY2(Added(scanner.ScanFolder(drive->RootPath())), qPrintable(Describe(host.problems)));
    QCOMPARE(scanner.ScanVolume(), QStringLiteral("ipxe"));
    // The second disc's rows must match the first's with only the label changed; replaceInStrings
    // edits the temporary list it is called on.
    QCOMPARE(Rows(path_, QStringLiteral("ipxe")), Rows(path_, QStringLiteral("ISOIMAGE")).replaceInStrings(
                                                             QStringLiteral("ISOIMAGE"), QStringLiteral("ipxe")));
    QCOMPARE(store_->FindDisc(QStringLiteral("ipxe")).value()->sourceKind, QStringLiteral("image"));
    ExpectSound(*store_);
}

void tst_ManageDiscs::nameIndexFollowsEveryChange()
{
    // What a search finds, as "path" lines; the name index answers patterns of three or more
    // characters, so every pattern here goes through it.
    const auto found = [this](const QString& pattern) {
        auto result = store_->Find(SearchQuery(pattern));
        QStringList paths;
        if (!result)
            return QStringList{QStringLiteral("ERROR ") + result.error()};
        for (const SearchHit& hit : result->hits)
            paths << hit.Path();
        return paths;
    };
    QCOMPARE(found(QStringLiteral("concert")), QStringList{QStringLiteral("DATA\\Music\\Live\\concert.mp3")});

    // A rename changes the label the results carry, and nothing is lost or found twice.
    QVERIFY(store_->RenameDisc(QStringLiteral("DATA"), QStringLiteral("MUSIC")).ok());
    // After the rename, the same file is found under the new label, and only once.
    QCOMPARE(found(QStringLiteral("concert")), QStringList{QStringLiteral("MUSIC\\Music\\Live\\concert.mp3")});

    // A rescan: the old names go, the new ones come, with the disc's label.
    const QString tree = dir_.filePath(QStringLiteral("tree-%1").arg(n_));
    QVERIFY(MakeTree(tree, {QStringLiteral("Scores/sonata.pdf:4")}));
    FileSystemObject fileSystem(EmptyDriveFolders(dir_.filePath(QStringLiteral("sys-%1").arg(n_))));
    ProgressValue progress;
    RecordingHost host;
    DiscScanner scanner(fileSystem, *store_, progress, host);
    auto drive = fileSystem.AttachFolder(tree, QStringLiteral("MUSIC"));
    QVERIFY(drive.ok());
    QVERIFY(Added(scanner.RescanFolder(drive->RootPath(), QStringLiteral("MUSIC"))));
    // The rescan replaced the old rows, so their names no longer match.
    QCOMPARE(found(QStringLiteral("concert")), QStringList{});
    QCOMPARE(found(QStringLiteral("sonata")), QStringList{QStringLiteral("MUSIC\\Scores\\sonata.pdf")});
    // "jpg" is the shortest pattern the index answers and matches inside p.jpg on the untouched
    // disc.
    QCOMPARE(found(QStringLiteral("jpg")), QStringList{QStringLiteral("BACKUP\\Photos\\p.jpg")});

    // A delete takes the disc's names with it and leaves the other disc's.
    QVERIFY(store_->DeleteDisc(QStringLiteral("MUSIC")).ok());
    QCOMPARE(found(QStringLiteral("sonata")), QStringList{});
    QCOMPARE(found(QStringLiteral("jpg")), QStringList{QStringLiteral("BACKUP\\Photos\\p.jpg")});
    // The delete leaves no strays in the name index, as NameIndexStrays counts them.
    QCOMPARE(NameIndexStrays(path_), 0);
    ExpectSound(*store_);
}

// This runs the tests under a QCoreApplication; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_ManageDiscs)
#include "tst_ManageDiscs.moc"
