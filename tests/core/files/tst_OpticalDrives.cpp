// The machine's optical drives, read from a fake sysfs, /dev and mount table: letters in
// device order, readiness, labels, and the same disc read mounted and unmounted.

#include "DiscImages.h"
#include "files/FileSystemObject.h"
#include "FolderWalk.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velorin;
using namespace velorin::testing;

namespace {

#define VERIFY_OK(result) QVERIFY2((result).ok(), qPrintable((result).error()))

void DiscTree(const QString& root, const QString& tag)
{
    WriteSized(root + "/" + tag + ".txt", 10);
    WriteSized(root + "/Music/Live/track 1.ogg", 1000);
    WriteSized(root + "/Music/Live/track 2.ogg", 2000);
    WriteSized(root + QStringLiteral("/Music/čitaj me.txt"), 30);
    QDir().mkpath(root + "/Empty");
}

}  // namespace

class tst_OpticalDrives : public QObject {
    Q_OBJECT

private slots:
    void init();
    void drivesInDeviceOrder_data();
    void drivesInDeviceOrder();
    void driveWithoutDisc();
    void mountedAndUnmountedDiscsRead();
    void sameDiscMountedOrNot_data();
    void sameDiscMountedOrNot();
    void attachedSourcesFollowTheDrives();
    void discsAndDrivesChange();
    void sourceAndIdentity();
    void multisessionDiscIsReadFromItsLastSession();

private:
    QString Base(const QString& name) const { return tmp_->filePath(name); }
    SystemPaths Paths() const { return {Base("sys/block"), Base("mounts"), Base("dev")}; }
    void WriteMounts(bool sr1Mounted);

    std::unique_ptr<QTemporaryDir> tmp_;
    QString mountPoint_;
};

void tst_OpticalDrives::WriteMounts(bool sr1Mounted)
{
    QByteArray table = "proc /proc proc rw,nosuid,nodev,noexec 0 0\n"
                       "/dev/vda1 / ext4 rw,relatime 0 0\n";
    if (sr1Mounted) {
        QByteArray target = QFile::encodeName(mountPoint_);
        target.replace(" ", "\\040");
        table += QFile::encodeName(Base("dev/sr1")) + ' ' + target + " iso9660 ro,nosuid 0 0\n";
    }
    QVERIFY(WriteFile(Base("mounts"), table));
}

// sr0: no disc (empty device); sr1: mounted; sr2: not mounted, its device an ISO image;
// sr9 and sr10: no device node at all; sda and loop0: not optical.
void tst_OpticalDrives::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    for (const char* device : {"sda", "sr0", "sr1", "sr10", "sr2", "sr9", "loop0"})
        QVERIFY(QDir().mkpath(Base(QStringLiteral("sys/block/") + device)));
    QVERIFY(WriteFile(Base("dev/sr0")));
    mountPoint_ = Base("media/user/My Disc");
    DiscTree(mountPoint_, "mounted");
    WriteMounts(true);
    DiscTree(Base("unmounted"), "unmounted");
    const QString made = MakeIso(Base("unmounted"), Base("dev/sr2"), "UNMOUNTED", {"-J", "-R"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
}

void tst_OpticalDrives::drivesInDeviceOrder_data()
{
    QTest::addColumn<bool>("sr1Device");  // can the mounted disc's device be read?
    QTest::addColumn<QString>("sr1Label");
    QTest::newRow("mounted disc's label from its device") << true << "MOUNTEDLABEL";
    QTest::newRow("device not readable: the mount point's name") << false << "My Disc";
}

void tst_OpticalDrives::drivesInDeviceOrder()
{
    QFETCH(bool, sr1Device);
    QFETCH(QString, sr1Label);
    if (sr1Device) {
        const QString made = MakeIso(mountPoint_, Base("dev/sr1"), "MOUNTEDLABEL", {"-J", "-R"});
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }

    FileSystemObject fso(Paths());
    QStringList seen;
    for (const Drive& drive : fso.Drives()) {
        QCOMPARE(drive.DriveType(), int(kOpticalDrive));
        const auto label = drive.VolumeName();
        QCOMPARE(label.ok(), drive.IsReady());
        seen << QStringLiteral("%1 %2 %3").arg(drive.RootPath(), drive.IsReady() ? "ready" : "empty",
                                              label ? *label : QString());
    }
    // Numeric device order: sr10 comes after sr9.
    QCOMPARE(seen, (QStringList{"D:\\ empty ", "E:\\ ready " + sr1Label, "F:\\ ready UNMOUNTED",
                                "G:\\ empty ", "H:\\ empty "}));
}

void tst_OpticalDrives::driveWithoutDisc()
{
    FileSystemObject fso(Paths());
    const auto drive = fso.GetDrive("D");
    VERIFY_OK(drive);
    QVERIFY(!drive->IsReady());
    QCOMPARE(drive->DriveLetter(), QChar('D'));
    for (const QString& error : {drive->VolumeName().error(), drive->RootFolder().error(),
                                 fso.GetFolder("D:\\").error(), fso.GetFolder("D:\\Music").error()})
        QVERIFY2(error.contains("drive D:"), qPrintable(error));
    const auto none = fso.GetDrive("Z:\\");
    QVERIFY(!none);
    QVERIFY2(none.error().contains("Z:"), qPrintable(none.error()));
}

void tst_OpticalDrives::mountedAndUnmountedDiscsRead()
{
    FileSystemObject fso(Paths());
    const QStringList expected{"R 3040",
                               "D ?:\\Empty 0 0",
                               "D ?:\\Music 3030 1",
                               "D ?:\\Music\\Live 3000 0",
                               "F ?:\\Music\\Live track 1.ogg 1000",
                               "F ?:\\Music\\Live track 2.ogg 2000",
                               QStringLiteral("F ?:\\Music čitaj me.txt 30")};
    for (const auto& [letter, tag] : {std::pair{"E:\\", "mounted"}, std::pair{"F:\\", "unmounted"}}) {
        const auto root = fso.GetFolder(letter);
        VERIFY_OK(root);
        QCOMPARE(WithoutLetter(Walk(*root)), QStringList(expected) << QStringLiteral("F ?:\\ %1.txt 10").arg(tag));
    }
}

void tst_OpticalDrives::sameDiscMountedOrNot_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("ISO 9660 with Rock Ridge and Joliet") << "iso";
    QTest::newRow("UDF bridge") << "bridge";
}

