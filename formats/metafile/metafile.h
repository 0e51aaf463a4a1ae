#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/color.h"
#include "formats/metafile/record.h"
#include "platform/raster.h"

namespace formats::metafile {

enum class MetafileKind { Enhanced, Placeable };

// What the header of a metafile says, checked when it is opened.
struct MetafileInfo {
    MetafileKind kind = MetafileKind::Enhanced;
    std::int32_t nominalWidth = 0;  // hundredths of a millimetre
    std::int32_t nominalHeight = 0;
    std::int32_t widthPixels = 0;
    std::int32_t heightPixels = 0;
    IntRect frame;                  // enhanced: the frame, in hundredths of a millimetre
    Point referencePixels;          // enhanced: the reference device in pixels
    Point referenceMillimetres;     //   and in millimetres
    std::uint32_t handleCount = 0;  // slots of the object table, slot 0 included
    IntRect box;                    // placeable: the bounding box in its own units
    std::uint32_t unitsPerInch = 0;
};

// Pixels per inch of the screen that a placeable Windows metafile is sized for.
constexpr int kScreenPixelsPerInch = 96;

// An enhanced metafile or a placeable Windows metafile, recognised by its content.
class Metafile {
public:
    // Checks the headers and the chain of records. Fails with "Stream read error" when an
    // enhanced metafile is shorter than its header says, "Metafile is not valid" for
    // anything else that is neither form or whose records do not hold together.
    explicit Metafile(std::vector<std::uint8_t> fileBytes);

    const MetafileInfo& info() const { return info_; }

    // Plays every record into dest of a 24-bit raster, the frame (or bounding box) scaled
    // onto dest.left .. dest.right - 1 and dest.top .. dest.bottom - 1, both included.
    // Pixels that no record paints keep what the target held. Text is drawn only when a
    // QGuiApplication exists (the fonts live there). A file whose drawing would cost more
    // than a bounded amount of work is cut short at that point. An enhanced metafile whose
    // GDI records draw nothing but which holds EMF+ records is drawn from those.
    void play(platform::Raster& target24, platform::Rect dest) const;

    // The records as the player sees them (the Windows form converted).
    std::unique_ptr<RecordSource> records() const;

private:
    std::vector<std::uint8_t> bytes_;  // enhanced: up to the header's total size; placeable: all
    MetafileInfo info_;
    bool drawsFromPlus_ = false;
};

}  // namespace formats::metafile
