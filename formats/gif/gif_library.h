#pragma once

// What the GIF reader, frame source and frame sink share over giflib: where its bytes
// come from, its handles closed on every path, its errors in our words.

#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace formats::gif {

// Bytes giflib reads, from memory or a file, from the start again when reopened.
class Input {
public:
    virtual ~Input() = default;
    // Up to `count` bytes into `out`; fewer only at the end (or on a read error).
    virtual std::size_t read(std::uint8_t* out, std::size_t count) = 0;
    virtual void rewind() = 0;
};

class MemoryInput final : public Input {
public:
    explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t read(std::uint8_t* out, std::size_t count) override;
    void rewind() override { at_ = 0; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

class FileInput final : public Input {
public:
    // Fails with "Cannot open file "%s". %s" (full path, the system's text).
    explicit FileInput(const std::string& path);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;
    std::size_t read(std::uint8_t* out, std::size_t count) override;
    void rewind() override;

private:
    std::FILE* file_;
};

struct CloseGifReader {
    void operator()(GifFileType* file) const;
};
using GifReader = std::unique_ptr<GifFileType, CloseGifReader>;

// giflib's decoder over the input from its first byte; fails as throwGifError.
GifReader openGifReader(Input& input);

// giflib keeps every frame's descriptor, with a copy of its colour table, for the life
// of the decoder, and copies the whole list to add one: forgotten after each frame, so a
// file of many frames costs neither memory nor quadratic time.
void forgetFrames(GifFileType* file);

// "GIF image is not valid (<why>)".
[[noreturn]] void throwNotValid(const char* why);
// The same with giflib's words for its error code.
[[noreturn]] void throwGifError(int code);

// The rows of a frame in the order its data holds them: top to bottom, or in the four
// passes of an interlaced frame.
std::vector<int> rowOrder(int height, bool interlaced);

}  // namespace formats::gif
