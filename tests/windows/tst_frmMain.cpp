// The main window against real catalogues in a temporary folder: the roots at start, what a
// click lists and grows, CurrentVolume, failures of the catalogue, the layout and the menus.

#include "CatalogPeek.h"
#include "DiscRows.h"
#include "windows/frmMain.h"
#include "MainWindowTest.h"
#include "Pictures.h"
#include "RecordingDialogs.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "WindowHelpers.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <QFontMetrics>
#include <QScopeGuard>

#include <ctime>
#include <memory>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Three discs: DATA with folders at two levels, BACKUP, and a disc without a label.
void FillStandard(SqliteCatalogStore& store)
{
    // The tree later shows the empty label at index 0, BACKUP at 1 and DATA at 2, and the tests
    // below index the roots by those positions.
    const QString d = QStringLiteral("DATA");
    const QString b = QStringLiteral("BACKUP");
    // Stored counts are not checked against contents: Docs says 0 children yet holds readme.txt,
    // and Music says 2 but holds three entries. Nodes and rows come from the rows found, and the
    // Children column comes from this stored number.
    Insert(store, {
        // inserted out of order: the listing orders them
        FileRow(d, d, QStringLiteral("zeta.txt"), 10),
        Dir(d, d, QStringLiteral("Music"), 2, 3000),
        FileRow(d, d, QStringLiteral("alpha.txt"), 20),
        Dir(d, d, QStringLiteral("Docs"), 0, 512),
        Dir(d, d, QStringLiteral("apps"), 0, 0),
        FileRow(d, QStringLiteral("DATA\\Docs"), QStringLiteral("readme.txt"), 512),
        FileRow(d, QStringLiteral("DATA\\Music"), QStringLiteral("list.txt"), 2000),
        Dir(d, QStringLiteral("DATA\\Music"), QStringLiteral("Studio"), 0, 0),
        Dir(d, QStringLiteral("DATA\\Music"), QStringLiteral("Live"), 0, 1000),
        FileRow(d, QStringLiteral("DATA\\Music\\Live"), QStringLiteral("concert.mp3"), 1000),
        Dir(b, b, QStringLiteral("Photos"), 0, 5),
        FileRow(b, QStringLiteral("BACKUP\\Photos"), QStringLiteral("p.jpg"), 5),
        Dir(QString(""), QString(""), QStringLiteral("Music"), 0, 7),
        FileRow(QString(""), QString(""), QStringLiteral("notes.txt"), 3),
        FileRow(QString(""), QStringLiteral("\\Music"), QStringLiteral("song.ogg"), 7),
    });
}

// Collects the first columns texts of a row in column order, so one QCOMPARE checks Name, Type,
// Children and Size together; passing 4 leaves out the Modified column.
QStringList Texts(const QTreeWidgetItem* item, int columns)
{
    QStringList texts;
    for (int c = 0; c < columns; ++c)
        texts << item->text(c);
    return texts;
}

// Both sides go through a pixmap, so that premultiplying rounds them alike.
bool SamePicture(const QIcon& icon, const QString& path)
{
    const auto format = QImage::Format_ARGB32_Premultiplied;
    const QImage expected = QPixmap(path).toImage().convertToFormat(format);
    // The icon is asked for at 16×16 while the picture is loaded at its own size, so only a
    // picture drawn at 16×16 can match.
    const QImage shown = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(format);
    // A null expected image, as from a wrong resource path, fails the check instead of matching an
    // icon that also draws nothing.
    return !expected.isNull() && shown == expected;
}

}  // namespace

// Runs one frmMain per test through the MainWindowTest fixture: Store() fills the catalogue at
// path_, Open() builds the window, Click() acts on a node, and dialogs_ records the messages the
// window asks for.
class tst_frmMain : public MainWindowTest {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void emptyCatalogueOpensEmpty();
    void startHasOneClosedRootPerLabel();
    void firstClickListsFoldersFirstAndGrowsTheNode();
    void laterClicksAddNoNodesAndFlipTheNode();
    void folderWithoutSubFoldersListsItsFilesOnly();
    // QtTest pairs each name_data function with the test of the same name and runs that test once
    // per data row.
    void rowTextsAndPictures_data();
    void rowTextsAndPictures();
    void discWithoutLabel();
    void twoDiscsClickedInTurn();
    void appendedRootBehavesLikeAStartRoot();
    void oddNamesListExactly_data();
    void oddNamesListExactly();
    void longListingKeepsEveryRow();
    void longNamesAreCutWhereShown_data();
    void longNamesAreCutWhereShown();
    void hostileSizesAreShownInRange();
    void datesAreShownInLocalTime();
    void keyboardActivatesLikeAClick();
    void doubleClickTogglesOncePerClick();

    void catalogueFailingAtStart_data();
    void catalogueFailingAtStart();
    void catalogueFailingBeforeAClick();
    void foldersShownAlikeAreTwoNodes();
    void namesShowOnlyAsText();
    void unreadableFolderIsMarked();
    void archiveOpensLikeAFolder();
    void firstReleaseCatalogueIsCarriedOverAtStart();

    void layout();
    void menus_data();
    void menus();
    void shortcutsWorkWhereverTheFocusIs_data();
    void shortcutsWorkWhereverTheFocusIs();
    void exitEndsTheProgram_data();
    void exitEndsTheProgram();
    void commandsDoNothingUntilWired();
    void namesInTheLocalesOrder_data();
    void namesInTheLocalesOrder();
    void hiddenTreeHeaderIsNotReadOut();
    void listColumnWidthsAreKeptForTheNextRun();
};

void tst_frmMain::init()
{
    // QtTest calls init and cleanup around each test function and each of its data rows, so every
    // row gets its own Begin and End.
    Begin();
}

void tst_frmMain::cleanup()
{
    End();
}

void tst_frmMain::emptyCatalogueOpensEmpty()
{
    // No catalogue at all, as on the first start: nothing to say, and browsing makes none.
    frmMain& w = Open();
    QVERIFY(!QFile::exists(path_));
    QCOMPARE(w.windowTitle(), QStringLiteral("Velorin 1.0 RC1"));
    QCOMPARE(w.CDTreeView1()->topLevelItemCount(), 0);
    QCOMPARE(w.CDListView1()->topLevelItemCount(), 0);
    // Before any pick, CurrentVolume is empty. HasSelection tells this apart from the unlabelled
    // disc, whose label is empty too.
    QCOMPARE(w.CurrentVolume(), QString());
    QVERIFY(!w.HasSelection());
    QVERIFY(dialogs_.calls.empty());
}

void tst_frmMain::startHasOneClosedRootPerLabel()
{
    FillStandard(Store());
    frmMain& w = Open();
    QTreeWidget* tree = w.CDTreeView1();
    // Roots are in label order with the empty label first. None has children yet, because a root's
    // folders are read only when it is clicked.
    QCOMPARE(TopLevelTexts(tree), (QStringList{QString(), QStringLiteral("BACKUP"), QStringLiteral("DATA")}));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        QCOMPARE(root->childCount(), 0);
        QVERIFY(!root->isExpanded());
        QVERIFY(SamePicture(root->icon(0), pictures::kDisc));
    }
    // Nothing is selected at start, so the list stays empty until the first click.
    QCOMPARE(tree->selectedItems().size(), 0);
    QCOMPARE(w.CDListView1()->topLevelItemCount(), 0);
    QVERIFY(!w.HasSelection());
    QVERIFY(dialogs_.calls.empty());
}

