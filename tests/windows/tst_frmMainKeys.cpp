// The main window's keys and mouse habits beyond its menus: a folder in the list opened by Enter
// or a double click, the parent folder by Backspace or Alt+Up, F2 and Delete on a disc's root,
// F5, Ctrl+Q, and an image file or folder dropped on the window.

#include "catalog/CatalogStore.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "DiscRows.h"
#include "MainWindowTest.h"
#include "RecordingDialogs.h"
#include "WindowHelpers.h"
#include "windows/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace velorin;
using namespace velorin::testing;

namespace {

// DATA with folders three levels deep, two folders of the same name at different places, and BACKUP.
void Fill(CatalogStore& store)
{
    const QString d = QStringLiteral("DATA");
    // Eight of these rows lie on DATA, which is the 8 that the delete question expects later. The
    // two Docs folders, one under DATA and one under DATA\Music, let a test tell a row matched by
    // its place from one matched by name alone.
    WriteAsScanned(store, {
        Dir(d, d, QStringLiteral("Music"), 2, 3000),
        Dir(d, d, QStringLiteral("Docs"), 0, 512),
        FileRow(d, d, QStringLiteral("alpha.txt"), 20),
        FileRow(d, QStringLiteral("DATA\\Docs"), QStringLiteral("readme.txt"), 512),
        Dir(d, QStringLiteral("DATA\\Music"), QStringLiteral("Live"), 1, 1000),
        Dir(d, QStringLiteral("DATA\\Music"), QStringLiteral("Docs"), 0, 0),
        FileRow(d, QStringLiteral("DATA\\Music"), QStringLiteral("list.txt"), 2000),
        FileRow(d, QStringLiteral("DATA\\Music\\Live"), QStringLiteral("concert.mp3"), 1000),
        Dir(QStringLiteral("BACKUP"), QStringLiteral("BACKUP"), QStringLiteral("Photos"), 0, 5),
    });
}

// The node at `path` (names from the root down, joined by "\"), grown by clicks on the way.
QTreeWidgetItem* ClickPath(frmMain& w, const QString& path)
{
    // The path is split on backslashes, so "DATA\Music" is walked as DATA, then Music. Each node
    // on the way is clicked only while it is still closed; an open node is passed without a click.
    QTreeWidgetItem* node = nullptr;
    for (const QString& name : path.split(QLatin1Char('\\'))) {
        QTreeWidgetItem* next = nullptr;
        if (node == nullptr) {
            // The search stops at the first top-level item with that text, so a duplicated disc
            // name would resolve to the upper one.
            for (int i = 0; i < w.CDTreeView1()->topLevelItemCount() && next == nullptr; ++i) {
                if (w.CDTreeView1()->topLevelItem(i)->text(0) == name)
                    next = w.CDTreeView1()->topLevelItem(i);
            }
        } else {
            // Below a disc, the name is looked up only among the children of the node reached so
            // far, which keeps Music's Docs apart from DATA's Docs.
            next = Child(node, name);
        }
        // A name that is not found ends the walk with nullptr, which the callers check with
        // QVERIFY.
        if (next == nullptr)
            return nullptr;
        node = next;
        if (!node->isExpanded())
            ClickNode(w.CDTreeView1(), node);
    }
    return node;
}

// Returns the first top-level row of the list whose first column equals the text, or nullptr. Rows
// are not searched below the top level.
QTreeWidgetItem* ListRow(const frmMain& w, const QString& text)
{
    for (int i = 0; i < w.CDListView1()->topLevelItemCount(); ++i) {
        if (w.CDListView1()->topLevelItem(i)->text(0) == text)
            return w.CDListView1()->topLevelItem(i);
    }
    return nullptr;
}

QString Current(const QTreeWidget* view)
{
    // With no current item this gives an empty string, so a test can expect "" for a tree with
    // nothing highlighted.
    return view->currentItem() != nullptr ? frmMain::FullPath(view->currentItem()) : QString();
}

}  // namespace

// Each test calls Begin() before it runs and End() after it, and reaches the window and its
// catalogue through Open(), Store(), path_ and the recorded dialogs_ of the base class.
class tst_frmMainKeys : public MainWindowTest {
    Q_OBJECT
private slots:
    void init() { Begin(); }
    void cleanup() { End(); }

