// CD images read by their tracks: BIN/CUE sheets of audio, data and both, and NRG images of the
// same tracks, made here from generated audio and ISO images from xorriso; the tracks, their
// lengths and the disc's identifiers against what the test works out from the sheet itself.

#include "files/CdImage.h"
#include "CdImages.h"
#include "files/CdToc.h"
#include "files/DiscImage.h"
#include "DiscImages.h"
#include "files/FileSystemObject.h"
#include "FolderWalk.h"
#include "TestFiles.h"
#include "ToolListings.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using namespace velorin;
using namespace velorin::testing;

namespace {

// Checks a result's ok() and prints its error() on failure; the argument is evaluated twice, so it
// must be a plain expression.
#define VERIFY_OK(result) QVERIFY2((result).ok(), qPrintable((result).error()))

// The freedb id as its protocol describes it: the digit sums of each track's start in whole
// seconds (two-second lead-in included), the disc's length in seconds, the number of tracks.
QString ExpectedFreedb(const std::vector<qint32>& starts, qint32 end)
{
    // For each start, its frames plus the 150-frame lead-in are divided by 75 frames a second, and
    // the decimal digits of that are summed: a start of 32 gives 182 / 75 = 2 seconds and adds 2.
    int sum = 0;
    for (qint32 start : starts) {
        for (int seconds = (start + 150) / 75; seconds > 0; seconds /= 10)
            sum += seconds % 10;
    }
    // Measured from the first track's second to the lead-out's, both with the lead-in: a lead-out
    // of 1000 gives 1150 / 75 = 15, minus 2 for a first start of 32, which is 13.
    const int length = (end + 150) / 75 - (starts.front() + 150) / 75;
    // The digit sum mod 255 goes in the top byte, the length in the next sixteen bits and the
    // track count in the low byte: one track at 32 ending at 1000 gives 02000d01.
    return QString::asprintf("%08x", unsigned((sum % 255) << 24 | length << 8 | int(starts.size())));
}

// The MusicBrainz disc id: SHA-1 of the first and last track numbers, the lead-out and 99
// track offsets as upper-case hex, in base64 with ".", "_" and "-" for "+", "/" and "=".
QString ExpectedMusicBrainz(const std::vector<qint32>& starts, qint32 end)
{
    // Holds first track 1, the track count and the lead-out plus 150, then 99 offsets plus 150,
    // with zeros past the last track. One track at 0 ending at 1000 gives 01, 01, 0000047E, then
    // 00000096 and 98 times 00000000.
    QString text = QString::asprintf("%02X%02X%08X", 1, int(starts.size()), unsigned(end + 150));
    for (int i = 0; i < 99; ++i)
        text += QString::asprintf("%08X", i < int(starts.size()) ? unsigned(starts[size_t(i)] + 150) : 0u);
    // The hash is of the text's Latin-1 characters, 2 + 2 + 8 + 99 × 8 = 804 of them, not of the
    // numbers as binary.
    QString id = QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Sha1).toBase64());
    return id.replace('+', '.').replace('/', '_').replace('=', '-');
}

// An ISO image of a small tree made by xorriso, and bsdtar's listing of it as "D path" and
// "F path size" rows, sorted as Listing gives them.
struct DataTrack {
    // The whole image as bytes, wrapped as a data track in whichever sector layout a test needs.
    QByteArray iso;
    // Without the root "." and without trailing slashes, so they compare directly with Listing.
    QStringList rows;
};

