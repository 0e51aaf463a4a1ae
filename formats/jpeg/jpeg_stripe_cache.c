#include "formats/jpeg/jpeg_stripe_cache.h"

#include <stdlib.h>
#include <string.h>

enum {
    kWays = 4,
    /* Sets of the first component (luminance: four blocks of every MCU, and the one a
     * mosaic repeats) and of the others (chrominance, whose 16 x 16 pixel blocks repeat
     * far less once the colours vary). */
    kLumaSets = 256,
    kChromaSets = 64,
    kComponents = 3,
    /* A stripe's component stops looking up when fewer than one in kFewestHits of its
     * first kFirstWindow lookups hit, or of any kWindow lookups after them: a photo
     * stops soon, and a mosaic in a cache still cold meets its first repeats by then. */
    kFirstWindow = 64,
    kWindow = 512,
    kFewestHits = 8
};

struct component_cache {
    /* The blocks, handed to the ways in the order they are first filled, so that the
     * memory touched grows with the blocks met, not with the sets they fall in (a
     * photo, which stops looking up soon, then faults in a few pages, not all). */
    struct quorvex_cached_block* blocks; /* sets * kWays */
    unsigned blocks_used;
    uint32_t* tags;     /* the hash's high bits of each way (a set's ways side by side), 0 when empty */
    uint16_t* block_of; /* each filled way's block */
    uint8_t* next_way;  /* each set's oldest way */
    unsigned sets;
    /* The stripe's hit rate, over the present window. */
    unsigned window;
    unsigned window_lookups;
    unsigned window_hits;
    int looking;
};

struct quorvex_block_cache {
    quorvex_block_hash hash;
    struct component_cache components[kComponents];
    uint32_t next_stamp;
    int components_looking; /* in this stripe */
    /* What the cached blocks were made with. */
    UINT16 quantization[kComponents][DCTSIZE2];
    int ac_table[kComponents];
    J_DCT_METHOD dct_method;
    const void* huffman_tables;
    int made;
    struct quorvex_block_cache_counts counts;
};

/* 64 x 64 -> 128-bit multiply folded to 64 bits: every input bit reaches every output bit. */
__extension__ typedef unsigned __int128 wide_product;

static inline uint64_t fold(uint64_t a, uint64_t b) {
    const wide_product product = (wide_product)a * b;
    return (uint64_t)product ^ (uint64_t)(product >> 64);
}

static uint64_t hashSamples(const unsigned char* samples) {
    uint64_t w[8];
    memcpy(w, samples, sizeof w);
    /* Four independent folds, then one more: short dependency chains. */
    const uint64_t a = fold(w[0] ^ UINT64_C(0xa0761d6478bd642f), w[1] ^ UINT64_C(0xe7037ed1a0b428db));
    const uint64_t b = fold(w[2] ^ UINT64_C(0x8ebc6af09c88c6e3), w[3] ^ UINT64_C(0x589965cc75374cc3));
    const uint64_t c = fold(w[4] ^ UINT64_C(0x1d8e4e27c47d124f), w[5] ^ UINT64_C(0x9e3779b97f4a7c15));
    const uint64_t d = fold(w[6] ^ UINT64_C(0xbf58476d1ce4e5b9), w[7] ^ UINT64_C(0x94d049bb133111eb));
    return fold(a ^ c ^ UINT64_C(0x2545f4914f6cdd1d), b ^ d ^ UINT64_C(0xd6e8feb86659fd93));
}

static void emptyComponent(struct component_cache* component) {
    memset(component->tags, 0, sizeof(uint32_t) * component->sets * kWays);
    memset(component->next_way, 0, component->sets);
    component->blocks_used = 0;
}

static void emptyAll(struct quorvex_block_cache* cache) {
    int c;
    for (c = 0; c < kComponents; ++c) emptyComponent(&cache->components[c]);
}

void quorvex_block_cache_destroy(struct quorvex_block_cache* cache) {
    int c;
    if (cache == NULL) return;
    for (c = 0; c < kComponents; ++c) {
        free(cache->components[c].blocks);
        free(cache->components[c].tags);
        free(cache->components[c].block_of);
        free(cache->components[c].next_way);
    }
    free(cache);
}

struct quorvex_block_cache* quorvex_block_cache_create(quorvex_block_hash hash) {
    struct quorvex_block_cache* cache = (struct quorvex_block_cache*)calloc(1, sizeof *cache);
    int c;
    if (cache == NULL) return NULL;
    cache->hash = hash != NULL ? hash : hashSamples;
    for (c = 0; c < kComponents; ++c) {
        struct component_cache* component = &cache->components[c];
        component->sets = c == 0 ? kLumaSets : kChromaSets;
        component->blocks = (struct quorvex_cached_block*)malloc(sizeof(struct quorvex_cached_block) * component->sets * kWays);
        component->tags = (uint32_t*)malloc(sizeof(uint32_t) * component->sets * kWays);
        component->block_of = (uint16_t*)malloc(sizeof(uint16_t) * component->sets * kWays);
        component->next_way = (uint8_t*)malloc(component->sets);
        if (component->blocks == NULL || component->tags == NULL || component->block_of == NULL || component->next_way == NULL) {
            quorvex_block_cache_destroy(cache);
            return NULL;
        }
    }
    emptyAll(cache);
    return cache;
}

