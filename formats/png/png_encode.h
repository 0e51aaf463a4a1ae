/* The C side of PNG writing: the only code that calls libpng's writer (libpng's errors
 * arrive by longjmp, see png_decode.h). */
#ifndef QUORVEX_FORMATS_PNG_ENCODE_H
#define QUORVEX_FORMATS_PNG_ENCODE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rows of red, green, blue bytes, `stride` bytes apart, top row first. */
struct quorvex_png_rgb_rows {
    const unsigned char* first;
    size_t stride;
    unsigned width;
    unsigned height;
};

/* The file's bytes, grown with realloc; free them with free(). */
struct quorvex_png_bytes {
    unsigned char* bytes;
    size_t size;
    size_t capacity;
};

/* Writes a whole 8-bit RGB PNG file at the zlib compression level, every row
 * unfiltered. Returns 1, or 0 with libpng's words (or the allocator's) in `message`
 * (QUORVEX_PNG_MESSAGE_SIZE bytes) and nothing left in *out. */
int quorvex_png_encode(const struct quorvex_png_rgb_rows* rows, int level, struct quorvex_png_bytes* out, char* message);

/* A file written as it is made: rows asked for a few at a time, bytes handed on as libpng
 * makes them. Each callback returns 1, or 0 to end the encoding (the caller keeps why). */
struct quorvex_png_row_stream {
    unsigned width;
    unsigned height;
    unsigned rowsPerFill; /* rows of `buffer`, `stride` bytes apart */
    unsigned char* buffer;
    size_t stride;
    /* Fills rows [firstRow, firstRow + count) into buffer. */
    int (*fill)(void* context, unsigned firstRow, unsigned count);
    int (*write)(void* context, const unsigned char* bytes, size_t size);
    void* context;
};

/* The same file quorvex_png_encode makes over those rows. Returns 1; 0 with libpng's
 * words in `message`, or with an empty message when a callback ended it. */
int quorvex_png_encode_stream(const struct quorvex_png_row_stream* stream, int level, char* message);

#ifdef __cplusplus
}
#endif

#endif
