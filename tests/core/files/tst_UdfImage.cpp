// The UDF reader on real images of every kind mkudffs makes, compared with udfinfo and 7z, and
// on images changed at test time: damaged descriptors, hidden entries, lost main copies, spared
// packets, and records that point at each other to make the work grow.

#include "DiscImages.h"
#include "Programs.h"
#include "TestFiles.h"
#include "files/UdfImage.h"
#include "UdfRecords.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace velorin;
using namespace velorin::testing;

namespace {

#define VERIFY_OK(result) QVERIFY2((result).ok(), qPrintable((result).error()))

// Every entry of the image as "D path", "F path size", or "! path why" for a folder that
// cannot be read, sorted.
QStringList Listing(UdfImage& image)
{
    QStringList rows;
    std::function<void(const QByteArray&)> visit = [&](const QByteArray& path) {
        DirListing listing;
        if (const Result<void> read = image.ReadDir(path, listing); !read) {
            rows << QStringLiteral("! %1 %2").arg(QString::fromUtf8(path), read.error());
            return;
        }
        for (qsizetype i = 0; i < listing.size(); ++i) {
            const QByteArray name = listing.Name(i).toByteArray();
            const QByteArray below = path.isEmpty() ? name : path + '/' + name;
            if (listing.IsFolder(i)) {
                rows << QStringLiteral("D %1").arg(QString::fromUtf8(below));
                visit(below);
            } else {
                rows << QStringLiteral("F %1 %2").arg(QString::fromUtf8(below)).arg(listing.Size(i));
            }
        }
    };
    visit(QByteArray());
    rows.sort();
    return rows;
}

// The tree the filled images hold, as Listing gives it.
const QStringList kTreeRows{"D sub", "F a.txt 6", "F five.txt 5000", "F sub/b.txt 5"};

QString MakeTree(const QString& root)
{
    if (!WriteSized(root + "/a.txt", 6) || !WriteSized(root + "/five.txt", 5000) || !WriteSized(root + "/sub/b.txt", 5))
        return QStringLiteral("cannot make the tree in %1").arg(root);
    return QString();
}

// What udfinfo says of an image: its "key=value" lines.
QMap<QString, QString> UdfInfo(const QString& image, QString* why)
{
    QMap<QString, QString> values;
    const std::optional<QByteArray> out = RunTool(QStringLiteral("udfinfo"), {image}, why);
    if (!out)
        return values;
    for (const QByteArray& line : out->split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return values;
}

// A filled UDF image of 2048-byte blocks, read into memory to be changed.
struct Fixture {
    QTemporaryDir dir;
    QString image;
    QByteArray bytes;
    UdfVolume volume;

    QString Make(const QString& media = QStringLiteral("hd"))
    {
        const QString tree = dir.filePath(QStringLiteral("tree"));
        if (const QString why = MakeTree(tree); !why.isEmpty())
            return why;
        image = dir.filePath(QStringLiteral("disc.udf"));
        if (const QString why = MakeUdf(tree, image, QStringLiteral("FIXTURE"), media); !why.isEmpty())
            return why;
        bytes = ReadAll(image);
        volume = UdfVolumeOf(bytes);
        return bytes.isEmpty() ? QStringLiteral("cannot read %1").arg(image) : QString();
    }
    bool Save() { return WriteFile(image, bytes); }
    void Put(quint32 block, const QByteArray& data) { bytes.replace(UdfOffset(volume, block), data.size(), data); }
    // The root's records replaced by `records`, written from partition block `at` on.
    void SetRoot(const QByteArray& records, quint32 at)
    {
        Put(at, records);
        Put(volume.root, UdfFileEntry(4, quint64(records.size()), {{UdfExtent(0, quint32(records.size())), at}}, volume.root));
    }
};

}  // namespace

class tst_UdfImage : public QObject {
    Q_OBJECT

private slots:
    void readsWhatOtherToolsRead_data();
    void readsWhatOtherToolsRead();
    void descriptorCrc_data();
    void descriptorCrc();
    void hiddenEntriesLeftOut();
    void reserveCopies_data();
    void reserveCopies();
    void sparedPacketReadWhereItWasMoved();
    void virtualPartitionWithAFile();
    void metadataPartition_data();
    void metadataPartition();
    void foldersSharingRecordsFail();
    void oneNameListedOnce();
    void noMoreEntriesThanBlocks();
    void chainReachedByManyFilesWalkedOnce();
};

void tst_UdfImage::readsWhatOtherToolsRead_data()
{
    QTest::addColumn<QString>("media");     // mkudffs --media-type
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QString>("revision");  // mkudffs --udfrev, or empty for its choice
    QTest::addColumn<bool>("filled");       // udfclient can write the tree into it
    QTest::addColumn<qint64>("padTo");      // zeros after what mkudffs wrote, up to this size
    QTest::addColumn<bool>("sevenZip");     // 7z reads this kind

    QTest::newRow("hard disc, 512-byte blocks") << "hd" << 512 << "" << true << qint64(0) << true;
    QTest::newRow("hard disc, 2048-byte blocks") << "hd" << 2048 << "" << true << qint64(0) << true;
    QTest::newRow("hard disc, 4096-byte blocks") << "hd" << 4096 << "" << false << qint64(0) << false;
    QTest::newRow("DVD-RAM") << "dvdram" << 2048 << "" << true << qint64(0) << true;
    QTest::newRow("CD-RW: sparable partition") << "cdrw" << 2048 << "" << true << qint64(0) << false;
    QTest::newRow("CD-R: virtual partition") << "cdr" << 2048 << "" << false << qint64(0) << false;
    QTest::newRow("CD-R padded with zeros") << "cdr" << 2048 << "" << false << qint64(4 * 1024 * 1024) << false;
    QTest::newRow("DVD-R, UDF 2.01") << "dvdr" << 2048 << "" << false << qint64(0) << false;
    QTest::newRow("BD-R, UDF 2.50") << "bdr" << 2048 << "0x0250" << false << qint64(0) << false;
    QTest::newRow("BD-R, UDF 2.60") << "bdr" << 2048 << "0x0260" << false << qint64(0) << false;
}

void tst_UdfImage::readsWhatOtherToolsRead()
{
    QFETCH(QString, media);
    QFETCH(int, blockSize);
    QFETCH(QString, revision);
    QFETCH(bool, filled);
    QFETCH(qint64, padTo);
    QFETCH(bool, sevenZip);

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.udf"));
    const QString label = QStringLiteral("KIND%1").arg(blockSize);
    if (filled) {
        const QString tree = dir.filePath(QStringLiteral("tree"));
        const QString made = MakeTree(tree);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        const QString filledIn = MakeUdf(tree, image, label, media, blockSize, revision);
        QVERIFY2(filledIn.isEmpty(), qPrintable(filledIn));
    } else {
        // Sequentially written media end where the writing ended: mkudffs makes the file.
        QStringList options{"--media-type=" + media};
        if (!revision.isEmpty())
            options << "--udfrev=" + revision;
        options << QStringLiteral("--blocksize=%1").arg(blockSize) << "--label=" + label << "--new-file" << image
                << QStringLiteral("%1").arg(16 * 1024 * 1024 / blockSize);
        QString why;
        QVERIFY2(RunTool(QStringLiteral("mkudffs"), options, &why), qPrintable(why));
        if (padTo > 0) {
            QFile file(image);
            QVERIFY(file.resize(padTo));
        }
    }

    const auto opened = UdfImage::Open(image);
    VERIFY_OK(opened);
    QCOMPARE((*opened)->Label(), label);
    const QStringList rows = Listing(**opened);
    QCOMPARE(rows, filled ? kTreeRows : QStringList());

    QString why;
    const QMap<QString, QString> info = UdfInfo(image, &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(info.value(QStringLiteral("label")), label);
    QCOMPARE(info.value(QStringLiteral("blocksize")).toInt(), blockSize);
    QCOMPARE(info.value(QStringLiteral("numfiles")).toInt(), int(rows.filter(QRegularExpression("^F ")).size()));
    QCOMPARE(info.value(QStringLiteral("numdirs")).toInt(), 1 + int(rows.filter(QRegularExpression("^D ")).size()));
    if (sevenZip) {
        const QStringList read = SevenZipListing(image, &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(rows, read);
    }
}

void tst_UdfImage::descriptorCrc_data()
{
    QTest::addColumn<QByteArray>("folder");  // where the changed entry is
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("recordByte");     // byte of its file identifier to change, or -1
    QTest::addColumn<int>("entryByte");      // byte of its file entry to change, or -1
    QTest::addColumn<int>("mask");           // what the byte is XORed with

    // 'a' becomes '`'; 5,000 (0x1388) becomes 136.
    QTest::newRow("a flipped byte in a name") << QByteArray() << QByteArray("a.txt") << 39 << -1 << 0x01;
    QTest::newRow("a changed length field") << QByteArray() << QByteArray("five.txt") << -1 << 57 << 0x13;
    QTest::newRow("a flipped byte in a name in a sub-folder") << QByteArray("sub") << QByteArray("b.txt") << 39 << -1 << 0x01;
}

void tst_UdfImage::descriptorCrc()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(int, recordByte);
    QFETCH(int, entryByte);
    QFETCH(int, mask);

    Fixture fixture;
    const QString made = fixture.Make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const UdfRecord parent = UdfRecordNamed(UdfRecords(fixture.bytes, fixture.volume, fixture.volume.root), folder);
    const quint32 folderEntry = folder.isEmpty() ? fixture.volume.root : parent.entry;
    const UdfRecord record = UdfRecordNamed(UdfRecords(fixture.bytes, fixture.volume, folderEntry), name);
    QCOMPARE(record.name, name);
    const qsizetype at = recordByte >= 0 ? record.offset + recordByte : UdfOffset(fixture.volume, record.entry) + entryByte;
    fixture.bytes[at] = char(fixture.bytes.at(at) ^ mask);
    QVERIFY(fixture.Save());

    // Damage in the root leaves nothing to read; deeper down, that folder is marked.
    const auto opened = UdfImage::Open(fixture.image);
    if (folder.isEmpty()) {
        QVERIFY(!opened);
        QCOMPARE(opened.kind(), ErrorKind::kFailed);
    } else {
        VERIFY_OK(opened);
        const QStringList rows = Listing(**opened);
        QCOMPARE(rows.size(), 4);
        QVERIFY2(rows.filter(QRegularExpression("^! sub The disc's (folder records|file entries) are damaged")).size() == 1,
                 qPrintable(rows.join('\n')));
    }
    // 7z refuses such an image too.
    QString why;
    QVERIFY(!RunTool(QStringLiteral("7z"), {"l", fixture.image}, &why));
}

void tst_UdfImage::hiddenEntriesLeftOut()
{
    Fixture fixture;
    const QString made = fixture.Make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const UdfRecord record = UdfRecordNamed(UdfRecords(fixture.bytes, fixture.volume, fixture.volume.root), "a.txt");
    QCOMPARE(record.name, QByteArray("a.txt"));
    fixture.bytes[record.offset + 18] = char(record.characteristics | 0x01);
    UdfReseal(fixture.bytes, record.offset);
    // The root's records lie inside its entry, whose CRC covers them.
    UdfReseal(fixture.bytes, UdfOffset(fixture.volume, fixture.volume.root));
    QVERIFY(fixture.Save());

    const auto opened = UdfImage::Open(fixture.image);
    VERIFY_OK(opened);
    QCOMPARE(Listing(**opened), (QStringList{"D sub", "F five.txt 5000", "F sub/b.txt 5"}));
}

void tst_UdfImage::reserveCopies_data()
{
    QTest::addColumn<QList<int>>("anchors");  // anchors zeroed: 256, or counted back from the end (-1, -257)
    QTest::addColumn<bool>("mainSequence");   // the main volume descriptor sequence zeroed
    QTest::addColumn<QString>("refusal");     // what the refusal says, or empty when read

    QTest::newRow("main anchor lost") << QList<int>{256} << false << "";
    QTest::newRow("main and last anchors lost") << QList<int>{256, -1} << false << "";
    QTest::newRow("main descriptor sequence lost") << QList<int>{} << true << "";
    QTest::newRow("every anchor lost") << QList<int>{256, -1, -257} << false << "its anchor descriptors are damaged";
}

void tst_UdfImage::reserveCopies()
{
    QFETCH(QList<int>, anchors);
    QFETCH(bool, mainSequence);
    QFETCH(QString, refusal);

    Fixture fixture;
    const QString made = fixture.Make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const qsizetype blocks = fixture.bytes.size() / kUdfBlock;
    if (mainSequence) {
        const qsizetype anchor = 256 * kUdfBlock;
        fixture.bytes.replace(UdfLe32(fixture.bytes, anchor + 20) * kUdfBlock, UdfLe32(fixture.bytes, anchor + 16),
                              QByteArray(UdfLe32(fixture.bytes, anchor + 16), '\0'));
    }
    for (const int anchor : anchors)
        fixture.bytes.replace((anchor > 0 ? anchor : blocks + anchor) * kUdfBlock, kUdfBlock, QByteArray(kUdfBlock, '\0'));
    QVERIFY(fixture.Save());

    const auto opened = UdfImage::Open(fixture.image);
    if (!refusal.isEmpty()) {
        QVERIFY(!opened);
        QCOMPARE(opened.kind(), ErrorKind::kFailed);
        QVERIFY2(opened.error().contains(refusal), qPrintable(opened.error()));
        return;
    }
    VERIFY_OK(opened);
    QCOMPARE((*opened)->Label(), QStringLiteral("FIXTURE"));
    QCOMPARE(Listing(**opened), kTreeRows);
}

void tst_UdfImage::sparedPacketReadWhereItWasMoved()
{
    Fixture fixture;
    const QString made = fixture.Make(QStringLiteral("cdrw"));
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QByteArray& bytes = fixture.bytes;
    // The sparable map: packet length, then each sparing table's place.
    const qsizetype anchor = 256 * kUdfBlock;
    qsizetype map = -1;
    for (quint32 block = UdfLe32(bytes, anchor + 20); map < 0 && block < UdfLe32(bytes, anchor + 20) + 32; ++block) {
        if (UdfLe16(bytes, block * kUdfBlock) == udf::kLogicalVolume)
            map = block * kUdfBlock + 440;
    }
    QVERIFY(map > 0);
    QVERIFY(udf::IsEntity(udf::Bytes(bytes, map + 4), "*UDF Sparable Partition"));
    const quint32 packet = UdfLe16(bytes, map + 40);
    QVERIFY(packet > 0);
    // The packet holding the root's entry goes to the first spare packet, as a writer that
    // found it bad would move it; where it was is left as zeros.
    const quint32 original = fixture.volume.root / packet * packet;
    quint32 spare = 0;
    for (int table = 0; table < bytes.at(map + 42); ++table) {
        const qsizetype at = qsizetype(UdfLe32(bytes, map + 48 + 4 * table)) * kUdfBlock;
        QCOMPARE(UdfLe32(bytes, at + 56), 0xFFFFFFFFu);
        spare = UdfLe32(bytes, at + 60);
        UdfPut(bytes, at + 56, original, 4);
        UdfReseal(bytes, at);
    }
    const qsizetype from = UdfOffset(fixture.volume, original);
    bytes.replace(qsizetype(spare) * kUdfBlock, packet * kUdfBlock, bytes.mid(from, packet * kUdfBlock));
    bytes.replace(from, packet * kUdfBlock, QByteArray(packet * kUdfBlock, '\0'));
    QVERIFY(fixture.Save());

    const auto opened = UdfImage::Open(fixture.image);
    VERIFY_OK(opened);
    QCOMPARE(Listing(**opened), kTreeRows);
}

void tst_UdfImage::virtualPartitionWithAFile()
{
    // udfclient writes no sequential media: a file is added to a CD-R image as a sequential
    // writer adds it, its entry where the old table was and a new table behind it that maps
    // the entry's virtual block.
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("cdr.udf"));
    QString why;
    QVERIFY2(RunTool(QStringLiteral("mkudffs"), {"--media-type=cdr", "--label=WRITTEN", "--new-file", image, "8000"}, &why),
             qPrintable(why));
    QByteArray bytes = ReadAll(image);
    const UdfVolume volume = UdfVolumeOf(bytes);
    const qsizetype last = bytes.size() - kUdfBlock;
    const QByteArray oldTable = bytes.mid(last, kUdfBlock);
    QCOMPARE(quint8(oldTable.at(27)), quint8(248));
    const qsizetype tableAt = 216 + UdfLe32(oldTable, 208);
    QByteArray table = oldTable.mid(tableAt, UdfLe32(oldTable, 212));
    const quint32 fileBlock = quint32(last / kUdfBlock) - volume.partitionStart;
    const quint32 virtualBlock = quint32(table.size() - UdfLe16(table, 0)) / 4;
    UdfPut(table, 136, UdfLe32(table, 136) + 1, 4);  // files
    table += QByteArray(4, '\0');
    UdfPut(table, table.size() - 4, fileBlock, 4);
    QByteArray newTable = oldTable.left(tableAt) + table;
    newTable.resize(kUdfBlock);
    UdfPut(newTable, 56, quint64(table.size()), 8);
    UdfPut(newTable, 64, quint64(table.size()), 8);
    UdfPut(newTable, 212, quint64(table.size()), 4);
    UdfSeal(newTable, 0, udf::kExtendedFileEntry, fileBlock + 1, tableAt + table.size() - 16);
    bytes.replace(last, kUdfBlock, UdfFileEntryHolding(5, "hello\n", virtualBlock));
    bytes += newTable;

    // The root (virtual block 1 here) keeps its records inside its entry.
    const qsizetype root = UdfOffset(volume, UdfLe32(oldTable, tableAt + UdfLe16(table, 0) + 4));
    QCOMPARE(UdfLe16(bytes, root), quint16(udf::kExtendedFileEntry));
    const quint32 length = UdfLe32(bytes, root + 212);
    const QByteArray record = UdfFileIdentifier("x.txt", 0, virtualBlock, 1);
    bytes.replace(root + 216 + UdfLe32(bytes, root + 208) + length, record.size(), record);
    UdfPut(bytes, root + 56, length + record.size(), 8);
    UdfPut(bytes, root + 64, length + record.size(), 8);
    UdfPut(bytes, root + 212, length + record.size(), 4);
    UdfSeal(bytes, root, udf::kExtendedFileEntry, UdfLe32(bytes, root + 12), 216 + UdfLe32(bytes, root + 208) + length + record.size() - 16);
    QVERIFY(WriteFile(image, bytes));

    const auto opened = UdfImage::Open(image);
    VERIFY_OK(opened);
    QCOMPARE((*opened)->Label(), QStringLiteral("WRITTEN"));
    QCOMPARE(Listing(**opened), QStringList{"F x.txt 6"});
    const QMap<QString, QString> info = UdfInfo(image, &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(info.value(QStringLiteral("numfiles")), QStringLiteral("1"));
    QCOMPARE(info.value(QStringLiteral("vatblock")).toLongLong(), qint64(bytes.size() / kUdfBlock - 1));
}

void tst_UdfImage::metadataPartition_data()
{
    QTest::addColumn<bool>("mainLost");  // the main metadata file's entry zeroed: its mirror stands in

    QTest::newRow("metadata file") << false;
    QTest::newRow("main metadata file lost, mirror read") << true;
}

void tst_UdfImage::metadataPartition()
{
    QFETCH(bool, mainLost);

    // A Blu-ray keeps its file entries and folders in the metadata file. Made here from a
    // plain image: its used blocks move into a metadata file of two extents far from where
    // they were, and every record names the metadata partition instead of the plain one.
    Fixture fixture;
    const QString made = fixture.Make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QByteArray& bytes = fixture.bytes;
    const UdfVolume& volume = fixture.volume;
    constexpr quint32 kMoved = 4000;  // where the used blocks go
    constexpr quint32 kMain = 3000;   // the metadata file's entry
    constexpr quint32 kMirror = 3001;
    quint32 used = 0;
    for (quint32 block = 0; block < 2000; ++block) {
        if (bytes.mid(UdfOffset(volume, block), kUdfBlock) != QByteArray(kUdfBlock, '\0'))
            used = block + 1;
    }
    QVERIFY(used > 2 && used < 1000);

    std::function<void(quint32)> rename = [&](quint32 folder) {
        for (const UdfRecord& record : UdfRecords(bytes, volume, folder)) {
            UdfPut(bytes, record.offset + 28, 1, 2);
            UdfReseal(bytes, record.offset);
            if ((record.characteristics & 0x0a) == 0x02)  // a folder, not the parent
                rename(record.entry);
        }
        UdfReseal(bytes, UdfOffset(volume, folder));
    };
    rename(volume.root);
    const qsizetype anchor = 256 * kUdfBlock;
    qsizetype lvd = -1;
    for (quint32 block = UdfLe32(bytes, anchor + 20); lvd < 0; ++block) {
        if (UdfLe16(bytes, block * kUdfBlock) == udf::kLogicalVolume)
            lvd = block * kUdfBlock;
    }
    const qsizetype fsd = UdfOffset(volume, UdfLe32(bytes, lvd + 252));
    UdfPut(bytes, fsd + 408, 1, 2);
    UdfReseal(bytes, fsd);

    const quint32 half = used / 2;
    bytes.replace(UdfOffset(volume, kMoved), used * kUdfBlock, bytes.mid(UdfOffset(volume, 0), used * kUdfBlock));
    bytes.replace(UdfOffset(volume, 0), used * kUdfBlock, QByteArray(used * kUdfBlock, '\0'));
    const QList<std::pair<quint32, quint32>> extents{{UdfExtent(0, half * kUdfBlock), kMoved},
                                                     {UdfExtent(0, (used - half) * kUdfBlock), kMoved + half}};
    if (!mainLost)
        fixture.Put(kMain, UdfFileEntry(250, used * kUdfBlock, extents, kMain));
    fixture.Put(kMirror, UdfFileEntry(251, used * kUdfBlock, extents, kMirror));

    QByteArray map(64, '\0');
    map[0] = 2;
    map[1] = 64;
    map.replace(5, 23, "*UDF Metadata Partition");
    UdfPut(map, 36, 1, 2);  // volume sequence number
    UdfPut(map, 38, UdfLe16(bytes, lvd + 440 + 4), 2);
    UdfPut(map, 40, kMain, 4);
    UdfPut(map, 44, kMirror, 4);
    UdfPut(map, 48, 0xFFFFFFFF, 4);
    UdfPut(map, 52, 32, 4);
    UdfPut(map, 56, 1, 2);
    bytes.replace(lvd + 440 + 6, map.size(), map);
    UdfPut(bytes, lvd + 256, 1, 2);  // the file set lies in the metadata partition
    UdfPut(bytes, lvd + 264, 6 + 64, 4);
    UdfPut(bytes, lvd + 268, 2, 4);
    UdfSeal(bytes, lvd, udf::kLogicalVolume, UdfLe32(bytes, lvd + 12), 440 + 6 + 64 - 16);
    QVERIFY(fixture.Save());

    const auto opened = UdfImage::Open(fixture.image);
    VERIFY_OK(opened);
    QCOMPARE(Listing(**opened), kTreeRows);
}

void tst_UdfImage::foldersSharingRecordsFail()
{
    // Folder entries of their own that all point at one list of records, the root's: each
    // would list them all again, a tree that grows without end.
    Fixture fixture;
    const QString made = fixture.Make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    constexpr quint32 kFolders = 2000;
    constexpr quint32 kRecords = 1000;  // where the root's records go
    constexpr quint32 kEntries = 2000;  // where the folder entries go
    QVERIFY(fixture.volume.partitionLength > kEntries + kFolders);
    QByteArray records;
    for (quint32 i = 0; i < kFolders; ++i)
        records += UdfFileIdentifier(QByteArray::number(i), 0x02, kEntries + i);
    for (quint32 i = 0; i < kFolders; ++i)
        fixture.Put(kEntries + i, UdfFileEntry(4, quint64(records.size()), {{UdfExtent(0, quint32(records.size())), kRecords}}, kEntries + i));
    fixture.SetRoot(records, kRecords);
    QVERIFY(fixture.Save());

    const auto opened = UdfImage::Open(fixture.image);
    VERIFY_OK(opened);
    DirListing root;
    const Result<void> read = (*opened)->ReadDir(QByteArray(), root);
    VERIFY_OK(read);
    QCOMPARE(root.FolderCount(), qsizetype(kFolders));
    for (quint32 i = 0; i < kFolders; ++i) {
        DirListing folder;
        const Result<void> again = (*opened)->ReadDir(QByteArray::number(i), folder);
        QVERIFY2(!again && again.error().contains("a folder read before"), qPrintable(QByteArray::number(i)));
    }
}

void tst_UdfImage::oneNameListedOnce()
{
    Fixture fixture;
    const QString made = fixture.Make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const QList<UdfRecord> root = UdfRecords(fixture.bytes, fixture.volume, fixture.volume.root);
    const UdfRecord file = UdfRecordNamed(root, "a.txt");
    const UdfRecord folder = UdfRecordNamed(root, "sub");
    QByteArray records;
    for (int i = 0; i < 5; ++i)
        records += UdfFileIdentifier("twin", 0, file.entry) + UdfFileIdentifier("twin", 0x02, folder.entry);
    records += UdfFileIdentifier("sub", 0x02, folder.entry);
    fixture.SetRoot(records, 1000);
    QVERIFY(fixture.Save());

    const auto opened = UdfImage::Open(fixture.image);
    VERIFY_OK(opened);
    QCOMPARE(Listing(**opened), (QStringList{"D sub", "F sub/b.txt 5", "F twin 6"}));
}

void tst_UdfImage::noMoreEntriesThanBlocks()
{
    // Each entry needs a file entry, a block of its own at least; these all name one file.
    Fixture fixture;
    const QString made = fixture.Make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const UdfRecord file = UdfRecordNamed(UdfRecords(fixture.bytes, fixture.volume, fixture.volume.root), "a.txt");
    const qsizetype blocks = fixture.bytes.size() / kUdfBlock;
    QByteArray records;
    for (qsizetype i = 0; i <= blocks; ++i)
        records += UdfFileIdentifier(QByteArray::number(i), 0, file.entry);
    QVERIFY(records.size() / kUdfBlock + 1000 < fixture.volume.partitionLength);
    fixture.SetRoot(records, 1000);
    QVERIFY(fixture.Save());

    const auto opened = UdfImage::Open(fixture.image);
    QVERIFY(!opened);
    QVERIFY2(opened.error().contains("The disc's folder records are damaged"), qPrintable(opened.error()));
}

void tst_UdfImage::chainReachedByManyFilesWalkedOnce()
{
    // Files whose allocation descriptors all continue into one long chain: followed for each
    // file, the chain is read 16,000 times over.
    Fixture fixture;
    const QString made = fixture.Make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    constexpr quint32 kFiles = 16000;
    constexpr quint32 kChain = 4000;
    constexpr quint32 kRecords = 1000;
    constexpr quint32 kEntries = 2000;
    constexpr quint32 kLinks = kEntries + kFiles;
    QVERIFY(fixture.volume.partitionLength > kLinks + kChain + 1);
    for (quint32 i = 0; i < kChain; ++i) {
        const QList<std::pair<quint32, quint32>> next =
            i + 1 < kChain ? QList<std::pair<quint32, quint32>>{{UdfExtent(3, kUdfBlock), kLinks + i + 1}}
                           : QList<std::pair<quint32, quint32>>{{UdfExtent(0, kUdfBlock), kLinks + kChain}};
        fixture.Put(kLinks + i, UdfAllocationExtent(next, kLinks + i));
    }
    QByteArray records;
    for (quint32 i = 0; i < kFiles; ++i) {
        records += UdfFileIdentifier("f" + QByteArray::number(i), 0, kEntries + i);
        fixture.Put(kEntries + i, UdfFileEntry(5, 10, {{UdfExtent(3, kUdfBlock), kLinks}}, kEntries + i));
    }
    fixture.SetRoot(records, kRecords);
    QVERIFY(fixture.Save());

    // The whole add, as a user runs it, with a limit that catches a walk without end.
    RunOptions options;
    options.timeoutMs = 20000;
    const Run add = Cli(fixture.dir.filePath(QStringLiteral("catalogue.db")), {QStringLiteral("add"), fixture.image}, options);
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));

    const auto opened = UdfImage::Open(fixture.image);
    VERIFY_OK(opened);
    DirListing root;
    const Result<void> read = (*opened)->ReadDir(QByteArray(), root);
    VERIFY_OK(read);
    QCOMPARE(root.FileCount(), qsizetype(kFiles));
    QCOMPARE(root.FileBytes(), quint64(kFiles) * 10);
}

QTEST_GUILESS_MAIN(tst_UdfImage)
#include "tst_UdfImage.moc"
