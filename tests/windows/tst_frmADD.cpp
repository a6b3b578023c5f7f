/*
 * Tests frmADD, the modal window that lists optical drives and attached images, takes a drive or a
 * typed path, scans it and writes its entries to the catalogue. Each test starts from a new
 * temporary folder holding empty drive folders, a FileSystemObject over them, a catalogue opened
 * at Velorin.db and cleared settings. Window builds a fresh frmADD with RecordingDialogs and a
 * callback that records each label added. The tests then read back the recorded dialog calls, the
 * appended labels, the catalogue rows and the drives still attached. cleanup tears these down with
 * the window first, then the store, the file system and the folder.
 */
#include "AddMessages.h"
#include "Archives.h"
#include "CatalogPeek.h"
#include "CdImages.h"
#include "DiscImages.h"
#include "FailingSource.h"
#include "files/FileSystemObject.h"
#include "FolderWalk.h"
#include "windows/frmADD.h"
#include "files/HostFolderSource.h"
#include "progress/ProgressValue.h"
#include "RecordingDialogs.h"
#include "RecordingHost.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QSettings>

#include <memory>

using namespace velorin;
using namespace velorin::testing;

namespace {

// What the path typed into the drive box names.
enum class Source { Folder, Image, Missing };

// What is typed into a prompt; none when it is cancelled.
using Typed = std::optional<QString>;

// Each entry is a path and a size after the colon; the disc gives five rows, folders A (30) and B
// (10) plus three files.
const QStringList kWorkedLayout{"A/B/b1.txt:10", "A/a1.txt:20", "c.txt:30"};

// The message boxes shown, in order.
QList<Message> Messages(const RecordingDialogs& dialogs)
{
    // Only text and style are kept, so whole sequences of boxes compare with one QCOMPARE.
    QList<Message> messages;
    for (const RecordingDialogs::Call& call : dialogs.Messages())
        messages.append({call.text, call.style});
    return messages;
}

// The label prompts, each as "title / prompt / proposed text".
QStringList Prompts(const RecordingDialogs& dialogs)
{
    QStringList prompts;
    // Calls of every other kind are skipped, so message boxes and Save As dialogs never show up
    // here.
    for (const RecordingDialogs::Call& call : dialogs.calls) {
        if (call.kind == RecordingDialogs::Kind::AskText)
            prompts << QStringLiteral("%1 / %2 / %3").arg(call.title, call.text, call.proposed);
    }
    return prompts;
}

}  // namespace

// Registers the optional answer type, so Typed can be a column of the test data.
Q_DECLARE_METATYPE(Typed)

class tst_frmADD : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void layoutIsTheDrawnOne();
    void noDrivesSaysSo();
    void driveListShowsOpticalDrives_data();
    void driveListShowsOpticalDrives();
    void emptyDriveIsReportedAndTheListRebuilt();
    void addsADiscAndRefusesItTheSecondTime();
    void cancelEscapeOrCloseStopTheScan_data();
    void cancelEscapeOrCloseStopTheScan();
    void driveProblemsLeaveTheWindowIdle_data();
    void driveProblemsLeaveTheWindowIdle();
    void refusedRowIsSaidWithTheCataloguesReason();
    void typedSourceIsAttachedAndScanned_data();
    void typedSourceIsAttachedAndScanned();
    void sameSourceTwiceIsRefusedWithoutAttachingAgain();
    void typedLabelIsAskedAgainUntilItCanNameADisc_data();
    void typedLabelIsAskedAgainUntilItCanNameADisc();
    void audioCdWithoutATitleIsAskedForALabel_data();
    void audioCdWithoutATitleIsAskedForALabel();
    void lettersComeBackWhenTheWindowCloses();
    void lettersComeBackAfterEachScan_data();
    void lettersComeBackAfterEachScan();
    void sourceButtonPutsTheChoiceInTheBox();
    void unreadableCatalogueStopsBeforeTheScan();
    void foldersNotReadAreToldOnce();
    void filesNotReadForChecksumsAreCountedApart();
    void cancelClosesTheWindow();
    void addCommandShowsAFreshModalWindow();
    void addCommandWithASourceHasItChosen();
    void chosenDriveIsOfferedFirstNextTime();
    void checksumsBoxIsRememberedAndTakesChecksums();
    void archivesBoxIsRememberedAndListsMembers();

private:
    frmADD& Window();
    // Both look the child up by object name in the current window, so Window must have been called
    // first.
    QComboBox* Combo() { return window_->findChild<QComboBox*>(QStringLiteral("CDDVDBox1")); }
    QPushButton* Button(const char* name) { return window_->findChild<QPushButton*>(QLatin1String(name)); }
    QString NewTree(const QStringList& layout);
    QString AttachFolder(const QStringList& layout, const QString& label);

    // An optical drive srN in the fake sysfs, holding a disc labelled `label` unless null.
    bool AddOpticalDrive(int number, const QString& label);

    // Held by pointer so init can build a new one for each test and cleanup can destroy it in a
    // set order.
    std::unique_ptr<QTemporaryDir> tmp_;
    // The drive folders under tmp_; AddOpticalDrive adds sysBlock entries and device files to
    // them.
    SystemPaths paths_;
    QString dbPath_;
    std::unique_ptr<FileSystemObject> fs_;
    std::unique_ptr<SqliteCatalogStore> store_;
    RecordingDialogs dialogs_;
    // Labels the window reported as added, in order; a refused or stopped disc adds none.
    QStringList appended_;
    std::unique_ptr<frmADD> window_;
    // Counts the trees made so far, so each NewTree call gets its own folder: tree1, tree2, and so
    // on.
    int trees_ = 0;
};

void tst_frmADD::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    // Without this, a drive choice, a box state or a source folder remembered by an earlier test
    // would change what a new window offers.
    QSettings().clear();
    paths_ = EmptyDriveFolders(tmp_->path());
    fs_ = std::make_unique<FileSystemObject>(paths_);
    dbPath_ = tmp_->filePath(QStringLiteral("Velorin.db"));
    store_ = std::make_unique<SqliteCatalogStore>(dbPath_);
    QVERIFY(store_->Open().ok());
    // Drops the answers queued and the calls recorded by the previous test.
    dialogs_ = RecordingDialogs();
    appended_.clear();
}

