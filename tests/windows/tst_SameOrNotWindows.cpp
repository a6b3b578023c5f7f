// The windows that say whether files are the same: Find Duplicates, with the jump from a file
// to its place in the main window, and Verify, with the differences it lists.

#include "DiscRows.h"
#include "FolderWalk.h"
#include "RecordingDialogs.h"
#include "RecordingHost.h"
#include "TestFiles.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "files/FileSystemObject.h"
#include "progress/ProgressValue.h"
#include "scanner/DiscScanner.h"
#include "windows/DuplicatesWindow.h"
#include "windows/VerifyWindow.h"
#include "windows/frmMain.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Each top-level item as "its texts | each child's name and folder".
QStringList Shown(const QTreeWidget* tree)
{
    // Children are written folder first, as "BACKUP\readme.txt": text(1) is the folder and text(0)
    // the name.
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        QString row = item->text(0) + " / " + item->text(1) + " / " + item->text(2);
        for (int c = 0; c < item->childCount(); ++c)
            row += " | " + item->child(c)->text(1) + '\\' + item->child(c)->text(0);
        rows << row;
    }
    return rows;
}

// Entries summed with the same fill share a checksum: the two concert.mp3 files share 'c' and the
// two list files 'l', while the two readme.txt files ('r' and 'x') are alike only by name and
// size.
CatalogEntry Summed(CatalogEntry entry, char fill)
{
    entry.Checksum = QByteArray(16, fill);
    return entry;
}

}  // namespace

class tst_SameOrNotWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void duplicatesAreListedLargestWasteFirst_data();
    void duplicatesAreListedLargestWasteFirst();
    void chosenDuplicateOpensItsPlace_data();
    void chosenDuplicateOpensItsPlace();
    void verifyListsTheDifferences();
    void verifyIsOnTheDiscMenu();

private:
    QTemporaryDir dir_;
    QString path_;
    // Counts init calls; each test function gets a catalogue file of its own in the shared
    // temporary folder.
    int n_ = 0;
};

void tst_SameOrNotWindows::init()
{
    QVERIFY(dir_.isValid());
    // QtTest runs init before every test function; the settings are cleared so nothing one
    // function's windows remember reaches the next.
    QSettings().clear();
    path_ = dir_.filePath(QStringLiteral("Velorin-%1.db").arg(++n_));
    SqliteCatalogStore store(path_);
    // Every pair of alike files spans both discs: concert.mp3 is alike by name, size and checksum,
    // readme.txt by name and size only, and list.txt with copy of list.txt by size and checksum
    // only.
    WriteAsScanned(store, {
        Dir("DATA", "DATA", "Music", 0, 3000),
        Dir("DATA", "DATA\\Music", "Live", 0, 1000),
        Summed(FileRow("DATA", "DATA\\Music\\Live", "concert.mp3", 1000), 'c'),
        Summed(FileRow("DATA", "DATA\\Music", "list.txt", 2000), 'l'),
        Summed(FileRow("DATA", "DATA", "readme.txt", 5), 'r'),
        Dir("BACKUP", "BACKUP", "Photos", 0, 1000),
        Summed(FileRow("BACKUP", "BACKUP\\Photos", "concert.mp3", 1000), 'c'),
        Summed(FileRow("BACKUP", "BACKUP", "readme.txt", 5), 'x'),
        Summed(FileRow("BACKUP", "BACKUP", "copy of list.txt", 2000), 'l'),
    });
}

