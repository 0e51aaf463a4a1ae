#include "formats/jpeg/bands/dummy_row.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

namespace formats::jpeg::bands {
namespace {

constexpr int kLargestCategory = 15;  // what a decoder accepts of a DC table's values
constexpr int kEndOfBlock = 0x00;
constexpr int kSixteenZeros = 0xF0;

int categoryOf(unsigned magnitude) { return magnitude == 0 ? 0 : std::bit_width(magnitude); }

unsigned largestOf(int category) { return (1u << category) - 1; }

// The largest category at most `ceiling` among the table's, above 0; 0 when none.
int largestCategoryUpTo(std::uint32_t categories, int ceiling) {
    for (int c = ceiling; c >= 1; --c)
        if (categories & (1u << c)) return c;
    return 0;
}

int smallestCategory(std::uint32_t categories) {
    for (int c = 1; c <= kLargestCategory; ++c)
        if (categories & (1u << c)) return c;
    return 0;
}

// The value bits that follow a code of `category`: a negative value as its ones' complement.
std::uint32_t valueBits(int value, int category) {
    return value >= 0 ? static_cast<std::uint32_t>(value)
                      : static_cast<std::uint32_t>(value + static_cast<int>(largestOf(category)));
}

std::uint32_t dcCategories(const WritingCodes& dc) {
    std::uint32_t categories = 0;
    for (int c = 0; c <= kLargestCategory; ++c)
        if (dc.has(c)) categories |= 1u << c;
    return categories;
}

}  // namespace

std::optional<WritingCodes> writingCodesOf(const HuffmanTable& table) {
    WritingCodes codes;
    std::size_t next = 0;
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[static_cast<std::size_t>(length)]; ++i) {
            if (next >= table.values.size() || code >= (1u << length)) return std::nullopt;
            const std::uint8_t value = table.values[next++];
            // A value listed twice keeps its first (shorter) code.
            if (!codes.has(value)) {
                codes.code[value] = static_cast<std::uint16_t>(code);
                codes.length[value] = static_cast<std::uint8_t>(length);
            }
            ++code;
        }
        code <<= 1;
    }
    return codes;
}

std::optional<std::vector<int>> spreadDcDifferences(int target, std::size_t blocks, std::uint32_t categories) {
    std::vector<int> differences;
    differences.reserve(blocks);
    long long left = target;
    while (left != 0) {
        if (differences.size() >= blocks || std::llabs(left) > std::numeric_limits<int>::max()) return std::nullopt;
        const int sign = left > 0 ? 1 : -1;
        const unsigned magnitude = static_cast<unsigned>(std::llabs(left));
        const int ceiling = std::min(categoryOf(magnitude), kLargestCategory);
        if (const int category = largestCategoryUpTo(categories, ceiling); category != 0) {
            const int step = sign * static_cast<int>(std::min(magnitude, largestOf(category)));
            differences.push_back(step);
            left -= step;
            continue;
        }
        // Every category the table has is above what is left: overshoot with the smallest
        // one's largest value and come back with a value of that same category.
        const int category = smallestCategory(categories);
        if (category == 0 || differences.size() + 2 > blocks) return std::nullopt;
        differences.push_back(sign * static_cast<int>(largestOf(category)));
        differences.push_back(-sign * static_cast<int>(largestOf(category) - magnitude));
        left = 0;
    }
    if (categories & 1u) {
        differences.resize(blocks, 0);
        return differences;
    }
    // No category 0: the blocks left are filled with values that cancel out, in pairs
    // (m, -m); an odd number left takes one triple (m, m, -2m) first, m the smallest value
    // of a category c whose next category c + 1 the table also has.
    std::size_t rest = blocks - differences.size();
    if (rest % 2 == 1) {
        int tripleCategory = 0;
        for (int c = 1; c < kLargestCategory && tripleCategory == 0; ++c)
            if ((categories & (1u << c)) && (categories & (1u << (c + 1)))) tripleCategory = c;
        if (tripleCategory == 0 || rest < 3) return std::nullopt;
        const int m = static_cast<int>(1u << (tripleCategory - 1));
        differences.insert(differences.end(), {m, m, -2 * m});
        rest -= 3;
    }
    if (rest > 0) {
        const int category = smallestCategory(categories);
        if (category == 0) return std::nullopt;
        const int m = static_cast<int>(1u << (category - 1));
        for (std::size_t i = 0; i < rest; ++i) differences.push_back(i % 2 == 0 ? m : -m);
    }
    return differences;
}