void tst_frmMain::firstClickListsFoldersFirstAndGrowsTheNode()
{
    FillStandard(Store());
    frmMain& w = Open();
    // Index 2 is DATA, because the start order puts the empty label and BACKUP before it.
    QTreeWidgetItem* data = w.CDTreeView1()->topLevelItem(2);
    Click(data);

    QTreeWidget* list = w.CDListView1();
    // Folders come first, then files, each group by name without regard to case. The rows went in
    // as zeta, Music, alpha, Docs, apps, so this order comes from the listing.
    QCOMPARE(TopLevelTexts(list), (QStringList{"apps", "Docs", "Music", "alpha.txt", "zeta.txt"}));
    // A folder shows its stored child count. A file shows an empty Children cell rather than 0.
    QCOMPARE(Texts(list->topLevelItem(2), 4), (QStringList{"Music", "Directory", "2", "3000"}));
    QCOMPARE(Texts(list->topLevelItem(3), 4), (QStringList{"alpha.txt", "File", "", "20"}));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // The first three rows are the folders, so the picture switches from folder to file at
        // index 3.
        const bool folder = i < 3;
        QVERIFY(SamePicture(list->topLevelItem(i)->icon(0),
                            folder ? pictures::kFolder : pictures::kFile));
    }

    // The clicked root grows one node per folder of the listing, in the same order; files get no
    // node.
    QCOMPARE(ChildTexts(data), (QStringList{"apps", "Docs", "Music"}));
    for (int i = 0; i < data->childCount(); ++i) {
        QVERIFY(SamePicture(data->child(i)->icon(0), pictures::kFolder));
        // a folder node that has not been clicked has no children, whatever its count says
        QCOMPARE(data->child(i)->childCount(), 0);
    }
    // The first click also expands the root and makes DATA the current volume.
    QVERIFY(data->isExpanded());
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));
    QVERIFY(w.HasSelection());

    // one level further down, the full path of a folder node finds its entries
    Click(data->child(2));
    // Music lists its two folders, then its file. Studio has no rows of its own but still gets a
    // node.
    QCOMPARE(TopLevelTexts(list), (QStringList{"Live", "Studio", "list.txt"}));
    QCOMPARE(ChildTexts(data->child(2)), (QStringList{"Live", "Studio"}));
    Click(data->child(2)->child(0));
    QCOMPARE(TopLevelTexts(list), QStringList{"concert.mp3"});
    // FullPath joins the texts from the root down with backslashes, so DATA, Music and Live give
    // DATA\Music\Live. That is the parent path concert.mp3 was stored under.
    QCOMPARE(frmMain::FullPath(data->child(2)->child(0)), QStringLiteral("DATA\\Music\\Live"));
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));
    QVERIFY(dialogs_.calls.empty());
}

void tst_frmMain::laterClicksAddNoNodesAndFlipTheNode()
{
    FillStandard(Store());
    frmMain& w = Open();
    QTreeWidgetItem* data = w.CDTreeView1()->topLevelItem(2);
    // The listing of DATA that every click on it must give again.
    const QStringList listing{"apps", "Docs", "Music", "alpha.txt", "zeta.txt"};

    Click(data);
    QVERIFY(data->isExpanded());
    // The second click relists the same entries and adds no second set of nodes; it only collapses
    // the root.
    Click(data);
    QCOMPARE(TopLevelTexts(w.CDListView1()), listing);
    QCOMPARE(ChildTexts(data), (QStringList{"apps", "Docs", "Music"}));
    QVERIFY(!data->isExpanded());
    // The third click expands again with the same three children. Clicks alternate between
    // expanding and collapsing, while the children are built once.
    Click(data);
    QCOMPARE(TopLevelTexts(w.CDListView1()), listing);
    QCOMPARE(data->childCount(), 3);
    QVERIFY(data->isExpanded());
}

void tst_frmMain::folderWithoutSubFoldersListsItsFilesOnly()
{
    FillStandard(Store());
    frmMain& w = Open();
    QTreeWidgetItem* backup = w.CDTreeView1()->topLevelItem(1);
    QTreeWidgetItem* data = w.CDTreeView1()->topLevelItem(2);
    Click(data);
    Click(backup);  // another disc in between: the folder's own disc is what counts
    QCOMPARE(w.CurrentVolume(), QStringLiteral("BACKUP"));

    // Docs is child 1 of DATA, grown by the first click. Its disc is taken from the node itself,
    // because the last click was on BACKUP.
    QTreeWidgetItem* docs = data->child(1);
    Click(docs);
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"readme.txt"});
    QCOMPARE(docs->childCount(), 0);
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));
    // the flag flips on every click, even where nothing shows it
    QVERIFY(docs->isExpanded());
    Click(docs);
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"readme.txt"});
    QCOMPARE(docs->childCount(), 0);
    QVERIFY(!docs->isExpanded());

    QTreeWidgetItem* apps = data->child(0);  // an empty folder
    Click(apps);
    // An empty folder lists nothing and grows nothing, yet it still sets the current volume to its
    // disc.
    QCOMPARE(w.CDListView1()->topLevelItemCount(), 0);
    QCOMPARE(apps->childCount(), 0);
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));
}

void tst_frmMain::rowTextsAndPictures_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("children");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QStringList>("shown");  // Type, Children, Size columns
    QTest::addColumn<bool>("folder");

    // Each row stores one entry under the root of disc X, then checks its first four columns, its
    // picture and whether it grew a node.
    QTest::newRow("folder") << "Directory" << qint64(3) << qint64(4096)
                            << QStringList{"Directory", "3", "4096"} << true;
    QTest::newRow("file") << "File" << qint64(0) << qint64(512) << QStringList{"File", "", "512"}
                          << false;
    QTest::newRow("empty file") << "File" << qint64(0) << qint64(0) << QStringList{"File", "", "0"}
                                << false;
    // The catalogue keeps only "is a folder": any other type text comes back as a file.
    QTest::newRow("lower-case directory is a file")
        << "directory" << qint64(5) << qint64(100) << QStringList{"File", "", "100"} << false;
    // Only the exact text Directory makes a folder. Here, as in the lower-case row, the stored
    // count of 5 is dropped because a file's Children cell stays empty.
    QTest::newRow("trailing space is a file")
        << "Directory " << qint64(5) << qint64(100) << QStringList{"File", "", "100"} << false;
    // 5368709120 bytes is 5 GiB, beyond what 32 bits hold, and must be shown in full.
    QTest::newRow("file over 4 GiB") << "File" << qint64(0) << qint64(5368709120)
                                     << QStringList{"File", "", "5368709120"} << false;
    // 70000 is above 65535 and the size has fifteen digits, so neither value may pass through a
    // 16-bit or 32-bit field on its way to the cell.
    QTest::newRow("no 16-bit limit on children")
        << "Directory" << qint64(70000) << qint64(999999999999999)
        << QStringList{"Directory", "70000", "999999999999999"} << true;
}

void tst_frmMain::rowTextsAndPictures()
{
    QFETCH(QString, type);
    QFETCH(qint64, children);
    QFETCH(qint64, size);
    QFETCH(QStringList, shown);
    QFETCH(bool, folder);

    // A non-ASCII name checks that the Name column gets the stored text unchanged.
    const QString name = QStringLiteral("Entry ü");
    Insert(Store(), {{QStringLiteral("X"), name, type, QStringLiteral("X"), children, size, 0, {}, {}}});
    frmMain& w = Open();
    QTreeWidgetItem* root = w.CDTreeView1()->topLevelItem(0);
    Click(root);

    QCOMPARE(w.CDListView1()->topLevelItemCount(), 1);
    QTreeWidgetItem* item = w.CDListView1()->topLevelItem(0);
    // The name is followed by the row's expected Type, Children and Size texts.
    QCOMPARE(Texts(item, 4), QStringList{name} + shown);
    QVERIFY(SamePicture(item->icon(0), folder ? pictures::kFolder : pictures::kFile));
    // Only a folder grows a node under the root, and that node carries the same name.
    QCOMPARE(root->childCount(), folder ? 1 : 0);
    if (folder)
        QCOMPARE(root->child(0)->text(0), name);
}

