// The Find window: searching as the user types, the disc choice, sorting, and the jump from a
// result to its place in the main window.

#include "CatalogPeek.h"
#include "DiscRows.h"
#include "windows/FindWindow.h"
#include "windows/frmMain.h"
#include "RecordingDialogs.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "WindowHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScreen>
#include <QSettings>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <ctime>

using namespace velorin;
using namespace velorin::testing;

namespace {

// A missing current item gives an empty path, so a QCOMPARE on it fails with a readable difference
// instead of dereferencing null.
QString TreePath(const QTreeWidgetItem* node)
{
    return node ? frmMain::FullPath(node) : QString();
}

}  // namespace

// Each test starts from a fresh catalogue file written by init, and reaches the Find window only
// through the main window's menu action.
class tst_FindWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void searchesAsTheUserTypes_data();
    void searchesAsTheUserTypes();
    void onlyTheLastPatternShows();
    void sizesSortAsNumbers();
    void datesBoundTheSearch_data();
    void datesBoundTheSearch();
    void chosenResultOpensItsPlace_data();
    void chosenResultOpensItsPlace();
    void opensWholeOnTheScreen_data();
    void opensWholeOnTheScreen();
    void ctrlFSelectsThePatternAndEscapeCloses();
    void chosenEntryOfADiscAddedMeanwhile();
    void placeSizeAndColumnsAreKeptForTheNextRun();
    void exactAccentsIsAChoiceKeptForTheNextRun_data();
    void exactAccentsIsAChoiceKeptForTheNextRun();
    void namesSortInTheLocalesOrder_data();
    void namesSortInTheLocalesOrder();

private:
    // Returns null when the mnuFind action is missing or its shortcut is not Ctrl+F, so each
    // test's QVERIFY on the result also checks the menu's binding.
    FindWindow* Open(frmMain& window);
    QTemporaryDir dir_;
    QString path_;
    // Counts init calls, so each test function and each data row gets its own database file in the
    // one temporary directory; a reused name would carry over changes such as the times written in
    // datesBoundTheSearch.
    int n_ = 0;
};

void tst_FindWindow::init()
{
    QVERIFY(dir_.isValid());
    // Cleared so a Find window's kept place, columns and exact-accents choice from an earlier test
    // do not leak into this one.
    QSettings().clear();
    path_ = dir_.filePath(QStringLiteral("Velorin-%1.db").arg(++n_));
    SqliteCatalogStore store(path_);
    // Two discs: "concert" matches three names, two on DATA and one on BACKUP, in three folders
    // and in mixed case; the sizes give sizesSortAsNumbers its order.
    WriteAsScanned(store, {
        Dir("DATA", "DATA", "Music", 0, 3000),
        Dir("DATA", "DATA\\Music", "Live", 0, 1000),
        FileRow("DATA", "DATA\\Music\\Live", "Concert 2019.mp3", 1000),
        FileRow("DATA", "DATA\\Music", "concert list.txt", 2000),
        FileRow("DATA", "DATA", "readme.txt", 5),
        Dir("BACKUP", "BACKUP", "Photos", 0, 100000),
        FileRow("BACKUP", "BACKUP\\Photos", "MÜNCHEN 2024.jpg", 100000),
        FileRow("BACKUP", "BACKUP", "concert.mp3", 30),
    });
}

FindWindow* tst_FindWindow::Open(frmMain& window)
{
    QAction* find = window.findChild<QAction*>(QStringLiteral("mnuFind"));
    if (find == nullptr || find->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_F))
        return nullptr;
    find->trigger();
    return window.Finder();
}

