// The catalogue file end to end through velorin-cli: a first-release file read as it stands and
// carried over by the first writer, two adds of one label at once, and paths that name no
// catalogue (a FIFO, a device, links to them, another user's file).

#include "catalog/sqlite/SqliteCatalogStore.h"
#include "CatalogPeek.h"
#include "Programs.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace velorin::testing;

namespace {

const QString kFixture = QStringLiteral(VELORIN_FIXTURES "/first-release");
const QString kVersion3 = QStringLiteral(VELORIN_FIXTURES "/version-3");
const QString kVersion4 = QStringLiteral(VELORIN_FIXTURES "/version-4");

QByteArray Digest(const QString& path)
{
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex();
}

QString FixtureText(const QString& name)
{
    return QString::fromUtf8(ReadAll(kFixture + QLatin1Char('/') + name)).trimmed();
}

// What stands where a catalogue should be.
enum class NoCatalogue { Fifo, DevNull, Folder };

// label, entries and bytes of every disc `discs --json` lists.
QStringList DiscTotals(const QByteArray& json)
{
    QStringList discs;
    for (const QJsonValue& disc : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = disc.toObject();
        discs << QStringLiteral("%1|%2|%3")
                     .arg(o.value(QStringLiteral("label")).toString())
                     .arg(o.value(QStringLiteral("entries")).toInteger())
                     .arg(o.value(QStringLiteral("bytes")).toInteger());
    }
    return discs;
}

// Output of `args` as the program that wrote a catalogue without dates printed it: today's
// date column of ls and find and the date keys of their and info's JSON taken out, each of
// them checked blank (null) on the way, since no entry of such a catalogue has a date. Nothing
// when one is not; other commands' output as it is.
std::optional<QByteArray> WithoutDates(const QStringList& args, const QByteArray& out)
{
    const QString command = args.value(0);
    if (command != QLatin1String("ls") && command != QLatin1String("find") && command != QLatin1String("info"))
        return out;
    if (args.contains(QStringLiteral("--json"))) {
        QJsonDocument document = QJsonDocument::fromJson(out);
        const auto strip = [](QJsonObject o) -> std::optional<QJsonObject> {
            for (const QString key : {QStringLiteral("modified"), QStringLiteral("oldest"), QStringLiteral("newest")}) {
                if (!o.contains(key))
                    continue;
                if (!o.value(key).isNull())
                    return std::nullopt;
                o.remove(key);
            }
            return o;
        };
        const auto stripAll = [&](const QJsonArray& items) -> std::optional<QJsonArray> {
            QJsonArray stripped;
            for (const QJsonValue& item : items) {
                const auto o = strip(item.toObject());
                if (!o)
                    return std::nullopt;
                stripped.append(*o);
            }
            return stripped;
        };
        if (document.isArray()) {
            const auto items = stripAll(document.array());
            if (!items)
                return std::nullopt;
            document = QJsonDocument(*items);
        } else if (document.object().contains(QStringLiteral("results"))) {
            QJsonObject o = document.object();
            const auto items = stripAll(o.value(QStringLiteral("results")).toArray());
            if (!items)
                return std::nullopt;
            o.insert(QStringLiteral("results"), *items);
            document = QJsonDocument(o);
        } else {
            const auto o = strip(document.object());
            if (!o)
                return std::nullopt;
            document = QJsonDocument(*o);
        }
        return document.toJson(QJsonDocument::Indented);
    }
    QByteArrayList lines;
    for (QByteArray line : out.split('\n')) {
        if (line.isEmpty()) {
            lines << line;
            continue;
        }
        if (command == QLatin1String("find")) {
            // path, type, size, date: the date is the last field.
            if (!line.endsWith('\t'))
                return std::nullopt;
            line.chop(1);
        } else if (command == QLatin1String("ls")) {
            // type, sub-folders and size fill 36 columns; the date's 16 and two spaces follow.
            if (line.mid(36, 18) != QByteArray(18, ' '))
                return std::nullopt;
            line.remove(36, 18);
        } else if (line.startsWith("Oldest entry:") || line.startsWith("Newest entry:")) {
            if (!line.mid(20).trimmed().isEmpty())
                return std::nullopt;
            continue;
        }
        lines << line;
    }
    return lines.join('\n');
}

// The JSON of a fixture in the shape WithoutDates gives today's.
QByteArray Reformatted(const QStringList& args, const QByteArray& fixture)
{
    return args.contains(QStringLiteral("--json")) ? QJsonDocument::fromJson(fixture).toJson(QJsonDocument::Indented)
                                                   : fixture;
}

// A command run on a catalogue from an older program, and the file holding what that program
// printed for it.
struct FixtureCase {
    QStringList args;
    const char* expected;
};

// Each case's output now, against the fixture in `folder`; `undated`: the file had no dates,
// so today's output is stripped of them (and must have none) and JSON compared as reformatted.
void ExpectFixtureOutputs(const QString& db, const QString& folder, const std::vector<FixtureCase>& cases, bool undated)
{
    for (const FixtureCase& c : cases) {
        const Run run = Cli(db, c.args);
        const QString what = c.args.join(QLatin1Char(' '));
        QVERIFY2(run.exitCode == 0, qPrintable(what + QStringLiteral(": ") + Describe(run)));
        const QByteArray expected = ReadAll(folder + QLatin1Char('/') + QLatin1String(c.expected));
        const bool same = undated ? WithoutDates(c.args, run.out) == Reformatted(c.args, expected) : run.out == expected;
        QVERIFY2(same, qPrintable(what + QStringLiteral(":\n") + QString::fromUtf8(run.out)));
    }
}

}  // namespace

