// The main window's disc commands on a real catalogue: the disc menu on roots, the Action
// menu on the disc clicked last, Rename, Delete, Rescan and Properties through the dialog seam,
// the tree changed in place, and list columns that fit what they show.

#include "CatalogPeek.h"
#include "DiscRows.h"
#include "windows/frmMain.h"
#include "MainWindowTest.h"
#include "RecordingDialogs.h"
#include "windows/SaveCommand.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace velorin;
using namespace velorin::testing;
using Kind = RecordingDialogs::Kind;

namespace {

// DATA with Music\Live, BACKUP, and MEDIA: three discs whose order a rename can change.
std::vector<CatalogEntry> Rows()
{
    const QString d = QStringLiteral("DATA");
    return {
        Dir(d, d, QStringLiteral("Music"), 1, 1000),
        Dir(d, QStringLiteral("DATA\\Music"), QStringLiteral("Live"), 0, 1000),
        FileRow(d, QStringLiteral("DATA\\Music\\Live"), QStringLiteral("song.mp3"), 1000),
        FileRow(d, d, QStringLiteral("readme.txt"), 9999999999999),
        FileRow(QStringLiteral("BACKUP"), QStringLiteral("BACKUP"), QStringLiteral("b.txt"), 5),
        FileRow(QStringLiteral("MEDIA"), QStringLiteral("MEDIA"), QStringLiteral("m.txt"), 7),
    };
}

}  // namespace

// Each slot runs on a fresh catalogue from init and drives the window only through Open, Click,
// the menu actions found by object name and the recorded dialogs_, whose queued answers are
// consumed in order.
class tst_frmMainDiscs : public MainWindowTest {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void discMenuOpensOnRootsOnly();
    void actionMenuNeedsAClickedDisc_data();
    void actionMenuNeedsAClickedDisc();
    void menusActOnTheirOwnDisc_data();
    void menusActOnTheirOwnDisc();
    void questionsOfALongLabelStayShort();
    void renameKeepsOpenedFoldersAndLabelOrder();
    void renameRefusals_data();
    void renameRefusals();
    void deleteAsksWithNoAsTheDefault_data();
    void deleteAsksWithNoAsTheDefault();
    void rescanRenewsTheNode_data();
    void rescanRenewsTheNode();
    void propertiesShowTheDiscAndSaveTheNote_data();
    void propertiesShowTheDiscAndSaveTheNote();
    void listColumnsFitTheirTextsAndCanBeWidened();
    void nodeOfARemovedDiscListsNoOtherDisc();
    void treeFollowsChangesByOtherPrograms_data();
    void treeFollowsChangesByOtherPrograms();

private:
    // Finds the top-level node shown for a disc label; the empty label names the disc without a
    // label in menusActOnTheirOwnDisc.
    QTreeWidgetItem* Root(const QString& label) const;
};

void tst_frmMainDiscs::init()
{
    // Begin comes first so that Store() exists before the three discs are written; every test then
    // starts from BACKUP, DATA and MEDIA.
    Begin();
    WriteAsScanned(Store(), Rows());
}

void tst_frmMainDiscs::cleanup()
{
    // End pairs with Begin in init, so each slot leaves no window or catalogue behind for the
    // next.
    End();
}

QTreeWidgetItem* tst_frmMainDiscs::Root(const QString& label) const
{
    return window_->VolumeNode(label);
}

void tst_frmMainDiscs::discMenuOpensOnRootsOnly()
{
    frmMain& w = Open();
    QTreeWidget* tree = w.CDTreeView1();
    // Clicking DATA makes it the disc clicked last and fills its children, so Music can be found
    // beneath it.
    Click(Root(QStringLiteral("DATA")));
    QTreeWidgetItem* music = Child(Root(QStringLiteral("DATA")), QStringLiteral("Music"));
    QVERIFY(music);

    // A right click on a folder offers nothing; on a root, the four commands for that disc.
    emit tree->customContextMenuRequested(tree->visualItemRect(music).center());
    // The disc menu is looked up by object name; after the request on a folder it must still be
    // hidden.
    auto* menu = w.findChild<QMenu*>(QStringLiteral("mnuDisc"));
    QVERIFY(menu);
    QVERIFY(!menu->isVisible());
    emit tree->customContextMenuRequested(tree->visualItemRect(Root(QStringLiteral("MEDIA"))).center());
    QVERIFY(menu->isVisible());
    QStringList captions;
    for (QAction* action : menu->actions())
        captions << action->text();
    QCOMPARE(captions, (QStringList{"Rename Disc…", "Delete Disc…", "Rescan Disc…", "Verify…", "Properties…"}));

    // It acts on the disc right-clicked, not on the one clicked last.
    dialogs_.propertiesAnswers.push_back(std::nullopt);
    // A nullopt answer closes the properties dialog as cancelled, so the only effect to check is
    // which disc it was shown for.
    menu->findChild<QAction*>(QStringLiteral("mnuDiscProperties"))->trigger();
    // QAction::trigger does not close a menu, so it is hidden by hand before the next check.
    menu->hide();
    QCOMPARE(dialogs_.calls.size(), size_t(1));
    QCOMPARE(dialogs_.calls[0].kind, Kind::DiscProperties);
    QCOMPARE(dialogs_.calls[0].disc.label, QStringLiteral("MEDIA"));
    // The right-clicked disc does not become the current volume: DATA, clicked at the start, stays
    // current.
    QCOMPARE(w.CurrentVolume(), QStringLiteral("DATA"));
}

