// Tests of colour translation tables, inverse tables, ColorToIndex and the
// current destination. Tables are read back the way the decompress loops
// index them: per source index (Graphics workers, Blit, Animation 8-bit
// loops) and by the 14-bit colour key with its dither candidates (Animation
// 16/24-bit into 8-bit loops, the vector codec's indexed blend and gradients).
#include <array>
#include <cmath>

#include "host/imaging_hooks.h"
#include "imaging_test_support.h"

namespace {

using namespace imaging_test;

RGBColorRecord Rgb8(int r, int g, int b) { return {uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)}; }

// A source palette with a colour in every channel byte position.
const std::vector<RGBColorRecord> kSource = {Rgb8(0x11, 0x22, 0x33), Rgb8(0xFF, 0x80, 0x00),
                                             Rgb8(0, 0, 0), Rgb8(0xFF, 0xFF, 0xFF)};

class ColorTranslation : public LeakCheckedTest {
protected:
    void MakeFor(const PixelMapRecord& destination, Handle source, OwnedHandle* table, uint32_t* flags) {
        host::CurrentDestinationScope scope(&destination);
        ASSERT_EQ(ColorTranslationTableMake(source, 0, table->out(), 0, flags), noErr);
    }
};

// The pixel bytes a Graphics worker draws for index i (its side of the contract:
// which parts of the entry it takes for each destination format).
std::vector<uint8_t> GraphicsPixel(Handle t, size_t i, PixelFormat format) {
    const uint32_t e = Entry(t, i);
    const uint16_t v = uint16_t(e & 0xFFFF);
    const uint8_t r = uint8_t(e >> 16), g = uint8_t(e >> 8), b = uint8_t(e);
    switch (format) {
        case kPixelDepth16: return {uint8_t(v >> 8), uint8_t(v)};
        case kPixelFormatL555: return {uint8_t(v), uint8_t(v >> 8)};
        case kPixelFormatL565: {
            const uint16_t rr = (v >> 10) & 31, gg = (v >> 5) & 31, bb = v & 31;
            const uint16_t p = uint16_t(rr << 11 | (gg << 1 | (gg & 1)) << 5 | bb);
            return {uint8_t(p), uint8_t(p >> 8)};
        }
        case kPixelDepth32: return {0xFF, r, g, b};
        case kPixelFormatABGR: return {0xFF, b, g, r};
        case kPixelFormatBGRA: return {b, g, r, 0xFF};
        case kPixelFormatRGBA: return {r, g, b, 0xFF};
        default: return {};
    }
}

// What the destination format's pixel of colour c is, from the formats' definitions.
std::vector<uint8_t> ExpectedPixel(const RGBColorRecord& c, PixelFormat format) {
    const uint8_t r = uint8_t(c.red >> 8), g = uint8_t(c.green >> 8), b = uint8_t(c.blue >> 8);
    const uint16_t v555 = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    switch (format) {
        case kPixelDepth16: return {uint8_t(v555 >> 8), uint8_t(v555)};
        case kPixelFormatL555: return {uint8_t(v555), uint8_t(v555 >> 8)};
        case kPixelFormatL565: {
            const uint16_t g6 = uint16_t(((g >> 3) << 1) | ((g >> 3) & 1));
            const uint16_t p = uint16_t((r >> 3) << 11 | g6 << 5 | (b >> 3));
            return {uint8_t(p), uint8_t(p >> 8)};
        }
        case kPixelDepth32: return {0xFF, r, g, b};
        case kPixelFormatABGR: return {0xFF, b, g, r};
        case kPixelFormatBGRA: return {b, g, r, 0xFF};
        case kPixelFormatRGBA: return {r, g, b, 0xFF};
        default: return {};
    }
}