std::optional<std::vector<std::uint8_t>> blockEndSymbols(const WritingCodes& ac) {
    if (ac.has(kEndOfBlock)) return std::vector<std::uint8_t>{kEndOfBlock};
    // The cheapest way from coefficient 1 to past coefficient 63, one code at a time: a
    // code (run r, size s) puts a coefficient r places on; sixteen zeros must be followed
    // by a coefficient, so they may not reach the end themselves.
    constexpr int kEnd = 64;
    constexpr long kNone = std::numeric_limits<long>::max();
    std::array<long, kEnd + 1> cost;
    std::array<std::uint8_t, kEnd + 1> symbolTo{};
    std::array<int, kEnd + 1> from{};
    cost.fill(kNone);
    cost[1] = 0;
    for (int k = 1; k < kEnd; ++k) {
        if (cost[static_cast<std::size_t>(k)] == kNone) continue;
        for (int symbol = 1; symbol < 256; ++symbol) {
            if (!ac.has(symbol)) continue;
            const int run = symbol >> 4;
            const int size = symbol & 15;
            int to = 0;
            if (size != 0) {
                to = k + run + 1;
                if (to > kEnd) continue;
            } else if (symbol == kSixteenZeros) {
                to = k + 16;
                if (to >= kEnd) continue;
            } else {
                continue;  // an end of band: not a baseline code
            }
            const long through = cost[static_cast<std::size_t>(k)] + ac.length[static_cast<std::size_t>(symbol)] + size;
            if (through < cost[static_cast<std::size_t>(to)]) {
                cost[static_cast<std::size_t>(to)] = through;
                symbolTo[static_cast<std::size_t>(to)] = static_cast<std::uint8_t>(symbol);
                from[static_cast<std::size_t>(to)] = k;
            }
        }
    }
    if (cost[kEnd] == kNone) return std::nullopt;
    std::vector<std::uint8_t> symbols;
    for (int k = kEnd; k != 1; k = from[static_cast<std::size_t>(k)])
        symbols.insert(symbols.begin(), symbolTo[static_cast<std::size_t>(k)]);
    return symbols;
}

bool writeDummyRow(StuffedBitWriter& writer, const ScanHeader& header, const std::array<int, 4>& predictors) {
    const std::size_t componentCount = header.components.size();
    if (componentCount == 0 || componentCount > 4) return false;
    struct Component {
        WritingCodes dc;
        WritingCodes ac;
        std::vector<std::uint8_t> blockEnd;
        std::vector<int> differences;
        int blocksPerMcu = 1;
        std::size_t next = 0;
    };
    std::vector<Component> components(componentCount);
    const std::size_t mcus = static_cast<std::size_t>(header.mcusPerRow());
    for (std::size_t i = 0; i < componentCount; ++i) {
        const ScanComponent& scan = header.components[i];
        Component& component = components[i];
        const auto slotOk = [](int slot) { return slot >= 0 && slot < 4; };
        if (!slotOk(scan.dcTable) || !slotOk(scan.acTable)) return false;
        const auto& dcTable = header.dcTables[static_cast<std::size_t>(scan.dcTable)];
        const auto& acTable = header.acTables[static_cast<std::size_t>(scan.acTable)];
        if (!dcTable || !acTable) return false;
        const auto dc = writingCodesOf(*dcTable);
        const auto ac = writingCodesOf(*acTable);
        if (!dc || !ac) return false;
        component.dc = *dc;
        component.ac = *ac;
        auto blockEnd = blockEndSymbols(component.ac);
        if (!blockEnd) return false;
        component.blockEnd = std::move(*blockEnd);
        // A scan of one component has MCUs of one block, whatever its sampling.
        component.blocksPerMcu = componentCount == 1 ? 1 : scan.horizontal * scan.vertical;
        auto differences = spreadDcDifferences(predictors[i], mcus * static_cast<std::size_t>(component.blocksPerMcu),
                                               dcCategories(component.dc));
        if (!differences) return false;
        component.differences = std::move(*differences);
    }
    for (std::size_t mcu = 0; mcu < mcus; ++mcu) {
        for (Component& component : components) {
            for (int block = 0; block < component.blocksPerMcu; ++block) {
                const int difference = component.differences[component.next++];
                const int category = categoryOf(static_cast<unsigned>(std::abs(difference)));
                writer.put(component.dc.code[static_cast<std::size_t>(category)],
                           component.dc.length[static_cast<std::size_t>(category)]);
                writer.put(valueBits(difference, category), category);
                for (const std::uint8_t symbol : component.blockEnd) {
                    writer.put(component.ac.code[symbol], component.ac.length[symbol]);
                    const int size = symbol & 15;
                    writer.put(largestOf(size), size);
                }
            }
        }
    }
    return true;
}

}  // namespace formats::jpeg::bands
