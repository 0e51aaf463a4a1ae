/*
 * Turns the bytes of a WebP file into composed frames, one a call, laid over white. The
 * constructor reads the size, sets the memory aside, checks the container and only then makes
 * libwebp's decoder, so a picture past the limit is refused before a frame is decoded. next()
 * moves that decoder forward, while storedDurations() walks the demuxer inside it with an iterator
 * of its own and leaves next()'s place alone.
 */
#include "formats/webp/webp_animation.h"

#include <webp/decode.h>

#include "formats/rgba/rgba_rows.h"
#include "formats/webp/webp_reader.h"
#include "platform/error.h"

namespace formats::webp {
namespace {

[[noreturn]] void throwNotValid(const std::string& why) { throw platform::Error(rgba::notValid("WebP", why)); }

// Why libwebp's demuxer refuses the container, which it does not say itself.
void checkContainer(const WebPData& data) {
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // Only the state is wanted, so the demuxer goes at once; deleting a null one does nothing.
    WebPDemuxer* demuxer = WebPDemuxPartial(&data, &state);
    WebPDemuxDelete(demuxer);
    if (state == WEBP_DEMUX_PARSE_ERROR) throwNotValid("the container is not valid");
    if (state != WEBP_DEMUX_DONE) throwNotValid("not enough data");
}

}  // namespace

AnimationDecoder::AnimationDecoder(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    if (bytes.empty()) throwNotValid("the file is empty");
    if (!looksLikeWebp(bytes)) throwNotValid("the container is not valid");
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        const WebPData data{bytes.data(), bytes.size()};
        // This throws the more exact reason if the demuxer finds one; the general text below is
        // for a container it accepts.
        checkContainer(data);
        throwNotValid("the container is not valid");
    }
    const auto width = static_cast<std::uint64_t>(features.width);
    const auto height = static_cast<std::uint64_t>(features.height);
    picture_ = rgba::newRgbRaster("WebP", width, height, maxPixels);
    // The decoder's canvas and the one it keeps for the next frame's disposal, and a
    // frame decoded whole beside them.
    libraryMemory_ = rgba::reserveLibraryMemory(width * height * 4 * 3);
    const WebPData data{bytes.data(), bytes.size()};
    checkContainer(data);
    WebPAnimDecoderOptions options{};
    if (!WebPAnimDecoderOptionsInit(&options)) throwNotValid("libwebp version mismatch");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    decoder_ = WebPAnimDecoderNew(&data, &options);
    if (decoder_ == nullptr || !WebPAnimDecoderGetInfo(decoder_, &info_)) {
        // The destructor does not run when a constructor throws, so the decoder is freed here.
        WebPAnimDecoderDelete(decoder_);
        throwNotValid("the animation cannot be decoded");
    }
}

AnimationDecoder::~AnimationDecoder() { WebPAnimDecoderDelete(decoder_); }

std::vector<int> AnimationDecoder::storedDurations() const {
    std::vector<int> durations;
    durations.reserve(info_.frame_count);
    WebPIterator iterator{};
    // libwebp counts frames from 1; asking for 0 would give the last one.
    if (WebPDemuxGetFrame(WebPAnimDecoderGetDemuxer(decoder_), 1, &iterator)) {
        do durations.push_back(iterator.duration);
        while (WebPDemuxNextFrame(&iterator));
    }
    WebPDemuxReleaseIterator(&iterator);
    return durations;
}

bool AnimationDecoder::next(platform::Raster& picture, int& storedDuration) {
    if (!WebPAnimDecoderHasMoreFrames(decoder_)) return false;
    std::uint8_t* rows = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_, &rows, &timestamp)) throwNotValid("a frame cannot be decoded");
    // libwebp gives the frame's end: the sum of the durations up to it.
    storedDuration = timestamp - shownUntil_;
    // Stored durations of 40, 0 and 70 come as ends 40, 40 and 110, and the differences give 40, 0
    // and 70 back.
    shownUntil_ = timestamp;
    // The caller's raster may be the one given last time. Letting go of it first allows picture_
    // to be drawn on again instead of being replaced for each frame.
    picture = platform::Raster();
    if (picture_.sharesPixels())
        picture_ = rgba::newRgbRaster("WebP", static_cast<std::uint64_t>(width()), static_cast<std::uint64_t>(height()),
                                      rgba::kNoPixelLimit);
    const std::size_t row = static_cast<std::size_t>(width()) * 4;
    for (int y = 0; y < height(); ++y)
        rgba::overWhite(rows + row * static_cast<std::size_t>(y), static_cast<std::size_t>(width()), picture_.scanLine(y));
    // From here the caller shares these pixels, which is why the next call must test for sharing
    // before it draws.
    picture = picture_;
    return true;
}

}  // namespace formats::webp