void tst_SameOrNotWindows::duplicatesAreListedLargestWasteFirst_data()
{
    QTest::addColumn<int>("rule");  // the rule's place in its box
    QTest::addColumn<QString>("disc");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("count");

    // Waste is a group's size times its files less one: 1000 bytes for concert.mp3 and 5 for
    // readme.txt, and 1005 bytes together show as 1.0 kB.
    QTest::newRow("name and size")
        << 0 << QString()
        << QStringList{"2 files, 1.0 kB wasted / concert.mp3 / 1.0 kB | BACKUP\\Photos\\concert.mp3 | DATA\\Music\\Live\\concert.mp3",
                       "2 files, 5 bytes wasted / readme.txt / 5 bytes | BACKUP\\readme.txt | DATA\\readme.txt"}
        << "2 groups waste 1.0 kB.";
    // By checksum the readme files part, the list files join, and the second column holds the hex
    // checksum in place of the name; 2000 + 1000 bytes give 3.0 kB, with the 2000-byte group
    // first.
    QTest::newRow("checksum")
        << 1 << QString()
        << QStringList{QStringLiteral("2 files, 2.0 kB wasted / %1 / 2.0 kB | BACKUP\\copy of list.txt | DATA\\Music\\list.txt")
                           .arg(QString(QByteArray(16, 'l').toHex())),
                       QStringLiteral("2 files, 1.0 kB wasted / %1 / 1.0 kB | BACKUP\\Photos\\concert.mp3 | DATA\\Music\\Live\\concert.mp3")
                           .arg(QString(QByteArray(16, 'c').toHex()))}
        << "2 groups waste 3.0 kB.";
    // Kept to DATA, each pair loses its other half, so no group is left.
    QTest::newRow("one disc") << 0 << "DATA" << QStringList() << "No files are the same.";
}

void tst_SameOrNotWindows::duplicatesAreListedLargestWasteFirst()
{
    QFETCH(int, rule);
    QFETCH(QString, disc);
    QFETCH(QStringList, shown);
    QFETCH(QString, count);
    SqliteCatalogStore store(path_);
    DuplicatesWindow window(store);
    window.SetDiscs({QStringLiteral("BACKUP"), QStringLiteral("DATA")});
    // Index 0 is the name-and-size rule and 1 the checksum rule, as the rows use them.
    window.Rule()->setCurrentIndex(rule);
    if (!disc.isEmpty())
        window.Disc()->setCurrentIndex(window.Disc()->findData(disc));
    window.Search();
    QCOMPARE(Shown(window.Groups()), shown);
    QCOMPARE(window.Count()->text(), count);
}

void tst_SameOrNotWindows::chosenDuplicateOpensItsPlace_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("selected");
    // Under the first rule group 0 is concert.mp3 and group 1 readme.txt, and within a group
    // BACKUP is listed before DATA, so file 1 of group 0 is the copy on DATA.
    QTest::newRow("three folders down") << 0 << 1 << "DATA\\Music\\Live" << "concert.mp3";
    QTest::newRow("one folder down") << 0 << 0 << "BACKUP\\Photos" << "concert.mp3";
    QTest::newRow("in the root") << 1 << 0 << "BACKUP" << "readme.txt";
}

void tst_SameOrNotWindows::chosenDuplicateOpensItsPlace()
{
    QFETCH(int, group);
    QFETCH(int, file);
    QFETCH(QString, folder);
    QFETCH(QString, selected);
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    window.show();
    QAction* item = window.findChild<QAction*>(QStringLiteral("mnuFindDuplicates"));
    QVERIFY(item);
    item->trigger();
    auto* duplicates = window.findChild<DuplicatesWindow*>();
    QVERIFY(duplicates);
    QVERIFY(duplicates->isVisible());
    QCOMPARE(duplicates->Groups()->topLevelItemCount(), 2);
    QSignalSpy chosen(duplicates, &DuplicatesWindow::EntryChosen);
    QTreeWidget* groups = duplicates->Groups();
    groups->setFocus();
    groups->setCurrentItem(groups->topLevelItem(group)->child(file));
    // Return on a file's row emits EntryChosen once, and the main window then has the file's
    // folder current in its tree and the file current in its list.
    QTest::keyClick(groups, Qt::Key_Return);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(frmMain::FullPath(window.CDTreeView1()->currentItem()), folder);
    QTreeWidgetItem* listed = window.CDListView1()->currentItem();
    QVERIFY(listed != nullptr);
    QCOMPARE(listed->text(0), selected);
    QVERIFY(dialogs.calls.empty());
    // A group's own row opens nothing.
    groups->setCurrentItem(groups->topLevelItem(group));
    QTest::keyClick(groups, Qt::Key_Return);
    QCOMPARE(chosen.count(), 1);
}

