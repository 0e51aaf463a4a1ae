#pragma once

// What the loadable HEIF module (the code of this folder with libheif, built as
// quorvex-heif.so) offers the program: one table, taken from its one exported function. The
// program and the module are built together by the same compiler, so C++ types pass as they
// are; the version only tells a module left from another build apart.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/rgba/rgba_rows.h"
#include "platform/raster.h"

namespace formats::heif {

// Raised whenever the table or anything passed through it changes.
inline constexpr std::uint32_t kHeifModuleVersion = 2;

struct HeifModuleTable {
    std::uint32_t version;  // first, so any module's can be read
    // Makes the module's pixel buffers count into the program's count (platform/pixel_buffer.h),
    // so that what it decodes is held to the memory with all the program holds; called once, first.
    void (*countPixelBuffersIn)(std::atomic<std::size_t>& count);
    rgba::DeclaredSize (*readSize)(std::span<const std::uint8_t> bytes);
    platform::Raster (*decode)(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels);
};

}  // namespace formats::heif

// The module's one exported symbol.
#define QUORVEX_HEIF_MODULE_SYMBOL "quorvex_heif_module_table"
extern "C" const formats::heif::HeifModuleTable* quorvex_heif_module_table();