void tst_frmMain::discWithoutLabel()
{
    FillStandard(Store());
    frmMain& w = Open();
    // The disc without a label sorts first, and its root shows an empty text.
    QTreeWidgetItem* unlabelled = w.CDTreeView1()->topLevelItem(0);
    QCOMPARE(unlabelled->text(0), QString());

    // DATA is clicked first, so the empty CurrentVolume below must come from the unlabelled disc
    // and not from an empty start.
    Click(w.CDTreeView1()->topLevelItem(2));
    Click(unlabelled);
    QCOMPARE(TopLevelTexts(w.CDListView1()), (QStringList{"Music", "notes.txt"}));
    QCOMPARE(w.CurrentVolume(), QString());
    QVERIFY(w.HasSelection());  // selected, even though its label is empty

    QTreeWidgetItem* music = unlabelled->child(0);
    // With an empty label the path begins with the separator, giving \Music, the parent path that
    // song.ogg was stored under.
    QCOMPARE(frmMain::FullPath(music), QStringLiteral("\\Music"));
    Click(music);
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"song.ogg"});
    QCOMPARE(w.CurrentVolume(), QString());
}

void tst_frmMain::twoDiscsClickedInTurn()
{
    FillStandard(Store());
    frmMain& w = Open();
    QTreeWidgetItem* backup = w.CDTreeView1()->topLevelItem(1);
    QTreeWidgetItem* data = w.CDTreeView1()->topLevelItem(2);

    // Clicking another root neither collapses nor strips the first: DATA keeps its three nodes and
    // stays expanded while BACKUP is listed.
    Click(data);
    Click(backup);
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"Photos"});
    QCOMPARE(w.CurrentVolume(), QStringLiteral("BACKUP"));
    QCOMPARE(ChildTexts(data), (QStringList{"apps", "Docs", "Music"}));
    QVERIFY(data->isExpanded());
    QCOMPARE(ChildTexts(backup), QStringList{"Photos"});

    // Nodes of both discs can be clicked in any order. Each click lists its own folder and takes
    // CurrentVolume from its own disc.
    Click(backup->child(0));
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"p.jpg"});
    Click(data->child(2));
    QCOMPARE(TopLevelTexts(w.CDListView1()), (QStringList{"Live", "Studio", "list.txt"}));
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));
}

void tst_frmMain::appendedRootBehavesLikeAStartRoot()
{
    // OLD exists before Open and NEW only afterwards, so NEW can reach the tree only through
    // AppendVolumeNode.
    Insert(Store(), {Dir("OLD", "OLD", "a", 0, 0)});
    frmMain& w = Open();
    Insert(Store(), {Dir("NEW", "NEW", "Sub", 1, 9), FileRow("NEW", "NEW", "f.bin", 9),
                     Dir("NEW", "NEW\\Sub", "Deeper", 0, 0)});
    w.AppendVolumeNode(QStringLiteral("NEW"));

    QTreeWidget* tree = w.CDTreeView1();
    // The appended root goes last, after OLD, although NEW comes first by name: appending does not
    // sort.
    QCOMPARE(TopLevelTexts(tree), (QStringList{"OLD", "NEW"}));
    QTreeWidgetItem* added = tree->topLevelItem(1);
    // It starts in the same state as a start root: disc picture, collapsed, no children.
    QVERIFY(SamePicture(added->icon(0), pictures::kDisc));
    QVERIFY(!added->isExpanded());
    QCOMPARE(added->childCount(), 0);

    Click(added);
    QCOMPARE(TopLevelTexts(w.CDListView1()), (QStringList{"Sub", "f.bin"}));
    QCOMPARE(ChildTexts(added), QStringList{"Sub"});
    QVERIFY(added->isExpanded());
    QCOMPARE(w.CurrentVolume(), QStringLiteral("NEW"));
    Click(added->child(0));
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"Deeper"});
    // A later click collapses it and keeps its single child, as for a start root.
    Click(added);
    QCOMPARE(added->childCount(), 1);
    QVERIFY(!added->isExpanded());
}

void tst_frmMain::oddNamesListExactly_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("lookalike");  // a sibling that a pattern or escape could confuse

    // Each row makes a folder with an odd name and a sibling that differs only where the wildcard
    // or quoting characters are. Each holds its own file, so other.txt in the listing would show
    // that the folder's path also matched the sibling.
    QTest::newRow("slash") << "DISC" << "AC/DC" << "AC";
    QTest::newRow("star") << "DISC" << "a*" << "ab";
    QTest::newRow("percent and underscore") << "DISC" << "50%_off" << "50xyoff";
    QTest::newRow("single quote") << "DISC" << "It's" << "Its";
    QTest::newRow("double quote") << "DISC" << "say \"hi\"" << "say hi";
    QTest::newRow("brackets and question mark") << "DISC" << "[a]?" << "ab";
    QTest::newRow("spaces around") << "DISC" << " padded " << "padded";
    QTest::newRow("non-ASCII") << "DISC" << "Čćžšđ 音楽" << "Cczsd";
    // Here the odd characters are in the disc label instead. The label is the first segment of
    // every path and is what CurrentVolume gives back.
    QTest::newRow("odd label") << "My 'Disc' 50%*" << "Music" << "Musi_";
}

void tst_frmMain::oddNamesListExactly()
{
    QFETCH(QString, label);
    QFETCH(QString, folder);
    QFETCH(QString, lookalike);

    Insert(Store(), {Dir(label, label, folder, 0, 1), Dir(label, label, lookalike, 0, 1),
                     FileRow(label, label + "\\" + folder, "inner.txt", 1),
                     FileRow(label, label + "\\" + lookalike, "other.txt", 1)});
    frmMain& w = Open();
    QTreeWidgetItem* root = w.CDTreeView1()->topLevelItem(0);
    QCOMPARE(root->text(0), label);
    Click(root);
    QCOMPARE(root->childCount(), 2);
    // The two siblings may sort either way, so the node is picked by its text.
    QTreeWidgetItem* node = root->child(0)->text(0) == folder ? root->child(0) : root->child(1);
    QCOMPARE(node->text(0), folder);

    Click(node);
    // Exactly inner.txt: the file under the lookalike must not appear.
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"inner.txt"});
    QCOMPARE(w.CurrentVolume(), label);
    QVERIFY(dialogs_.calls.empty());
}

void tst_frmMain::longNamesAreCutWhereShown_data()
{
    // A catalogue from elsewhere may hold names of megabytes: laid out whole they took
    // seconds per click. What is cut ends in "…"; the node still opens its own folder.
    const QString ellipsis(QChar(0x2026));
    const QString pair = QStringLiteral("\U0001F4BF");  // one character, two UTF-16 units
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Exactly 4096 characters stay whole; one more is cut to 4096 followed by the ellipsis.
    QTest::newRow("4,096 characters") << QString(4096, u'n') << QString(4096, u'n');
    QTest::newRow("4,097 characters") << QString(4097, u'n') << QString(4096, u'n') + ellipsis;
    QTest::newRow("ten million characters") << QString(10'000'000, u'n') << QString(4096, u'n') + ellipsis;
    // The pair would fill indexes 4095 and 4096, so a cut at 4096 would keep half of it. The whole
    // character goes instead, leaving 4095 characters before the ellipsis.
    QTest::newRow("a character in two units at the cut")
        << QString(4095, u'n') + pair + QStringLiteral("tail") << QString(4095, u'n') + ellipsis;
}

void tst_frmMain::longNamesAreCutWhereShown()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // The disc holds the folder, a file inside it, and a file beside it named by the long name
    // plus .txt. That file name is over the 4096 limit in every row; the shortest, 4096 plus four,
    // is 4100 characters.
    Insert(Store(), {Dir("DISC", "DISC", name, 0, 1), FileRow("DISC", "DISC\\" + name, "inner.txt", 1),
                     FileRow("DISC", "DISC", name + ".txt", 2)});
    frmMain& w = Open();
    QTreeWidgetItem* root = w.CDTreeView1()->topLevelItem(0);
    Click(root);
    QCOMPARE(root->childCount(), 1);
    // The tree node and the list row show the same cut text; row 0 of the list is the folder,
    // since folders come first.
    QCOMPARE(root->child(0)->text(0), shown);
    QCOMPARE(w.CDListView1()->topLevelItem(0)->text(0), shown);
    // The file's name is cut the same way once it is too long.
    const QString fileShown = w.CDListView1()->topLevelItem(1)->text(0);
    QVERIFY(fileShown.size() <= 4097 && fileShown.endsWith(QChar(0x2026)));
    // Without its ellipsis, the shown file name must be a prefix of the full name: the cut only
    // shortens and changes no character.
    QVERIFY((name + QStringLiteral(".txt")).startsWith(fileShown.chopped(1)));
    // Listing inner.txt shows that the node is looked up by the full name stored for it, not by
    // its shortened text.
    Click(root->child(0));
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"inner.txt"});
    QVERIFY(dialogs_.calls.empty());
}