TEST_F(ColorTranslation, PerIndexEntriesDrawEachDirectFormatAsTheWorkersRead) {
    for (PixelFormat format : {PixelFormat(kPixelDepth16), kPixelFormatL555, kPixelFormatL565, PixelFormat(kPixelDepth32),
                               kPixelFormatABGR, kPixelFormatBGRA, kPixelFormatRGBA}) {
        SCOPED_TRACE(testing::Message() << std::hex << format);
        OwnedHandle source(NewTable(kSource));
        OwnedHandle table;
        uint32_t flags = 0;
        const int16_t size = PixelFormatBitsPerPixel(format) == 16 ? 16 : 32;
        MakeFor(Destination(format, size), source.get(), &table, &flags);
        EXPECT_EQ(flags, kTranslationNeeded);
        ASSERT_EQ(table.size(), kTranslationTableHeaderSize + 256 * 4);
        EXPECT_EQ(U32At(table.bytes() + 8), 256u);
        for (size_t i = 0; i < kSource.size(); ++i) {
            EXPECT_EQ(GraphicsPixel(table.get(), i, format), ExpectedPixel(kSource[i], format)) << i;
            if (size == 16) {
                // A one-colour run writes the whole entry as two pixels.
                EXPECT_EQ(Entry(table.get(), i) >> 16, Entry(table.get(), i) & 0xFFFF);
                EXPECT_EQ(Entry(table.get(), i) & 0x80008000u, 0u);
            } else {
                EXPECT_EQ(Entry(table.get(), i) >> 24, 0u);
            }
        }
        // Indices the source table lacks draw black.
        EXPECT_EQ(Entry(table.get(), 200), 0u);
    }
}

TEST_F(ColorTranslation, GraphicsEdgeCaseEntry0x00112233) {
    // Index 7 with entry 0x00112233 draws FF 33 22 11 on 'ABGR', 33 22 11 FF
    // on 'BGRA', FF 11 22 33 on 32, 11 22 33 FF on 'RGBA'.
    std::vector<RGBColorRecord> colors(8, Rgb8(0, 0, 0));
    colors[7] = Rgb8(0x11, 0x22, 0x33);
    OwnedHandle source(NewTable(colors));
    OwnedHandle table;
    uint32_t flags;
    MakeFor(Destination(kPixelFormatABGR, 32), source.get(), &table, &flags);
    EXPECT_EQ(Entry(table.get(), 7), 0x00112233u);
    EXPECT_EQ(GraphicsPixel(table.get(), 7, kPixelFormatABGR), (std::vector<uint8_t>{0xFF, 0x33, 0x22, 0x11}));
}

TEST_F(ColorTranslation, BlitEightToThirtyTwoStoresTheEntry) {
    // Blit stores T[a] as the 32-bit pixel of a 32-bit destination word.
    OwnedHandle source(NewTable(kSource));
    OwnedHandle table;
    uint32_t flags;
    MakeFor(Destination(0, 32), source.get(), &table, &flags);   // format 0: by the pixel size
    EXPECT_EQ(U32At(table.bytes()), kPixelDepth32);
    EXPECT_EQ(Entry(table.get(), 1), 0x00FF8000u);
}

TEST_F(ColorTranslation, IntoTheSameIndexedTableIsTheIdentity) {
    // Two equal colours: each index keeps itself.
    const std::vector<RGBColorRecord> colors = {Rgb8(0, 0, 0), Rgb8(9, 9, 9), Rgb8(0, 0, 0), Rgb8(255, 0, 0)};
    OwnedHandle source(NewTable(colors));
    OwnedHandle destinationTable(NewTable(colors));
    OwnedHandle table;
    uint32_t flags = 123;
    MakeFor(Destination(8, 8, destinationTable.get()), source.get(), &table, &flags);
    EXPECT_EQ(flags, 0u);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(Entry(table.get(), i), i * 0x01010101u) << i;   // indices beyond the table keep themselves
    }
}

TEST_F(ColorTranslation, IntoTheDefaultEightBitTableFindsTheNearestIndex) {
    // Colours of the cube have their own index: 215 - (36 r + 6 g + b) for
    // levels r, g, b of 0x3333; a colour near one of them goes to it.
    const std::vector<RGBColorRecord> colors = {{0x3333, 0x6666, 0x9999}, {0xFFFF, 0, 0},
                                                {0x3000, 0x6800, 0x9900}, {0, 0, 0}};
    OwnedHandle source(NewTable(colors));
    OwnedHandle table;
    uint32_t flags = 0;
    MakeFor(Destination(8, 8), source.get(), &table, &flags);
    EXPECT_EQ(flags, kTranslationNeeded);
    EXPECT_EQ(U32At(table.bytes() + 4), 8u);   // the default table's seed
    const uint32_t expected[] = {215 - (36 + 12 + 3), 215 - 180, 215 - (36 + 12 + 3), 255};
    for (size_t i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(EntryByte(table.get(), i, k), expected[i]) << i;
    }
}