void tst_frmMainDiscs::actionMenuNeedsAClickedDisc_data()
{
    // Object names of the four commands in the Action menu, each run once without a disc and once
    // with BACKUP clicked.
    QTest::addColumn<QString>("action");
    QTest::newRow("rename") << "mnuRenameDisc";
    QTest::newRow("delete") << "mnuDeleteDisc";
    QTest::newRow("rescan") << "mnuRescanDisc";
    QTest::newRow("properties") << "mnuProperties";
}

void tst_frmMainDiscs::actionMenuNeedsAClickedDisc()
{
    QFETCH(QString, action);
    frmMain& w = Open();
    // Collects the labels handed to the rescan command, which runs without any dialog of its own.
    QStringList rescanned;
    MainCommands commands;
    commands.rescanDisc = [&](const QString& label) -> std::optional<QString> {
        rescanned << label;
        // Returning nullopt leaves the disc as it was, so the catalogue checks at the end stay the
        // same for every row.
        return std::nullopt;
    };
    w.SetCommands(commands);
    // No disc has been clicked yet, so each command must stop at the one message and open nothing
    // else.
    w.findChild<QAction*>(action)->trigger();
    QCOMPARE(dialogs_.MessageTexts(), QStringList{QStringLiteral("Please select CD/DVD!")});
    QCOMPARE(dialogs_.calls.size(), size_t(1));

    // Clicked on a folder of BACKUP, the command acts on BACKUP.
    dialogs_.Clear();
    Click(Root(QStringLiteral("BACKUP")));
    w.findChild<QAction*>(action)->trigger();
    // Only the rescan row can fill rescanned, and then only with BACKUP; the other rows leave it
    // empty.
    QVERIFY(rescanned.isEmpty() || rescanned == QStringList{QStringLiteral("BACKUP")});
    // Each command must do something with BACKUP: either ask a question or call the rescan
    // command.
    QVERIFY(!dialogs_.calls.empty() || !rescanned.isEmpty());
    if (!dialogs_.calls.empty()) {
        const auto& call = dialogs_.calls.front();
        // Delete names BACKUP in its text, Properties in the disc it shows, and Rename in the
        // label it offers to edit.
        QVERIFY2(call.text.contains(QStringLiteral("BACKUP")) || call.disc.label == QStringLiteral("BACKUP")
                     || call.proposed == QStringLiteral("BACKUP"),
                 qPrintable(call.text));
    }
    // Whatever was asked, no disc was renamed or deleted, and the labels stay in their sorted
    // order.
    QCOMPARE(store_->ListVolumes().value(), (QStringList{"BACKUP", "DATA", "MEDIA"}));
}

void tst_frmMainDiscs::menusActOnTheirOwnDisc_data()
{
    QTest::addColumn<QString>("action");      // in the Action menu
    QTest::addColumn<QString>("discAction");  // the same in the disc menu
    // Each row pairs an Action menu command with the same command in the disc menu, so both menus
    // are run against the same check.
    QTest::newRow("rename") << "mnuRenameDisc" << "mnuDiscRename";
    QTest::newRow("delete") << "mnuDeleteDisc" << "mnuDiscDelete";
    QTest::newRow("rescan") << "mnuRescanDisc" << "mnuDiscRescan";
    QTest::newRow("properties") << "mnuProperties" << "mnuDiscProperties";
}

