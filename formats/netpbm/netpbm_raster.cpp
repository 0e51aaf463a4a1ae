#include "formats/netpbm/netpbm_raster.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "formats/rgba/rgba_rows.h"
#include "platform/error.h"

namespace formats::netpbm {
namespace {

// Pixels decoded at a time: the working rows stay small whatever width a file declares.
constexpr std::size_t kPixelsAtOnce = 4096;

// Where the samples come from, in the file's order. read() gives up to `count` samples
// and fewer only where the bytes end; a sample it cannot take throws a SampleFault.
class Samples {
public:
    Samples(std::span<const std::uint8_t> bytes, std::size_t at, unsigned maxval) : bytes_(bytes), at_(at), maxval_(maxval) {}
    virtual ~Samples() = default;
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;

    virtual void startRow() {}
    virtual std::size_t read(std::uint16_t* out, std::size_t count) = 0;

protected:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
    unsigned maxval_;
};

// A sample the raster cannot hold; named in the picture's kind by decodeRaster.
struct SampleFault {
    const char* why;
};

[[noreturn]] void overMaxval() { throw SampleFault{"a sample is over the maximum value"}; }

// PGM, PPM and PAM rasters: one byte a sample up to maxval 255, else two, big-endian.
class RawSamples final : public Samples {
public:
    using Samples::Samples;
    std::size_t read(std::uint16_t* out, std::size_t count) override {
        const std::size_t width = maxval_ > kMostOneByteMaxval ? 2 : 1;
        const std::size_t got = std::min(count, (bytes_.size() - at_) / width);
        const std::uint8_t* in = bytes_.data() + at_;
        if (width == 1) {
            for (std::size_t i = 0; i < got; ++i) out[i] = in[i];
        } else {
            for (std::size_t i = 0; i < got; ++i) out[i] = static_cast<std::uint16_t>(in[2 * i] << 8 | in[2 * i + 1]);
        }
        at_ += got * width;
        if (maxval_ != kMostOneByteMaxval && maxval_ != kMostMaxval &&
            std::any_of(out, out + got, [&](std::uint16_t s) { return s > maxval_; }))
            overMaxval();
        return got;
    }
};

// PBM's raw raster: eight pixels a byte, the first in the high bit, each row starting a byte.
class RawBits final : public Samples {
public:
    using Samples::Samples;
    void startRow() override {
        if (bit_ != 0) ++at_;
        bit_ = 0;
    }
    std::size_t read(std::uint16_t* out, std::size_t count) override {
        std::size_t got = 0;
        for (; got < count && at_ < bytes_.size(); ++got) {
            out[got] = (bytes_[at_] >> (7 - bit_)) & 1;
            if (++bit_ == 8) {
                bit_ = 0;
                ++at_;
            }
        }
        return got;
    }

private:
    unsigned bit_ = 0;
};

// The plain rasters: decimal numbers, or PBM's single digits, between white space and comments.
class PlainSamples final : public Samples {
public:
    PlainSamples(std::span<const std::uint8_t> bytes, std::size_t at, unsigned maxval, bool bits)
        : Samples(bytes, at, maxval), bits_(bits) {}
    std::size_t read(std::uint16_t* out, std::size_t count) override {
        for (std::size_t got = 0; got < count; ++got) {
            skipSpaceAndComments();
            if (at_ == bytes_.size()) return got;
            out[got] = bits_ ? bit() : number();
        }
        return count;
    }

private:
    void skipSpaceAndComments() {
        while (at_ < bytes_.size()) {
            if (isNetpbmSpace(bytes_[at_])) {
                ++at_;
            } else if (bytes_[at_] == kCommentStart) {
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
            } else {
                return;
            }
        }
    }

    std::uint16_t bit() {
        const std::uint8_t c = bytes_[at_++];
        if (c != '0' && c != '1') throw SampleFault{"a sample is not 0 or 1"};
        return c - '0';
    }

    std::uint16_t number() {
        if (bytes_[at_] < '0' || bytes_[at_] > '9') throw SampleFault{"a sample is not a number"};
        std::uint32_t value = 0;
        for (; at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9'; ++at_) {
            value = value * 10 + (bytes_[at_] - '0');
            if (value > maxval_) overMaxval();
        }
        return static_cast<std::uint16_t>(value);
    }

    bool bits_;
};

std::unique_ptr<Samples> samplesOf(const Header& header, std::span<const std::uint8_t> bytes) {
    if (isPlain(header.magic))
        return std::make_unique<PlainSamples>(bytes, header.rasterOffset, header.maxval, isBitmap(header.magic));
    if (isBitmap(header.magic)) return std::make_unique<RawBits>(bytes, header.rasterOffset, header.maxval);
    return std::make_unique<RawSamples>(bytes, header.rasterOffset, header.maxval);
}

// Each sample value's 8-bit level, rounded to nearest as netpbm's own tools scale; in
// PBM 1 is black.
std::vector<std::uint8_t> levels(const Header& header) {
    if (isBitmap(header.magic)) return {255, 0};
    std::vector<std::uint8_t> table(header.maxval + 1);
    for (std::uint32_t v = 0; v <= header.maxval; ++v)
        table[v] = static_cast<std::uint8_t>((v * 255 + header.maxval / 2) / header.maxval);
    return table;
}

// `count` pixels of `depth` samples (levels already) into red, green, blue bytes.
void toRgb(const std::uint8_t* in, std::size_t count, unsigned depth, std::uint8_t* rgba, std::uint8_t* out) {
    switch (depth) {
    case 1:
        for (std::size_t i = 0; i < count; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[i];
        return;
    case 3: std::copy(in, in + 3 * count, out); return;
    case 2:
        for (std::size_t i = 0; i < count; ++i) {
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = in[2 * i];
            rgba[4 * i + 3] = in[2 * i + 1];
        }
        rgba::overWhite(rgba, count, out);
        return;
    default: rgba::overWhite(in, count, out); return;
    }
}

}  // namespace

void decodeRaster(const Header& header, std::span<const std::uint8_t> bytes, const std::string& kind, platform::Raster& raster) {
    const std::unique_ptr<Samples> samples = samplesOf(header, bytes);
    const std::vector<std::uint8_t> level = levels(header);
    const std::size_t depth = header.depth;
    std::vector<std::uint16_t> read(kPixelsAtOnce * depth);
    std::vector<std::uint8_t> scaled(kPixelsAtOnce * depth);
    std::vector<std::uint8_t> rgba(kPixelsAtOnce * 4);
    const auto width = static_cast<std::size_t>(raster.width());
    try {
        for (int y = 0; y < raster.height(); ++y) {
            samples->startRow();
            std::uint8_t* row = raster.scanLine(y);
            for (std::size_t x = 0; x < width; x += kPixelsAtOnce) {
                const std::size_t wanted = std::min(kPixelsAtOnce, width - x) * depth;
                const std::size_t got = samples->read(read.data(), wanted);
                for (std::size_t i = 0; i < got; ++i) scaled[i] = level[read[i]];
                toRgb(scaled.data(), got / depth, header.depth, rgba.data(), row + 3 * x);
                if (got < wanted) return;  // the bytes end here; the rest stays black
            }
        }
    } catch (const SampleFault& fault) {
        throw platform::Error(rgba::notValid(kind, fault.why));
    }
}

}  // namespace formats::netpbm