void tst_OpticalDrives::sameDiscMountedOrNot()
{
    QFETCH(QString, kind);
    // sr1's disc is mounted; its device holds the same tree, labelled as the desktop names
    // the mount point.
    const QString device = Base("dev/sr1");
    const QString made = kind == "iso" ? MakeIso(mountPoint_, device, "My Disc", {"-J", "-R"})
                                       : MakeBridge(mountPoint_, device, "My Disc");
    QVERIFY2(made.isEmpty(), qPrintable(made));

    FileSystemObject fso(Paths());
    const auto drive = fso.GetDrive("E");
    VERIFY_OK(drive);
    QCOMPARE(drive->VolumeName().value(), QStringLiteral("My Disc"));
    // Read from the device although it is mounted: the medium's own identity is there.
    QVERIFY(!drive->Identity().created.isEmpty());
    const QStringList fromDevice = Walk(fso.GetFolder("E:\\").value());
    QVERIFY(fromDevice.contains(QStringLiteral("F E:\\Music čitaj me.txt 30")));

    // The device can no longer be read: the mount point, with the same names and label.
    QVERIFY(QFile::remove(device));
    fso.Drives();
    QVERIFY(drive->Identity().created.isEmpty());
    QCOMPARE(drive->VolumeName().value(), QStringLiteral("My Disc"));
    QCOMPARE(Walk(fso.GetFolder("E:\\").value()), fromDevice);
}

void tst_OpticalDrives::attachedSourcesFollowTheDrives()
{
    FileSystemObject fso(Paths());
    const auto folder = fso.AttachFolder(Base("unmounted"), "FOLDER");
    VERIFY_OK(folder);
    QCOMPARE(folder->DriveLetter(), QChar('I'));
    const auto image = fso.AttachImage(Base("dev/sr2"));
    VERIFY_OK(image);
    QCOMPARE(image->DriveLetter(), QChar('J'));
    QString letters;
    for (const Drive& drive : fso.Drives())
        letters += drive.DriveLetter();
    QCOMPARE(letters, QStringLiteral("DEFGHIJ"));
}