void tst_frmMainDiscs::menusActOnTheirOwnDisc()
{
    QFETCH(QString, action);
    QFETCH(QString, discAction);
    // A disc with an empty label is added; in the store's order it comes before BACKUP.
    WriteAsScanned(Store(), {FileRow(QString(), QString(), QStringLiteral("nameless.txt"), 3)});
    frmMain& w = Open();
    QTreeWidget* tree = w.CDTreeView1();
    QStringList rescanned;
    MainCommands commands;
    commands.rescanDisc = [&](const QString& label) -> std::optional<QString> {
        rescanned << label;
        return std::nullopt;
    };
    w.SetCommands(commands);
    // Every command stops at its first question, which must be about `label`.
    const auto askedAbout = [&](const QString& label, const QString& named) {
        // The rescan command asks nothing, so if it ran, the label it received is the whole
        // answer.
        if (!rescanned.isEmpty())
            return rescanned == QStringList{label};
        if (dialogs_.calls.empty())
            return false;
        const auto& call = dialogs_.calls.front();
        switch (call.kind) {
        case Kind::DiscProperties: return call.disc.label == label;
        // Rename offers the current label for editing, so for the nameless disc the proposed text
        // must be empty.
        case Kind::AskText: return call.proposed == label && call.text.contains(named);
        default: return call.text.contains(named);
        }
    };
    const auto reset = [&] {
        // Before each command, every queue holds one answer that backs out: a cancelled text, No,
        // and a cancelled properties dialog, so nothing in the catalogue changes.
        dialogs_.Clear();
        rescanned.clear();
        dialogs_.textAnswers = {std::nullopt};
        dialogs_.messageAnswers = {kAnswerNo};
        dialogs_.propertiesAnswers = {std::nullopt};
    };

    // The disc without a label clicked, then MEDIA right-clicked and its menu closed unused:
    // the highlight is on MEDIA, and the Action menu acts on it.
    Click(Root(QString()));
    // The nameless disc is now the current volume, with an empty label.
    QCOMPARE(w.CurrentVolume(), QString());
    const QPoint media = tree->visualItemRect(Root(QStringLiteral("MEDIA"))).center();
    // A real press and release surround the emitted signal, so the press itself moves the current
    // item to MEDIA, as a mouse would.
    QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, media);
    emit tree->customContextMenuRequested(media);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, media);
    auto* menu = w.findChild<QMenu*>(QStringLiteral("mnuDisc"));
    QVERIFY(menu && menu->isVisible());
    menu->hide();
    // Closing the menu unused leaves the highlight on MEDIA, which the Action menu must then
    // follow instead of the disc clicked last.
    QCOMPARE(tree->currentItem(), Root(QStringLiteral("MEDIA")));
    reset();
    w.findChild<QAction*>(action)->trigger();
    // The failure message joins every recorded text with '|', to show what was asked instead.
    QVERIFY2(askedAbout(QStringLiteral("MEDIA"), QStringLiteral("CD/DVD MEDIA")), qPrintable(dialogs_.MessageTexts().join('|')));

    // The disc menu on the disc without a label acts on it, and its question names it.
    const QPoint nameless = tree->visualItemRect(Root(QString())).center();
    QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, nameless);
    emit tree->customContextMenuRequested(nameless);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, nameless);
    reset();
    // This time the disc menu's own action runs, for the disc under the right click.
    menu->findChild<QAction*>(discAction)->trigger();
    menu->hide();
    // The question for the nameless disc calls it the CD/DVD without a label instead of printing
    // an empty name.
    QVERIFY2(askedAbout(QString(), QStringLiteral("CD/DVD without a label")), qPrintable(dialogs_.MessageTexts().join('|')));
    // The empty label sorts first, and all four discs are still there after every command backed
    // out.
    QCOMPARE(store_->ListVolumes().value(), (QStringList{"", "BACKUP", "DATA", "MEDIA"}));
}

