#include "formats/jpeg/jpeg_encode.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_error.h"

/* libjpeg fills a block of this size before it is handed to the sink; the last, partial
 * block is handed over when the compression finishes. Large enough that a file is
 * written in few system calls. */
enum { kBlockBytes = 64 * 1024 };

struct sink_destination {
    struct jpeg_destination_mgr manager; /* first, so a pointer to it is a pointer to this */
    const struct quorvex_jpeg_sink* sink;
    unsigned char* block;
};

static struct sink_destination* destinationOf(j_compress_ptr cinfo) { return (struct sink_destination*)cinfo->dest; }

int quorvex_jpeg_sink_refused_code(void) { return JERR_FILE_WRITE; }

static void hand(j_compress_ptr cinfo, size_t size) {
    struct sink_destination* destination = destinationOf(cinfo);
    if (size != 0 && !destination->sink->write(destination->sink->context, destination->block, size))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

static void startBlock(j_compress_ptr cinfo) {
    struct sink_destination* destination = destinationOf(cinfo);
    destination->manager.next_output_byte = destination->block;
    destination->manager.free_in_buffer = kBlockBytes;
}

/* libjpeg calls this only when the whole block is full. */
static boolean takeFullBlock(j_compress_ptr cinfo) {
    hand(cinfo, kBlockBytes);
    startBlock(cinfo);
    return TRUE;
}

static void takeLastBlock(j_compress_ptr cinfo) { hand(cinfo, kBlockBytes - destinationOf(cinfo)->manager.free_in_buffer); }

struct encoder {
    struct jpeg_compress_struct compressor;
    struct quorvex_jpeg_error error;
    struct sink_destination destination;
};

/* Everything libjpeg changes lives in *encoder, not in this frame's locals, so its
 * state is well defined when error_exit jumps back here. */
static int compress(struct encoder* encoder, const struct quorvex_jpeg_rgb_rows* rows, int quality) {
    j_compress_ptr cinfo = &encoder->compressor;
    unsigned y;

    if (setjmp(encoder->error.landing)) return 0;

    jpeg_create_compress(cinfo);
    encoder->destination.block = (unsigned char*)malloc(kBlockBytes);
    if (encoder->destination.block == NULL) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    cinfo->dest = &encoder->destination.manager;
    cinfo->image_width = rows->width;
    cinfo->image_height = rows->height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_start_compress(cinfo, TRUE);
    for (y = 0; y < rows->height; ++y) {
        /* libjpeg's row type is not const, but the compressor only reads input rows. */
        JSAMPROW row = (JSAMPROW)(rows->first + (size_t)y * rows->stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return 1;
}

int quorvex_jpeg_encode(const struct quorvex_jpeg_rgb_rows* rows, int quality, const struct quorvex_jpeg_sink* sink,
                        int* error_code) {
    struct encoder encoder;
    int finished;

    /* All zero, so destroying works even when creating the compressor failed. */
    memset(&encoder, 0, sizeof encoder);
    encoder.compressor.err = quorvex_jpeg_error_init(&encoder.error);
    encoder.destination.manager.init_destination = startBlock;
    encoder.destination.manager.empty_output_buffer = takeFullBlock;
    encoder.destination.manager.term_destination = takeLastBlock;
    encoder.destination.sink = sink;

    finished = compress(&encoder, rows, quality);
    jpeg_destroy_compress(&encoder.compressor);
    free(encoder.destination.block);
    *error_code = finished ? 0 : encoder.error.code;
    return finished;
}