void tst_frmMain::hostileSizesAreShownInRange()
{
    Insert(Store(), {Dir("DISC", "DISC", "big", 0, 1), FileRow("DISC", "DISC", "huge.bin", 1),
                     FileRow("DISC", "DISC", "negative.bin", 1)});
    // The store is released before the direct UPDATEs through Exec, so no connection this test
    // made stays open on the file while it is changed.
    store_.reset();
    // 1e300 is stored as a real far beyond the 64-bit integer range, in both the size and the
    // children of the folder big.
    QVERIFY(Exec(path_, QStringLiteral("UPDATE entries SET size = 1e300, children = 1e300 WHERE name = 'big'")));
    QVERIFY(Exec(path_, QStringLiteral("UPDATE entries SET size = 1e300 WHERE name = 'huge.bin'")));
    QVERIFY(Exec(path_, QStringLiteral("UPDATE entries SET size = -5 WHERE name = 'negative.bin'")));
    frmMain& w = Open();
    Click(w.CDTreeView1()->topLevelItem(0));
    const QTreeWidget* list = w.CDListView1();
    QCOMPARE(list->topLevelItemCount(), 3);
    // A value too large is shown as the largest signed 64-bit integer and a negative size as 0, so
    // the shown numbers stay within 0 to 9223372036854775807.
    const QString largest = QStringLiteral("9223372036854775807");
    // Row 0 is the folder big, whose Children (column 2) and Size (column 3) are both clamped;
    // rows 1 and 2 are huge.bin and negative.bin in name order.
    QCOMPARE(list->topLevelItem(0)->text(2), largest);
    QCOMPARE(list->topLevelItem(0)->text(3), largest);
    QCOMPARE(list->topLevelItem(1)->text(3), largest);
    QCOMPARE(list->topLevelItem(2)->text(3), QStringLiteral("0"));
}

void tst_frmMain::datesAreShownInLocalTime()
{
    // Made and read in a zone that is not UTC, with half an hour in its offset.
    const QByteArray zone = qgetenv("TZ");
    // Asia/Kolkata is UTC+5:30. tzset is called after setting it so the C runtime reads the new TZ
    // before any local time is worked out.
    qputenv("TZ", "Asia/Kolkata");
    ::tzset();
    // The guard puts the zone back even when a failed check returns early, so later tests do not
    // run in Kolkata time.
    const auto restore = qScopeGuard([&] {
        // A null saved value means TZ was not set before, so it is removed again rather than set
        // to an empty string.
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        ::tzset();
    });
    Insert(Store(), {Dir("DISC", "DISC", "sub"), FileRow("DISC", "DISC", "dated.txt", 1),
                     FileRow("DISC", "DISC", "undated.txt", 1)});
    // Released again so that the direct UPDATEs below run without a connection from this test on
    // the file.
    store_.reset();
    // 2009-05-01 12:00 UTC and 2012-02-29 23:59:59 UTC.
    QVERIFY(Exec(path_, QStringLiteral("UPDATE entries SET modified = 1241179200 WHERE name = 'dated.txt'")));
    // At UTC+5:30, 23:59:59 UTC on 29 February becomes 05:29:59 on 1 March, shown to the minute as
    // 2012-03-01 05:29. Likewise 12:00 UTC becomes 17:30.
    QVERIFY(Exec(path_, QStringLiteral("UPDATE entries SET modified = 1330559999 WHERE name = 'sub'")));
    frmMain& w = Open();
    Click(w.CDTreeView1()->topLevelItem(0));
    const QTreeWidget* list = w.CDListView1();
    QCOMPARE(TopLevelTexts(list), (QStringList{"sub", "dated.txt", "undated.txt"}));
    QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("2012-03-01 05:29"));
    QCOMPARE(list->topLevelItem(1)->text(4), QStringLiteral("2009-05-01 17:30"));
    // undated.txt never got a modified value, so its Modified column is left empty.
    QCOMPARE(list->topLevelItem(2)->text(4), QString());
}

void tst_frmMain::longListingKeepsEveryRow()
{
    // More rows than a 16-bit row number holds, written as one scan.
    const QString v = QStringLiteral("BIG");
    // 40000 is more than 32767, the largest signed 16-bit number. Rows past index 32767 would be
    // lost or misplaced if a row number were that narrow.
    constexpr int kFiles = 40000;
    {
        std::vector<CatalogEntry> rows;
        // b is added before a, so the order a, b in the list comes from sorting, not from
        // insertion.
        for (const QString& folder : {QStringLiteral("b"), QStringLiteral("a")})
            rows.push_back(Dir(v, v, folder, 0, 0));
        // Names are zero-padded to five digits, f00000.dat to f39999.dat. Their text order then
        // equals their number, and list row i+2 holds file i with size i.
        for (int i = 0; i < kFiles; ++i)
            rows.push_back(FileRow(v, v, QStringLiteral("f%1.dat").arg(i, 5, 10, QLatin1Char('0')), i));
        WriteAsScanned(Store(), rows);
    }
    frmMain& w = Open();
    QTreeWidgetItem* root = w.CDTreeView1()->topLevelItem(0);
    Click(root);

    QTreeWidget* list = w.CDListView1();
    QCOMPARE(list->topLevelItemCount(), kFiles + 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("a"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("b"));
    // Index 32770 is file 32768, the first number past the signed 16-bit range, shifted by the two
    // folders ahead of it.
    QCOMPARE(Texts(list->topLevelItem(32768 + 2), 4),
             (QStringList{"f32768.dat", "File", "", "32768"}));
    QCOMPARE(Texts(list->topLevelItem(kFiles + 1), 4), (QStringList{"f39999.dat", "File", "", "39999"}));
    QCOMPARE(ChildTexts(root), (QStringList{"a", "b"}));
    // Updates must be switched back on after the long fill; a view left with updates off would not
    // repaint.
    QVERIFY(list->updatesEnabled());
    QVERIFY(w.CDTreeView1()->updatesEnabled());

    // A second click replaces the listing rather than adding to it.
    Click(root);
    // Still kFiles + 2 rows after the second click, so the old rows are gone before the new ones
    // come in; the root keeps only its two folder nodes.
    QCOMPARE(list->topLevelItemCount(), kFiles + 2);
    QCOMPARE(root->childCount(), 2);
}

void tst_frmMain::keyboardActivatesLikeAClick()
{
    FillStandard(Store());
    frmMain& w = Open();
    QTreeWidget* tree = w.CDTreeView1();
    QTreeWidgetItem* data = tree->topLevelItem(2);
    // Focus and the current item are set directly, which moves the cursor without any click or
    // activation.
    tree->setFocus();
    tree->setCurrentItem(data);
    QCOMPARE(w.CDListView1()->topLevelItemCount(), 0);  // moving onto a node lists nothing

    // Return on the current node does what a click does: it lists DATA, expands it and sets the
    // current volume.
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(TopLevelTexts(w.CDListView1()), (QStringList{"apps", "Docs", "Music", "alpha.txt", "zeta.txt"}));
    QVERIFY(data->isExpanded());
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));

    // Space toggles as well, collapsing without rebuilding, so the three children remain.
    QTest::keyClick(tree, Qt::Key_Space);
    QVERIFY(!data->isExpanded());
    QCOMPARE(data->childCount(), 3);
    // The keypad Enter arrives as Key_Enter with the keypad modifier and acts like Return.
    QTest::keyClick(tree, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(data->isExpanded());

    QTest::keyClick(tree, Qt::Key_Up);
    QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));  // arrows only move
    // Space on BACKUP then lists it, so activation, not moving the cursor, is what changes the
    // listing.
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{"Photos"});
    QCOMPARE(w.CurrentVolume(), QStringLiteral("BACKUP"));
}

