// Colour tables: reading and making table handles, the default tables of
// every depth, seeds.
//
// Default tables (their id and seed is the depth code):
//   1, 33   white, black.
//   2, 34   white, 0xAAAA grey, 0x5555 grey, black (the 2-bit colour table is
//           the grey ramp: four colours are better spent on lightness).
//   4       white, yellow, orange, red, magenta, purple, blue, cyan, green,
//           dark green, brown, tan, light grey, grey, dark grey, black.
//   36      sixteen greys, white to black in steps of 0x1111.
//   8       the 6 x 6 x 6 colour cube (components 0, 0x3333, ... 0xFFFF) from
//           white at index 0 down to its darkest blue at 214 (red slowest,
//           blue fastest), then ramps of ten reds, ten greens, ten blues and
//           ten greys over the levels the cube lacks (0xEEEE, 0xDDDD, 0xBBBB,
//           0xAAAA, 0x8888, 0x7777, 0x5555, 0x4444, 0x2222, 0x1111), and black
//           at 255.
//   40      256 greys: index i is (255 - i) x 257 in every component.
// Every grey table, and the colour ones, run from white at index 0 to black
// at the last index, as stored files expect.
#include <array>

#include "host/imaging_hooks.h"
#include "host/imaging_internal.h"
#include "platform/memory.h"

namespace host::imaging {
namespace {

RGBColorRecord Grey(uint16_t level) { return {level, level, level}; }

Palette GreyRamp(int count) {
    Palette p;
    for (int i = 0; i < count; ++i) {
        p.push_back(Grey(static_cast<uint16_t>(65535 - i * (65535 / (count - 1)))));
    }
    return p;
}

Palette SixteenColors() {
    return {
        {0xFFFF, 0xFFFF, 0xFFFF},   // white
        {0xFFFF, 0xFFFF, 0x0000},   // yellow
        {0xFFFF, 0x8000, 0x0000},   // orange
        {0xFFFF, 0x0000, 0x0000},   // red
        {0xFFFF, 0x0000, 0xFFFF},   // magenta
        {0x8000, 0x0000, 0xC000},   // purple
        {0x0000, 0x0000, 0xFFFF},   // blue
        {0x0000, 0xFFFF, 0xFFFF},   // cyan
        {0x0000, 0xFFFF, 0x0000},   // green
        {0x0000, 0x8000, 0x0000},   // dark green
        {0x8000, 0x4000, 0x0000},   // brown
        {0xC000, 0xA000, 0x7000},   // tan
        {0xC000, 0xC000, 0xC000},   // light grey
        {0x8000, 0x8000, 0x8000},   // grey
        {0x4000, 0x4000, 0x4000},   // dark grey
        {0x0000, 0x0000, 0x0000},   // black
    };
}

Palette CubeAndRamps() {
    Palette p;
    for (int r = 5; r >= 0; --r) {
        for (int g = 5; g >= 0; --g) {
            for (int b = 5; b >= 0; --b) {
                if (r == 0 && g == 0 && b == 0) continue;   // black closes the table
                p.push_back({uint16_t(r * 0x3333), uint16_t(g * 0x3333), uint16_t(b * 0x3333)});
            }
        }
    }
    static constexpr std::array<uint16_t, 10> kRampLevels = {
        0xEEEE, 0xDDDD, 0xBBBB, 0xAAAA, 0x8888, 0x7777, 0x5555, 0x4444, 0x2222, 0x1111};
    for (uint16_t v : kRampLevels) p.push_back({v, 0, 0});
    for (uint16_t v : kRampLevels) p.push_back({0, v, 0});
    for (uint16_t v : kRampLevels) p.push_back({0, 0, v});
    for (uint16_t v : kRampLevels) p.push_back(Grey(v));
    p.push_back(Grey(0));
    return p;
}

}  // namespace

const Palette& DefaultPalette(int32_t id) {
    static const Palette kNone;
    static const Palette kTwo = GreyRamp(2);
    static const Palette kFour = GreyRamp(4);
    static const Palette kSixteen = SixteenColors();
    static const Palette kSixteenGreys = GreyRamp(16);
    static const Palette k256 = CubeAndRamps();
    static const Palette k256Greys = GreyRamp(256);
    switch (id) {
        case 1: case 33: return kTwo;
        case 2: case 34: return kFour;
        case 4: return kSixteen;
        case 36: return kSixteenGreys;
        case 8: return k256;
        case 40: return k256Greys;
        default: return kNone;
    }
}

bool ReadColorTable(Handle table, ColorTableContents* out) {
    if (table == nullptr) return false;
    const Size size = HandleGetSize(table);
    if (MemLastError() != noErr || size < kColorTableHeaderSize || *table == nullptr) return false;
    const uint8_t* bytes = *table;
    const uint16_t countMinusOne = LoadNative16(bytes + ColorTableOffsets::kCountMinusOne);
    const size_t count = countMinusOne == 0xFFFF ? 0 : size_t(countMinusOne) + 1;
    if (size_t(size) < kColorTableHeaderSize + count * ColorTableOffsets::kEntrySize) return false;
    out->seed = LoadNative32(bytes + ColorTableOffsets::kSeed);
    out->flags = LoadNative16(bytes + ColorTableOffsets::kFlags);
    out->colors.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + kColorTableHeaderSize + i * ColorTableOffsets::kEntrySize;
        out->colors[i] = {LoadNative16(e + 2), LoadNative16(e + 4), LoadNative16(e + 6)};
    }
    return true;
}

OSErr NewColorTable(const ColorTableContents& contents, Handle* out) {
    *out = nullptr;
    const size_t count = contents.colors.size();
    if (count > 0x10000) return ErrBadParameter;
    Handle h = HandleAlloc(Size(kColorTableHeaderSize + count * ColorTableOffsets::kEntrySize));
    if (h == nullptr) return MemLastError();
    uint8_t* bytes = *h;
    StoreNative32(bytes + ColorTableOffsets::kSeed, contents.seed);
    StoreNative16(bytes + ColorTableOffsets::kFlags, contents.flags);
    StoreNative16(bytes + ColorTableOffsets::kCountMinusOne, uint16_t(count == 0 ? 0xFFFF : count - 1));
    for (size_t i = 0; i < count; ++i) {
        uint8_t* e = bytes + kColorTableHeaderSize + i * ColorTableOffsets::kEntrySize;
        StoreNative16(e, uint16_t(i));
        StoreNative16(e + 2, contents.colors[i].red);
        StoreNative16(e + 4, contents.colors[i].green);
        StoreNative16(e + 6, contents.colors[i].blue);
    }
    *out = h;
    return noErr;
}

}  // namespace host::imaging

using namespace host::imaging;

void ColorTableFree(Handle table) {
    if (table != nullptr) HandleFree(table);
}

uint32_t ColorTableSeedNew() {
    static uint32_t next = kFirstColorTableSeed;
    if (next < kFirstColorTableSeed) next = kFirstColorTableSeed;   // after a wrap
    return next++;
}

OSErr host::NewDefaultColorTable(int32_t id, Handle* outTable) {
    if (outTable == nullptr) return ErrBadParameter;
    *outTable = nullptr;
    if (!IsDefaultColorTableId(id)) return ErrNoColorTable;
    ColorTableContents contents;
    contents.seed = uint32_t(id);
    contents.colors = DefaultPalette(id);
    return NewColorTable(contents, outTable);
}
