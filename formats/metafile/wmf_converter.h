#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <span>

#include "formats/metafile/metafile.h"
#include "formats/metafile/record.h"

namespace formats::metafile {

// Inside the metafile folder: the placeable Windows form converted into typed records
// (Metafile is the public face of both forms).

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr std::size_t kPlaceableHeaderBytes = 22;

// The placeable header and the Windows metafile header behind it, and the chain of record
// sizes; "Metafile is not valid" when any of it does not hold together.
MetafileInfo readWmfLayout(std::span<const std::uint8_t> file);

// Turns the records of a checked placeable Windows metafile into the typed records of the
// enhanced form: first anisotropic mapping with the bounding box as the window, then the
// file's own records, with objects given the slots the Windows format would give them.
class WmfConverter : public RecordSource {
public:
    WmfConverter(std::span<const std::uint8_t> file, const MetafileInfo& info);
    bool next(Record& out) override;

private:
    void convert(std::uint16_t function, std::span<const std::uint8_t> record);
    std::uint32_t takeSlot();  // 1 + the lowest free slot, 0 when the table is full

    std::span<const std::uint8_t> file_;
    std::uint64_t offset_ = 0;
    // Slots from freshSlot_ on have never been taken; freedSlots_ holds the free ones below
    // it, so the lowest free slot is found without walking the table (a file may declare
    // 65535 of them and create objects by the hundred thousand).
    std::uint32_t slotCount_ = 0;
    std::uint32_t freshSlot_ = 0;
    std::set<std::uint32_t> freedSlots_;
    std::map<std::uint32_t, std::vector<IntRect>> regions_;  // the rectangles of region objects, by slot
    std::deque<Record> pending_;
    bool ended_ = false;
};

}  // namespace formats::metafile
