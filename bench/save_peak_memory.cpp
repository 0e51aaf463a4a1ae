// Peak memory of saving a large result, for a tool that reads the peak from outside
// (/usr/bin/time -v, heaptrack). Reads a binary PPM (P6) straight into one 24-bit
// raster, so the process holds nothing else of size, then:
//   save_peak_memory in.ppm out.jpg save    the window's "Save" (picture_io::savePicture)
//   save_peak_memory in.ppm out.jpg memory  the whole file encoded in memory, then written
//   save_peak_memory in.ppm out.jpg none    nothing: the picture alone, the baseline
// and prints the picture's bytes and the process's peak resident size (VmHWM).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "formats/jpeg/jpeg_encoder.h"
#include "picture_io/save_picture.h"
#include "platform/file_replace.h"
#include "platform/raster.h"

namespace {

constexpr int kQuality = 80;

bool readPpm(const char* name, platform::Raster& picture) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    int width = 0;
    int height = 0;
    int maxValue = 0;
    const bool header = std::fscanf(file, "P6 %d %d %d", &width, &height, &maxValue) == 3 && maxValue == 255 &&
                        std::fgetc(file) != EOF && picture.tryReset(width, height, platform::PixelLayout::rgb24()) == 0;
    bool read = header;
    for (int y = 0; read && y < height; ++y)
        read = std::fread(picture.scanLine(y), 3, static_cast<std::size_t>(width), file) == static_cast<std::size_t>(width);
    std::fclose(file);
    return read;
}

double peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: save_peak_memory in.ppm out.jpg save|memory|none\n";
        return 2;
    }
    platform::Raster picture(platform::PixelLayout::rgb24());
    if (!readPpm(argv[1], picture)) {
        std::cerr << "cannot read " << argv[1] << " as a binary PPM\n";
        return 1;
    }
    const std::string mode = argv[3];
    if (mode == "save")
        picture_io::savePicture(&picture, argv[2], kQuality);
    else if (mode == "memory")
        platform::writeFile(argv[2], formats::jpeg::encodeJpeg(picture, kQuality));
    else if (mode != "none")
        return 2;
    const double pictureBytes = static_cast<double>(picture.stride()) * picture.height();
    std::printf("picture %.1f MB, peak resident %.1f MB\n", pictureBytes / 1e6, peakResidentBytes() / 1e6);
    return 0;
}
