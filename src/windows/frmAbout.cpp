/*
 * Builds the modal About box: a fixed-size dialog with the logo on the left, a read-only text box
 * on the right filled from AboutText, and an OK button. ShowAbout creates the dialog on the stack
 * and runs exec, so it returns only after the dialog has been closed.
 */
#include "windows/frmAbout.h"

#include "base/ProgramTitle.h"
#include "Pictures.h"
#include "windows/WindowLayout.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

namespace velorin {
namespace {

}  // namespace

QString frmAbout::AboutText()
{
    const QString lineEnd = QStringLiteral("\r\n");
    const QString hyphens(62, QLatin1Char('-'));
    QString text;
    // Fourteen lines in all: the title, the purpose and the note on components, each followed by a
    // rule of hyphens with an empty line on each side.
    for (const QString& line :
         {kProgramTitle + QStringLiteral(", ") + QStringLiteral("27.07.2006"),
          QString(), hyphens, QString(),
          QStringLiteral("Simple & small tool for cataloging your CD/DVDs and"),
          QStringLiteral("saving CD/DVD content to single file."), QString(), hyphens, QString(),
          QStringLiteral("Program use:"), QStringLiteral("There is no third party components"),
          QString(), hyphens, QString()}) {
        text += line;
        text += lineEnd;
    }
    return text;
}

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFont(WindowFont());
    setFixedSize(Px(6975), Px(4695));

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(QPixmap(pictures::kLogo));
    imgLogo->setGeometry(0, 0, Px(2460), Px(4710));

    Text = new QTextEdit(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setGeometry(Px(2555), Px(120), Px(4335), Px(3855));
    Text->setReadOnly(true);
    Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Gives the read-only box the button colour as its background instead of the usual input
    // colour.
    QPalette palette = Text->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    Text->setPalette(palette);
    // The text is set before the alignment below, which reaches only the blocks already in the
    // document.
    Text->setPlainText(AboutText());
    QTextCursor all(Text->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // Merging changes only the alignment and keeps each block's other formatting.
    all.mergeBlockFormat(centred);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(Px(5640), Px(4200), Px(1215), Px(375));
    // As default button, Enter presses OK, which accepts the dialog and so ends exec in ShowAbout.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void ShowAbout(QWidget* parent)
{
    frmAbout form(parent);
    form.exec();
}

}  // namespace velorin