void tst_OpticalDrives::discsAndDrivesChange()
{
    FileSystemObject fso(Paths());
    VERIFY_OK(fso.GetFolder("F:\\").value().Size());

    // Unmounted, and its device cannot be read: no longer ready.
    WriteMounts(false);
    fso.Drives();
    QVERIFY(!fso.GetDrive("E").value().IsReady());

    // Another disc in F: its label and its folders, nothing of the last one.
    const QString other = Base("other");
    QVERIFY(WriteSized(other + "/Other/only.bin", 77));
    QVERIFY(QFile::remove(Base("dev/sr2")));
    const QString made = MakeIso(other, Base("dev/sr2"), "SECOND", {"-J", "-R"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    fso.Drives();
    const auto f = fso.GetDrive("F");
    VERIFY_OK(f);
    QCOMPARE(f->VolumeName().value(), QStringLiteral("SECOND"));
    QCOMPARE(WithoutLetter(Walk(fso.GetFolder("F:\\").value())),
             (QStringList{"R 77", "D ?:\\Other 77 0", "F ?:\\Other only.bin 77"}));

    // The disc taken out.
    QVERIFY(WriteFile(Base("dev/sr2")));
    fso.Drives();
    QVERIFY(!f->IsReady());
    QVERIFY(!f->VolumeName());

    // A drive plugged in gets the next free letter; one unplugged is gone.
    QVERIFY(QDir().mkpath(Base("sys/block/sr3")));
    QVERIFY(QDir(Base("sys/block")).rmdir("sr9"));
    const auto plugged = fso.GetDrive("I");
    VERIFY_OK(plugged);
    QVERIFY(!plugged->IsReady());
    QString letters;
    for (const Drive& drive : fso.Drives())
        letters += drive.DriveLetter();
    QCOMPARE(letters, QStringLiteral("DEFHI"));
    QVERIFY(!fso.GetDrive("G"));
}

void tst_OpticalDrives::sourceAndIdentity()
{
    QVERIFY(QFile::remove(Base("dev/sr2")));
    const QString made = MakeIso(Base("unmounted"), Base("dev/sr2"), "UNMOUNTED",
                                 {"-J", "-R", "-volset", "Box 3 of 7", "--modification-date=2023122422000000"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    FileSystemObject fso(Paths());

    // Every drive is its device node, disc or none; what the disc says is read from the device.
    const QStringList devices{"sr0", "sr1", "sr2", "sr9", "sr10"};
    for (const Drive& drive : fso.Drives()) {
        QCOMPARE(drive.Source().kind, DriveSource::kOpticalDrive);
        QCOMPARE(drive.Source().path, Base("dev/" + devices.at(drive.DriveLetter().unicode() - u'D')));
    }
    const MediumIdentity unmounted = fso.GetDrive("F").value().Identity();
    QCOMPARE(unmounted.volumeSet, QStringLiteral("Box 3 of 7"));
    QCOMPARE(unmounted.created, QStringLiteral("2023-12-24T22:00:00+00:00"));
    QCOMPARE(unmounted.serial, QString());
    // No disc, and a mounted disc whose device cannot be read: nothing to say.
    for (const char* letter : {"D", "E"}) {
        const MediumIdentity none = fso.GetDrive(letter).value().Identity();
        QVERIFY(none.volumeSet.isEmpty() && none.created.isEmpty() && none.serial.isEmpty());
    }
}

void tst_OpticalDrives::multisessionDiscIsReadFromItsLastSession()
{
    // The first session holds A\\one.txt and f.txt; the second keeps A, adds B\\two.txt and
    // writes f.txt anew.
    QVERIFY(WriteSized(Base("first/A/one.txt"), 1));
    QVERIFY(WriteSized(Base("first/f.txt"), 10));
    QVERIFY(WriteSized(Base("second/B/two.txt"), 2));
    QVERIFY(WriteSized(Base("second/f.txt"), 20));
    QVERIFY(QDir().mkpath(Base("sys/block/sr3")));
    quint32 start = 0;
    const QString made = MakeTwoSessionIso(Base("first"), Base("second"), Base("dev/sr3"), "FIRST", "SECOND", &start);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QVERIFY(start > 0);

    // The drive's table of contents, as the device would give it.
    SystemPaths paths = Paths();
    QStringList asked;
    paths.lastSession = [&](const QString& device) -> std::optional<quint32> {
        asked << QFileInfo(device).fileName();
        return device.endsWith(QLatin1String("/sr3")) ? start : 0;
    };
    FileSystemObject fso(paths);
    const auto drive = fso.GetDrive("G");
    VERIFY_OK(drive);
    QVERIFY(drive->IsReady());
    QVERIFY(asked.contains(QStringLiteral("sr3")));
    QCOMPARE(drive->VolumeName().value(), QStringLiteral("SECOND"));
    QCOMPARE(WithoutLetter(Walk(fso.GetFolder(drive->RootPath()).value())),
             (QStringList{"R 23", "D ?:\\A 1 0", "F ?:\\A one.txt 1", "D ?:\\B 2 0", "F ?:\\B two.txt 2",
                          "F ?:\\ f.txt 20"}));
}

QTEST_GUILESS_MAIN(tst_OpticalDrives)
#include "tst_OpticalDrives.moc"
