#pragma once
// File > Open Catalogue…: where the catalogue to open is, typed (a file, or a PostgreSQL server
// as postgresql://… or service=…) or picked with the file dialog behind Browse…. The dialog
// only asks; whoever opened it opens the catalogue.

#include <QDialog>
#include <QString>

class QLineEdit;

namespace velorin {

class OpenCatalogueDialog : public QDialog {
    Q_OBJECT
public:
    // Proposes `current`, the catalogue open now.
    explicit OpenCatalogueDialog(const QString& current, QWidget* parent = nullptr);

    // The location as it stands, without spaces around it.
    QString Location() const;

private:
    void Browse();

    QLineEdit* txtLocation_;
};

}  // namespace velorin
