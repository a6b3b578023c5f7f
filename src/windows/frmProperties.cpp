/*
 * Builds a modal dialog that shows one disc's stored facts, read-only, above an editable note with
 * OK and Cancel buttons. The constructor fills a form layout row by row through AddRow, which
 * makes every value printable and cuts overlong ones to fit the screen. Facts taken from the
 * disc's table of contents add rows after the fixed ones. Note() returns the note field's text,
 * changed or not.
 */
#include "windows/frmProperties.h"

#include "catalog/CatalogEntry.h"
#include "files/CdImage.h"
#include "windows/Dialogs.h"
#include "catalog/TextForms.h"
#include "windows/WindowLayout.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace velorin {
namespace {

// Turns the stored source kind into a sentence with its path; any other kind, an empty one
// included, gets the "not known" text.
QString SourceText(const DiscRecord& disc)
{
    if (disc.sourceKind == QLatin1String("drive"))
        return frmProperties::tr("Drive %1").arg(disc.sourcePath);
    if (disc.sourceKind == QLatin1String("image"))
        return frmProperties::tr("Disc image %1").arg(disc.sourcePath);
    if (disc.sourceKind == QLatin1String("folder"))
        return frmProperties::tr("Folder %1").arg(disc.sourcePath);
    return frmProperties::tr("Not known (added by an older version)");
}

// Empty facts show as "-", so no row looks blank.
QString OrNone(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

}  // namespace

// The window flags leave only a title bar and a close button.
frmProperties::frmProperties(const DiscRecord& disc, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmProperties"));
    setWindowTitle(tr("Properties of %1").arg(PrintableText(disc.label)));
    setFont(WindowFont());
    setModal(true);

    form_ = new QFormLayout;
    form_->setLabelAlignment(Qt::AlignLeft);
    AddRow("lblLabel", tr("Label:"), disc.label);
    // A stored time that is not valid reads as "not known"; any other is shown in local time to
    // the minute.
    AddRow("lblAdded", tr("Added:"),
           disc.added.isValid() ? disc.added.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                : tr("Not known (added by an older version)"));
    AddRow("lblSource", tr("Source:"), SourceText(disc));
    AddRow("lblVolumeSet", tr("Volume set:"), OrNone(disc.volumeSet));
    AddRow("lblCreated", tr("Medium created:"), OrNone(disc.mediumCreated));
    AddRow("lblSerial", tr("Medium serial:"), OrNone(disc.mediumSerial));
    AddRow("lblEntries", tr("Entries:"), DecimalText(disc.entries));
    AddRow("lblSize", tr("Total size:"),
           tr("%1 bytes (%2)").arg(DecimalText(disc.bytes), ReadableSize(disc.bytes)));
    AddRow("lblUnreadable", tr("Folders not read:"), DecimalText(disc.unreadable));
    // Rows from the table of contents come after the fixed rows and all share the object name
    // "lblCd".
    for (const auto& [caption, value] : CdImage::FactsOf(disc.toc, disc.sourcePath, disc.mediumSerial))
        AddRow("lblCd", caption, value);

    txtNote_ = new QPlainTextEdit(this);
    txtNote_->setObjectName(QStringLiteral("txtNote"));
    txtNote_->setPlainText(disc.note);
    txtNote_->setTabChangesFocus(true);
    txtNote_->setFixedHeight(Px(1200));
    form_->addRow(tr("&Note:"), txtNote_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->setObjectName(QStringLiteral("buttons"));
    buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addWidget(buttons_);
    setMinimumWidth(Px(6000));
    // Focus starts in the note, the only field that can be edited.
    txtNote_->setFocus();
}

void frmProperties::AddRow(const char* name, const QString& caption, const QString& value)
{
    // Texts from a medium may hold anything: shown plain, never as rich text, and selectable
    // so that a serial or a path can be copied.
    // A label or a path of thousands of characters without a space cannot wrap: cut in the
    // middle to half the screen's width, the whole text in its tooltip, it leaves the dialog
    // narrower than the screen.
    const QString shown = PrintableText(value);
    // The screen of the parent window, or the primary one when there is no parent.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // Half the screen's usable width: on a screen 1920 pixels wide a value may take up to 960.
    // With no screen at all, the limit is the dialog's minimum width.
    const int widest = screen ? screen->availableGeometry().width() / 2 : Px(6000);
    const QString fitted = QFontMetrics(font()).elidedText(shown, Qt::ElideMiddle, widest);
    auto* label = new QLabel(fitted, this);
    // Only a cut text gets a tooltip, which holds the whole printable text.
    if (fitted != shown)
        label->setToolTip(shown);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    form_->addRow(caption, label);
}

// Only the note is read back from the dialog; every other row is for display.
QString frmProperties::Note() const
{
    return txtNote_->toPlainText();
}

}  // namespace velorin