void tst_frmADD::cleanup()
{
    // The window goes first, since it was built from the store, the file system and the dialogs.
    window_.reset();
    store_.reset();
    fs_.reset();
    tmp_.reset();
}

frmADD& tst_frmADD::Window()
{
    // Each call builds a new window in place of the previous one, which is how tests check what a
    // later window remembers.
    window_ = std::make_unique<frmADD>(*fs_, *store_, dialogs_,
                                       [this](const QString& label) { appended_ << label; });
    window_->show();
    return *window_;
}

QString tst_frmADD::NewTree(const QStringList& layout)
{
    // Returns an empty string when the tree could not be made, and callers check for that.
    const QString tree = tmp_->filePath(QStringLiteral("tree%1").arg(++trees_));
    return MakeTree(tree, layout) ? tree : QString();
}

QString tst_frmADD::AttachFolder(const QStringList& layout, const QString& label)
{
    // The returned RootPath is the text a user types into the drive box to pick this folder.
    auto drive = fs_->AttachFolder(NewTree(layout), label);
    if (!drive) {
        qWarning("%s", qPrintable(drive.error()));
        return QString();
    }
    return drive->RootPath();
}

void tst_frmADD::layoutIsTheDrawnOne()
{
    frmADD& window = Window();
    QCOMPARE(window.windowTitle(), QStringLiteral("Add New CD/DVD to Catalog"));
    QVERIFY(window.isModal());
    // 3855 x 1575 twips at 15 twips a pixel, and it cannot be resized.
    QCOMPARE(window.minimumSize(), QSize(257, 105));
    // The maximum equals the minimum, so the size is fixed.
    QCOMPARE(window.maximumSize(), QSize(257, 105));
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    // No close, minimise, maximise or system-menu buttons; only the title bar stays.
    QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint)));
    QCOMPARE(window.font().families().value(0), QStringLiteral("Tahoma"));
    QCOMPARE(window.font().pointSizeF(), 8.25);

    const struct {
        const char* name;
        QRect geometry;
    } controls[] = {
        {"imgDrive", {8, 8, 16, 16}},     {"CDDVDBox1", {32, 8, 195, 21}}, {"btnSource", {229, 8, 20, 21}},
        {"prgBar1", {8, 40, 241, 25}},    {"btnOK", {80, 72, 81, 25}},     {"btnCancel", {168, 72, 81, 25}},
        {"chkChecksums", {4, 68, 75, 18}}, {"chkArchives", {4, 86, 75, 18}},
    };
    // Each control must exist under its object name with exactly this geometry.
    for (const auto& control : controls) {
        QWidget* widget = window.findChild<QWidget*>(QLatin1String(control.name));
        QVERIFY2(widget, control.name);
        QCOMPARE(widget->geometry(), control.geometry);
    }
    QCOMPARE(Button("btnOK")->text(), QStringLiteral("OK"));
    QCOMPARE(Button("btnCancel")->text(), QStringLiteral("Cancel"));
    QVERIFY(Combo()->isEditable());
    const QPixmap drive = window.findChild<QLabel*>(QStringLiteral("imgDrive"))->pixmap();
    QVERIFY(!drive.isNull());
    QCOMPARE(drive.size(), QSize(16, 16));
    QCOMPARE(window.Progress().Max(), 1.0f);
    QCOMPARE(window.Progress().Value(), 0.0f);
}

void tst_frmADD::noDrivesSaysSo()
{
    Window();
    QCOMPARE(Combo()->count(), 0);
    // With no items, the box shows the kNoDrives text in place of a drive.
    QCOMPARE(Combo()->currentText(), kNoDrives);
}

bool tst_frmADD::AddOpticalDrive(int number, const QString& label)
{
    const QString name = QStringLiteral("sr%1").arg(number);
    // A folder srN under sysBlock is what marks an optical drive; without a device file the drive
    // stays empty.
    if (!QDir().mkpath(paths_.sysBlock + QLatin1Char('/') + name))
        return false;
    if (label.isNull())
        return true;
    // The device node is read like an image file.
    const QString tree = NewTree({"a:1"});
    // An empty result from MakeIso means the image was written, as every other call here checks
    // it.
    return MakeIso(tree, paths_.dev + QLatin1Char('/') + name, label, {"-J", "-R"}).isEmpty();
}

void tst_frmADD::driveListShowsOpticalDrives_data()
{
    QTest::addColumn<QStringList>("discs");  // per optical drive: its disc's label, "-" for none
    QTest::addColumn<bool>("attach");        // also an ISO image and a host folder
    QTest::addColumn<QStringList>("items");

    // Letters start at D; a disc's label follows in brackets, an empty label gives "[]", and an
    // empty drive shows the bare letter.
    QTest::newRow("empty drive") << QStringList{"-"} << false << QStringList{"D:\\"};
    QTest::newRow("disc in the drive") << QStringList{"DATA"} << false << QStringList{"D:\\ [DATA]"};
    QTest::newRow("disc without a label") << QStringList{""} << false << QStringList{"D:\\ []"};
    // Images count as discs; folders are no optical drives.
    QTest::newRow("two drives, an image and a folder")
        << QStringList{"-", "LBL"} << true << QStringList{"D:\\", "E:\\ [LBL]", "F:\\ [IMG]"};
}

void tst_frmADD::driveListShowsOpticalDrives()
{
    QFETCH(QStringList, discs);
    QFETCH(bool, attach);
    QFETCH(QStringList, items);

    for (int i = 0; i < discs.size(); ++i)
        QVERIFY(AddOpticalDrive(i, discs.at(i) == QLatin1String("-") ? QString() : discs.at(i)));
    // The machine's drives as found at start, so they take the first letters.
    fs_ = std::make_unique<FileSystemObject>(paths_);
    if (attach) {
        const QString tree = NewTree({"i:1"});
        QVERIFY(MakeIso(tree, tree + QStringLiteral(".iso"), QStringLiteral("IMG"), {"-J", "-R"}).isEmpty());
        QVERIFY(fs_->AttachImage(tree + QStringLiteral(".iso")).ok());
        QVERIFY(!AttachFolder({"h:1"}, QStringLiteral("HOST")).isEmpty());
    }
    Window();
    QStringList shown;
    for (int i = 0; i < Combo()->count(); ++i)
        shown << Combo()->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(Combo()->currentText(), items.constFirst());
}