DataTrack MakeDataTrack(const QString& dir, QString* why)
{
    // Sizes of 6, 4097 and 100000 bytes; 4097 is one byte past two 2048-byte blocks.
    const QString tree = dir + QStringLiteral("/tree");
    WriteSized(tree + QStringLiteral("/read me.txt"), 6);
    WriteSized(tree + QStringLiteral("/sub/deeper/b.bin"), 100000);
    WriteSized(tree + QStringLiteral("/sub/c.dat"), 4097);
    const QString iso = dir + QStringLiteral("/data.iso");
    *why = MakeIso(tree, iso, QStringLiteral("DATATRACK"), {"-J", "-R"});
    // On failure why holds the reason and an empty DataTrack is returned; callers check why before
    // using it.
    if (!why->isEmpty())
        return {};
    const std::optional<QByteArray> listed = RunTool(QStringLiteral("bsdtar"), {"-tvf", iso}, why);
    if (!listed)
        return {};
    DataTrack data{ReadAll(iso), {}};
    // "-rw-r--r--  1 0 0  6 May  1 12:00 read me.txt": the size is the fifth field, the path
    // what follows the date and time.
    static const QRegularExpression line(QStringLiteral(R"(^(\S)\S*\s+\S+\s+\S+\s+\S+\s+(\d+)\s+\S+\s+\S+\s+\S+\s(.*)$)"));
    for (const QString& row : QString::fromUtf8(*listed).split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(row);
        // Rows the pattern does not match are skipped, as is the root entry.
        if (!m.hasMatch() || m.captured(3) == QLatin1String("."))
            continue;
        QString path = m.captured(3);
        if (path.endsWith('/'))
            path.chop(1);
        // A leading d in the mode marks a folder, listed without a size; anything else is a file
        // with its size.
        data.rows << (m.captured(1) == QLatin1String("d") ? QStringLiteral("D %1").arg(path)
                                                           : QStringLiteral("F %1 %2").arg(path, m.captured(2)));
    }
    data.rows.sort();
    return data;
}

}  // namespace

class tst_CdImage : public QObject {
    Q_OBJECT
private slots:
    void audioTracksWithCdText();
    void storedTocComesBackAsItWas();
    void storedTocThatIsNoTocIsRefused_data();
    void storedTocThatIsNoTocIsRefused();
    void dataTrackAsOnAPlainImage_data();
    void dataTrackAsOnAPlainImage();
    void mixedModeHasDataAndTracks_data();
    void mixedModeHasDataAndTracks();
    void sectorLayouts_data();
    void sectorLayouts();
    void refusedWhole_data();
    void refusedWhole();
    void identifiersFromTheToc_data();
    void identifiersFromTheToc();
    void cdTextOfASheetInItsEncoding_data();
    void cdTextOfASheetInItsEncoding();
    void nrgReadsAsItsBinCue_data();
    void nrgReadsAsItsBinCue();
    void cdrdaoTocReadsAsItsBinCue();
};

void tst_CdImage::audioTracksWithCdText()
{
    QTemporaryDir dir;
    // Lengths that show minutes, seconds and frames; the third track has two seconds of pregap,
    // which belong to the second as a TOC counts them.
    const Sheet sheet = WriteSheet(dir.path(), QStringLiteral("album"),
                                   {{"AUDIO", AudioSectors(1000, 1), 0, "First song"},
                                    {"AUDIO", AudioSectors(4567, 2), 0, "Second song"},
                                    {"AUDIO", AudioSectors(150 + 123, 3), 150, QString()}},
                                   "PERFORMER \"The Band\"\nTITLE \"Album One\"\n");

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(sheet.cue);
    VERIFY_OK(drive);
    // The sheet's album TITLE is what the drive must show as its volume name.
    QCOMPARE(drive->VolumeName().value(), QStringLiteral("Album One"));
    const QStringList rows = Listing(fso.GetFolder(drive->RootPath()).value());
    const qint64 raw = kRawSector;
    // Track02 is 4567 + 150 sectors because track 3's pregap is counted at the end of track 2, and
    // Track03 is the 123 sectors after that.
    QCOMPARE(rows, QStringList({QStringLiteral("F Track01.cda %1").arg(1000 * raw),
                                QStringLiteral("F Track02.cda %1").arg((4567 + 150) * raw),
                                QStringLiteral("F Track03.cda %1").arg(123 * raw)}));

    // The same sheet is opened again, directly as a CD image, to read its TOC.
    const auto cd = CdImage::Open(sheet.cue);
    VERIFY_OK(cd);
    const CdToc& toc = cd->Toc();
    QCOMPARE(int(toc.tracks.size()), 3);
    // The lead-out is 1000 + 4717 + 123 = 5840, every sector in the BIN.
    QCOMPARE(toc.leadOut, sheet.end);
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        QCOMPARE(toc.tracks[i].start, sheet.starts[i]);
        QVERIFY(toc.tracks[i].audio);
    }
    QCOMPARE(toc.album, QStringLiteral("Album One"));
    QCOMPARE(toc.performer, QStringLiteral("The Band"));
    QCOMPARE(toc.tracks[0].title, QStringLiteral("First song"));
    QCOMPARE(toc.tracks[1].title, QStringLiteral("Second song"));
    // Track 3 has no TITLE line, which leaves its title empty rather than taking the album's.
    QCOMPARE(toc.tracks[2].title, QString());
    // 1000 sectors are 13 s and 25 frames; 4717 are 62 s and 67 frames; 123 are 1 s and 48.
    QCOMPARE(CdToc::Time(toc.tracks[0].sectors), QStringLiteral("00:13.25"));
    QCOMPARE(CdToc::Time(toc.tracks[1].sectors), QStringLiteral("01:02.67"));
    QCOMPARE(CdToc::Time(toc.tracks[2].sectors), QStringLiteral("00:01.48"));
    // With every track audio, the audio sectors add up to the whole disc, 5840.
    QCOMPARE(CdToc::Time(toc.AudioSectors()), CdToc::Time(quint64(sheet.end)));
    QCOMPARE(toc.FreedbId(), ExpectedFreedb(sheet.starts, sheet.end));
    QCOMPARE(toc.MusicBrainzId(), ExpectedMusicBrainz(sheet.starts, sheet.end));
}