void tst_FindWindow::searchesAsTheUserTypes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("disc");  // index in the disc choice: 0 all, then by label
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("count");
    // Order is by folder: BACKUP, then DATA\Music, then DATA\Music\Live.
    QTest::newRow("every disc") << "concert" << 0
        << QStringList{"concert.mp3", "concert list.txt", "Concert 2019.mp3"} << "3 found";
    // Index 2 is DATA, since the choice lists All discs and then the labels in order, so BACKUP's
    // concert.mp3 drops out.
    QTest::newRow("one disc") << "concert" << 2 << QStringList{"concert list.txt", "Concert 2019.mp3"} << "2 found";
    // Typed as lowercase with the umlaut, it still matches the uppercase name.
    QTest::newRow("non-ASCII, any case") << "münchen" << 0 << QStringList{"MÜNCHEN 2024.jpg"} << "1 found";
    QTest::newRow("accents ignored") << "munchen" << 0 << QStringList{"MÜNCHEN 2024.jpg"} << "1 found";
    // The glob ignores case, and readme.txt in DATA's root comes before concert list.txt in
    // DATA\Music because results go by folder.
    QTest::newRow("glob, by folder") << "*.TXT" << 0 << QStringList{"readme.txt", "concert list.txt"} << "2 found";
    // With no match the count still reads "0 found"; only an empty pattern leaves it blank.
    QTest::newRow("nothing") << "zzz" << 0 << QStringList{} << "0 found";
}

void tst_FindWindow::searchesAsTheUserTypes()
{
    QFETCH(QString, typed);
    QFETCH(int, disc);
    QFETCH(QStringList, names);
    QFETCH(QString, count);
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    FindWindow* finder = Open(window);
    QVERIFY(finder != nullptr);
    QVERIFY(finder->isVisible());
    // Three choices: All discs, then BACKUP and DATA from the catalogue.
    QCOMPARE(finder->Disc()->count(), 3);  // All discs, BACKUP, DATA
    finder->Disc()->setCurrentIndex(disc);
    // QTest types ASCII only; other text goes in as an input method would put it.
    const bool ascii = std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.unicode() < 128; });
    if (ascii)
        QTest::keyClicks(finder->Pattern(), typed);
    else
        finder->Pattern()->insert(typed);
    QVERIFY(finder->IsBusy());  // typing only starts the wait; the search comes after it
    QTRY_VERIFY(!finder->IsBusy());
    QCOMPARE(finder->Count()->text(), count);
    QCOMPARE(TopLevelTexts(finder->Results(), 0), names);
    // The search raised no message box through the recording dialogs.
    QVERIFY(dialogs.calls.empty());
}

void tst_FindWindow::onlyTheLastPatternShows()
{
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    FindWindow* finder = Open(window);
    QVERIFY(finder != nullptr);
    QTest::keyClicks(finder->Pattern(), QStringLiteral("concert"));
    QTRY_VERIFY(!finder->IsBusy());
    QCOMPARE(finder->Results()->topLevelItemCount(), 3);
    // A new pattern while results are shown, then changed again before its wait is over.
    finder->Pattern()->setText(QStringLiteral("readme"));
    // The pattern changes again a third of the way into readme's wait, so readme's results must
    // never show; only those for photos may.
    QTest::qWait(FindWindow::kDebounceMs / 3);
    finder->Pattern()->setText(QStringLiteral("photos"));
    QTRY_VERIFY(!finder->IsBusy());
    // "photos" matches the folder Photos, not the file inside it; column 1 shows BACKUP for it.
    QCOMPARE(TopLevelTexts(finder->Results(), 0), QStringList{"Photos"});
    QCOMPARE(TopLevelTexts(finder->Results(), 1), QStringList{"BACKUP"});
    // Clearing the pattern empties the results and the count label rather than reporting 0 found.
    finder->Pattern()->clear();
    QTRY_VERIFY(!finder->IsBusy());
    QCOMPARE(finder->Results()->topLevelItemCount(), 0);
    QCOMPARE(finder->Count()->text(), QString());
}

void tst_FindWindow::sizesSortAsNumbers()
{
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    FindWindow* finder = Open(window);
    QVERIFY(finder != nullptr);
    // "*" matches every entry: five on DATA and three on BACKUP make 8.
    QTest::keyClicks(finder->Pattern(), QStringLiteral("*"));
    QTRY_VERIFY(!finder->IsBusy());
    QCOMPARE(finder->Results()->topLevelItemCount(), 8);
    finder->Results()->sortByColumn(2, Qt::DescendingOrder);
    const QStringList names = TopLevelTexts(finder->Results(), 0);
    // 100000 (a folder and its one file) first, 5 last: as text, 5 would come first and 30 after 3000.
    QCOMPARE(QSet<QString>(names.begin(), names.begin() + 2), (QSet<QString>{"MÜNCHEN 2024.jpg", "Photos"}));
    QCOMPARE(names.mid(2), (QStringList{"Music", "concert list.txt", "Live", "Concert 2019.mp3", "concert.mp3", "readme.txt"}));
}