void tst_frmADD::emptyDriveIsReportedAndTheListRebuilt()
{
    QVERIFY(AddOpticalDrive(0, QString()));
    frmADD& window = Window();
    // The typed text starts with the empty drive's letter, so the window picks drive D and finds
    // no disc in it.
    Combo()->setEditText(QStringLiteral("D:\\ typed by hand"));
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(Messages(dialogs_), (QList<Message>{{QStringLiteral("CD/DVD Disc is not in drive!"), kCritical}}));
    // Rebuilt: the typed text gave way to the list's first item.
    QCOMPARE(Combo()->currentText(), QStringLiteral("D:\\"));
    QCOMPARE(appended_, QStringList{});
    QCOMPARE(window.Progress().Max(), 1.0f);
    QVERIFY(Button("btnOK")->isEnabled());
    QCOMPARE(RowCount(dbPath_), 0);
}

void tst_frmADD::addsADiscAndRefusesItTheSecondTime()
{
    const QString root = AttachFolder(kWorkedLayout, QStringLiteral("DATA"));
    QVERIFY(!root.isEmpty());
    frmADD& window = Window();
    Combo()->setEditText(root + QStringLiteral(" [DATA]"));

    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kAdded, kInformation}}));
    QCOMPARE(appended_, QStringList{QStringLiteral("DATA")});
    // Rows come back as name, type, parent path, a flag and size: A totals 30 from b1.txt and
    // a1.txt, and parent paths start at the label, joined with backslashes.
    QCOMPARE(Rows(dbPath_, QStringLiteral("DATA")),
             (QStringList{"A|Directory|DATA|1|30", "B|Directory|DATA\\A|0|10", "b1.txt|File|DATA\\A\\B|0|10",
                          "a1.txt|File|DATA\\A|0|20", "c.txt|File|DATA|0|30"}));
    QCOMPARE(window.ScanVolume(), QStringLiteral("DATA"));
    // Back to idle, still open, ready for the next disc.
    QCOMPARE(window.Progress().Max(), 1.0f);
    QCOMPARE(window.Progress().Value(), 0.0f);
    QCOMPARE(window.findChild<QProgressBar*>(QStringLiteral("prgBar1"))->value(), 0);
    QVERIFY(Button("btnOK")->isEnabled());
    QVERIFY(Button("btnCancel")->isEnabled());
    QVERIFY(window.isVisible());
    QCOMPARE(Combo()->currentText(), root + QStringLiteral(" [DATA]"));

    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    // The second OK is refused: no label is appended and the five rows stay as they were.
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kAdded, kInformation}, {kAlreadyExists, kExclamation}}));
    QCOMPARE(appended_, QStringList{QStringLiteral("DATA")});
    QCOMPARE(RowCount(dbPath_), 5);
    QVERIFY(Button("btnOK")->isEnabled());
    QVERIFY(window.isVisible());
}

void tst_frmADD::cancelEscapeOrCloseStopTheScan_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("files");  // whether the folders hold files; without any, no file row
                                      // ever lets the events run
    QTest::newRow("Cancel") << "cancel" << true;
    QTest::newRow("Escape") << "escape" << true;
    QTest::newRow("close box") << "close" << true;
    QTest::newRow("Cancel, folders without files") << "cancel" << false;
}

void tst_frmADD::cancelEscapeOrCloseStopTheScan()
{
    QFETCH(QString, how);
    QFETCH(bool, files);
    // Large enough that the scan is far from done when the first events are let through.
    QStringList layout;
    // 3000 entries spread over folders D0 to D29: files f0 to f2999 or, without files, empty
    // folders e0 to e2999.
    for (int i = 0; i < 3000; ++i)
        layout << (files ? QStringLiteral("D%1/f%2.txt:1") : QStringLiteral("D%1/e%2/")).arg(i % 30).arg(i);
    const QString root = AttachFolder(layout, QStringLiteral("LARGE"));
    QVERIFY(!root.isEmpty());
    frmADD& window = Window();
    Combo()->setEditText(root);

    // Runs in the scan's own event processing, before any message.
    bool ran = false;
    QList<bool> enabled;
    // Queued before OK, so it fires inside the scan's own event processing while OK and the source
    // button are disabled and Cancel is not.
    QTimer::singleShot(0, &window, [&] {
        ran = Messages(dialogs_).isEmpty();
        enabled = {Button("btnOK")->isEnabled(), Button("btnCancel")->isEnabled(), Button("btnSource")->isEnabled()};
        if (how == "cancel")
            QTest::mouseClick(Button("btnCancel"), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            window.close();
    });
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QVERIFY(ran);
    QCOMPARE(enabled, (QList<bool>{false, true, false}));
    // The scan had started on LARGE before it was stopped.
    QCOMPARE(window.ScanVolume(), QStringLiteral("LARGE"));

    // Stopped: nothing of the disc written, the window says so and is idle and open.
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kStopped, kInformation}}));
    QCOMPARE(RowCount(dbPath_), 0);
    QVERIFY(Rows(dbPath_, QStringLiteral("LARGE")).isEmpty());
    QVERIFY(appended_.isEmpty());
    QVERIFY(window.isVisible());
    QCOMPARE(window.Progress().Max(), 1.0f);
    QCOMPARE(window.Progress().Value(), 0.0f);
    QVERIFY(Button("btnOK")->isEnabled());
    QVERIFY(Button("btnSource")->isEnabled());

    // Still usable: the same disc is added whole, then Cancel closes the window.
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kStopped, kInformation}, {kAdded, kInformation}}));
    QCOMPARE(appended_, QStringList{QStringLiteral("LARGE")});
    // 30 folders plus 3000 entries below them, which are files in one case and folders in the
    // other: 3030 either way.
    QCOMPARE(RowCount(dbPath_), 3030);  // 30 folders and 3,000 files, or 3,000 folders below them
    QTest::mouseClick(Button("btnCancel"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    // Cancel on an idle window closes it with a Rejected result, unlike Cancel during a scan.
    QCOMPARE(window.result(), int(QDialog::Rejected));
}

void tst_frmADD::driveProblemsLeaveTheWindowIdle_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("letter of no drive") << "Q:\\";
    QTest::newRow("no drives item") << kNoDrives;
    QTest::newRow("empty") << "";
}