void quorvex_block_cache_start_stripe(struct quorvex_block_cache* cache, j_compress_ptr cinfo, const void* huffman_tables) {
    UINT16 quantization[kComponents][DCTSIZE2];
    int ac_table[kComponents];
    int c;
    memset(quantization, 0, sizeof quantization);
    for (c = 0; c < kComponents; ++c) ac_table[c] = -1;
    for (c = 0; c < cinfo->num_components && c < kComponents; ++c) {
        const jpeg_component_info* info = &cinfo->comp_info[c];
        const JQUANT_TBL* table = cinfo->quant_tbl_ptrs[info->quant_tbl_no];
        if (table != NULL) memcpy(quantization[c], table->quantval, sizeof quantization[c]);
        ac_table[c] = info->ac_tbl_no;
    }
    if (!cache->made || cache->huffman_tables != huffman_tables || cache->dct_method != cinfo->dct_method ||
        memcmp(cache->quantization, quantization, sizeof quantization) != 0 ||
        memcmp(cache->ac_table, ac_table, sizeof ac_table) != 0) {
        emptyAll(cache);
        memcpy(cache->quantization, quantization, sizeof quantization);
        memcpy(cache->ac_table, ac_table, sizeof ac_table);
        cache->huffman_tables = huffman_tables;
        cache->dct_method = cinfo->dct_method;
        cache->made = 1;
    }
    cache->components_looking = 0;
    for (c = 0; c < kComponents; ++c) {
        cache->components[c].window = kFirstWindow;
        cache->components[c].window_lookups = 0;
        cache->components[c].window_hits = 0;
        cache->components[c].looking = c < cinfo->num_components;
        cache->components_looking += cache->components[c].looking;
    }
}

int quorvex_block_cache_looking(const struct quorvex_block_cache* cache, int component) {
    return component >= 0 && component < kComponents && cache->components[component].looking;
}

int quorvex_block_cache_any_looking(const struct quorvex_block_cache* cache) { return cache->components_looking > 0; }

/* A tag is never 0, which marks an empty way. */
static inline uint32_t tagOf(uint64_t hash) {
    const uint32_t tag = (uint32_t)(hash >> 32);
    return tag != 0 ? tag : 1;
}

static inline void countLookup(struct quorvex_block_cache* cache, struct component_cache* component, int hit) {
    ++cache->counts.lookups;
    cache->counts.hits += (uint64_t)hit;
    component->window_hits += (unsigned)hit;
    if (++component->window_lookups < component->window) return;
    if (component->window_hits * kFewestHits < component->window_lookups) {
        component->looking = 0;
        --cache->components_looking;
        ++cache->counts.stopped;
    }
    component->window = kWindow;
    component->window_lookups = 0;
    component->window_hits = 0;
}

struct quorvex_cached_block* quorvex_block_cache_lookup(struct quorvex_block_cache* cache, int component_index,
                                                        const unsigned char* samples, int* hit) {
    struct component_cache* component = &cache->components[component_index];
    const uint64_t hash = cache->hash(samples);
    const uint32_t tag = tagOf(hash);
    const size_t set = (size_t)(hash & (component->sets - 1));
    const size_t first = set * kWays;
    struct quorvex_cached_block* block;
    size_t way;
    for (way = 0; way < kWays; ++way) {
        if (component->tags[first + way] != tag) continue;
        block = &component->blocks[component->block_of[first + way]];
        if (memcmp(block->samples, samples, DCTSIZE2) == 0) {
            countLookup(cache, component, 1);
            *hit = 1;
            return block;
        }
    }
    countLookup(cache, component, 0);
    way = component->next_way[set];
    component->next_way[set] = (uint8_t)((way + 1) % kWays);
    /* A way filled for the first time since the cache was emptied takes a fresh block:
     * there are as many blocks as ways, so they never run out. */
    if (component->tags[first + way] == 0) component->block_of[first + way] = (uint16_t)component->blocks_used++;
    component->tags[first + way] = tag;
    block = &component->blocks[component->block_of[first + way]];
    memcpy(block->samples, samples, DCTSIZE2);
    block->ac_state = QUORVEX_AC_UNKNOWN;
    block->ac_bits = 0;
    block->stamp = ++cache->next_stamp;
    *hit = 0;
    return block;
}

struct quorvex_block_cache_counts* quorvex_block_cache_get_counts(struct quorvex_block_cache* cache) {
    return &cache->counts;
}
