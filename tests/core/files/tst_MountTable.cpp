// The mount table: escaped fields and finding a device's mount point.

#include "files/MountTable.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using velorin::MountTable;

// Checks the decoding of escaped mount table fields and the lookup of a device's mount point in a
// table read from a file.
class tst_MountTable : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void mountPointOf_data();
    void mountPointOf();
    void mountedThroughALinkToTheDevice();
};

// Each row pairs the raw bytes of a field with the string it must decode to. A backslash followed
// by three octal digits becomes one byte, and the resulting bytes are read as UTF-8.
void tst_MountTable::decode_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("plain") << QByteArray("/media/disc") << "/media/disc";
    QTest::newRow("space") << QByteArray("/media/My\\040Disc") << "/media/My Disc";
    QTest::newRow("tab and newline") << QByteArray("a\\011b\\012c") << "a\tb\nc";
    QTest::newRow("backslash") << QByteArray("back\\134slash") << "back\\slash";
    QTest::newRow("escape at the very end") << QByteArray("end\\040") << "end ";
    QTest::newRow("UTF-8 bytes") << QByteArray("/media/\xc4\x8d") << QStringLiteral("/media/č");
    // Only two digits follow the backslash, so the sequence is not an escape and stays as written.
    QTest::newRow("cut short escape kept") << QByteArray("x\\04") << "x\\04";
    // 9 is not an octal digit, so the backslash and what follows stay unchanged.
    QTest::newRow("not octal kept") << QByteArray("x\\989y") << "x\\989y";
    QTest::newRow("lone backslash kept") << QByteArray("x\\") << "x\\";
}

void tst_MountTable::decode()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, decoded);
    QCOMPARE(MountTable::Decode(field), decoded);
}

// An empty mountPoint stands for "not mounted", because the test maps the empty optional to an
// empty string.
void tst_MountTable::mountPointOf_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("mountPoint"); // empty: not mounted

    const QByteArray common = "proc /proc proc rw,nosuid 0 0\n"
                              "/dev/vda1 / ext4 rw,relatime 0 0\n";
    QTest::newRow("mounted, escaped mount point")
        << common + "/dev/sr0 /media/user/My\\040Disc iso9660 ro 0 0\n" << "/dev/sr0" << "/media/user/My Disc";
    QTest::newRow("not mounted") << common << "/dev/sr0" << "";
    // sr01 begins with sr0, so this row passes only if the device field is compared whole, not by
    // prefix.
    QTest::newRow("another device of a similar name")
        << common + "/dev/sr01 /media/other iso9660 ro 0 0\n" << "/dev/sr0" << "";
    // When a device has several entries, the lookup returns the earliest one in the table.
    QTest::newRow("mounted twice: the first one")
        << common + "/dev/sr1 /mnt/a iso9660 ro 0 0\n/dev/sr1 /mnt/b iso9660 ro 0 0\n" << "/dev/sr1" << "/mnt/a";
    QTest::newRow("no line end at the end") << QByteArray("/dev/sr0 /mnt/x udf ro 0 0") << "/dev/sr0" << "/mnt/x";
    QTest::newRow("empty table") << QByteArray() << "/dev/sr0" << "";
}

void tst_MountTable::mountPointOf()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, device);
    QFETCH(QString, mountPoint);

    // MountTable reads from a path, so each table is first written to a file in a fresh temporary
    // folder.
    QTemporaryDir dir;
    QVERIFY(velorin::testing::WriteFile(dir.filePath("mounts"), table));

    const auto found = MountTable(dir.filePath("mounts")).MountPointOf(device);
    // value_or folds "not found" into an empty string, so one column covers both outcomes.
    QCOMPARE(found.value_or(QString()), mountPoint);
}

// The table names a symbolic link, and the query names the file the link points to. The match must
// still be found, so the two names have to be brought to the same file before they are compared.
void tst_MountTable::mountedThroughALinkToTheDevice()
{
    QTemporaryDir dir;
    // WriteFile without content creates an empty file that serves as the device node.
    QVERIFY(velorin::testing::WriteFile(dir.filePath("sr0")));
    QVERIFY(QFile::link(dir.filePath("sr0"), dir.filePath("cdrom")));
    const QByteArray table = "proc /proc proc rw,nosuid 0 0\n"
                             "/dev/vda1 / ext4 rw,relatime 0 0\n"
                             + QFile::encodeName(dir.filePath("cdrom")) + " /media/cd iso9660 ro 0 0\n";
    QVERIFY(velorin::testing::WriteFile(dir.filePath("mounts"), table));

    const auto found = MountTable(dir.filePath("mounts")).MountPointOf(dir.filePath("sr0"));
    QCOMPARE(found.value_or(QString()), QStringLiteral("/media/cd"));
}

QTEST_GUILESS_MAIN(tst_MountTable)
#include "tst_MountTable.moc"
