// Scans that take checksums: each file's XXH3-128 from every source against xxhsum -H2 of the
// same bytes, and a file whose medium fails in the middle.

#include "catalog/CatalogStore.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "DiscImages.h"
#include "FailingSource.h"
#include "files/ContentChecksum.h"
#include "files/FileSystemObject.h"
#include "files/HostFolderSource.h"
#include "FolderWalk.h"
#include "progress/ProgressValue.h"
#include "RecordingHost.h"
#include "scanner/DiscScanner.h"
#include "TestFiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace velorin;
using namespace velorin::testing;

namespace {

#define VERIFY_OK(result) QVERIFY2((result).ok(), qPrintable((result).error()))

// Sizes around block and piece edges; the small ones are held inside their UDF file entry.
const std::map<QString, int> kFiles{{"empty", 0},          {"one", 1},
                                    {"sub/block", 2048},   {"sub/odd", 2049},
                                    {"sub/deeper/big.bin", 70001}, {"piece.bin", 256 * 1024 + 3}};

QByteArray Content(const QString& name, qint64 size)
{
    QRandomGenerator random(quint32(qHash(name)));
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// What xxhsum -H2 says of the file at `path`, as 32 hexadecimal digits.
QString Xxhsum(const QString& path, QString* why)
{
    const auto out = RunTool(QStringLiteral("xxhsum"), {"-H2", path}, why);
    return out ? QString::fromLatin1(out->left(out->indexOf(' '))) : QString();
}

// Every file of the disc `label` with its checksum as text ("-" for none), by path below the root.
std::map<QString, QString> Checksums(CatalogStore& store, const QString& label)
{
    std::map<QString, QString> sums;
    const auto listed = store.ListVolumeEntries(label, [&](const CatalogEntry& e) {
        if (e.IsDirectory())
            return;
        QString path = e.Parent.mid(label.size() + 1);
        path.replace('\\', '/');
        sums[(path.isEmpty() ? QString() : path + '/') + e.Name] =
            e.Checksum.isEmpty() ? QStringLiteral("-") : ContentChecksum::Text(e.Checksum);
    });
    if (!listed)
        sums[QStringLiteral("failure")] = listed.error();
    return sums;
}

}  // namespace

class tst_Checksums : public QObject {
    Q_OBJECT

private slots:
    void everySourceGivesXxhsumsChecksum_data();
    void everySourceGivesXxhsumsChecksum();
    void badBlockInTheMiddle_data();
    void badBlockInTheMiddle();
};

void tst_Checksums::everySourceGivesXxhsumsChecksum_data()
{
    QTest::addColumn<QString>("maker");  // "folder", "xorriso", "genisoimage -udf", "udfclient"
    QTest::addColumn<qint64>("huge");    // the size of a sparse file huge.bin beside the others; 0: none

    QTest::newRow("host folder") << "folder" << qint64(0);
    QTest::newRow("UDF only") << "udfclient" << qint64(0);
    QTest::newRow("UDF bridge") << "genisoimage -udf" << qint64(0);
    QTest::newRow("ISO 9660") << "xorriso" << qint64(0);
    // Two extents: 4 GiB less a block, then the rest.
    QTest::newRow("ISO 9660, a file of two extents") << "xorriso" << qint64(4LL * 1024 * 1024 * 1024 + 12345);
}

void tst_Checksums::everySourceGivesXxhsumsChecksum()
{
    QFETCH(QString, maker);
    QFETCH(qint64, huge);
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    std::map<QString, qint64> files(kFiles.begin(), kFiles.end());
    if (huge > 0) {
        // Alone, with bytes of its own at its start and zeros (a hole) after them: the image
        // made below holds its head as written and the rest as a hole, which reads as the same
        // zeros.
        files = {{QStringLiteral("huge.bin"), huge}};
        QVERIFY(WriteSparse(tree + "/huge.bin", huge));
        QFile file(tree + "/huge.bin");
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.write(Content(QStringLiteral("huge"), 100000)) == 100000);
    } else {
        for (const auto& [name, size] : files)
            QVERIFY(WriteFile(tree + '/' + name, Content(name, size)));
    }

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    Result<Drive> drive = Error{};
    const QString image = dir.filePath(QStringLiteral("disc.img"));
    if (maker == QLatin1String("folder")) {
        drive = fso.AttachFolder(tree, QStringLiteral("SUMS"));
    } else {
        const QString made = maker == QLatin1String("xorriso")
                                 ? MakeIso(tree, image, "SUMS", {"-iso-level", "3", "-R", "-J"}, huge > 0 ? 8 << 20 : 0)
                             : maker == QLatin1String("udfclient") ? MakeUdf(tree, image, "SUMS")
                                                                   : MakeBridge(tree, image, "SUMS");
        QVERIFY2(made.isEmpty(), qPrintable(made));
        drive = fso.AttachImage(image);
    }
    VERIFY_OK(drive);