void tst_frmMainDiscs::questionsOfALongLabelStayShort()
{
    // A message box cannot wrap a word: a label of thousands of characters would make it
    // wider than any screen.
    const QString label = QStringLiteral("START") + QString(3000, QLatin1Char('W')) + QStringLiteral("END");
    WriteAsScanned(Store(), {FileRow(label, label, QStringLiteral("x.txt"), 1)});
    frmMain& w = Open();
    Click(Root(label));
    // No declines the delete and the cancelled text ends the rename, so the disc survives both
    // questions.
    dialogs_.messageAnswers = {kAnswerNo};
    dialogs_.textAnswers = {std::nullopt};
    w.findChild<QAction*>(QStringLiteral("mnuDeleteDisc"))->trigger();
    w.findChild<QAction*>(QStringLiteral("mnuRenameDisc"))->trigger();
    // Two calls: the delete question, then the rename prompt.
    QCOMPARE(dialogs_.calls.size(), size_t(2));
    for (const auto& call : dialogs_.calls) {
        // Each text must stay under 200 characters yet still show the start and end of the label.
        QVERIFY2(call.text.size() < 200, qPrintable(call.text.left(300)));
        QVERIFY2(call.text.contains(QStringLiteral("CD/DVD START")) && call.text.contains(QStringLiteral("END")),
                 qPrintable(call.text));
    }
    // The text offered for a new label is the whole label.
    QCOMPARE(dialogs_.calls[1].proposed, label);
    // The disc is still in the catalogue after both questions were declined.
    QVERIFY(store_->FindDisc(label).value().has_value());
}

void tst_frmMainDiscs::renameKeepsOpenedFoldersAndLabelOrder()
{
    frmMain& w = Open();
    QTreeWidget* tree = w.CDTreeView1();
    Click(Root(QStringLiteral("DATA")));
    QTreeWidgetItem* music = Child(Root(QStringLiteral("DATA")), QStringLiteral("Music"));
    // Clicking Music opens it, so the test can check that a rename keeps DATA and Music expanded.
    Click(music);
    QTreeWidgetItem* live = Child(music, QStringLiteral("Live"));
    QVERIFY(live);
    QVERIFY(music->isExpanded());
    QCOMPARE(TopLevelTexts(tree), (QStringList{"BACKUP", "DATA", "MEDIA"}));

    // The apostrophe checks that a quote in a label is stored and shown as typed.
    dialogs_.textAnswers.push_back(QStringLiteral("ZULU's disc"));
    w.findChild<QAction*>(QStringLiteral("mnuRenameDisc"))->trigger();
    QCOMPARE(dialogs_.calls.size(), size_t(1));
    QCOMPARE(dialogs_.calls[0].kind, Kind::AskText);
    // The prompt offers the old label for editing.
    QCOMPARE(dialogs_.calls[0].proposed, QStringLiteral("DATA"));

    // The same nodes, moved and relabelled, opened as they were.
    QCOMPARE(TopLevelTexts(tree), (QStringList{"BACKUP", "MEDIA", "ZULU's disc"}));
    QTreeWidgetItem* root = Root(QStringLiteral("ZULU's disc"));
    QVERIFY(root);
    // The child found under the new label is the same item pointer: the node was relabelled and
    // moved, not rebuilt.
    QCOMPARE(Child(root, QStringLiteral("Music")), music);
    QVERIFY(root->isExpanded());
    QVERIFY(music->isExpanded());
    QCOMPARE(tree->currentItem(), music);
    // Descendants carry the disc label in kLabelRole, and even Live, two levels down, now holds
    // the new one.
    QCOMPARE(live->data(0, frmMain::kLabelRole).toString(), QStringLiteral("ZULU's disc"));
    QCOMPARE(w.CurrentVolume(), QStringLiteral("ZULU's disc"));
    QCOMPARE(store_->ListVolumes().value(), (QStringList{"BACKUP", "MEDIA", "ZULU's disc"}));

    // The nodes still list their folders, and Save would act on the new label.
    Click(live);
    // Live's listing now comes from the renamed disc, where song.mp3 still lies.
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{QStringLiteral("song.mp3")});
    QCOMPARE(w.CurrentVolume(), QStringLiteral("ZULU's disc"));

    // Back to the front of the order.
    dialogs_.textAnswers.push_back(QStringLiteral("AAA"));
    // Renaming the same disc to AAA moves it back before BACKUP, and its opened folders stay open
    // again.
    w.findChild<QAction*>(QStringLiteral("mnuRenameDisc"))->trigger();
    QCOMPARE(TopLevelTexts(tree), (QStringList{"AAA", "BACKUP", "MEDIA"}));
    QVERIFY(music->isExpanded());
}

void tst_frmMainDiscs::renameRefusals_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // Three ways a typed label is refused: empty, containing the folder separator, and equal to a
    // label already in the catalogue.
    QTest::newRow("empty") << "" << "A label cannot be empty.";
    QTest::newRow("backslash") << "DATA\\Music"
                               << "A label cannot contain \"\\\": it separates the folders of a disc in the catalogue.";
    QTest::newRow("existing") << "MEDIA" << "This CD/DVD already exist!";
}