Q_DECLARE_METATYPE(NoCatalogue)

class tst_CatalogFile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void firstReleaseCatalogue();
    void twoAddsOfOneLabelAtOnce();
    void pathsThatAreNoCatalogue_data();
    void pathsThatAreNoCatalogue();
    void anotherUsersCatalogueIsOnlyRead();
    void newerCatalogueIsRefused();
    void versionThreeCatalogue();
    void versionFourCatalogue();

private:
    // The first release's output for the fixture, as the fixture's README lists it.
    void CompareWithFirstRelease(const QString& db);

    std::unique_ptr<QTemporaryDir> tmp_;
};

void tst_CatalogFile::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
}

void tst_CatalogFile::CompareWithFirstRelease(const QString& db)
{
    const Run discs = Cli(db, {QStringLiteral("discs"), QStringLiteral("--json")});
    QVERIFY2(discs.exitCode == 0, qPrintable(Describe(discs)));
    // Discs added since are left out.
    const QStringList expected = DiscTotals(ReadAll(kFixture + QStringLiteral("/discs.json")));
    QStringList listed = DiscTotals(discs.out);
    listed.removeIf([&](const QString& disc) {
        return std::none_of(expected.begin(), expected.end(), [&](const QString& known) {
            return known.section(QLatin1Char('|'), 0, 0) == disc.section(QLatin1Char('|'), 0, 0);
        });
    });
    QCOMPARE(listed, expected);

    const QStringList cases = QDir(kFixture).entryList({QStringLiteral("ls*.path")});
    QVERIFY(cases.size() >= 10);
    for (const QString& pathFile : cases) {
        const QString stem = pathFile.chopped(5);
        const QString path = FixtureText(pathFile);
        const QStringList textArgs{QStringLiteral("ls"), path};
        const Run text = Cli(db, textArgs);
        QVERIFY2(text.exitCode == 0, qPrintable(path + QStringLiteral(": ") + Describe(text)));
        QCOMPARE(WithoutDates(textArgs, text.out), ReadAll(kFixture + QLatin1Char('/') + stem + QStringLiteral(".txt")));
        const QStringList jsonArgs{QStringLiteral("ls"), path, QStringLiteral("--json")};
        const Run json = Cli(db, jsonArgs);
        QCOMPARE(WithoutDates(jsonArgs, json.out),
                 Reformatted(jsonArgs, ReadAll(kFixture + QLatin1Char('/') + stem + QStringLiteral(".json"))));
    }
    const struct {
        const char* label;
        const char* report;
    } reports[] = {{"DATA_DISC", "DATA_DISC.report"}, {"Škola \"Fotos\" 'n' Ünï", "skola.report"}};
    for (const auto& report : reports) {
        const Run exported = Cli(db, {QStringLiteral("export"), QString::fromUtf8(report.label), QStringLiteral("-")});
        QVERIFY2(exported.exitCode == 0, qPrintable(Describe(exported)));
        QCOMPARE(exported.out, ReadAll(kFixture + QLatin1Char('/') + QLatin1String(report.report)));
    }
}