    void listKeysMoveBetweenFolders_data();
    void listKeysMoveBetweenFolders();
    void doubleClickOpensAFolderOfTheList();
    void discKeysAskAsTheMenuDoes_data();
    void discKeysAskAsTheMenuDoes();
    void deleteKeyDeletesTheDiscWhenAnsweredYes();
    void f5ReadsTheCatalogueAgainKeepingOpenFolders();
    void ctrlQQuits();
    void droppedSourceOpensTheAddWindow_data();
    void droppedSourceOpensTheAddWindow();
    void namedSourceIsMadeAbsolute();
};

void tst_frmMainKeys::listKeysMoveBetweenFolders_data()
{
    // Each row clicks a node, may make one list row current, sends one key to the list or the
    // tree, and then states what the list, the tree and the list's current row must show.
    QTest::addColumn<QString>("clicked");    // the node clicked first
    QTest::addColumn<QString>("row");        // the list row made current, if any
    QTest::addColumn<bool>("onTree");        // the key goes to the tree rather than the list
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QStringList>("listed");  // what the list shows afterwards
    QTest::addColumn<QString>("current");     // the tree's highlighted node afterwards
    QTest::addColumn<QString>("currentRow");  // the list's current row afterwards

    // What the list shows for DATA and for DATA\Music, in the window's order.
    const QStringList data{"Docs", "Music", "alpha.txt"};
    const QStringList music{"Docs", "Live", "list.txt"};
    const QKeySequence enter(Qt::Key_Return);
    const QKeySequence backspace(Qt::Key_Backspace);
    const QKeySequence altUp(Qt::ALT | Qt::Key_Up);
    // Enter on Music lists Music's children, highlights DATA\Music in the tree and makes the first
    // row, Docs, current.
    QTest::newRow("Enter on a folder") << "DATA" << "Music" << false << enter << music << "DATA\\Music" << "Docs";
    QTest::newRow("keypad Enter on a folder")
        << "DATA" << "Music" << false << QKeySequence(Qt::KeypadModifier | Qt::Key_Enter) << music << "DATA\\Music"
        << "Docs";
    // Music's own Docs, not DATA's Docs of the same name.
    QTest::newRow("Enter on a folder shown like another")
        << "DATA\\Music" << "Docs" << false << enter << QStringList{} << "DATA\\Music\\Docs" << "";
    QTest::newRow("Enter on a file") << "DATA" << "alpha.txt" << false << enter << data << "DATA" << "alpha.txt";
    // Going up makes the folder just left, here Music, the current row of the parent's listing.
    QTest::newRow("Backspace") << "DATA\\Music" << "" << false << backspace << data << "DATA" << "Music";
    QTest::newRow("Alt+Up") << "DATA\\Music\\Live" << "" << false << altUp << music << "DATA\\Music" << "Live";
    // The same keys sent to the tree move up just as they do in the list.
    QTest::newRow("Backspace in the tree") << "DATA\\Music" << "" << true << backspace << data << "DATA" << "Music";
    QTest::newRow("Alt+Up in the tree") << "DATA\\Music" << "" << true << altUp << data << "DATA" << "Music";
    // A disc's root has no parent, so nothing changes: DATA stays listed and alpha.txt stays the
    // current row.
    QTest::newRow("Backspace at a disc's root")
        << "DATA" << "alpha.txt" << false << backspace << data << "DATA" << "alpha.txt";
}

void tst_frmMainKeys::listKeysMoveBetweenFolders()
{
    QFETCH(QString, clicked);
    QFETCH(QString, row);
    QFETCH(bool, onTree);
    QFETCH(QKeySequence, key);
    QFETCH(QStringList, listed);
    QFETCH(QString, current);
    QFETCH(QString, currentRow);

    Fill(Store());
    frmMain& w = Open();
    QVERIFY(ClickPath(w, clicked));
    // With an empty row the list's current item is left as the click set it.
    if (!row.isEmpty()) {
        QVERIFY(ListRow(w, row));
        w.CDListView1()->setCurrentItem(ListRow(w, row));
    }
    // The cast gives both branches of the conditional the same type.
    QWidget* target = onTree ? static_cast<QWidget*>(w.CDTreeView1()) : w.CDListView1();
    target->setFocus();
    QTest::keySequence(target, key);

    QCOMPARE(TopLevelTexts(w.CDListView1()), listed);
    QCOMPARE(Current(w.CDTreeView1()), current);
    QCOMPARE(w.CDListView1()->currentItem() ? w.CDListView1()->currentItem()->text(0) : QString(), currentRow);
    // No key in the table ever leaves the disc DATA.
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));
    // The node listed is open and shown, so that the tree tells where the list is.
    QTreeWidgetItem* node = w.CDTreeView1()->currentItem();
    QVERIFY(node);
    // Each ancestor of the highlighted node up to the disc must be expanded.
    for (QTreeWidgetItem* above = node->parent(); above != nullptr; above = above->parent())
        QVERIFY(above->isExpanded());
    // None of these keys may raise a dialog.
    QVERIFY(dialogs_.calls.empty());
}

