// Report files: UTF-8 without a byte-order mark, CR LF line ends, and an earlier file left as
// it was unless the new one is complete.

#include "files/TextStream.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using velorin::TextStream;
using namespace velorin::testing;

// Checks that TextStream writes UTF-8 lines ending in CR LF, and that it replaces the target only
// on a successful Close. It also checks that failures name the file and reach both WriteLine and
// Close.
class tst_TextStream : public QObject {
    Q_OBJECT

private slots:
    void writesUtf8LinesWithCrLf_data();
    void writesUtf8LinesWithCrLf();
    void replacesAnExistingFile();
    void droppedWithoutCloseLeavesOldFile();
    void cannotOpen_data();
    void cannotOpen();
    void closeTwiceIsAnError();
    void failedWriteIsSaidByTheLineAndByClose();
    void newFileIsReadableByOthers();
};

// Each line is written followed by CR LF, and the file must hold exactly these bytes.
void tst_TextStream::writesUtf8LinesWithCrLf_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("no lines") << QStringList{} << QByteArray();
    QTest::newRow("one empty line") << QStringList{""} << QByteArray("\r\n");
    QTest::newRow("ASCII") << QStringList{"Volume: DATA", "x"} << QByteArray("Volume: DATA\r\nx\r\n");
    // The expected bytes begin directly with the text's UTF-8, with no byte-order mark in front.
    QTest::newRow("non-ASCII, no BOM") << QStringList{QStringLiteral("Ünïcode čćž 日本")}
                                       << QByteArray("\xc3\x9cn\xc3\xaf" "code \xc4\x8d\xc4\x87\xc5\xbe \xe6\x97\xa5\xe6\x9c\xac\r\n");
    // A newline inside a line is written as given, not turned into CR LF.
    QTest::newRow("a line end inside the text stays as given") << QStringList{"a\nb"} << QByteArray("a\nb\r\n");
    // Past the internal buffer: every line arrives, in order.
    QStringList many;
    QByteArray manyBytes;
    // Each line is about 45 bytes with its CR LF, so 30000 lines come to roughly 1.3 MB. The
    // stream must therefore flush many times and still keep every line in order.
    for (int i = 0; i < 30000; ++i) {
        many << QStringLiteral("line %1 with some text to fill the buffer").arg(i);
        manyBytes += many.back().toUtf8() + "\r\n";
    }
    QTest::newRow("more than the buffer holds") << many << manyBytes;
}

void tst_TextStream::writesUtf8LinesWithCrLf()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    auto stream = TextStream::OpenTextFile(path);
    QVERIFY2(stream, qPrintable(stream.error()));
    for (const QString& line : lines)
        QVERIFY(stream->WriteLine(line));
    // The contents are compared only after Close succeeds, since the result is expected at the
    // path only then.
    const auto closed = stream->Close();
    QVERIFY2(closed, qPrintable(closed.error()));
    QCOMPARE(ReadAll(path), bytes);
}

// The old file is 10000 bytes and the new one 5. An exact match shows that no tail of the old
// content remains, and the folder listing shows that no temporary file is left behind.
void tst_TextStream::replacesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    QVERIFY(WriteFile(path, QByteArray(10000, 'o')));
    auto stream = TextStream::OpenTextFile(path);
    QVERIFY2(stream, qPrintable(stream.error()));
    QVERIFY(stream->WriteLine(QStringLiteral("new")));
    QVERIFY(stream->Close());
    QCOMPARE(ReadAll(path), QByteArray("new\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"report.txt"});
}

// Both streams go out of scope without Close. The existing file must keep its old content, the new
// one must never appear, and no temporary file may remain.
void tst_TextStream::droppedWithoutCloseLeavesOldFile()
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.txt"));
    const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
    QVERIFY(WriteFile(old, "earlier report\r\n"));
    {
        auto replacing = TextStream::OpenTextFile(old);
        auto creating = TextStream::OpenTextFile(fresh);
        QVERIFY(replacing && creating);
        // Each line is 15 bytes with CR LF, so 20000 lines put about 300 KB through each stream.
        // That is enough to have been flushed before the drop.
        for (int i = 0; i < 20000; ++i) {  // enough to reach the disk before the drop
            QVERIFY(replacing->WriteLine(QStringLiteral("half a report")));
            QVERIFY(creating->WriteLine(QStringLiteral("half a report")));
        }
    }
    QCOMPARE(ReadAll(old), QByteArray("earlier report\r\n"));
    QVERIFY(!QFile::exists(fresh));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.txt"});
}