void tst_CatalogFile::firstReleaseCatalogue()
{
    const QString folder = tmp_->filePath(QStringLiteral("catalogue"));
    QVERIFY(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/Velorin.db");
    QVERIFY(QFile::copy(kFixture + QStringLiteral("/Velorin.db"), db));
    QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner));
    const QStringList rows = CddvdRows(db, "ORDER BY rowid");
    QCOMPARE(rows.size(), 20);
    const QByteArray before = Digest(db);
    const QStringList files = FolderFiles(folder);

    // Read as it stands: the same answers as the first release gave, and the file untouched.
    CompareWithFirstRelease(db);
    QCOMPARE(Digest(db), before);
    QCOMPARE(FolderFiles(folder), files);

    // The first command that writes carries it over, in place.
    const QString tree = tmp_->filePath(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, {"x.txt:3"}));
    const Run add = Cli(db, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("NEW")});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    QVERIFY(Digest(db) != before);
    QCOMPARE(FolderFiles(folder), files);
    CompareWithFirstRelease(db);
    // SQL written against the first release still sees the same rows, in the order written.
    QCOMPARE(CddvdRows(db, ""), rows + QStringList{QStringLiteral("NEW|x.txt|File|NEW|0|3")});
    QCOMPARE(Integrity(db), QStringLiteral("ok"));

    // Now of this version, read without being changed again.
    const QByteArray migrated = Digest(db);
    CompareWithFirstRelease(db);
    QCOMPARE(Digest(db), migrated);
}

void tst_CatalogFile::twoAddsOfOneLabelAtOnce()
{
    // Both adds pass their own check before either has written: the catalogue itself decides.
    const QString db = tmp_->filePath(QStringLiteral("Velorin.db"));
    const QString one = tmp_->filePath(QStringLiteral("one"));
    const QString two = tmp_->filePath(QStringLiteral("two"));
    // Trees big enough that both adds have checked the label before either writes.
    for (const auto& [root, top] : {std::pair{one, QStringLiteral("a")}, std::pair{two, QStringLiteral("b")}}) {
        for (int folder = 0; folder < 100; ++folder) {
            const QString path = QStringLiteral("%1/%2/f%3").arg(root, top).arg(folder);
            QVERIFY(QDir().mkpath(path));
            for (int file = 0; file < 100; ++file)
                QVERIFY(QFile(QStringLiteral("%1/%2.txt").arg(path).arg(file)).open(QIODevice::WriteOnly));
        }
    }
    for (int round = 0; round < 3; ++round) {
        const QString label = QStringLiteral("SAME-%1").arg(round);
        QProcess first;
        QProcess second;
        const auto args = [&](const QString& source) {
            return QStringList{QStringLiteral("--db"), db, QStringLiteral("add"), source, QStringLiteral("--label"), label};
        };
        first.start(QStringLiteral(VELORIN_CLI), args(one));
        second.start(QStringLiteral(VELORIN_CLI), args(two));
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        const QList<int> codes{first.exitCode(), second.exitCode()};
        const QStringList errors{QString::fromUtf8(first.readAllStandardError()),
                                 QString::fromUtf8(second.readAllStandardError())};
        QVERIFY2(codes.count(0) == 1 && codes.count(1) == 1, qPrintable(errors.join(QLatin1Char('\n'))));
        const QString said = errors[codes[0] == 1 ? 0 : 1];
        QVERIFY2(said.contains(QStringLiteral("This CD/DVD already exist!")), qPrintable(said));
        // Exactly one disc under the label, holding one source's rows only.
        const Run ls = Cli(db, {QStringLiteral("ls"), label});
        QVERIFY2(ls.exitCode == 0, qPrintable(Describe(ls)));
        QVERIFY2(ls.out.count('\n') == 1 && (ls.out.endsWith("  a\n") || ls.out.endsWith("  b\n")),
                 ls.out.constData());
    }
    QCOMPARE(Integrity(db), QStringLiteral("ok"));
}

