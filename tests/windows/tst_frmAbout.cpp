/*
 * Tests the About dialog against fixed expectations: the exact bytes of its text, its window
 * geometry and flags, and how its widgets look and behave. Each test builds its own form and finds
 * child widgets by object name, so renaming "imgLogo", "Text" or "btnOK" breaks these tests. The
 * last test checks the static ShowAbout entry point. A zero-delay timer closes the modal window
 * from inside its event loop.
 */
#include "windows/frmAbout.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

using namespace velorin;

class tst_frmAbout : public QObject {
    Q_OBJECT
private slots:
    void textByteForByte();
    void layout();
    void textIsShownCentredAndReadOnly();
    void okCloses();
    void showAboutReturnsWhenClosed();
};

void tst_frmAbout::textByteForByte()
{
    // Separator line of 62 hyphens, repeated three times in the expected text with CRLF endings.
    const QByteArray hyphens(62, '-');
    const QByteArray expected = "Velorin 1.0 RC1, 27.07.2006\r\n"
                                "\r\n" + hyphens + "\r\n"
                                "\r\n"
                                "Simple & small tool for cataloging your CD/DVDs and\r\n"
                                "saving CD/DVD content to single file.\r\n"
                                "\r\n" + hyphens + "\r\n"
                                "\r\n"
                                "Program use:\r\n"
                                "There is no third party components\r\n"
                                "\r\n" + hyphens + "\r\n"
                                "\r\n";
    QCOMPARE(frmAbout::AboutText().toUtf8(), expected);
    // Fourteen CRLF pairs: one after each of the fourteen lines, including the blank ones.
    QCOMPARE(frmAbout::AboutText().count(QStringLiteral("\r\n")), 14);
    // Built afresh, the same every time.
    QCOMPARE(frmAbout::AboutText(), frmAbout::AboutText());
}

void tst_frmAbout::layout()
{
    frmAbout form;
    QCOMPARE(form.windowTitle(), QStringLiteral("About"));
    QCOMPARE(form.size(), QSize(465, 313));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    // The title bar is customised to drop the close, minimise and maximise buttons, which leaves
    // OK as the way out.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));

    auto* logo = form.findChild<QLabel*>(QStringLiteral("imgLogo"));
    QVERIFY(logo);
    QCOMPARE(logo->geometry(), QRect(0, 0, 164, 314));
    QCOMPARE(logo->pixmap().size(), QSize(164, 314));

    auto* text = form.findChild<QTextEdit*>(QStringLiteral("Text"));
    QVERIFY(text);
    QCOMPARE(text->geometry(), QRect(170, 8, 289, 257));
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The text box background is set to the form's button colour.
    QCOMPARE(text->palette().color(QPalette::Base), form.palette().color(QPalette::Button));

    auto* ok = form.findChild<QPushButton*>(QStringLiteral("btnOK"));
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(376, 280, 81, 25));
}

void tst_frmAbout::textIsShownCentredAndReadOnly()
{
    frmAbout form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* text = form.findChild<QTextEdit*>(QStringLiteral("Text"));
    QVERIFY(text);

    // The box shows the fourteen lines as paragraphs, and an empty one after the last line end.
    const QString shown = frmAbout::AboutText().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(text->toPlainText(), shown);
    // Fourteen line ends make fourteen paragraphs, and the empty text after the last one is a
    // fifteenth block.
    QCOMPARE(text->document()->blockCount(), 15);
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
        QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    QVERIFY(text->isReadOnly());
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    // Typing at the end, backspacing and deleting at the start are all tried, and the comparison
    // below requires that none of them changed the text.
    QTest::keyClicks(text, QStringLiteral("typed"));
    QTest::keyClick(text, Qt::Key_Backspace);
    text->moveCursor(QTextCursor::Start);
    QTest::keyClick(text, Qt::Key_Delete);
    QCOMPARE(text->toPlainText(), shown);

    // The scroll bar shows even when the whole text fits.
    QTRY_VERIFY(text->verticalScrollBar()->isVisible());
}

void tst_frmAbout::okCloses()
{
    frmAbout form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* ok = form.findChild<QPushButton*>(QStringLiteral("btnOK"));
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!form.isVisible());
    // Closing through OK must end the dialog as accepted, not rejected.
    QCOMPARE(form.result(), int(QDialog::Accepted));
}

void tst_frmAbout::showAboutReturnsWhenClosed()
{
    bool sawWindow = false;
    // The zero-delay timer fires inside ShowAbout's modal loop. If no frmAbout is the active modal
    // widget, sawWindow stays false and the test fails. Otherwise clicking OK ends the loop so the
    // call below can return.
    QTimer::singleShot(0, this, [&sawWindow] {
        auto* form = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
        if (!form)
            return;
        sawWindow = form->isModal() && form->isVisible();
        if (auto* ok = form->findChild<QPushButton*>(QStringLiteral("btnOK")))
            ok->click();
    });
    ShowAbout(nullptr);
    QVERIFY(sawWindow);
}

QTEST_MAIN(tst_frmAbout)
#include "tst_frmAbout.moc"
