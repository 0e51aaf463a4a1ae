#pragma once

// Shared by the metafile fuzz targets: open the bytes as a metafile and play it into a
// small raster, with a QGuiApplication so that text records are played as well.

#include <QGuiApplication>
#include <cstdint>
#include <vector>

#include "platform/error.h"
#include "formats/metafile/metafile.h"
#include "platform/raster.h"

// Fontconfig keeps its caches for the life of the process, which the leak checker would
// report on the first input that draws text; glib, under Qt's font and event machinery,
// likewise keeps a few blocks (seen once at the end of a 30-minute run, 10 KB in 5 blocks
// from g_malloc0, not with the last input alone).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libfreetype.so\nleak:libglib-2.0.so\n";
}

namespace metafile_fuzz {

inline void startGui() {
    static int argc = 1;
    static char name[] = "metafile_fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

inline void openAndPlay(std::vector<std::uint8_t> bytes) {
    try {
        const formats::metafile::Metafile metafile(std::move(bytes));
        platform::Raster target(platform::PixelLayout::rgb24());
        target.setWidth(48);
        target.setHeight(40);
        metafile.play(target, {0, 0, 48, 40});
        metafile.play(target, {-7, 3, 20, 90});
    } catch (const platform::Error&) {
        // A refusal with its message is a correct outcome for hostile bytes.
    }
}

}  // namespace metafile_fuzz
