// A report that cannot be written where the user asked: the command or the window says which
// file and why, an earlier report there stays as it was, no half-written or temporary file is
// left beside it, and whatever the path named (a folder, a device, a pipe) is still there.

#include "CatalogStore.h"
#include "Dialogs.h"
#include "FaultFixture.h"
#include "RecordingDialogs.h"
#include "SaveCommand.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace velorin;
using namespace velorin::faults;
using velorin::testing::RecordingDialogs;

namespace {

const QByteArray kOldReport = "an earlier report\r\n";
// Bigger than a report may grow when the disk is "full"; the disc's report is several times that.
constexpr qint64 kRoomLeft = 64 * 1024;

// The kind of file system object at `path`, as stat sees it without following a link.
QString KindOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("file");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("character device");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("pipe");
    return QStringLiteral("other");
}

}  // namespace

class tst_ReportTargets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandKeepsTheOldReport_data();
    void commandKeepsTheOldReport();
    void saveCommandKeepsTheOldReport_data();
    void saveCommandKeepsTheOldReport();
    void standardOutputThatCannotBeWritten_data();
    void standardOutputThatCannotBeWritten();

private:
    // The table of targets; the window runs in this process, where permissions do not stop
    // root, so it leaves the unwritable folder to the command.
    void Targets(bool window);
    // Makes what the row names at its target; empty when it could not be made, with why in `skip`.
    QString MakeTarget(const QString& kind, QString* skip);
    QStringList Folder() const
    {
        return QDir(out_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
    QString db_;
    QByteArray expected_;  // the disc's whole report
    QString out_;          // this row's report folder, holding an earlier report.txt
    int rows_ = 0;
};

void tst_ReportTargets::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString tree = dir_.filePath(QStringLiteral("tree"));
    for (int i = 0; i < 4000; ++i)
        QVERIFY(WriteAll(QStringLiteral("%1/folder %2/file %3.txt").arg(tree).arg(i / 100).arg(i), "x"));
    db_ = dir_.filePath(QStringLiteral("Velorin.db"));
    const Run add = Cli(db_, {QStringLiteral("add"), tree, QStringLiteral("--label"), QStringLiteral("DATA")});
    QVERIFY2(add.exitCode == 0, qPrintable(Describe(add)));
    const QString reference = dir_.filePath(QStringLiteral("reference.txt"));
    const Run exported = Cli(db_, {QStringLiteral("export"), QStringLiteral("DATA"), reference});
    QVERIFY2(exported.exitCode == 0, qPrintable(Describe(exported)));
    expected_ = ReadAll(reference);
    QVERIFY(expected_.size() > 4 * kRoomLeft);
    QVERIFY(OpenUpTo(dir_.path(), dir_.path()));
}

void tst_ReportTargets::init()
{
    out_ = dir_.filePath(QStringLiteral("out-%1").arg(++rows_));
    QVERIFY(WriteAll(out_ + QStringLiteral("/report.txt"), kOldReport));
}