void tst_frmMainDiscs::renameRefusals()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    frmMain& w = Open();
    // Snapshot of what Rows(path_, "DATA") returns before the refused rename, compared again at
    // the end.
    const QStringList rows = Rows(path_, QStringLiteral("DATA"));
    Click(Root(QStringLiteral("DATA")));
    // Refused, the prompt comes again with what was typed; then cancelled.
    dialogs_.textAnswers = {typed, std::nullopt};
    w.findChild<QAction*>(QStringLiteral("mnuRenameDisc"))->trigger();
    // Three calls in order: the prompt, the refusal message, and the prompt again.
    QCOMPARE(dialogs_.calls.size(), size_t(3));
    QCOMPARE(dialogs_.calls[1].kind, Kind::Message);
    QCOMPARE(dialogs_.calls[1].text, message);
    QCOMPARE(dialogs_.calls[1].style, int(kExclamation));
    QCOMPARE(dialogs_.calls[2].kind, Kind::AskText);
    // The repeated prompt offers the refused text, so the user can correct it instead of typing it
    // all again.
    QCOMPARE(dialogs_.calls[2].proposed, typed);
    QCOMPARE(TopLevelTexts(w.CDTreeView1()), (QStringList{"BACKUP", "DATA", "MEDIA"}));
    QCOMPARE(store_->ListVolumes().value(), (QStringList{"BACKUP", "DATA", "MEDIA"}));
    // A refusal changes nothing: not the tree, not the label list, not DATA's stored rows.
    QCOMPARE(Rows(path_, QStringLiteral("DATA")), rows);
}

void tst_frmMainDiscs::deleteAsksWithNoAsTheDefault_data()
{
    QTest::addColumn<MessageAnswer>("answer");
    QTest::addColumn<bool>("deleted");
    // Yes deletes the disc; No, the default button, keeps it.
    QTest::newRow("yes") << kAnswerYes << true;
    QTest::newRow("no") << kAnswerNo << false;
}

void tst_frmMainDiscs::deleteAsksWithNoAsTheDefault()
{
    QFETCH(MessageAnswer, answer);
    QFETCH(bool, deleted);
    frmMain& w = Open();
    Click(Root(QStringLiteral("DATA")));
    // DATA's top level lists its folder and file before the delete.
    QCOMPARE(TopLevelTexts(w.CDListView1()), (QStringList{"Music", "readme.txt"}));
    dialogs_.messageAnswers.push_back(answer);
    w.findChild<QAction*>(QStringLiteral("mnuDeleteDisc"))->trigger();
    QCOMPARE(dialogs_.calls.size(), size_t(1));
    // The four entries are Music, Live, song.mp3 and readme.txt from Rows().
    QCOMPARE(dialogs_.calls[0].text, QStringLiteral("Delete CD/DVD DATA and its 4 entries from the catalogue?"));
    // kYesNoDefaultNo makes No the default, so pressing Enter keeps the disc.
    QCOMPARE(dialogs_.calls[0].style, int(kYesNoDefaultNo));

    const QStringList labels = deleted ? QStringList{"BACKUP", "MEDIA"} : QStringList{"BACKUP", "DATA", "MEDIA"};
    QCOMPARE(TopLevelTexts(w.CDTreeView1()), labels);
    QCOMPARE(store_->ListVolumes().value(), labels);
    // After a delete no disc stays selected, and the list is emptied.
    QCOMPARE(w.HasSelection(), !deleted);
    const QStringList listed = deleted ? QStringList() : QStringList{"Music", "readme.txt"};
    QCOMPARE(TopLevelTexts(w.CDListView1()), listed);
    QCOMPARE(Rows(path_, QStringLiteral("DATA")).isEmpty(), deleted);
    auto findings = store_->CheckIntegrity();
    // CheckIntegrity must report nothing after either answer, so a delete leaves no orphan rows.
    QVERIFY(findings.ok() && findings->empty());
    // Save now asks for a disc to be clicked first.
    if (deleted) {
        dialogs_.Clear();
        // With no disc selected, Properties stops at the same message as before any click.
        w.findChild<QAction*>(QStringLiteral("mnuProperties"))->trigger();
        QCOMPARE(dialogs_.MessageTexts(), QStringList{QStringLiteral("Please select CD/DVD!")});
    }
}

void tst_frmMainDiscs::rescanRenewsTheNode_data()
{
    // Each row is a rescan that keeps the label, one that changes it, and one that gives up.
    QTest::addColumn<QString>("newLabel");  // empty: the rescan gives up
    QTest::newRow("same label") << "DATA";
    QTest::newRow("new label") << "ARCHIVE";
    QTest::newRow("given up") << "";
}

