/*
 * Holds the table of formats and answers the lookups over it. Each lookup walks kTable from the
 * front and returns the first entry that fits, or nullptr, passing over entries that lack the part
 * asked for. Lookups by name compare exactly, so the caller lowers the case first; those by first
 * bytes depend on the table's order, since more than one format may claim the same bytes.
 */
#include "formats/table/format_table.h"

#include <array>

#include "formats/entry/motion.h"
#include "formats/bmp/bmp_entry.h"
#include "formats/gif/gif_entry.h"
#include "formats/heif/heif_entry.h"
#include "formats/ico/icon_entry.h"
#include "formats/jpeg/jpeg_entry.h"
#include "formats/metafile/metafile_entry.h"
#include "formats/netpbm/netpbm_entry.h"
#include "formats/png/png_entry.h"
#include "formats/tiff/tiff_entry.h"
#include "formats/video/video_entry.h"
#include "formats/webp/webp_entry.h"

namespace formats {
namespace {

// The window's formats first, in the order its Open lists them; no two readers share an
// extension, no two writers a name.
// One line a format, so adding one is a line of its own.
// clang-format off
constexpr std::array kTable{
    &metafile::kMetafileEntry,
    &ico::kIconEntry,
    &bmp::kBmpEntry,
    &jpeg::kJpegEntry,
    &png::kPngEntry,
    &webp::kWebpEntry,
    &tiff::kTiffEntry,
    &gif::kGifEntry,
    &heif::kHeifEntry,
    &netpbm::kNetpbmEntry,
    &video::kMp4Entry,
    &video::kQuickTimeEntry,
    &video::kMatroskaEntry,
    &video::kWebmEntry,
    &video::kAviEntry,
    &video::kApngEntry,
    &video::kOtherVideoEntry,  // last: it asks the demuxers about whatever no entry before claims
};
// clang-format on

}  // namespace

std::span<const FormatEntry* const> formatTable() { return kTable; }

const FormatEntry* findReader(std::string_view lowerCaseExtension) {
    for (const FormatEntry* entry : kTable) {
        if (entry->reader == nullptr) continue;
        for (const Extension& extension : entry->extensions)
            if (extension.name == lowerCaseExtension) return entry;
    }
    return nullptr;
}

// The first claim wins, so a format with a looser signature has to stand after the stricter ones
// it overlaps.
const FormatEntry* readerForBytes(Bytes bytes) {
    for (const FormatEntry* entry : kTable)
        if (entry->reader != nullptr && entry->reader->looksLike(bytes)) return entry;
    return nullptr;
}

const FormatEntry* findWriter(std::string_view lowerCaseName) {
    for (const FormatEntry* entry : kTable) {
        if (entry->writer == nullptr) continue;
        // The writer's own list of names is searched, not the entry's extensions, so a format can
        // read an extension that it does not write.
        for (const std::string_view name : entry->writer->extensions)
            if (name == lowerCaseName) return entry;
    }
    return nullptr;
}

const FormatEntry* motionReaderForBytes(Bytes firstBytes) {
    for (const FormatEntry* entry : kTable)
        if (entry->motionReader != nullptr && !entry->motionReader->lastResort && entry->motionReader->looksLike(firstBytes))
            return entry;
    // Bytes that a still reader knows end the search here. A plain PNG that no ordinary motion
    // reader claims gives nullptr, and the last-resort readers are not asked about it.
    if (readerForBytes(firstBytes) != nullptr) return nullptr;
    for (const FormatEntry* entry : kTable)
        if (entry->motionReader != nullptr && entry->motionReader->lastResort && entry->motionReader->looksLike(firstBytes))
            return entry;
    return nullptr;
}

const FormatEntry* findMotionReader(std::string_view lowerCaseExtension) {
    for (const FormatEntry* entry : kTable) {
        if (entry->motionReader == nullptr) continue;
        for (const Extension& extension : entry->extensions)
            if (extension.name == lowerCaseExtension) return entry;
    }
    return nullptr;
}

const FormatEntry* findMotionWriter(std::string_view lowerCaseName) {
    for (const FormatEntry* entry : kTable) {
        if (entry->motionWriter == nullptr) continue;
        // Unlike findWriter, this matches the entry's extensions, so every extension of an entry
        // with a motion writer is also a name to write under.
        for (const Extension& extension : entry->extensions)
            if (extension.name == lowerCaseName) return entry;
    }
    return nullptr;
}

}  // namespace formats
