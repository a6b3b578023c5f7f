/*
 * Tests the progress dialog that exports one disc's catalogue rows into a report file and then
 * closes itself. A catalogue of 2000 file rows on disc DISC is built once in initTestCase, and
 * init points the shared globals at that disc and a fresh report path before every test. The
 * export is started by the form's own timer, found by its object name, and Progress() climbs from
 * zero to the number of rows written. ModalDialogs lets events run while a message is up, and
 * Refire raises the start timer's timeout again on each turn of the event loop. Together they
 * check that the export runs once, ignores close requests and reports a failure once.
 */
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "DiscRows.h"
#include "RecordingDialogs.h"
#include "TestFiles.h"
#include "windows/frmSave.h"
#include "windows/KonstantePromjenjive.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace velorin;
using namespace velorin::testing;
namespace globals = velorin::KonstantePromjenjive;

namespace {

// Like a real modal message box, lets pending events run while it is "shown".
class ModalDialogs : public RecordingDialogs {
public:
    MessageAnswer MessageBox(const QString& text, MessageStyle style, const QString& detail) override
    {
        const MessageAnswer answer = RecordingDialogs::MessageBox(text, style, detail);
        // Running pending events here lets the start timeouts that Refire raises reach the form
        // while a failure message is up.
        QCoreApplication::processEvents();
        return answer;
    }
};

// The number of rows written in initTestCase; the finished export must reach this value and hold
// one Name block per row.
constexpr int kEntries = 2000;

// Fires the start timer's timeout again at every turn of the event loop once the export has
// begun (it has advanced, or its failure is being shown), as a timer that comes due again
// would. Qt's own timers do not re-enter their handler, so the test raises the signal itself.
class Refire : public QObject {
public:
    Refire(frmSave& form, const ModalDialogs& dialogs)
    {
        // The timer is looked up once; without it invokeMethod fails and times stays 0, which the
        // tests reject.
        QTimer* start = form.findChild<QTimer*>(QStringLiteral("pokreniFju"));
        turn_.setInterval(0);
        connect(&turn_, &QTimer::timeout, this, [this, &form, &dialogs, start] {
            // The export counts as begun once progress is above zero or a dialog has been
            // recorded.
            const bool begun = form.Progress().Value() > 0.0f || !dialogs.calls.empty();
            // times counts only the timeouts actually raised, while the form is still visible.
            if (form.isVisible() && begun && QMetaObject::invokeMethod(start, "timeout"))
                ++times;
        });
        turn_.start();
    }

    // The tests require this to be above zero, which proves a repeated start was really attempted.
    int times = 0;

private:
    // An interval of 0 makes it fire on each turn of the event loop until the Refire is destroyed.
    QTimer turn_;
};

}  // namespace

class tst_frmSave : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void layout();
    void exportsOnceThoughTheTimerFiresAgain();
    void closeRequestsDuringTheExportAreIgnored();
    void failureIsShownOnceAndTheWindowCloses_data();
    void failureIsShownOnceAndTheWindowCloses();

private:
    QTimer* StartTimer(frmSave& form) { return form.findChild<QTimer*>(QStringLiteral("pokreniFju")); }
    QString ReportPath() const { return dir_.filePath(QStringLiteral("DISC report")); }

    // dir_ holds the reports and catalogueDir_ the database; both last for the whole test case.
    QTemporaryDir dir_;
    QTemporaryDir catalogueDir_;
    QString cataloguePath_;
};

void tst_frmSave::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(catalogueDir_.isValid());
    cataloguePath_ = catalogueDir_.filePath(QStringLiteral("Velorin.db"));
    SqliteCatalogStore store(cataloguePath_);
    std::vector<CatalogEntry> rows;
    for (int i = 0; i < kEntries; ++i) {
        // Names are padded to five digits, so row 1999 is file01999.bin, and the sixth field is
        // the size, which the report prints as "Size: 1999".
        rows.push_back(CatalogEntry{QStringLiteral("DISC"), QStringLiteral("file%1.bin").arg(i, 5, 10, QLatin1Char('0')),
                                    kFileType, QStringLiteral("DISC"), 0, i, 0, {}, {}});
    }
    WriteAsScanned(store, rows);
}

void tst_frmSave::init()
{
    // Removes the previous test's report, so checks on its existence and content start fresh.
    QFile::remove(ReportPath());
    // frmSave reads the disc to export and the target path from these globals.
    globals::ExportVolume = QStringLiteral("DISC");
    globals::ExportFile = ReportPath();
}

