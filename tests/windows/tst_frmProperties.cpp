// The disc properties dialog on the offscreen platform: every field shown as stored (odd texts
// plain, sizes in bytes and readable), and the note typed by the user handed back on OK only.

#include "frmProperties.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace velorin;

class tst_frmProperties : public QObject {
    Q_OBJECT
private slots:
    void showsWhatTheCatalogueKnows_data();
    void showsWhatTheCatalogueKnows();
    void noteComesBackOnOkOnly_data();
    void noteComesBackOnOkOnly();
};

void tst_frmProperties::showsWhatTheCatalogueKnows_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    QTest::newRow("label, plain") << "lblLabel" << "<b>Bob's</b> \uFFFDdisc";
    QTest::newRow("source") << "lblSource" << "Disc image /home/ana/ipxe.iso";
    QTest::newRow("volume set") << "lblVolumeSet" << "-";
    QTest::newRow("serial") << "lblSerial" << "2023-06-10 12:00:00";
    QTest::newRow("entries") << "lblEntries" << "123456";
    QTest::newRow("size") << "lblSize" << "4700000000 bytes (4.7 GB)";
    QTest::newRow("unreadable") << "lblUnreadable" << "2";
}

void tst_frmProperties::showsWhatTheCatalogueKnows()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    DiscRecord disc;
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
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(dialog.windowTitle().contains(QStringLiteral("<b>Bob's</b>")));
}

void tst_frmProperties::noteComesBackOnOkOnly_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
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
    QCOMPARE(QApplication::focusWidget(), note);
    note->moveCursor(QTextCursor::End);
    QTest::keyClicks(note, QStringLiteral(", then lent"));
    QTest::keyClick(note, Qt::Key_Return);
    QTest::keyClicks(note, QStringLiteral("to Ana"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(dialog.result(), result);
    QCOMPARE(dialog.Note(), QStringLiteral("first, then lent\nto Ana"));
}

QTEST_MAIN(tst_frmProperties)
#include "tst_frmProperties.moc"
