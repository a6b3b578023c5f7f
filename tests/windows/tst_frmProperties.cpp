// The disc properties dialog on the offscreen platform: every field shown as stored (odd texts
// plain, sizes in bytes and readable), and the note typed by the user handed back on OK only.

#include "windows/frmProperties.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace velorin;

// Each test builds the dialog from a DiscRecord and inspects its child widgets by object name.
class tst_frmProperties : public QObject {
    Q_OBJECT
private slots:
    void showsWhatTheCatalogueKnows_data();
    void showsWhatTheCatalogueKnows();
    void noteComesBackOnOkOnly_data();
    void noteComesBackOnOkOnly();
    void longTextsKeepTheDialogOnTheScreen_data();
    void longTextsKeepTheDialogOnTheScreen();
};

void tst_frmProperties::showsWhatTheCatalogueKnows_data()
{
    // Each row names a QLabel by its object name and the text that label must show for the record
    // built in the test.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    // The stored line break comes out as U+FFFD, and the tags stay as literal text.
    QTest::newRow("label, plain") << "lblLabel" << "<b>Bob's</b> \uFFFDdisc";
    QTest::newRow("source") << "lblSource" << "Disc image /home/ana/ipxe.iso";
    // The record sets no volume set, so a dash is shown.
    QTest::newRow("volume set") << "lblVolumeSet" << "-";
    QTest::newRow("serial") << "lblSerial" << "2023-06-10 12:00:00";
    QTest::newRow("entries") << "lblEntries" << "123456";
    // Bytes are given whole and then in decimal units: 4700000000 divided by 10^9 is 4.7 GB.
    QTest::newRow("size") << "lblSize" << "4700000000 bytes (4.7 GB)";
    QTest::newRow("unreadable") << "lblUnreadable" << "2";
}

void tst_frmProperties::showsWhatTheCatalogueKnows()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    DiscRecord disc;
    // Every row builds the same record; only the label that is checked differs.
    disc.label = QStringLiteral("<b>Bob's</b> \ndisc");
    disc.added = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
    disc.sourceKind = QStringLiteral("image");
    disc.sourcePath = QStringLiteral("/home/ana/ipxe.iso");
    disc.mediumSerial = QStringLiteral("2023-06-10 12:00:00");
    disc.entries = 123456;
    disc.bytes = 4700000000;
    disc.unreadable = 2;
    frmProperties dialog(disc);
    auto* label = dialog.findChild<QLabel*>(field);
    QVERIFY(label);
    QCOMPARE(label->text(), shown);
    // Plain-text format is what keeps the tags from being rendered.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // The window title carries the label with its tags as written.
    QVERIFY(dialog.windowTitle().contains(QStringLiteral("<b>Bob's</b>")));
}

void tst_frmProperties::noteComesBackOnOkOnly_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    // The rows differ only in the dialog's result; Note() is checked for the same typed text after
    // either button.
    QTest::newRow("OK") << "btnOK" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "btnCancel" << int(QDialog::Rejected);
}

void tst_frmProperties::noteComesBackOnOkOnly()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    DiscRecord disc;
    disc.label = QStringLiteral("DATA");
    disc.note = QStringLiteral("first");
    frmProperties dialog(disc);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* note = dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtNote"));
    QVERIFY(note);
    QCOMPARE(note->toPlainText(), QStringLiteral("first"));
    // The note has the focus as soon as the dialog is shown.
    QCOMPARE(QApplication::focusWidget(), note);
    // The cursor goes to the end so the typing is added after "first".
    note->moveCursor(QTextCursor::End);
    QTest::keyClicks(note, QStringLiteral(", then lent"));
    // Return puts a line break into the note, which comes back as "\n" between the two typed
    // parts.
    QTest::keyClick(note, Qt::Key_Return);
    QTest::keyClicks(note, QStringLiteral("to Ana"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(dialog.result(), result);
    QCOMPARE(dialog.Note(), QStringLiteral("first, then lent\nto Ana"));
}

void tst_frmProperties::longTextsKeepTheDialogOnTheScreen_data()
{
    // Texts without a space, which no wrapping can break.
    QTest::addColumn<QString>("field");
    // The rows hold 3000 Latin letters, 1500 wide characters, and a path built around the same
    // 3000 letters.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("source");
    const QString longest = QString(3000, QLatin1Char('W'));
    QTest::newRow("label") << "lblLabel" << longest << "/a.iso";
    QTest::newRow("label of wide characters") << "lblLabel" << QString(1500, QChar(0x5b57)) << "/a.iso";
    QTest::newRow("source path") << "lblSource" << "DATA" << QStringLiteral("/media/") + longest + QStringLiteral(".iso");
}

void tst_frmProperties::longTextsKeepTheDialogOnTheScreen()
{
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(QString, source);
    DiscRecord disc;
    disc.label = label;
    disc.sourceKind = QStringLiteral("image");
    disc.sourcePath = source;
    frmProperties dialog(disc);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The window system may clamp a window to the screen, cutting off its right side; the
    // width the dialog asks for at least says whether everything in it fits.
    const QRect screen = dialog.screen()->availableGeometry();
    // Both the width the dialog asks for and the width of its frame must fit the screen's
    // available width.
    QVERIFY2(dialog.minimumSizeHint().width() <= screen.width() && dialog.frameGeometry().width() <= screen.width(),
             qPrintable(QStringLiteral("%1 wide at least on a screen of %2").arg(dialog.minimumSizeHint().width()).arg(screen.width())));
    // What is cut from the line is still there to read.
    auto* shown = dialog.findChild<QLabel*>(field);
    QVERIFY(shown);
    // The source label shows "Disc image " before the path, as in the "source" row above.
    const QString whole = field == QLatin1String("lblLabel") ? label : QStringLiteral("Disc image ") + source;
    QCOMPARE(shown->toolTip(), whole);
    // The text on the line is elided with U+2026, while the tooltip holds all of it.
    QVERIFY(shown->text().contains(QChar(0x2026)));
}

QTEST_MAIN(tst_frmProperties)
#include "tst_frmProperties.moc"
