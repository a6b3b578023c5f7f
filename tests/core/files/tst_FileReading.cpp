// A file's bytes read back from every source (a host folder, ISO 9660 images of each naming,
// bridge and UDF-only images, files held in their own UDF entry) against the bytes written.

#include "DiscImages.h"
#include "files/FileSystemObject.h"
#include "TestFiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <map>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Fails the running test with the result's own error text as the message, so a failing step
// reports why it failed and not only that it did.
#define VERIFY_OK(result) QVERIFY2((result).ok(), qPrintable((result).error()))

// Sizes around block edges; the small ones are held inside their UDF file entry.
const std::map<QString, int> kFiles{{"empty", 0},      {"one", 1},          {"tiny.txt", 100},
                                    {"sub/block", 2048}, {"sub/odd", 2049}, {"sub/deeper/big.bin", 70001}};

// Bytes are drawn from a generator seeded with the hash of the name, so the same name and size
// give the same bytes within a run. The check can then build the expected content again instead of
// keeping what was written. A shorter size gives a prefix of the longer one.
QByteArray Content(const QString& name, int size)
{
    QRandomGenerator random(quint32(qHash(name)));
    // Left uninitialised because the loop below overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Writes every entry of kFiles below root and stops at the first failure. Returns an empty string
// on success, or a message naming the file that could not be written, so a QCOMPARE against an
// empty string shows that name.
QString MakeFiles(const QString& root)
{
    for (const auto& [name, size] : kFiles) {
        if (!WriteFile(root + '/' + name, Content(name, size)))
            return QStringLiteral("cannot write %1").arg(name);
    }
    return QString();
}

// The whole file read in pieces of an odd size, so that reads cross blocks and extents.
QByteArray ReadWhole(FileReader& reader, QString* why)
{
    QByteArray all;
    // 1021 bytes, just under half a 2048-byte block. Reads start at 0, 1021 and 2042, so the third
    // read covers bytes 2042 to 3062 and crosses the first block edge, and later reads drift
    // across other edges.
    char buffer[1021];
    // The end of the file is a read of zero bytes. On an error, what was read so far is returned
    // and the reason goes into *why, which the caller checks before comparing.
    for (quint64 at = 0;;) {
        const Result<qint64> got = reader.Read(at, buffer, sizeof buffer);
        if (!got) {
            *why = got.error();
            return all;
        }
        if (*got == 0)
            return all;
        all.append(buffer, *got);
        // Advances by the count actually returned, so a reader that gives back fewer bytes than
        // asked is still read to the end.
        at += quint64(*got);
    }
}

}  // namespace

// Each row builds the same tree in one kind of source and reads every file back through
// FileReader.
class tst_FileReading : public QObject {
    Q_OBJECT

private slots:
    void everySourceGivesTheBytes_data();
    void everySourceGivesTheBytes();
    void whatCannotBeRead();
};

// maker chooses how the source is built. options are used only for xorriso rows, and blockSize
// only for udfclient rows.
void tst_FileReading::everySourceGivesTheBytes_data()
{
    QTest::addColumn<QString>("maker");  // "folder", "xorriso" with native options, "genisoimage -udf", "udfclient"
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("blockSize");  // of a UDF-only image

    // No image at all: the tree is attached as it lies on the host.
    QTest::newRow("host folder") << "folder" << QStringList() << 0;
    QTest::newRow("ISO 9660, Rock Ridge") << "xorriso" << QStringList() << 0;
    QTest::newRow("ISO 9660, Joliet") << "xorriso" << QStringList{"-rockridge", "off", "-joliet", "on"} << 0;
    QTest::newRow("ISO 9660, plain") << "xorriso" << QStringList{"-rockridge", "off"} << 0;
    QTest::newRow("UDF bridge") << "genisoimage -udf" << QStringList() << 0;
    QTest::newRow("UDF only, 2048-byte blocks") << "udfclient" << QStringList() << 2048;
    // A block size other than 2048, so the reader has to take the block size from the image.
    QTest::newRow("UDF only, 512-byte blocks") << "udfclient" << QStringList() << 512;
}

