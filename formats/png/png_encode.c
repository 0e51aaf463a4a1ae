/*
 * Encodes rows of 8-bit RGB as a PNG file through libpng, gathering the file in one growing buffer
 * or passing the bytes to a callback as they come. Both entry points keep a struct encoder on
 * their stack and give it to libpng as error and I/O pointer, which is how the handlers find the
 * message and the destination. A failure in libpng or in a handler jumps to the landing in the
 * entry point, which frees libpng's structs and returns 0.
 */
#include "formats/png/png_encode.h"

#include <png.h>
#include <stdlib.h>
#include <string.h>

#include "formats/png/png_decode.h"

/* Only one destination is set: `out` for the in-memory form, `stream` for the callback form; the
   other is NULL. Each write handler reads just its own. */
struct encoder {
    struct quorvex_png_bytes* out;
    const struct quorvex_png_row_stream* stream;
    char* message;
};

/* libpng requires that its error handler does not return, hence the jump. strncpy adds no
   terminator when the text fills the space, so the last byte is set by hand; longer texts are cut
   to 159 characters. */
static void failWith(png_structp png, png_const_charp text) {
    struct encoder* encoder = (struct encoder*)png_get_error_ptr(png);
    strncpy(encoder->message, text != NULL ? text : "unknown error", QUORVEX_PNG_MESSAGE_SIZE - 1);
    encoder->message[QUORVEX_PNG_MESSAGE_SIZE - 1] = '\0';
    png_longjmp(png, 1);
}

static void ignoreWarning(png_structp png, png_const_charp text) {
    (void)png;
    (void)text;
}

/* Grows the buffer by doubling from 64 KiB. With 60000 of 65536 bytes used, a write of 10000 does
   not fit the 5536 left, so the capacity becomes 131072. */
static void appendBytes(png_structp png, png_bytep data, size_t length) {
    struct encoder* encoder = (struct encoder*)png_get_io_ptr(png);
    struct quorvex_png_bytes* out = encoder->out;
    /* size never exceeds capacity, so this subtraction cannot wrap, while size + length could. */
    if (length > out->capacity - out->size) {
        size_t capacity = out->capacity < 65536 ? 65536 : out->capacity;
        while (capacity - out->size < length) {
            /* Past half of the size_t range the doubling would wrap to a small number, so it fails
               first. */
            if (capacity > (size_t)-1 / 2) png_error(png, "Out of memory");
            capacity *= 2;
        }
        unsigned char* grown = (unsigned char*)realloc(out->bytes, capacity);
        /* realloc leaves the old block alone when it fails; `out` still points to it, and the
           landing frees it. */
        if (grown == NULL) png_error(png, "Out of memory");
        out->bytes = grown;
        out->capacity = capacity;
    }
    memcpy(out->bytes + out->size, data, length);
    out->size += length;
}

/* Nothing is buffered on this side. With NULL in its place libpng would use its default flush,
   which takes the I/O pointer for a stdio FILE. */
static void flushNothing(png_structp png) { (void)png; }

int quorvex_png_encode(const struct quorvex_png_rgb_rows* rows, int level, struct quorvex_png_bytes* out, char* message) {
    struct encoder encoder = {out, NULL, message};
    /* Cleared before anything can fail, since the landing passes out->bytes to free(). */
    out->bytes = NULL;
    out->size = 0;
    out->capacity = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, failWith, ignoreWarning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    /* info is NULL too when png could not be made, so one test covers both failures. */
    if (info == NULL) {
        png_destroy_write_struct(&png, NULL);
        strcpy(message, "Out of memory");
        return 0;
    }
    /* png and info are not changed between setjmp and a jump, so their values are still defined
       here. */
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        free(out->bytes);
        out->bytes = NULL;
        out->size = 0;
        return 0;
    }
    png_set_write_fn(png, &encoder, appendBytes, flushNothing);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, rows->width, rows->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < rows->height; ++y) png_write_row(png, rows->first + (size_t)y * rows->stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 1;
}

/* A callback that ended the encoding leaves the message empty: the caller knows why. */
static void endQuietly(png_structp png) {
    struct encoder* encoder = (struct encoder*)png_get_error_ptr(png);
    encoder->message[0] = '\0';
    png_longjmp(png, 1);
}

/* The jump is made from here, after the callback has returned, so it does not skip over the
   callback's own frame. */
static void writeToStream(png_structp png, png_bytep data, size_t length) {
    struct encoder* encoder = (struct encoder*)png_get_io_ptr(png);
    if (!encoder->stream->write(encoder->stream->context, data, length)) endQuietly(png);
}

/* The same header and settings as quorvex_png_encode, so the same bytes come out. */
static void writeStream(png_structp png, png_infop info, struct encoder* encoder, int level) {
    const struct quorvex_png_row_stream* stream = encoder->stream;
    unsigned first;
    png_set_write_fn(png, encoder, writeToStream, flushNothing);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, stream->width, stream->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    /* rowsPerFill must not be 0, or the loop would never advance. A height of 10 with 4 rows a
       fill asks for rows 0 to 3, 4 to 7, then 8 and 9. */
    for (first = 0; first < stream->height; first += stream->rowsPerFill) {
        unsigned count = stream->height - first < stream->rowsPerFill ? stream->height - first : stream->rowsPerFill;
        unsigned y;
        if (!stream->fill(stream->context, first, count)) endQuietly(png);
        for (y = 0; y < count; ++y) png_write_row(png, stream->buffer + (size_t)y * stream->stride);
    }
    png_write_end(png, info);
}

int quorvex_png_encode_stream(const struct quorvex_png_row_stream* stream, int level, char* message) {
    struct encoder encoder = {NULL, stream, message};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, failWith, ignoreWarning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    message[0] = '\0';
    if (info == NULL) {
        png_destroy_write_struct(&png, NULL);
        strcpy(message, "Out of memory");
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        /* Only libpng's structs are released: the row buffer is the caller's, and bytes already
           passed to write are not taken back. */
        return 0;
    }
    writeStream(png, info, &encoder, level);
    png_destroy_write_struct(&png, &info);
    return 1;
}
