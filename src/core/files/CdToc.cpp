/*
 * Computes what the catalogue derives from a CD's table of contents: tests and totals over the
 * tracks, the captioned facts, the freedb and MusicBrainz ids, a byte signature, and a JSON form
 * that Serialized writes and Parse reads back within bounds. Facts draws on Time, AudioSectors and
 * both ids. Every id is built from the track starts and the lead-out alone. Sector values are
 * LSNs, shifted by kLeadInSectors wherever an id counts from the very start of the disc.
 */
#include "files/CdToc.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velorin {
namespace {

// The gap an enhanced CD leaves between its audio session and its data session.
constexpr qint32 kSessionGap = 11400;

// Sums the decimal digits, as freedb sums a track's start in seconds: 123 gives 6, and 0 gives 0.
int DigitSum(quint32 n)
{
    int sum = 0;
    for (; n > 0; n /= 10)
        sum += int(n % 10);
    return sum;
}

}  // namespace

bool CdToc::HasAudio() const
{
    for (const CdTrack& track : tracks) {
        if (track.audio)
            return true;
    }
    return false;
}

bool CdToc::HasData() const
{
    for (const CdTrack& track : tracks) {
        if (!track.audio)
            return true;
    }
    return false;
}

QString CdToc::TrackFileName(int number)
{
    return QStringLiteral("Track%1.cda").arg(number, 2, 10, QLatin1Char('0'));
}

// Seconds are whole and the remainder is frames: 4500 sectors give "01:00.00" and 4537 give
// "01:00.37". Minutes are padded to two digits but not capped.
QString CdToc::Time(quint64 sectors)
{
    const quint64 seconds = sectors / kSectorsPerSecond;
    return QStringLiteral("%1:%2.%3")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(sectors % kSectorsPerSecond, 2, 10, QLatin1Char('0'));
}

quint64 CdToc::AudioSectors() const
{
    quint64 total = 0;
    for (const CdTrack& track : tracks) {
        if (track.audio)
            total += track.sectors;
    }
    return total;
}

// An empty TOC gives an empty id. For one track at LSN 0 with the lead-out at 15000, the track
// starts at 2 s (digit sum 2) and the lead-out at 202 s. The length is then 200 = 0xc8, so the id
// is 2<<24 | 200<<8 | 1 = "0200c801".
QString CdToc::FreedbId() const
{
    if (tracks.empty())
        return QString();
    // Whole seconds from the very start of the disc, lead-in gap included.
    const auto seconds = [](qint32 lsn) { return quint32(lsn + kLeadInSectors) / kSectorsPerSecond; };
    quint32 sum = 0;
    for (const CdTrack& track : tracks)
        sum += quint32(DigitSum(seconds(track.start)));
    // The length is taken between whole seconds, each rounded down, not between sectors.
    const quint32 length = seconds(leadOut) - seconds(tracks.front().start);
    // The top byte holds the digit sums mod 255, the middle 16 bits the length, and the low byte
    // the track count.
    const quint32 id = (sum % 255) << 24 | (length & 0xffff) << 8 | quint32(tracks.size() & 0xff);
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0'));
}

QString CdToc::MusicBrainzId() const
{
    if (tracks.empty())
        return QString();
    size_t count = tracks.size();
    qint32 end = leadOut;
    // A disc counts as enhanced when its last track is data and the one before it is audio. The
    // data track is then dropped, and the lead-out becomes its start minus the session gap: data
    // at 200000 gives 188600. A one-track disc, or one whose last two tracks are both data, keeps
    // its own lead-out.
    if (count > 1 && !tracks.back().audio && tracks[count - 2].audio) {
        end = tracks.back().start - kSessionGap;
        --count;
    }
    QByteArray text;
    // Two 2-digit track numbers, the 8-digit lead-out and 99 8-digit offsets make 804 characters.
    text.reserve(2 + 2 + 8 * 100);
    const auto hex = [&text](quint32 value, int digits) {
        text += QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
    };
    hex(quint32(tracks.front().number), 2);
    hex(quint32(tracks[count - 1].number), 2);
    // The lead-out, then the start of each of the 99 tracks a disc may have, 0 for those it has not.
    hex(quint32(end + kLeadInSectors), 8);
    for (int number = 1; number <= 99; ++number) {
        quint32 offset = 0;
        // Tracks are matched by number, not by position, so any number the disc lacks stays 0.
        for (size_t i = 0; i < count; ++i) {
            if (tracks[i].number == number)
                offset = quint32(tracks[i].start + kLeadInSectors);
        }
        hex(offset, 8);
    }
    // This is SHA-1 of the upper-case hex text; its 20 bytes make 28 Base64 characters, the last
    // of them a '='.
    QByteArray id = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
    // Base64 with the three characters a URL cannot carry plainly replaced.
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return QString::fromLatin1(id);
}

