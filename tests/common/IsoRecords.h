#pragma once
// Looking into and changing the folder records of an ISO 9660 image held in memory, to make
// damaged and hostile images from good ones at test time.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace velorin::testing {

constexpr qsizetype kIsoSector = 2048;

inline quint32 IsoLe32(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// ISO 9660 keeps each number twice, little-endian then big-endian.
inline void IsoPutBoth32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
        bytes[at + 4 + i] = char((value >> (8 * (3 - i))) & 0xff);
    }
}

struct IsoRecord {
    qsizetype offset;  // of the record in the image
    QByteArray name;   // the plain ISO 9660 identifier
    quint32 lsn;
    quint32 size;
    bool folder;
};

// Where the primary volume's root folder lies: its first sector and its bytes.
inline IsoRecord IsoRoot(const QByteArray& image)
{
    const qsizetype pvd = 16 * kIsoSector;
    return {pvd + 156, QByteArray(), IsoLe32(image, pvd + 156 + 2), IsoLe32(image, pvd + 156 + 10), true};
}

// The records of the folder `folder` (as IsoRoot or another record gives it), "." and ".."
// left out.
inline QList<IsoRecord> IsoRecords(const QByteArray& image, const IsoRecord& folder)
{
    QList<IsoRecord> records;
    for (qsizetype pos = qsizetype(folder.lsn) * kIsoSector, end = pos + folder.size; pos < end;) {
        const int length = static_cast<unsigned char>(image.at(pos));
        if (length == 0) {
            pos = (pos / kIsoSector + 1) * kIsoSector;
            continue;
        }
        const int idLength = static_cast<unsigned char>(image.at(pos + 32));
        const QByteArray id = image.mid(pos + 33, idLength);
        if (!(idLength == 1 && (id.at(0) == 0 || id.at(0) == 1)))
            records.append({pos, id, IsoLe32(image, pos + 2), IsoLe32(image, pos + 10), (image.at(pos + 25) & 0x02) != 0});
        pos += length;
    }
    return records;
}

}  // namespace velorin::testing
