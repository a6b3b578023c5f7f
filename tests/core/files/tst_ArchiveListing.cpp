// The members of archives of every kind the tools here can make, listed through a FileReader
// and compared with what bsdtar lists; damaged, encrypted, bomb and over-large archives ended
// by their limits and marked with why; hostile member paths kept inside the archive.

#include "Archives.h"
#include "TestFiles.h"
#include "files/ArchiveListing.h"
#include "files/HostFileReader.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

#include <map>

using namespace velorin;
using namespace velorin::testing;

namespace {

// A host file read through HostFileReader, counting what is read and, when asked, slow as a
// scratched disc.
class CountingReader : public FileReader {
public:
    // Takes ownership of the wrapped reader; a delayMs of zero or less means reads are not slowed.
    explicit CountingReader(std::unique_ptr<FileReader> inner, int delayMs = 0) : inner_(std::move(inner)), delayMs_(delayMs) {}
    quint64 Size() const override { return inner_->Size(); }
    // Sleeps before every read, failed ones included, then forwards the call unchanged. Only a
    // successful read adds its returned count to bytesRead, so the total is what the listing
    // actually received, not what it asked for.
    Result<qint64> Read(quint64 offset, char* out, qint64 length) override
    {
        if (delayMs_ > 0)
            QThread::msleep(ulong(delayMs_));
        auto read = inner_->Read(offset, out, length);
        if (read)
            bytesRead += quint64(*read);
        return read;
    }
    // Grows over the reader's whole life and is never reset; headersOnlyAreRead compares it with
    // one mebibyte after a single listing.
    quint64 bytesRead = 0;

private:
    std::unique_ptr<FileReader> inner_;
    int delayMs_;
};

// HostFileReader::Open takes the folder and the name apart, so the path is split into its absolute
// folder and its file name. On failure the reason is printed and null is returned, which the
// callers' QVERIFY(reader) then fails on.
std::unique_ptr<CountingReader> OpenFile(const QString& path, int delayMs = 0)
{
    const QFileInfo info(path);
    auto reader = HostFileReader::Open(QFile::encodeName(info.absolutePath()), QFile::encodeName(info.fileName()));
    if (!reader) {
        qWarning("%s", qPrintable(reader.error()));
        return nullptr;
    }
    return std::make_unique<CountingReader>(std::move(*reader), delayMs);
}

// A member's path from its listing, "a/b".
QString PathOf(const std::vector<ArchiveMember>& members, size_t index)
{
    // Climbs from the member through each parent index until one is negative, putting each name in
    // front. For docs (parent -1), deep (parent 0) and note.md (parent 1), index 2 gives
    // docs/deep/note.md. The loop ends only because every chain reaches a root, which the tests
    // check as parent < index.
    QString path = members[index].name;
    for (qsizetype up = members[index].parent; up >= 0; up = members[size_t(up)].parent)
        path = members[size_t(up)].name + '/' + path;
    return path;
}

bool SetTime(const QString& path, qint64 seconds)
{
    // Access and modification times both become the given whole second with zero nanoseconds. A
    // relative path resolves from the working directory, and a symbolic link is followed because
    // the flags are 0.
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

constexpr qint64 k2009 = 1241181296;  // 2009-05-01 12:34:56 UTC

}  // namespace

class tst_ArchiveListing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void membersMatchBsdtar_data();
    void membersMatchBsdtar();
    void headersOnlyAreRead_data();
    void headersOnlyAreRead();
    void damagedAndEncryptedAreMarked_data();
    void damagedAndEncryptedAreMarked();
    void limitsEndTheListing_data();
    void limitsEndTheListing();
    void hostilePathsStayInside();
    void archivesAreChosenByName_data();
    void archivesAreChosenByName();

private:
    // Makes an archive of kind from tree, or from the shared tree_ when tree is empty, passing
    // extra to the maker. Returns the new path, or an empty string after a warning when making
    // failed.
    QString Archive(const QString& kind, const QStringList& extra = {}, const QString& tree = {});
    // Holds the tree, the plain files and every archive made, all removed with the test object.
    QTemporaryDir tmp_;
    QString tree_;
    QString plain_;  // nothing but files: no archive inside whose own directory a cut one could be taken for
};

