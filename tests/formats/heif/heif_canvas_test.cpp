#include "formats/heif/libheif/heif_canvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every byte goes in through append: one resize and one copy. (GCC 12 at -O3 takes a
// vector's growth by push_back and insert in turn for a write past its end.)
void append(Bytes& out, std::span<const std::uint8_t> bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size());
    if (!bytes.empty()) std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

void append(Bytes& out, std::string_view text) { append(out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); }

// A big-endian field of `size` bytes.
void put(Bytes& out, std::uint64_t value, int size) {
    std::uint8_t field[8] = {};
    for (int i = 0; i < size; ++i) field[i] = static_cast<std::uint8_t>(value >> 8 * (size - 1 - i));
    append(out, {field, static_cast<std::size_t>(size)});
}

Bytes box(std::string_view type, const Bytes& body) {
    Bytes out;
    put(out, body.size() + 8, 4);
    append(out, type);
    append(out, body);
    return out;
}

Bytes fullBox(std::string_view type, int version, const Bytes& body) {
    Bytes head;
    put(head, static_cast<std::uint64_t>(version) << 24, 4);  // version, no flags
    append(head, body);
    return box(type, head);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) append(out, part);
    return out;
}

struct Layout {
    std::string primaryType = "grid";
    bool wideSides = false;      // 32-bit sides (flag 1) instead of 16-bit
    bool inIdat = true;          // the item's data in the idat box (iloc version 1), else in the file
    std::size_t cutAt = 0;       // the file cut to this many bytes (0: whole)
    std::uint64_t width = 4032;  // the canvas
    std::uint64_t height = 3024;
    std::uint32_t tileWidth = 512;  // the tile's ispe
    std::uint32_t tileHeight = 512;
    bool tileExtent = true;  // the tile associated with its ispe
    bool wideIds = false;    // iref and ipma with 32-bit item ids (version 1), ipma with 16-bit indices
};

// ftyp, then meta with pitm (item 1), iinf (item 1 of the type asked, item 2 a tile), iloc,
// idat, iref (item 1 made of item 2, four times) and iprp (ispe of the tile, then of the
// canvas); a grid's or overlay's description as the data of item 1.
Bytes derivedFile(const Layout& layout) {
    Bytes description;
    put(description, layout.wideSides ? 1 : 0, 2);  // version, flags
    if (layout.primaryType == "iovl")
        put(description, 0xFFFF, 8);  // canvas colour
    else
        put(description, 0x0101, 2);  // 2 x 2 tiles
    put(description, layout.width, layout.wideSides ? 4 : 2);
    put(description, layout.height, layout.wideSides ? 4 : 2);

    Bytes ftypBody;
    append(ftypBody, "heic");
    put(ftypBody, 0, 4);  // minor version
    append(ftypBody, "mif1");
    const Bytes ftyp = box("ftyp", ftypBody);
    // Item id, protection index, type.
    Bytes infe1, infe2;
    put(infe1, 1, 2);
    put(infe1, 0, 2);
    append(infe1, layout.primaryType);
    put(infe2, 2, 2);
    put(infe2, 0, 2);
    append(infe2, "hvc1");
    Bytes iinfBody;
    put(iinfBody, 2, 2);
    iinfBody = join({iinfBody, fullBox("infe", 2, infe1), fullBox("infe", 2, infe2)});
    const auto ilocFor = [&](std::uint64_t offset) {
        Bytes body;
        put(body, 0x4400, 2);  // 4-byte offsets and lengths, no base offset
        put(body, 2, 2);       // two items: the tile first
        for (std::uint32_t id : {2u, 1u}) {
            put(body, id, 2);
            if (layout.inIdat) put(body, id == 1 ? 1 : 0, 2);  // construction method
            put(body, 0, 2);                                   // data reference
            put(body, 1, 2);                                   // one extent
            put(body, id == 1 ? offset : 0, 4);
            put(body, id == 1 ? description.size() : 0, 4);
        }
        return fullBox("iloc", layout.inIdat ? 1 : 0, body);
    };
    Bytes pitm;
    put(pitm, 1, 2);
    const Bytes idat = box("idat", layout.inIdat ? description : Bytes{});
    const int idSize = layout.wideIds ? 4 : 2;
    Bytes dimg;
    put(dimg, 1, idSize);
    put(dimg, 4, 2);
    for (int i = 0; i < 4; ++i) put(dimg, 2, idSize);
    const Bytes iref = fullBox("iref", layout.wideIds ? 1 : 0, box("dimg", dimg));
    const auto ispe = [](std::uint64_t width, std::uint64_t height) {
        Bytes body;
        put(body, width, 4);
        put(body, height, 4);
        return fullBox("ispe", 0, body);
    };
    Bytes ipmaBody;
    put(ipmaBody, layout.wideIds ? 1 : 0, 3);  // flags: 16-bit indices
    put(ipmaBody, 2, 4);                       // two entries
    for (const std::uint32_t id : {1u, 2u}) {
        put(ipmaBody, id, idSize);
        const bool associated = id == 1 || layout.tileExtent;
        put(ipmaBody, associated ? 1 : 0, 1);
        if (associated) put(ipmaBody, (layout.wideIds ? 0x8000 : 0x80) | (id == 1 ? 2 : 1), layout.wideIds ? 2 : 1);
    }
    Bytes ipma;
    put(ipma, layout.wideIds ? 1 : 0, 1);  // version; the flags lead the body
    append(ipma, ipmaBody);
    const Bytes iprp =
        box("iprp", join({box("ipco", join({ispe(layout.tileWidth, layout.tileHeight), ispe(layout.width, layout.height)})),
                          box("ipma", ipma)}));
    const auto metaFor = [&](std::uint64_t offset) {
        return fullBox("meta", 0,
                       join({fullBox("pitm", 0, pitm), fullBox("iinf", 0, iinfBody), ilocFor(offset), idat, iref, iprp}));
    };
    // In the file, the description follows the meta box, whose size does not depend on the offset.
    const std::size_t metaSize = metaFor(0).size();
    Bytes file =
        layout.inIdat ? join({ftyp, metaFor(0)}) : join({ftyp, metaFor(ftyp.size() + metaSize + 8), box("mdat", description)});
    if (layout.cutAt != 0) file.resize(layout.cutAt);
    return file;
}