TEST_F(ColorTranslation, GreyAndShallowDestinations) {
    // An 8-bit grey destination without a table of its own uses the grey ramp.
    const std::vector<RGBColorRecord> colors = {Rgb8(0x80, 0x80, 0x80), Rgb8(0, 0, 0), Rgb8(255, 255, 255)};
    OwnedHandle source(NewTable(colors));
    OwnedHandle grey;
    uint32_t flags;
    MakeFor(Destination(kPixelDepthGrey8, 8), source.get(), &grey, &flags);
    EXPECT_EQ(Entry(grey.get(), 0), 127 * 0x01010101u);
    EXPECT_EQ(Entry(grey.get(), 1), 255 * 0x01010101u);
    EXPECT_EQ(Entry(grey.get(), 2), 0u);

    // A 1-bit destination: white 0, black 1.
    OwnedHandle mono;
    MakeFor(Destination(1, 1), source.get(), &mono, &flags);
    EXPECT_EQ(Entry(mono.get(), 1), 0x01010101u);
    EXPECT_EQ(Entry(mono.get(), 2), 0u);
    EXPECT_EQ(flags, kTranslationNeeded);
}

TEST_F(ColorTranslation, FormatsWithoutAPixelFormGetDirectEntries) {
    // A 'yuvs' destination still gets a table (0x00RRGGBB), so that a codec
    // that has no loop for it can say so itself.
    OwnedHandle source(NewTable(kSource));
    OwnedHandle table;
    uint32_t flags;
    MakeFor(Destination(kPixelFormatYUVS, 16), source.get(), &table, &flags);
    EXPECT_EQ(Entry(table.get(), 1), 0x00FF8000u);
    EXPECT_EQ(flags, kTranslationNeeded);
}

TEST_F(ColorTranslation, RebuildsInPlaceAndResizesBetweenKinds) {
    PixelMapRecord eight = Destination(8, 8);
    host::CurrentDestinationScope scope(&eight);
    OwnedHandle source(NewTable(kSource));
    OwnedHandle table;
    ASSERT_EQ(ColorTranslationTableMake(source.get(), 0, table.out(), 0, nullptr), noErr);
    const Handle first = table.get();
    const int handles = HandlesTaken();
    ASSERT_EQ(ColorTranslationTableMake(source.get(), 0, table.out(), 0, nullptr), noErr);
    EXPECT_EQ(table.get(), first);
    EXPECT_EQ(HandlesTaken(), handles);

    ASSERT_EQ(ColorTranslationTableMake(nullptr, 0, table.out(), 0, nullptr), noErr);
    EXPECT_EQ(table.get(), first);
    EXPECT_EQ(table.size(), kTranslationTableHeaderSize + kInverseTableEntries * 4);
    EXPECT_EQ(U32At(table.bytes() + 8), uint32_t(kInverseTableEntries));
    EXPECT_EQ(HandlesTaken(), handles);
}

TEST_F(ColorTranslation, LockAndUnlock) {
    OwnedHandle table;
    OwnedHandle source(NewTable(kSource));
    MakeFor(Destination(32, 32), source.get(), &table, nullptr);
    EXPECT_EQ(ColorTranslationTableLock(table.get(), 1), noErr);
    EXPECT_EQ(HandleGetState(table.get()) & kHandleStateLocked, kHandleStateLocked);
    EXPECT_EQ(ColorTranslationTableLock(table.get(), 0), noErr);
    EXPECT_EQ(HandleGetState(table.get()) & kHandleStateLocked, 0);
    EXPECT_EQ(ColorTranslationTableLock(nullptr, 1), ErrBadParameter);
    ColorTranslationTableFree(nullptr);   // accepted
}