void tst_ArchiveListing::initTestCase()
{
    QVERIFY(tmp_.isValid());
    // The tree holds names with a space and with non-ASCII letters, a path three folders deep and
    // a folder with nothing in it, all later compared with bsdtar's listing.
    tree_ = tmp_.filePath(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree_, {"top.txt:10", "docs/letter one.txt:1234", "docs/deep/empty.txt",
                             QStringLiteral("docs/Ünïcode ñame.txt:5"), "docs/deep/deeper/note.md:77", "empty folder/"}));
    plain_ = tmp_.filePath(QStringLiteral("plain"));
    QStringList files;
    // Twelve files spread over three folders by i % 3, so sub0 gets file0, file3, file6 and file9.
    // Each file's number after the colon is 3000 + i, so no two are alike.
    for (int i = 0; i < 12; ++i)
        files << QStringLiteral("sub%1/file%2.txt:%3").arg(i % 3).arg(i).arg(3000 + i);
    QVERIFY(MakeTree(plain_, files));
    // An archive inside the archive, which is listed as a file.
    const QString why = MakeArchive(QStringLiteral("zip"), tree_ + "/docs/deep/deeper", tree_ + "/docs/deep/inner.zip");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Every entry its own date, an hour apart, folders after what they hold.
    qint64 at = k2009;
    // at is raised before each use, so top.txt gets k2009 + 3600 and empty folder, the tenth, gets
    // k2009 + 36000. The folders come last because writing inner.zip into docs/deep above changed
    // that folder's time, and setting a child's time afterwards leaves the folder's alone.
    for (const char* path : {"top.txt", "docs/letter one.txt", "docs/deep/empty.txt", "docs/Ünïcode ñame.txt",
                                "docs/deep/deeper/note.md", "docs/deep/inner.zip", "docs/deep/deeper", "docs/deep",
                                "docs", "empty folder"})
        QVERIFY(SetTime(tree_ + QLatin1Char('/') + QString::fromUtf8(path), at += 3600));
}

QString tst_ArchiveListing::Archive(const QString& kind, const QStringList& extra, const QString& tree)
{
    // A random number in the name gives each call its own file in tmp_, so no row overwrites
    // another's archive.
    const QString out = tmp_.filePath(QStringLiteral("made %1.%2").arg(QRandomGenerator::global()->generate()).arg(kind));
    const QString why = MakeArchive(kind, tree.isEmpty() ? tree_ : tree, out, extra);
    if (!why.isEmpty()) {
        qWarning("%s", qPrintable(why));
        return QString();
    }
    return out;
}

