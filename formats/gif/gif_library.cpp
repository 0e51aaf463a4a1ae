/*
 * Adapts giflib to the callers' inputs and errors. openGifReader() rewinds an Input and hands it
 * to giflib as user data, and giflib then pulls its bytes through readInput(). The decoder keeps
 * only a pointer to the Input, which therefore has to outlive it.
 */
#include "formats/gif/gif_library.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/rgba/rgba_rows.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/system_error.h"

namespace formats::gif {
namespace {

int readInput(GifFileType* file, GifByteType* out, int length) {
    if (length <= 0) return 0;
    return static_cast<int>(static_cast<Input*>(file->UserData)->read(out, static_cast<std::size_t>(length)));
}

}  // namespace

// at_ never passes the size, so the subtraction cannot wrap; at the end the result is 0.
std::size_t MemoryInput::read(std::uint8_t* out, std::size_t count) {
    const std::size_t copied = std::min(count, bytes_.size() - at_);
    if (copied == 0) return 0;  // an empty span has no bytes to copy from, not even none
    std::memcpy(out, bytes_.data() + at_, copied);
    at_ += copied;
    return copied;
}

// When this throws, the destructor does not run, so fclose never gets a null file.
FileInput::FileInput(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_ == nullptr)
        throw platform::Error("Cannot open file \"" + platform::fullPath(path) + "\". " + platform::systemErrorText(errno));
}

FileInput::~FileInput() { std::fclose(file_); }

std::size_t FileInput::read(std::uint8_t* out, std::size_t count) { return std::fread(out, 1, count, file_); }

void FileInput::rewind() { std::rewind(file_); }

void CloseGifReader::operator()(GifFileType* file) const {
    int error = 0;
    DGifCloseFile(file, &error);
}

GifReader openGifReader(Input& input) {
    input.rewind();
    int error = 0;
    // On failure giflib returns null and puts the reason in `error`, as there is no handle to ask.
    GifReader file(DGifOpen(&input, readInput, &error));
    if (!file) throwGifError(error);
    return file;
}

void forgetFrames(GifFileType* file) {
    GifFreeSavedImages(file);
    file->ImageCount = 0;  // the next descriptor starts the list again
}

void throwNotValid(const char* why) { throw platform::Error(rgba::notValid("GIF", why)); }

void throwGifError(int code) {
    const char* text = GifErrorString(code);
    throwNotValid(text != nullptr ? text : "unknown error");
}

std::vector<int> rowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(std::max(height, 0)));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    // For height 10 the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9: each row once. A pass
    // starting beyond the height adds nothing.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    return rows;
}

}  // namespace formats::gif
