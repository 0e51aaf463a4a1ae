/*
 * Codes 24-bit frames into one lossless animated WebP and hands over the finished bytes in a
 * single piece. Each write() turns a frame's time into a start in milliseconds and passes the
 * picture to libwebp's encoder, which learns how long a frame lasts only from the start of the
 * next. finish() therefore gives one more time, the end of the last frame, before it assembles the
 * file, sends it to the byte sink and runs the closing callback.
 */
#include "formats/webp/webp_frame_sink.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>

#include "platform/error.h"
#include "platform/file_replace.h"

namespace formats::webp {
namespace {

[[noreturn]] void throwNotWritten(const std::string& why) { throw platform::Error("WebP image cannot be written (" + why + ")"); }

// libwebp's encoding error codes in words.
std::string encodingError(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
    default: return "encoding error " + std::to_string(static_cast<int>(error));
    }
}

// Owns a WebPPicture, so the pixels libwebp allocates at import are freed also when write()
// throws.
class Picture {
public:
    Picture() {
        if (!WebPPictureInit(&picture_)) throwNotWritten("libwebp version mismatch");
    }
    ~Picture() { WebPPictureFree(&picture_); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    WebPPicture* get() { return &picture_; }

private:
    WebPPicture picture_{};
};

// Owns the assembled file's bytes, which libwebp allocates, until the byte sink has taken them or
// thrown.
struct Assembled {
    Assembled() { WebPDataInit(&data); }
    ~Assembled() { WebPDataClear(&data); }
    Assembled(const Assembled&) = delete;
    Assembled& operator=(const Assembled&) = delete;
    WebPData data;
};

class WebpFrameSink final : public FrameSink {
public:
    WebpFrameSink(ByteSink out, std::function<void()> done, const MotionInfo& info)
        : out_(std::move(out)), done_(std::move(done)), info_(info) {
        if (info.width < 1 || info.height < 1 || info.width > WEBP_MAX_DIMENSION || info.height > WEBP_MAX_DIMENSION)
            throwNotWritten(std::to_string(info.width) + " x " + std::to_string(info.height) +
                            " pixels: the sides of a WebP are 1 to 16383");
        // startOf() divides by den, and a negative ratio would make time run backwards.
        if (info.timeBase.num <= 0 || info.timeBase.den <= 0) throwNotWritten("the time base is not positive");
        WebPAnimEncoderOptions options{};
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_)) throwNotWritten("libwebp version mismatch");
        // The file keeps the count in 16 bits: 70000 becomes 65535, and a negative count becomes
        // 0, which plays for ever.
        options.anim_params.loop_count = std::clamp(info.loopCount, 0, 65535);
        options.anim_params.bgcolor = 0xFFFFFFFF;  // white, as a transparent part reads
        config_.lossless = 1;
        encoder_ = WebPAnimEncoderNew(info.width, info.height, &options);
        if (encoder_ == nullptr) throwNotWritten("out of memory");
    }
    ~WebpFrameSink() override { WebPAnimEncoderDelete(encoder_); }

    void write(const MotionFrame& frame) override {
        const platform::Raster& picture = frame.picture;
        if (picture.width() != info_.width || picture.height() != info_.height ||
            picture.format() != platform::PixelFormat::Rgb24)
            throwNotWritten("a frame is not of the animation's size");
        // This must come before startOf(), which measures from origin_.
        if (frames_ == 0) origin_ = frame.time;
        // startOf() also moves last_ on, so it is called just once for each frame.
        const int start = startOf(frame.time);
        Picture coded;
        WebPPicture* p = coded.get();
        p->width = picture.width();
        p->height = picture.height();
        // Set before the import, this keeps the pixels as ARGB; the default YUV form would lose
        // colour and the result would not be exact.
        p->use_argb = 1;
        if (!WebPPictureImportRGB(p, picture.constBits(), static_cast<int>(picture.stride()))) throwNotWritten("out of memory");
        if (!WebPAnimEncoderAdd(encoder_, p, start, &config_)) fail(p->error_code);
        // Kept in time base units, so that the end is rounded once, from the exact sum.
        end_ = frame.time + frame.duration;
        ++frames_;
    }

    void finish() override {
        if (frames_ == 0) throwNotWritten("no frame was given");
        // A null picture marks the end of the animation and gives the last frame its duration.
        // There is no picture to hold an error code here, hence VP8_ENC_OK.
        if (!WebPAnimEncoderAdd(encoder_, nullptr, startOf(end_), nullptr)) fail(VP8_ENC_OK);
        Assembled file;
        if (!WebPAnimEncoderAssemble(encoder_, &file.data)) fail(VP8_ENC_OK);
        out_(Bytes(file.data.bytes, file.data.size));
        // Runs only after the bytes went out without an exception; for a file this is the commit.
        if (done_) done_();
    }

private:
    // Milliseconds from the first frame's time, rounded to nearest, and at least the
    // shortest duration after the start before.
    int startOf(std::int64_t time) {
        // Counting from the origin keeps rounding errors from adding up: with a time base of
        // 1001/30000, times 0, 1, 2 and 3 start at 0, 33, 67 and 100 ms.
        const long double exact =
            static_cast<long double>(time - origin_) * 1000 * info_.timeBase.num / static_cast<long double>(info_.timeBase.den);
        long double wanted = std::nearbyint(std::clamp<long double>(exact, 0, 1e9));
        // With a time base of 1/1000, frames at 0, 5 and 30 start at 0, 11 and 30: the second is
        // pushed back, the third is not.
        if (frames_ > 0) wanted = std::max<long double>(wanted, last_ + kShortestWrittenDuration);
        last_ = static_cast<int>(wanted);
        return last_;
    }

    // Prefers the encoder's own text and falls back on the code when that is missing or empty.
    [[noreturn]] void fail(WebPEncodingError error) {
        const char* text = WebPAnimEncoderGetError(encoder_);
        throwNotWritten(text != nullptr && *text != '\0' ? std::string(text) : encodingError(error));
    }

    ByteSink out_;
    std::function<void()> done_;
    MotionInfo info_;
    WebPConfig config_{};
    WebPAnimEncoder* encoder_ = nullptr;
    std::int64_t frames_ = 0;
    // origin_ and end_ are in time base units, last_ in milliseconds.
    std::int64_t origin_ = 0;
    std::int64_t end_ = 0;
    int last_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> openWebpSink(const ByteSink& out, const MotionInfo& info) {
    return std::make_unique<WebpFrameSink>(out, nullptr, info);
}

std::unique_ptr<FrameSink> openWebpSink(const std::string& path, const MotionInfo& info) {
    // Both callbacks share this one replacement, which lives as long as the sink holds them.
    auto file = std::make_shared<platform::FileReplacement>(path);
    return std::make_unique<WebpFrameSink>([file](Bytes bytes) { file->write(bytes); }, [file] { file->commit(); }, info);
}

}  // namespace formats::webp
