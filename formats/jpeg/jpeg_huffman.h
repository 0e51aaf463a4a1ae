/* Baseline Huffman coding of quantized DCT blocks into a bit stream without byte
 * stuffing.
 *
 * The parallel encoder codes each stripe of a picture on its own, so a stripe's bits
 * must later be joined to the bits before them at any bit position; stuffing (a 0x00
 * after every 0xFF byte) depends on where the bytes fall, so it is done only when the
 * stripes are joined (jpeg_entropy_joiner.h). The codes are those of the tables libjpeg
 * writes into the file, and the coding follows the baseline rules exactly: the DC
 * difference from the previous block of the same component, then runs of zero AC
 * coefficients in zigzag order, 16-zero runs (ZRL) and end-of-block (EOB). */
#ifndef QUORVEX_FORMATS_JPEG_HUFFMAN_H
#define QUORVEX_FORMATS_JPEG_HUFFMAN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Code and code length of each symbol; a length of 0 means the table has no code for
 * the symbol. Sized beyond 256 so that no coefficient, however large, indexes past the
 * end (libjpeg's 8-bit coefficients never get near). */
struct quorvex_huffman_table {
    uint32_t code[272];
    uint8_t size[272];
};

/* Both kinds of table for every table number a component may name, and how the coder
 * finds the non-zero coefficients of a block: with SSE2 when `sse2` is set (by the
 * processor-feature check), else one coefficient at a time; both find the same. */
struct quorvex_huffman_tables {
    struct quorvex_huffman_table dc[NUM_HUFF_TBLS];
    struct quorvex_huffman_table ac[NUM_HUFF_TBLS];
    /* For each AC table, the whole code of a coefficient from -63 to 63 after a run of
     * up to 15 zeros, at [run * 128 + (value & 127)]: its bits with the value bits in the
     * low 32, its length in the high 32 (0 where the table has no code). Most
     * coefficients are small, and one load then codes them. */
    uint64_t ac_small[NUM_HUFF_TBLS][16 * 128];
    int sse2;
};

/* Fills the small-coefficient codes of an AC table (see ac_small). */
void quorvex_huffman_prepare_small(const struct quorvex_huffman_table* ac, uint64_t* small);

/* Builds the codes of a table as the JPEG standard orders them (Annex C). Returns 0
 * when the counts do not describe a valid code. */
int quorvex_huffman_derive(const JHUFF_TBL* table, struct quorvex_huffman_table* out);

/* Bits, most significant first: `words` holds the complete 64-bit words; the low
 * `64 - free_bits` bits of `pending` are the bits after them. */
struct quorvex_bit_stream {
    /* Grows the words as realloc does; NULL means realloc. */
    void* (*reallocate)(void* block, size_t bytes);
    uint64_t* words;
    size_t count;
    size_t capacity;
    uint64_t pending;
    int free_bits;
};

/* Empties the stream and keeps its memory. */
void quorvex_bit_stream_clear(struct quorvex_bit_stream* stream);

/* Makes room for `blocks` more blocks, whatever their content. Returns 0 when the memory
 * cannot be had. */
int quorvex_bit_stream_reserve_blocks(struct quorvex_bit_stream* stream, size_t blocks);

/* Releases the stream's memory. */
void quorvex_bit_stream_free(struct quorvex_bit_stream* stream);

/* Number of bits in the stream. */
uint64_t quorvex_bit_stream_bits(const struct quorvex_bit_stream* stream);

/* Codes one block (coefficients in natural order) after room for it was reserved.
 * `last_dc` is the DC value of the previous block of the same component; `small` is the
 * AC table's ac_small. */
void quorvex_huffman_code_block(struct quorvex_bit_stream* stream, const JCOEF* block, int last_dc,
                                const struct quorvex_huffman_table* dc, const struct quorvex_huffman_table* ac,
                                const uint64_t* small, int sse2);

/* The two halves of quorvex_huffman_code_block, for a block whose AC bits are kept and
 * used again: the DC difference's code, and the AC coefficients' codes with the
 * end-of-block. Room must be reserved as for a whole block. */
void quorvex_huffman_code_dc(struct quorvex_bit_stream* stream, int difference, const struct quorvex_huffman_table* dc);
void quorvex_huffman_code_ac(struct quorvex_bit_stream* stream, const JCOEF* block, const struct quorvex_huffman_table* ac,
                             const uint64_t* small, int sse2);

/* Appends `bits` bits kept as a stream keeps them: whole words, most significant bit
 * first, then the rest in the low bits of the next word. Room must be reserved for them. */
void quorvex_bit_stream_append(struct quorvex_bit_stream* stream, const uint64_t* words, uint64_t bits);

#ifdef __cplusplus
}
#endif

#endif
