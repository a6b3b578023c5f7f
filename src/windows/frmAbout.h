#pragma once
// Help > About: the logo on the left, the program's name, date and purpose on the right,
// and an OK button that closes it.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTextEdit;

namespace velorin {

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // The text of the box exactly as built, every line ending in CR LF; the box itself shows
    // the lines as paragraphs.
    static QString AboutText();

private:
    QLabel* imgLogo = nullptr;
    QTextEdit* Text = nullptr;
    QPushButton* btnOK = nullptr;
};

// The About command: shows the window modally and returns when it has closed.
void ShowAbout(QWidget* parent);

}  // namespace velorin
