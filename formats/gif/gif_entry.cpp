/*
 * Binds the GIF reader, frame source and frame sink to one format entry, using lambdas without
 * captures because the entry holds plain function pointers.
 */
#include "formats/gif/gif_entry.h"

#include <array>

#include "formats/entry/motion.h"
#include "formats/gif/gif_frame_sink.h"
#include "formats/gif/gif_frame_source.h"
#include "formats/gif/gif_reader.h"

namespace formats::gif {
namespace {

constexpr std::array kExtensions{Extension{"gif", ""}};

// A pixel costs 3 bytes held and none more while decoding; openRows stays null, so the picture is
// decoded whole.
constexpr Reader kReader{looksLikeGif,
                         [](Bytes bytes) -> std::optional<rgba::DeclaredSize> { return readGifSize(bytes); },
                         PictureKind::Raster,
                         [](Bytes bytes) { return decodeGif(bytes); },
                         {3, 0, true}};

// A GIF of one frame stays a still; one of more moves.
constexpr MotionReader kMotionReader{looksLikeGif, [](const std::string& path) { return openGifFrames(path); },
                                     [](const std::string& path) { return gifMoves(path); }};

// The sink takes no options, so MotionOptions stops here.
constexpr MotionWriter kMotionWriter{
    [](const std::string& path, const MotionInfo& info, const MotionOptions&) { return openGifSink(path, info); }};

}  // namespace

const FormatEntry kGifEntry{"GIF", kExtensions, false, &kReader, nullptr, &kMotionReader, &kMotionWriter};

}  // namespace formats::gif