void tst_CatalogFile::pathsThatAreNoCatalogue_data()
{
    QTest::addColumn<NoCatalogue>("target");
    QTest::addColumn<bool>("throughLink");  // the catalogue's path is a symbolic link to it
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << NoCatalogue::Fifo << false << "FIFO";
    QTest::newRow("character device") << NoCatalogue::DevNull << false << "character device";
    QTest::newRow("link to a character device") << NoCatalogue::DevNull << true << "symbolic link to a character device";
    QTest::newRow("link to a FIFO") << NoCatalogue::Fifo << true << "symbolic link to a FIFO";
    QTest::newRow("folder") << NoCatalogue::Folder << false << "folder";
}

void tst_CatalogFile::pathsThatAreNoCatalogue()
{
    QFETCH(NoCatalogue, target);
    QFETCH(bool, throughLink);
    QFETCH(QString, reason);
    const QString fifo = tmp_->filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString what = target == NoCatalogue::Fifo      ? fifo
                         : target == NoCatalogue::DevNull ? QStringLiteral("/dev/null")
                                                          : tmp_->path();
    QString db = what;
    if (throughLink) {
        db = tmp_->filePath(QStringLiteral("Velorin.db"));
        QVERIFY(QFile::link(what, db));
    }
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(db).constData(), &before), 0);
    const QStringList files = FolderFiles(tmp_->path());
    const QString tree = tmp_->filePath(QStringLiteral("../tree-%1").arg(QFileInfo(tmp_->path()).fileName()));
    QVERIFY(MakeTree(tree, {"a.txt:1"}));

    // Reading and writing commands alike refuse, say why, and neither hang nor write.
    RunOptions quick;
    quick.timeoutMs = 20000;
    for (const QStringList& args : {QStringList{QStringLiteral("discs")}, QStringList{QStringLiteral("ls"), QStringLiteral("X")},
                                    QStringList{QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("X")}}) {
        const Run run = Cli(db, args, quick);
        QVERIFY2(run.exitCode == 1 && run.err.contains(reason) && run.err.contains(db), qPrintable(Describe(run)));
    }
    QCOMPARE(FolderFiles(tmp_->path()), files);
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(db).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QDir(tree).removeRecursively();
}

void tst_CatalogFile::anotherUsersCatalogueIsOnlyRead()
{
    // Root's catalogue, read and written by the unprivileged user; it may read, never write.
    if (::geteuid() != 0 || !CanRunUnprivileged())
        QSKIP("needs root to give a catalogue to one user and run the command as another");
    QVERIFY(OpenUpTo(tmp_->path(), tmp_->path()));
    const QString db = tmp_->filePath(QStringLiteral("Velorin.db"));
    const QString tree = tmp_->filePath(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, {"a.txt:1"}));
    QVERIFY(Cli(db, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("ROOTS")}).exitCode == 0);
    // Writable by everyone, in a folder everyone may write: only the owner stops the writer.
    QVERIFY(QFile::setPermissions(db, QFile::Permissions(0x6666)));
    QVERIFY(QFile::setPermissions(tmp_->path(), QFile::Permissions(0x7777)));
    const QByteArray before = Digest(db);
    RunOptions as;
    as.unprivileged = true;
    const Run discs = Cli(db, {QStringLiteral("discs")}, as);
    QVERIFY2(discs.exitCode == 0 && discs.out.contains(" ROOTS\n"), qPrintable(Describe(discs)));
    const Run add = Cli(db, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("THEIRS")}, as);
    QVERIFY2(add.exitCode == 1 && add.err.contains(QStringLiteral("belongs to another user")), qPrintable(Describe(add)));
    QCOMPARE(Digest(db), before);
    QCOMPARE(FolderFiles(tmp_->path()), (QStringList{QStringLiteral("tree"), QStringLiteral("Velorin.db")}));
}