void tst_frmMainDiscs::rescanRenewsTheNode()
{
    QFETCH(QString, newLabel);
    frmMain& w = Open();
    Click(Root(QStringLiteral("DATA")));
    QTreeWidgetItem* node = Root(QStringLiteral("DATA"));
    // The root's folder id, compared after the rescan to show that the disc keeps its root row.
    const qint64 oldRoot = node->data(0, frmMain::kFolderRole).toLongLong();

    // A rescan as the add window makes it: new rows in place of the old, in one transaction.
    QStringList asked;
    MainCommands commands;
    commands.rescanDisc = [&](const QString& label) -> std::optional<QString> {
        asked << label;
        // Giving up returns nullopt before touching the store.
        if (newLabel.isEmpty())
            return std::nullopt;
        DiscRecord disc;
        disc.label = newLabel;
        // BeginRescan opens the rescan of the old label with the new record; any failure along the
        // way also returns nullopt.
        auto scan = store_->BeginRescan(label, disc);
        if (!scan)
            return std::nullopt;
        // One folder, Fresh, under the disc's root, so a click after the rescan can show that the
        // new rows are read.
        auto folder = (*scan)->Insert((*scan)->RootId(), Dir(newLabel, newLabel, QStringLiteral("Fresh"), 0, 0));
        if (!folder || !(*scan)->Commit(1, 0))
            return std::nullopt;
        // Returning the label tells the window which name the disc now has, which may differ from
        // the one it asked about.
        return newLabel;
    };
    w.SetCommands(commands);
    w.findChild<QAction*>(QStringLiteral("mnuRescanDisc"))->trigger();
    // The command is called once, with the disc clicked last.
    QCOMPARE(asked, QStringList{QStringLiteral("DATA")});

    if (newLabel.isEmpty()) {
        QCOMPARE(Root(QStringLiteral("DATA")), node);
        QVERIFY(node->isExpanded());
        // After a rescan gives up, the node keeps its expanded state and its one child, Music, and
        // the list is unchanged.
        QCOMPARE(node->childCount(), 1);
        QCOMPARE(TopLevelTexts(w.CDListView1()), (QStringList{"Music", "readme.txt"}));
        return;
    }
    // The same node, now found under the returned label, is collapsed and emptied so its children
    // are read again.
    QCOMPARE(Root(newLabel), node);
    QVERIFY(!node->isExpanded());
    QCOMPARE(node->childCount(), 0);
    // The disc keeps its root: a rescan writes the tree again over the old one.
    QCOMPARE(node->data(0, frmMain::kFolderRole).toLongLong(), oldRoot);
    // The list is cleared, since its old rows were replaced.
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList());
    QCOMPARE(w.CurrentVolume(), newLabel);
    Click(node);
    // Clicking the node reads the new rows: only Fresh.
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{QStringLiteral("Fresh")});
    QCOMPARE(node->childCount(), 1);
    // The tree matches the store's own label list, so a relabel sorts like any other.
    QCOMPARE(TopLevelTexts(w.CDTreeView1()), store_->ListVolumes().value());
    // A successful rescan shows no message.
    QVERIFY(dialogs_.Messages().empty());
}

void tst_frmMainDiscs::propertiesShowTheDiscAndSaveTheNote_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("stored");
    // An edited note with a quote and a newline must be stored exactly as typed.
    QTest::newRow("note edited") << std::optional<QString>(QStringLiteral("Lent to Ana, 'back' soon\n2nd line"))
                                 << "Lent to Ana, 'back' soon\n2nd line";
    // Cancelling keeps the old note; an empty QString, unlike nullopt, stores an empty note.
    QTest::newRow("cancelled") << std::optional<QString>() << "old note";
    QTest::newRow("note cleared") << std::optional<QString>(QString()) << "";
}