void tst_FindWindow::datesBoundTheSearch_data()
{
    QTest::addColumn<QDate>("from");  // invalid: not ticked
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("names");
    // concert list.txt changed 2009-05-01 17:30 and Concert 2019.mp3 2019-06-01 17:30 there;
    // concert.mp3 has no date.
    QTest::newRow("no bound") << QDate() << QDate()
        << QStringList{"concert.mp3", "concert list.txt", "Concert 2019.mp3"};
    QTest::newRow("from its day") << QDate(2009, 5, 1) << QDate() << QStringList{"concert list.txt", "Concert 2019.mp3"};
    // concert list.txt is 1 May in local time, so a bound from 2 May drops it.
    QTest::newRow("from the day after") << QDate(2009, 5, 2) << QDate() << QStringList{"Concert 2019.mp3"};
    // A To bound takes in the whole of its day: 17:30 on 1 May still passes a bound of 1 May.
    QTest::newRow("to its day") << QDate() << QDate(2009, 5, 1) << QStringList{"concert list.txt"};
    // Empty: concert.mp3 has no date, so it drops out whenever any bound is set, as in the From
    // rows too.
    QTest::newRow("to the day before") << QDate() << QDate(2009, 4, 30) << QStringList{};
    // Both ends inclusive: 2019-06-01 17:30 passes a To of 1 June.
    QTest::newRow("a span") << QDate(2010, 1, 1) << QDate(2019, 6, 1) << QStringList{"Concert 2019.mp3"};
}

void tst_FindWindow::datesBoundTheSearch()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, names);
    // A zone that is not UTC: 2009-05-01 20:00 UTC is already 2 May there.
    const QByteArray zone = qgetenv("TZ");
    // Asia/Kolkata is UTC+5:30, so 12:00 UTC shows as 17:30 local, as the expected texts say.
    qputenv("TZ", "Asia/Kolkata");
    ::tzset();
    // Runs even when a QVERIFY returns early; a TZ that was not set before reads as a null array
    // and is unset again, and tzset makes the C library read TZ after each change.
    const auto restore = qScopeGuard([&] {
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        ::tzset();
    });
    // 2009-05-01 12:00 UTC, 2019-06-01 12:00 UTC.
    QVERIFY(Exec(path_, QStringLiteral("UPDATE entries SET modified = 1241179200 WHERE name = 'concert list.txt'")));
    QVERIFY(Exec(path_, QStringLiteral("UPDATE entries SET modified = 1559390400 WHERE name = 'Concert 2019.mp3'")));
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    FindWindow* finder = Open(window);
    QVERIFY(finder != nullptr);
    // The date editors are disabled until their From or To box is ticked.
    QVERIFY(!finder->FromDate()->isEnabled() && !finder->ToDate()->isEnabled());
    if (from.isValid()) {
        finder->From()->setChecked(true);
        finder->FromDate()->setDate(from);
    }
    if (to.isValid()) {
        finder->To()->setChecked(true);
        finder->ToDate()->setDate(to);
    }
    // Ticking From is what enables its editor.
    QCOMPARE(finder->FromDate()->isEnabled(), from.isValid());
    QTest::keyClicks(finder->Pattern(), QStringLiteral("concert"));
    QTRY_VERIFY(!finder->IsBusy());
    QCOMPARE(TopLevelTexts(finder->Results(), 0), names);
    // By date, unknown ones last, in local time, blank when unknown.
    finder->Results()->sortByColumn(3, Qt::AscendingOrder);
    QStringList dates;
    for (int i = 0; i < finder->Results()->topLevelItemCount(); ++i)
        dates << finder->Results()->topLevelItem(i)->text(3);
    // The full ascending order, unknown last; keeping only the names the bound let through gives
    // the expected column, e.g. "from the day after" leaves just "2019-06-01 17:30".
    const QStringList all{"2009-05-01 17:30", "2019-06-01 17:30", ""};
    QStringList expected;
    for (const QString& date : all) {
        const QString name = date.startsWith(QLatin1String("2009")) ? "concert list.txt"
                             : date.isEmpty()                      ? "concert.mp3"
                                                                   : "Concert 2019.mp3";
        if (names.contains(name))
            expected << date;
    }
    QCOMPARE(dates, expected);
    // Unticked again, the bound goes.
    if (from.isValid() || to.isValid()) {
        // Unticking alone, with the pattern unchanged, must search again; the undated concert.mp3
        // comes back with the other two.
        finder->From()->setChecked(false);
        finder->To()->setChecked(false);
        QTRY_VERIFY(!finder->IsBusy());
        // QTRY because the new search finishes after a wait, not at once.
        QTRY_COMPARE(finder->Results()->topLevelItemCount(), 3);
    }
}

