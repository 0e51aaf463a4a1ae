/*
 * Decodes a PNG held in memory row by row, with libpng pulling its input through a callback that
 * walks the caller's bytes. The order is fixed: create the decoder, read the header, start the
 * rows, then read each row once per pass. An error raised while reading goes through failWith,
 * which stores the words in the decoder and jumps back to the landing of the entry point in
 * progress. The message lives inside the decoder, so it must be read before the decoder is freed.
 */
#include "formats/png/png_decode.h"

#include <png.h>
#include <stdlib.h>
#include <string.h>

/* Only the chunks that make the pixels are read; every other one, known to libpng or
 * not, is skipped unread: text, profiles and the like could each hold megabytes (a
 * compressed one many more) and change nothing here. The limits below then bind only
 * the chunks that are read. */
enum { CHUNK_BYTES_MAX = 1024 * 1024, CHUNK_COUNT_MAX = 100 };
/* Each name takes 5 bytes, four letters and a zero; the literal's own final zero closes zTXt. That
   gives 90 / 5 = 18 names for the count passed to libpng. tRNS must stay out of the list, because
   the channel count depends on it. */
static const png_byte kSkipped[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
    "sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";

struct quorvex_png_decoder {
    png_structp png;
    png_infop info;
    const unsigned char* bytes;
    size_t size;
    size_t at;
    int channels;
    char message[QUORVEX_PNG_MESSAGE_SIZE];
};

/* libpng does not allow an error handler to return, so this one leaves by jumping. strncpy writes
   no terminator when the text fills its limit, hence the explicit zero. */
static void failWith(png_structp png, png_const_charp text) {
    struct quorvex_png_decoder* decoder = (struct quorvex_png_decoder*)png_get_error_ptr(png);
    strncpy(decoder->message, text != NULL ? text : "unknown error", QUORVEX_PNG_MESSAGE_SIZE - 1);
    decoder->message[QUORVEX_PNG_MESSAGE_SIZE - 1] = '\0';
    png_longjmp(png, 1);
}

static void ignoreWarning(png_structp png, png_const_charp text) {
    (void)png;
    (void)text;
}

static void readBytes(png_structp png, png_bytep out, size_t length) {
    struct quorvex_png_decoder* decoder = (struct quorvex_png_decoder*)png_get_io_ptr(png);
    /* at never passes size, so the subtraction cannot wrap, while at + length could. With 10 bytes
       left, a request for 12 fails and copies nothing. */
    if (length > decoder->size - decoder->at) png_error(png, "the file ends before the picture does");
    memcpy(out, decoder->bytes + decoder->at, length);
    decoder->at += length;
}

struct quorvex_png_decoder* quorvex_png_decoder_new(const unsigned char* bytes, size_t size, unsigned maxSide) {
    /* Zeroed memory leaves info NULL when either create call fails, so one test below covers both. */
    struct quorvex_png_decoder* decoder = (struct quorvex_png_decoder*)calloc(1, sizeof *decoder);
    if (decoder == NULL) return NULL;
    decoder->bytes = bytes;
    decoder->size = size;
    decoder->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, decoder, failWith, ignoreWarning);
    if (decoder->png != NULL) decoder->info = png_create_info_struct(decoder->png);
    if (decoder->info == NULL) {
        quorvex_png_decoder_free(decoder);
        return NULL;
    }
    png_set_read_fn(decoder->png, decoder, readBytes);
    png_set_user_limits(decoder->png, maxSide, maxSide);
    png_set_chunk_malloc_max(decoder->png, CHUNK_BYTES_MAX);
    png_set_chunk_cache_max(decoder->png, CHUNK_COUNT_MAX);
    /* The first call sets the default for chunks libpng does not know; the second adds the known
       ones named in kSkipped. */
    png_set_keep_unknown_chunks(decoder->png, PNG_HANDLE_CHUNK_NEVER, NULL, 0);
    png_set_keep_unknown_chunks(decoder->png, PNG_HANDLE_CHUNK_NEVER, kSkipped, (int)(sizeof kSkipped / 5));
    return decoder;
}

int quorvex_png_decoder_read_header(struct quorvex_png_decoder* decoder, struct quorvex_png_header* header) {
    png_structp png = decoder->png;
    png_infop info = decoder->info;
    if (setjmp(png_jmpbuf(png))) return 0;
    if (decoder->size < 8 || png_sig_cmp(decoder->bytes, 0, 8) != 0) png_error(png, "not a PNG file");
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    png_set_expand(png); /* palette to RGB, grey below 8 bits to 8, tRNS to alpha */
    png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    header->passes = png_set_interlace_handling(png);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    /* colorType describes the file before expansion: a palette file with tRNS has no alpha bit,
       yet its rows come out with 4 channels. */
    header->channels = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0 ? 4 : 3;
    decoder->channels = header->channels;
    return 1;
}

int quorvex_png_decoder_start_rows(struct quorvex_png_decoder* decoder) {
    if (setjmp(png_jmpbuf(decoder->png))) return 0;
    png_read_update_info(decoder->png, decoder->info);
    /* The caller sizes its rows from header->channels, so a larger count here would make libpng
       write past them. */
    if (png_get_channels(decoder->png, decoder->info) != decoder->channels) png_error(decoder->png, "unexpected channel count");
    return 1;
}

int quorvex_png_decoder_read_row(struct quorvex_png_decoder* decoder, unsigned char* row) {
    if (setjmp(png_jmpbuf(decoder->png))) return 0;
    /* Passed as libpng's first row argument, so an interlaced pass writes its own pixels and
       leaves the others in place. */
    png_read_row(decoder->png, row, NULL);
    return 1;
}

const char* quorvex_png_decoder_message(const struct quorvex_png_decoder* decoder) { return decoder->message; }

void quorvex_png_decoder_free(struct quorvex_png_decoder* decoder) {
    if (decoder == NULL) return;
    if (decoder->png != NULL) png_destroy_read_struct(&decoder->png, decoder->info != NULL ? &decoder->info : NULL, NULL);
    free(decoder);
}
