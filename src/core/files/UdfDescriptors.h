#pragma once
// The pieces of UDF's on-disc format (ECMA-167 as UDF profiles it) that every part of the UDF
// reader needs: little-endian numbers, descriptor tags with their checksum and CRC, and the
// text fields.

#include "files/Instant.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace velorin::udf {

// Descriptor tags (ECMA-167 3/7.2.1 and 4/7.2.1); the sparing table's tag is 0.
enum Tag : quint16 {
    kSparingTable = 0,
    kPrimaryVolume = 1,
    kAnchor = 2,
    kPartition = 5,
    kLogicalVolume = 6,
    kTerminating = 8,
    kFileSet = 256,
    kFileIdentifier = 257,
    kAllocationExtent = 258,
    kFileEntry = 261,
    kExtendedFileEntry = 266,
};

inline quint16 Le16(const unsigned char* p)
{
    return quint16(p[0] | p[1] << 8);
}

inline quint32 Le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

inline quint64 Le64(const unsigned char* p)
{
    return quint64(Le32(p)) | quint64(Le32(p + 4)) << 32;
}

inline const unsigned char* Bytes(const QByteArray& data, qsizetype at = 0)
{
    return reinterpret_cast<const unsigned char*>(data.constData()) + at;
}

// CRC-ITU-T (x^16 + x^12 + x^5 + 1, starting from 0), as descriptor tags carry it.
quint16 Crc(const unsigned char* p, qsizetype length);

// Whether the descriptor at `p`, of which `available` bytes were read, is a good one of kind
// `id`: its tag's checksum covers the tag's other 15 bytes, and the CRC in the tag covers the
// body bytes the tag says it does, all of them among those read. A changed byte in a name or a
// length is then told from a good record.
bool GoodDescriptor(const unsigned char* p, qsizetype available, quint16 id);

// OSTA compressed Unicode (UDF 2.1.1) of `length` bytes, compression id first.
QString Cs0(const unsigned char* p, int length);
// A dstring: a field of `size` bytes whose last byte says how many of the others are used.
QString DString(const unsigned char* p, int size);
// ISO 8601 text of a timestamp (ECMA-167 1/7.3); empty when it is not a date.
QString Timestamp(const unsigned char* p);
// The instant of a timestamp; nothing when it is not a date. A time without a usable offset
// from UTC is taken as UTC, as the kernel takes it, so a disc shows the same mounted or not.
Instant TimestampInstant(const unsigned char* p);
// Whether the entity identifier at `p` (flags byte, then 23 bytes) names `name`.
bool IsEntity(const unsigned char* p, const char* name);

}  // namespace velorin::udf