void tst_FindWindow::chosenResultOpensItsPlace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");  // Enter in the results, else a double click
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("selected");
    // Enter on the result must open DATA, Music and Live in the main window's tree.
    QTest::newRow("three levels down, Enter") << "2019" << true << "DATA\\Music\\Live" << "Concert 2019.mp3";
    QTest::newRow("a folder, double click") << "live" << false << "DATA\\Music" << "Live";
    QTest::newRow("in a disc's root") << "readme" << true << "DATA" << "readme.txt";
}

void tst_FindWindow::chosenResultOpensItsPlace()
{
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QString, folder);
    QFETCH(QString, selected);
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    window.show();
    FindWindow* finder = Open(window);
    QVERIFY(finder != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(finder));
    QTest::keyClicks(finder->Pattern(), typed);
    QTRY_VERIFY(!finder->IsBusy());
    // Exactly one hit, so topLevelItem(0) is the entry chosen.
    QCOMPARE(finder->Results()->topLevelItemCount(), 1);
    QSignalSpy chosen(finder, &FindWindow::EntryChosen);
    QTreeWidget* results = finder->Results();
    QTreeWidgetItem* item = results->topLevelItem(0);
    if (byEnter) {
        results->setFocus();
        results->setCurrentItem(item);
        QTest::keyClick(results, Qt::Key_Return);
    } else {
        const QPoint where = results->visualItemRect(item).center();
        // A double click is a press, a release, then the double-click event: QTest sends
        // only the last, which the view ignores without the press before it.
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, where);
        QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, where);
    }
    // One choice, one signal: a double click or Enter must not emit it twice.
    QCOMPARE(chosen.count(), 1);
    // The main window's tree goes to the folder holding the hit, that folder and every one above
    // it expanded.
    QCOMPARE(TreePath(window.CDTreeView1()->currentItem()), folder);
    QVERIFY(window.CDTreeView1()->currentItem()->isExpanded());
    for (QTreeWidgetItem* up = window.CDTreeView1()->currentItem()->parent(); up; up = up->parent())
        QVERIFY(up->isExpanded());
    // The disc is the path's first backslash-separated section, e.g. "DATA\Music\Live" gives DATA.
    QCOMPARE(window.CurrentVolume(), folder.section(QLatin1Char('\\'), 0, 0));
    QTreeWidgetItem* listed = window.CDListView1()->currentItem();
    QVERIFY(listed != nullptr);
    // In the listing, the hit itself is current and selected, not just its folder.
    QCOMPARE(listed->text(0), selected);
    QVERIFY(listed->isSelected());
    QVERIFY(dialogs.calls.empty());
    // The same entry again: the nodes grown the first time are reused, not grown twice.
    const int nodes = window.CDTreeView1()->topLevelItem(1)->childCount();
    // Re-emits the SearchHit the spy recorded, so only the jump runs again, without a new search.
    emit finder->EntryChosen(qvariant_cast<SearchHit>(chosen.first().first()));
    QCOMPARE(TreePath(window.CDTreeView1()->currentItem()), folder);
    QCOMPARE(window.CDTreeView1()->topLevelItem(1)->childCount(), nodes);
    QCOMPARE(window.CDListView1()->currentItem()->text(0), selected);
}