void tst_ArchiveListing::membersMatchBsdtar_data()
{
    QTest::addColumn<QString>("kind");
    // rar is read too, but no free tool on Debian writes it, so no test makes one.
    for (const char* kind : {"zip", "7z", "tar", "tar.gz", "tar.bz2", "tar.xz", "tar.zst", "cpio", "cab", "iso"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void tst_ArchiveListing::membersMatchBsdtar()
{
    QFETCH(QString, kind);
    const QString archive = Archive(kind);
    QVERIFY(!archive.isEmpty());
    QString why;
    // bsdtar's view, keyed by path, is the reference; an empty map means bsdtar could not list the
    // archive, and why then holds the reason.
    const std::map<QString, ListedMember> expected = BsdtarListing(archive, &why);
    QVERIFY2(!expected.empty(), qPrintable(why));

    auto reader = OpenFile(archive);
    QVERIFY(reader);
    const ArchiveListing listing = ArchiveListing::List(*reader, QFileInfo(archive).fileName());
    QCOMPARE(listing.Problem(), QString());
    const std::vector<ArchiveMember>& members = listing.Members();

    // Maps path to index; emplace fails on a second member with the same path, so duplicates are
    // caught here.
    std::map<QString, size_t> listed;
    for (size_t i = 0; i < members.size(); ++i) {
        // Pre-order: a member's folder comes before it.
        QVERIFY(members[i].parent < qsizetype(i));
        QVERIFY(members[i].parent < 0 || members[size_t(members[i].parent)].folder);
        QVERIFY2(listed.emplace(PathOf(members, i), i).second, qPrintable(PathOf(members, i)));
    }
    for (const auto& [path, want] : expected) {
        auto found = listed.find(path);
        QVERIFY2(found != listed.end(), qPrintable(path + " is not listed"));
        const ArchiveMember& member = members[found->second];
        QCOMPARE(member.folder, want.folder);
        // Folders carry the sum of what lies below them rather than a stored size, so only files
        // are compared with bsdtar's size.
        if (!want.folder)
            QCOMPARE(qint64(member.size), want.size);
        // An exact time is compared where bsdtar gives one; where only a day is given, just the
        // UTC date of the listed time is compared, and that time must then be set.
        if (want.time)
            QCOMPARE(member.modified, std::optional<qint64>(*want.time));
        if (!want.day.isEmpty())
            QCOMPARE(QDateTime::fromSecsSinceEpoch(*member.modified, QTimeZone::utc()).date().toString(Qt::ISODate), want.day);
    }
    qint64 filesBelow = 0;
    for (const auto& [path, index] : listed) {
        const ArchiveMember& member = members[index];
        // What bsdtar does not list is a folder the paths imply (gcab writes no folders).
        if (!expected.count(path)) {
            QVERIFY2(member.folder, qPrintable(path));
            QVERIFY(!member.modified);
        }
        if (!member.folder)
            continue;
        // A folder's size must be the sum of bsdtar's file sizes under its path plus "/", at every
        // depth; the slash keeps docs2/x from counting toward docs. subFolders counts only folders
        // whose parent is this index, that is its direct children.
        quint64 sum = 0;
        qint64 subFolders = 0;
        for (const auto& [other, entry] : expected) {
            if (other.startsWith(path + '/') && !entry.folder)
                sum += quint64(entry.size);
        }
        for (const ArchiveMember& child : members)
            subFolders += child.folder && child.parent == qsizetype(index);
        QCOMPARE(member.size, sum);
        QCOMPARE(member.subFolders, subFolders);
        // Reached for folders only, since files leave the loop above.
        ++filesBelow;
    }
    QVERIFY(filesBelow >= 3);  // docs, deep, deeper at least
    // The archive inside is one file, not opened.
    auto inner = listed.find(QStringLiteral("docs/deep/inner.zip"));
    QVERIFY(inner != listed.end());
    QVERIFY(!members[inner->second].folder);
    QVERIFY(!listed.count(QStringLiteral("docs/deep/inner.zip/note.md")));
}

void tst_ArchiveListing::headersOnlyAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("bigFile");
    QTest::addColumn<bool>("random");
    // Random bytes cannot shrink: the archive is as large as the file, and reading its data
    // would show. Zeros make a bomb: a small archive that unpacks to a quarter of a gigabyte.
    QTest::newRow("zip, random data") << "zip" << qint64(8 << 20) << true;
    QTest::newRow("7z, random data") << "7z" << qint64(8 << 20) << true;
    QTest::newRow("zip bomb") << "zip" << qint64(256 << 20) << false;
    // tar and iso keep file data uncompressed, so reading past the headers would show in bytesRead
    // here as well.
    QTest::newRow("tar") << "tar" << qint64(8 << 20) << true;
    QTest::newRow("iso") << "iso" << qint64(8 << 20) << true;
}

void tst_ArchiveListing::headersOnlyAreRead()
{
    QFETCH(QString, kind);
    QFETCH(qint64, bigFile);
    QFETCH(bool, random);
    const QString dir = tmp_.filePath(QStringLiteral("big %1").arg(QTest::currentDataTag()));
    QVERIFY(MakeTree(dir, {"a.txt:100", "sub/b.txt:200"}));
    // The buffer starts as zeros. For the random rows it is overwritten as 32-bit words from a
    // generator seeded with 7, giving the same bytes on each run. bigFile is a multiple of four,
    // so every byte is covered.
    QByteArray bytes(bigFile, '\0');
    if (random)
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QVERIFY(WriteFile(dir + "/sub/big.bin", bytes));
    // Freed before archiving, since it can be 256 MiB.
    bytes.clear();
    const QString archive = dir + "." + kind;
    const QString why = MakeArchive(kind, dir, archive);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    auto reader = OpenFile(archive);
    QVERIFY(reader);
    const ArchiveListing listing = ArchiveListing::List(*reader, archive);
    QCOMPARE(listing.Problem(), QString());
    std::map<QString, quint64> sizes;
    for (size_t i = 0; i < listing.Members().size(); ++i)
        sizes[PathOf(listing.Members(), i)] = listing.Members()[i].size;
    QCOMPARE(sizes[QStringLiteral("sub/big.bin")], quint64(bigFile));
    // A folder's size includes everything under it: sub holds big.bin and b.txt of 200 bytes, so 8
    // MiB + 200 for the random rows.
    QCOMPARE(sizes[QStringLiteral("sub")], quint64(bigFile + 200));
    // With random data the archive is at least 8 MiB, so a listing that touched the file's data
    // would go far past this one-mebibyte bound.
    QVERIFY2(reader->bytesRead < 1024 * 1024,
             qPrintable(QStringLiteral("%1 of %2 bytes read").arg(reader->bytesRead).arg(reader->Size())));
}

void tst_ArchiveListing::damagedAndEncryptedAreMarked_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<double>("kept");  // the fraction of the archive left, from its start
    QTest::addColumn<QString>("problem");  // a part of the mark; empty: any
    QTest::addColumn<int>("leastMembers");
    QTest::newRow("zip cut short") << "zip" << QStringList() << 0.6 << QString() << 0;
    QTest::newRow("7z cut short") << "7z" << QStringList() << 0.8 << QString() << 0;
    QTest::newRow("tar.gz cut short") << "tar.gz" << QStringList() << 0.5 << QString() << 0;
    QTest::newRow("tar cut short") << "tar" << QStringList() << 0.4 << QString() << 1;
    QTest::newRow("cab cut short") << "cab" << QStringList() << 0.005 << QString() << 0;
    QTest::newRow("iso cut short") << "iso" << QStringList() << 0.09 << QString() << 0;
    // A kept fraction of 0.0 leaves an empty file named as a zip.
    QTest::newRow("empty") << "zip" << QStringList() << 0.0 << QString() << 0;
    // The encrypted rows keep the whole archive. leastMembers of 15 is the 12 plain files and
    // their 3 folders, which must all be listed while the listing is still marked encrypted.
    QTest::newRow("zip, encrypted members") << "zip" << QStringList{"-P", "secret"} << 1.0 << "encrypted" << 15;
    QTest::newRow("7z, encrypted members") << "7z" << QStringList{"-psecret"} << 1.0 << "encrypted" << 15;
    // With the header encrypted, nothing is readable to list, so no members are required.
    QTest::newRow("7z, encrypted header") << "7z" << QStringList{"-psecret", "-mhe=on"} << 1.0 << "encrypted" << 0;
}

void tst_ArchiveListing::damagedAndEncryptedAreMarked()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, extra);
    QFETCH(double, kept);
    QFETCH(QString, problem);
    QFETCH(int, leastMembers);
    const QString archive = Archive(kind, extra, plain_);
    QVERIFY(!archive.isEmpty());
    QFile file(archive);
    // The file is truncated to kept times its size, rounded down: 0.6 of a 40000-byte zip leaves
    // 24000 bytes, and 1.0 leaves it whole.
    QVERIFY(file.resize(qint64(double(file.size()) * kept)));

    auto reader = OpenFile(archive);
    QVERIFY(reader);
    const ArchiveListing listing = ArchiveListing::List(*reader, archive);
    QVERIFY2(!listing.Problem().isEmpty(), qPrintable(QStringLiteral("%1 members, no mark").arg(listing.Members().size())));
    // An empty problem column is contained in any string, so those rows only need the mark to be
    // non-empty, which is checked above.
    QVERIFY2(listing.Problem().contains(problem, Qt::CaseInsensitive), qPrintable(listing.Problem()));
    QVERIFY2(listing.Members().size() >= size_t(leastMembers), qPrintable(listing.Problem()));
    // What was listed before the damage is a whole tree still.
    for (size_t i = 0; i < listing.Members().size(); ++i)
        QVERIFY(listing.Members()[i].parent < qsizetype(i));
}