void tst_frmMain::doubleClickTogglesOncePerClick()
{
    FillStandard(Store());
    frmMain& w = Open();
    QTreeWidget* tree = w.CDTreeView1();
    QTreeWidgetItem* data = tree->topLevelItem(2);
    // The spy counts itemClicked as the tree emits it. The test does not fix how many clicks this
    // sequence produces; it needs at least one.
    QSignalSpy clicks(tree, &QTreeWidget::itemClicked);
    // what a widget receives from a double click: press, release, double click, release
    const QPoint at = tree->visualItemRect(data).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(clicks.count() >= 1);
    // The node flips once per click the handler saw, and nothing else opens or closes it.
    QCOMPARE(data->isExpanded(), clicks.count() % 2 == 1);
    // Whatever the parity, DATA was built once: three nodes and a five-row listing.
    QCOMPARE(data->childCount(), 3);
    QCOMPARE(w.CDListView1()->topLevelItemCount(), 5);
}

void tst_frmMain::catalogueFailingAtStart_data()
{
    QTest::addColumn<QString>("kind");
    // Each row leaves something at path_ that cannot serve as the catalogue. Open must then report
    // one critical message naming the file and still show an empty window.
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("another program's database") << "foreign";
    QTest::newRow("a folder in its place") << "folder";
}

void tst_frmMain::catalogueFailingAtStart()
{
    QFETCH(QString, kind);
    if (kind == "garbage") {
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 bytes of x: a file SQLite does not accept as a database.
        file.write(QByteArray(4096, 'x'));
    } else if (kind == "foreign") {
        // A valid SQLite file holding only an unrelated table, written through its own named
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        db.setDatabaseName(path_);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE Other (x INTEGER)"));
        // The connection is closed and its handle let go before removeDatabase, so Qt does not
        // warn that the connection is still in use.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("foreign");
    } else if (kind == "missing") {
        path_ = dir_.filePath("no such folder/Velorin.db");
    } else {
        // Creates, in dir_, a directory with the catalogue's file name, so opening that name meets
        // a folder.
        QVERIFY(QDir(dir_.path()).mkdir(QFileInfo(path_).fileName()));
    }

    bool aboutRan = false;
    frmMain& w = Open();
    // Only the third callback, the one About runs, is set; the others stay empty.
    w.SetCommands({{}, {}, [&] { aboutRan = true; }, {}});

    const auto messages = dialogs_.Messages();
    QCOMPARE(messages.size(), size_t(1));
    QCOMPARE(messages[0].style, int(kCritical));
    // The message must name the file in native separators, backslashes on Windows.
    QVERIFY2(messages[0].text.contains(QDir::toNativeSeparators(path_)), qPrintable(messages[0].text));
    QCOMPARE(w.windowTitle(), QStringLiteral("Velorin 1.0 RC1"));
    QCOMPARE(w.CDTreeView1()->topLevelItemCount(), 0);
    QVERIFY(!w.HasSelection());

    // The window goes on: its menus work, and a root added later reports the same failure
    // when clicked instead of listing anything.
    w.findChild<QAction*>("mnuAbout")->trigger();
    QVERIFY(aboutRan);
    // LATER has no rows to read here. Clicking it must raise a second critical message rather than
    // list an empty disc.
    w.AppendVolumeNode("LATER");
    Click(w.CDTreeView1()->topLevelItem(0));
    QCOMPARE(dialogs_.Messages().size(), size_t(2));
    QCOMPARE(dialogs_.Messages()[1].style, int(kCritical));
    QCOMPARE(w.CDListView1()->topLevelItemCount(), 0);
    QVERIFY(w.isVisible());
}

void tst_frmMain::catalogueFailingBeforeAClick()
{
    FillStandard(Store());
    frmMain& w = Open();
    QTreeWidgetItem* backup = w.CDTreeView1()->topLevelItem(1);
    QTreeWidgetItem* data = w.CDTreeView1()->topLevelItem(2);
    // BACKUP is listed first, so the tree has grown nodes that the failure must leave alone.
    Click(backup);
    QCOMPARE(w.CDListView1()->topLevelItemCount(), 1);

    // Another program takes the table away between two clicks.
    const auto hide = [this](const char* statement) {
        // Each call opens its own named connection on the file, runs one statement, and closes and
        // removes the connection again, so no extra connection remains from this test.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
        db.setDatabaseName(path_);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The view over the table is left as it is, pointing at nothing meanwhile.
        QVERIFY(query.exec(QStringLiteral("PRAGMA legacy_alter_table = ON")));
        QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        query = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("other");
    };
    // Renaming the table away makes the next read fail while the file stays present and a valid
    // database.
    hide("ALTER TABLE entries RENAME TO Elsewhere");

    Click(data);
    const auto messages = dialogs_.Messages();
    QCOMPARE(messages.size(), size_t(1));
    QCOMPARE(messages[0].style, int(kCritical));
    QVERIFY2(messages[0].text.contains(QDir::toNativeSeparators(path_)), qPrintable(messages[0].text));
    // The list is empty, the tree as it was; the clicked disc is the selected one.
    QCOMPARE(w.CDListView1()->topLevelItemCount(), 0);
    // The failed click leaves DATA without children and collapsed, the same state a fresh root
    // has.
    QCOMPARE(data->childCount(), 0);
    QVERIFY(!data->isExpanded());
    QCOMPARE(ChildTexts(backup), QStringList{"Photos"});
    // CurrentVolume still moves to DATA, even though nothing could be listed.
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));

    // Once the catalogue can be read again, the same click works as a first click.
    hide("ALTER TABLE Elsewhere RENAME TO entries");
    // Because the failure left DATA untouched, this click counts as its first: it lists, grows
    // three nodes and expands, and no second message appears.
    Click(data);
    QCOMPARE(dialogs_.Messages().size(), size_t(1));
    QCOMPARE(TopLevelTexts(w.CDListView1()), (QStringList{"apps", "Docs", "Music", "alpha.txt", "zeta.txt"}));
    QCOMPARE(data->childCount(), 3);
    QVERIFY(data->isExpanded());
}

void tst_frmMain::foldersShownAlikeAreTwoNodes()
{
    // Two folders whose names show alike ("a\uFFFD" from different bytes) each list their own.
    {
        DiscRecord disc;
        disc.label = QStringLiteral("D");
        // The folders go in through a scan transaction, so each entry can carry RawName bytes
        // beside its displayed name.
        auto scan = Store().BeginScan(disc);
        QVERIFY(scan.ok());
        ScanTransaction& t = **scan;
        CatalogEntry folder = Dir("D", "D", QStringLiteral("a\uFFFD"), 0, 1);
        folder.RawName = QByteArray("a\xfe");
        // Insert returns the new row's id. The ids are the parents of each folder's file below, so
        // the two folders are told apart by id and not by name.
        const qint64 first = *t.Insert(t.RootId(), folder);
        folder.RawName = QByteArray("a\xff");
        const qint64 second = *t.Insert(t.RootId(), folder);
        // The files are placed by parent id, so their own disc and path fields are passed empty.
        QVERIFY(t.Insert(first, FileRow("D", "", "one.txt", 1)).ok());
        QVERIFY(t.Insert(second, FileRow("D", "", "two.txt", 1)).ok());
        QVERIFY(t.Commit(2, 2).ok());
    }
    frmMain& w = Open();
    QTreeWidgetItem* root = w.CDTreeView1()->topLevelItem(0);
    Click(root);
    QCOMPARE(root->childCount(), 2);
    // Each node lists only its own file, which could not happen if the folders were found by their
    // shared text.
    Click(root->child(0));
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{QStringLiteral("one.txt")});
    Click(root->child(1));
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{QStringLiteral("two.txt")});
    QCOMPARE(w.CurrentVolume(), QStringLiteral("D"));
}