void tst_frmMainKeys::doubleClickOpensAFolderOfTheList()
{
    Fill(Store());
    frmMain& w = Open();
    QVERIFY(ClickPath(w, QStringLiteral("DATA")));
    QTreeWidget* list = w.CDListView1();
    const auto doubleClick = [&](const QString& text) {
        QTreeWidgetItem* item = ListRow(w, text);
        QVERIFY(item);
        const QPoint at = list->visualItemRect(item).center();
        // A real double click sends a press and release before the double-click event, and the
        // single click stands in for them so the row under the mouse is current when the double
        // click arrives.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    // A double click on a file changes neither the listing nor the highlighted node.
    doubleClick(QStringLiteral("alpha.txt"));
    QCOMPARE(TopLevelTexts(list), (QStringList{"Docs", "Music", "alpha.txt"}));
    QCOMPARE(Current(w.CDTreeView1()), QStringLiteral("DATA"));

    doubleClick(QStringLiteral("Music"));
    QCOMPARE(TopLevelTexts(list), (QStringList{"Docs", "Live", "list.txt"}));
    QCOMPARE(Current(w.CDTreeView1()), QStringLiteral("DATA\\Music"));
    QVERIFY(w.CDTreeView1()->currentItem()->isExpanded());

    // An open folder stays open when it is opened again from the list.
    QTest::keyClick(list, Qt::Key_Backspace);
    // Music is already expanded from before; opening it again must not close it, as a toggle
    // would.
    doubleClick(QStringLiteral("Music"));
    QVERIFY(w.CDTreeView1()->currentItem()->isExpanded());
    QCOMPARE(TopLevelTexts(list), (QStringList{"Docs", "Live", "list.txt"}));
}

void tst_frmMainKeys::discKeysAskAsTheMenuDoes_data()
{
    // A key asks only when it goes to the tree and the highlighted node is a disc's root; folders
    // and the list ask nothing.
    QTest::addColumn<QString>("highlighted");  // the node highlighted in the tree
    QTest::addColumn<bool>("onTree");           // the key goes to the tree rather than the list
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("menuItem");  // the Action menu's item for the same
    QTest::addColumn<bool>("asks");         // the key asks what the menu item asks

    QTest::newRow("F2 on a root") << "DATA" << true << int(Qt::Key_F2) << "mnuRenameDisc" << true;
    QTest::newRow("Delete on a root") << "DATA" << true << int(Qt::Key_Delete) << "mnuDeleteDisc" << true;
    QTest::newRow("F2 on a folder") << "DATA\\Music" << true << int(Qt::Key_F2) << "mnuRenameDisc" << false;
    QTest::newRow("Delete on a folder") << "DATA\\Music" << true << int(Qt::Key_Delete) << "mnuDeleteDisc" << false;
    // In the list, Delete is about the row there, which is no disc.
    QTest::newRow("Delete in the list") << "DATA" << false << int(Qt::Key_Delete) << "mnuDeleteDisc" << false;
    QTest::newRow("F2 in the list") << "DATA" << false << int(Qt::Key_F2) << "mnuRenameDisc" << false;
}

void tst_frmMainKeys::discKeysAskAsTheMenuDoes()
{
    QFETCH(QString, highlighted);
    QFETCH(bool, onTree);
    QFETCH(int, key);
    QFETCH(QString, menuItem);
    QFETCH(bool, asks);

    Fill(Store());
    frmMain& w = Open();
    QVERIFY(ClickPath(w, highlighted));
    QVERIFY(w.CDTreeView1()->currentItem()->isSelected());
    QWidget* target = onTree ? static_cast<QWidget*>(w.CDTreeView1()) : w.CDListView1();
    target->setFocus();

    // Nothing scripted: the rename prompt is cancelled and the delete question answered No.
    w.findChild<QAction*>(menuItem)->trigger();
    // An empty record would let a key that asks nothing pass as matching the menu.
    QVERIFY(!dialogs_.calls.empty());
    const auto fromMenu = dialogs_.calls;
    dialogs_.Clear();
    QTest::keyClick(target, Qt::Key(key));
    // size_t(0) gives both sides of QCOMPARE the same type.
    QCOMPARE(dialogs_.calls.size(), asks ? fromMenu.size() : size_t(0));
    // The key's dialogs must equal the menu's call by call in kind, text, style and proposed
    // value.
    for (size_t i = 0; i < dialogs_.calls.size(); ++i) {
        QCOMPARE(dialogs_.calls[i].kind, fromMenu[i].kind);
        QCOMPARE(dialogs_.calls[i].text, fromMenu[i].text);
        QCOMPARE(dialogs_.calls[i].style, fromMenu[i].style);
        QCOMPARE(dialogs_.calls[i].proposed, fromMenu[i].proposed);
    }
    // Neither the menu nor the key changed the catalogue: both discs are still listed.
    QCOMPARE(Store().ListVolumes().value(), (QStringList{"BACKUP", "DATA"}));
}

void tst_frmMainKeys::deleteKeyDeletesTheDiscWhenAnsweredYes()
{
    Fill(Store());
    frmMain& w = Open();
    QVERIFY(ClickPath(w, QStringLiteral("DATA")));
    w.CDTreeView1()->setFocus();
    // One Yes is queued for the one question the delete asks.
    dialogs_.messageAnswers.push_back(kAnswerYes);
    QTest::keyClick(w.CDTreeView1(), Qt::Key_Delete);
    // The count in the question is DATA's eight rows from Fill.
    QCOMPARE(dialogs_.MessageTexts(),
             QStringList{QStringLiteral("Delete CD/DVD DATA and its 8 entries from the catalogue?")});
    QCOMPARE(Store().ListVolumes().value(), QStringList{"BACKUP"});
    QCOMPARE(TopLevelTexts(w.CDTreeView1()), QStringList{"BACKUP"});
    // The list is emptied because the disc it showed is gone.
    QCOMPARE(w.CDListView1()->topLevelItemCount(), 0);

    // F2 with a typed label renames the disc highlighted.
    ClickNode(w.CDTreeView1(), w.CDTreeView1()->topLevelItem(0));
    // The queued text is taken as the answer to the rename prompt.
    dialogs_.textAnswers.push_back(QStringLiteral("PHOTOS 2024"));
    QTest::keyClick(w.CDTreeView1(), Qt::Key_F2);
    // BACKUP, the only disc left, now has the typed label in both the catalogue and the tree.
    QCOMPARE(Store().ListVolumes().value(), QStringList{"PHOTOS 2024"});
    QCOMPARE(TopLevelTexts(w.CDTreeView1()), QStringList{"PHOTOS 2024"});
}

void tst_frmMainKeys::f5ReadsTheCatalogueAgainKeepingOpenFolders()
{
    Fill(Store());
    frmMain& w = Open();
    QVERIFY(ClickPath(w, QStringLiteral("DATA\\Music\\Live")));
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"concert.mp3"});

    // Another program adds a disc and a file to the folder listed.
    {
        // A second store on the same database file plays the other program, and the braces end its
        // life before F5 reads the catalogue.
        SqliteCatalogStore other(path_);
        WriteAsScanned(other, {FileRow(QStringLiteral("ANOTHER"), QStringLiteral("ANOTHER"), QStringLiteral("a"))});
    }
    QTest::keyClick(w.CDListView1(), Qt::Key_F5);
    // The new disc sorts first, which puts DATA at index 2.
    QCOMPARE(TopLevelTexts(w.CDTreeView1()), (QStringList{"ANOTHER", "BACKUP", "DATA"}));
    QTreeWidgetItem* data = w.CDTreeView1()->topLevelItem(2);
    QVERIFY(data->isExpanded());
    QVERIFY(Child(data, QStringLiteral("Music")) && Child(data, QStringLiteral("Music"))->isExpanded());
    // The highlighted node and the listing survive the reread.
    QCOMPARE(Current(w.CDTreeView1()), QStringLiteral("DATA\\Music\\Live"));
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"concert.mp3"});
    QVERIFY(dialogs_.calls.empty());
}

