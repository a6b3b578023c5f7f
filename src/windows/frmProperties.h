#pragma once
// A disc's properties: what the catalogue knows of it (label, when added, what it was read
// from, the medium's identifiers, entries, size, folders that could not be read) and its note,
// the one thing here the user edits. The dialog only shows and collects; whoever opened it
// saves the note.

#include "catalog/DiscRecord.h"

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QFormLayout;
class QPlainTextEdit;

namespace velorin {

class frmProperties : public QDialog {
    Q_OBJECT
public:
    explicit frmProperties(const DiscRecord& disc, QWidget* parent = nullptr);

    // The note as it stands in the editor.
    QString Note() const;

private:
    void AddRow(const char* name, const QString& caption, const QString& value);

    QFormLayout* form_;
    QPlainTextEdit* txtNote_;
    QDialogButtonBox* buttons_;
};

}  // namespace velorin
