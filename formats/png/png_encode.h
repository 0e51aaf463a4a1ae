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

#ifdef __cplusplus
}
#endif

#endif
