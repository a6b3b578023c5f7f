#pragma once
// Where the logical blocks of a UDF volume's partitions lie on the medium. A partition
// reference number (the index of its map in the logical volume descriptor) names one of four
// kinds of partition:
//   physical  a run of the medium's blocks;
//   sparable  the same, except packets a writer moved to its spare area (sparing table);
//   virtual   blocks numbered through the virtual allocation table of a sequentially written
//             disc (CD-R, DVD-R, BD-R), each mapped to a block of the physical partition;
//   metadata  the data of the metadata file (UDF 2.50), which holds file entries and folders.
// The tables themselves are read by UdfImage, which owns this map.

#include <QtGlobal>

#include <optional>
#include <unordered_map>
#include <vector>

namespace velorin {

// A logical block in the partition with this reference number.
struct UdfAddress {
    quint32 block = 0;
    quint16 partition = 0;
};

class UdfPartitions {
public:
    // A run of `count` blocks of the physical partition below a metadata partition, as the
    // metadata file's extents give them, in the file's order.
    struct Run {
        quint32 block = 0;
        quint32 count = 0;
    };

    // Each Add gives the next reference number. `start` and `length` are the partition
    // descriptor's, in medium blocks.
    void AddPhysical(quint32 start, quint32 length);
    // `packet` blocks a packet; `spared` maps a packet's first block (in the partition) to the
    // medium block it was moved to.
    void AddSparable(quint32 start, quint32 length, quint32 packet, std::unordered_map<quint32, quint32> spared);
    // `table[n]` is the block of partition `base` that virtual block n is.
    void AddVirtual(quint16 base, std::vector<quint32> table);
    void AddMetadata(quint16 base, std::vector<Run> runs);

    qsizetype size() const { return qsizetype(maps_.size()); }
    // The medium block of one logical block; nothing when it lies outside its partition's
    // table or beyond `mediumBlocks`.
    std::optional<quint64> Block(UdfAddress at, quint64 mediumBlocks) const;
    // How many blocks from `at` on (up to `count`) lie one after the other on the medium.
    quint64 Contiguous(UdfAddress at, quint64 count) const;
    // Whether all `count` blocks from `at` on lie in the partition and on the medium.
    bool Holds(UdfAddress at, quint64 count, quint64 mediumBlocks) const;

private:
    enum class Kind { kPhysical, kVirtual, kMetadata };
    struct Map {
        Kind kind = Kind::kPhysical;
        quint32 start = 0;
        quint32 length = 0;
        quint32 packet = 0;
        std::unordered_map<quint32, quint32> spared;
        quint16 base = 0;
        std::vector<quint32> table;  // virtual: a block of `base` per block
        std::vector<Run> runs;       // metadata
        std::vector<quint64> runStarts;  // metadata: the first block of each run in the file
        quint64 blocks = 0;              // metadata: of all runs
    };
    // The block of the partition below a virtual or metadata partition, or `at` itself.
    std::optional<UdfAddress> Down(UdfAddress at) const;

    std::vector<Map> maps_;
};

}  // namespace velorin
