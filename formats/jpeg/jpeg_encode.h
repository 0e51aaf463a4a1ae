/* The C side of JPEG encoding: the only code that calls libjpeg's compressor.
 *
 * It lives in C because libjpeg's fatal errors arrive by longjmp (see jpeg_error.h):
 * between the setjmp and the jump only plain C state may live. The caller gets the
 * outcome as a status and libjpeg's message code, and raises its own failure after
 * the jump has landed. */
#ifndef QUORVEX_PICTURE_IO_JPEG_ENCODE_H
#define QUORVEX_PICTURE_IO_JPEG_ENCODE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rows of red, green, blue bytes, top row first, each row `stride` bytes after the last. */
struct quorvex_jpeg_rgb_rows {
    const unsigned char* first;
    size_t stride;
    unsigned width;
    unsigned height;
};

/* Grows a block as realloc does (NULL when the memory cannot be had); the finished
 * block is released with free(). */
typedef void* (*quorvex_jpeg_reallocate)(void* block, size_t bytes);

/* The compressed file; bytes is NULL when size is 0. */
struct quorvex_jpeg_bytes {
    unsigned char* bytes;
    size_t size;
};

/* Compresses the rows at the given quality into one JFIF file in memory.
 * Returns 1 with *out filled (the caller frees out->bytes with free()), or 0 with
 * *errorCode set to libjpeg's message code and *out empty. Every allocation made on
 * the way is released on both paths. reallocate may be NULL for realloc. */
int quorvex_jpeg_encode(const struct quorvex_jpeg_rgb_rows* rows, int quality, quorvex_jpeg_reallocate reallocate,
                        struct quorvex_jpeg_bytes* out, int* errorCode);

#ifdef __cplusplus
}
#endif

#endif
