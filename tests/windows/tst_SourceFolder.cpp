// Where the add window's "..." dialogs open: the folder of what was chosen there last, kept
// for the next run.

#include "windows/SourceFolder.h"

#include <QSettings>
#include <QTest>

using namespace velorin;

class tst_SourceFolder : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings().clear(); }
    void nothingChosenYet() { QCOMPARE(LastSourceFolder(), QString()); }
    void folderOfTheLastChoice_data();
    void folderOfTheLastChoice();
};

void tst_SourceFolder::folderOfTheLastChoice_data()
{
    QTest::addColumn<QStringList>("chosen");  // in order
    QTest::addColumn<QString>("folder");

    QTest::newRow("an image") << QStringList{"/media/images/disc one.iso"} << "/media/images";
    QTest::newRow("a folder") << QStringList{"/home/ana/Backups/2024"} << "/home/ana/Backups";
    QTest::newRow("the last of several") << QStringList{"/a/b/x.iso", "/c/d/y.iso"} << "/c/d";
    QTest::newRow("odd names") << QStringList{"/tmp/Čćž 'q\"/ä b.iso"} << "/tmp/Čćž 'q\"";
}

void tst_SourceFolder::folderOfTheLastChoice()
{
    QFETCH(QStringList, chosen);
    QFETCH(QString, folder);
    for (const QString& path : chosen)
        RememberSourceFolder(path);
    QCOMPARE(LastSourceFolder(), folder);
    // Read from the settings, as the next run reads it.
    QSettings().sync();
    QCOMPARE(QSettings().value(kSourceFolderKey).toString(), folder);
}

QTEST_GUILESS_MAIN(tst_SourceFolder)
#include "tst_SourceFolder.moc"
