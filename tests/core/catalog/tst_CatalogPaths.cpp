/*
 * Checks, row by row, three path rules of the catalogue: turning a scanned folder into a stored
 * parent path under a disc label, cutting the label back out of such a path, and turning a stored
 * parent into a path below the disc's root. Each *_data slot fills a table that the slot of the
 * same name fetches and compares one row at a time. The last pair feeds the first rule's output to
 * the other two, so the three rules have to agree on every path a scan can produce.
 */
#include "catalog/CatalogPaths.h"

#include <QTest>

using namespace velorin;

class tst_CatalogPaths : public QObject {
    Q_OBJECT
private slots:
    void parentPath_data();
    void parentPath();
    void volumeOfPath_data();
    void volumeOfPath();
    void relativeParent_data();
    void relativeParent();
    void rulesAgreeForScannedEntries_data();
    void rulesAgreeForScannedEntries();
};

// The first three characters of the folder are dropped without being read: "xyzA" gives "DATA\\A"
// just as "D:\\A" does. A folder of three characters or fewer leaves the bare label.
void tst_CatalogPaths::parentPath_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "DATA" << "D:\\" << "DATA";
    QTest::newRow("one level") << "DATA" << "D:\\Music" << "DATA\\Music";
    QTest::newRow("two levels") << "DATA" << "D:\\Music\\Live" << "DATA\\Music\\Live";
    QTest::newRow("empty path") << "DATA" << "" << "DATA";
    QTest::newRow("one char") << "DATA" << "X" << "DATA";
    QTest::newRow("two chars") << "DATA" << "D:" << "DATA";
    QTest::newRow("three chars, any content") << "DATA" << "abc" << "DATA";
    QTest::newRow("four chars") << "DATA" << "D:\\A" << "DATA\\A";
    QTest::newRow("prefix not looked at") << "DATA" << "xyzA" << "DATA\\A";
    // An empty label still gets the backslash before the folder, so the stored path starts with
    // "\\".
    QTest::newRow("empty label root") << "" << "D:\\" << "";
    QTest::newRow("empty label folder") << "" << "D:\\Music" << "\\Music";
    QTest::newRow("quote and non-ASCII") << "Mi'a Ž" << "E:\\Čaj's" << "Mi'a Ž\\Čaj's";
}

void tst_CatalogPaths::parentPath()
{
    QFETCH(QString, label);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(CatalogParentPath(label, folder), expected);
}

// The label is whatever comes before the first backslash, so a label that itself holds a backslash
// comes back cut short.
void tst_CatalogPaths::volumeOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare label") << "DATA" << "DATA";
    QTest::newRow("deep") << "DATA\\Music\\Live" << "DATA";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("no label") << "\\Music" << "";
    QTest::newRow("label holding a backslash is cut") << "AB\\CD" << "AB";
    QTest::newRow("trailing backslash") << "DATA\\" << "DATA";
}

void tst_CatalogPaths::volumeOfPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(VolumeOfPath(path), expected);
}

// Only the label's length counts: "ABCD" has as many characters as "DATA", so nothing remains and
// the root "\\" comes back; a parent shorter than the label gives the root too.
void tst_CatalogPaths::relativeParent_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "DATA" << "DATA" << "\\";
    QTest::newRow("deep") << "DATA" << "DATA\\Music\\Live" << "\\Music\\Live";
    QTest::newRow("empty label root") << "" << "" << "\\";
    QTest::newRow("empty label folder") << "" << "\\Music" << "\\Music";
    QTest::newRow("lengths only") << "DATA" << "ABCD" << "\\";
    QTest::newRow("shorter parent is the root") << "DATA" << "DA" << "\\";
}

void tst_CatalogPaths::relativeParent()
{
    QFETCH(QString, label);
    QFETCH(QString, parent);
    QFETCH(QString, expected);
    QCOMPARE(RelativeParentPath(label, parent), expected);
}

void tst_CatalogPaths::rulesAgreeForScannedEntries_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("relative");
    QTest::newRow("root") << "DATA" << "E:\\" << "\\";
    QTest::newRow("deep") << "DATA" << "E:\\A\\B\\C" << "\\A\\B\\C";
    QTest::newRow("no label, deep") << "" << "E:\\A\\B" << "\\A\\B";
}

// The round trip: the parent built from a scanned folder must lead back to the same relative path
// and to the same label, the empty label included.
void tst_CatalogPaths::rulesAgreeForScannedEntries()
{
    QFETCH(QString, label);
    QFETCH(QString, folder);
    QFETCH(QString, relative);
    const QString parent = CatalogParentPath(label, folder);
    QCOMPARE(RelativeParentPath(label, parent), relative);
    QCOMPARE(VolumeOfPath(parent), label);
}

QTEST_GUILESS_MAIN(tst_CatalogPaths)
#include "tst_CatalogPaths.moc"
