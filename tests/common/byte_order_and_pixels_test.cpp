// Byte order, 16-bit pixel packing and saturation of the shared module.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/byte_order.h"
#include "common/pixel_packing.h"
#include "common/saturate.h"

namespace {

// Checks the shared helpers for byte order, 16-bit pixels and saturation against values worked out
// by hand. Loads and stores are tried at odd addresses and compared byte by byte, pixel
// conversions are also run over their whole input range, and saturation is tried just outside the
// 32-bit limits and far beyond them.
TEST(ByteOrder, LoadsAndStoresPutTheBytesInTheStatedOrderAtAnyAddress) {
    // Odd offsets: the helpers must not need alignment.
    uint8_t b[9] = {0, 0x81, 0x02, 0x83, 0x04, 0, 0, 0, 0};
    EXPECT_EQ(LoadBigEndian16(b + 1), 0x8102);
    EXPECT_EQ(LoadBigEndian24(b + 1), 0x810283u);
    EXPECT_EQ(LoadBigEndian32(b + 1), 0x81028304u);
    // 0x8102 is 33026, and 33026 - 65536 = -32510.
    EXPECT_EQ(LoadBigEndianSigned16(b + 1), int16_t(-32510));
    EXPECT_EQ(LoadBigEndianSigned32(b + 1), int32_t(0x81028304u));
    EXPECT_EQ(LoadLittleEndian16(b + 1), 0x0281);
    EXPECT_EQ(LoadLittleEndian32(b + 1), 0x04830281u);
    EXPECT_EQ(LoadLittleEndianSigned16(b + 2), int16_t(0x8302));
    EXPECT_EQ(LoadLittleEndianSigned32(b + 1), int32_t(0x04830281));

    uint8_t o[5] = {};
    StoreBigEndian32(o + 1, 0xA1B2C3D4u);
    // The byte before the target must stay untouched.
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[1], 0xA1);
    EXPECT_EQ(o[4], 0xD4);
    StoreLittleEndian32(o + 1, 0xA1B2C3D4u);
    EXPECT_EQ(o[1], 0xD4);
    EXPECT_EQ(o[4], 0xA1);
    StoreBigEndian16(o + 1, 0x1234);
    EXPECT_EQ(o[1], 0x12);
    EXPECT_EQ(o[2], 0x34);
    StoreLittleEndian16(o + 3, 0x1234);
    EXPECT_EQ(o[3], 0x34);
    EXPECT_EQ(o[4], 0x12);

    // The native helpers are checked by round trip only, because their byte layout depends on the
    // host.
    StoreNative32(o + 1, 0xCAFEF00Du);
    EXPECT_EQ(LoadNative32(o + 1), 0xCAFEF00Du);
    StoreNative16(o + 1, 0xBEEF);
    EXPECT_EQ(LoadNative16(o + 1), 0xBEEF);
}

TEST(ByteOrder, ValuesInMemoryOrderHaveTheirBytesWhereTheOrderSays) {
    // These are numbers whose bytes in memory have the named order. On a little-endian host big is
    // 0x3412 and little stays 0x1234.
    const uint16_t big = InBigEndianOrder16(0x1234), little = InLittleEndianOrder16(0x1234);
    uint8_t b[2], l[2];
    StoreNative16(b, big);
    StoreNative16(l, little);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(l[0], 0x34);
    EXPECT_EQ(l[1], 0x12);
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
    EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
}

// Green grows from five bits to six by repeating its lowest bit, so 00001 becomes 000011 and 11111
// becomes 111111. Dropping that added bit gives the old value back.
TEST(PixelPacking, WideningRepeatsGreensLowestBitAndNarrowingUndoesIt) {
    struct Case {
        uint16_t v555, v565;
    };
    const Case cases[] = {
        {0x0000, 0x0000},   // black stays black
        {0x7FFF, 0xFFFF},   // white stays white
        {0x03E0, 0x07E0},   // full green reaches 63
        {0x0020, 0x0060},   // green 1 -> 3
        {0x0040, 0x0080},   // green 2 -> 4
        {0x7C00, 0xF800},   // red
        {0x001F, 0x001F},   // blue
        {0x8000, 0x0000},   // bit 15 is not colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v555);
        EXPECT_EQ(Widen555To565(c.v555), c.v565);
    }
    // Stops below 0x8000 because widening drops bit 15, which narrowing cannot restore.
    for (uint32_t v = 0; v < 0x8000; ++v) ASSERT_EQ(Narrow565To555(Widen555To565(v)), v);
}

TEST(PixelPacking, ChannelsPackToTheirTopFiveBitsAndExpandToFullRange) {
    EXPECT_EQ(Pack555(255, 255, 255), 0x7FFF);
    EXPECT_EQ(Pack555(0xF8, 0, 0), 0x7C00);
    // Each channel loses its low three bits: 0x07 becomes 0, and 0x08 becomes 1 in the green
    // field, which starts at bit 5.
    EXPECT_EQ(Pack555(0x07, 0x08, 0x07), 0x0020);
    EXPECT_EQ(Expand5To8(31), 255);
    EXPECT_EQ(Expand5To8(0), 0);
    // The top bits are repeated below the field: 16 << 3 is 0x80, and 16 >> 2 adds 4.
    EXPECT_EQ(Expand5To8(16), 0x84);
    EXPECT_EQ(Expand6To8(63), 255);
    // Six bits work likewise: 32 << 2 is 0x80, and 32 >> 4 adds 2.
    EXPECT_EQ(Expand6To8(32), 0x82);
    for (uint32_t c = 0; c < 32; ++c) ASSERT_EQ(Expand5To8(c) >> 3, c);
}

TEST(Saturate, ValuesOutsideThirtyTwoBitsStopAtTheEnds) {
    EXPECT_EQ(SaturateToInt32(int64_t{INT32_MAX} + 1), INT32_MAX);
    EXPECT_EQ(SaturateToInt32(int64_t{INT32_MIN} - 1), INT32_MIN);
    EXPECT_EQ(SaturateToInt32(int64_t{-5}), -5);
    // The low 64 bits of this value are all zero, so narrowing it to int64_t before the comparison
    // would give 0.
    EXPECT_EQ(SaturateToInt32(static_cast<__int128>(1) << 100), INT32_MAX);
    EXPECT_EQ(SaturateToInt32(-(static_cast<__int128>(1) << 100)), INT32_MIN);
    // A double holds this value exactly, half a unit above the largest result.
    EXPECT_EQ(SaturateToInt32(2147483647.5), INT32_MAX);
    EXPECT_EQ(SaturateToInt32(-2147483649.0), INT32_MIN);
    EXPECT_EQ(SaturateToInt32(-1.75), -1);   // towards zero
    EXPECT_EQ(SaturateToInt32(std::numeric_limits<double>::infinity()), INT32_MAX);
    // NaN compares false with both limits, so clamping alone would not settle it.
    EXPECT_EQ(SaturateToInt32(std::nan("")), 0);
}

}  // namespace