void tst_frmMain::namesShowOnlyAsText()
{
    // A bidirectional override would make "bidi\u202Egnp.exe" read as a picture, a C1 control
    // act on whatever draws it: each shows as U+FFFD, in the tree and in the list.
    const QString label = QStringLiteral("L\u202EABEL");
    WriteAsScanned(Store(), {Dir(label, label, QStringLiteral("dir\u2066x"), 0, 2),
                             FileRow(label, label, QStringLiteral("bidi\u202Egnp.exe"), 1),
                             FileRow(label, label, QStringLiteral("csi\u009B31m\u2028.txt"), 1),
                             FileRow(label, label + QStringLiteral("\\dir\u2066x"), QStringLiteral("in.txt"), 2)});
    frmMain& w = Open();
    QTreeWidgetItem* root = w.CDTreeView1()->topLevelItem(0);
    // The label is shown with U+FFFD in place of the override character.
    QCOMPARE(root->text(0), QStringLiteral("L\uFFFDABEL"));
    Click(root);
    // Each format or control character becomes U+FFFD: the isolate in the folder name, the
    // override, and both the C1 CSI and the line separator in one file name.
    QCOMPARE(TopLevelTexts(w.CDListView1()),
             (QStringList{"dir\uFFFDx", "bidi\uFFFDgnp.exe", "csi\uFFFD31m\uFFFD.txt"}));
    QCOMPARE(ChildTexts(root), QStringList{QStringLiteral("dir\uFFFDx")});
    // The names are data still: the folder lists its own, and the disc is the one labelled so.
    Click(root->child(0));
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{QStringLiteral("in.txt")});
    // CurrentVolume returns the stored label with its override intact, so only the display is
    // changed.
    QCOMPARE(w.CurrentVolume(), label);
}

void tst_frmMain::unreadableFolderIsMarked()
{
    {
        DiscRecord disc;
        disc.label = QStringLiteral("D");
        auto scan = Store().BeginScan(disc);
        QVERIFY(scan.ok());
        ScanTransaction& t = **scan;
        CatalogEntry bad = Dir("D", "D", QStringLiteral("locked"), 0, 0);
        // The Problem text given here is what the folder's tooltip must contain.
        bad.Problem = QStringLiteral("Permission denied");
        QVERIFY(t.Insert(t.RootId(), bad).ok());
        QVERIFY(t.Insert(t.RootId(), Dir("D", "D", QStringLiteral("open"), 0, 0)).ok());
        QVERIFY(t.Commit(2, 0).ok());
    }
    frmMain& w = Open();
    QTreeWidgetItem* root = w.CDTreeView1()->topLevelItem(0);
    Click(root);
    // locked sorts before open, so children 0 and 1 are these two.
    QTreeWidgetItem* locked = root->child(0);
    QTreeWidgetItem* open = root->child(1);
    QCOMPARE(locked->text(0), QStringLiteral("locked"));
    QVERIFY2(locked->toolTip(0).contains(QStringLiteral("Permission denied")), qPrintable(locked->toolTip(0)));
    QVERIFY(open->toolTip(0).isEmpty());
    QVERIFY(SamePicture(open->icon(0), pictures::kFolder));
    // Only the difference from the plain folder picture is checked, not which picture the marked
    // folder gets.
    QVERIFY(!SamePicture(locked->icon(0), pictures::kFolder));
    // The list row says the same.
    QTreeWidgetItem* row = w.CDListView1()->topLevelItem(0);
    // The list row carries the same tooltip as the tree node.
    QCOMPARE(row->toolTip(0), locked->toolTip(0));
    QVERIFY(!SamePicture(row->icon(0), pictures::kFolder));
}

void tst_frmMain::archiveOpensLikeAFolder()
{
    {
        DiscRecord disc;
        disc.label = QStringLiteral("D");
        auto scan = Store().BeginScan(disc);
        QVERIFY(scan.ok());
        ScanTransaction& t = **scan;
        CatalogEntry zip = FileRow("D", "D", QStringLiteral("letters.zip"), 900);
        // Members is 3, matching the three InsertMember calls below; broken.7z has 0 and a Problem
        // text.
        zip.Members = 3;
        auto archive = t.Insert(t.RootId(), zip);
        QVERIFY(archive.ok());
        // Members are added under the archive's id, and a member folder's id serves as the parent
        // of its own contents.
        auto inner = t.InsertMember(*archive, Dir("", "", QStringLiteral("2009"), 0, 500));
        QVERIFY(inner.ok());
        QVERIFY(t.InsertMember(*inner, FileRow("", "", QStringLiteral("to anna.txt"), 500)).ok());
        QVERIFY(t.InsertMember(*archive, FileRow("", "", QStringLiteral("readme.txt"), 70)).ok());
        CatalogEntry broken = FileRow("D", "D", QStringLiteral("broken.7z"), 40);
        broken.Members = 0;
        broken.Problem = QStringLiteral("Truncated 7-Zip file data");
        QVERIFY(t.Insert(t.RootId(), broken).ok());
        QVERIFY(t.Insert(t.RootId(), FileRow("D", "D", QStringLiteral("plain.txt"), 5)).ok());
        QVERIFY(t.Commit(0, 945).ok());
    }
    frmMain& w = Open();
    QTreeWidgetItem* root = w.CDTreeView1()->topLevelItem(0);
    Click(root);
    QTreeWidget* list = w.CDListView1();
    // The archive stays a File row, with its own picture, and is the one node of the disc; one
    // that could not be listed has the picture and why, and nothing to open.
    QCOMPARE(TopLevelTexts(list), (QStringList{"broken.7z", "letters.zip", "plain.txt"}));
    // Archives sort among the files by name, not with the folders. letters.zip keeps Type File and
    // an empty Children cell, like any file.
    QCOMPARE(Texts(list->topLevelItem(1), 4), (QStringList{"letters.zip", "File", "", "900"}));
    QVERIFY(SamePicture(list->topLevelItem(0)->icon(0), pictures::kArchive));
    QVERIFY(SamePicture(list->topLevelItem(1)->icon(0), pictures::kArchive));
    QVERIFY(SamePicture(list->topLevelItem(2)->icon(0), pictures::kFile));
    QVERIFY2(list->topLevelItem(0)->toolTip(0).contains(QStringLiteral("Truncated 7-Zip file data")),
             qPrintable(list->topLevelItem(0)->toolTip(0)));
    QVERIFY(list->topLevelItem(1)->toolTip(0).isEmpty());
    // Only letters.zip grows a node: broken.7z has no members and plain.txt is not an archive.
    QCOMPARE(ChildTexts(root), QStringList{"letters.zip"});
    QTreeWidgetItem* zip = root->child(0);
    QVERIFY(SamePicture(zip->icon(0), pictures::kArchive));

    // Clicked, its node lists the members and grows a node for the folder inside.
    Click(zip);
    QCOMPARE(TopLevelTexts(list), (QStringList{"2009", "readme.txt"}));
    QCOMPARE(ChildTexts(zip), QStringList{"2009"});
    // The archive's name is a path segment like a folder's: D, letters.zip and 2009 give
    // D\letters.zip\2009.
    QCOMPARE(frmMain::FullPath(zip->child(0)), QStringLiteral("D\\letters.zip\\2009"));

    // Opened from the list, as a folder is.
    Click(root);
    // Clicking the root first relists it, so the list's row 1 is letters.zip again.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(1));
    // Return on the archive row opens it in the list. Return on 2009, now row 0, opens that folder
    // in turn.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(TopLevelTexts(list), (QStringList{"2009", "readme.txt"}));
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(TopLevelTexts(list), QStringList{"to anna.txt"});
}

