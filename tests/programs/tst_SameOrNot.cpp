// Whether files are the same, as velorin-cli answers it: add --checksums, dupes, verify and
// diff, run as a user runs them.

#include "DiscImages.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velorin::testing;

namespace {

constexpr qint64 k2020 = 1577836800;  // 2020-01-01 00:00 UTC

// Sets both the access and the modification time to `seconds` (nanoseconds zero) and returns true
// only if utimensat succeeds; with AT_SYMLINK_NOFOLLOW a symlink is dated itself, not the file it
// points to.
bool SetDate(const QString& path, qint64 seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// A tree of known bytes, every file and its folder dated k2020 (a folder's date changes with
// what it holds: dated again after each change, unless the change is to be seen).
bool MakeDatedTree(const QString& root)
{
    // The two c.txt hold the same four bytes, which the checksum dupes test counts on, and b.bin
    // is large (70001 bytes) so a one-byte change at its end keeps size and date.
    const std::pair<const char*, QByteArray> files[] = {
        {"a.txt", "hello"}, {"sub/b.bin", QByteArray(70001, 'b')}, {"sub/c.txt", "same"}, {"c.txt", "same"}};
    for (const auto& [name, bytes] : files) {
        // Writing a file changes its folder's date, which is why sub is dated only after all its
        // files.
        if (!WriteFile(root + '/' + name, bytes) || !SetDate(root + '/' + name, k2020))
            return false;
    }
    // Only sub is dated again here; the root folder keeps the date the writes gave it.
    return SetDate(root + "/sub", k2020);
}

// Empty pieces are dropped, so empty output gives an empty list and a trailing newline adds no
// line.
QStringList Lines(const QByteArray& out)
{
    return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// Each test function and each data row starts from its own scratch folder, made by init.
class tst_SameOrNot : public QObject {
    Q_OBJECT

private slots:
    void init();
    void verifySaysWhatChanged_data();
    void verifySaysWhatChanged();
    void verifyReadsTheImageItWasAddedFrom();
    void unreadableFileIsMarkedAndTheDiscAdded();
    void dupesListsGroups();
    void diffComparesDiscsAndFolders_data();
    void diffComparesDiscsAndFolders();

private:
    // Held by pointer so init can replace it per test; the old folder goes when the old object is
    // destroyed.
    std::unique_ptr<QTemporaryDir> tmp_;
    QString db_;
    QString tree_;
};

// QTest runs this before every test function and every data row, so no row sees another's
// catalogue or changes to the tree.
void tst_SameOrNot::init()
{
    tmp_ = std::make_unique<QTemporaryDir>(ScratchBase() + QStringLiteral("/velorin-same-XXXXXX"));
    QVERIFY(tmp_->isValid());
    db_ = tmp_->filePath(QStringLiteral("Velorin.db"));
    tree_ = tmp_->filePath(QStringLiteral("tree"));
    QVERIFY(MakeDatedTree(tree_));
}

void tst_SameOrNot::verifySaysWhatChanged_data()
{
    // What is done to the tree after it was added with checksums: a file removed, a file
    // written (its bytes, then its date set to `date` unless 0), a file made unreadable; then
    // the folder sub dated `subDate`.
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("date");
    QTest::addColumn<QString>("locked");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<qint64>("subDate");  // the folder sub's date after the change

    // Nothing changed: no output and exit code 0.
    QTest::newRow("the same") << "" << "" << QByteArray() << qint64(0) << "" << QStringList() << 0 << k2020;
    // Paths print with backslashes whatever the platform.
    QTest::newRow("missing") << "sub/c.txt" << "" << QByteArray() << qint64(0) << "" << QStringList{"missing: sub\\c.txt"}
                             << 1 << k2020;
    QTest::newRow("new") << "" << "sub/new.txt" << QByteArray("x") << k2020 << "" << QStringList{"new: sub\\new.txt"} << 1 << k2020;
    QTest::newRow("size changed") << "" << "a.txt" << QByteArray("hello!") << k2020 << ""
                                  << QStringList{"size changed: a.txt (5 -> 6 bytes)"} << 1 << k2020;
    // Same five bytes, date 61 seconds later: 00:00:00 becomes 00:01:01.
    QTest::newRow("date changed") << "" << "a.txt" << QByteArray("hello") << k2020 + 61 << ""
                                  << QStringList{"date changed: a.txt (2020-01-01 00:00:00 -> 2020-01-01 00:01:01, UTC)"}
                                  << 1 << k2020;
    // Same size, same date, other bytes: only the checksum tells.
    QTest::newRow("checksum changed") << "" << "sub/b.bin" << QByteArray(70000, 'b') + 'X' << k2020 << ""
                                      << QStringList{"checksum changed: sub\\b.bin"} << 1 << k2020;
    // Exit code 3 marks a file that could not be read, apart from the 1 given for differences.
    QTest::newRow("unreadable") << "" << "" << QByteArray() << qint64(0) << "sub/b.bin"
                                << QStringList{"unreadable: sub\\b.bin (at byte 0: Permission denied)"} << 3 << k2020;
    // A folder is reported with a trailing backslash; sub dated 5 seconds on reads 00:00:05.
    QTest::newRow("folder date changed")
        << "" << "" << QByteArray() << qint64(0) << ""
        << QStringList{"date changed: sub\\ (2020-01-01 00:00:00 -> 2020-01-01 00:00:05, UTC)"} << 1 << k2020 + 5;
    // Here sub is not dated back: 120 seconds on gives 00:02:00, and its line comes before the
    // missing file's.
    QTest::newRow("file removed, its folder's date changed")
        << "sub/c.txt" << "" << QByteArray() << qint64(0) << ""
        << QStringList{"date changed: sub\\ (2020-01-01 00:00:00 -> 2020-01-01 00:02:00, UTC)", "missing: sub\\c.txt"}
        << 1 << k2020 + 120;
}

// Adds the tree with checksums, applies one row's change, then runs verify as text and as JSON and
// compares both with the row's lines.
void tst_SameOrNot::verifySaysWhatChanged()
{
    QFETCH(QString, removed);
    QFETCH(QString, written);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, date);
    QFETCH(QString, locked);
    QFETCH(QStringList, lines);
    QFETCH(int, exitCode);
    QFETCH(qint64, subDate);
    RunOptions as;
    // Locking a file only shows when verify runs unprivileged, so the tree (and later the
    // catalogue) is opened up to that user.
    if (!locked.isEmpty()) {
        // Only a user other than root is refused a file.
        if (!CanRunUnprivileged())
            QSKIP("needs root to run the command as a user a file can be closed to");
        as.unprivileged = true;
        QVERIFY(OpenUpTo(tmp_->path(), tree_));
    }
    // The add runs without `as`, so every file, the one to be locked included, is read and
    // checksummed before any change.
    const Run add = Cli(db_, {"add", tree_, "--checksums", "--label", "DATA"});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(tree_ + '/' + removed));
    if (!written.isEmpty()) {
        QVERIFY(WriteFile(tree_ + '/' + written, bytes));
        QVERIFY(SetDate(tree_ + '/' + written, date));
    }
    // Dating sub back after every change hides the date change that removing or writing inside sub
    // caused, e.g. in "missing" and "new" only the file's line is expected.
    QVERIFY(SetDate(tree_ + "/sub", subDate));
    if (!locked.isEmpty()) {
        QVERIFY(OpenUpTo(tmp_->path(), db_));
        // Permissions are cleared after the add read the file; root would still read it, hence the
        // unprivileged run.
        QVERIFY(QFile::setPermissions(tree_ + '/' + locked, QFile::Permissions()));
    }
    // A byte copy of the catalogue, so any write by verify would show.
    const QByteArray before = ReadAll(db_);
    const Run verify = Cli(db_, {"verify", "DATA"}, as);
    QCOMPARE(Lines(verify.out), lines);
    QVERIFY2(verify.exitCode == exitCode, qPrintable(Describe(verify)));
    // Verifying never changes the catalogue.
    QVERIFY(ReadAll(db_) == before);

    // The same as JSON, kind by kind.
    const Run json = Cli(db_, {"verify", "DATA", "--json"}, as);
    // The JSON gives the same exit code as the text run.
    QCOMPARE(json.exitCode, exitCode);
    const QJsonArray array = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(array.size(), lines.size());
    // Each JSON object's kind must be the prefix of the text line at the same index, e.g. "size
    // changed" for "size changed: a.txt (5 -> 6 bytes)".
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(array[i].toObject().value("kind").toString() + ": "), qPrintable(lines[i]));
}