void tst_frmMainDiscs::propertiesShowTheDiscAndSaveTheNote()
{
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, stored);
    // The note is set before the window opens, so the dialog must show it.
    QVERIFY(store_->SetNote(QStringLiteral("DATA"), QStringLiteral("old note")).ok());
    frmMain& w = Open();
    Click(Root(QStringLiteral("DATA")));
    dialogs_.propertiesAnswers.push_back(answer);
    w.findChild<QAction*>(QStringLiteral("mnuProperties"))->trigger();
    QCOMPARE(dialogs_.calls.size(), size_t(1));
    const DiscRecord& shown = dialogs_.calls[0].disc;
    QCOMPARE(shown.label, QStringLiteral("DATA"));
    QCOMPARE(shown.entries, qint64(4));
    // The bytes shown are readme.txt plus song.mp3, well beyond 32 bits.
    QCOMPARE(shown.bytes, qint64(9999999999999) + 1000);
    QCOMPARE(shown.note, QStringLiteral("old note"));
    // The store holds the edited, kept or cleared note, according to the row.
    QCOMPARE(store_->FindDisc(QStringLiteral("DATA")).value()->note, stored);
}

void tst_frmMainDiscs::listColumnsFitTheirTextsAndCanBeWidened()
{
    frmMain& w = Open();
    QTreeWidget* list = w.CDListView1();
    // The list uses this narrow font, at a pixel size of at least 8.
    QCOMPARE(QFontInfo(list->font()).family(), QStringLiteral("Liberation Sans Narrow"));
    QVERIFY(QFontInfo(list->font()).pixelSize() >= 8);

    Click(Root(QStringLiteral("DATA")));
    // Row 1 is readme.txt after the Music folder; its size column shows all 13 digits, not a
    // shortened form.
    QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("9999999999999"));
    // The widths as laid out, and every header and cell within its column, as the view itself
    // measures them.
    const int widths[] = {140, 53, 40, 63};
    // QTreeView hides the measure its base class offers to everyone.
    const QAbstractItemView* view = list;
    // Each column has its laid-out width, and its header fits within it; from column 1 on, the
    // cells fit too, while Name is only required to fit its header.
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(list->columnWidth(c), widths[c]);
        QVERIFY2(list->header()->sectionSizeHint(c) <= widths[c],
                 qPrintable(QStringLiteral("header %1 needs %2").arg(c).arg(list->header()->sectionSizeHint(c))));
        if (c > 0)
            QVERIFY2(view->sizeHintForColumn(c) <= widths[c],
                     qPrintable(QStringLiteral("column %1 needs %2").arg(c).arg(view->sizeHintForColumn(c))));
    }

    // Dragged at the edge between Name and Type, Name grows.
    QHeaderView* header = list->header();
    // The Name column must be interactive, or the drag below would not resize it.
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
    // The last pixel of the Name section in viewport coordinates, where the header's resize handle
    // lies.
    const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
    // The move is built by hand so that it carries the held left button, which makes the header
    // take it as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + 40, y), header->viewport()->mapToGlobal(QPointF(edge + 40, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge + 40, y));
    // The drag adds 40 pixels: 140 becomes 180.
    QCOMPARE(list->columnWidth(0), 180);
}

void tst_frmMainDiscs::nodeOfARemovedDiscListsNoOtherDisc()
{
    // AAA written last, so that its numbers are the highest: once it is gone, the next disc
    // written takes them.
    const QString a = QStringLiteral("AAA");
    // AAA is added after init's three discs, so its folder takes the highest id.
    WriteAsScanned(Store(), {Dir(a, a, QStringLiteral("folderA"), 0, 1), FileRow(a, a + QStringLiteral("\\folderA"), QStringLiteral("a.txt"), 1)});
    frmMain& w = Open();
    QTreeWidget* tree = w.CDTreeView1();
    Click(Root(a));
    QTreeWidgetItem* folderA = Child(Root(a), QStringLiteral("folderA"));
    QVERIFY(folderA);
    // The id that BBB's folder is expected to reuse once AAA is gone.
    const qint64 folderId = folderA->data(0, frmMain::kFolderRole).toLongLong();

    // Another program removes AAA and adds BBB, before the window looks at the file again.
    {
        // A second connection on the same file, closed at the end of the block, stands for another
        // program.
        SqliteCatalogStore other(path_);
        QVERIFY(other.DeleteDisc(a).ok());
        const QString b = QStringLiteral("BBB");
        WriteAsScanned(other, {Dir(b, b, QStringLiteral("folderB"), 0, 2), FileRow(b, b + QStringLiteral("\\folderB"), QStringLiteral("b.txt"), 2)});
        // BBB's folder takes the id folderA had, so a stale node that went by that id alone would
        // list BBB's files.
        QCOMPARE(other.FindFolder(QStringLiteral("BBB\\folderB")).value(), std::optional<qint64>(folderId));
    }
    // Clicking the stale folderA node makes the window read the catalogue again.
    Click(folderA);
    // Nothing of BBB shows under AAA's name: the tree is read again, without AAA.
    QVERIFY2(TopLevelTexts(w.CDListView1()).isEmpty(), qPrintable(TopLevelTexts(w.CDListView1()).join('|')));
    // The tree drops AAA and shows BBB in sorted order.
    QCOMPARE(TopLevelTexts(tree), (QStringList{"BACKUP", "BBB", "DATA", "MEDIA"}));
    Click(Root(QStringLiteral("BBB")));
    // BBB, clicked itself, lists its own folder.
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{QStringLiteral("folderB")});
}