void tst_CdImage::dataTrackAsOnAPlainImage_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("mode");  // of the raw sectors; 0 for plain 2048-byte blocks
    // Raw sectors of mode 1 and mode 2 and the plain ISO blocks must all list the same tree.
    QTest::newRow("MODE1/2352") << "MODE1/2352" << 1;
    QTest::newRow("MODE2/2352") << "MODE2/2352" << 2;
    QTest::newRow("MODE1/2048") << "MODE1/2048" << 0;
}

void tst_CdImage::dataTrackAsOnAPlainImage()
{
    QFETCH(QString, type);
    QFETCH(int, mode);
    QTemporaryDir dir;
    QString why;
    const DataTrack data = MakeDataTrack(dir.path(), &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const Sheet sheet = WriteSheet(dir.path(), QStringLiteral("data"),
                                   {{type, mode == 0 ? data.iso : RawDataSectors(data.iso, mode)}});

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(sheet.cue);
    VERIFY_OK(drive);
    QCOMPARE(drive->VolumeName().value(), QStringLiteral("DATATRACK"));
    // The drive's root must list exactly the rows bsdtar gave for the ISO.
    QCOMPARE(Listing(fso.GetFolder(drive->RootPath()).value()), data.rows);
}

void tst_CdImage::mixedModeHasDataAndTracks_data()
{
    QTest::addColumn<QString>("binName");
    QTest::newRow("BIN named as the sheet") << "mixed.bin";
    // Beside a BIN named as the sheet is, which is not the one it names.
    QTest::newRow("BIN of another name") << "Mixed Mode (disc 1).bin";
}

void tst_CdImage::mixedModeHasDataAndTracks()
{
    QFETCH(QString, binName);
    QTemporaryDir dir;
    QString why;
    const DataTrack data = MakeDataTrack(dir.path(), &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Other audio under the sheet's own name. In the second row the sheet names a different BIN,
    // so these sectors must not be what is read.
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("mixed.bin")), AudioSectors(600, 9)));
    // Data first, then two audio tracks. Track 2's 150-sector pregap counts toward the data track,
    // so Track02.cda is 300 sectors.
    const Sheet sheet = WriteSheet(dir.path(), QStringLiteral("mixed"),
                                   {{"MODE1/2352", RawDataSectors(data.iso, 1)},
                                    {"AUDIO", AudioSectors(150 + 300, 4), 150},
                                    {"AUDIO", AudioSectors(200, 5)}},
                                   {}, binName);

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(sheet.cue);
    VERIFY_OK(drive);
    QCOMPARE(drive->VolumeName().value(), QStringLiteral("DATATRACK"));
    // The root shows the data track's files with the audio tracks beside them as .cda files; the
    // data track itself gets no .cda.
    QStringList expected = data.rows;
    expected << QStringLiteral("F Track02.cda %1").arg(300 * kRawSector)
             << QStringLiteral("F Track03.cda %1").arg(200 * kRawSector);
    expected.sort();
    QCOMPARE(Listing(fso.GetFolder(drive->RootPath()).value()), expected);

    const auto cd = CdImage::Open(sheet.cue);
    VERIFY_OK(cd);
    QCOMPARE(cd->Toc().FreedbId(), ExpectedFreedb(sheet.starts, sheet.end));
    QCOMPARE(cd->Toc().MusicBrainzId(), ExpectedMusicBrainz(sheet.starts, sheet.end));
}

void tst_CdImage::sectorLayouts_data()
{
    QTest::addColumn<QString>("image");        // the file's name; what is opened
    QTest::addColumn<QString>("described");    // a description beside it, opened instead, or empty
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("subchannel");       // bytes after each raw sector
    QTest::addColumn<bool>("headerless");      // mode 2 sectors without sync and header (2336 bytes)
    QTest::newRow("MDF mode 1") << "disc.mdf" << "" << 1 << 0 << false;
    QTest::newRow("MDF mode 1 with subchannel") << "disc.mdf" << "" << 1 << 96 << false;
    QTest::newRow("MDF by its MDS") << "disc.mdf" << "disc.mds" << 2 << 0 << false;
    QTest::newRow("CloneCD IMG by its CCD") << "disc.img" << "disc.ccd" << 1 << 0 << false;
    QTest::newRow("BIN without a sheet, mode 2") << "disc.bin" << "" << 2 << 0 << false;
    // Headerless sectors lose their 16 bytes of sync and header: 2352 - 16 = 2336 bytes each.
    QTest::newRow("mode 2 of 2336 bytes") << "disc.bin" << "" << 2 << 0 << true;
}

void tst_CdImage::sectorLayouts()
{
    QFETCH(QString, image);
    QFETCH(QString, described);
    QFETCH(int, mode);
    QFETCH(int, subchannel);
    QFETCH(bool, headerless);
    QTemporaryDir dir;
    QString why;
    const DataTrack data = MakeDataTrack(dir.path(), &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The whole ISO as raw sectors of the row's mode, before any stripping or padding.
    const QByteArray raw = RawDataSectors(data.iso, mode);
    QByteArray bytes;
    // Each raw sector is copied, minus its first 16 bytes when headerless, then followed by
    // subchannel bytes of 0x5a. With 96 bytes of subchannel, a sector takes 2448 bytes in the
    // file.
    for (qsizetype at = 0; at < raw.size(); at += kRawSector)
        bytes += raw.mid(at + (headerless ? 16 : 0), kRawSector - (headerless ? 16 : 0)) + QByteArray(subchannel, '\x5a');
    QVERIFY(WriteFile(dir.filePath(image), bytes));
    if (!described.isEmpty())
        QVERIFY(WriteFile(dir.filePath(described), "description"));
    const QString opened = dir.filePath(described.isEmpty() ? image : described);

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto drive = fso.AttachImage(opened);
    VERIFY_OK(drive);
    QCOMPARE(drive->VolumeName().value(), QStringLiteral("DATATRACK"));
    QCOMPARE(Listing(fso.GetFolder(drive->RootPath()).value()), data.rows);

    // Cut to half its sectors, it is refused whole.
    QVERIFY(QFile::resize(dir.filePath(image), bytes.size() / 2));
    const auto cut = DiscImage::Open(opened);
    QVERIFY(!cut);
    QCOMPARE(cut.kind(), ErrorKind::kDamaged);
    // Without the image its description names, it is refused naming it.
    if (!described.isEmpty()) {
        // The image is removed, so the description points at nothing; the error must carry the
        // missing file's full path.
        QVERIFY(QFile::remove(dir.filePath(image)));
        const auto missing = DiscImage::Open(opened);
        QVERIFY(!missing);
        QVERIFY2(missing.error().contains(dir.filePath(image)), qPrintable(missing.error()));
    }
}

void tst_CdImage::refusedWhole_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("BIN missing") << "missing" << int(ErrorKind::kFailed) << "names \"disc.bin\", which doesn't exist";
    QTest::newRow("cut before the last track") << "before last" << int(ErrorKind::kDamaged)
                                               << "its last track starts beyond its end";
    QTest::newRow("cut inside a sector") << "inside" << int(ErrorKind::kDamaged) << "\"disc.bin\" ends inside a sector";
    QTest::newRow("sheet that cannot be parsed") << "unparsable" << int(ErrorKind::kFailed)
                                                 << "is no disc image that can be read";
    QTest::newRow("data track cut") << "data" << int(ErrorKind::kDamaged) << "damaged or cut short";
}

void tst_CdImage::refusedWhole()
{
    QFETCH(QString, damage);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString why;
    const DataTrack data = MakeDataTrack(dir.path(), &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Mode 1 raw sectors of the ISO, then 300 and 200 sectors of audio, all in disc.bin.
    const QByteArray raw = RawDataSectors(data.iso, 1);
    const Sheet sheet = WriteSheet(dir.path(), QStringLiteral("disc"),
                                   {{"MODE1/2352", raw}, {"AUDIO", AudioSectors(300, 6)}, {"AUDIO", AudioSectors(200, 7)}});
    const QString bin = dir.filePath(QStringLiteral("disc.bin"));
    QFile file(bin);
    // Each row damages one thing after the sheet and BIN are written. It removes the BIN, cuts it
    // 10 sectors short of track 3's start, gives track 3 an unknown type, takes 100 bytes off the
    // last sector, or rewrites the sheet with half the data track alone.
    if (damage == QLatin1String("missing"))
        QVERIFY(file.remove());
    else if (damage == QLatin1String("before last"))
        QVERIFY(file.resize(qint64(sheet.starts[2] - 10) * kRawSector));
    else if (damage == QLatin1String("unparsable"))
        QVERIFY(WriteFile(sheet.cue, ReadAll(sheet.cue).replace("TRACK 03 AUDIO", "TRACK 03 NONSENSE")));
    else if (damage == QLatin1String("inside"))
        QVERIFY(file.resize(qint64(sheet.end) * kRawSector - 100));
    else  // only the data track, and only half of it
        QVERIFY(WriteSheet(dir.path(), QStringLiteral("disc"), {{"MODE1/2352", raw.left(raw.size() / 2 / kRawSector * kRawSector)}}).end > 0);

    const auto image = DiscImage::Open(sheet.cue);
    QVERIFY(!image);
    // Each refusal must be of the row's kind and carry both its message and the sheet's path.
    QCOMPARE(int(image.kind()), kind);
    QVERIFY2(image.error().contains(message), qPrintable(image.error()));
    QVERIFY2(image.error().contains(sheet.cue), qPrintable(image.error()));
    FileSystemObject fso(NoOpticalDrives(dir.path()));
    // Attaching must also fail, rather than give a drive with part of the disc.
    QVERIFY(!fso.AttachImage(sheet.cue));
}

void tst_CdImage::identifiersFromTheToc_data()
{
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<QList<bool>>("audio");
    QTest::addColumn<int>("leadOut");
    QTest::addColumn<int>("audioEnd");  // where MusicBrainz takes the audio to end
    QTest::addColumn<int>("audioTracks");
    // A whole album of twelve tracks, and one track alone.
    QTest::newRow("album") << QList<int>{0, 15282, 28485, 45860, 61775, 79920, 96712, 112130, 131500, 150100, 171260, 190300}
                           << QList<bool>(12, true) << 214965 << 214965 << 12;
    QTest::newRow("single") << QList<int>{32} << QList<bool>{true} << 1000 << 1000 << 1;
    // Data first (mixed mode): all tracks count for both.
    QTest::newRow("mixed mode") << QList<int>{0, 20000, 40000} << QList<bool>{false, true, true} << 60000 << 60000 << 3;
    // Data last in a session of its own (enhanced CD): MusicBrainz knows the audio session only.
    QTest::newRow("enhanced") << QList<int>{0, 20000, 51400} << QList<bool>{true, true, false} << 90000
                              << 51400 - 11400 << 2;
}

void tst_CdImage::identifiersFromTheToc()
{
    QFETCH(QList<int>, starts);
    QFETCH(QList<bool>, audio);
    QFETCH(int, leadOut);
    QFETCH(int, audioEnd);
    QFETCH(int, audioTracks);
    CdToc toc;
    // Built by hand with no image involved, so only the two id computations are compared.
    toc.leadOut = leadOut;
    for (qsizetype i = 0; i < starts.size(); ++i)
        toc.tracks.push_back({int(i + 1), audio[i], starts[i], quint32((i + 1 < starts.size() ? starts[i + 1] : leadOut) - starts[i]), {}, {}});
    const std::vector<qint32> all(starts.begin(), starts.end());
    // freedb takes every track and the lead-out; MusicBrainz is given only the first audioTracks
    // starts and audioEnd.
    QCOMPARE(toc.FreedbId(), ExpectedFreedb(all, leadOut));
    QCOMPARE(toc.MusicBrainzId(), ExpectedMusicBrainz(std::vector<qint32>(all.begin(), all.begin() + audioTracks), audioEnd));
}

void tst_CdImage::cdTextOfASheetInItsEncoding_data()
{
    QTest::addColumn<QByteArray>("head");   // the sheet's CD-Text lines, as bytes
    QTest::addColumn<QString>("album");
    QTest::addColumn<QString>("performer");
    QTest::newRow("UTF-8") << QByteArray("TITLE \"Kiša na Jelačić placu\"\nPERFORMER \"Zagrebački jazz trio\"\n")
                           << QStringLiteral("Kiša na Jelačić placu") << QStringLiteral("Zagrebački jazz trio");
    // These Latin-1 bytes are not valid UTF-8, yet they must come back as Café and Björk.
    QTest::newRow("Latin-1") << QByteArray("TITLE \"Caf\xe9 du Nord\"\nPERFORMER \"Bj\xf6rk\"\n")
                             << QStringLiteral("Café du Nord") << QStringLiteral("Björk");
    QTest::newRow("ASCII") << QByteArray("TITLE \"Album\"\nPERFORMER \"Band\"\n") << QStringLiteral("Album")
                           << QStringLiteral("Band");
}

void tst_CdImage::cdTextOfASheetInItsEncoding()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, album);
    QFETCH(QString, performer);
    QTemporaryDir dir;
    const Sheet sheet = WriteSheet(dir.path(), QStringLiteral("text"), {{"AUDIO", AudioSectors(200, 1), 0, {}}});
    // The row's lines are put in front of the sheet's own, as the album's CD-Text.
    QVERIFY(WriteFile(sheet.cue, head + ReadAll(sheet.cue)));
    const auto cd = CdImage::Open(sheet.cue);
    VERIFY_OK(cd);
    QCOMPARE(cd->Toc().album, album);
    QCOMPARE(cd->Toc().performer, performer);
}