TEST_F(ColorTranslation, FailuresLeaveNothingBehind) {
    PixelMapRecord thirtyTwo = Destination(32, 32);
    host::CurrentDestinationScope scope(&thirtyTwo);
    OwnedHandle source(NewTable(kSource));
    uint32_t flags = 77;
    EXPECT_EQ(ColorTranslationTableMake(source.get(), 0, nullptr, 0, &flags), ErrBadParameter);
    EXPECT_EQ(flags, 0u);

    // Without a source table a direct destination has no inverse table; the
    // old table is given back.
    OwnedHandle table;
    ASSERT_EQ(ColorTranslationTableMake(source.get(), 0, table.out(), 0, nullptr), noErr);
    EXPECT_EQ(ColorTranslationTableMake(nullptr, 0, table.out(), 0, nullptr), ErrBadParameter);
    EXPECT_EQ(table.get(), nullptr);

    // A source table that claims more entries than it holds.
    OwnedHandle broken(NewTable(kSource));
    HandleSetSize(broken.get(), 8 + 8);
    EXPECT_EQ(ColorTranslationTableMake(broken.get(), 0, table.out(), 0, nullptr), ErrBadParameter);
    EXPECT_EQ(table.get(), nullptr);

    // Out of memory, for a new table and for one that must grow.
    {
        auto failing = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(ColorTranslationTableMake(source.get(), 0, table.out(), 0, &flags), ErrOutOfMemory);
        EXPECT_EQ(table.get(), nullptr);
        EXPECT_EQ(flags, 0u);
    }
    PixelMapRecord eight = Destination(8, 8);
    host::CurrentDestinationScope eightScope(&eight);
    ASSERT_EQ(ColorTranslationTableMake(source.get(), 0, table.out(), 0, nullptr), noErr);
    {
        auto failing = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(ColorTranslationTableMake(nullptr, 0, table.out(), 0, nullptr), ErrOutOfMemory);
        EXPECT_EQ(table.get(), nullptr);
    }
}

// ---- Inverse tables ----------------------------------------------------------------------

// The ordered pattern of the run-length loops: byte P[line mod 4][column mod 4].
constexpr int kLatin[4][4] = {{0, 1, 2, 3}, {3, 0, 1, 2}, {1, 2, 3, 0}, {2, 3, 0, 1}};

class ColorInverseTable : public LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        ASSERT_EQ(host::NewDefaultColorTable(8, palette_.out()), noErr);
        colors_ = ReadTable(palette_.get()).colors;
        destination_ = Destination(8, 8, palette_.get());
        host::CurrentDestinationScope scope(&destination_);
        uint32_t flags = 55;
        ASSERT_EQ(ColorTranslationTableMake(nullptr, 0, table_.out(), 0, &flags), noErr);
        EXPECT_EQ(flags, 0u);
    }
    void TearDown() override {
        table_.reset();
        palette_.reset();
        LeakCheckedTest::TearDown();
    }
    // Mean colour of the pixels a pattern draws for one flat colour.
    std::array<double, 3> Mean(const std::vector<uint8_t>& pixels) const {
        std::array<double, 3> m{};
        for (uint8_t p : pixels) {
            m[0] += colors_[p].red;
            m[1] += colors_[p].green;
            m[2] += colors_[p].blue;
        }
        for (double& v : m) v /= double(pixels.size());
        return m;
    }

    OwnedHandle palette_;
    std::vector<RGBColorRecord> colors_;
    PixelMapRecord destination_{};
    OwnedHandle table_;
};

TEST_F(ColorInverseTable, KeysOfTheLoopsAgree) {
    // The run-length loops key a 5-5-5 pixel by v >> 1; the vector codec by
    // (r >> 11) << 9 | (g >> 11) << 4 | (b >> 12) of 16-bit channels, or by
    // (r >> 3) << 9 | (g >> 3) << 4 | (b >> 4) of 8-bit channels.
    for (uint32_t v = 0; v < 0x8000; ++v) {
        const uint32_t r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
        const uint16_t r = uint16_t(r5 << 11 | r5 << 6), g = uint16_t(g5 << 11 | g5 << 6),
                       b = uint16_t(b5 << 11 | b5 << 6);
        ASSERT_EQ(InverseTableKey(r, g, b), v >> 1);
        const uint32_t r8 = r >> 8, g8 = g >> 8, b8 = b >> 8;
        ASSERT_EQ((r8 >> 3) << 9 | (g8 >> 3) << 4 | (b8 >> 4), v >> 1);
    }
}

