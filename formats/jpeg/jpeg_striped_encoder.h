#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/jpeg/jpeg_row_filler.h"
#include "formats/jpeg/jpeg_sink.h"
#include "platform/raster.h"
#include "platform/worker_pool.h"

namespace formats::jpeg {

// How a picture is cut for encoding on several cores.
struct StripeSettings {
    int workers = 0;     // stripes compressed at once on the pool's workers; 0: one pass on the calling thread
    int stripeRows = 0;  // rows of every stripe but the last: a multiple of 16
    // Grows the stripes' coded bits as realloc does (tests make it fail); null: realloc.
    void* (*reallocate)(void* block, std::size_t bytes) = nullptr;
    // Rows a filler makes at a time, as the compressor comes to them: a multiple of 16 that
    // divides stripeRows (whole bands of the caller's); 0: 16.
    int fillRows = 0;
    // Each worker keeps the blocks it met (jpeg_stripe_cache.h), so that a block of
    // samples met again is not transformed and coded again: the same bytes either way.
    bool blockCache = true;
    // The cache's hash of a block's 64 samples (tests give one that collides); null: its own.
    std::uint64_t (*blockHash)(const unsigned char* samples) = nullptr;
};

// The cut for a picture: no workers for a small picture, a side libjpeg refuses, or a
// single core; otherwise up to one worker a core and a few stripes a worker, so that the
// cores stay busy until the end and the stripes waiting to be written stay small.
StripeSettings chooseStripes(int width, int height, int cores);

// The cut for a picture whose rows are made by a RowFiller in bands of `bandRows` rows
// (a cell row, 1 to 16): stripes of whole bands and whole MCU rows, smaller than those of
// chooseStripes since each worker holds its stripe's pixels, and at least one worker
// for a large picture even on one core, so that the picture is never held whole. No
// workers for a picture small enough to be filled whole, or a side libjpeg refuses.
StripeSettings chooseFilledStripes(int width, int height, int cores, int bandRows);

// Encodes a 24-bit raster (width and height 1 to 65500) exactly as one libjpeg pass over
// the whole picture would, up to `settings.workers` stripes at once on the workers of
// the pool (shared by every encode of the process, so that jobs encoding together do not
// start a worker a core each), and hands the file to the sink in order, from the calling
// thread, as its stripes are joined. Fails with the message of libjpeg's code for the
// first stripe that fails (jpeg_failure.h), or with what the sink throws; on every path
// the call waits for its stripes under way and destroys every libjpeg object, and the
// pool's workers end with the last encode using them. Returns false, before anything is
// written, when no worker could be started.
bool encodeInStripes(const platform::Raster& rgb24, int quality, const StripeSettings& settings, const ByteSink& sink,
                     platform::WorkerPool& pool = platform::sharedWorkerPool());

// The same file for a picture of width x height whose rows `fill` makes, stripe by
// stripe, each into a buffer of the worker that then encodes it (settings.stripeRows
// rows, those of the last stripe fewer): the memory held is that of the stripes under
// way and waiting to be written, never the whole picture. The bytes are those of
// encodeInStripes over a raster of the same pixels. Fails as encodeInStripes does, or
// with what `fill` throws for the first stripe it failed on (after the bytes of the
// stripes above, which may have reached the sink); on every path the call waits for
// the stripes under way. Returns false, before `fill` is called, when no worker could
// be started.
bool encodeFilledStripes(int width, int height, int quality, const StripeSettings& settings, const RowFiller& fill,
                         const ByteSink& sink, platform::WorkerPool& pool = platform::sharedWorkerPool());

}  // namespace formats::jpeg
