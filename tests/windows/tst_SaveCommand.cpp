/*
 * Tests SaveCommand, which asks whether to save the selected disc's listing to a text file, shows
 * a Save As dialog and writes the report there. initTestCase builds one catalogue, holding a
 * labelled disc and an unlabelled one, and every test opens its own store on it. init empties the
 * report folder and sets the export globals to known earlier values, so a test that stops early
 * can check that nothing was written and nothing was changed. RecordingDialogs hands back the
 * queued answers in turn and records each dialog call, and the tests compare those calls by kind,
 * text, style, title, filter and proposed name.
 */
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "InsertEntry.h"
#include "RecordingDialogs.h"
#include "TestFiles.h"
#include "windows/KonstantePromjenjive.h"
#include "windows/SaveCommand.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velorin;
using namespace velorin::testing;
using Kind = RecordingDialogs::Kind;
namespace globals = velorin::KonstantePromjenjive;

namespace {

// Earlier export values that init puts back before each test; only a completed save may replace
// them.
const QString kOldVolume = QStringLiteral("previous disc");
const QString kOldFile = QStringLiteral("/previous/report.txt");

}  // namespace

class tst_SaveCommand : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void nothingSelectedIsRefused();
    void stopsWithoutWriting_data();
    void stopsWithoutWriting();
    void savesTheSelectedDisc_data();
    void savesTheSelectedDisc();

private:
    QStringList ReportFolder() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The folder reports are written into; ReportFolder lists it, hidden entries included, so any
    // stray file shows.
    QTemporaryDir dir_;
    // Holds the catalogue built once in initTestCase; every test reads that same database.
    QTemporaryDir catalogueDir_;
    QString cataloguePath_;
};

void tst_SaveCommand::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(catalogueDir_.isValid());
    cataloguePath_ = catalogueDir_.filePath(QStringLiteral("Velorin.db"));
    SqliteCatalogStore store(cataloguePath_);
    // One disc labelled DATA and one with a null label, each holding a single 120-byte readme.txt;
    // the label fills two fields of the entry.
    for (const QString& label : {QStringLiteral("DATA"), QString()}) {
        auto inserted = InsertEntry(store, 
            CatalogEntry{label, QStringLiteral("readme.txt"), kFileType, label, 0, 120, 0, {}, {}});
        QVERIFY2(inserted.ok(), qPrintable(inserted.error()));
    }
}

void tst_SaveCommand::init()
{
    // Removing and recreating the folder leaves it empty for each test, whatever an earlier row
    // wrote.
    QVERIFY(QDir(dir_.path()).removeRecursively());
    QVERIFY(QDir().mkpath(dir_.path()));
    globals::ExportVolume = kOldVolume;
    globals::ExportFile = kOldFile;
}

void tst_SaveCommand::nothingSelectedIsRefused()
{
    SqliteCatalogStore store(cataloguePath_);
    RecordingDialogs dialogs;
    dialogs.messageAnswers = {kAnswerYes};
    dialogs.saveAnswers = {dir_.filePath(QStringLiteral("x"))};

    // With an empty volume and false, only the critical message is shown; the Yes answer and the
    // file name queued above are never used.
    SaveCommand(store, dialogs).Run(QString(), false, nullptr);

    QCOMPARE(dialogs.calls.size(), size_t(1));
    QCOMPARE(dialogs.calls[0].kind, Kind::Message);
    QCOMPARE(dialogs.calls[0].text, QStringLiteral("Please select CD/DVD!"));
    QCOMPARE(dialogs.calls[0].style, int(kCritical));
    QCOMPARE(globals::ExportVolume, kOldVolume);
    QCOMPARE(globals::ExportFile, kOldFile);
    QVERIFY(ReportFolder().isEmpty());
}

void tst_SaveCommand::stopsWithoutWriting_data()
{
    QTest::addColumn<MessageAnswer>("answer");
    QTest::addColumn<bool>("dialogShown");  // and then cancelled

    // No closes the question, and an Ok answer counts as anything other than Yes; in both rows the
    // Save As dialog is never shown.
    QTest::newRow("answer No") << kAnswerNo << false;
    QTest::newRow("question closed otherwise") << kAnswerOk << false;
    QTest::newRow("Save As cancelled") << kAnswerYes << true;
}

void tst_SaveCommand::stopsWithoutWriting()
{
    QFETCH(MessageAnswer, answer);
    QFETCH(bool, dialogShown);

    SqliteCatalogStore store(cataloguePath_);
    RecordingDialogs dialogs;
    dialogs.messageAnswers = {answer};
    // A null file name from the Save As dialog stands for a cancelled dialog.
    dialogs.saveAnswers = {std::nullopt};

    SaveCommand(store, dialogs).Run(QStringLiteral("DATA"), true, nullptr);

    // Two calls only when Yes led on to the Save As dialog; otherwise the question is the only
    // call.
    QCOMPARE(dialogs.calls.size(), size_t(dialogShown ? 2 : 1));
    QCOMPARE(dialogs.calls[0].kind, Kind::Message);
    QCOMPARE(dialogs.calls[0].text, QStringLiteral("Would you like save content of DATA to TXT file?"));
    QCOMPARE(dialogs.calls[0].style, int(kYesNo));
    if (dialogShown)
        QCOMPARE(dialogs.calls[1].kind, Kind::SaveFileName);
    QCOMPARE(globals::ExportVolume, kOldVolume);
    QCOMPARE(globals::ExportFile, kOldFile);
    QVERIFY(ReportFolder().isEmpty());
}

void tst_SaveCommand::savesTheSelectedDisc_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("chosenName");  // empty: the name proposed
    QTest::addColumn<QString>("question");

    QTest::newRow("proposed name, no extension")
        << QStringLiteral("DATA") << QString()
        << QStringLiteral("Would you like save content of DATA to TXT file?");
    QTest::newRow("chosen name kept as typed")
        << QStringLiteral("DATA") << QStringLiteral("catalogue.TXT")
        << QStringLiteral("Would you like save content of DATA to TXT file?");
    QTest::newRow("disc without a label")
        << QString() << QStringLiteral("unnamed disc")
        << QStringLiteral("Would you like save content of  to TXT file?");
}

void tst_SaveCommand::savesTheSelectedDisc()
{
    QFETCH(QString, label);
    QFETCH(QString, chosenName);
    QFETCH(QString, question);

    SqliteCatalogStore store(cataloguePath_);
    // The user takes the proposed name (the label) or types another one.
    const QString expectedPath = dir_.filePath(chosenName.isEmpty() ? label : chosenName);
    RecordingDialogs dialogs;
    dialogs.messageAnswers = {kAnswerYes};
    dialogs.saveAnswers = {expectedPath};

    SaveCommand(store, dialogs).Run(label, true, nullptr);

    // The question and the Save As dialog, and no failure.
    QCOMPARE(dialogs.calls.size(), size_t(2));
    QCOMPARE(dialogs.calls[0].kind, Kind::Message);
    QCOMPARE(dialogs.calls[0].text, question);
    QCOMPARE(dialogs.calls[0].style, int(kYesNo));
    QCOMPARE(dialogs.calls[1].kind, Kind::SaveFileName);
    QCOMPARE(dialogs.calls[1].title, QStringLiteral("Save CD Content"));
    QCOMPARE(dialogs.calls[1].filter, QStringLiteral("Text File (*.txt)"));
    // The name proposed is the bare label, with no .txt added; for the unlabelled disc it is
    // empty.
    QCOMPARE(dialogs.calls[1].proposed, label);

    QCOMPARE(globals::ExportFile, expectedPath);
    QCOMPARE(globals::ExportVolume, label);
    // Exactly one file, under the chosen name as given, so no .txt is appended to "DATA".
    QCOMPARE(ReportFolder(), QStringList{QFileInfo(expectedPath).fileName()});
    // The report has CRLF line ends: a header, the disc name, then one block per entry, where the
    // root parent is shown as a single backslash.
    QCOMPARE(ReadAll(expectedPath),
             QByteArray("Velorin 1.0\r\n\r\nCD/DVD Name: ") + label.toUtf8() +
                 "\r\n\r\n         Name: readme.txt\r\n         Type: File\r\n"
                 "         Parent: \\\r\n         Size: 120\r\n\r\n");
}

QTEST_MAIN(tst_SaveCommand)
#include "tst_SaveCommand.moc"