// For each file, finds its folder by path, finds the file in that folder's listing, then checks
// the reported size, the whole content and a read from the middle.
void tst_FileReading::everySourceGivesTheBytes()
{
    QFETCH(QString, maker);
    QFETCH(QStringList, options);
    QFETCH(int, blockSize);
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    QCOMPARE(MakeFiles(root), QString());

    FileSystemObject fso;
    // Starts as an error so that drive holds a value before either branch assigns it.
    Result<Drive> drive = Error{};
    const QString image = dir.path() + "/disc.iso";
    if (maker == QLatin1String("folder")) {
        drive = fso.AttachFolder(root, QStringLiteral("BYTES"));
    } else {
        // Any maker other than xorriso or udfclient, here "genisoimage -udf", falls through to
        // MakeBridge.
        const QString made = maker == QLatin1String("xorriso")     ? MakeIso(root, image, "BYTES", {}, 0, options)
                             : maker == QLatin1String("udfclient") ? MakeUdf(root, image, "BYTES", "hd", blockSize)
                                                                   : MakeBridge(root, image, "BYTES");
        QVERIFY2(made.isEmpty(), qPrintable(made));
        drive = fso.AttachImage(image);
    }
    VERIFY_OK(drive);
    // True only for the "ISO 9660, plain" row. The Joliet row also contains "off" but also
    // "-joliet", so it is excluded. Plain names are read back in upper case.
    const bool plain = options.contains(QLatin1String("off")) && !options.contains(QLatin1String("-joliet"));
    for (const auto& [name, size] : kFiles) {
        const qsizetype cut = name.lastIndexOf('/');
        // cut is -1 for a top-level file, so left(0) leaves the drive root. For
        // "sub/deeper/big.bin", cut is 10, so "sub/deeper" becomes "sub\deeper" after the root
        // path.
        const QString folderPath = drive->RootPath() + QString(name.left(cut < 0 ? 0 : cut)).replace('/', '\\');
        // mid(cut + 1) is the whole name when cut is -1. For plain images "tiny.txt" is looked for
        // as "TINY.TXT".
        const QString fileName = plain ? name.mid(cut + 1).toUpper() : name.mid(cut + 1);
        // The whole path is upper-cased for plain images, drive letter included.
        const Result<Folder> folder = fso.GetFolder(plain ? folderPath.toUpper() : folderPath);
        VERIFY_OK(folder);
        const Result<std::vector<File>> files = folder->Files();
        VERIFY_OK(files);
        const auto file = std::find_if(files->begin(), files->end(), [&](const File& f) { return f.Name() == fileName; });
        QVERIFY2(file != files->end(), qPrintable(name));
        Result<std::unique_ptr<FileReader>> reader = file->Open();
        VERIFY_OK(reader);
        // Size comes from the open reader and is checked before any byte is read.
        QCOMPARE((*reader)->Size(), quint64(size));
        QString why;
        const QByteArray read = ReadWhole(**reader, &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY2(read == Content(name, size), qPrintable(name));
        // A read from the middle gives the same bytes as the whole.
        if (size > 10) {
            char middle[7];
            // The same reader is read again after the whole file, at an offset given with the
            // call. For 2049 bytes this reads from byte 1024.
            const Result<qint64> got = (*reader)->Read(quint64(size / 2), middle, sizeof middle);
            VERIFY_OK(got);
            // Only the bytes actually returned are compared, against the same 7-byte window of the
            // expected content.
            QCOMPARE(QByteArray(middle, int(*got)), Content(name, size).mid(size / 2, 7));
        }
    }
}

// Three entries that are listed but must not open: a fifo, a symbolic link to a regular file, and
// a file deleted after the listing. Each one fails with kNotFound.
void tst_FileReading::whatCannotBeRead()
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/tree";
    QCOMPARE(MakeFiles(root), QString());
    // A fifo with no writer, made with owner-only permissions.
    QCOMPARE(::mkfifo(QFile::encodeName(root + "/fifo").constData(), 0600), 0);
    // QFile::link makes a symbolic link on Unix. Its target, sub/odd, is a readable 2049-byte
    // file, so a failure comes from the link itself.
    QVERIFY(QFile::link(root + "/sub/odd", root + "/link"));
    FileSystemObject fso;
    const Result<Drive> drive = fso.AttachFolder(root, QStringLiteral("BYTES"));
    VERIFY_OK(drive);
    const Result<Folder> top = drive->RootFolder();
    VERIFY_OK(top);
    // The listing is taken before "one" is removed, so it still holds an entry for the deleted
    // file.
    const Result<std::vector<File>> files = top->Files();
    VERIFY_OK(files);
    // A fifo would block and a link would read another file: neither is opened. A file gone
    // since the listing is not found.
    QVERIFY(QFile::remove(root + "/one"));
    for (const QString& name : {QStringLiteral("fifo"), QStringLiteral("link"), QStringLiteral("one")}) {
        const auto file = std::find_if(files->begin(), files->end(), [&](const File& f) { return f.Name() == name; });
        QVERIFY2(file != files->end(), qPrintable(name));
        const Result<std::unique_ptr<FileReader>> reader = file->Open();
        QVERIFY2(!reader, qPrintable(name));
        // All three cases report the same kind of error, not only a failure.
        QCOMPARE(reader.kind(), ErrorKind::kNotFound);
    }
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(tst_FileReading)
#include "tst_FileReading.moc"
