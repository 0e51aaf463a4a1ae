#include "formats/jpeg/jpeg_encode.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_error.h"

/* libjpeg hands the compressed bytes over in blocks of this size; the last, partial
 * block is handed over when the compression finishes. */
enum { kBlockBytes = 4096 };

/* The first capacity of the file buffer; it doubles from there, so a large file costs
 * few reallocations. */
enum { kFirstCapacity = 16 * kBlockBytes };

/* A destination that lets libjpeg write straight into the tail of one growing buffer.
 * Each handed-over block stays where it was written and room for the next block is made
 * behind it, so no block is copied out of a staging buffer; only a growth may move the
 * whole buffer (realloc). */
struct growing_destination {
    struct jpeg_destination_mgr manager; /* first, so a pointer to it is a pointer to this */
    quorvex_jpeg_reallocate reallocate;
    unsigned char* bytes;
    size_t size;     /* bytes handed over so far */
    size_t capacity; /* bytes allocated */
};

static struct growing_destination* destinationOf(j_compress_ptr cinfo) {
    return (struct growing_destination*)cinfo->dest;
}

/* Makes room for one more block behind the bytes handed over, or ends the compression
 * with libjpeg's out-of-memory error. */
static void reserveBlock(j_compress_ptr cinfo) {
    struct growing_destination* destination = destinationOf(cinfo);
    size_t needed;
    size_t capacity;
    unsigned char* grown;

    if (destination->capacity - destination->size >= kBlockBytes) return;
    if (destination->size > SIZE_MAX - kBlockBytes) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    needed = destination->size + kBlockBytes;
    if (destination->capacity < kFirstCapacity)
        capacity = kFirstCapacity;
    else if (destination->capacity <= SIZE_MAX / 2)
        capacity = destination->capacity * 2;
    else
        capacity = needed;
    if (capacity < needed) capacity = needed;

    grown = (unsigned char*)destination->reallocate(destination->bytes, capacity);
    if (grown == NULL) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 2);
    destination->bytes = grown;
    destination->capacity = capacity;
}

static void pointAtFreeBlock(j_compress_ptr cinfo) {
    struct growing_destination* destination = destinationOf(cinfo);
    destination->manager.next_output_byte = destination->bytes + destination->size;
    destination->manager.free_in_buffer = kBlockBytes;
}

static void initDestination(j_compress_ptr cinfo) {
    reserveBlock(cinfo);
    pointAtFreeBlock(cinfo);
}

/* libjpeg calls this only when the whole block is full. */
static boolean takeFullBlock(j_compress_ptr cinfo) {
    destinationOf(cinfo)->size += kBlockBytes;
    reserveBlock(cinfo);
    pointAtFreeBlock(cinfo);
    return TRUE;
}

static void takeLastBlock(j_compress_ptr cinfo) {
    struct growing_destination* destination = destinationOf(cinfo);
    destination->size += kBlockBytes - destination->manager.free_in_buffer;
}

struct encoder {
    struct jpeg_compress_struct compressor;
    struct quorvex_jpeg_error error;
    struct growing_destination destination;
};

/* Everything libjpeg changes lives in *encoder, not in this frame's locals, so its
 * state is well defined when error_exit jumps back here. */
static int compress(struct encoder* encoder, const struct quorvex_jpeg_rgb_rows* rows, int quality) {
    j_compress_ptr cinfo = &encoder->compressor;
    unsigned y;

    if (setjmp(encoder->error.landing)) return 0;

    jpeg_create_compress(cinfo);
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

int quorvex_jpeg_encode(const struct quorvex_jpeg_rgb_rows* rows, int quality, quorvex_jpeg_reallocate reallocate,
                        struct quorvex_jpeg_bytes* out, int* errorCode) {
    struct encoder encoder;
    int finished;

    /* All zero, so destroying works even when creating the compressor failed. */
    memset(&encoder, 0, sizeof encoder);
    encoder.compressor.err = quorvex_jpeg_error_init(&encoder.error);
    encoder.destination.manager.init_destination = initDestination;
    encoder.destination.manager.empty_output_buffer = takeFullBlock;
    encoder.destination.manager.term_destination = takeLastBlock;
    encoder.destination.reallocate = reallocate != NULL ? reallocate : realloc;

    finished = compress(&encoder, rows, quality);
    jpeg_destroy_compress(&encoder.compressor);

    if (!finished) {
        free(encoder.destination.bytes);
        out->bytes = NULL;
        out->size = 0;
        *errorCode = encoder.error.code;
        return 0;
    }
    out->bytes = encoder.destination.bytes;
    out->size = encoder.destination.size;
    *errorCode = 0;
    return 1;
}