void tst_SameOrNot::verifyReadsTheImageItWasAddedFrom()
{
    const QString iso = tmp_->filePath(QStringLiteral("disc.iso"));
    const QString made = MakeIso(tree_, iso, QStringLiteral("IMAGE"), {"-R", "-J"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const Run add = Cli(db_, {"add", iso, "--checksums"});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    // With only a label, verify reads the image the disc was added from, which still matches.
    const Run same = Cli(db_, {"verify", "IMAGE"});
    QVERIFY2(same.exitCode == 0 && same.out.isEmpty(), qPrintable(Describe(same)));
    // Given another source, that is what is read: the folder with a file more.
    QVERIFY(WriteFile(tree_ + "/more.txt", "more"));
    // The folder holds what the image holds plus more.txt, so exactly one "new" line is expected.
    const Run other = Cli(db_, {"verify", "IMAGE", tree_});
    QCOMPARE(Lines(other.out), QStringList{"new: more.txt"});
    QCOMPARE(other.exitCode, 1);
}

void tst_SameOrNot::unreadableFileIsMarkedAndTheDiscAdded()
{
    if (!CanRunUnprivileged())
        QSKIP("needs root to run the command as a user a file can be closed to");
    // Sets every Qt permission flag on the scratch folder so the unprivileged user can reach the
    // tree.
    QVERIFY(QFile::setPermissions(tmp_->path(), QFile::Permissions(0x7777)));
    QVERIFY(OpenUpTo(tmp_->path(), tree_ + "/sub/c.txt"));
    QVERIFY(OpenUpTo(tmp_->path(), tree_ + "/c.txt"));
    QVERIFY(OpenUpTo(tmp_->path(), tree_ + "/a.txt"));
    // b.bin is the only file left with no permissions, so the add reports exactly one unreadable
    // file.
    QVERIFY(QFile::setPermissions(tree_ + "/sub/b.bin", QFile::Permissions()));
    RunOptions as;
    as.unprivileged = true;
    const Run add = Cli(db_, {"add", tree_, "--checksums", "--label", "DATA"}, as);
    // The add still ends with exit code 3, yet the disc is listed, as ls shows below.
    QVERIFY2(add.exitCode == 3, qPrintable(Describe(add)));
    QVERIFY2(add.err.contains("1 file could not be read"), qPrintable(Describe(add)));
    const Run ls = Cli(db_, {"ls", "DATA/sub"}, as);
    QVERIFY2(ls.out.contains("b.bin  [not read: Permission denied]"), qPrintable(Describe(ls)));
    // The disc's own count agrees with its rows.
    const Run check = Cli(db_, {"check"}, as);
    QVERIFY2(check.exitCode == 0, qPrintable(Describe(check)));
    const Run info = Cli(db_, {"info", "DATA", "--json"}, as);
    // The -1 default makes a missing key fail instead of reading as 0.
    QCOMPARE(QJsonDocument::fromJson(info.out).object().value("unreadable").toInt(-1), 1);
}

void tst_SameOrNot::dupesListsGroups()
{
    // An empty catalogue has no duplicates, which gives exit code 1.
    const Run none = Cli(db_, {"dupes"});
    QCOMPARE(none.exitCode, 1);
    QVERIFY(Cli(db_, {"add", tree_, "--checksums", "--label", "ONE"}).exitCode == 0);
    QVERIFY(Cli(db_, {"add", tree_, "--label", "TWO"}).exitCode == 0);
    // Groups here go by name and size: a.txt (5 bytes) is kept, so the minimum is inclusive, and
    // c.txt (4 bytes) is left out; each group wastes size times (count - 1), the largest first,
    // e.g. 70001 * 1.
    const Run byName = Cli(db_, {"dupes", "--min-size", "5"});
    QCOMPARE(Lines(byName.out), (QStringList{"70001 bytes wasted: 2 files of 70001 bytes", "  ONE\\sub\\b.bin",
                                             "  TWO\\sub\\b.bin", "5 bytes wasted: 2 files of 5 bytes",
                                             "  ONE\\a.txt", "  TWO\\a.txt"}));
    QCOMPARE(byName.exitCode, 0);
    // Checksums only where taken: the two c.txt of ONE.
    const Run byChecksum = Cli(db_, {"dupes", "--by", "checksum", "--json"});
    QCOMPARE(byChecksum.exitCode, 0);
    const QJsonArray groups = QJsonDocument::fromJson(byChecksum.out).array();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].toObject().value("wasted").toInt(), 4);
    QString why;
    // xxhsum -H2 gives the XXH128 sum, whose first 32 characters are the hex digits compared
    // below.
    const auto sum = RunTool(QStringLiteral("xxhsum"), {"-H2", tree_ + "/c.txt"}, &why);
    QVERIFY2(sum, qPrintable(why));
    QCOMPARE(groups[0].toObject().value("checksum").toString(), QString::fromLatin1(sum->left(32)));
    QCOMPARE(groups[0].toObject().value("files").toArray().size(), 2);
    // A --by value the command does not take gives exit code 2.
    const Run wrong = Cli(db_, {"dupes", "--by", "date"});
    QCOMPARE(wrong.exitCode, 2);
}

