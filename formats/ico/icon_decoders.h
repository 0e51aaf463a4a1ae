#pragma once

// The two image forms of an icon entry, for the icon reader's use only. Each gets the
// entry's bytes alone, so nothing it does can read outside them, and fails with
// kIconImageNotValid.

#include <cstdint>
#include <span>
#include <string>

#include "formats/ico/icon_reader.h"

namespace formats::ico {

inline const std::string kIconImageNotValid = "Icon image is not valid";

// A DIB with its colour table, colour rows and AND mask (1, 4, 8, 24 or 32 bits a pixel).
IconImage decodeIconDib(std::span<const std::uint8_t> dib);

// A PNG stream whose size must be exactly entryWidth x entryHeight.
IconImage decodeIconPng(std::span<const std::uint8_t> png, int entryWidth, int entryHeight);

}  // namespace formats::ico
