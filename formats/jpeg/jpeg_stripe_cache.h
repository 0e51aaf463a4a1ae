/* Blocks a stripe coder has seen, so that a block of samples met again is neither
 * transformed nor its AC coefficients Huffman coded again.
 *
 * A mosaic repeats a few thousand glyph blocks over and over: most of its luminance
 * blocks are exact repeats of one seen a little earlier. The forward DCT and the
 * quantization of a block depend only on its 64 samples and the component's
 * quantization table, and the codes of its AC coefficients only on those and the
 * component's AC table; only the DC difference depends on the block before it. So each
 * component keeps, for the blocks it met last, their samples, their quantized
 * coefficients and the bits of their AC part. A lookup hashes the samples and then
 * compares them in full, so a hash collision costs time, never bytes.
 *
 * The cache is bounded (a set-associative table, each set handing its oldest way to a
 * new block) and kept by one coder from stripe to stripe. Each stripe also watches its
 * hit rate per component and stops looking up for the rest of the stripe when hits are
 * rare (a photo), so that pictures without repeats are not slowed down. */
#ifndef QUORVEX_FORMATS_JPEG_STRIPE_CACHE_H
#define QUORVEX_FORMATS_JPEG_STRIPE_CACHE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hashes a block's 64 samples (8 rows of 8, row after row); the low bits pick the set,
 * the high 32 bits are compared before the samples. */
typedef uint64_t (*quorvex_block_hash)(const unsigned char* samples);

/* The AC bits a cached block keeps: more than this and the block is coded each time. */
enum { QUORVEX_CACHED_AC_WORDS = 5 };

enum quorvex_cached_ac_state { QUORVEX_AC_UNKNOWN, QUORVEX_AC_KEPT, QUORVEX_AC_TOO_LONG };

struct quorvex_cached_block {
    unsigned char samples[DCTSIZE2];
    JCOEF coefficients[DCTSIZE2];
    uint64_t ac_words[QUORVEX_CACHED_AC_WORDS];
    uint16_t ac_bits;
    uint8_t ac_state; /* enum quorvex_cached_ac_state */
    /* Changes whenever the way is given to another block, so that a block looked up
     * earlier in an MCU is known to be still there when the MCU is coded. */
    uint32_t stamp;
};

/* What the cache did, summed over its life (for tests and measurements). */
struct quorvex_block_cache_counts {
    uint64_t lookups;
    uint64_t hits;
    uint64_t ac_reused;    /* blocks whose AC bits were appended from the cache */
    uint64_t stopped;      /* stripes' components whose lookups stopped for a low hit rate */
    uint64_t out_of_order; /* looked-up blocks that the next MCU did not hand over in order */
};

struct quorvex_block_cache;

/* A cache for the blocks of the first three components (the others are not looked
 * up), about 400 kB; NULL when the memory cannot be had. `hash` NULL: the cache's own. */
struct quorvex_block_cache* quorvex_block_cache_create(quorvex_block_hash hash);
void quorvex_block_cache_destroy(struct quorvex_block_cache* cache);

/* Empties it when what its blocks were made with is not this (the DCT method, the
 * quantization tables and the AC table number of each component, the Huffman tables'
 * identity), and starts a stripe: every component looks up again. */
void quorvex_block_cache_start_stripe(struct quorvex_block_cache* cache, j_compress_ptr cinfo, const void* huffman_tables);

/* Whether the component still looks up in this stripe, and whether any does. */
int quorvex_block_cache_looking(const struct quorvex_block_cache* cache, int component);
int quorvex_block_cache_any_looking(const struct quorvex_block_cache* cache);

/* The cached block with these samples (*hit 1), or else the way given to them, the
 * oldest of their set, its samples set and its AC bits unknown, for the caller to fill in
 * its coefficients (*hit 0). Counted for the stripe's hit rate. */
struct quorvex_cached_block* quorvex_block_cache_lookup(struct quorvex_block_cache* cache, int component,
                                                        const unsigned char* samples, int* hit);

struct quorvex_block_cache_counts* quorvex_block_cache_get_counts(struct quorvex_block_cache* cache);

#ifdef __cplusplus
}
#endif

#endif
