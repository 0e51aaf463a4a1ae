/* The C side of PNG reading: the only code that calls libpng's reader.
 *
 * libpng reports a fatal error by longjmp to a landing set before each call; only plain
 * C state may live between the two, so every entry point here sets its own landing and
 * returns 0 with libpng's words in the decoder's message. The C++ side allocates the
 * pixels between the steps and raises its failure after the jump has landed. */
#ifndef QUORVEX_FORMATS_PNG_DECODE_H
#define QUORVEX_FORMATS_PNG_DECODE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QUORVEX_PNG_MESSAGE_SIZE = 160 };

/* What the rows will hold, after palette and grey are expanded to red, green, blue and
 * 16-bit samples scaled to 8 (rounded). channels is 4 when the file has alpha or a
 * transparent colour (tRNS), 3 otherwise. Known from the chunks before the pixel data,
 * so the picture's memory can be asked for before libpng allocates its rows. */
struct quorvex_png_header {
    unsigned width;
    unsigned height;
    int channels;
    int passes; /* 7 for an interlaced file: every row is read once a pass */
};

struct quorvex_png_decoder;

/* A decoder over the bytes (which must outlive it); NULL only when its own memory cannot
 * be had. Sides past maxSide are refused by libpng before anything is allocated. */
struct quorvex_png_decoder* quorvex_png_decoder_new(const unsigned char* bytes, size_t size, unsigned maxSide);

/* Reads the chunks up to the pixel data and sets the transforms. Returns 1, or 0. */
int quorvex_png_decoder_read_header(struct quorvex_png_decoder* decoder, struct quorvex_png_header* header);

/* Prepares libpng's rows for the transforms. Returns 1, or 0. */
int quorvex_png_decoder_start_rows(struct quorvex_png_decoder* decoder);

/* Reads the next row (of the next pass) into `row`, which holds the row as the earlier
 * passes left it. Returns 1, or 0. */
int quorvex_png_decoder_read_row(struct quorvex_png_decoder* decoder, unsigned char* row);

/* libpng's words for the last failure. */
const char* quorvex_png_decoder_message(const struct quorvex_png_decoder* decoder);

/* Frees everything of the decoder; NULL does nothing. */
void quorvex_png_decoder_free(struct quorvex_png_decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif
