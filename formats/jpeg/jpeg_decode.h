/* The C side of JPEG decoding: the only code that calls libjpeg's decompressor.
 *
 * It lives in C because libjpeg's fatal errors arrive by longjmp (see jpeg_error.h):
 * between a setjmp and its jump only plain C state may live. Each entry point sets its
 * own landing, so the decompressor can be driven in steps with C++ code in between
 * (allocating the picture's pixels once the output size is known) while libjpeg is
 * never active outside these functions. A step that fails returns 0 with libjpeg's
 * message code; the C++ caller raises its failure after the jump has landed. */
#ifndef QUORVEX_FORMATS_JPEG_DECODE_H
#define QUORVEX_FORMATS_JPEG_DECODE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The compressed file, read in blocks of this many bytes, as libjpeg's stdio source does. */
enum { QUORVEX_JPEG_SOURCE_BLOCK = 4096 };

/* Reads the header of the file (an image is required) and gives its size.
 * Returns 1, or 0 with *errorCode set. */
int quorvex_jpeg_read_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height, int* errorCode);

/* What the decoder delivers once decoding has started. */
struct quorvex_jpeg_output {
    unsigned width;
    unsigned height;
    int grayIndexed;    /* 1: one byte a pixel, an index into grayLevels; 0: red, green, blue bytes */
    int grayLevelCount; /* entries of grayLevels in use (grayIndexed only) */
    unsigned char grayLevels[256];
};

/* A decoder in progress; opaque to the caller. */
struct quorvex_jpeg_decoder;

/* Creates a decoder over the bytes (which must outlive it), reads the header, applies
 * the decode settings and starts decompressing. Returns the decoder (always; it must be
 * ended with quorvex_jpeg_decoder_end) and sets *started to 1 with *output filled, or to
 * 0 with *errorCode set. NULL only when the decoder's own memory cannot be had. */
struct quorvex_jpeg_decoder* quorvex_jpeg_decoder_start(const unsigned char* bytes, size_t size,
                                                        struct quorvex_jpeg_output* output, int* started, int* errorCode);

/* Decodes every row, top row first, into rows of `stride` bytes from `first`, then
 * finishes the decompression. Returns 1, or 0 with *errorCode set; *rowsDone tells how
 * many rows were written either way. */
int quorvex_jpeg_decoder_read_rows(struct quorvex_jpeg_decoder* decoder, unsigned char* first, size_t stride, unsigned* rowsDone,
                                   int* errorCode);

/* Decodes the next `count` rows (fewer at the end), the first of them at `first`, rows
 * `stride` bytes apart, and finishes the decompression after the last row. Returns 1, or
 * 0 with *errorCode set; *rowsDone tells how many rows of the picture are decoded so far
 * (a failure's partial rows not counted). Call again after 1 for the next rows. */
int quorvex_jpeg_decoder_read_some(struct quorvex_jpeg_decoder* decoder, unsigned char* first, size_t stride, unsigned count,
                                   unsigned* rowsDone, int* errorCode);

/* The warnings libjpeg raised so far (they are silent): a sign of damaged data that it
 * decoded all the same, as far as it went. */
long quorvex_jpeg_decoder_warnings(const struct quorvex_jpeg_decoder* decoder);

/* Destroys the decompressor and frees the decoder; NULL does nothing. */
void quorvex_jpeg_decoder_end(struct quorvex_jpeg_decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif
