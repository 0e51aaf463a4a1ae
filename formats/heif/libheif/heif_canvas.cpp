#include "formats/heif/libheif/heif_canvas.h"

#include <algorithm>

namespace formats::heif {
namespace {

// A bounded big-endian cursor over a run of bytes; a read past the end sets failed and
// gives 0, so a parse checks once at the end of each step.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t read(std::size_t size) {
        if (size > bytes_.size() - at_ || failed_) {
            failed_ = true;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes_[at_ + i];
        at_ += size;
        return value;
    }
    std::uint32_t u8() { return static_cast<std::uint32_t>(read(1)); }
    std::uint32_t u16() { return static_cast<std::uint32_t>(read(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(read(4)); }
    bool failed() const { return failed_; }
    bool atEnd() const { return at_ >= bytes_.size(); }
    std::size_t at() const { return at_; }
    std::span<const std::uint8_t> rest() const { return bytes_.subspan(at_); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

struct Box {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> body;
};

constexpr std::uint32_t fourcc(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// The next box of a run: its type and body; nothing at the end or on a broken size.
std::optional<Box> nextBox(Cursor& cursor, std::span<const std::uint8_t> run) {
    if (cursor.atEnd()) return std::nullopt;
    const std::size_t start = cursor.at();
    std::uint64_t size = cursor.u32();
    const std::uint32_t type = cursor.u32();
    if (size == 1) size = cursor.read(8);
    if (size == 0) size = run.size() - start;
    const std::size_t header = cursor.at() - start;
    if (cursor.failed() || size < header || size > run.size() - start) return std::nullopt;
    Box box{type, run.subspan(cursor.at(), static_cast<std::size_t>(size - header))};
    cursor.read(static_cast<std::size_t>(size - header));
    return box;
}

std::optional<Box> findBox(std::span<const std::uint8_t> run, std::uint32_t type) {
    Cursor cursor(run);
    while (const std::optional<Box> box = nextBox(cursor, run))
        if (box->type == type) return box;
    return std::nullopt;
}

// The children of a full box (version and flags first).
std::span<const std::uint8_t> fullBoxChildren(const Box& box) {
    return box.body.size() >= 4 ? box.body.subspan(4) : std::span<const std::uint8_t>();
}

std::optional<std::uint32_t> primaryItem(std::span<const std::uint8_t> meta) {
    const std::optional<Box> pitm = findBox(meta, fourcc("pitm"));
    if (!pitm) return std::nullopt;
    Cursor cursor(pitm->body);
    const std::uint32_t version = cursor.u8();
    cursor.read(3);
    const std::uint32_t id = version == 0 ? cursor.u16() : cursor.u32();
    return cursor.failed() ? std::nullopt : std::optional<std::uint32_t>(id);
}

std::optional<std::uint32_t> itemType(std::span<const std::uint8_t> meta, std::uint32_t item) {
    const std::optional<Box> iinf = findBox(meta, fourcc("iinf"));
    if (!iinf) return std::nullopt;
    Cursor cursor(iinf->body);
    const std::uint32_t version = cursor.u8();
    cursor.read(3);
    cursor.read(version == 0 ? 2 : 4);  // entry count: the boxes themselves are walked
    if (cursor.failed()) return std::nullopt;
    const std::span<const std::uint8_t> entries = cursor.rest();
    Cursor walk(entries);
    while (const std::optional<Box> infe = nextBox(walk, entries)) {
        if (infe->type != fourcc("infe")) continue;
        Cursor entry(infe->body);
        const std::uint32_t entryVersion = entry.u8();
        entry.read(3);
        if (entryVersion < 2) continue;  // the old forms carry no item type
        const std::uint32_t id = entryVersion == 2 ? entry.u16() : entry.u32();
        entry.u16();  // protection index
        const std::uint32_t type = entry.u32();
        if (!entry.failed() && id == item) return type;
    }
    return std::nullopt;
}

// The first bytes of the item's data (at most want), from the file or the idat box.
std::optional<std::span<const std::uint8_t>> itemData(std::span<const std::uint8_t> file, std::span<const std::uint8_t> meta,
                                                      std::uint32_t item, std::size_t want) {
    const std::optional<Box> iloc = findBox(meta, fourcc("iloc"));
    if (!iloc) return std::nullopt;
    Cursor cursor(iloc->body);
    const std::uint32_t version = cursor.u8();
    cursor.read(3);
    const std::uint32_t sizes = cursor.u8();
    const std::uint32_t moreSizes = cursor.u8();
    const std::size_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = moreSizes >> 4;
    const std::size_t indexSize = version == 1 || version == 2 ? moreSizes & 15 : 0;
    const std::uint32_t count = version < 2 ? cursor.u16() : cursor.u32();
    for (std::uint32_t i = 0; i < count && !cursor.failed(); ++i) {
        const std::uint32_t id = version < 2 ? cursor.u16() : cursor.u32();
        const std::uint32_t method = version == 1 || version == 2 ? cursor.u16() & 15 : 0;
        cursor.u16();  // data reference index
        const std::uint64_t base = cursor.read(baseSize);
        const std::uint32_t extents = cursor.u16();
        for (std::uint32_t e = 0; e < extents && !cursor.failed(); ++e) {
            cursor.read(indexSize);
            const std::uint64_t offset = cursor.read(offsetSize);
            const std::uint64_t length = cursor.read(lengthSize);
            if (cursor.failed() || id != item || e != 0) continue;
            std::span<const std::uint8_t> source = file;
            if (method == 1) {
                const std::optional<Box> idat = findBox(meta, fourcc("idat"));
                if (!idat) return std::nullopt;
                source = idat->body;
            } else if (method != 0) {
                return std::nullopt;
            }
            if (base > source.size() || offset > source.size() - base) return std::nullopt;
            std::span<const std::uint8_t> data = source.subspan(static_cast<std::size_t>(base + offset));
            if (length != 0 && length < data.size()) data = data.first(static_cast<std::size_t>(length));
            return data.first(std::min(data.size(), want));
        }
    }
    return std::nullopt;
}

// The first item a dimg reference of `from` names (a grid's first tile).
std::optional<std::uint32_t> firstDerivedFrom(std::span<const std::uint8_t> meta, std::uint32_t from) {
    const std::optional<Box> iref = findBox(meta, fourcc("iref"));
    if (!iref || iref->body.size() < 4) return std::nullopt;
    const std::size_t idSize = iref->body[0] == 0 ? 2 : 4;
    const std::span<const std::uint8_t> references = fullBoxChildren(*iref);
    Cursor walk(references);
    while (const std::optional<Box> reference = nextBox(walk, references)) {
        if (reference->type != fourcc("dimg")) continue;
        Cursor cursor(reference->body);
        const std::uint64_t fromId = cursor.read(idSize);
        const std::uint32_t count = cursor.u16();
        const std::uint64_t first = cursor.read(idSize);
        if (!cursor.failed() && fromId == from && count > 0) return static_cast<std::uint32_t>(first);
    }
    return std::nullopt;
}

// The size its ispe property gives the item.
std::optional<CanvasSize> itemExtent(std::span<const std::uint8_t> meta, std::uint32_t item) {
    const std::optional<Box> iprp = findBox(meta, fourcc("iprp"));
    if (!iprp) return std::nullopt;
    const std::optional<Box> ipco = findBox(iprp->body, fourcc("ipco"));
    const std::optional<Box> ipma = findBox(iprp->body, fourcc("ipma"));
    if (!ipco || !ipma) return std::nullopt;
    Cursor cursor(ipma->body);
    const std::uint32_t version = cursor.u8();
    const std::uint32_t flags = static_cast<std::uint32_t>(cursor.read(3));
    const std::uint32_t entries = cursor.u32();
    for (std::uint32_t e = 0; e < entries && !cursor.failed(); ++e) {
        const std::uint32_t id = version < 1 ? cursor.u16() : cursor.u32();
        const std::uint32_t count = cursor.u8();
        std::optional<CanvasSize> extent;
        for (std::uint32_t a = 0; a < count && !cursor.failed(); ++a) {
            const std::uint32_t index = (flags & 1) != 0 ? cursor.u16() & 0x7FFF : cursor.u8() & 0x7F;
            if (cursor.failed() || id != item || index == 0 || extent) continue;
            // The index-th property, counted from 1; each step passes a box's header at least.
            Cursor properties(ipco->body);
            std::optional<Box> property;
            for (std::uint32_t i = 0; i < index; ++i)
                if (!(property = nextBox(properties, ipco->body))) break;
            if (!property || property->type != fourcc("ispe")) continue;
            Cursor size(property->body);
            size.read(4);  // version and flags
            const CanvasSize read{size.u32(), size.u32()};
            if (!size.failed()) extent = read;
        }
        if (id == item) return extent;  // an item has one entry
    }
    return std::nullopt;
}

// The primary item when it is a grid or an overlay: its type and the first bytes of its
// description.
struct Derived {
    std::span<const std::uint8_t> meta;
    std::uint32_t item = 0;
    std::uint32_t type = 0;
    std::span<const std::uint8_t> description;
};

std::optional<Derived> derivedPrimary(std::span<const std::uint8_t> file) {
    const std::optional<Box> meta = findBox(file, fourcc("meta"));
    if (!meta) return std::nullopt;
    const std::span<const std::uint8_t> children = fullBoxChildren(*meta);
    const std::optional<std::uint32_t> item = primaryItem(children);
    if (!item) return std::nullopt;
    const std::optional<std::uint32_t> type = itemType(children, *item);
    if (!type || (*type != fourcc("grid") && *type != fourcc("iovl"))) return std::nullopt;
    const std::optional<std::span<const std::uint8_t>> data = itemData(file, children, *item, 32);
    if (!data) return std::nullopt;
    return Derived{children, *item, *type, *data};
}

}  // namespace

std::optional<CanvasSize> derivedCanvasSize(std::span<const std::uint8_t> file) {
    const std::optional<Derived> derived = derivedPrimary(file);
    if (!derived) return std::nullopt;
    Cursor cursor(derived->description);
    cursor.u8();  // version
    const std::uint32_t flags = cursor.u8();
    if (derived->type == fourcc("grid"))
        cursor.read(2);  // rows and columns, each less one
    else
        cursor.read(8);  // the canvas colour: four 16-bit channels
    const std::size_t side = (flags & 1) != 0 ? 4 : 2;
    const CanvasSize canvas{cursor.read(side), cursor.read(side)};
    return cursor.failed() ? std::nullopt : std::optional<CanvasSize>(canvas);
}

std::optional<GridTiles> gridTiles(std::span<const std::uint8_t> file) {
    const std::optional<Derived> derived = derivedPrimary(file);
    if (!derived || derived->type != fourcc("grid")) return std::nullopt;
    Cursor cursor(derived->description);
    cursor.read(2);  // version, flags
    const std::uint32_t rows = cursor.u8() + 1;
    const std::uint32_t columns = cursor.u8() + 1;
    if (cursor.failed()) return std::nullopt;
    const std::optional<std::uint32_t> tile = firstDerivedFrom(derived->meta, derived->item);
    if (!tile) return std::nullopt;
    const std::optional<CanvasSize> extent = itemExtent(derived->meta, *tile);
    if (!extent) return std::nullopt;
    return GridTiles{columns, rows, *extent};
}

}  // namespace formats::heif