void tst_CdImage::nrgReadsAsItsBinCue_data()
{
    QTest::addColumn<bool>("audio");  // two audio tracks; else one data track of an ISO image
    QTest::addColumn<int>("writing");
    QTest::newRow("audio, disc at once") << true << int(NrgWriting::kDiscAtOnce);
    QTest::newRow("audio, track at once") << true << int(NrgWriting::kTrackAtOnce);
    QTest::newRow("data, disc at once") << false << int(NrgWriting::kDiscAtOnce);
    QTest::newRow("data, track at once") << false << int(NrgWriting::kTrackAtOnce);
}

void tst_CdImage::nrgReadsAsItsBinCue()
{
    QFETCH(bool, audio);
    QFETCH(int, writing);
    QTemporaryDir dir;
    QString why;
    const DataTrack data = MakeDataTrack(dir.path(), &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const bool trackAtOnce = NrgWriting(writing) == NrgWriting::kTrackAtOnce;
    // The same disc as a BIN/CUE: a track written at once has its gap before the next track,
    // which the sheet gives as that track's pregap.
    const std::vector<NrgTrack> tracks = audio ? std::vector<NrgTrack>{{true, AudioSectors(300, 1)}, {true, AudioSectors(450, 2)}}
                                               : std::vector<NrgTrack>{{false, Mode2Sectors(data.iso)}};
    const Sheet sheet = WriteSheet(dir.path(), QStringLiteral("same"),
                                   audio ? std::vector<SheetTrack>{{"AUDIO", AudioSectors(300, 1), 0, {}},
                                                                   {"AUDIO", AudioSectors((trackAtOnce ? 150 : 0) + 450, 2),
                                                                    trackAtOnce ? 150 : 0, {}}}
                                         : std::vector<SheetTrack>{{"MODE2/2352", RawDataSectors(data.iso, 2), 0, {}}});
    const QString nrg = dir.filePath(QStringLiteral("disc.nrg"));
    QVERIFY(WriteFile(nrg, NrgImage(tracks, NrgWriting(writing))));

    const auto fromNrg = CdImage::Open(nrg);
    VERIFY_OK(fromNrg);
    const auto fromCue = CdImage::Open(sheet.cue);
    VERIFY_OK(fromCue);
    const CdToc& toc = fromNrg->Toc();
    // Counts, numbers and lengths must match the sheet's reading, while starts and lead-out must
    // match what the sheet was written with.
    QCOMPARE(int(toc.tracks.size()), int(fromCue->Toc().tracks.size()));
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        QCOMPARE(toc.tracks[i].number, fromCue->Toc().tracks[i].number);
        QCOMPARE(toc.tracks[i].audio, audio);
        QCOMPARE(toc.tracks[i].start, sheet.starts[i]);
        QCOMPARE(toc.tracks[i].sectors, fromCue->Toc().tracks[i].sectors);
    }
    QCOMPARE(toc.leadOut, sheet.end);
    QCOMPARE(toc.FreedbId(), ExpectedFreedb(sheet.starts, sheet.end));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto nrgDrive = fso.AttachImage(nrg);
    VERIFY_OK(nrgDrive);
    const auto cueDrive = fso.AttachImage(sheet.cue);
    VERIFY_OK(cueDrive);
    QCOMPARE(nrgDrive->VolumeName().value(), cueDrive->VolumeName().value());
    const QStringList listed = Listing(fso.GetFolder(nrgDrive->RootPath()).value());
    QCOMPARE(listed, Listing(fso.GetFolder(cueDrive->RootPath()).value()));
    // For the data rows the listing is also checked against bsdtar's rows of the ISO.
    if (!audio)
        QCOMPARE(listed, data.rows);
}

