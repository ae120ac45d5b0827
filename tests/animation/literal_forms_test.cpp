// The literal forms that draw several pixels at a time (SSE2 on x86-64,
// word loads elsewhere) against the unit-by-unit form they stand for: every
// direct-colour source into every destination they serve, every length up
// to past two vectors, at unaligned places, with nothing written past the
// literal.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/raster/animation/animation_literals.h"

using namespace rle_pixels;

namespace {

template <class Src, class Dst>
void ExpectSameAsUnitByUnit(const char* name) {
    const RleInstance instance{};
    const Dst dst(instance);
    std::mt19937 random(static_cast<unsigned>(Src::kUnitBytes * 100 + Dst::kBytes));
    for (int32_t n = 0; n <= 37; ++n) {
        // One spare byte before the units (as the code byte before a
        // literal) and a few after, all random.
        std::vector<uint8_t> source(static_cast<size_t>(n) * Src::kUnitBytes + 20);
        for (uint8_t& b : source) b = static_cast<uint8_t>(random());
        const uint8_t* units = source.data() + 1;
        const size_t bytes = static_cast<size_t>(n) * Dst::kBytes;
        std::vector<uint8_t> fast(bytes + 24, 0xA5);
        std::vector<uint8_t> plain(bytes + 24, 0xA5);
        DrawLiteral<Src>(dst, fast.data() + 3, units, n);
        ConvertUnits<Src>(dst, plain.data() + 3, units, n);
        ASSERT_EQ(fast, plain) << name << " " << n;
    }
}

TEST(LiteralForms, EveryDirectColourPairMatchesTheUnitByUnitForm) {
    ExpectSameAsUnitByUnit<Source16, DestArgb>("16 ARGB");
    ExpectSameAsUnitByUnit<Source16, DestBgra>("16 BGRA");
    ExpectSameAsUnitByUnit<Source16, DestAbgr>("16 ABGR");
    ExpectSameAsUnitByUnit<Source16, DestRgba>("16 RGBA");
    ExpectSameAsUnitByUnit<Source16, Dest565LittleEndian>("16 L565");
    ExpectSameAsUnitByUnit<Source16, Dest555BigEndian>("16 16");
    ExpectSameAsUnitByUnit<Source24, DestArgb>("24 ARGB");
    ExpectSameAsUnitByUnit<Source24, DestBgra>("24 BGRA");
    ExpectSameAsUnitByUnit<Source24, DestAbgr>("24 ABGR");
    ExpectSameAsUnitByUnit<Source24, DestRgba>("24 RGBA");
    ExpectSameAsUnitByUnit<Source24, Dest565LittleEndian>("24 L565");
    ExpectSameAsUnitByUnit<Source32, DestArgb>("32 ARGB");
    ExpectSameAsUnitByUnit<Source32, DestBgra>("32 BGRA");
    ExpectSameAsUnitByUnit<Source32, DestAbgr>("32 ABGR");
    ExpectSameAsUnitByUnit<Source32, DestRgba>("32 RGBA");
}

// The 5-6-5 form of a 5-5-5 value: red and green widen by one bit at the
// bottom of green, which repeats green's lowest bit.
TEST(LiteralForms, FiveSixFiveOfEveryFiveFiveFiveValue) {
    for (uint32_t v = 0; v < 0x8000; ++v) {
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        const uint32_t expected = (r << 11) | (((g << 1) | (g & 1)) << 5) | b;
        ASSERT_EQ(To565(static_cast<uint16_t>(v)), expected) << v;
    }
}

}  // namespace
