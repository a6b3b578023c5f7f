#pragma once
// The table of contents of a CD as a drive or an image gives it, with the CD-Text that goes
// with it: where each track starts, how long it is, whether it holds audio or data. From it come
// what a catalogue shows of an audio CD (one "TrackNN.cda" file per audio track, the tracks'
// lengths) and the identifiers that look a disc up later (the freedb/CDDB id, the MusicBrainz
// disc id), computed here from the TOC alone, without the network.
//
// Sectors are numbered as libcdio's LSNs: 0 is the first sector after the two-second gap that
// every disc starts with, so a sector's address on the disc (its LBA) is its LSN + 150.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

namespace velorin {

struct CdTrack {
    int number = 0;
    bool audio = true;
    qint32 start = 0;     // first sector
    quint32 sectors = 0;  // up to the next track's start, or the lead-out
    QString title;        // CD-Text, empty when there is none
    QString performer;
};

struct CdToc {
    static constexpr quint32 kSectorsPerSecond = 75;
    static constexpr quint32 kAudioSectorBytes = 2352;
    static constexpr qint32 kLeadInSectors = 150;

    std::vector<CdTrack> tracks;  // in the order of their numbers
    qint32 leadOut = 0;           // the sector where the last track ends
    QString album;                // CD-Text of the disc as a whole
    QString performer;

    bool HasAudio() const;
    bool HasData() const;
    // The audio a track holds, in bytes: what its ".cda" file is catalogued with.
    static quint64 AudioBytes(const CdTrack& track) { return quint64(track.sectors) * kAudioSectorBytes; }
    // "Track01.cda", "Track12.cda": the names audio tracks have had in catalogues from the start.
    static QString TrackFileName(int number);
    // A length in sectors as "mm:ss.ff" (minutes, seconds, and the 75 frames of a second).
    static QString Time(quint64 sectors);
    // The playing time of all audio tracks, in sectors.
    quint64 AudioSectors() const;

    // Eight lower-case hex digits, as freedb and the CDDB protocol know a disc.
    QString FreedbId() const;
    // 28 characters, as MusicBrainz knows a disc. An enhanced CD (audio tracks, then a data
    // track in a session of its own) is known by its audio session: the data track is left out
    // and the audio ends where the gap between the sessions (11,400 sectors) begins.
    QString MusicBrainzId() const;

    // The TOC as bytes, to tell one disc in a drive from another.
    QByteArray Signature() const;
    // The TOC and its CD-Text as compact JSON, as the catalogue keeps it with the disc, and
    // back. Parse takes a stored text as outside input: nothing unless it is a sound TOC (at
    // most 99 tracks, each within the disc).
    QByteArray Serialized() const;
    static std::optional<CdToc> Parse(QByteArrayView text);
    // What the disc's properties show: the number of tracks, each track's length and CD-Text,
    // the total time and the identifiers, as caption and value.
    std::vector<std::pair<QString, QString>> Facts() const;
};

}  // namespace velorin