void tst_ArchiveListing::limitsEndTheListing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<qint64>("sparseBytes");  // a file of zeros this large besides, when > 0
    QTest::addColumn<int>("delayMs");  // each read of the archive this slow
    QTest::addColumn<qsizetype>("members");
    QTest::addColumn<quint64>("unpacked");
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("problem");
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("f%1.txt:1").arg(i);
    // Default limits. Each row sets one limit and takes the others from here, so only the named
    // limit can end the listing.
    const ArchiveListing::Limits none;
    // 300 one-byte files against a limit of 100.
    QTest::newRow("members") << "tar" << many << qint64(0) << 0 << qsizetype(100) << none.unpackedBytes
                             << none.milliseconds << "more than 100 members";
    // One file ten folders deep makes 11 members. The folders its path implies must count toward
    // the limit of 5.
    QTest::newRow("implied folders count too") << "zip" << QStringList{"a/b/c/d/e/f/g/h/i/j/k.txt:1"} << qint64(0) << 0
                                               << qsizetype(5) << none.unpackedBytes << none.milliseconds
                                               << "more than 5 members";
    // 512 MiB of zeros compress to little, and the 16 MiB limit must stop the unpacking long
    // before the stream ends.
    QTest::newRow("unpacked bytes of a tar.zst bomb") << "tar.zst" << QStringList{"a.txt:1"} << qint64(512 << 20) << 0
                                                      << none.members << quint64(16 << 20) << none.milliseconds
                                                      << QStringLiteral("unpack more than %1 bytes").arg(16 << 20);
    QTest::newRow("unpacked bytes of a tar.gz bomb") << "tar.gz" << QStringList{"a.txt:1"} << qint64(256 << 20) << 0
                                                     << none.members << quint64(16 << 20) << none.milliseconds
                                                     << QStringLiteral("unpack more than %1 bytes").arg(16 << 20);
    // 30 ms per read against a limit of 300 ms, so ten reads are enough to pass it.
    QTest::newRow("time on a slow medium") << "tar" << many << qint64(0) << 30 << none.members << none.unpackedBytes
                                           << qint64(300) << "took longer than 0.3 s";
}