void tst_CdImage::cdrdaoTocReadsAsItsBinCue()
{
    // Two audio tracks of one BIN, with the album's CD-Text, in cdrdao's words: each FILE
    // line names the file, where the track starts in it and how long it is.
    QTemporaryDir dir;
    const Sheet sheet = WriteSheet(dir.path(), QStringLiteral("album"),
                                   {{"AUDIO", AudioSectors(300, 1), 0, {}}, {"AUDIO", AudioSectors(450, 2), 0, {}}},
                                   QStringLiteral("TITLE \"Album One\"\n"));
    const QString toc = dir.filePath(QStringLiteral("album.toc"));
    // Track 2's FILE line starts at Msf(300), right after track 1's 300 sectors, and runs 450, so
    // both tracks come from album.bin as the sheet lays them out.
    QVERIFY(WriteFile(toc, QStringLiteral("CD_DA\n"
                                          "CD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n  LANGUAGE 0 {\n    TITLE \"Album One\"\n  }\n}\n"
                                          "TRACK AUDIO\nFILE \"album.bin\" 0 %1\n"
                                          "TRACK AUDIO\nFILE \"album.bin\" %1 %2\n")
                               .arg(Msf(300), Msf(450))
                               .toUtf8()));
    const auto fromToc = CdImage::Open(toc);
    VERIFY_OK(fromToc);
    const auto fromCue = CdImage::Open(sheet.cue);
    VERIFY_OK(fromCue);
    // The two TOCs are compared through Signature rather than field by field; the album title must
    // also come from the TOC's CD-Text.
    QCOMPARE(fromToc->Toc().Signature(), fromCue->Toc().Signature());
    QCOMPARE(fromToc->Toc().leadOut, sheet.end);
    QCOMPARE(fromToc->Toc().album, QStringLiteral("Album One"));
    QCOMPARE(fromToc->Toc().FreedbId(), ExpectedFreedb(sheet.starts, sheet.end));

    FileSystemObject fso(NoOpticalDrives(dir.path()));
    const auto tocDrive = fso.AttachImage(toc);
    VERIFY_OK(tocDrive);
    const auto cueDrive = fso.AttachImage(sheet.cue);
    VERIFY_OK(cueDrive);
    QCOMPARE(tocDrive->VolumeName().value(), QStringLiteral("Album One"));
    QCOMPARE(Listing(fso.GetFolder(tocDrive->RootPath()).value()), Listing(fso.GetFolder(cueDrive->RootPath()).value()));

    // Without the file it names, it is refused naming it.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("album.bin"))));
    const auto missing = CdImage::Open(toc);
    QVERIFY(!missing);
    QVERIFY2(missing.error().contains(QLatin1String("names \"album.bin\", which doesn't exist")), qPrintable(missing.error()));
}

