#pragma once
// Looking into and changing the records of a UDF image held in memory, to make damaged and
// hostile images from good ones at test time. The images are those MakeUdf makes with its
// defaults: 2048-byte blocks, one plain partition.

#include "files/UdfDescriptors.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace velorin::testing {

constexpr qsizetype kUdfBlock = 2048;

inline quint16 UdfLe16(const QByteArray& bytes, qsizetype at)
{
    return udf::Le16(udf::Bytes(bytes, at));
}

inline quint32 UdfLe32(const QByteArray& bytes, qsizetype at)
{
    return udf::Le32(udf::Bytes(bytes, at));
}

inline void UdfPut(QByteArray& bytes, qsizetype at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Gives the descriptor at `at` a tag of kind `id` at logical block `location` whose CRC covers
// the `length` bytes after it, and the checksum that goes with it.
inline void UdfSeal(QByteArray& bytes, qsizetype at, quint16 id, quint32 location, qsizetype length)
{
    UdfPut(bytes, at, id, 2);
    UdfPut(bytes, at + 2, 3, 2);  // descriptor version of ECMA-167 3rd edition
    UdfPut(bytes, at + 6, 1, 2);  // serial number
    UdfPut(bytes, at + 8, udf::Crc(udf::Bytes(bytes, at + 16), length), 2);
    UdfPut(bytes, at + 10, quint64(length), 2);
    UdfPut(bytes, at + 12, location, 4);
    quint8 sum = 0;
    for (int i = 0; i < 16; ++i) {
        if (i != 4)
            sum = quint8(sum + quint8(bytes.at(at + i)));
    }
    bytes[at + 4] = char(sum);
}

// Seals the descriptor at `at` again after a change, keeping its kind, place and CRC length.
inline void UdfReseal(QByteArray& bytes, qsizetype at)
{
    UdfSeal(bytes, at, UdfLe16(bytes, at), UdfLe32(bytes, at + 12), UdfLe16(bytes, at + 10));
}

struct UdfVolume {
    quint32 partitionStart = 0;  // medium block of the partition's block 0
    quint32 partitionLength = 0;
    quint32 root = 0;  // block of the root folder's file entry in the partition
};

inline UdfVolume UdfVolumeOf(const QByteArray& image)
{
    UdfVolume volume;
    const qsizetype anchor = 256 * kUdfBlock;
    const quint32 start = UdfLe32(image, anchor + 20);
    quint32 fileSet = 0;
    for (quint32 block = start; block < start + UdfLe32(image, anchor + 16) / kUdfBlock; ++block) {
        const qsizetype at = block * kUdfBlock;
        if (UdfLe16(image, at) == udf::kPartition) {
            volume.partitionStart = UdfLe32(image, at + 188);
            volume.partitionLength = UdfLe32(image, at + 192);
        } else if (UdfLe16(image, at) == udf::kLogicalVolume) {
            fileSet = UdfLe32(image, at + 252);
        }
    }
    volume.root = UdfLe32(image, (volume.partitionStart + fileSet) * kUdfBlock + 404);
    return volume;
}

// Where block `block` of the partition lies in the image.
inline qsizetype UdfOffset(const UdfVolume& volume, quint32 block)
{
    return (qsizetype(volume.partitionStart) + block) * kUdfBlock;
}

// An allocation descriptor's first word: type 0 recorded, 3 continued in another block.
inline quint32 UdfExtent(quint32 type, quint32 bytes)
{
    return type << 30 | bytes;
}

// A file entry (kind 4 a folder, 5 a file) of `length` bytes at partition block `block`,
// with short allocation descriptors: pairs of an extent's first word and its block.
inline QByteArray UdfFileEntry(quint8 kind, quint64 length, const QList<std::pair<quint32, quint32>>& extents,
                               quint32 block)
{
    QByteArray entry(kUdfBlock, '\0');
    UdfPut(entry, 20, 4, 2);  // strategy 4: a single entry
    UdfPut(entry, 24, 1, 2);
    entry[27] = char(kind);
    UdfPut(entry, 48, 1, 2);  // links
    UdfPut(entry, 56, length, 8);
    UdfPut(entry, 172, quint64(extents.size()) * 8, 4);
    for (qsizetype i = 0; i < extents.size(); ++i) {
        UdfPut(entry, 176 + 8 * i, extents[i].first, 4);
        UdfPut(entry, 176 + 8 * i + 4, extents[i].second, 4);
    }
    UdfSeal(entry, 0, udf::kFileEntry, block, 176 + extents.size() * 8 - 16);
    return entry;
}

// An allocation extent descriptor at partition block `block` holding the same kind of pairs.
inline QByteArray UdfAllocationExtent(const QList<std::pair<quint32, quint32>>& extents, quint32 block)
{
    QByteArray aed(kUdfBlock, '\0');
    UdfPut(aed, 20, quint64(extents.size()) * 8, 4);
    for (qsizetype i = 0; i < extents.size(); ++i) {
        UdfPut(aed, 24 + 8 * i, extents[i].first, 4);
        UdfPut(aed, 24 + 8 * i + 4, extents[i].second, 4);
    }
    UdfSeal(aed, 0, udf::kAllocationExtent, block, 8 + extents.size() * 8);
    return aed;
}

// A file entry of kind `kind` whose data `data` is kept inside it.
inline QByteArray UdfFileEntryHolding(quint8 kind, const QByteArray& data, quint32 block)
{
    QByteArray entry = UdfFileEntry(kind, quint64(data.size()), {}, block);
    UdfPut(entry, 34, 3, 2);
    UdfPut(entry, 172, quint64(data.size()), 4);
    entry.replace(176, data.size(), data);
    UdfSeal(entry, 0, udf::kFileEntry, block, 176 + data.size() - 16);
    return entry;
}

// A file identifier naming the entry at block `entry` of partition `partition` `name` (8-bit
// characters). `characteristics`: 0x01 hidden, 0x02 a folder.
inline QByteArray UdfFileIdentifier(const QByteArray& name, quint8 characteristics, quint32 entry,
                                    quint16 partition = 0)
{
    const qsizetype used = 38 + 1 + name.size();
    QByteArray fid((used + 3) & ~qsizetype(3), '\0');
    UdfPut(fid, 16, 1, 2);
    fid[18] = char(characteristics);
    fid[19] = char(1 + name.size());
    UdfPut(fid, 20, kUdfBlock, 4);
    UdfPut(fid, 24, entry, 4);
    UdfPut(fid, 28, partition, 2);
    fid[38] = 8;
    fid.replace(39, name.size(), name);
    UdfSeal(fid, 0, udf::kFileIdentifier, 0, used - 16);
    return fid;
}

struct UdfRecord {
    qsizetype offset = 0;  // of the file identifier in the image
    QByteArray name;       // its 8-bit characters
    quint8 characteristics = 0;
    quint32 entry = 0;  // block of its file entry in the partition
};

// The file identifiers of the folder whose file entry is at partition block `entry`, its
// records kept inside the entry or in one extent.
inline QList<UdfRecord> UdfRecords(const QByteArray& image, const UdfVolume& volume, quint32 entry)
{
    const qsizetype fe = UdfOffset(volume, entry);
    const bool extended = UdfLe16(image, fe) == udf::kExtendedFileEntry;
    const qsizetype head = extended ? 216 : 176;
    const qsizetype ads = fe + head + UdfLe32(image, fe + (extended ? 208 : 168));
    const qsizetype length = qsizetype(udf::Le64(udf::Bytes(image, fe + 56)));
    const qsizetype data = (UdfLe16(image, fe + 34) & 7) == 3 ? ads : UdfOffset(volume, UdfLe32(image, ads + 4));
    QList<UdfRecord> records;
    for (qsizetype pos = data; pos + 38 <= data + length;) {
        const int nameLength = quint8(image.at(pos + 19));
        const int use = UdfLe16(image, pos + 36);
        records.append({pos, image.mid(pos + 38 + use + 1, std::max(0, nameLength - 1)), quint8(image.at(pos + 18)),
                        UdfLe32(image, pos + 24)});
        pos += (38 + use + nameLength + 3) & ~qsizetype(3);
    }
    return records;
}

inline UdfRecord UdfRecordNamed(const QList<UdfRecord>& records, const QByteArray& name)
{
    for (const UdfRecord& record : records) {
        if (record.name == name)
            return record;
    }
    return {};
}

}  // namespace velorin::testing
