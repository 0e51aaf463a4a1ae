#pragma once

// The road of a moving picture: a thread decodes frames, the calling thread converts
// each on every core (stripes of whole cell rows on the shared worker pool), a thread
// encodes them, with a few frames at most between the stages, so memory does not grow
// with the length of the file.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "formats/entry/motion.h"
#include "platform/raster.h"

namespace pipeline {

// Turns every frame of one size into its mosaic.
class FrameConversion {
public:
    virtual ~FrameConversion() = default;
    virtual int resultWidth() const = 0;
    virtual int resultHeight() const = 0;
    // Result rows a stripe is made of a multiple of.
    virtual int cellHeight() const = 0;
    // Called once a frame, in frame order, before its rows are drawn.
    virtual void startFrame() = 0;
    // Draws result rows [firstRow, firstRow + rowCount) of the frame's mosaic from its
    // source picture; called for several stripes at once from several threads.
    virtual void drawRows(const platform::Raster& source, int firstRow, int rowCount, std::uint8_t* out,
                          std::size_t stride) const = 0;
};

struct PipelineSettings {
    // Frames waiting between two stages; the result rasters in use are at most this and two more.
    int queuedFrames = 2;
    // Told on the encoding thread after each frame the sink took.
    std::function<void()> frameWritten;
};

// Every frame of the source, converted, into the sink in showing order, each with its
// time and duration; then the sink is finished. Returns the number of frames. The first
// failure of any stage (the source's message, the sink's, the conversion's) stops the
// others at their next step and is thrown once all have stopped; the sink is then left
// unfinished. A source without a single frame fails with "The file holds no frames".
std::int64_t runFramePipeline(formats::FrameSource& source, FrameConversion& conversion, formats::FrameSink& sink,
                              const PipelineSettings& settings = {});

// One frame drawn whole into result (sized and made 24 bits here), stripes on the
// shared workers and on the caller.
void drawFrame(const FrameConversion& conversion, const platform::Raster& source, platform::Raster& result);

}  // namespace pipeline