// Track 1 audio at 0, track 2 data at 20000 and the lead-out at 30000 give "1a0 2d20000 30000".
// CD-Text is left out, so discs that differ only in their text sign alike.
QByteArray CdToc::Signature() const
{
    QByteArray bytes;
    for (const CdTrack& track : tracks) {
        bytes += QByteArray::number(track.number) + (track.audio ? 'a' : 'd') + QByteArray::number(track.start)
                 + ' ';
    }
    return bytes + QByteArray::number(leadOut);
}

// Album and performer appear only when set. Every track gets a row showing "data" or its length,
// followed by its title and, in parentheses, its performer when present.
std::vector<std::pair<QString, QString>> CdToc::Facts() const
{
    std::vector<std::pair<QString, QString>> facts;
    if (!album.isEmpty())
        facts.emplace_back(QStringLiteral("Album:"), album);
    if (!performer.isEmpty())
        facts.emplace_back(QStringLiteral("Performer:"), performer);
    facts.emplace_back(QStringLiteral("Tracks:"), QString::number(tracks.size()));
    for (const CdTrack& track : tracks) {
        QString value = track.audio ? Time(track.sectors) : QStringLiteral("data");
        if (!track.title.isEmpty())
            value += QStringLiteral("  ") + track.title;
        if (!track.performer.isEmpty())
            value += QStringLiteral(" (") + track.performer + QLatin1Char(')');
        facts.emplace_back(QStringLiteral("Track %1:").arg(track.number, 2, 10, QLatin1Char('0')), value);
    }
    facts.emplace_back(QStringLiteral("Total time:"), Time(AudioSectors()));
    facts.emplace_back(QStringLiteral("freedb id:"), FreedbId());
    facts.emplace_back(QStringLiteral("MusicBrainz id:"), MusicBrainzId());
    return facts;
}

// Each track becomes the row [number, audio, start, sectors], with title and performer appended
// only when either is set. Album and performer are written only when set.
QByteArray CdToc::Serialized() const
{
    QJsonArray list;
    for (const CdTrack& track : tracks) {
        QJsonArray row{track.number, track.audio, track.start, qint64(track.sectors)};
        if (!track.title.isEmpty() || !track.performer.isEmpty())
            row << track.title << track.performer;
        list.append(row);
    }
    QJsonObject object{{QStringLiteral("leadOut"), leadOut}, {QStringLiteral("tracks"), list}};
    if (!album.isEmpty())
        object.insert(QStringLiteral("album"), album);
    if (!performer.isEmpty())
        object.insert(QStringLiteral("performer"), performer);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CdToc> CdToc::Parse(QByteArrayView text)
{
    // A CD holds at most 99 tracks and about 100 minutes; a stored TOC that says otherwise is
    // not one this program wrote.
    constexpr qint64 kMostSectors = 100LL * 60 * kSectorsPerSecond * 2;
    // kMostSectors is 900,000 sectors, twice the sectors of 100 minutes. Text over 64 KiB is
    // refused before it is parsed.
    if (text.isEmpty() || text.size() > 64 * 1024)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    CdToc toc;
    // toInteger(-1) turns a missing or non-integer field into -1, which the range check refuses.
    // The cap on leadOut also keeps it within qint32.
    const qint64 leadOut = object.value(QStringLiteral("leadOut")).toInteger(-1);
    if (leadOut < 0 || leadOut > kMostSectors)
        return std::nullopt;
    toc.leadOut = qint32(leadOut);
    toc.album = object.value(QStringLiteral("album")).toString();
    toc.performer = object.value(QStringLiteral("performer")).toString();
    const QJsonArray list = object.value(QStringLiteral("tracks")).toArray();
    if (list.isEmpty() || list.size() > 99)
        return std::nullopt;
    for (const QJsonValue& value : list) {
        const QJsonArray row = value.toArray();
        if (row.size() < 4)
            return std::nullopt;
        CdTrack track;
        const qint64 number = row.at(0).toInteger(-1);
        const qint64 start = row.at(2).toInteger(-1);
        const qint64 sectors = row.at(3).toInteger(-1);
        // Every track must end by the lead-out. Any bad row refuses the whole TOC rather than
        // dropping that one track.
        if (number < 1 || number > 99 || !row.at(1).isBool() || start < 0 || sectors < 0 || start + sectors > leadOut)
            return std::nullopt;
        track.number = int(number);
        track.audio = row.at(1).toBool();
        track.start = qint32(start);
        track.sectors = quint32(sectors);
        // at(4) and at(5) beyond a four-entry row give undefined values, whose toString is empty.
        track.title = row.at(4).toString();
        track.performer = row.at(5).toString();
        toc.tracks.push_back(std::move(track));
    }
    return toc;
}

}  // namespace velorin