TEST_F(ColorInverseTable, TableColoursAreTheirOwnNearestIndex) {
    // Byte 0, the plain lookup, of the key of a cube colour (levels 0x3333
    // apart) is that colour's index: 215 - (36 r + 6 g + b), black 255.
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                const uint32_t index = r + g + b == 0 ? 255 : uint32_t(215 - (36 * r + 6 * g + b));
                const uint32_t key = InverseTableKey(uint16_t(r * 0x3333), uint16_t(g * 0x3333), uint16_t(b * 0x3333));
                EXPECT_EQ(EntryByte(table_.get(), key, 0), index) << r << g << b;
            }
        }
    }
    // White and black are exact: no dither at all.
    EXPECT_EQ(Entry(table_.get(), InverseTableKey(0xFFFF, 0xFFFF, 0xFFFF)), 0u);
    EXPECT_EQ(Entry(table_.get(), 0), 0xFFFFFFFFu);
}

TEST_F(ColorInverseTable, DitherPatternsReproduceTheColourOnAverage) {
    // Every key colour through the 4 x 4 pattern of the run-length loops and
    // the 2 x 2 pattern of the gradient filler: the mean of the drawn colours
    // lies within a fifth of the cube's step of the colour, where the plain
    // nearest colour (byte 0 alone) is up to half a step off.
    double worstLatin = 0, worstBayer = 0, worstPlain = 0;
    for (uint32_t key = 0; key < uint32_t(kInverseTableEntries); ++key) {
        const uint32_t r5 = key >> 9, g5 = (key >> 4) & 31, b4 = key & 15;
        const double target[3] = {r5 * 65535.0 / 31, g5 * 65535.0 / 31, b4 * 65535.0 / 15};
        std::vector<uint8_t> latin, bayer;
        for (int line = 0; line < 4; ++line) {
            for (int column = 0; column < 4; ++column) latin.push_back(EntryByte(table_.get(), key, kLatin[line][column]));
        }
        for (int parity = 0; parity < 2; ++parity) {
            for (int k : {0, 2}) bayer.push_back(EntryByte(table_.get(), key, k + parity));
        }
        const auto latinMean = Mean(latin);
        const auto bayerMean = Mean(bayer);
        const auto plain = Mean({EntryByte(table_.get(), key, 0)});
        for (int c = 0; c < 3; ++c) {
            worstLatin = std::max(worstLatin, std::fabs(latinMean[size_t(c)] - target[c]));
            worstBayer = std::max(worstBayer, std::fabs(bayerMean[size_t(c)] - target[c]));
            worstPlain = std::max(worstPlain, std::fabs(plain[size_t(c)] - target[c]));
        }
    }
    EXPECT_LT(worstLatin, 0x3333 / 5);
    EXPECT_LT(worstBayer, 0x3333 / 5);
    EXPECT_GT(worstPlain, 0x3333 / 3);
}

TEST_F(ColorInverseTable, MidGreyOnABlackAndWhiteDestinationAlternates) {
    PixelMapRecord mono = Destination(1, 1);
    host::CurrentDestinationScope scope(&mono);
    OwnedHandle table;
    ASSERT_EQ(ColorTranslationTableMake(nullptr, 0, table.out(), 0, nullptr), noErr);
    const uint32_t grey = InverseTableKey(0x7C00, 0x7C00, 0x7C00);
    int whites = 0;
    for (int k = 0; k < 4; ++k) whites += EntryByte(table.get(), grey, k) == 0;
    EXPECT_EQ(whites, 2);
    EXPECT_NE(EntryByte(table.get(), grey, 0), EntryByte(table.get(), grey, 1));
    EXPECT_EQ(Entry(table.get(), InverseTableKey(0xFFFF, 0xFFFF, 0xFFFF)), 0u);
    EXPECT_EQ(Entry(table.get(), 0), 0x01010101u);
}

// ---- Colour values and the current device -------------------------------------------------

class ColorToIndexTest : public LeakCheckedTest {};