void tst_TextStream::cannotOpen_data()
{
    // When true, path is appended to the temporary folder's path. An empty path then names that
    // folder itself.
    QTest::addColumn<bool>("inTestFolder");  // `path` goes on from the test's own folder
    QTest::addColumn<QString>("path");
    QTest::newRow("in a folder that is not there") << true << "/missing/report.txt";
    QTest::newRow("where no one can create files") << false << "/sys/velorin-report.txt";
    QTest::newRow("a folder") << true << "";
    QTest::newRow("no name") << false << "";
}

void tst_TextStream::cannotOpen()
{
    QFETCH(bool, inTestFolder);
    QFETCH(QString, path);
    QTemporaryDir dir;
    if (inTestFolder)
        path = dir.path() + path;
    const auto stream = TextStream::OpenTextFile(path);
    QVERIFY(!stream);
    // In the rows whose path lacks the word "report", the message itself must contain it.
    QVERIFY2(stream.error().contains(QStringLiteral("report")), qPrintable(stream.error()));
    // An empty path is contained in any string, so the path check is skipped for it.
    if (!path.isEmpty())
        QVERIFY2(stream.error().contains(path), qPrintable(stream.error()));
    // A failed open must not leave a regular file at the path.
    QVERIFY(!QFileInfo(path).isFile());
}

// A second Close must fail with a message that names the file, and must leave the written content
// untouched.
void tst_TextStream::closeTwiceIsAnError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    auto stream = TextStream::OpenTextFile(path);
    QVERIFY(stream);
    QVERIFY(stream->WriteLine(QStringLiteral("once")));
    QVERIFY(stream->Close());
    const auto again = stream->Close();
    QVERIFY(!again);
    QVERIFY(again.error().contains(path));
    QCOMPARE(ReadAll(path), QByteArray("once\r\n"));
}

// /dev/full refuses every write with "No space left on device". Standard output is pointed at it
// only while the stream exists.
void tst_TextStream::failedWriteIsSaidByTheLineAndByClose()
{
    // Standard output on a device that is always full, for as long as the stream lives.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    QVERIFY(full >= 0);
    // The saved descriptor restores the real standard output afterwards, because the test runner
    // reports through it.
    const int saved = ::dup(STDOUT_FILENO);
    QVERIFY(saved >= 0);
    QVERIFY(::dup2(full, STDOUT_FILENO) >= 0);
    QList<bool> results;
    QString lineError;
    velorin::Result<void> closed;
    {
        auto stream = TextStream::OpenStandardOutput();
        if (stream) {
            for (int i = 0; i < 30000; ++i) {  // more than one block
                const velorin::Result<void> written = stream->WriteLine(QStringLiteral("a line of the report"));
                // Only changes of outcome are recorded. {true, false} therefore means that
                // successes came first, then failures, with no success after the first failure.
                if (results.isEmpty() || results.constLast() != written.ok())
                    results << written.ok();
                if (!written && lineError.isEmpty())
                    lineError = written.error();
            }
            // Close is expected to fail with the same message as the first failed line.
            closed = stream->Close();
        }
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(full);
    // Fine until the first block goes out, failed from then on.
    QCOMPARE(results, (QList<bool>{true, false}));
    QVERIFY2(lineError.contains(QLatin1String("No space left on device")), qPrintable(lineError));
    QVERIFY(!closed);
    QCOMPARE(closed.error(), lineError);
}

// Checks that the new file gets the usual read permissions for group and others, as allowed by the
// process umask.
void tst_TextStream::newFileIsReadableByOthers()
{
    // Written through a temporary file, yet with the permissions of any new file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    auto stream = TextStream::OpenTextFile(path);
    QVERIFY(stream);
    QVERIFY(stream->Close());
    // The umask can be read only by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QFileDevice::Permissions expected = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // If the umask leaves the group-read bit 0040 clear, group read is expected. For example, a
    // umask of 022 gives owner read and write plus group and other read.
    if (!(mask & 0040))
        expected |= QFileDevice::ReadGroup;
    if (!(mask & 0004))
        expected |= QFileDevice::ReadOther;
    // Only these four bits are compared. Execute bits and write bits for group and others are left
    // out.
    const auto actual = QFile::permissions(path)
                        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                           | QFileDevice::ReadOther);
    QCOMPARE(actual, expected);
}

QTEST_GUILESS_MAIN(tst_TextStream)
#include "tst_TextStream.moc"