void tst_FindWindow::opensWholeOnTheScreen_data()
{
    // Where the main window stands, by the corner of the screen it is moved to.
    QTest::addColumn<Qt::Corner>("corner");
    QTest::addColumn<bool>("smallScreen");  // the Find window's own size is more than the screen's
    QTest::newRow("top left") << Qt::TopLeftCorner << false;
    QTest::newRow("bottom right") << Qt::BottomRightCorner << false;
    QTest::newRow("top right") << Qt::TopRightCorner << false;
    QTest::newRow("bottom left") << Qt::BottomLeftCorner << false;
    QTest::newRow("bigger than the screen") << Qt::BottomRightCorner << true;
}

void tst_FindWindow::opensWholeOnTheScreen()
{
    QFETCH(Qt::Corner, corner);
    QFETCH(bool, smallScreen);
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The available area leaves out panels and taskbars; the Find window must fit inside it.
    const QRect screen = window.screen()->availableGeometry();
    // Mostly off the screen, past the corner: as a user may leave it.
    const QSize size = window.frameGeometry().size();
    // For a 800x600 frame, right is the screen's right edge less 200, so three quarters of the
    // main window lie past that edge.
    const int right = screen.right() - size.width() / 4;
    const int bottom = screen.bottom() - size.height() / 4;
    // Likewise three quarters past the left edge; top stays at the screen's top edge.
    const int left = screen.left() - size.width() * 3 / 4;
    const int top = screen.top();
    switch (corner) {
    case Qt::TopLeftCorner: window.move(left, top); break;
    case Qt::TopRightCorner: window.move(right, top); break;
    case Qt::BottomLeftCorner: window.move(left, bottom); break;
    case Qt::BottomRightCorner: window.move(right, bottom); break;
    }
    FindWindow* finder = window.Finder();
    // Bigger than the screen by 200 each way before it opens, so opening must shrink it as well as
    // move it.
    if (smallScreen)
        finder->resize(screen.size() + QSize(200, 200));
    FindWindow* opened = Open(window);
    QCOMPARE(opened, finder);
    QVERIFY(QTest::qWaitForWindowExposed(finder));
    // The frame, title bar included, must lie wholly in the available area; on failure the message
    // gives its place and size against the screen's.
    QVERIFY2(screen.contains(finder->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 on a screen of %5x%6")
                            .arg(finder->frameGeometry().x()).arg(finder->frameGeometry().y())
                            .arg(finder->frameGeometry().width()).arg(finder->frameGeometry().height())
                            .arg(screen.width()).arg(screen.height())));
}