void tst_frmMain::firstReleaseCatalogueIsCarriedOverAtStart()
{
    // The catalogue written by the first release is copied to path_ before Open.
    QVERIFY(QFile::copy(QStringLiteral(VELORIN_FIXTURES "/first-release/Velorin.db"), path_));
    // The copy is made readable and writable by its owner, so the store can change it on opening.
    QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner));
    frmMain& w = Open();
    QVERIFY(dialogs_.calls.empty());
    const QString label = QStringLiteral("Škola \"Fotos\" 'n' Ünï");
    // The carried-over discs show at start without any message, with quotes and non-ASCII kept in
    // the label.
    QCOMPARE(TopLevelTexts(w.CDTreeView1()), (QStringList{"DATA_DISC", label}));
    Click(w.CDTreeView1()->topLevelItem(1));
    QCOMPARE(TopLevelTexts(w.CDListView1()), (QStringList{"empty", "Fotos 2019", "it's", "Music", "readme.txt"}));
    // The file is now of this version.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version"));
    // A separate connection reads user_version from the file; after opening it must equal the
    // schema version this store writes.
    db.setDatabaseName(path_);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
    QCOMPARE(q.value(0).toInt(), SqliteCatalogStore::kSchemaVersion);
    // The query, then the database handle, are let go before removeDatabase, so the connection is
    // no longer in use when it is removed.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("version"));
}

void tst_frmMain::layout()
{
    frmMain& w = Open();
    // The client area below the menu bar is 585 by 385 pixels.
    QCOMPARE(w.centralWidget()->size(), QSize(585, 385));
    QCOMPARE(w.centralWidget()->geometry().top(), w.menuBar()->geometry().bottom() + 1);
    // Margins are 8 pixels. The tree ends at 8+169=177 and the list starts at 184 after a 7-pixel
    // gap. The list ends at 184+393=577, 8 short of 585. Both views end at 8+369=377, 8 above 385.
    QCOMPARE(w.CDTreeView1()->geometry(), QRect(8, 8, 169, 369));
    QCOMPARE(w.CDListView1()->geometry(), QRect(184, 8, 393, 369));

    // fixed single border: cannot be resized or maximised, can be minimised and closed
    QCOMPARE(w.minimumSize(), w.maximumSize());
    // Equal minimum and maximum sizes keep the window at one size.
    QCOMPARE(w.size(), w.minimumSize());
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // resize() cannot change that size, so the client area stays 585 by 385.
    w.resize(800, 600);
    QCOMPARE(w.centralWidget()->size(), QSize(585, 385));
    w.showMinimized();
    QVERIFY(w.isMinimized());
    w.showNormal();
    QVERIFY(!w.isMinimized());

    // centred on the screen
    const QRect screen = w.screen()->availableGeometry();
    // Within one pixel, allowing for rounding when the difference in size is odd.
    QVERIFY(qAbs(w.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w.geometry().center().y() - screen.center().y()) <= 1);

    QVERIFY(!w.windowIcon().isNull());
    // Tahoma at 8.25 points is the window's font.
    QCOMPARE(w.font().families().value(0), QStringLiteral("Tahoma"));
    QCOMPARE(w.font().pointSizeF(), 8.25);
    // The list's own narrow font is checked with the disc commands' tests.

    QTreeWidget* list = w.CDListView1();
    // The four drawn columns as drawn, the date after them, wide enough for a date.
    QCOMPARE(list->columnCount(), 5);
    QCOMPARE(Texts(list->headerItem(), 5), (QStringList{"Name", "Type", "Children", "Size", "Modified"}));
    // Widths of the first four columns in pixels; the fifth only has to fit a date in the list's
    // font.
    const int widths[] = {140, 53, 40, 63};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(list->columnWidth(c), widths[c]);
    QVERIFY(list->columnWidth(4) > QFontMetrics(list->font()).horizontalAdvance(QStringLiteral("2009-05-01 14:00")));
    // Sorting is off in the widget, so rows keep the order in which the listing inserts them.
    QVERIFY(!list->isSortingEnabled());
    // No expand decorations in the list, and no header above the tree.
    QVERIFY(!list->rootIsDecorated());
    QVERIFY(w.CDTreeView1()->isHeaderHidden());

    // the list holds the focus at start and comes before the tree in the tab order
    QCOMPARE(QApplication::focusWidget(), list);
    // Tab from the list lands on the tree, so the list comes first in the tab order.
    QTest::keyClick(list, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.CDTreeView1());
}

void tst_frmMain::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");  // caption|shortcut, "-" for a separator

    // Each item is its caption and shortcut joined by |, with nothing after the bar when an item
    // has no shortcut.
    QTest::newRow("File") << "&File" << QStringList{"Open Catalogue…|Ctrl+O", "Save|Ctrl+S", "-", "Exit|Ctrl+X"};
    QTest::newRow("Action") << "&Action"
                            << QStringList{"Add New CD/DVD|Ctrl+A", "Find…|Ctrl+F", "Find Duplicates…|", "-",
                                           "Rename Disc…|", "Delete Disc…|", "Rescan Disc…|", "Verify…|",
                                           "Properties…|"};
    QTest::newRow("Help") << "&Help" << QStringList{"About|"};
}

void tst_frmMain::menus()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, items);

    frmMain& w = Open();
    QStringList titles;
    QMenu* found = nullptr;
    // The bar's top-level actions give both the order of the menus and the menu to check.
    for (QAction* top : w.menuBar()->actions()) {
        titles << top->text();
        if (top->text() == menu)
            found = top->menu();
    }
    QCOMPARE(titles, (QStringList{"&File", "&Action", "&Help"}));
    QVERIFY(found);

    QStringList shown;
    for (QAction* item : found->actions()) {
        // Every item, separators included, must be enabled and visible.
        QVERIFY(item->isEnabled());
        QVERIFY(item->isVisible());
        shown << (item->isSeparator() ? QStringLiteral("-")
                                      : item->text() + "|" + item->shortcut().toString());
    }
    // The whole sequence is compared, so an extra, missing or moved item also fails.
    QCOMPARE(shown, items);
}

void tst_frmMain::shortcutsWorkWhereverTheFocusIs_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("focusOnTree");

    // Each shortcut is pressed once with the list focused and once with the tree focused.
    QTest::newRow("Ctrl+S in the list") << int(Qt::Key_S) << "save" << false;
    QTest::newRow("Ctrl+S in the tree") << int(Qt::Key_S) << "save" << true;
    QTest::newRow("Ctrl+A in the list") << int(Qt::Key_A) << "addDisc" << false;
    QTest::newRow("Ctrl+A in the tree") << int(Qt::Key_A) << "addDisc" << true;
}

void tst_frmMain::shortcutsWorkWhereverTheFocusIs()
{
    QFETCH(int, key);
    QFETCH(QString, command);
    QFETCH(bool, focusOnTree);

    FillStandard(Store());
    frmMain& w = Open();
    QStringList ran;
    // Each wired command records its name, so a shortcut must run its own command and no other.
    w.SetCommands({[&] { ran << "save"; }, [&] { ran << "addDisc"; }, [&] { ran << "about"; }, {}});
    Click(w.CDTreeView1()->topLevelItem(2));  // something to select in both controls
    QWidget* target = focusOnTree ? static_cast<QWidget*>(w.CDTreeView1()) : w.CDListView1();
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);

    // Ctrl plus the row's key, sent to the focused control.
    QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
    // Exactly one entry: the shortcut ran its command once, and the window stays open.
    QCOMPARE(ran, QStringList{command});
    QVERIFY(w.isVisible());
}

void tst_frmMain::exitEndsTheProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("menu") << "menu";
    QTest::newRow("Ctrl+X in the list") << "list";
    QTest::newRow("Ctrl+X in the tree") << "tree";
    QTest::newRow("close box") << "close";
}