void tst_frmADD::driveProblemsLeaveTheWindowIdle()
{
    QFETCH(QString, text);
    frmADD& window = Window();
    Combo()->setEditText(text);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kNoSuchDrive, kCritical}}));
    // The box also carries a detail text, which must not be empty.
    QVERIFY(!dialogs_.Messages().front().detail.isEmpty());
    // The list was rebuilt, and has no drive to offer.
    QCOMPARE(Combo()->currentText(), kNoDrives);
    QCOMPARE(appended_, QStringList{});
    QCOMPARE(window.Progress().Max(), 1.0f);
    QCOMPARE(window.Progress().Value(), 0.0f);
    QVERIFY(Button("btnOK")->isEnabled());
    QVERIFY(Button("btnCancel")->isEnabled());
    QCOMPARE(RowCount(dbPath_), 0);
}

void tst_frmADD::refusedRowIsSaidWithTheCataloguesReason()
{
    // The catalogue exists and refuses one row, as a full disk would.
    const QString first = AttachFolder({"x:1"}, QStringLiteral("FIRST"));
    frmADD& window = Window();
    Combo()->setEditText(first);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    // Added after the first disc, so the entries table already exists; the trigger aborts any
    // insert of a row named c.txt.
    QVERIFY(Exec(dbPath_, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON entries"
                                                   " WHEN NEW.name = 'c.txt' BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    // Clears the recorded calls, so only the messages of the second add are counted.
    dialogs_.calls.clear();

    Combo()->setEditText(AttachFolder(kWorkedLayout, QStringLiteral("DATA")));
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(Messages(dialogs_), (QList<Message>{{QStringLiteral("Error writing to base!"), kCritical}}));
    const QString detail = dialogs_.Messages().front().detail;
    QVERIFY2(detail.contains(QLatin1String("disk full")), qPrintable(detail));
    QCOMPARE(appended_, QStringList{QStringLiteral("FIRST")});
    // No row of DATA remains, although only c.txt was refused.
    QCOMPARE(Rows(dbPath_, QStringLiteral("DATA")), QStringList{});
    QVERIFY(Button("btnOK")->isEnabled());
    QVERIFY(window.isVisible());
}

void tst_frmADD::typedSourceIsAttachedAndScanned_data()
{
    QTest::addColumn<Source>("kind");
    QTest::addColumn<Typed>("answer");  // the label typed for a folder; none: cancelled
    QTest::addColumn<Typed>("label");   // the disc that goes in, if one does
    // A folder takes the label typed for it; an image takes its own label without a prompt; a
    // missing path gets a critical message and adds nothing.
    QTest::newRow("folder") << Source::Folder << Typed(QStringLiteral("MY FOLDER 'ž'")) << Typed(QStringLiteral("MY FOLDER 'ž'"));
    QTest::newRow("folder, label prompt cancelled") << Source::Folder << Typed() << Typed();
    QTest::newRow("ISO image") << Source::Image << Typed(QString()) << Typed(QStringLiteral("IMAGE"));
    QTest::newRow("path that is not there") << Source::Missing << Typed(QString()) << Typed();
}

void tst_frmADD::typedSourceIsAttachedAndScanned()
{
    QFETCH(Source, kind);
    QFETCH(Typed, answer);
    QFETCH(Typed, label);

    QString source = NewTree(kWorkedLayout);
    QVERIFY(!source.isEmpty());
    if (kind == Source::Image) {
        QVERIFY(MakeIso(source, source + QStringLiteral(".iso"), QStringLiteral("IMAGE"), {"-J", "-R"}).isEmpty());
        source += QStringLiteral(".iso");
    } else if (kind == Source::Missing) {
        source += QStringLiteral("/no such image.iso");
    }
    // Only the folder row reads this answer, since the image and the missing path raise no prompt.
    dialogs_.textAnswers.push_back(answer);
    // Counted before the scan, to show afterwards that nothing is left attached.
    const size_t drivesBefore = fs_->Drives().size();

    frmADD& window = Window();
    Combo()->setEditText(source);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);

    if (kind == Source::Folder) {
        // The prompt proposes the folder's own name, such as "tree1".
        QCOMPARE(Prompts(dialogs_), QStringList{QStringLiteral("Add New CD/DVD to Catalog / Label for this folder: / ") +
                                                QFileInfo(source).fileName()});
    } else {
        QCOMPARE(Prompts(dialogs_), QStringList{});
    }

    if (!label) {
        if (kind == Source::Missing) {
            QCOMPARE(Messages(dialogs_).size(), 1);
            QCOMPARE(Messages(dialogs_).constFirst().style, int(kCritical));
            QVERIFY2(Messages(dialogs_).constFirst().text.contains(QLatin1String("no such image.iso")),
                     qPrintable(Messages(dialogs_).constFirst().text));
        } else {
            QCOMPARE(Messages(dialogs_), QList<Message>{});
        }
        QCOMPARE(fs_->Drives().size(), drivesBefore);
        QCOMPARE(appended_, QStringList{});
        QCOMPARE(RowCount(dbPath_), 0);
    } else {
        QCOMPARE(Messages(dialogs_), (QList<Message>{{kAdded, kInformation}}));
        QCOMPARE(appended_, QStringList{*label});
        QCOMPARE(Rows(dbPath_, *label).size(), 5);
        // c.txt is the last of the five rows, with the label as its parent path.
        QCOMPARE(Rows(dbPath_, *label).constLast(), QStringLiteral("c.txt|File|%1|0|30").arg(*label));
    }
    QVERIFY(Button("btnOK")->isEnabled());
    QVERIFY(window.isVisible());
    QCOMPARE(Combo()->currentText(), source);
}

void tst_frmADD::typedLabelIsAskedAgainUntilItCanNameADisc_data()
{
    QTest::addColumn<QString>("refused");  // the first label typed
    QTest::addColumn<QString>("reason");   // in the message that refuses it
    QTest::addColumn<Typed>("then");       // the second; none: the prompt is cancelled
    QTest::newRow("empty, then a label") << "" << "cannot be empty" << Typed(QStringLiteral("GIVEN"));
    // "A\B" would read as folder B of a disc A.
    QTest::newRow("backslash, then a label") << "A\\B" << "cannot contain \"\\\"" << Typed(QStringLiteral("A B"));
    QTest::newRow("backslash, then cancelled") << "A\\B" << "cannot contain" << Typed();
}

void tst_frmADD::typedLabelIsAskedAgainUntilItCanNameADisc()
{
    QFETCH(QString, refused);
    QFETCH(QString, reason);
    QFETCH(Typed, then);
    const QString source = NewTree(kWorkedLayout);
    // The first answer is refused by the window and the second is taken from the prompt shown
    // again.
    dialogs_.textAnswers = {refused, then};
    Window();
    Combo()->setEditText(source);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);

    // Asked again with what was typed, to be mended.
    const QString prompt = QStringLiteral("Add New CD/DVD to Catalog / Label for this folder: / ");
    // The second prompt proposes the refused text, such as "A\B", rather than the folder name.
    QCOMPARE(Prompts(dialogs_), (QStringList{prompt + QFileInfo(source).fileName(), prompt + refused}));
    const QList<Message> messages = Messages(dialogs_);
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages.constFirst().style, int(kExclamation));
    QVERIFY2(messages.constFirst().text.contains(reason), qPrintable(messages.constFirst().text));
    if (!then) {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(appended_, QStringList{});
        QCOMPARE(RowCount(dbPath_), 0);
    } else {
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.constLast(), (Message{kAdded, kInformation}));
        QCOMPARE(appended_, QStringList{*then});
        QCOMPARE(Rows(dbPath_, *then).size(), 5);
    }
}