void tst_frmMainDiscs::treeFollowsChangesByOtherPrograms_data()
{
    // Made with a connection of its own, as velorin-cli or another window would.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("discs");
    QTest::addColumn<QString>("listed");  // the disc whose Music folder is still open and listed; empty when gone
    // Each row gives a change in words, the labels expected afterwards, and the disc expected to
    // hold the open Music folder.
    QTest::newRow("a disc added") << "add NEW" << QStringList{"BACKUP", "DATA", "MEDIA", "NEW"} << "DATA";
    QTest::newRow("another disc removed") << "rm BACKUP" << QStringList{"DATA", "MEDIA"} << "DATA";
    QTest::newRow("the open disc renamed") << "rename DATA ARCHIVE" << QStringList{"ARCHIVE", "BACKUP", "MEDIA"} << "ARCHIVE";
    QTest::newRow("the open disc removed") << "rm DATA" << QStringList{"BACKUP", "MEDIA"} << "";
}

void tst_frmMainDiscs::treeFollowsChangesByOtherPrograms()
{
    QFETCH(QString, change);
    QFETCH(QStringList, discs);
    QFETCH(QString, listed);
    frmMain& w = Open();
    QTreeWidget* tree = w.CDTreeView1();
    Click(Root(QStringLiteral("DATA")));
    Click(Child(Root(QStringLiteral("DATA")), QStringLiteral("Music")));
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{QStringLiteral("Live")});
    // The Live row is chosen, so the test can check that the choice survives a refresh.
    w.CDListView1()->setCurrentItem(w.CDListView1()->topLevelItem(0));

    {
        SqliteCatalogStore other(path_);
        // The change is split into words: the command, then one label, or two for a rename.
        const QStringList words = change.split(u' ');
        if (words[0] == QLatin1String("add"))
            WriteAsScanned(other, {FileRow(words[1], words[1], QStringLiteral("n.txt"), 1)});
        else if (words[0] == QLatin1String("rm"))
            QVERIFY(other.DeleteDisc(words[1]).ok());
        else
            QVERIFY(other.RenameDisc(words[1], words[2]).ok());
    }
    // The window notices by itself: no click, no key.
    QTRY_COMPARE(TopLevelTexts(tree), discs);
    if (listed.isEmpty()) {
        // With the open disc gone, the list is emptied.
        QVERIFY(TopLevelTexts(w.CDListView1()).isEmpty());
        // Save says the disc is gone, and asks for no file.
        SaveCommand save(*store_, dialogs_);
        dialogs_.Clear();
        // The current volume is still DATA, so Save names the vanished disc in its message;
        // nullptr is passed as the last argument.
        save.Run(w.CurrentVolume(), w.HasSelection(), nullptr);
        QCOMPARE(dialogs_.MessageTexts(), QStringList{QStringLiteral("There is no CD/DVD DATA in the catalogue any more.")});
        // Only the one message: no file dialog follows.
        QCOMPARE(dialogs_.calls.size(), size_t(1));
        return;
    }
    // The folders that were open are open, the folder listed is listed, its row still chosen.
    QTreeWidgetItem* music = Child(Root(listed), QStringLiteral("Music"));
    QVERIFY(music);
    QVERIFY(Root(listed)->isExpanded());
    QVERIFY(music->isExpanded());
    QCOMPARE(tree->currentItem(), music);
    QCOMPARE(TopLevelTexts(w.CDListView1()), QStringList{QStringLiteral("Live")});
    // The chosen row in the list is still Live.
    QVERIFY(w.CDListView1()->currentItem() && w.CDListView1()->currentItem()->text(0) == QStringLiteral("Live"));
    // The current volume follows a rename made by another program.
    QCOMPARE(w.CurrentVolume(), listed);
    // Following an outside change asks nothing.
    QVERIFY(dialogs_.calls.empty());
}

QTEST_MAIN(tst_frmMainDiscs)
#include "tst_frmMainDiscs.moc"