TEST_F(ColorToIndexTest, PixelValuePerDestination) {
    const RGBColorRecord orange = Rgb8(0xFF, 0x80, 0x10);
    struct Case {
        PixelFormat format;
        int16_t size;
        uint32_t value;
    };
    const uint32_t v555 = (31u << 10) | (16u << 5) | 2u;
    const std::vector<Case> cases = {
        {kPixelDepth32, 32, 0x00FF8010}, {kPixelFormatBGRA, 32, 0x00FF8010}, {kPixelFormatABGR, 32, 0x00FF8010},
        {kPixelFormatRGBA, 32, 0x00FF8010}, {kPixelFormat24BG, 24, 0x00FF8010}, {0, 32, 0x00FF8010},
        {kPixelDepth16, 16, v555}, {kPixelFormatL555, 16, v555}, {kPixelFormatL565, 16, v555}, {0, 16, v555},
        {kPixelDepth8, 8, 215 - (180 + 18 + 0)},   // nearest cube colour (0xFFFF, 0x9999, 0)
        {kPixelDepthGrey8, 8, 255 - 133},           // the grey of the mean, (0xFF + 0x80 + 0x10) / 3
        {1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << std::dec << c.size);
        PixelMapRecord m = Destination(c.format, c.size);
        host::CurrentDestinationScope scope(&m);
        EXPECT_EQ(ColorToIndex(&orange), c.value);
    }
    const RGBColorRecord black{0, 0, 0};
    EXPECT_EQ(ColorToIndex(&black), 0u);   // no destination: 32-bit
    EXPECT_EQ(ColorToIndex(&orange), 0x00FF8010u);
    EXPECT_EQ(ColorToIndex(nullptr), 0u);
}

TEST_F(ColorToIndexTest, BlitFillsFromTheValue) {
    // Blit forms its fill word from the value: 'RGBA' exchanges bytes 0 and 2,
    // 'ABGR' rotates left by 8, 32 sets the top byte and byte-swaps.
    const RGBColorRecord c = Rgb8(0x11, 0x22, 0x33);
    PixelMapRecord m = Destination(kPixelFormatRGBA, 32);
    host::CurrentDestinationScope scope(&m);
    const uint32_t v = ColorToIndex(&c);
    const uint32_t rgba = (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    const uint32_t abgr = (v << 8) | (v >> 24);
    const uint32_t argb = __builtin_bswap32(v | 0xFF000000u);
    auto bytes = [](uint32_t w) {
        std::array<uint8_t, 4> b;
        std::memcpy(b.data(), &w, 4);
        return b;
    };
    EXPECT_EQ(bytes(rgba)[0], 0x11);
    EXPECT_EQ(bytes(rgba)[1], 0x22);
    EXPECT_EQ(bytes(rgba)[2], 0x33);
    EXPECT_EQ(bytes(abgr)[1], 0x33);
    EXPECT_EQ(bytes(abgr)[3], 0x11);
    EXPECT_EQ(bytes(argb), (std::array<uint8_t, 4>{0xFF, 0x11, 0x22, 0x33}));
    EXPECT_EQ(bytes(v), (std::array<uint8_t, 4>{0x33, 0x22, 0x11, 0x00}));   // 'BGRA'
}

TEST_F(ColorToIndexTest, IndexedDestinationUsesItsOwnTable) {
    OwnedHandle table(NewTable({Rgb8(0, 0, 0), Rgb8(0, 0, 200), Rgb8(250, 0, 0)}));
    PixelMapRecord m = Destination(8, 8, table.get());
    host::CurrentDestinationScope scope(&m);
    const RGBColorRecord red = Rgb8(255, 10, 10), blue = Rgb8(0, 0, 255);
    EXPECT_EQ(ColorToIndex(&red), 2u);
    EXPECT_EQ(ColorToIndex(&blue), 1u);
}

TEST_F(ColorToIndexTest, CurrentDestinationScopesNestAndTheDeviceFollows) {
    EXPECT_EQ(host::CurrentDestination(), nullptr);
    GraphicsDevice none = GraphicsDeviceGetCurrent();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->pixelMap->pixelSize, 32);
    EXPECT_EQ(none->pixelMap->colorTable, nullptr);

    OwnedHandle table(NewTable({Rgb8(0, 0, 0)}));
    PixelMapRecord outer = Destination(8, 8, table.get());
    PixelMapRecord inner = Destination(16, 16);
    {
        host::CurrentDestinationScope a(&outer);
        EXPECT_EQ(GraphicsDeviceGetCurrent()->pixelMap, &outer);
        EXPECT_EQ(GraphicsDeviceGetCurrent()->pixelMap->colorTable, table.get());
        {
            host::CurrentDestinationScope b(&inner);
            EXPECT_EQ(host::CurrentDestination(), &inner);
        }
        EXPECT_EQ(host::CurrentDestination(), &outer);
    }
    EXPECT_EQ(host::CurrentDestination(), nullptr);
}

}  // namespace
