// The window texts in German under a German locale, with Qt's own texts beside them; the
// English texts untouched under any other locale; and a German text for every text the
// windows' sources hand to tr(), as lupdate finds them today.

#include "MainWindowTest.h"
#include "windows/SaveCommand.h"
#include "windows/Translations.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace velorin;

class tst_Translations : public testing::MainWindowTest {
    Q_OBJECT

private slots:
    void init() { Begin(); }
    void cleanup() { End(); }

    void windowTextsFollowTheLocale_data();
    void windowTextsFollowTheLocale();
    void englishComesBackWhenTheTranslationGoes();
    void everyTextHasAGermanTranslation();
};

void tst_Translations::windowTextsFollowTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("fileMenu");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("saveKeys");  // Qt's own text for the Ctrl key
    QTest::addColumn<QString>("treeName");
    QTest::addColumn<QString>("notSelected");

    const QString english[] = {QStringLiteral("&File"), QStringLiteral("Save"), QStringLiteral("Ctrl+S"),
                               QStringLiteral("Discs and folders"), QStringLiteral("Please select CD/DVD!")};
    const QString german[] = {QStringLiteral("&Datei"), QStringLiteral("Speichern"), QStringLiteral("Strg+S"),
                              QStringLiteral("CDs/DVDs und Ordner"), QStringLiteral("Bitte eine CD/DVD auswählen!")};
    const auto row = [](const char* name, const char* locale, bool loaded, const QString (&texts)[5]) {
        QTest::newRow(name) << QString::fromLatin1(locale) << loaded << texts[0] << texts[1] << texts[2]
                            << texts[3] << texts[4];
    };
    row("de_DE", "de_DE", true, german);
    row("de_AT falls back to de", "de_AT", true, german);
    row("de_CH", "de_CH", true, german);
    row("en_US", "en_US", false, english);
    row("en_GB", "en_GB", false, english);
    row("C", "C", false, english);
    row("fr_FR, no translation", "fr_FR", false, english);
}

void tst_Translations::windowTextsFollowTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(bool, loaded);
    QFETCH(QString, fileMenu);
    QFETCH(QString, save);
    QFETCH(QString, saveKeys);
    QFETCH(QString, treeName);
    QFETCH(QString, notSelected);

    const Translations translations{QLocale(locale)};
    QCOMPARE(translations.Loaded(), loaded);

    frmMain& w = Open();
    const QList<QAction*> menus = w.menuBar()->actions();
    QVERIFY(!menus.isEmpty());
    QCOMPARE(menus.first()->text(), fileMenu);
    const auto* saveItem = w.findChild<QAction*>(QStringLiteral("mnuSave"));
    QVERIFY(saveItem != nullptr);
    QCOMPARE(saveItem->text(), save);
    QCOMPARE(saveItem->shortcut().toString(QKeySequence::NativeText), saveKeys);
    QCOMPARE(w.CDTreeView1()->accessibleName(), treeName);

    // A text of a command outside the window classes, shown in a message box.
    SaveCommand(Store(), dialogs_).Run(QString(), false, &w);
    QCOMPARE(dialogs_.MessageTexts(), QStringList{notSelected});
}

void tst_Translations::englishComesBackWhenTheTranslationGoes()
{
    {
        const Translations translations{QLocale(QLocale::German, QLocale::Germany)};
        QVERIFY(translations.Loaded());
        QCOMPARE(Open().menuBar()->actions().first()->text(), QStringLiteral("&Datei"));
        End();
    }
    QCOMPARE(Open().menuBar()->actions().first()->text(), QStringLiteral("&File"));
}

namespace {

struct Message {
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

QList<Message> ReadTs(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> messages;
    QString context;
    QXmlStreamReader xml(&file);
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            messages.append({context, {}, {}, true});
        } else if (xml.name() == u"source" && !messages.isEmpty()) {
            messages.last().source = xml.readElementText();
        } else if (xml.name() == u"translation" && !messages.isEmpty()) {
            const QStringView type = xml.attributes().value(QStringLiteral("type"));
            messages.last().finished = type.isEmpty();
            messages.last().translation = xml.readElementText();
        }
    }
    return messages;
}

// What a translation has to keep of its source: each %n placeholder and the number of
// keyboard accelerators (a single &, not a literal && and not the & of "Simple & small").
QStringList KeptParts(const QString& text)
{
    QStringList parts;
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    for (const auto& match : placeholder.globalMatch(text))
        parts << match.captured();
    parts.sort();
    static const QRegularExpression accelerator(QStringLiteral("(?<!&)&(?=[^&\\s])"));
    parts << QStringLiteral("accelerators %1").arg(text.count(accelerator));
    return parts;
}

}  // namespace

void tst_Translations::everyTextHasAGermanTranslation()
{
    // lupdate on a copy of the translation, so that a text added to the sources since the
    // translation was last brought up to date shows as unfinished here.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath(QStringLiteral("velorin_de.ts"));
    QVERIFY(QFile::copy(QStringLiteral(VELORIN_GERMAN_TS), ts));
    QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    lupdate.setWorkingDirectory(QStringLiteral(VELORIN_WINDOWS_SOURCES));
    lupdate.start(QStringLiteral(VELORIN_LUPDATE),
                  {QStringLiteral("-no-obsolete"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("-extensions"), QStringLiteral("cpp,h"),
                   // Headers are included by their layer's path ("windows/FindWindow.h").
                   QStringLiteral("-I"), QStringLiteral(".."), QStringLiteral("."),
                   QStringLiteral("-ts"), ts});
    QVERIFY(lupdate.waitForFinished(120000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

    const QList<Message> messages = ReadTs(ts);
    QVERIFY(!messages.isEmpty());
    QStringList faults;
    for (const Message& m : messages) {
        const QString where = m.context + QStringLiteral(": \"") + m.source + QLatin1Char('"');
        if (!m.finished || m.translation.isEmpty())
            faults << where + QStringLiteral(" has no German text");
        else if (KeptParts(m.translation) != KeptParts(m.source))
            faults << where + QStringLiteral(" loses a placeholder or an accelerator: ") + m.translation;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_Translations)
#include "tst_Translations.moc"
