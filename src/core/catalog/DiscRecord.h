#pragma once
// What the catalogue knows of one disc as a whole: a row of its table of discs.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace velorin {

struct DiscRecord {
    QString label;
    QDateTime added;          // UTC; invalid for a disc carried over from an older catalogue
    QString sourceKind;       // "drive", "image", "folder", or empty when not known
    QString sourcePath;       // the device, image file or folder it was read from
    QString volumeSet;        // the medium's own identifiers, where it has them
    QString mediumCreated;
    QString mediumSerial;
    qint64 entries = 0;       // folders and files, the disc's root not counted
    qint64 bytes = 0;         // all files on the disc
    qint64 unreadable = 0;    // folders that could not be read
    QString note;
    qint64 root = 0;          // the entry number of the disc's root folder
    QByteArray toc;           // a CD with audio: its table of contents and CD-Text (CdToc::Serialized)
};

}  // namespace velorin