void tst_CatalogFile::newerCatalogueIsRefused()
{
    const QString db = tmp_->filePath(QStringLiteral("Velorin.db"));
    const QString tree = tmp_->filePath(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, {"a.txt:1"}));
    QVERIFY(Cli(db, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("ONE")}).exitCode == 0);
    const int newer = velorin::SqliteCatalogStore::kSchemaVersion + 1;
    QVERIFY(Exec(db, QStringLiteral("PRAGMA user_version = %1").arg(newer)));
    const QByteArray before = Digest(db);
    for (const QStringList& args : {QStringList{QStringLiteral("discs")},
                                    QStringList{QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("TWO")}}) {
        const Run run = Cli(db, args);
        QVERIFY2(run.exitCode == 1 && run.err.contains(QStringLiteral("newer Velorin (catalogue version %1)").arg(newer))
                     && run.err.contains(QStringLiteral("reads versions 1 to %1").arg(newer - 1)),
                 qPrintable(Describe(run)));
    }
    QCOMPARE(Digest(db), before);
}

QTEST_GUILESS_MAIN(tst_CatalogFile)
#include "tst_CatalogFile.moc"

void tst_CatalogFile::versionThreeCatalogue()
{
    const QString folder = tmp_->filePath(QStringLiteral("catalogue"));
    QVERIFY(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/Velorin.db");
    QVERIFY(QFile::copy(kVersion3 + QStringLiteral("/Velorin.db"), db));
    QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner));
    const QString label = QStringLiteral("Škola \"Fotos\" 'n' Ünï");
    const auto fixture = [](const char* name) { return ReadAll(kVersion3 + QLatin1Char('/') + QLatin1String(name)); };

    // What the program that wrote the file said of it, said again now.
    const std::vector<FixtureCase> cases{
        {{QStringLiteral("discs")}, "discs.txt"},
        {{QStringLiteral("discs"), QStringLiteral("--json")}, "discs.json"},
        {{QStringLiteral("info"), QStringLiteral("DATA_DISC"), QStringLiteral("--json")}, "info-DATA_DISC.json"},
        {{QStringLiteral("ls"), label, QStringLiteral("--json")}, "ls-root.json"},
        {{QStringLiteral("ls"), label + QStringLiteral("\\Music"), QStringLiteral("--json")}, "ls-music.json"},
        {{QStringLiteral("find"), QStringLiteral("o")}, "find-o.txt"},
        {{QStringLiteral("export"), QStringLiteral("DATA_DISC"), QStringLiteral("-")}, "DATA_DISC.report"},
        {{QStringLiteral("export"), label, QStringLiteral("-")}, "skola.report"},
        {{QStringLiteral("export"), QStringLiteral("Backup"), QStringLiteral("-")}, "Backup.report"},
    };
    // The file had no dates: what is printed now says so, and the fixture is compared with that.
    const auto compare = [&] { ExpectFixtureOutputs(db, kVersion3, cases, true); };

    // Read as it stands, and the file untouched by reading.
    const QByteArray before = Digest(db);
    const QStringList files = FolderFiles(folder);
    compare();
    QCOMPARE(Digest(db), before);
    QCOMPARE(FolderFiles(folder), files);

    // A command that writes may carry the file over; what it holds stays as it was.
    const Run note = Cli(db, {QStringLiteral("note"), QStringLiteral("Backup"), QString()});
    QVERIFY2(note.exitCode == 0, qPrintable(Describe(note)));
    compare();
    const QString tree = tmp_->filePath(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, {"x.txt:3"}));
    const Run add = Cli(db, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("NEW")});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    const Run check = Cli(db, {QStringLiteral("check")});
    QVERIFY2(check.exitCode == 0, qPrintable(Describe(check)));
    QCOMPARE(Integrity(db), QStringLiteral("ok"));
    const Run exported = Cli(db, {QStringLiteral("export"), label, QStringLiteral("-")});
    QCOMPARE(exported.out, fixture("skola.report"));

    // Carried over to today's version: the discs it held have unknown dates, the new one its own.
    QCOMPARE(Number(db, QStringLiteral("PRAGMA user_version")), qint64(velorin::SqliteCatalogStore::kSchemaVersion));
    QCOMPARE(Number(db, QStringLiteral("SELECT count(*) FROM entries WHERE modified IS NOT NULL AND id < "
                                       "(SELECT root FROM discs WHERE label = 'NEW')")),
             qint64(0));
    QCOMPARE(Number(db, QStringLiteral("SELECT count(*) FROM entries WHERE modified IS NOT NULL AND id > "
                                       "(SELECT root FROM discs WHERE label = 'NEW')")),
             qint64(1));
}

