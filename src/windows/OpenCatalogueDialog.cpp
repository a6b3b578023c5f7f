/*
 * Builds the Open Catalogue dialog: a line edit holding the current location, a Browse button that
 * fills it from a file dialog, and Open and Cancel buttons bound to accept and reject. Location()
 * is the trimmed text, which Browse also reads to pick where the file dialog starts. The dialog
 * opens nothing itself.
 */
#include "windows/OpenCatalogueDialog.h"

#include "base/ProgramTitle.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

OpenCatalogueDialog::OpenCatalogueDialog(const QString& current, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OpenCatalogueDialog"));
    setWindowTitle(tr("Open Catalogue"));
    auto* prompt = new QLabel(tr("A catalogue file, or a catalogue on a PostgreSQL server\n"
                                 "(postgresql://user@host/database or service=name):"),
                              this);
    txtLocation_ = new QLineEdit(current, this);
    txtLocation_->setObjectName(QStringLiteral("txtLocation"));
    txtLocation_->setMinimumWidth(420);
    // Selected whole, so the first key typed replaces the proposed location rather than adding to
    // it.
    txtLocation_->selectAll();
    prompt->setBuddy(txtLocation_);
    auto* browse = new QPushButton(tr("&Browse…"), this);
    browse->setObjectName(QStringLiteral("btnBrowse"));
    // Browse is kept from becoming the default button when it has focus, so Enter still means
    // Open.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &OpenCatalogueDialog::Browse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* line = new QHBoxLayout;
    line->addWidget(txtLocation_, 1);
    line->addWidget(browse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(line);
    layout->addWidget(buttons);
    // The dialog stays at its layout's size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString OpenCatalogueDialog::Location() const
{
    return txtLocation_->text().trimmed();
}

void OpenCatalogueDialog::Browse()
{
    // Start where the file named now is, when it names one.
    const QString named = Location();
    // A server location or an empty field starts the file dialog in the home folder; a file starts
    // it in that file's folder, so "C:\data\cat.db" starts in "C:/data".
    const QString start = named.isEmpty() || named.contains(QLatin1String("://")) || named.startsWith(QLatin1String("service="))
                              ? QDir::homePath()
                              : QFileInfo(named).absolutePath();
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Open Catalogue"), start,
                                                        tr("Catalogues (*.db);;All files (*)"));
    // A cancelled file dialog gives an empty name, which leaves the typed location as it was.
    if (!chosen.isEmpty())
        txtLocation_->setText(QDir::toNativeSeparators(chosen));
}

}  // namespace velorin
