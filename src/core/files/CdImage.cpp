#include "files/CdImage.h"

#include "files/CdioLog.h"
#include "files/DirectorySource.h"
#include "files/MediumSize.h"
#include "files/RawSectorImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <sys/stat.h>

#include <vector>

namespace velorin {
namespace {

// A CUE sheet is a few kilobytes; anything far larger under that name is not one.
constexpr qint64 kMaxCueBytes = 1024 * 1024;
constexpr quint32 kDataBlock = 2048;
// Reads of a data track are split so that one request never needs a huge buffer in libcdio.
constexpr quint32 kMaxBlocksPerRead = 512;

using CdioHandle = std::shared_ptr<CdIo_t>;

// A data track's blocks as libcdio reads them, whatever the sectors look like in the image
// (2048 bytes, or raw 2352 of mode 1 or mode 2 form 1).
class CdioBlocks : public DataBlocks {
public:
    CdioBlocks(CdioHandle cdio, quint64 end) : cdio_(std::move(cdio)), end_(end) {}
    quint64 Count() const override { return end_; }
    bool Read(quint64 first, quint32 count, char* out) const override
    {
        if (first + count > end_)
            return false;
        while (count > 0) {
            const quint32 step = std::min(count, kMaxBlocksPerRead);
            if (cdio_read_data_sectors(cdio_.get(), out, lsn_t(first), kDataBlock, step) != DRIVER_OP_SUCCESS)
                return false;
            first += step;
            count -= step;
            out += qsizetype(step) * kDataBlock;
        }
        return true;
    }

private:
    CdioHandle cdio_;
    quint64 end_;
};

// `fromSheet`: libcdio takes the text of a CUE sheet for Latin-1 and gives it as UTF-8, so a
// sheet written in UTF-8, as most are now, would come out encoded twice. Its bytes are taken
// back and read as UTF-8 when they are that; a sheet really in Latin-1 stays as libcdio read it.
QString CdText(cdtext_t* text, cdtext_field_t field, track_t track, bool fromSheet)
{
    const char* value = text ? cdtext_get_const(text, field, track) : nullptr;
    if (!value)
        return QString();
    QString read = QString::fromUtf8(value);
    if (fromSheet) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString asUtf8 = utf8(read.toLatin1());
        if (!utf8.hasError())
            read = asUtf8;
    }
    return read.trimmed();
}

// What a CUE sheet says of its files: libcdio reads a sheet of one file only and says nothing
// of why it cannot open one, so the names are looked at here first.
struct CueFiles {
    QStringList files;   // as named, relative to the sheet's folder
    QStringList tracks;  // their types: "AUDIO", "MODE1/2352", ...
    bool rawOnly = true; // every track of 2352-byte sectors
};

Result<CueFiles> ReadCue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Cannot read the CUE sheet \"%1\": %2").arg(path, file.errorString())};
    if (file.size() > kMaxCueBytes)
        return Error{QStringLiteral("\"%1\" is not a CUE sheet").arg(path)};
    static const QRegularExpression fileLine(QStringLiteral(R"re(^\s*FILE\s+(?:"([^"]*)"|(\S+))\s)re"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trackLine(QStringLiteral(R"(^\s*TRACK\s+\d+\s+(\S+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    CueFiles cue;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = fileLine.match(line); m.hasMatch()) {
            cue.files << (m.captured(1).isNull() ? m.captured(2) : m.captured(1));
        } else if (const QRegularExpressionMatch t = trackLine.match(line); t.hasMatch()) {
            const QString kind = t.captured(1).toUpper();
            cue.tracks << kind;
            if (kind != QLatin1String("AUDIO") && !kind.endsWith(QLatin1String("/2352")))
                cue.rawOnly = false;
        }
    }
    return cue;
}

// libcdio looks for the files a cdrdao TOC names in the working folder, not beside the TOC. The
// TOC is copied into `place` with each file named as a link there, by a path that needs no
// escaping, to the file it names beside the TOC; the copy's path.
Result<QString> TocWithItsFiles(const QString& path, const QTemporaryDir& place)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Cannot read the TOC file \"%1\": %2").arg(path, file.errorString())};
    if (file.size() > kMaxCueBytes)
        return Error{QStringLiteral("\"%1\" is not a TOC file").arg(path)};
    if (!place.isValid())
        return Error{QStringLiteral("Cannot read \"%1\": no room for a temporary folder").arg(path)};
    static const QRegularExpression fileLine(QStringLiteral(R"re(^(\s*(?:FILE|AUDIOFILE|DATAFILE)\s+)"([^"]*)")re"));
    const QDir folder = QFileInfo(path).absoluteDir();
    // Lines are matched as Latin-1, which keeps every byte, so that CD-Text in any encoding
    // goes into the copy as it was.
    QList<QByteArray> lines = file.readAll().split('\n');
    QHash<QString, QString> linked;  // a file named on several lines is linked once
    for (QByteArray& line : lines) {
        const QRegularExpressionMatch m = fileLine.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        const QString named = QFile::decodeName(m.captured(2).toLatin1());
        QString& link = linked[named];
        if (link.isEmpty()) {
            const QFileInfo target(folder.absoluteFilePath(named));
            if (!target.isFile())
                return Error{QStringLiteral("The TOC file \"%1\" names \"%2\", which doesn't exist").arg(path, named)};
            link = place.filePath(QStringLiteral("track%1").arg(linked.size()));
            if (!QFile::link(target.absoluteFilePath(), link))
                return Error{QStringLiteral("Cannot read \"%1\": no room for a temporary folder").arg(path)};
        }
        line = m.captured(1).toLatin1() + '"' + QFile::encodeName(link) + '"' + line.mid(m.capturedEnd(0));
    }
    const QString copy = place.filePath(QStringLiteral("disc.toc"));
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n')) < 0 || !out.flush())
        return Error{QStringLiteral("Cannot read \"%1\": no room for a temporary folder").arg(path)};
    return copy;
}

bool IsDevice(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace

Result<CdImage> CdImage::PlainDataTrack(const QString& path)
{
    Result<std::shared_ptr<RawSectorImage>> blocks = RawSectorImage::Open(path, {});
    if (!blocks)
        return blocks.failure();
    CdImage image;
    image.toc_.leadOut = qint32(std::min<quint64>((*blocks)->Count(), quint64(INT32_MAX)));
    image.toc_.tracks.push_back({1, false, 0, quint32(image.toc_.leadOut), {}, {}});
    image.data_ = std::move(blocks).value();
    return image;
}

std::vector<std::pair<QString, QString>> CdImage::FactsOf(QByteArrayView storedToc, const QString& path,
                                                         const QString& freedbId)
{
    if (const std::optional<CdToc> stored = CdToc::Parse(storedToc); stored && stored->HasAudio())
        return stored->Facts();
    if (freedbId.isEmpty() || path.isEmpty() || !(IsCdImageName(path) || IsDevice(path)))
        return {};
    const Result<CdImage> cd = Open(path);
    if (!cd || !cd->toc_.HasAudio() || cd->toc_.FreedbId() != freedbId)
        return {};
    return cd->toc_.Facts();
}

bool CdImage::IsCdImageName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("cue") || suffix == QLatin1String("toc") || suffix == QLatin1String("nrg");
}

Result<CdImage> CdImage::Open(const QString& path)
{
    QuietCdioLog();
    const QFileInfo info(path);
    if (!info.exists())
        return Error{QStringLiteral("The disc image \"%1\" doesn't exist").arg(path), ErrorKind::kNotThisKind};
    const bool device = IsDevice(path);
    const QString suffix = info.suffix().toLower();
    const QString cutShort = QStringLiteral("\"%1\" is damaged or cut short: %2");

    std::optional<CueFiles> cue;
    if (!device && suffix == QLatin1String("cue")) {
        Result<CueFiles> read = ReadCue(path);
        if (!read)
            return read.failure();
        const QDir folder = info.absoluteDir();
        for (const QString& name : read->files) {
            const QFileInfo named(folder.absoluteFilePath(name));
            if (!named.isFile())
                return Error{QStringLiteral("The CUE sheet \"%1\" names \"%2\", which doesn't exist").arg(path, name)};
        }
        if (read->files.isEmpty())
            return Error{QStringLiteral("The CUE sheet \"%1\" names no file").arg(path)};
        if (read->files.size() > 1)
            return Error{QStringLiteral("The CUE sheet \"%1\" names %2 files; only a sheet of one file is read")
                             .arg(path)
                             .arg(read->files.size())};
        cue = std::move(read).value();
        // libcdio takes every sector of a BIN for 2352 bytes; a sheet of one track of plain
        // blocks is an ISO image under another name, read as one.
        if (cue->tracks.size() == 1 && cue->tracks.front().endsWith(QLatin1String("/2048")))
            return PlainDataTrack(info.absoluteDir().absoluteFilePath(cue->files.front()));
    }

    CdIo_t* opened = nullptr;
    std::shared_ptr<QTemporaryDir> place;
    const QByteArray encoded = QFile::encodeName(path);
    if (device)
        opened = cdio_open(encoded.constData(), DRIVER_DEVICE);
    else if (suffix == QLatin1String("cue")) {
        // libcdio reads the BIN named as the sheet is (disc.cue, disc.bin) whatever the sheet's
        // FILE line says: the sheet and the file it names are linked under those names in a
        // folder of their own, kept while the image is open.
        place = std::make_shared<QTemporaryDir>();
        const QString bin = info.absoluteDir().absoluteFilePath(cue->files.front());
        if (!place->isValid() || !QFile::link(info.absoluteFilePath(), place->filePath(QStringLiteral("disc.cue")))
            || !QFile::link(QFileInfo(bin).absoluteFilePath(), place->filePath(QStringLiteral("disc.bin"))))
            return Error{QStringLiteral("Cannot read \"%1\": no room for a temporary folder").arg(path)};
        opened = cdio_open_cue(QFile::encodeName(place->filePath(QStringLiteral("disc.cue"))).constData());
    }
    else if (suffix == QLatin1String("toc")) {
        place = std::make_shared<QTemporaryDir>();
        Result<QString> sheet = TocWithItsFiles(path, *place);
        if (!sheet)
            return sheet.failure();
        opened = cdio_open_cdrdao(QFile::encodeName(*sheet).constData());
    }
    else if (suffix == QLatin1String("nrg"))
        opened = cdio_open_nrg(encoded.constData());
    if (!opened) {
        return Error{device ? QStringLiteral("\"%1\" holds no CD").arg(path)
                            : QStringLiteral("\"%1\" is no disc image that can be read (damaged, or not of "
                                             "its kind)")
                                  .arg(path),
                     device ? ErrorKind::kNotThisKind : ErrorKind::kFailed};
    }
    const CdioHandle cdio(opened, [place](CdIo_t* handle) { cdio_destroy(handle); });

    const track_t first = cdio_get_first_track_num(cdio.get());
    const track_t count = cdio_get_num_tracks(cdio.get());
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        return Error{QStringLiteral("\"%1\" holds no tracks").arg(path), device ? ErrorKind::kNotThisKind : ErrorKind::kFailed};

    CdImage image;
    CdToc& toc = image.toc_;
    toc.leadOut = cdio_get_track_lsn(cdio.get(), CDIO_CDROM_LEADOUT_TRACK);
    for (int number = first; number < first + count && number <= 99; ++number) {
        CdTrack track;
        track.number = number;
        track.audio = cdio_get_track_format(cdio.get(), track_t(number)) == TRACK_FORMAT_AUDIO;
        track.start = cdio_get_track_lsn(cdio.get(), track_t(number));
        if (track.start == CDIO_INVALID_LSN || track.start < 0)
            return Error{QStringLiteral("\"%1\" has a damaged table of contents").arg(path)};
        toc.tracks.push_back(track);
    }
    // Each track runs up to where the next one starts; the table must go forward all the way.
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        const qint32 end = i + 1 < toc.tracks.size() ? toc.tracks[i + 1].start : toc.leadOut;
        if (toc.leadOut == CDIO_INVALID_LSN || end <= toc.tracks[i].start) {
            if (i + 1 == toc.tracks.size())
                return DamagedMedium(cutShort.arg(path, QStringLiteral("its last track starts beyond its end")));
            return Error{QStringLiteral("\"%1\" has a damaged table of contents").arg(path)};
        }
        toc.tracks[i].sectors = quint32(end - toc.tracks[i].start);
    }
    if (!device) {
        // The image must hold every sector its table of contents counts: the last one is read.
        QByteArray sector(CDIO_CD_FRAMESIZE_RAW, '\0');
        const CdTrack& last = toc.tracks.back();
        const lsn_t lastSector = toc.leadOut - 1;
        const bool read = last.audio
                              ? cdio_read_audio_sectors(cdio.get(), sector.data(), lastSector, 1) == DRIVER_OP_SUCCESS
                              : cdio_read_data_sectors(cdio.get(), sector.data(), lastSector, kDataBlock, 1)
                                    == DRIVER_OP_SUCCESS;
        if (!read)
            return DamagedMedium(cutShort.arg(path, QStringLiteral("its last sector cannot be read")));
        // A BIN of raw sectors that ends inside one was cut.
        if (cue && cue->rawOnly) {
            const QString bin = info.absoluteDir().absoluteFilePath(cue->files.front());
            const std::optional<quint64> bytes = MediumBytes(bin);
            if (bytes && *bytes % CdToc::kAudioSectorBytes != 0)
                return DamagedMedium(cutShort.arg(path, QStringLiteral("\"%1\" ends inside a sector").arg(cue->files.front())));
        }
    }

    if (cdtext_t* text = cdio_get_cdtext(cdio.get())) {
        const bool sheet = cue.has_value();
        toc.album = CdText(text, CDTEXT_FIELD_TITLE, 0, sheet);
        toc.performer = CdText(text, CDTEXT_FIELD_PERFORMER, 0, sheet);
        for (CdTrack& track : toc.tracks) {
            track.title = CdText(text, CDTEXT_FIELD_TITLE, track_t(track.number), sheet);
            track.performer = CdText(text, CDTEXT_FIELD_PERFORMER, track_t(track.number), sheet);
        }
    }

    for (const CdTrack& track : toc.tracks) {
        if (!track.audio) {
            image.data_ = std::make_shared<CdioBlocks>(cdio, quint64(track.start) + track.sectors);
            break;
        }
    }
    return image;
}

}  // namespace velorin