void tst_frmMain::exitEndsTheProgram()
{
    QFETCH(QString, how);
    FillStandard(Store());
    frmMain& w = Open();
    // The action is queued with a zero timer so it runs inside QApplication::exec. There, closing
    // the last window can end the loop.
    QTimer::singleShot(0, &w, [&] {
        if (how == "menu") {
            w.findChild<QAction*>("mnuExit")->trigger();
        } else if (how == "close") {
            w.close();
        } else {
            QWidget* target = how == "tree" ? static_cast<QWidget*>(w.CDTreeView1()) : w.CDListView1();
            target->setFocus();
            QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
        }
    });
    // The program's event loop ends on its own once the window is gone.
    QTimer stuck;
    stuck.setSingleShot(true);
    // A 10-second fallback ends the loop with 99, so a window that does not close fails the check
    // below instead of hanging the run.
    connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(10000);
    // 0 means the loop ended because the window went away, not through the fallback.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!w.isVisible());
}

void tst_frmMain::commandsDoNothingUntilWired()
{
    frmMain& w = Open();
    // Before SetCommands, the three menu actions do nothing: the window stays open and no dialog
    // is asked for.
    for (const char* name : {"mnuSave", "mnuAddCDDVD", "mnuAbout"})
        w.findChild<QAction*>(name)->trigger();
    QVERIFY(w.isVisible());
    QVERIFY(dialogs_.calls.empty());

    QStringList ran;
    w.SetCommands({[&] { ran << "save"; }, [&] { ran << "addDisc"; }, [&] { ran << "about"; }, {}});
    // The click handlers can be called directly and, once wired, each runs its own command in the
    // order called.
    w.mnuSave_Click();
    w.mnuAddCDDVD_Click();
    w.mnuAbout_Click();
    QCOMPARE(ran, (QStringList{"save", "addDisc", "about"}));
}

void tst_frmMain::listColumnWidthsAreKeptForTheNextRun()
{
    // The list's font at first start, kept to compare after reopening.
    const QFont drawn = Open().CDListView1()->font();
    // Columns 0 and 3 are changed; 1 and 2 keep their drawn widths of 53 and 40.
    window_->CDListView1()->setColumnWidth(0, 260);
    window_->CDListView1()->setColumnWidth(3, 90);
    // The window is destroyed before reopening, so the new window can get the widths only from
    // what the old one left for the next run.
    window_.reset();
    frmMain& again = Open();
    const int widths[] = {260, 53, 40, 90};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(again.CDListView1()->columnWidth(c), widths[c]);
    // The font stays the one chosen for the drawn widths.
    QCOMPARE(again.CDListView1()->font(), drawn);
}


void tst_frmMain::namesInTheLocalesOrder_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("discs");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    // German: Äpfel with the A words, case last; C: by code point.
    QTest::newRow("de_DE") << "de_DE" << QStringList{"10", "9", "apfel", "Äpfel", "Zebra"}
                           << QStringList{"_x", "apfel", "Äpfel", "Eclair", "éclair", "zebra", "Zebra"}
                           << QStringList{"10", "9", "Äpfel.txt", "zebra.txt"};
    // In C, names compare by code point: digits, then upper case, then the underscore, then lower
    // case, then accented letters. In both locales 10 precedes 9, because names compare as text.
    QTest::newRow("C") << "C" << QStringList{"10", "9", "Zebra", "apfel", "Äpfel"}
                       << QStringList{"Eclair", "Zebra", "_x", "apfel", "zebra", "Äpfel", "éclair"}
                       << QStringList{"10", "9", "zebra.txt", "Äpfel.txt"};
}

void tst_frmMain::namesInTheLocalesOrder()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, discs);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    std::vector<CatalogEntry> rows;
    // Four discs whose labels test digits, case and the umlaut; each holds one folder f.
    for (const char* label : {"Äpfel", "9", "apfel", "10"})
        rows.push_back(Dir(QString::fromUtf8(label), QString::fromUtf8(label), QStringLiteral("f")));
    const QString d = QStringLiteral("Zebra");
    // The Zebra disc holds seven folders and four files whose order depends on the locale.
    for (const char* name : {"zebra", "Äpfel", "_x", "apfel", "Zebra", "éclair", "Eclair"})
        rows.push_back(Dir(d, d, QString::fromUtf8(name)));
    for (const char* name : {"zebra.txt", "9", "Äpfel.txt", "10"})
        rows.push_back(FileRow(d, d, QString::fromUtf8(name)));
    Insert(Store(), rows);

    // The locale is set before Open, so the start order of the roots follows it too.
    QLocale::setDefault(QLocale(locale));
    frmMain& w = Open();
    QTreeWidget* tree = w.CDTreeView1();
    QCOMPARE(TopLevelTexts(tree), discs);
    // Zebra's position differs by locale, so its root is found by its index in the expected list.
    QTreeWidgetItem* zebra = tree->topLevelItem(int(discs.indexOf(d)));
    Click(zebra);
    QCOMPARE(ChildTexts(zebra), folders);
    // The list shows the folders in the same order as the tree nodes, then the files.
    QCOMPARE(TopLevelTexts(w.CDListView1()), folders + files);
    // A disc renamed moves to where the next start would put it.
    auto renamed = Store().RenameDisc(QStringLiteral("apfel"), QStringLiteral("zz"));
    QVERIFY2(renamed.ok(), qPrintable(renamed.error()));
    // ReloadTree rebuilds the roots from the catalogue after the rename, ordered as at start.
    w.ReloadTree();
    QStringList after = discs;
    after.removeOne(QStringLiteral("apfel"));
    // zz goes last under de_DE, but in C it goes before Äpfel, since Ä comes after z by code
    // point. C thus gives 10, 9, Zebra, zz, Äpfel.
    after.insert(locale == QLatin1String("C") ? after.size() - 1 : after.size(), QStringLiteral("zz"));
    QCOMPARE(TopLevelTexts(tree), after);
}

void tst_frmMain::hiddenTreeHeaderIsNotReadOut()
{
    FillStandard(Store());
    frmMain& w = Open();
    Click(w.CDTreeView1()->topLevelItem(2));
    // What a screen reader walks: the tree's accessible children, and theirs, hidden ones
    // included (an AT-SPI dump lists them all). The header is hidden, so nothing of it may be
    // there to read: Qt keeps it as a column header, by default named "1". The nodes are read.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(w.CDTreeView1());
    // The tree's accessible interface is what a screen reader starts from.
    QVERIFY(tree != nullptr);
    // The tree has an accessible name of its own.
    QCOMPARE(tree->text(QAccessible::Name), QStringLiteral("Discs and folders"));
    QStringList read;
    // A breadth-first walk: each child that is not a header is recorded and queued, so its own
    // children are visited too.
    QList<QAccessibleInterface*> pending{tree};
    while (!pending.isEmpty()) {
        QAccessibleInterface* node = pending.takeFirst();
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            QVERIFY(child != nullptr);
            const QString name = child->text(QAccessible::Name);
            // Header children are checked but not queued: they may exist, but they must have
            // neither a name nor a description.
            if (child->role() == QAccessible::ColumnHeader || child->role() == QAccessible::RowHeader) {
                QVERIFY2(name.isEmpty() && child->text(QAccessible::Description).isEmpty(),
                         qPrintable(QStringLiteral("the hidden header is read out: \"%1\"").arg(name)));
                continue;
            }
            read << name;
            pending << child;
        }
    }
    // The roots, including the unlabelled one with its empty name, and DATA's three folder nodes
    // must be among the names read.
    for (const char* node : {"", "BACKUP", "DATA", "apps", "Docs", "Music"})
        QVERIFY2(read.contains(QString::fromUtf8(node)), qPrintable(read.join(QLatin1Char('|'))));
}

// QTEST_MAIN supplies main with a QApplication, whose exec exitEndsTheProgram runs.
QTEST_MAIN(tst_frmMain)
#include "tst_frmMain.moc"