TEST(HeifCanvas, GridsAndOverlaysTellTheSizeTheyCompose) {
    struct Case {
        const char* name;
        Layout layout;
        std::optional<std::uint64_t> width, height;
    };
    const std::vector<Case> cases = {
        {"grid in idat, 16-bit sides", {}, 4032, 3024},
        {"grid in idat, 32-bit sides", {.wideSides = true, .width = 100000, .height = 70000}, 100000, 70000},
        {"grid in the file's data", {.inIdat = false}, 4032, 3024},
        {"overlay", {.primaryType = "iovl", .width = 640, .height = 480}, 640, 480},
        {"overlay, 32-bit sides", {.primaryType = "iovl", .wideSides = true}, 4032, 3024},
        {"a coded picture", {.primaryType = "hvc1"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<formats::heif::CanvasSize> canvas = formats::heif::derivedCanvasSize(derivedFile(c.layout));
        ASSERT_EQ(canvas.has_value(), c.width.has_value());
        if (!canvas) continue;
        EXPECT_EQ(canvas->width, *c.width);
        EXPECT_EQ(canvas->height, *c.height);
    }
}

TEST(HeifCanvas, GridsTellTheirTilesLayoutAndSize) {
    struct Case {
        const char* name;
        Layout layout;
        bool found;
    };
    const std::vector<Case> cases = {
        {"2 x 2 tiles", {}, true},
        {"32-bit item ids, 16-bit property indices", {.wideIds = true}, true},
        {"in the file's data", {.inIdat = false}, true},
        {"a tile with no ispe", {.tileExtent = false}, false},
        {"an overlay", {.primaryType = "iovl"}, false},
        {"a coded picture", {.primaryType = "hvc1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<formats::heif::GridTiles> tiles = formats::heif::gridTiles(derivedFile(c.layout));
        ASSERT_EQ(tiles.has_value(), c.found);
        if (!tiles) continue;
        EXPECT_EQ(tiles->columns, 2u);
        EXPECT_EQ(tiles->rows, 2u);
        EXPECT_EQ(tiles->tile.width, 512u);
        EXPECT_EQ(tiles->tile.height, 512u);
    }
}

TEST(HeifCanvas, BoxesCutAnywhereGiveNothingAndReadNothingOutside) {
    // Every cut of the file: the description and the tiles whole or nothing, never a read
    // past the end (the sanitizer builds watch the reads).
    for (const bool inIdat : {true, false}) {
        const Bytes whole = derivedFile({.inIdat = inIdat});
        for (std::size_t cut = 1; cut < whole.size(); ++cut) {
            const Bytes file = derivedFile({.inIdat = inIdat, .cutAt = cut});
            if (const std::optional<formats::heif::CanvasSize> canvas = formats::heif::derivedCanvasSize(file)) {
                EXPECT_EQ(canvas->width, 4032u) << cut;
                EXPECT_EQ(canvas->height, 3024u) << cut;
            }
            if (const std::optional<formats::heif::GridTiles> tiles = formats::heif::gridTiles(file)) {
                EXPECT_EQ(tiles->columns, 2u) << cut;
                EXPECT_EQ(tiles->tile.width, 512u) << cut;
                EXPECT_EQ(tiles->tile.height, 512u) << cut;
            }
        }
    }
    EXPECT_FALSE(formats::heif::derivedCanvasSize(Bytes{}).has_value());
    EXPECT_FALSE(formats::heif::gridTiles(Bytes{}).has_value());
}

}  // namespace
