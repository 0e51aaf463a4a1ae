// The dummy row's parts: the codes written from a table, the DC differences spread over a
// row's blocks with only the categories a table has, and the end of a block when a table
// has no end-of-block code.
#include "formats/jpeg/bands/dummy_row.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <numeric>
#include <string>

namespace {

using formats::jpeg::bands::blockEndSymbols;
using formats::jpeg::bands::HuffmanTable;
using formats::jpeg::bands::spreadDcDifferences;
using formats::jpeg::bands::writingCodesOf;

HuffmanTable tableOf(std::initializer_list<int> countsFrom1, std::vector<std::uint8_t> values) {
    HuffmanTable table;
    int length = 1;
    for (const int count : countsFrom1) table.counts[static_cast<std::size_t>(length++)] = static_cast<std::uint8_t>(count);
    table.values = std::move(values);
    return table;
}

std::uint32_t categoriesOf(std::initializer_list<int> categories) {
    std::uint32_t mask = 0;
    for (const int c : categories) mask |= 1u << c;
    return mask;
}

TEST(WritingCodes, AreTheCanonicalCodesOfTheCounts) {
    // The standard luminance DC table: 1 code of 2 bits, 5 of 3, then one each of 4 to 9.
    const auto codes = writingCodesOf(tableOf({0, 1, 5, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_TRUE(codes);
    struct Expected {
        int value, code, length;
    };
    for (const Expected e : {Expected{0, 0b00, 2}, {1, 0b010, 3}, {5, 0b110, 3}, {6, 0b1110, 4}, {11, 0b111111110, 9}}) {
        SCOPED_TRACE(e.value);
        EXPECT_EQ(codes->code[static_cast<std::size_t>(e.value)], e.code);
        EXPECT_EQ(codes->length[static_cast<std::size_t>(e.value)], e.length);
    }
    EXPECT_FALSE(codes->has(12));
}

TEST(WritingCodes, RefuseCountsThatMakeNoCode) {
    EXPECT_FALSE(writingCodesOf(tableOf({3}, {0, 1, 2})));  // three codes of one bit
    EXPECT_FALSE(writingCodesOf(tableOf({1, 2}, {0, 1})));  // fewer values than codes
    EXPECT_TRUE(writingCodesOf(tableOf({2}, {0, 1})));      // both one-bit codes: full, but a code
}

TEST(DcDifferences, AddUpToTheTargetWithTheTablesCategoriesOnly) {
    struct Case {
        const char* what;
        int target;
        std::size_t blocks;
        std::uint32_t categories;
        bool found;
    };
    const std::uint32_t standard = categoriesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const Case cases[] = {
        {"nothing to carry", 0, 5, standard, true},
        {"one block takes it", 300, 1, standard, true},
        {"negative", -1234, 3, standard, true},
        {"past the largest category, over several blocks", 2047 * 3, 3, standard, true},
        {"past the largest category, too few blocks", 2047 * 3, 2, standard, false},
        {"only small categories: many steps", 500, 72, categoriesOf({0, 1, 2, 3}), true},  // 500 / 7 = 71.4
        {"only small categories: too few blocks", 500, 71, categoriesOf({0, 1, 2, 3}), false},
        {"every category above the target: overshoot and back", 3, 2, categoriesOf({0, 6}), true},
        {"overshoot needs two blocks", 3, 1, categoriesOf({0, 6}), false},
        {"no category 0: the rest in cancelling pairs", 100, 7, categoriesOf({7}), true},
        {"no category 0 and an odd rest", 100, 6, categoriesOf({7}), false},
        {"no category 0, an odd rest, two neighbouring categories: a triple", 100, 6, categoriesOf({4, 5, 7}), true},
        {"no category 0, an odd rest of one", 100, 2, categoriesOf({4, 5, 7}), false},
        {"no category 0, nothing to carry, even", 0, 4, categoriesOf({3}), true},
        {"no category 0, nothing to carry, odd", 0, 3, categoriesOf({3}), false},
        {"only category 0", 1, 10, categoriesOf({0}), false},
        {"only category 0, nothing to carry", 0, 10, categoriesOf({0}), true},
        {"the largest category a decoder takes", -40000, 3, categoriesOf({15}), true},
        {"the largest category, one block short", -40000, 2, categoriesOf({15}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto differences = spreadDcDifferences(c.target, c.blocks, c.categories);
        ASSERT_EQ(differences.has_value(), c.found);
        if (!differences) continue;
        EXPECT_EQ(differences->size(), c.blocks);
        EXPECT_EQ(std::accumulate(differences->begin(), differences->end(), 0LL), c.target);
        for (const int d : *differences) {
            const int category = d == 0 ? 0 : std::bit_width(static_cast<unsigned>(std::abs(d)));
            EXPECT_TRUE(c.categories & (1u << category)) << d;
        }
    }
}

// Where a run of AC codes leaves the coefficient index, as a decoder counts: a code puts
// its coefficient `run` places on, sixteen zeros skip sixteen.
int indexAfter(const std::vector<std::uint8_t>& symbols) {
    int k = 1;
    for (const std::uint8_t symbol : symbols) {
        EXPECT_LT(k, 64) << "a code after the block's end";
        if ((symbol & 15) == 0) {
            EXPECT_EQ(symbol, 0xF0);
            k += 16;
        } else {
            k += (symbol >> 4) + 1;
        }
    }
    return k;
}

TEST(BlockEnd, IsTheEndOfBlockCodeOrARunToTheLastCoefficient) {
    // The end-of-block code when there is one.
    const auto withEob = writingCodesOf(tableOf({1, 2}, {0x00, 0x01, 0xF0}));
    ASSERT_TRUE(withEob);
    EXPECT_EQ(blockEndSymbols(*withEob), std::vector<std::uint8_t>{0x00});

    struct Case {
        const char* what;
        HuffmanTable table;
        bool found;
    };
    const Case cases[] = {
        // As at quality 100 with noise: every block coded to its 63rd coefficient.
        {"single coefficients only", tableOf({1, 1}, {0x01, 0x02}), true},
        {"long runs, sixteen zeros and a last coefficient", tableOf({1, 1, 1}, {0xF0, 0xE1, 0x31}), true},
        {"sixteen zeros cannot end a block", tableOf({1}, {0xF0}), false},
        {"a run that overshoots", tableOf({1}, {0x31}), false},  // 4 places a step: 1 + 4n never is 64
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto codes = writingCodesOf(c.table);
        ASSERT_TRUE(codes);
        const auto symbols = blockEndSymbols(*codes);
        ASSERT_EQ(symbols.has_value(), c.found);
        if (!symbols) continue;
        EXPECT_EQ(indexAfter(*symbols), 64);
        for (const std::uint8_t symbol : *symbols) EXPECT_TRUE(codes->has(symbol));
        // A run of sixteen zeros never comes last.
        EXPECT_NE(symbols->back(), 0xF0);
    }
}

}  // namespace