void tst_frmSave::layout()
{
    SqliteCatalogStore store(cataloguePath_);
    ModalDialogs dialogs;
    frmSave form(store, dialogs);

    QCOMPARE(form.windowTitle(), QStringLiteral("Velorin 1.0 RC1"));
    QCOMPARE(form.size(), QSize(257, 65));
    // Equal minimum and maximum sizes keep the window at its fixed size.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));

    auto* label = form.findChild<QLabel*>(QStringLiteral("Label1"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Saving in progress..."));
    QCOMPARE(label->pos(), QPoint(8, 8));
    QCOMPARE(label->height(), 17);
    // As laid out, or wider when the font is wider than Tahoma: the caption is never cut.
    QVERIFY(label->width() >= 105);
    // The caption measured in the label's own font must fit inside it.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("prgBar1"));
    QVERIFY(bar);
    QCOMPARE(bar->geometry(), QRect(8, 32, 241, 25));
    QCOMPARE(bar->value(), bar->minimum());
    // Before any export, progress runs from 0 to a maximum of 1.
    QCOMPARE(form.Progress().Max(), 1.0f);
    QCOMPARE(form.Progress().Value(), 0.0f);

    QTimer* timer = StartTimer(form);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 500);
    // Building the form neither starts the timer nor writes the report.
    QVERIFY(!timer->isActive());
    QVERIFY(!QFile::exists(ReportPath()));
}

void tst_frmSave::exportsOnceThoughTheTimerFiresAgain()
{
    SqliteCatalogStore store(cataloguePath_);
    ModalDialogs dialogs;
    frmSave form(store, dialogs);
    // A zero interval starts the export on the first loop turn instead of after 500 ms.
    StartTimer(form)->setInterval(0);
    Refire refire(form, dialogs);

    // exec returns only once the form has closed itself.
    form.exec();

    QVERIFY2(refire.times > 0, "the start timer never fired again during the export");
    QCOMPARE(form.Progress().Max(), float(kEntries));
    QCOMPARE(form.Progress().Value(), float(kEntries));
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!StartTimer(form)->isActive());
    QVERIFY(dialogs.calls.empty());

    const QByteArray report = ReadAll(ReportPath());
    // Lines end in CRLF, and the entries run in name order from file00000.bin to file01999.bin.
    QVERIFY(report.startsWith("Velorin 1.0\r\n\r\nCD/DVD Name: DISC\r\n\r\n         Name: file00000.bin\r\n"));
    QVERIFY(report.endsWith("         Name: file01999.bin\r\n         Type: File\r\n"
                            "         Parent: \\\r\n         Size: 1999\r\n\r\n"));
    // Exactly one Name block per row, where a second export would have doubled the count.
    QCOMPARE(report.count("\r\n         Name: "), kEntries);
}

void tst_frmSave::closeRequestsDuringTheExportAreIgnored()
{
    SqliteCatalogStore store(cataloguePath_);
    ModalDialogs dialogs;
    frmSave form(store, dialogs);
    StartTimer(form)->setInterval(0);
    bool asked = false;
    // asked makes the close request happen once; stayedOpen records whether the form was still
    // visible right after close().
    bool stayedOpen = false;
    QTimer during;
    during.setInterval(0);
    connect(&during, &QTimer::timeout, this, [&] {
        // Only while the export is under way: it has advanced and not yet finished.
        const float value = form.Progress().Value();
        // Acts only mid-export, once progress has moved but before it reaches kEntries.
        if (asked || value <= 0.0f || value >= float(kEntries))
            return;
        asked = true;
        // Both Escape and close() are tried on the same turn.
        QTest::keyClick(&form, Qt::Key_Escape);
        form.close();
        stayedOpen = form.isVisible();
    });
    during.start();

    // Before the export starts the window does not close either.
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.isVisible());

    // show, not exec, is used here, so QTRY's waiting drives the export until the form hides
    // itself or 10 seconds pass.
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
    QVERIFY2(asked, "no close request reached the window during the export");
    QVERIFY(stayedOpen);
    // The close attempts do not change the result or cut the report short.
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.Progress().Value(), float(kEntries));
    QCOMPARE(ReadAll(ReportPath()).count("\r\n         Name: "), kEntries);
}

void tst_frmSave::failureIsShownOnceAndTheWindowCloses_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("catalogueFails");
    QTest::addColumn<QString>("disc");
    // An empty target makes the path the temporary folder itself.
    QTest::addColumn<QString>("said");  // empty: the message names the target

    QTest::newRow("missing folder") << QStringLiteral("missing/DISC.txt") << false << "DISC" << "";
    QTest::newRow("target is a folder") << QString() << false << "DISC" << "";
    // The database is put in a folder that does not exist, so the catalogue cannot be opened.
    QTest::newRow("catalogue cannot be opened") << QStringLiteral("DISC report") << true << "DISC" << "";
    // Removed by another program after Save asked about it: no report of a header alone.
    QTest::newRow("disc removed meanwhile") << QStringLiteral("GONE.txt") << false << "GONE"
                                            << "There is no CD/DVD GONE in the catalogue any more.";
}

void tst_frmSave::failureIsShownOnceAndTheWindowCloses()
{
    QFETCH(QString, target);
    QFETCH(bool, catalogueFails);
    QFETCH(QString, disc);
    QFETCH(QString, said);
    globals::ExportVolume = disc;

    const QString path = target.isEmpty() ? dir_.path() : dir_.filePath(target);
    const QByteArray oldBytes = "the earlier report\r\n";
    // An earlier report at the target must come through a failed catalogue untouched.
    if (catalogueFails) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldBytes);
    }
    // The folder's entries are recorded so that any new file left behind by the failure shows up
    // later.
    const QStringList before = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    globals::ExportFile = path;
    SqliteCatalogStore store(catalogueFails ? catalogueDir_.filePath(QStringLiteral("gone/Velorin.db"))
                                      : cataloguePath_);
    ModalDialogs dialogs;
    frmSave form(store, dialogs);
    StartTimer(form)->setInterval(0);
    Refire refire(form, dialogs);

    form.exec();

    QVERIFY2(refire.times > 0, "the start timer never fired again during the failure");
    const auto messages = dialogs.Messages();
    // The failure produces exactly one dialog call, a single critical message.
    QCOMPARE(dialogs.calls.size(), size_t(1));
    QCOMPARE(messages.size(), size_t(1));
    QCOMPARE(messages[0].style, int(kCritical));
    // The message names the target with native separators, or carries the given text.
    QVERIFY2(messages[0].text.contains(said.isEmpty() ? QDir::toNativeSeparators(path) : said), qPrintable(messages[0].text));
    QVERIFY(!form.isVisible());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    if (catalogueFails)
        QCOMPARE(ReadAll(path), oldBytes);
}

QTEST_MAIN(tst_frmSave)
#include "tst_frmSave.moc"