    SqliteCatalogStore store(dir.filePath(QStringLiteral("Velorin.db")));
    ProgressValue progress;
    RecordingHost host;
    DiscScanner scanner(fso, store, progress, host);
    scanner.SetChecksums(true);
    QCOMPARE(scanner.ScanFolder(drive->RootPath()), ScanOutcome::kAdded);
    QCOMPARE(host.problems, Problems());

    std::map<QString, QString> expected;
    QString why;
    for (const auto& [name, size] : files) {
        expected[name] = Xxhsum(tree + '/' + name, &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    QCOMPARE(Checksums(store, QStringLiteral("SUMS")), expected);
    // The bar counted every byte read, as a scan without checksums counts the files' sizes
    // (give or take what a single's sum of many steps loses).
    double total = 0;
    for (const auto& [name, size] : files)
        total += double(size);
    const double counted = double(progress.Value()) * 1000.0;
    QVERIFY2(qAbs(counted - total) <= total / 1000 + 1, qPrintable(QStringLiteral("%1 of %2").arg(counted).arg(total)));
}

void tst_Checksums::badBlockInTheMiddle_data()
{
    QTest::addColumn<quint64>("badOffset");  // in sub/deeper/big.bin, 70001 bytes
    QTest::addColumn<int>("failures");       // how often a read of that block fails; -1 always
    QTest::addColumn<QString>("problem");    // the file's mark; empty: read in the end

    const QString io = QStringLiteral("cannot be read at byte %1: Input/output error");
    QTest::newRow("the middle") << quint64(32768) << -1 << io.arg(32768);
    QTest::newRow("the first block") << quint64(0) << -1 << io.arg(0);
    QTest::newRow("the last, short block") << quint64(69632) << -1 << io.arg(69632);
    QTest::newRow("a block inside the first piece") << quint64(4096) << -1 << io.arg(4096);
    QTest::newRow("reads on a later try") << quint64(32768) << 2 << QString();
}

void tst_Checksums::badBlockInTheMiddle()
{
    QFETCH(quint64, badOffset);
    QFETCH(int, failures);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    for (const auto& [name, size] : kFiles)
        QVERIFY(WriteFile(tree + '/' + name, Content(name, size)));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    auto source = std::make_unique<BadBlockSource>(std::make_unique<HostFolderSource>(tree),
                                                   QByteArray("sub/deeper/big.bin"), badOffset, failures);
    BadBlockSource* medium = source.get();
    auto drive = fso.AttachSource(std::move(source), QStringLiteral("BAD"), kOpticalDrive);
    VERIFY_OK(drive);
    SqliteCatalogStore store(dir.filePath(QStringLiteral("Velorin.db")));
    ProgressValue progress;
    RecordingHost host;
    DiscScanner scanner(fso, store, progress, host);
    scanner.SetChecksums(true);
    const ScanOutcome outcome = scanner.ScanFolder(drive->RootPath());

    // The rest of the disc is catalogued, each other file with its checksum.
    std::map<QString, QString> expected;
    QString why;
    for (const auto& [name, size] : kFiles) {
        expected[name] = Xxhsum(tree + '/' + name, &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    if (!problem.isEmpty())
        expected[QStringLiteral("sub/deeper/big.bin")] = QStringLiteral("-");
    QCOMPARE(Checksums(store, QStringLiteral("BAD")), expected);

    auto disc = store.FindDisc(QStringLiteral("BAD"));
    VERIFY_OK(disc);
    QVERIFY(disc->has_value());
    auto findings = store.CheckIntegrity();
    VERIFY_OK(findings);
    QCOMPARE(findings->size(), size_t(0));
    if (problem.isEmpty()) {
        QCOMPARE(outcome, ScanOutcome::kAdded);
        QCOMPARE((*disc)->unreadable, 0);
        QCOMPARE(host.problems, Problems());
        return;
    }
    QCOMPARE(outcome, ScanOutcome::kAddedWithUnreadable);
    QCOMPARE(scanner.UnreadableFiles(), 1);
    QCOMPARE(scanner.UnreadableFolders(), 0);
    QCOMPARE((*disc)->unreadable, 1);
    QCOMPARE(host.problems, Problems{ScanProblem::kFolderNotRead});
    QCOMPARE(host.reasons, QStringList{QStringLiteral("Cannot read the file \"%1sub\\deeper\\big.bin\": %2")
                                           .arg(drive->RootPath(), problem)});
    auto folder = store.FindFolder(QStringLiteral("BAD\\sub\\deeper"));
    VERIFY_OK(folder);
    QVERIFY(folder->has_value());
    auto rows = store.ListFolder(**folder);
    VERIFY_OK(rows);
    QCOMPARE(rows->size(), size_t(1));
    QCOMPARE(rows->front().Problem, problem);
    QCOMPARE(rows->front().Velicina, 70001);
    // Each bad block is tried a bounded number of times, then the file is given up.
    QVERIFY2(medium->failed <= 1 + ContentChecksum::kTries, qPrintable(QString::number(medium->failed)));
}

QTEST_GUILESS_MAIN(tst_Checksums)
#include "tst_Checksums.moc"
