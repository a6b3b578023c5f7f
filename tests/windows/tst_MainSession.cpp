// The desktop program's session: File > Open Catalogue… puts a window on the catalogue chosen
// (a file or a server) in place of the one open, remembers it for the next start, and keeps the
// one open when the one chosen cannot be opened.

#include "CatalogLocations.h"
#include "DiscRows.h"
#include "RecordingDialogs.h"
#include "TestFiles.h"
#include "WindowHelpers.h"
#include "catalog/CatalogPlace.h"
#include "windows/MainSession.h"
#include "windows/frmMain.h"

#include <QAction>
#include <QTreeWidgetItem>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace velorin;
using namespace velorin::testing;

namespace {

// A catalogue at `location` holding the disc `label` with one file.
void MakeCatalogue(const QString& location, const QString& label)
{
    WriteAsScanned(*CatalogStoreAt(location), {FileRow(label, label, QStringLiteral("in %1.txt").arg(label), 5)});
}

// Chooses File > Open Catalogue… in the session's window, and lets a window that was replaced go.
void ChooseOpenCatalogue(MainSession& session)
{
    auto* item = session.Window().findChild<QAction*>(QStringLiteral("mnuOpenCatalogue"));
    QVERIFY(item);
    item->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class tst_MainSession : public QObject {
    Q_OBJECT
private slots:
    void init();
    void opensTheCatalogueChosen_data();
    void opensTheCatalogueChosen();
    void keepsTheOneOpenWhenTheOtherCannotBeOpened_data();
    void keepsTheOneOpenWhenTheOtherCannotBeOpened();
    void aNamedCatalogueWinsOverTheOneRemembered();
    void serverStoppedWhileBrowsing();

private:
    QTemporaryDir dir_;
    RecordingDialogs dialogs_;
};

void tst_MainSession::init()
{
    QSettings().clear();
    dialogs_ = RecordingDialogs();
}

void tst_MainSession::opensTheCatalogueChosen_data()
{
    AddBackendRows();
}

void tst_MainSession::opensTheCatalogueChosen()
{
    QFETCH(Backend, backend);
    const QString first = NewCatalogue(Backend::kSqlite, dir_.path());
    const QString other = NewCatalogue(backend, dir_.path());
    if (other.isEmpty())
        return;
    MakeCatalogue(first, QStringLiteral("ONE"));
    MakeCatalogue(other, QStringLiteral("TWO"));

    MainSession session(first, dialogs_);
    ShowActive(session.Window());
    QCOMPARE(TopLevelTexts(session.Window().CDTreeView1()), QStringList{"ONE"});
    const QPointer<frmMain> before = &session.Window();
    const QRect where = before->geometry();

    dialogs_.catalogueAnswers.push_back(other);
    ChooseOpenCatalogue(session);
    QCOMPARE(dialogs_.calls.size(), size_t(1));
    QCOMPARE(int(dialogs_.calls[0].kind), int(RecordingDialogs::Kind::ChooseCatalogue));
    QCOMPARE(dialogs_.calls[0].proposed, QDir::toNativeSeparators(first));

    // A window of its own on the other catalogue, where the first one was; the first is gone.
    QVERIFY(before.isNull());
    frmMain& now = session.Window();
    QVERIFY(now.isVisible());
    QCOMPARE(now.geometry(), where);
    QCOMPARE(session.Store().FilePath(), other);
    QCOMPARE(TopLevelTexts(now.CDTreeView1()), QStringList{"TWO"});
    ClickNode(now.CDTreeView1(), now.CDTreeView1()->topLevelItem(0));
    QCOMPARE(TopLevelTexts(now.CDListView1()), QStringList{"in TWO.txt"});
    QCOMPARE(now.CurrentVolume(), QStringLiteral("TWO"));
    QVERIFY(dialogs_.Messages().empty());

    // Remembered: the next start opens it, and so does the next session.
    QCOMPARE(QSettings().value(MainSession::kLocationKey).toString(), other);
    QCOMPARE(MainSession::StartLocation(QString()), other);
    MainSession next(MainSession::StartLocation(QString()), dialogs_);
    QCOMPARE(TopLevelTexts(next.Window().CDTreeView1()), QStringList{"TWO"});

    // And back again, from the new window.
    dialogs_.catalogueAnswers.push_back(first);
    ChooseOpenCatalogue(session);
    QCOMPARE(TopLevelTexts(session.Window().CDTreeView1()), QStringList{"ONE"});
    QCOMPARE(dialogs_.calls.back().proposed, IsServerLocation(other) ? other : QDir::toNativeSeparators(other));
}

void tst_MainSession::keepsTheOneOpenWhenTheOtherCannotBeOpened_data()
{
    QTest::addColumn<QString>("location");  // DIR stands for the test's folder
    QTest::addColumn<QString>("why");       // what the box says failed underneath
    QTest::newRow("no such file") << "DIR/none.db" << "There is no such file.";
    QTest::newRow("a folder") << "DIR" << "It is not a file.";
    QTest::newRow("not a catalogue") << "DIR/notes.txt" << "notes.txt\": file is not a database";
    QTest::newRow("no server there") << "postgresql://velorin@/discs?host=DIR/no-socket&connect_timeout=3"
                                     << "no-socket/.s.PGSQL.5432\" failed: No such file or directory";
    QTest::newRow("cancelled") << QString() << QString();
}

void tst_MainSession::keepsTheOneOpenWhenTheOtherCannotBeOpened()
{
    QFETCH(QString, location);
    QFETCH(QString, why);
    location.replace(QStringLiteral("DIR"), dir_.path());
    QVERIFY(WriteFile(dir_.filePath(QStringLiteral("notes.txt")), QByteArray(2000, 'n')));
    const QString first = NewCatalogue(Backend::kSqlite, dir_.path());
    MakeCatalogue(first, QStringLiteral("ONE"));
    MainSession session(first, dialogs_);
    ShowActive(session.Window());
    const QPointer<frmMain> before = &session.Window();

    if (!location.isEmpty())
        dialogs_.catalogueAnswers.push_back(location);
    ChooseOpenCatalogue(session);

    QCOMPARE(&session.Window(), before.data());
    QVERIFY(before->isVisible());
    QCOMPARE(session.Store().FilePath(), first);
    QCOMPARE(TopLevelTexts(before->CDTreeView1()), QStringList{"ONE"});
    QVERIFY(!QSettings().contains(MainSession::kLocationKey));
    const auto messages = dialogs_.Messages();
    if (location.isEmpty()) {
        QVERIFY(messages.empty());
        return;
    }
    QCOMPARE(messages.size(), size_t(1));
    QCOMPARE(messages[0].style, int(kCritical));
    QCOMPARE(messages[0].text, QStringLiteral("The catalogue \"%1\" cannot be opened; the one open stays open.")
                                   .arg(IsServerLocation(location) ? location : QDir::toNativeSeparators(location)));
    QVERIFY2(messages[0].detail.contains(why), qPrintable(messages[0].detail));
    // The window goes on working on the catalogue it has.
    ClickNode(before->CDTreeView1(), before->CDTreeView1()->topLevelItem(0));
    QCOMPARE(TopLevelTexts(before->CDListView1()), QStringList{"in ONE.txt"});
}

void tst_MainSession::aNamedCatalogueWinsOverTheOneRemembered()
{
    QCOMPARE(MainSession::StartLocation(QString()), DefaultCataloguePath());
    QSettings().setValue(MainSession::kLocationKey, QStringLiteral("/somewhere/remembered.db"));
    QCOMPARE(MainSession::StartLocation(QString()), QStringLiteral("/somewhere/remembered.db"));
    QCOMPARE(MainSession::StartLocation(QStringLiteral("service=discs")), QStringLiteral("service=discs"));
}

// The server goes away under an open window and comes back: every click meanwhile says so
// once, in a box naming the server, the window's own timer says nothing, and once the server
// is back the window shows the catalogue again and works.
void tst_MainSession::serverStoppedWhileBrowsing()
{
    if (PostgresClusterState().isEmpty())
        QSKIP("no PostgreSQL cluster for this run (run the test through ctest)");
    // The server is stopped here, so it is one of this case's own.
    PrivateCluster cluster(dir_.path());
    QVERIFY(cluster.started());
    const QString location = cluster.NewDatabase(QStringLiteral("browsed"));
    QVERIFY(!location.isEmpty());
    WriteAsScanned(*CatalogStoreAt(location), {Dir("ONE", "ONE", "folder"), FileRow("ONE", "ONE\\folder", "deep.txt", 4),
                                               FileRow("ONE", "ONE", "top.txt", 3), FileRow("TWO", "TWO", "two.txt", 2)});
    MainSession session(location, dialogs_);
    frmMain& window = session.Window();
    ShowActive(window);
    QCOMPARE(TopLevelTexts(window.CDTreeView1()), (QStringList{"ONE", "TWO"}));
    ClickNode(window.CDTreeView1(), window.CDTreeView1()->topLevelItem(0));
    QCOMPARE(TopLevelTexts(window.CDListView1()), (QStringList{"folder", "top.txt"}));
    QVERIFY(dialogs_.Messages().empty());

    // The test cluster commits without waiting for its log: on disk first, so that the kill
    // takes nothing that was committed.
    QCOMPARE(RunPsqlAt(location, QStringLiteral("CHECKPOINT")), QByteArray());
    QVERIFY(cluster.Control("kill"));
    const auto clickFolder = [&] {
        QTreeWidgetItem* folder = window.CDTreeView1()->topLevelItem(0)
                                      ? window.CDTreeView1()->topLevelItem(0)->child(0) : nullptr;
        if (folder)
            ClickNode(window.CDTreeView1(), folder);
    };
    const auto clickTwo = [&] {
        if (QTreeWidgetItem* two = window.CDTreeView1()->topLevelItem(1))
            ClickNode(window.CDTreeView1(), two);
    };
    const auto reload = [&] { window.findChild<QAction*>(QStringLiteral("keyReload"))->trigger(); };
    const std::function<void()> steps[] = {clickFolder, clickTwo, reload, clickFolder};
    size_t shown = 0;
    for (const auto& step : steps) {
        step();
        const auto messages = dialogs_.Messages();
        QCOMPARE(messages.size(), shown + 1);
        const auto& said = messages.back();
        QCOMPARE(said.style, int(kCritical));
        QVERIFY2(said.text.contains(QStringLiteral("\"%1\"").arg(location)) && !said.text.contains(QLatin1Char('\n')),
                 qPrintable(said.text));
        shown = messages.size();
    }
    // The watch looks every second meanwhile, and keeps quiet.
    QTest::qWait(2500);
    QCOMPARE(dialogs_.Messages().size(), shown);

    QVERIFY(cluster.Control("restart"));
    QTRY_COMPARE_WITH_TIMEOUT(TopLevelTexts(window.CDTreeView1()), (QStringList{"ONE", "TWO"}), 5000);
    ClickNode(window.CDTreeView1(), window.CDTreeView1()->topLevelItem(1));
    QCOMPARE(TopLevelTexts(window.CDListView1()), QStringList{"two.txt"});
    // ONE is still open as it was, its folder there to click.
    QVERIFY(window.CDTreeView1()->topLevelItem(0)->isExpanded());
    clickFolder();
    QCOMPARE(TopLevelTexts(window.CDListView1()), QStringList{"deep.txt"});
    QCOMPARE(dialogs_.Messages().size(), shown);
}

QTEST_MAIN(tst_MainSession)
#include "tst_MainSession.moc"
