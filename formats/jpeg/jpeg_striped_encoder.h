#pragma once

#include <cstddef>

#include "formats/jpeg/jpeg_sink.h"
#include "platform/raster.h"

namespace formats::jpeg {

// How a picture is cut for encoding on several cores.
struct StripeSettings {
    int workers = 0;     // threads that compress stripes; 0: one pass on the calling thread
    int stripeRows = 0;  // rows of every stripe but the last: a multiple of 16
    // Grows the stripes' coded bits as realloc does (tests make it fail); null: realloc.
    void* (*reallocate)(void* block, std::size_t bytes) = nullptr;
};

// The cores this process may run on (at least 1).
int usableCores();

// The cut for a picture: no workers for a small picture, a side libjpeg refuses, or a
// single core; otherwise up to one worker a core and a few stripes a worker, so that the
// cores stay busy until the end and the stripes waiting to be written stay small.
StripeSettings chooseStripes(int width, int height, int cores);

// Encodes a 24-bit raster (width and height 1 to 65500) exactly as one libjpeg pass over
// the whole picture would, with `settings.workers` threads that live only inside the
// call, and hands the file to the sink in order as its stripes are finished. Fails with
// "JPEG error #%d" of the first stripe that fails, or with what the sink throws; the
// threads are joined and every libjpeg object destroyed on every path. Returns false,
// before anything is written, when no thread could be started.
bool encodeInStripes(const platform::Raster& rgb24, int quality, const StripeSettings& settings, const ByteSink& sink);

}  // namespace formats::jpeg