void tst_CatalogFile::versionFourCatalogue()
{
    // The fixture's dates were printed in UTC.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "UTC");
    const auto restore = qScopeGuard([&] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
    });
    const QString folder = tmp_->filePath(QStringLiteral("catalogue"));
    QVERIFY(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/Velorin.db");
    QVERIFY(QFile::copy(kVersion4 + QStringLiteral("/Velorin.db"), db));
    QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner));
    const QString label = QStringLiteral("Škola \"Fotos\" 'n' Ünï");

    // What the program that wrote the file said of it, said again now: dates, checksums and
    // archives' members included, and searches through the name index.
    const std::vector<FixtureCase> cases{
        {{QStringLiteral("discs")}, "discs.txt"},
        {{QStringLiteral("discs"), QStringLiteral("--json")}, "discs.json"},
        {{QStringLiteral("info"), QStringLiteral("DATA_DISC"), QStringLiteral("--json")}, "info-DATA_DISC.json"},
        {{QStringLiteral("info"), label, QStringLiteral("--json")}, "info-skola.json"},
        {{QStringLiteral("ls"), label, QStringLiteral("--json")}, "ls-root.json"},
        {{QStringLiteral("ls"), label + QStringLiteral("\\Music"), QStringLiteral("--json")}, "ls-music.json"},
        {{QStringLiteral("ls"), label + QStringLiteral("\\letters.zip"), QStringLiteral("--json")}, "ls-letters.json"},
        {{QStringLiteral("find"), QStringLiteral("o")}, "find-o.txt"},
        {{QStringLiteral("find"), QStringLiteral("readme"), QStringLiteral("--json")}, "find-readme.json"},
        {{QStringLiteral("dupes"), QStringLiteral("--by"), QStringLiteral("checksum")}, "dupes.txt"},
        {{QStringLiteral("export"), QStringLiteral("DATA_DISC"), QStringLiteral("-")}, "DATA_DISC.report"},
        {{QStringLiteral("export"), label, QStringLiteral("-")}, "skola.report"},
        {{QStringLiteral("export"), QStringLiteral("Backup"), QStringLiteral("-")}, "Backup.report"},
    };
    const auto compare = [&] { ExpectFixtureOutputs(db, kVersion4, cases, false); };

    // Read as it stands, and the file untouched by reading.
    const QByteArray before = Digest(db);
    const QStringList files = FolderFiles(folder);
    compare();
    QCOMPARE(Digest(db), before);
    QCOMPARE(FolderFiles(folder), files);
    QCOMPARE(Number(db, QStringLiteral("PRAGMA user_version")), qint64(4));

    // The first command that writes carries it over; what it holds stays as it was.
    const Run note = Cli(db, {QStringLiteral("note"), QStringLiteral("Backup"), QString()});
    QVERIFY2(note.exitCode == 0, qPrintable(Describe(note)));
    QCOMPARE(Number(db, QStringLiteral("PRAGMA user_version")), qint64(velorin::SqliteCatalogStore::kSchemaVersion));
    QCOMPARE(Number(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'discs_root'")), qint64(1));
    compare();
    const QString tree = tmp_->filePath(QStringLiteral("tree"));
    QVERIFY(MakeTree(tree, {"x.txt:3", "more/readme again.txt:2"}));
    const Run add = Cli(db, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("NEW")});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    const Run check = Cli(db, {QStringLiteral("check")});
    QVERIFY2(check.exitCode == 0, qPrintable(Describe(check)));
    QCOMPARE(Integrity(db), QStringLiteral("ok"));
    QCOMPARE(NameIndexStrays(db), 0);
    const Run found = Cli(db, {QStringLiteral("find"), QStringLiteral("readme")});
    QCOMPARE(found.out.count('\n'), 3);
    QVERIFY2(found.out.startsWith("NEW\\more\\readme again.txt\t"), found.out.constData());
    QCOMPARE(Cli(db, {QStringLiteral("export"), label, QStringLiteral("-")}).out,
             ReadAll(kVersion4 + QStringLiteral("/skola.report")));
}