void tst_frmMainKeys::ctrlQQuits()
{
    Fill(Store());
    frmMain& w = Open();
    // The key is posted for the event loop, so it is handled inside exec below.
    QTimer::singleShot(0, &w, [&] {
        w.CDTreeView1()->setFocus();
        QTest::keyClick(w.CDTreeView1(), Qt::Key_Q, Qt::ControlModifier);
    });
    QTimer stuck;
    stuck.setSingleShot(true);
    // A window that ignores Ctrl+Q would hang the test, so after 10 seconds the loop is ended with
    // 99 and the comparison with 0 fails.
    connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(10000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!w.isVisible());
}

void tst_frmMainKeys::droppedSourceOpensTheAddWindow_data()
{
    // Only a single local file or folder that exists opens the add window; two entries, a missing
    // file, a web address and plain text are refused.
    QTest::addColumn<QStringList>("urls");       // what the drag brings; "@" stands for the test's folder
    QTest::addColumn<QStringList>("addedFrom");  // what the add window is opened with

    QTest::newRow("an image file") << QStringList{"file://@/disc one.iso"} << QStringList{"@/disc one.iso"};
    QTest::newRow("a folder") << QStringList{"file://@/photos"} << QStringList{"@/photos"};
    QTest::newRow("two files") << QStringList{"file://@/disc one.iso", "file://@/photos"} << QStringList{};
    QTest::newRow("a file not there") << QStringList{"file://@/gone.iso"} << QStringList{};
    QTest::newRow("a web address") << QStringList{"https://example.org/disc.iso"} << QStringList{};
    QTest::newRow("text, no address") << QStringList{} << QStringList{};
}

