#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/graphic.h"
#include "formats/ico/icon_reader.h"

namespace picture_io {

// An icon file held as its bytes; one of its images is chosen and made ready at the
// first drawing and kept from then on. Until then the icon reports the standard icon
// size; afterwards the size of the chosen image.
class TIcon : public platform::Graphic {
public:
    // Keeps the bytes and reads the directory; fails with "Stream read error" or "Icon
    // image is not valid" (formats::ico::readIconDirectory).
    explicit TIcon(std::vector<std::uint8_t> fileBytes);

    int width() const override;
    int height() const override;
    // The chosen image at its own size at dest's top-left corner when dest has that
    // size, scaled onto dest otherwise; its mask or alpha decides what of the target
    // stays. Fails with "Icon image is not valid" when the chosen image does not hold,
    // at this drawing and every later one.
    void draw(platform::Raster& target, platform::Rect dest) override;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::vector<formats::ico::IconEntry>& entries() const { return entries_; }
    // The entry chosen at the first drawing; none before it.
    std::optional<std::size_t> chosenEntry() const { return chosen_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<formats::ico::IconEntry> entries_;
    std::optional<std::size_t> chosen_;
    std::optional<formats::ico::IconImage> image_;
};

}  // namespace picture_io