void tst_ArchiveListing::limitsEndTheListing()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, tree);
    QFETCH(qint64, sparseBytes);
    QFETCH(int, delayMs);
    QFETCH(qsizetype, members);
    QFETCH(quint64, unpacked);
    QFETCH(qint64, milliseconds);
    QFETCH(QString, problem);
    const QString dir = tmp_.filePath(QStringLiteral("limits %1").arg(QTest::currentDataTag()));
    QVERIFY(MakeTree(dir, tree));
    // The zeros are written sparse, so they take little disk; a second, small file goes in beside
    // them.
    if (sparseBytes > 0) {
        QVERIFY(WriteSparse(dir + "/zeros.bin", sparseBytes));
        QVERIFY(WriteFile(dir + "/zz after.txt", "after"));
    }
    const QString archive = dir + "." + kind;
    const QString why = MakeArchive(kind, dir, archive);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    auto reader = OpenFile(archive, delayMs);
    QVERIFY(reader);
    ArchiveListing::Limits limits;
    limits.members = members;
    limits.unpackedBytes = unpacked;
    limits.milliseconds = milliseconds;
    const ArchiveListing listing = ArchiveListing::List(*reader, archive, limits);
    QVERIFY2(listing.Problem().contains(problem), qPrintable(listing.Problem()));
    // At most one member past the members limit is allowed; rows for the other limits check
    // against the default.
    QVERIFY(qsizetype(listing.Members().size()) <= members + 1);
    // Each limit ends the listing partway, after at least one member.
    QVERIFY(!listing.Members().empty());
}

