/*
 * Turns a Huffman table's symbol counts into codes, and quantized DCT blocks into bits packed into
 * 64-bit words. A table is derived first, the small-coefficient codes are prepared from the
 * derived AC table, and room is reserved in the stream; only then are blocks coded, because the
 * coding steps write without checking the capacity. Each coder copies the stream's state into
 * locals, lets the PUT macros work on those, and stores them back at its end. Bits coded into
 * another buffer can be appended at any bit position.
 */
#include "formats/jpeg/jpeg_huffman.h"

#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* Where the k-th coefficient in zigzag order sits in a block in natural order. */
static const unsigned char kNaturalOrder[DCTSIZE2] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

/* One block codes to at most 64 symbols of at most 32 bits (a 16-bit code and 16 value
 * bits) and 3 ZRL codes: 33 words cover it. */
enum { kWordsPerBlock = 33 };

/* Works in three passes: lists the code lengths, ended by a 0, gives each entry the next canonical
   code, then files code and length under the symbol. Clearing the output first leaves length 0 for
   symbols the table does not list. With bits[2] = 2 and bits[3] = 1 the codes are 00, 01 and 100:
   after 01 the next code, 2, is doubled to 4 for length 3. A table with no symbols passes and
   yields no codes. */
int quorvex_huffman_derive(const JHUFF_TBL* table, struct quorvex_huffman_table* out) {
    unsigned char sizes[257];
    uint32_t codes[256];
    int count = 0;
    int length;
    int i;
    uint32_t code = 0;
    int size;

    memset(out, 0, sizeof *out);
    for (length = 1; length <= 16; ++length) {
        for (i = 0; i < table->bits[length]; ++i) {
            /* Counts adding up to more than 256 would overrun the arrays; sizes has one entry
               more, for the closing 0. */
            if (count >= 256) return 0;
            sizes[count++] = (unsigned char)length;
        }
    }
    sizes[count] = 0;

    /* Canonical codes: consecutive within a length, doubled at each longer length. */
    i = 0;
    size = sizes[0];
    while (sizes[i] != 0) {
        while (sizes[i] == size) codes[i++] = code++;
        /* code is by now one past the last code given out. At size 2, codes 0 to 3 leave it at 4,
           which is refused because 3 is binary 11. */
        if (code >= (1u << size)) return 0; /* no code may be all ones */
        code <<= 1;
        ++size;
    }

    for (i = 0; i < count; ++i) {
        const int symbol = table->huffval[i];
        if (out->size[symbol] != 0) return 0; /* a symbol listed twice */
        out->code[symbol] = codes[i];
        out->size[symbol] = sizes[i];
    }
    return 1;
}

/* 64 free bits stand for an empty pending word. A stream filled with zeros must pass through here
   before it is written to, since a free_bits of 0 would count as 64 pending bits. */
void quorvex_bit_stream_clear(struct quorvex_bit_stream* stream) {
    stream->count = 0;
    stream->pending = 0;
    stream->free_bits = 64;
}

/* On failure the stream keeps its old words and capacity, so its content stays usable. Growing may
   move the memory, so a pointer into words must be taken after this call. */
int quorvex_bit_stream_reserve_blocks(struct quorvex_bit_stream* stream, size_t blocks) {
    size_t needed;
    size_t capacity;
    uint64_t* grown;

    /* Written as a division so that neither the word count nor the later size in bytes can
       overflow. */
    if (blocks > (SIZE_MAX / sizeof(uint64_t) - stream->count) / kWordsPerBlock) return 0;
    needed = stream->count + blocks * kWordsPerBlock;
    if (needed <= stream->capacity) return 1;
    /* Doubling from at least 4096 words keeps repeated small reservations from copying each time;
       a need of 5000 words gives an empty stream 8192. Where doubling would overflow, the exact
       need is taken. */
    capacity = stream->capacity < 4096 ? 4096 : stream->capacity;
    while (capacity < needed) capacity = capacity <= SIZE_MAX / sizeof(uint64_t) / 2 ? capacity * 2 : needed;
    grown = (uint64_t*)(stream->reallocate != NULL ? stream->reallocate : realloc)(stream->words, capacity * sizeof(uint64_t));
    if (grown == NULL) return 0;
    stream->words = grown;
    stream->capacity = capacity;
    return 1;
}

/* Null words and a capacity of 0 make the next reservation allocate anew. */
void quorvex_bit_stream_free(struct quorvex_bit_stream* stream) {
    free(stream->words);
    stream->words = NULL;
    stream->capacity = 0;
    quorvex_bit_stream_clear(stream);
}

/* Three whole words and a free_bits of 54 give 3 * 64 + 10 = 202 bits. */
uint64_t quorvex_bit_stream_bits(const struct quorvex_bit_stream* stream) {
    return (uint64_t)stream->count * 64 + (uint64_t)(64 - stream->free_bits);
}