void tst_SameOrNotWindows::verifyListsTheDifferences()
{
    // The counter in the name gives each run a folder of its own.
    const QString tree = dir_.filePath(QStringLiteral("tree%1").arg(n_));
    QVERIFY(MakeTree(tree, {"a.txt:5", "sub/b.bin:3000", "sub/c.txt:4"}));
    FileSystemObject fso(NoOpticalDrives(dir_.path()));
    SqliteCatalogStore store(path_);
    {
        auto drive = fso.AttachFolder(tree, QStringLiteral("TREE"));
        QVERIFY(drive.ok());
        ProgressValue progress;
        RecordingHost host;
        DiscScanner scanner(fso, store, progress, host);
        scanner.SetChecksums(true);
        QCOMPARE(scanner.ScanFolder(drive->RootPath()), ScanOutcome::kAdded);
        fso.Detach(drive->DriveLetter());
    }
    VerifyWindow window(fso, store);
    window.show();
    window.Verify(QStringLiteral("TREE"));
    // Just after the scan the disc and the catalogue agree, so nothing is listed.
    QCOMPARE(window.Differences()->topLevelItemCount(), 0);
    QCOMPARE(window.Status()->text(), QStringLiteral("The disc is as the catalogue has it."));

    QVERIFY(QFile::remove(tree + "/sub/c.txt"));
    // a.txt grows from 5 bytes to 6, giving the one "Size changed" row.
    QVERIFY(WriteFile(tree + "/a.txt", "hello!"));
    QVERIFY(WriteFile(tree + "/new.txt", "new"));
    window.Verify(QStringLiteral("TREE"));
    QStringList rows;
    for (int i = 0; i < window.Differences()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = window.Differences()->topLevelItem(i);
        rows << item->text(0) + ' ' + item->text(1) + ' ' + item->text(2);
    }
    // Sorting leaves the window's own order out of the comparison; rows with no third text end in
    // a space.
    rows.sort();
    QCOMPARE(rows, (QStringList{"Missing sub\\c.txt ", "New new.txt ", "Size changed a.txt 5 → 6 bytes"}));
    QCOMPARE(window.Status()->text(), QStringLiteral("3 differences."));
    // The catalogue is as it was: the disc still has c.txt.
    auto folder = store.ListChildren(QStringLiteral("TREE\\sub"));
    QVERIFY(folder.ok());
    QCOMPARE(folder->size(), size_t(2));
}

void tst_SameOrNotWindows::verifyIsOnTheDiscMenu()
{
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    QStringList verified;
    MainCommands commands;
    // The command only records the label it is given.
    commands.verifyDisc = [&](const QString& label) { verified << label; };
    window.SetCommands(commands);
    window.show();
    QTreeWidget* tree = window.CDTreeView1();
    QTreeWidgetItem* root = tree->topLevelItem(1);
    QVERIFY(root);
    // The signal is emitted at the second disc's centre, as a right-click there would, to open the
    // disc menu.
    emit tree->customContextMenuRequested(tree->visualItemRect(root).center());
    auto* menu = window.findChild<QMenu*>(QStringLiteral("mnuDisc"));
    QVERIFY(menu && menu->isVisible());
    QAction* verify = menu->findChild<QAction*>(QStringLiteral("mnuDiscVerify"));
    QVERIFY(verify);
    menu->hide();
    // The command must get the label of the disc the menu was opened on.
    verify->trigger();
    QCOMPARE(verified, QStringList{root->text(0)});
}

QTEST_MAIN(tst_SameOrNotWindows)
#include "tst_SameOrNotWindows.moc"
