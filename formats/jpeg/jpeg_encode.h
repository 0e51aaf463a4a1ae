/* The C side of JPEG encoding in one pass: libjpeg's compressor over the whole picture.
 *
 * It lives in C because libjpeg's fatal errors arrive by longjmp (see jpeg_error.h):
 * between the setjmp and the jump only plain C state may live. The caller gets the
 * outcome as a status and libjpeg's message code, and raises its own failure after
 * the jump has landed. */
#ifndef QUORVEX_FORMATS_JPEG_ENCODE_H
#define QUORVEX_FORMATS_JPEG_ENCODE_H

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

/* Takes the next bytes of the file; returns 0 when it could not, which ends the
 * encoding (the caller knows why). */
struct quorvex_jpeg_sink {
    int (*write)(void* context, const unsigned char* bytes, size_t size);
    void* context;
};

/* libjpeg's message code for a sink that refused bytes. */
int quorvex_jpeg_sink_refused_code(void);

/* Compresses the rows at the given quality into one JFIF file, handed to the sink in
 * order as libjpeg makes it. Returns 1, or 0 with *error_code set to libjpeg's message
 * code. Every allocation made on the way is released on both paths. */
int quorvex_jpeg_encode(const struct quorvex_jpeg_rgb_rows* rows, int quality, const struct quorvex_jpeg_sink* sink,
                        int* error_code);

#ifdef __cplusplus
}
#endif

#endif
