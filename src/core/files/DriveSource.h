#pragma once
// What the catalogue records about where a disc came from: the drive, image or folder it was
// read from, and what the medium says about itself beyond its label.

#include <QByteArray>
#include <QString>

namespace velorin {

struct DriveSource {
    enum Kind { kOpticalDrive, kImage, kFolder, kOther };
    Kind kind = kOther;
    // Absolute: the device node ("/dev/sr0"), the image file or the folder; empty for kOther.
    QString path;
};

// From an ISO 9660 medium's primary volume descriptor; every field empty for a folder, and
// each one empty when the medium leaves it unset.
struct MediumIdentity {
    QString volumeSet;  // volume set identifier, trailing spaces trimmed
    QString created;    // volume creation date in ISO 8601, "2024-05-01T12:30:00+02:00"
    // ISO 9660 records no serial number, so this stays empty for it; kept for media that do.
    QString serial;
    // A CD with audio tracks, whose label, without CD-Text, may be nothing at all.
    bool audio = false;
    // Its table of contents, as CdToc::Serialized gives it; empty for a disc without audio.
    QByteArray toc;
};

}  // namespace velorin