void tst_SameOrNot::diffComparesDiscsAndFolders_data()
{
    QTest::addColumn<QString>("a");  // a label, or "tree" or "copy" for those folders
    QTest::addColumn<QString>("b");
    QTest::addColumn<QStringList>("lines");

    // A folder against the disc made from it: no lines, exit code 0.
    QTest::newRow("folder and its disc") << "tree" << "TREE" << QStringList();
    // Both discs have checksums, so b.bin, equal in size and date, differs only by checksum.
    QTest::newRow("disc and disc") << "TREE" << "COPY" << QStringList{"checksum differs: sub\\b.bin", "only in B: new.txt", "only in A: a.txt"};
    QTest::newRow("folder and disc") << "copy" << "TREE" << QStringList{"checksum differs: sub\\b.bin", "only in A: new.txt", "only in B: a.txt"};
    QTest::newRow("disc and folder") << "TREE" << "copy" << QStringList{"checksum differs: sub\\b.bin", "only in B: new.txt", "only in A: a.txt"};
    // Two folders are compared without checksums, so b.bin goes unreported.
    QTest::newRow("folder and folder") << "tree" << "copy" << QStringList{"only in B: new.txt", "only in A: a.txt"};
}

void tst_SameOrNot::diffComparesDiscsAndFolders()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QStringList, lines);
    // The copy: a.txt gone, new.txt new, b.bin of other bytes at the same size and date.
    const QString copy = tmp_->filePath(QStringLiteral("copy"));
    QVERIFY(MakeDatedTree(copy));
    QVERIFY(QFile::remove(copy + "/a.txt"));
    QVERIFY(WriteFile(copy + "/new.txt", "new") && SetDate(copy + "/new.txt", k2020));
    // 70000 bytes plus 'X' keeps the original's 70001 bytes, and the date is set back to k2020.
    QVERIFY(WriteFile(copy + "/sub/b.bin", QByteArray(70000, 'b') + 'X') && SetDate(copy + "/sub/b.bin", k2020));
    QVERIFY(SetDate(copy + "/sub", k2020));
    QVERIFY(Cli(db_, {"add", tree_, "--checksums", "--label", "TREE"}).exitCode == 0);
    QVERIFY(Cli(db_, {"add", copy, "--checksums", "--label", "COPY"}).exitCode == 0);
    // Maps "tree" and "copy" to their folders; any other name passes through as a disc label.
    const auto side = [&](const QString& name) {
        return name == QLatin1String("tree") ? tree_ : name == QLatin1String("copy") ? copy : name;
    };
    const Run diff = Cli(db_, {"diff", side(a), side(b)});
    // In the order the trees are read, which a folder's listing does not fix.
    QStringList got = Lines(diff.out);
    // Both sides are sorted so that the order of the folder listing does not matter.
    got.sort();
    lines.sort();
    QCOMPARE(got, lines);
    // Exit code 1 whenever any difference is expected, 0 otherwise.
    QVERIFY2(diff.exitCode == (lines.isEmpty() ? 0 : 1), qPrintable(Describe(diff)));
}

QTEST_GUILESS_MAIN(tst_SameOrNot)
#include "tst_SameOrNot.moc"