void tst_FindWindow::ctrlFSelectsThePatternAndEscapeCloses()
{
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    window.show();
    FindWindow* finder = Open(window);
    QVERIFY(finder != nullptr);
    ShowActive(*finder);
    QTest::keyClicks(finder->Pattern(), QStringLiteral("concert"));
    QTRY_VERIFY(!finder->IsBusy());
    QVERIFY(finder->Results()->topLevelItemCount() > 0);

    // From the results, Ctrl+F goes back to the pattern with all of it selected: what is
    // typed next replaces it.
    finder->Results()->setFocus();
    // QTRY because focus changes arrive through the event loop.
    QTRY_VERIFY(finder->Results()->hasFocus());
    QTest::keyClick(finder->Results(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(finder->Pattern()->hasFocus());
    QCOMPARE(finder->Pattern()->selectedText(), QStringLiteral("concert"));
    // Typing replaces the selected text, so the pattern becomes readme, not concertreadme.
    QTest::keyClicks(finder->Pattern(), QStringLiteral("readme"));
    QCOMPARE(finder->Pattern()->text(), QStringLiteral("readme"));

    // Escape hides the window; Open afterwards returns the same object, pattern kept.
    QTest::keyClick(finder->Pattern(), Qt::Key_Escape);
    QVERIFY(!finder->isVisible());
    // Opened again, it is the same window with the same pattern.
    QCOMPARE(Open(window), finder);
    QVERIFY(finder->isVisible());
    QCOMPARE(finder->Pattern()->text(), QStringLiteral("readme"));
}

void tst_FindWindow::chosenEntryOfADiscAddedMeanwhile()
{
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    window.show();
    // Added by another program while the window is open, before it looks at the file again.
    {
        SqliteCatalogStore other(path_);
        // BYTES was not in the catalogue when the main window was built; choosing its folder must
        // still reach it with no message box.
        WriteAsScanned(other, {Dir("BYTES", "BYTES", "f39", 0, 7), FileRow("BYTES", "BYTES\\f39", "inside.bin", 7)});
    }
    FindWindow* finder = Open(window);
    QVERIFY(finder != nullptr);
    QTest::keyClicks(finder->Pattern(), QStringLiteral("f39"));
    QTRY_VERIFY(!finder->IsBusy());
    QCOMPARE(finder->Results()->topLevelItemCount(), 1);
    finder->Results()->setFocus();
    finder->Results()->setCurrentItem(finder->Results()->topLevelItem(0));
    QTest::keyClick(finder->Results(), Qt::Key_Return);
    // On failure, the texts of any messages shown are joined with '|'.
    QVERIFY2(dialogs.calls.empty(), qPrintable(dialogs.MessageTexts().join('|')));
    QCOMPARE(TreePath(window.CDTreeView1()->currentItem()), QStringLiteral("BYTES"));
    QVERIFY(window.CDListView1()->currentItem() != nullptr);
    QCOMPARE(window.CDListView1()->currentItem()->text(0), QStringLiteral("f39"));
}

void tst_FindWindow::placeSizeAndColumnsAreKeptForTheNextRun()
{
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    QRect left;
    {
        frmMain window(store, dialogs);
        window.show();
        FindWindow* finder = Open(window);
        QVERIFY(QTest::qWaitForWindowExposed(finder));
        const QRect screen = finder->screen()->availableGeometry();
        // Offset 40,60 from the available area's corner with a small size, so the place lies
        // wholly on the screen.
        finder->setGeometry(QRect(screen.topLeft() + QPoint(40, 60), QSize(500, 300)));
        finder->Results()->setColumnWidth(0, 123);
        finder->Results()->sortByColumn(2, Qt::DescendingOrder);
        left = finder->geometry();
        QTest::keyClick(finder->Pattern(), Qt::Key_Escape);
        QVERIFY(!finder->isVisible());
        // Opened again in the same run, it stands where it was left, not over the main window.
        window.move(window.pos() + QPoint(30, 30));
        QCOMPARE(Open(window), finder);
        QVERIFY(QTest::qWaitForWindowExposed(finder));
        QCOMPARE(finder->geometry(), left);
    }
    // The next run: a new main window and a new Find window, in the same place with the same columns.
    frmMain window(store, dialogs);
    window.show();
    FindWindow* finder = Open(window);
    QVERIFY(QTest::qWaitForWindowExposed(finder));
    QCOMPARE(finder->geometry(), left);
    QCOMPARE(finder->Results()->columnWidth(0), 123);
    // The sort column and direction come back as well as the column width.
    QCOMPARE(finder->Results()->header()->sortIndicatorSection(), 2);
    QCOMPARE(finder->Results()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

void tst_FindWindow::exactAccentsIsAChoiceKeptForTheNextRun_data()
{
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("count");
    QTest::newRow("ignored: munchen finds MÜNCHEN") << false << "munchen" << "1 found";
    QTest::newRow("exact: munchen finds nothing") << true << "munchen" << "0 found";
    QTest::newRow("exact: münchen finds MÜNCHEN") << true << "münchen" << "1 found";
}

void tst_FindWindow::exactAccentsIsAChoiceKeptForTheNextRun()
{
    QFETCH(bool, exact);
    QFETCH(QString, typed);
    QFETCH(QString, count);
    SqliteCatalogStore store(path_);
    RecordingDialogs dialogs;
    {
        frmMain window(store, dialogs);
        FindWindow* finder = Open(window);
        QVERIFY(finder != nullptr);
        QCheckBox* box = finder->ExactAccents();
        QVERIFY(box != nullptr);
        // Off by default, so both spellings find MÜNCHEN before the box is touched.
        QVERIFY(!box->isChecked());  // accents are ignored until the user says otherwise
        QCOMPARE(box->text(), QStringLiteral("&Exact accents"));
        // insert, since keyClicks types ASCII only and "münchen" is not.
        finder->Pattern()->insert(typed);
        QTRY_VERIFY(!finder->IsBusy());
        // 1 found in every row, whatever the later choice.
        QCOMPARE(finder->Count()->text(), QStringLiteral("1 found"));
        // Ticking or not searches again at once, the pattern unchanged.
        box->setChecked(exact);
        QTRY_VERIFY(!finder->IsBusy());
        QCOMPARE(finder->Count()->text(), count);
    }
    // The next run: the box as it was left, and the search follows it.
    frmMain window(store, dialogs);
    FindWindow* finder = Open(window);
    QVERIFY(finder != nullptr);
    QCOMPARE(finder->ExactAccents()->isChecked(), exact);
    finder->Pattern()->insert(typed);
    QTRY_VERIFY(!finder->IsBusy());
    QCOMPARE(finder->Count()->text(), count);
    QVERIFY(dialogs.calls.empty());
}

void tst_FindWindow::namesSortInTheLocalesOrder_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("discs");
    QTest::addColumn<QStringList>("byFolder");
    QTest::addColumn<QStringList>("byName");
    // German: the disc Äpfel before BACKUP, Äpfel with the A words; C: by code point.
    const auto q = [](QStringList names) { return names.replaceInStrings(QRegularExpression("$"), "-q.txt"); };
    // German puts Äpfel among the A words and before BACKUP; "10" comes before "9" in both rows
    // because names compare as text, not as numbers.
    QTest::newRow("de_DE") << "de_DE" << QStringList{"All discs", "Äpfel", "BACKUP", "DATA"}
                           << q({"_x", "10", "9", "apfel", "Äpfel", "Eclair", "éclair", "zebra", "Zebra", "data"})
                           << q({"_x", "10", "9", "apfel", "Äpfel", "data", "Eclair", "éclair", "zebra", "Zebra"});
    // By code point: uppercase before lowercase, "_x" between them, and Ä and é above all ASCII,
    // so the disc Äpfel comes after DATA and data-q.txt first by folder.
    QTest::newRow("C") << "C" << QStringList{"All discs", "BACKUP", "DATA", "Äpfel"}
                       << q({"data", "10", "9", "Eclair", "Zebra", "_x", "apfel", "zebra", "Äpfel", "éclair"})
                       << q({"10", "9", "Eclair", "Zebra", "_x", "apfel", "data", "zebra", "Äpfel", "éclair"});
}

void tst_FindWindow::namesSortInTheLocalesOrder()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, discs);
    QFETCH(QStringList, byFolder);
    QFETCH(QStringList, byName);
    SqliteCatalogStore store(path_);
    std::vector<CatalogEntry> rows;
    for (const char* name : {"zebra", "Äpfel", "_x", "apfel", "9", "Zebra", "éclair", "10", "Eclair"})
        rows.push_back(FileRow("Äpfel", "Äpfel", QString::fromUtf8(name) + "-q.txt"));
    WriteAsScanned(store, rows);
    // A match on a second disc, so the folder order is seen beside the name order.
    Insert(store, {FileRow("DATA", "DATA", "data-q.txt")});

    const QLocale before;
    // Set before the main window is built, and put back by the guard even if a check returns
    // early.
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    RecordingDialogs dialogs;
    frmMain window(store, dialogs);
    FindWindow* finder = Open(window);
    QVERIFY(finder != nullptr);
    QStringList offered;
    for (int i = 0; i < finder->Disc()->count(); ++i)
        offered << finder->Disc()->itemText(i);
    QCOMPARE(offered, discs);
    // "-q" matches exactly the ten names made by q.
    finder->Pattern()->insert(QStringLiteral("-q"));
    QTRY_VERIFY(!finder->IsBusy());
    QCOMPARE(TopLevelTexts(finder->Results(), 0), byFolder);
    // Sorting by the name column replaces the folder order of the first listing.
    finder->Results()->sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(TopLevelTexts(finder->Results(), 0), byName);
}

QTEST_MAIN(tst_FindWindow)
#include "tst_FindWindow.moc"