void tst_frmADD::audioCdWithoutATitleIsAskedForALabel_data()
{
    QTest::addColumn<QString>("cdText");        // of the disc as a whole, in the CUE sheet
    QTest::addColumn<QList<Typed>>("answers");  // typed into the prompts, in turn
    QTest::addColumn<QStringList>("offered");   // what each prompt offered
    QTest::addColumn<Typed>("label");           // the disc that goes in, if one does
    const QString performer = QStringLiteral("PERFORMER \"The Band\"\n");
    QTest::newRow("no CD-Text, the image's name taken")
        << "" << QList<Typed>{QStringLiteral("Live 1999")} << QStringList{"Live 1999"} << Typed(QStringLiteral("Live 1999"));
    QTest::newRow("performer only, a label typed") << performer << QList<Typed>{QStringLiteral("Best of 'em")}
                                                   << QStringList{"Live 1999"} << Typed(QStringLiteral("Best of 'em"));
    QTest::newRow("empty label, asked again") << "" << QList<Typed>{QString(), QStringLiteral("Mended")}
                                              << QStringList{"Live 1999", ""} << Typed(QStringLiteral("Mended"));
    QTest::newRow("prompt cancelled") << "" << QList<Typed>{Typed()} << QStringList{"Live 1999"} << Typed();
    // With a TITLE in the CD-Text, the title is the label and no prompt is shown.
    QTest::newRow("album title") << "TITLE \"Album One\"\n" + performer << QList<Typed>{} << QStringList{}
                                 << Typed(QStringLiteral("Album One"));
}

void tst_frmADD::audioCdWithoutATitleIsAskedForALabel()
{
    QFETCH(QString, cdText);
    QFETCH(QList<Typed>, answers);
    QFETCH(QStringList, offered);
    QFETCH(Typed, label);
    // Two audio tracks of 300 and 450 sectors, under a sheet named "Live 1999", which is the name
    // the prompt proposes.
    const Sheet sheet = WriteSheet(tmp_->path(), QStringLiteral("Live 1999"),
                                   {{"AUDIO", AudioSectors(300, 1), 0, {}}, {"AUDIO", AudioSectors(450, 2), 0, {}}}, cdText);
    dialogs_.textAnswers.assign(answers.begin(), answers.end());
    Window();
    Combo()->setEditText(sheet.cue);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);

    QStringList prompts;
    for (const QString& text : offered)
        prompts << QStringLiteral("Add New CD/DVD to Catalog / Label for this audio CD: / ") + text;
    QCOMPARE(Prompts(dialogs_), prompts);
    if (!label) {
        QCOMPARE(Messages(dialogs_), QList<Message>{});
        QCOMPARE(appended_, QStringList{});
        QCOMPARE(RowCount(dbPath_), 0);
        return;
    }
    QCOMPARE(Messages(dialogs_).constLast(), (Message{kAdded, kInformation}));
    QCOMPARE(appended_, QStringList{*label});
    // Each track is a .cda file sized at its sector count times kRawSector, such as 300 *
    // kRawSector for Track01.
    QCOMPARE(Rows(dbPath_, *label), (QStringList{QStringLiteral("Track01.cda|File|%1|0|%2").arg(*label).arg(300 * kRawSector),
                                                 QStringLiteral("Track02.cda|File|%1|0|%2").arg(*label).arg(450 * kRawSector)}));
    QCOMPARE(RowCount(dbPath_), 2);
}

