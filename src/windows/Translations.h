#pragma once
// The window texts in the user's language: Velorin's own translation, compiled into the program,
// and Qt's texts for its standard dialogs and buttons from Qt's installed translations. Both are
// installed on the application while this object lives and removed when it goes. A language with
// no translation of Velorin's (English among them) installs nothing, so every text stays as written.

#include <QLocale>
#include <QTranslator>

namespace velorin {

class Translations {
public:
    explicit Translations(const QLocale& locale);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // Whether Velorin's own texts are translated for the locale.
    bool Loaded() const { return ownLoaded_; }

private:
    QTranslator own_;
    QTranslator qt_;
    bool ownLoaded_ = false;
    bool qtLoaded_ = false;
};

}  // namespace velorin