/* The bits of a coefficient's magnitude (0 for 0), and the value bits that follow its
 * code: the value itself when positive, its one's complement when negative. */
static inline int magnitudeBits(int value) {
    /* -1 for a negative value, else 0, relying on an arithmetic right shift; the xor and
       subtraction then negate without a branch. For -5, -5 ^ -1 is 4, minus -1 is 5, which needs 3
       bits. __builtin_clz is undefined for 0, so 0 is answered apart. */
    const int sign = value >> (sizeof(int) * 8 - 1);
    const unsigned magnitude = (unsigned)((value ^ sign) - sign);
    return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

/* Adding sign takes 1 from a negative value, which turns its low bits into the complement of its
   magnitude. For -5 in 3 bits, -6 & 7 is 2, or 010, the complement of 101. With 0 bits the mask is
   0 and so is the result. */
static inline uint32_t valueBits(int value, int bits) {
    const int sign = value >> (sizeof(int) * 8 - 1);
    return (uint32_t)(value + sign) & ((1u << bits) - 1u);
}

/* The slot takes the value as 7 bits of two's complement: run 2 and value -3 land at 2 * 128 + 125
   = 381, with symbol 0x22. A code of up to 16 bits and at most 6 value bits fit the low half. */
void quorvex_huffman_prepare_small(const struct quorvex_huffman_table* ac, uint64_t* small) {
    int run;
    int value;
    memset(small, 0, sizeof(uint64_t) * 16 * 128);
    for (run = 0; run < 16; ++run)
        for (value = -63; value <= 63; ++value) {
            const int bits = magnitudeBits(value);
            const int symbol = (run << 4) + bits;
            /* Skipped slots stay 0 from the clearing. The slot of value 0 is not looked up,
               because PUT_AC visits only non-zero coefficients. */
            if (value == 0 || ac->size[symbol] == 0) continue;
            small[(run << 7) | (value & 127)] =
                ((uint64_t)(ac->size[symbol] + bits) << 32) | ((uint64_t)ac->code[symbol] << bits) | valueBits(value, bits);
        }
}

/* Bit k set where the k-th coefficient in zigzag order is not zero. */
static inline uint64_t nonZeroMask(const JCOEF* zigzag, int sse2) {
    uint64_t mask = 0;
    int k;
#if defined(__SSE2__)
    /* Each round tests 16 coefficients. A lane equal to zero becomes -1, which signed saturation
       packs to the byte 0xFF, so movemask yields one bit per coefficient, in order. The bits mark
       zeros, hence the inversion at the end. */
    if (sse2) {
        const __m128i zero = _mm_setzero_si128();
        uint64_t zeros = 0;
        int i;
        for (i = 0; i < 4; ++i) {
            const __m128i low = _mm_loadu_si128((const __m128i*)(const void*)(zigzag + 16 * i));
            const __m128i high = _mm_loadu_si128((const __m128i*)(const void*)(zigzag + 16 * i + 8));
            const __m128i packed = _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
            /* Widened to 64 bits before the shift, which reaches 48 in the last round. */
            zeros |= (uint64_t)(uint16_t)_mm_movemask_epi8(packed) << (16 * i);
        }
        return ~zeros;
    }
#else
    (void)sse2;
#endif
    for (k = 0; k < DCTSIZE2; ++k) mask |= (uint64_t)(zigzag[k] != 0) << k;
    return mask;
}

/* The coding of a block, written as macros over the coder's locals so that the
 * one-call coder below stays a single function with its state in registers (split
 * into inline functions, it took 3 to 8 % more instructions a block). */

/* Appends `size` (1 to 63) bits; the value has no bits above them. */
#define PUT_BITS(value, size)                                                          \
    do {                                                                               \
        const uint64_t put_value_ = (value);                                           \
        int put_size_ = (size);                                                        \
        if (put_size_ < free_bits) {                                                   \
            pending = (pending << put_size_) | put_value_;                             \
            free_bits -= put_size_;                                                    \
        } else {                                                                       \
            put_size_ -= free_bits;                                                    \
            *out++ = (pending << free_bits) | (put_value_ >> put_size_);               \
            pending = put_value_; /* its bits already written are shifted out later */ \
            free_bits = 64 - put_size_;                                                \
        }                                                                              \
    } while (0)

/* The DC symbol is the number of value bits: a difference of -5 sends the code of symbol 3 and
   then 010, a difference of 0 the code of symbol 0 alone. Relies on a variable dc in the calling
   function. */
#define PUT_DC(difference)                                                                         \
    do {                                                                                           \
        const int dc_difference_ = (difference);                                                   \
        const int dc_bits_ = magnitudeBits(dc_difference_);                                        \
        PUT_BITS(((uint64_t)dc->code[dc_bits_] << dc_bits_) | valueBits(dc_difference_, dc_bits_), \
                 dc->size[dc_bits_] + dc_bits_);                                                   \
    } while (0)

/* The AC coefficients of `zigzag` (the block in zigzag order) and the end-of-block. */
#define PUT_AC()                                                                                              \
    do {                                                                                                      \
        uint64_t mask = nonZeroMask(zigzag, sse2) & ~(uint64_t)1;                                             \
        int previous = 0;                                                                                     \
        while (mask != 0) {                                                                                   \
            const int index = __builtin_ctzll(mask);                                                          \
            int run = index - previous - 1;                                                                   \
            const int value = zigzag[index];                                                                  \
            int bits;                                                                                         \
            int symbol;                                                                                       \
            mask &= mask - 1;                                                                                 \
            previous = index;                                                                                 \
            while (run >= 16) {                                                                               \
                PUT_BITS(ac->code[0xF0], ac->size[0xF0]);                                                     \
                run -= 16;                                                                                    \
            }                                                                                                 \
            if ((unsigned)(value + 63) <= 126u) {                                                             \
                const uint64_t whole = small[(run << 7) | (value & 127)];                                     \
                PUT_BITS(whole & 0xFFFFFFFFu, (int)(whole >> 32));                                            \
                continue;                                                                                     \
            }                                                                                                 \
            bits = magnitudeBits(value);                                                                      \
            symbol = (run << 4) + bits;                                                                       \
            PUT_BITS(((uint64_t)ac->code[symbol] << bits) | valueBits(value, bits), ac->size[symbol] + bits); \
        }                                                                                                     \
        if (previous != DCTSIZE2 - 1) PUT_BITS(ac->code[0], ac->size[0]);                                     \
    } while (0)

/* Declares the locals that PUT_BITS updates, so it must precede the PUT macros. Room must be
   reserved before it, since out points into words. */
#define START_WRITING()                            \
    uint64_t* out = stream->words + stream->count; \
    uint64_t pending = stream->pending;            \
    int free_bits = stream->free_bits

/* Until this runs, the stream does not know of the new words and pending bits; returning before it
   would lose them. */
#define END_WRITING()                                  \
    do {                                               \
        stream->count = (size_t)(out - stream->words); \
        stream->pending = pending;                     \
        stream->free_bits = free_bits;                 \
    } while (0)

/* The caller must keep block[0] as last_dc for the component's next block; it is not handed back. */
void quorvex_huffman_code_block(struct quorvex_bit_stream* stream, const JCOEF* block, int last_dc,
                                const struct quorvex_huffman_table* dc, const struct quorvex_huffman_table* ac,
                                const uint64_t* small, int sse2) {
    JCOEF zigzag[DCTSIZE2];
    START_WRITING();
    int k;
    /* In zigzag order the lowest set bit of the mask is the next coefficient to code. */
    for (k = 0; k < DCTSIZE2; ++k) zigzag[k] = block[kNaturalOrder[k]];
    PUT_DC((int)zigzag[0] - last_dc);
    PUT_AC();
    END_WRITING();
}

void quorvex_huffman_code_dc(struct quorvex_bit_stream* stream, int difference, const struct quorvex_huffman_table* dc) {
    START_WRITING();
    PUT_DC(difference);
    END_WRITING();
}

/* block[0] has no influence on the bits. Runs are counted between non-zero coefficients: with 3
   and 22 non-zero, the 18 zeros between them go out as one ZRL and a run of 2. The end-of-block is
   left out when coefficient 63 is non-zero, as the block is then full. */
void quorvex_huffman_code_ac(struct quorvex_bit_stream* stream, const JCOEF* block, const struct quorvex_huffman_table* ac,
                             const uint64_t* small, int sse2) {
    JCOEF zigzag[DCTSIZE2];
    START_WRITING();
    int k;
    for (k = 0; k < DCTSIZE2; ++k) zigzag[k] = block[kNaturalOrder[k]];
    PUT_AC();
    END_WRITING();
}

void quorvex_bit_stream_append(struct quorvex_bit_stream* stream, const uint64_t* words, uint64_t bits) {
    START_WRITING();
    const size_t whole = (size_t)(bits / 64);
    const int tail = (int)(bits % 64);
    size_t i;
    if (free_bits == 64) {
        /* Word-aligned: the whole words go as they are. */
        memcpy(out, words, whole * sizeof(uint64_t));
        out += whole;
    } else {
        /* Between 1 and 63 here, so both shifts stay below 64. With 4 bits pending, each source
           word gives its top 60 bits to the word being completed and leaves its low 4 pending;
           free_bits does not change. */
        const int used = 64 - free_bits;
        for (i = 0; i < whole; ++i) {
            *out++ = (pending << free_bits) | (words[i] >> used);
            pending = words[i];
        }
    }
    /* The last word may carry leftover bits above the tail, as pending does, and PUT_BITS would
       mix them into the output, so they are masked off. For 130 bits, whole and tail are both 2;
       with no tail, words[whole] is not read. */
    if (tail > 0) PUT_BITS(words[whole] & ((UINT64_C(1) << tail) - 1u), tail);
    END_WRITING();
}
