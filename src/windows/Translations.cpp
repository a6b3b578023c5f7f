#include "windows/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace velorin {

Translations::Translations(const QLocale& locale)
{
    // QTranslator::load tries each of the locale's UI languages in turn (de_AT, then de, ...).
    ownLoaded_ = own_.load(locale, QStringLiteral("velorin"), QStringLiteral("_"),
                           QStringLiteral(":/velorin/translations"));
    if (!ownLoaded_)
        return;
    QCoreApplication::installTranslator(&own_);
    // Qt's own texts only beside Velorin's: a German "Abbrechen" next to English menus would
    // be worse than either.
    qtLoaded_ = qt_.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (qtLoaded_)
        QCoreApplication::installTranslator(&qt_);
}

Translations::~Translations()
{
    if (qtLoaded_)
        QCoreApplication::removeTranslator(&qt_);
    if (ownLoaded_)
        QCoreApplication::removeTranslator(&own_);
}

}  // namespace velorin