void tst_frmADD::sameSourceTwiceIsRefusedWithoutAttachingAgain()
{
    const QString tree = NewTree(kWorkedLayout);
    const QString iso = tree + QStringLiteral(".iso");
    QVERIFY(MakeIso(tree, iso, QStringLiteral("TWICE"), {"-J", "-R"}).isEmpty());
    Window();
    Combo()->setEditText(iso);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    // The drive count after the first add; refusing the same image again must not attach it a
    // second time.
    const size_t drives = fs_->Drives().size();
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kAdded, kInformation}, {kAlreadyExists, kExclamation}}));
    QCOMPARE(fs_->Drives().size(), drives);
    QCOMPARE(appended_, QStringList{QStringLiteral("TWICE")});
    QCOMPARE(RowCount(dbPath_), 5);
}

void tst_frmADD::lettersComeBackWhenTheWindowCloses()
{
    const QString tree = NewTree(kWorkedLayout);
    const QString iso = tree + QStringLiteral(".iso");
    QVERIFY(MakeIso(tree, iso, QStringLiteral("AGAIN"), {"-J", "-R"}).isEmpty());
    // More windows than there are letters, each adding the image, a folder and the image again.
    for (int round = 0; round < 30; ++round) {
        dialogs_.textAnswers = {QStringLiteral("FOLDER")};
        Window();
        for (const QString& source : {iso, tree, iso}) {
            Combo()->setEditText(source);
            QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
        }
        // Each scan over, added or refused, its image or folder is attached no more.
        QVERIFY(fs_->Drives().empty());
        // Rebuilding the list shows no item, so no letter is held by an image or folder from these
        // scans.
        window_->FillDriveList();
        QCOMPARE(Combo()->count(), 0);
        window_.reset();
        QVERIFY(fs_->Drives().empty());
    }
    QCOMPARE(Rows(dbPath_, QStringLiteral("AGAIN")).size(), 5);
    QCOMPARE(Rows(dbPath_, QStringLiteral("FOLDER")).size(), 5);
    // Five rows for the image and five for the folder, each added once across the 30 rounds.
    QCOMPARE(RowCount(dbPath_), 10);
}

void tst_frmADD::lettersComeBackAfterEachScan_data()
{
    // More sources in one window than there are letters (D to Z), each added, or refused.
    QTest::addColumn<Source>("kind");
    // With refused set, every source reuses source0 and DISC0, so only the first is added.
    QTest::addColumn<bool>("refused");  // the same disc again and again, refused each time after the first
    QTest::newRow("images, each added") << Source::Image << false;
    QTest::newRow("folders, each added") << Source::Folder << false;
    QTest::newRow("an image, refused again and again") << Source::Image << true;
    QTest::newRow("a folder, refused again and again") << Source::Folder << true;
}

void tst_frmADD::lettersComeBackAfterEachScan()
{
    QFETCH(Source, kind);
    QFETCH(bool, refused);
    // 30 is more than the 23 letters from D to Z, so letters must be given back for the loop to
    // finish.
    constexpr int kSources = 30;
    Window();
    QStringList labels;
    for (int i = 0; i < kSources; ++i) {
        const QString label = QStringLiteral("DISC%1").arg(refused ? 0 : i);
        // The exists check makes each tree or image once, so in the refused rows source0 is built
        // on the first pass and reused after.
        QString source = tmp_->filePath(QStringLiteral("source%1").arg(refused ? 0 : i));
        if (!QFileInfo::exists(source) && !QFileInfo::exists(source + QStringLiteral(".iso"))) {
            QVERIFY(MakeTree(source, {QStringLiteral("f%1.txt:%1").arg(i)}));
            if (kind == Source::Image) {
                QVERIFY(MakeIso(source, source + QStringLiteral(".iso"), label, {"-J", "-R"}).isEmpty());
                source += QStringLiteral(".iso");
            }
        } else if (kind == Source::Image) {
            source += QStringLiteral(".iso");
        }
        // Cleared each pass, so exactly one message is expected for each source.
        dialogs_.Clear();
        dialogs_.textAnswers = {label};
        Combo()->setEditText(source);
        QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
        const auto messages = Messages(dialogs_);
        QVERIFY2(messages.size() == 1, qPrintable(QStringLiteral("source %1: %2").arg(i).arg(messages.size())));
        const QString expected = refused && i > 0 ? QStringLiteral("This CD/DVD already exist!")
                                                  : QStringLiteral("CD/DVD Successfuly added!");
        QVERIFY2(messages.front().text == expected, qPrintable(QStringLiteral("source %1: %2").arg(i).arg(messages.front().text)));
        if (!labels.contains(label))
            labels << label;
    }
    // Nothing stays attached once its scan is over, added or refused.
    QVERIFY(fs_->Drives().empty());
    labels.sort();
    // The catalogue holds the distinct labels only: 30 of them, or DISC0 alone in the refused
    // rows.
    QCOMPARE(store_->ListVolumes().value(), labels);
}

void tst_frmADD::sourceButtonPutsTheChoiceInTheBox()
{
    Window();
    // The second answer is a cancelled choice, which must leave the box's text as the first choice
    // made it.
    dialogs_.sourceAnswers = {QStringLiteral("/media/images/disc one.iso"), std::nullopt};
    QTest::mouseClick(Button("btnSource"), Qt::LeftButton);
    QCOMPARE(Combo()->currentText(), QStringLiteral("/media/images/disc one.iso"));
    QTest::mouseClick(Button("btnSource"), Qt::LeftButton);
    QCOMPARE(Combo()->currentText(), QStringLiteral("/media/images/disc one.iso"));
    QCOMPARE(dialogs_.calls.size(), size_t(2));
    QVERIFY(dialogs_.calls.front().kind == RecordingDialogs::Kind::ChooseSource);
    QCOMPARE(Messages(dialogs_), QList<Message>{});
}