void tst_ReportTargets::cleanup()
{
    QFile::setPermissions(out_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_ReportTargets::Targets(bool window)
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");  // in the message after the file's name
    if (!window)
        QTest::newRow("folder that cannot be written") << "unwritable folder" << "Permission denied";
    QTest::newRow("a folder") << "folder" << "it is a folder";
    QTest::newRow("disk full") << "full" << "File too large";
    // Replacing these with a regular file would break whatever reads the pipe or uses the
    // device (as root, even /dev/null).
    QTest::newRow("character device") << "character device" << "not a regular file";
    QTest::newRow("named pipe") << "pipe" << "not a regular file";
}

QString tst_ReportTargets::MakeTarget(const QString& kind, QString* skip)
{
    const QString report = out_ + QStringLiteral("/report.txt");
    if (kind == QLatin1String("unwritable folder") || kind == QLatin1String("full"))
        return report;
    if (kind == QLatin1String("folder")) {
        QDir().mkpath(out_ + QStringLiteral("/folder"));
        return out_ + QStringLiteral("/folder");
    }
    const QString node = out_ + QStringLiteral("/") + (kind == QLatin1String("pipe") ? QStringLiteral("pipe")
                                                                                      : QStringLiteral("null"));
    const QByteArray name = QFile::encodeName(node);
    // The null device's numbers: writing to it would do no harm either.
    const int made = kind == QLatin1String("pipe") ? ::mkfifo(name.constData(), 0666)
                                                   : ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3));
    if (made != 0) {
        *skip = QStringLiteral("cannot make a %1 here: %2").arg(kind, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    return node;
}

void tst_ReportTargets::commandKeepsTheOldReport_data()
{
    Targets(false);
}

void tst_ReportTargets::commandKeepsTheOldReport()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QString skip;
    const QString target = MakeTarget(kind, &skip);
    if (target.isEmpty())
        QSKIP(qPrintable(skip));
    RunOptions options;
    if (kind == QLatin1String("unwritable folder")) {
        if (::geteuid() == 0) {
            if (!CanRunUnprivileged())
                QSKIP("running as root, and a command cannot be run as the unprivileged user here");
            options.unprivileged = true;
            // Even the report itself may be written; the folder may not.
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
        }
        QVERIFY(QFile::setPermissions(out_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    } else if (kind == QLatin1String("full")) {
        options.fileSizeLimit = kRoomLeft;
    }
    const QStringList before = Folder();
    const QString kindBefore = KindOf(target);

    const Run run = Cli(db_, {QStringLiteral("export"), QStringLiteral("DATA"), target}, options);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Cannot write the report \"%1\": ").arg(target)) && run.err.contains(reason),
             qPrintable(run.err));
    QVERIFY(run.out.isEmpty());

    QCOMPARE(Folder(), before);
    QCOMPARE(KindOf(target), kindBefore);
    QCOMPARE(ReadAll(out_ + QStringLiteral("/report.txt")), kOldReport);

    // Once there is room and permission, the same report replaces the earlier one whole.
    QVERIFY(QFile::setPermissions(out_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString report = out_ + QStringLiteral("/report.txt");
    const Run again = Cli(db_, {QStringLiteral("export"), QStringLiteral("DATA"), report});
    QVERIFY2(again.exitCode == 0, qPrintable(Describe(again)));
    QVERIFY(ReadAll(report) == expected_);
}

void tst_ReportTargets::saveCommandKeepsTheOldReport_data()
{
    Targets(true);
}

void tst_ReportTargets::saveCommandKeepsTheOldReport()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QString skip;
    const QString target = MakeTarget(kind, &skip);
    if (target.isEmpty())
        QSKIP(qPrintable(skip));
    const QStringList before = Folder();
    const QString kindBefore = KindOf(target);

    CatalogStore store(db_);
    QVERIFY(store.Open().ok());
    RecordingDialogs dialogs;
    SaveCommand save(store, dialogs);
    dialogs.messageAnswers = {kAnswerYes};
    dialogs.saveAnswers = {target};
    {
        std::unique_ptr<FileSizeLimit> full;
        if (kind == QLatin1String("full")) {
            full = std::make_unique<FileSizeLimit>(kRoomLeft);
            QVERIFY(full->ok());
        }
        save.Run(QStringLiteral("DATA"), true, nullptr);
    }
    const auto messages = dialogs.Messages();
    QCOMPARE(messages.size(), size_t(2));  // the question, then the failure
    QCOMPARE(messages.back().style, int(kCritical));
    QVERIFY2(messages.back().text.contains(QStringLiteral("Cannot write the report \"%1\": ").arg(target))
                 && messages.back().text.contains(reason),
             qPrintable(messages.back().text));
    QCOMPARE(Folder(), before);
    QCOMPARE(KindOf(target), kindBefore);
    QCOMPARE(ReadAll(out_ + QStringLiteral("/report.txt")), kOldReport);

    // The next Save works.
    dialogs.Clear();
    dialogs.messageAnswers = {kAnswerYes};
    const QString report = out_ + QStringLiteral("/report.txt");
    dialogs.saveAnswers = {report};
    save.Run(QStringLiteral("DATA"), true, nullptr);
    QCOMPARE(dialogs.Messages().size(), size_t(1));
    QVERIFY(ReadAll(report) == expected_);
}

void tst_ReportTargets::standardOutputThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("report to standard output") << QStringList{"export", "DATA", "-"};
    QTest::newRow("list of discs") << QStringList{"discs"};
    QTest::newRow("folder listing") << QStringList{"ls", "DATA\\folder 1", "--json"};
    QTest::newRow("version") << QStringList{"--version"};
}

void tst_ReportTargets::standardOutputThatCannotBeWritten()
{
    QFETCH(QStringList, args);
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("there is no /dev/full to stand for a full disk behind standard output");
    // A report or listing that went nowhere must not pass for success; the last few hundred
    // bytes wait in the C library's buffer until the program ends, so this is the last thing
    // it checks.
    RunOptions full;
    full.standardOutput = QStringLiteral("/dev/full");
    const Run run = Cli(db_, args, full);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("cannot write to standard output: No space left on device")),
             qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
}

QTEST_MAIN(tst_ReportTargets)
#include "tst_ReportTargets.moc"