void tst_ArchiveListing::hostilePathsStayInside()
{
    // Names no tool here writes on purpose: a tar made by Python's tarfile, member by member.
    const QString archive = tmp_.filePath(QStringLiteral("hostile.tar"));
    QString why;
    const QByteArray script =
        "import io, sys, tarfile\n"
        "t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)\n"
        "for name, data in [('../../etc/passwd', b'x'), ('/abs/path.txt', b'yy'), ('a//b/./c.txt', b'zzz'),\n"
        "                   ('a/../b', b'1234'), ('./', b''), ('back\\\\slash.txt', b'55555'), ('a/b/c.txt', b'666666')]:\n"
        "    info = tarfile.TarInfo(name); info.size = len(data); info.mtime = 1241181296\n"
        "    t.addfile(info, io.BytesIO(data))\n"
        "t.close()\n";
    // python3 writes the archive in PAX format, every member with its data's size and the same
    // mtime.
    QVERIFY2(RunTool(QStringLiteral("python3"), {"-c", QString::fromLatin1(script), archive}, &why), qPrintable(why));
    auto reader = OpenFile(archive);
    QVERIFY(reader);
    const ArchiveListing listing = ArchiveListing::List(*reader, archive);
    QCOMPARE(listing.Problem(), QString());
    QStringList paths;
    for (size_t i = 0; i < listing.Members().size(); ++i) {
        const ArchiveMember& member = listing.Members()[i];
        // Every name is a single path step: not empty, not . or .., and containing "/" exactly
        // when it starts with back, so the backslash member stays one name.
        QVERIFY(!member.name.isEmpty() && member.name != "." && member.name != ".." && !member.name.contains('/') == !member.name.startsWith("back"));
        // Rows read "D path size" or "F path size" and are sorted below, so the order of listing
        // does not matter.
        paths << (member.folder ? "D " : "F ") + PathOf(listing.Members(), i) + ' ' + QString::number(member.size);
    }
    paths.sort();
    // "a/b" is a file and a folder both: two entries, neither lost. The later "a/b/c.txt" is what
    // the name holds, as unpacking would leave it. A "\" shows as "/", never as a separator.
    QCOMPARE(paths, (QStringList{"D a 10", "D a/b 6", "D abs 2", "D etc 1", "F a/b 4", "F a/b/c.txt 6",
                                 "F abs/path.txt 2", "F back/slash.txt 5", "F etc/passwd 1"}));
}

void tst_ArchiveListing::archivesAreChosenByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("archive");
    // Case is ignored, and the short forms tgz, tbz2 and txz count as compressed tar.
    for (const char* name : {"a.zip", "A.ZIP", "b.7z", "c.tar", "d.tar.gz", "d.tgz", "e.tar.bz2", "e.tbz2", "f.tar.xz",
                             "f.txz", "g.tar.zst", "h.rar", "i.cab", "j.cpio", "disc.iso"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // A bare extension with no base name, gz on its own, an unrelated type and a name whose last
    // suffix is not an archive's are all refused.
    for (const char* name : {"notes.txt", "zip", "plain.gz", "film.mkv", "archive.zip.txt", "iso"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void tst_ArchiveListing::archivesAreChosenByName()
{
    QFETCH(QString, name);
    QFETCH(bool, archive);
    QCOMPARE(ArchiveListing::IsArchiveName(name), archive);
}

QTEST_GUILESS_MAIN(tst_ArchiveListing)
#include "tst_ArchiveListing.moc"