void tst_frmADD::foldersNotReadAreToldOnce()
{
    const QString tree = NewTree({"A/a.txt:1", "A/Bad2/y:1", "Bad1/x:1", "c.txt:1"});
    // The wrapper makes listing Bad1 and A/Bad2 fail, while the rest of the tree reads normally.
    auto source = std::make_unique<FailingSource>(std::make_unique<HostFolderSource>(tree),
                                                  std::set<QByteArray>{"Bad1", "A/Bad2"});
    auto drive = fs_->AttachSource(std::move(source), QStringLiteral("DAMAGED"), kOpticalDrive);
    QVERIFY2(drive.ok(), qPrintable(drive.error()));
    Window();
    Combo()->setEditText(drive->RootPath());
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);

    // One box for both, after the scan, with the count and the list to open; then the disc is added.
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kWriteError, kCritical}, {kAdded, kInformation}}));
    const auto calls = dialogs_.Messages();
    const RecordingDialogs::Call& told = calls.front();
    QCOMPARE(told.detail, QStringLiteral("2 folders could not be read."));
    QCOMPARE(told.list.size(), 2);
    // The list names A\Bad2 before Bad1, each with the I/O error text.
    QVERIFY2(told.list[0].contains(QStringLiteral(":\\A\\Bad2\": Input/output error")), qPrintable(told.list[0]));
    QVERIFY2(told.list[1].contains(QStringLiteral(":\\Bad1\": Input/output error")), qPrintable(told.list[1]));
    QCOMPARE(appended_, QStringList{QStringLiteral("DAMAGED")});
}

void tst_frmADD::filesNotReadForChecksumsAreCountedApart()
{
    // A folder that cannot be listed and a file whose bytes cannot be read for its checksum: one
    // box, which counts each as what it is.
    const QString tree = NewTree({"A/a.txt:1", "Bad1/x:1", "c.bin:5000"});
    // Wraps the tree so that reading the bytes of c.bin fails, while listing it still works.
    auto bad = std::make_unique<BadBlockSource>(std::make_unique<HostFolderSource>(tree), QByteArray("c.bin"), 2048);
    auto source = std::make_unique<FailingSource>(std::move(bad), std::set<QByteArray>{"Bad1"});
    auto drive = fs_->AttachSource(std::move(source), QStringLiteral("SUMS"), kOpticalDrive);
    QVERIFY2(drive.ok(), qPrintable(drive.error()));
    Window();
    window_->findChild<QCheckBox*>(QStringLiteral("chkChecksums"))->setChecked(true);
    Combo()->setEditText(drive->RootPath());
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);

    QCOMPARE(Messages(dialogs_), (QList<Message>{{kWriteError, kCritical}, {kAdded, kInformation}}));
    const RecordingDialogs::Call told = dialogs_.Messages().front();
    // Each failure is counted under its own kind: one folder not listed and one file not read for
    // its checksum.
    QCOMPARE(told.detail, QStringLiteral("1 folder could not be read. 1 file could not be read for its checksum."));
    QCOMPARE(told.list.size(), 2);
    QVERIFY2(told.list.join('\n').contains(QStringLiteral("c.bin")), qPrintable(told.list.join('\n')));
}

void tst_frmADD::unreadableCatalogueStopsBeforeTheScan()
{
    const QString root = AttachFolder(kWorkedLayout, QStringLiteral("DATA"));
    // No one can create a file under /proc, root included.
    store_ = std::make_unique<SqliteCatalogStore>(QStringLiteral("/proc/velorin-no-such-dir/Velorin.db"));
    frmADD& window = Window();
    Combo()->setEditText(root);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(Messages(dialogs_).size(), 1);
    QCOMPARE(Messages(dialogs_).constFirst().style, int(kCritical));
    QVERIFY2(Messages(dialogs_).constFirst().text.contains(QLatin1String("/proc/velorin-no-such-dir/Velorin.db")),
             qPrintable(Messages(dialogs_).constFirst().text));
    QCOMPARE(appended_, QStringList{});
    // Empty because the scan never started.
    QCOMPARE(window.ScanVolume(), QString());
    QVERIFY(Button("btnOK")->isEnabled());
}

void tst_frmADD::cancelClosesTheWindow()
{
    frmADD& window = Window();
    QTest::mouseClick(Button("btnCancel"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Rejected));
    QCOMPARE(Messages(dialogs_), QList<Message>{});
}

void tst_frmADD::addCommandShowsAFreshModalWindow()
{
    const QString root = AttachFolder({"a:1"}, QStringLiteral("MODAL"));
    QMainWindow owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();

    // Each showing is a new window: the first adds the disc, the second finds the list anew.
    QStringList seen;
    for (int showing = 0; showing < 2; ++showing) {
        // Queued before ShowAddDisc, so it runs inside the modal window's event loop and then
        // drives that window.
        QTimer::singleShot(0, &owner, [&] {
            auto* window = qobject_cast<frmADD*>(QApplication::activeModalWidget());
            QVERIFY(window);
            seen << window->findChild<QComboBox*>(QStringLiteral("CDDVDBox1"))->currentText();
            QCOMPARE(window->parentWidget(), &owner);
            window->findChild<QComboBox*>(QStringLiteral("CDDVDBox1"))->setEditText(root);
            window->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            window->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        });
        ShowAddDisc(*fs_, *store_, dialogs_, [this](const QString& label) { appended_ << label; }, &owner);
    }
    // Both windows show kNoDrives: the attached folder is no optical drive, and a typed path is
    // not remembered as a choice.
    QCOMPARE(seen, (QStringList{kNoDrives, kNoDrives}));
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kAdded, kInformation}, {kAlreadyExists, kExclamation}}));
    QCOMPARE(appended_, QStringList{QStringLiteral("MODAL")});
    // Cancel closed each window, so no modal window remains.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_frmADD::addCommandWithASourceHasItChosen()
{
    // An image dropped on the main window, or named on the command line, is what OK adds.
    const QString tree = NewTree(kWorkedLayout);
    QVERIFY(!tree.isEmpty());
    const QString iso = tree + QStringLiteral(".iso");
    QVERIFY(MakeIso(tree, iso, QStringLiteral("DROPPED"), {"-J", "-R"}).isEmpty());
    QMainWindow owner;
    owner.show();
    QString seen;
    QTimer::singleShot(0, &owner, [&] {
        auto* window = qobject_cast<frmADD*>(QApplication::activeModalWidget());
        QVERIFY(window);
        seen = window->findChild<QComboBox*>(QStringLiteral("CDDVDBox1"))->currentText();
        window->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        window->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    // The image path given as the last argument is already in the box when the window opens.
    ShowAddDisc(*fs_, *store_, dialogs_, [this](const QString& label) { appended_ << label; }, &owner, iso);
    QCOMPARE(seen, iso);
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kAdded, kInformation}}));
    QCOMPARE(appended_, QStringList{QStringLiteral("DROPPED")});
    QCOMPARE(Rows(dbPath_, QStringLiteral("DROPPED")).size(), 5);
}