void tst_CdImage::storedTocComesBackAsItWas()
{
    // Non-ASCII and a quote in the album, a second performer on one track and a data track last
    // check that every field survives Serialized and Parse.
    CdToc toc;
    toc.album = QStringLiteral("Älbum \"One\"");
    toc.performer = QStringLiteral("The Band");
    toc.tracks = {{1, true, 0, 1000, QStringLiteral("First song"), {}},
                  {2, true, 1000, 4567, {}, QStringLiteral("Guest")},
                  {3, false, 16967, 300, {}, {}}};
    // 17267 is 16967 + 300, the end of the data track.
    toc.leadOut = 17267;
    // Facts, Signature and the MusicBrainz id must all come back unchanged.
    const std::optional<CdToc> back = CdToc::Parse(toc.Serialized());
    QVERIFY(back.has_value());
    QCOMPARE(back->Facts(), toc.Facts());
    QCOMPARE(back->Signature(), toc.Signature());
    QCOMPARE(back->MusicBrainzId(), toc.MusicBrainzId());
}

void tst_CdImage::storedTocThatIsNoTocIsRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("Track01");
    QTest::newRow("no tracks") << QByteArray(R"({"leadOut":100,"tracks":[]})");
    // A track of 101 sectors starting at 0 runs one sector past a lead-out of 100.
    QTest::newRow("track past the lead-out") << QByteArray(R"({"leadOut":100,"tracks":[[1,true,0,101]]})");
    QTest::newRow("negative start") << QByteArray(R"({"leadOut":100,"tracks":[[1,true,-5,10]]})");
    QTest::newRow("track number 0") << QByteArray(R"({"leadOut":100,"tracks":[[0,true,0,10]]})");
    QTest::newRow("kind not a truth value") << QByteArray(R"({"leadOut":100,"tracks":[[1,"audio",0,10]]})");
    // A lead-out of 99999999999 is larger than 32 bits can hold.
    QTest::newRow("a lead-out of days") << QByteArray(R"({"leadOut":99999999999,"tracks":[[1,true,0,10]]})");
    // 100 tracks, one more than the 99 track offsets that ExpectedMusicBrainz writes.
    QByteArray many = R"({"leadOut":1000,"tracks":[)";
    for (int i = 1; i <= 100; ++i)
        many += QByteArray(i > 1 ? "," : "") + "[1,true,0,1]";
    QTest::newRow("100 tracks") << many + "]}";
}

void tst_CdImage::storedTocThatIsNoTocIsRefused()
{
    QFETCH(QByteArray, text);
    // Each row must give no TOC at all, rather than a partial one.
    QVERIFY(!CdToc::Parse(text).has_value());
}

QTEST_GUILESS_MAIN(tst_CdImage)
#include "tst_CdImage.moc"