void tst_frmMainKeys::droppedSourceOpensTheAddWindow()
{
    QFETCH(QStringList, urls);
    QFETCH(QStringList, addedFrom);

    // The temporary folder holds an empty "disc one.iso" and a folder named photos, which the "@"
    // rows point to.
    QTemporaryDir sources;
    QVERIFY(sources.isValid());
    QVERIFY(QDir(sources.path()).mkdir(QStringLiteral("photos")));
    QFile image(sources.filePath(QStringLiteral("disc one.iso")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.close();

    frmMain& w = Open();
    QStringList opened;
    MainCommands commands;
    commands.addSource = [&](const QString& source) { opened << source; };
    // The add command is replaced by a recorder, so only the sources it would open are collected
    // in opened.
    w.SetCommands(commands);

    QMimeData mime;
    QList<QUrl> list;
    for (QString url : urls)
        list << QUrl(url.replace(QLatin1Char('@'), sources.path()));
    // The row with no addresses carries a bare file name as text instead.
    if (list.isEmpty())
        mime.setText(QStringLiteral("disc one.iso"));
    else
        mime.setUrls(list);

    const QPoint at = w.CDListView1()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    // The drag is accepted only when the drop would open the add window.
    QCOMPARE(enter.isAccepted(), !addedFrom.isEmpty());
    // The drop is sent even after a refused drag, to check that the drop itself opens nothing.
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    // The expected paths get the same substitution as the URLs.
    for (QString& path : addedFrom)
        path.replace(QLatin1Char('@'), sources.path());
    QCOMPARE(opened, addedFrom);
    QVERIFY(w.acceptDrops());
}

void tst_frmMainKeys::namedSourceIsMadeAbsolute()
{
    // `velorin disc.iso` names the image from the folder it was started in.
    frmMain& w = Open();
    QStringList opened;
    MainCommands commands;
    commands.addSource = [&](const QString& source) { opened << source; };
    w.SetCommands(commands);
    w.AddSource(QStringLiteral("images/disc.iso"));
    // A relative name is resolved against the current folder, so "images/disc.iso" becomes
    // QDir::current().filePath("images/disc.iso").
    QCOMPARE(opened, QStringList{QDir::current().filePath(QStringLiteral("images/disc.iso"))});
}

QTEST_MAIN(tst_frmMainKeys)
#include "tst_frmMainKeys.moc"