void tst_frmADD::chosenDriveIsOfferedFirstNextTime()
{
    QVERIFY(AddOpticalDrive(0, QString()));
    QVERIFY(AddOpticalDrive(1, QStringLiteral("SECOND")));
    QVERIFY(AddOpticalDrive(2, QString()));
    fs_ = std::make_unique<FileSystemObject>(paths_);
    Window();
    // With nothing remembered, the first drive, D, is offered.
    QCOMPARE(Combo()->currentText(), QStringLiteral("D:\\"));
    Combo()->setCurrentIndex(1);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(appended_, QStringList{QStringLiteral("SECOND")});

    // The next window offers E: first, whatever its disc is now; a path typed instead is no drive to keep.
    Window();
    // E is offered first because it was the drive chosen last time.
    QCOMPARE(Combo()->currentText(), QStringLiteral("E:\\ [SECOND]"));
    Combo()->setEditText(tmp_->filePath(QStringLiteral("no such image.iso")));
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    Window();
    QCOMPARE(Combo()->currentText(), QStringLiteral("E:\\ [SECOND]"));

    // A drive that is gone gives way to the first one (letters go in device order).
    QVERIFY(QDir(paths_.sysBlock + QStringLiteral("/sr1")).removeRecursively());
    QVERIFY(QDir(paths_.sysBlock + QStringLiteral("/sr2")).removeRecursively());
    fs_ = std::make_unique<FileSystemObject>(paths_);
    Window();
    // With sr1 and sr2 gone, the remembered E no longer exists and D is offered again.
    QCOMPARE(Combo()->currentText(), QStringLiteral("D:\\"));
}

void tst_frmADD::checksumsBoxIsRememberedAndTakesChecksums()
{
    const auto box = [this] { return window_->findChild<QCheckBox*>(QStringLiteral("chkChecksums")); };
    // Counts entries that carry a checksum, whatever their disc.
    const QString checksums = QStringLiteral("SELECT count(*) FROM entries WHERE checksum IS NOT NULL");
    Window();
    QVERIFY(box());
    QVERIFY(!box()->isChecked());
    box()->click();
    Combo()->setEditText(AttachFolder(kWorkedLayout, QStringLiteral("SUMS")));
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(Messages(dialogs_), (QList<Message>{{kAdded, kInformation}}));
    // Each of the three files, and nothing else.
    QCOMPARE(Number(dbPath_, checksums), 3);
    // No folder row has a checksum.
    QCOMPARE(Number(dbPath_, QStringLiteral("SELECT count(*) FROM entries WHERE checksum IS NOT NULL AND dir")), 0);

    // The next window offers the box as it was left; taken off, the next disc has none.
    Window();
    QVERIFY(box()->isChecked());
    box()->click();
    Combo()->setEditText(AttachFolder(kWorkedLayout, QStringLiteral("PLAIN")));
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(Rows(dbPath_, QStringLiteral("PLAIN")).size(), 5);
    // Still three, since PLAIN was scanned with the box off and added no checksums.
    QCOMPARE(Number(dbPath_, checksums), 3);
    Window();
    QVERIFY(!box()->isChecked());
}

void tst_frmADD::archivesBoxIsRememberedAndListsMembers()
{
    const QString inside = NewTree({"letters/to anna.txt:12", "readme.txt:3"});
    const QString source = NewTree({"notes.txt:5"});
    QVERIFY(!inside.isEmpty() && !source.isEmpty());
    const QString why = MakeArchive(QStringLiteral("zip"), inside, source + QStringLiteral("/letters.zip"));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // Off at first, below the checksums box left of the buttons, and off while a scan runs.
    Window();
    auto* box = window_->findChild<QCheckBox*>(QStringLiteral("chkArchives"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Archives"));
    QVERIFY(!box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());

    // Remembered by the next window, whose scan lists the archive's members.
    Window();
    box = window_->findChild<QCheckBox*>(QStringLiteral("chkArchives"));
    QVERIFY(box->isChecked());
    dialogs_.textAnswers.push_back(QStringLiteral("WITH"));
    Combo()->setEditText(source);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(appended_, QStringList{QStringLiteral("WITH")});
    // The archive's members are listed as the children of the archive file's own path.
    auto members = store_->ListChildren(QStringLiteral("WITH\\letters.zip"));
    QVERIFY2(members.ok(), qPrintable(members.error()));
    QStringList names;
    for (const CatalogEntry& entry : *members)
        names << entry.Name;
    QCOMPARE(names, (QStringList{"letters", "readme.txt"}));
    QCOMPARE(RowCount(dbPath_), 2);  // the disc's own rows, as without the box

    // Unticked, remembered so too, and the next disc's archive stays a plain file.
    box->setChecked(false);
    Window();
    box = window_->findChild<QCheckBox*>(QStringLiteral("chkArchives"));
    QVERIFY(!box->isChecked());
    dialogs_.textAnswers.push_back(QStringLiteral("WITHOUT"));
    Combo()->setEditText(source);
    QTest::mouseClick(Button("btnOK"), Qt::LeftButton);
    QCOMPARE(appended_, (QStringList{QStringLiteral("WITH"), QStringLiteral("WITHOUT")}));
    members = store_->ListChildren(QStringLiteral("WITHOUT\\letters.zip"));
    // The archive under WITHOUT has no children, whether the store reports an error or an empty
    // list.
    QVERIFY(!members.ok() || members->empty());
}

QTEST_MAIN(tst_frmADD)
#include "tst_frmADD.moc"
