/*
 * Keeps one map per partition reference number, in the order the Add calls came, and turns a
 * logical block into a medium block. Down lowers a virtual or metadata address onto its base
 * partition; Block then adds that partition's start, applies sparing and bounds the result by the
 * medium. Contiguous tells a reader how many blocks it may fetch in one go before the mapping may
 * jump, and Holds checks a whole extent before it is read.
 */
#include "files/UdfPartitions.h"

#include <algorithm>

namespace velorin {

void UdfPartitions::AddPhysical(quint32 start, quint32 length)
{
    Map map;
    map.start = start;
    map.length = length;
    maps_.push_back(std::move(map));
}

void UdfPartitions::AddSparable(quint32 start, quint32 length, quint32 packet,
                                std::unordered_map<quint32, quint32> spared)
{
    // A sparable map stays of kind physical; a nonzero `packet` is what turns sparing on.
    Map map;
    map.start = start;
    map.length = length;
    map.packet = packet;
    map.spared = std::move(spared);
    maps_.push_back(std::move(map));
}

void UdfPartitions::AddVirtual(quint16 base, std::vector<quint32> table)
{
    Map map;
    map.kind = Kind::kVirtual;
    map.base = base;
    map.table = std::move(table);
    maps_.push_back(std::move(map));
}

void UdfPartitions::AddMetadata(quint16 base, std::vector<Run> runs)
{
    Map map;
    map.kind = Kind::kMetadata;
    map.base = base;
    // runStarts holds running totals: runs {100,4} and {500,3} give runStarts {0,4} and blocks 7.
    map.runStarts.reserve(runs.size());
    for (const Run& run : runs) {
        map.runStarts.push_back(map.blocks);
        map.blocks += run.count;
    }
    map.runs = std::move(runs);
    maps_.push_back(std::move(map));
}

std::optional<UdfAddress> UdfPartitions::Down(UdfAddress at) const
{
    if (at.partition >= maps_.size())
        return std::nullopt;
    const Map& map = maps_[at.partition];
    switch (map.kind) {
    case Kind::kPhysical:
        return at;
    case Kind::kVirtual:
        // A virtual block past the table, or one whose entry is all ones, maps to nothing.
        if (at.block >= map.table.size() || map.table[at.block] == 0xFFFFFFFF)
            return std::nullopt;
        return UdfAddress{map.table[at.block], map.base};
    case Kind::kMetadata: {
        if (at.block >= map.blocks)
            return std::nullopt;
        // As runStarts[0] is 0 and at.block is below `blocks`, the run found is never before the
        // first. With the runs above, block 5 falls in run 1 and maps to 500 + (5 - 4) = 501.
        const auto next = std::upper_bound(map.runStarts.begin(), map.runStarts.end(), quint64(at.block));
        const size_t run = size_t(next - map.runStarts.begin()) - 1;
        return UdfAddress{map.runs[run].block + quint32(at.block - map.runStarts[run]), map.base};
    }
    }
    return std::nullopt;
}

std::optional<quint64> UdfPartitions::Block(UdfAddress at, quint64 mediumBlocks) const
{
    const std::optional<UdfAddress> down = Down(at);
    // Virtual and metadata partitions lie on physical ones only (UdfImage builds them so).
    if (!down || maps_[down->partition].kind != Kind::kPhysical)
        return std::nullopt;
    const Map& map = maps_[down->partition];
    quint64 block = quint64(map.start) + down->block;
    // Sparing moves whole packets: with packet 32, block 70 lies 6 into the packet starting at 64,
    // so if 64 was moved to 9000 the result is 9006, taken as a medium block without adding the
    // start.
    if (map.packet > 0) {
        const quint32 offset = down->block % map.packet;
        if (const auto moved = map.spared.find(down->block - offset); moved != map.spared.end())
            block = quint64(moved->second) + offset;
    }
    if (block >= mediumBlocks)
        return std::nullopt;
    return block;
}

quint64 UdfPartitions::Contiguous(UdfAddress at, quint64 count) const
{
    if (count == 0 || at.partition >= maps_.size())
        return 0;
    const Map& map = maps_[at.partition];
    switch (map.kind) {
    case Kind::kPhysical:
        if (map.packet == 0 || map.spared.empty())
            return count;
        // Up to the end of the packet, whose next one may have been moved.
        return std::min<quint64>(count, map.packet - at.block % map.packet);
    case Kind::kVirtual:
        // Each virtual block is looked up on its own, so only one is known to be in place.
        return 1;
    case Kind::kMetadata: {
        if (at.block >= map.blocks)
            return 0;
        const auto next = std::upper_bound(map.runStarts.begin(), map.runStarts.end(), quint64(at.block));
        const size_t run = size_t(next - map.runStarts.begin()) - 1;
        const quint64 left = map.runStarts[run] + map.runs[run].count - at.block;
        const UdfAddress down{map.runs[run].block + quint32(at.block - map.runStarts[run]), map.base};
        // Bounded by the rest of the run and by how far the base partition runs on below it.
        return std::min({count, left, Contiguous(down, std::min(count, left))});
    }
    }
    return 0;
}

bool UdfPartitions::Holds(UdfAddress at, quint64 count, quint64 mediumBlocks) const
{
    if (count == 0)
        return true;
    if (at.partition >= maps_.size())
        return false;
    const Map& map = maps_[at.partition];
    // Worked out in 64 bits, so a large block plus count cannot wrap.
    const quint64 last = quint64(at.block) + count - 1;
    switch (map.kind) {
    case Kind::kPhysical:
        // The medium bounds a physical partition's extents, not the partition's length: the
        // file data of some bridge discs lies beyond their partition.
        return quint64(map.start) + last < mediumBlocks;
    case Kind::kVirtual:
        // Only the first and the last block are checked to map onto the medium.
        return last < map.table.size() && Block(at, mediumBlocks) && Block({quint32(last), at.partition}, mediumBlocks);
    case Kind::kMetadata:
        return last < map.blocks && Block(at, mediumBlocks) && Block({quint32(last), at.partition}, mediumBlocks);
    }
    return false;
}

}  // namespace velorin
