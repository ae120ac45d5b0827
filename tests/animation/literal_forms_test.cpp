// The literal and run forms that draw several pixels at a time (SSE2, byte
// shuffles and AVX2 on x86-64, word loads elsewhere) against the unit-by-unit
// form they stand for: every direct-colour source into every destination
// they serve, every length up to past two steps of sixteen units, at
// unaligned places, with nothing written past the literal.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/raster/animation/animation_literals.h"

using namespace rle_pixels;

namespace {

// A literal form: draws n units at s as n pixels at o.
template <class Dst>
using Form = void (*)(const Dst& dst, uint8_t* o, const uint8_t* s, int32_t n);

template <class Src, class Dst>
void ExpectFormSameAsUnitByUnit(const char* name, Form<Dst> form) {
    const RleInstance instance{};
    const Dst dst(instance);
    std::mt19937 random(static_cast<unsigned>(Src::kUnitBytes * 100 + Dst::kBytes));
    for (int32_t n = 0; n <= 41; ++n) {
        // One spare byte before the units (as the code byte before a
        // literal) and a few after, all random.
        std::vector<uint8_t> source(static_cast<size_t>(n) * Src::kUnitBytes + 20);
        for (uint8_t& b : source) b = static_cast<uint8_t>(random());
        const uint8_t* units = source.data() + 1;
        const size_t bytes = static_cast<size_t>(n) * Dst::kBytes;
        std::vector<uint8_t> fast(bytes + 24, 0xA5);
        std::vector<uint8_t> plain(bytes + 24, 0xA5);
        form(dst, fast.data() + 3, units, n);
        ConvertUnits<Src>(dst, plain.data() + 3, units, n);
        ASSERT_EQ(fast, plain) << name << " " << n;
    }
}

// The form the drawers use, and each form it chooses among by the
// processor where there are several: the ones this processor cannot run
// are left out.
template <class Src, class Dst>
void ExpectSameAsUnitByUnit(const char* name) {
    ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst& d, uint8_t* o, const uint8_t* s, int32_t n) {
        DrawLiteral<Src>(d, o, s, n);
    });
#if VMK_RASTER_SSE2
    if constexpr (IsDest32<Dst>::value && std::is_same_v<Src, Source16>) {
        ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst& d, uint8_t* o, const uint8_t* s, int32_t n) {
            const int32_t done = literals::Rgb16To32Vector<Dst>(o, s, n);
            ConvertUnits<Src>(d, o + 4 * done, s + 2 * done, n - done);
        });
#if VMK_RASTER_AVX2
        if (raster_simd::kHaveAvx2) {
            ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst& d, uint8_t* o, const uint8_t* s, int32_t n) {
                const int32_t done = literals::Rgb16To32Wide<Dst>(o, s, n);
                ConvertUnits<Src>(d, o + 4 * done, s + 2 * done, n - done);
            });
        }
#endif
    }
    if constexpr ((std::is_same_v<Dst, Dest555BigEndian> || std::is_same_v<Dst, Dest555LittleEndian>) &&
                  std::is_same_v<Src, Source16>) {
        ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst& d, uint8_t* o, const uint8_t* s, int32_t n) {
            const int32_t done = literals::Rgb16To555Vector<std::is_same_v<Dst, Dest555BigEndian>>(o, s, n);
            ConvertUnits<Src>(d, o + 2 * done, s + 2 * done, n - done);
        });
    }
    if constexpr (std::is_same_v<Dst, Dest565LittleEndian> && std::is_same_v<Src, Source16>) {
        ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst& d, uint8_t* o, const uint8_t* s, int32_t n) {
            const int32_t done = literals::Rgb16To565Vector(o, s, n);
            ConvertUnits<Src>(d, o + 2 * done, s + 2 * done, n - done);
        });
#if VMK_RASTER_AVX2
        if (raster_simd::kHaveAvx2) {
            ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst& d, uint8_t* o, const uint8_t* s, int32_t n) {
                const int32_t done = literals::Rgb16To565Wide(o, s, n);
                ConvertUnits<Src>(d, o + 2 * done, s + 2 * done, n - done);
            });
        }
#endif
    }
#endif
    if constexpr (literals::kLittleEndian && IsDest32<Dst>::value && std::is_same_v<Src, Source24>) {
        ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst& d, uint8_t* o, const uint8_t* s, int32_t n) {
            literals::Rgb24To32(d, o, s, n);
        });
#if VMK_RASTER_SSSE3
        if (literals::kHaveSsse3) {
            ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst& d, uint8_t* o, const uint8_t* s, int32_t n) {
                literals::Rgb24To32Shuffled(d, o, s, n);
            });
        }
#endif
    }
    if constexpr (literals::kLittleEndian && IsDest32<Dst>::value && std::is_same_v<Src, Source32>) {
        ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst&, uint8_t* o, const uint8_t* s, int32_t n) {
            literals::Argb32To32<Dst>(o, s, n);
        });
#if VMK_RASTER_SSSE3
        if (literals::kHaveSsse3) {
            ExpectFormSameAsUnitByUnit<Src, Dst>(name, [](const Dst&, uint8_t* o, const uint8_t* s, int32_t n) {
                literals::Argb32To32Shuffled<Dst>(o, s, n);
            });
        }
#endif
    }
}

TEST(LiteralForms, EveryDirectColourPairMatchesTheUnitByUnitForm) {
    ExpectSameAsUnitByUnit<Source16, DestArgb>("16 ARGB");
    ExpectSameAsUnitByUnit<Source16, DestBgra>("16 BGRA");
    ExpectSameAsUnitByUnit<Source16, DestAbgr>("16 ABGR");
    ExpectSameAsUnitByUnit<Source16, DestRgba>("16 RGBA");
    ExpectSameAsUnitByUnit<Source16, Dest565LittleEndian>("16 L565");
    ExpectSameAsUnitByUnit<Source16, Dest555BigEndian>("16 16");
    ExpectSameAsUnitByUnit<Source16, Dest555LittleEndian>("16 L555");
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

// Every 5-5-5 value, not only the random ones: the vector forms widen the
// channels with multiplies whose rounding must hold for each of them.
template <class Dst>
void ExpectEverySixteenBitValueAsUnitByUnit(const char* name) {
    const RleInstance instance{};
    const Dst dst(instance);
    // Both values of the spare bit 15.
    constexpr int32_t kUnits = 0x10000;
    std::vector<uint8_t> units(kUnits * 2);
    for (int32_t v = 0; v < kUnits; ++v) {
        units[2 * v] = static_cast<uint8_t>(v >> 8);
        units[2 * v + 1] = static_cast<uint8_t>(v);
    }
    std::vector<uint8_t> fast(static_cast<size_t>(kUnits) * Dst::kBytes);
    std::vector<uint8_t> plain(fast.size());
    DrawLiteral<Source16>(dst, fast.data(), units.data(), kUnits);
    ConvertUnits<Source16>(dst, plain.data(), units.data(), kUnits);
    ASSERT_EQ(fast, plain) << name;
}

TEST(LiteralForms, EverySixteenBitValueMatchesTheUnitByUnitForm) {
    ExpectEverySixteenBitValueAsUnitByUnit<DestArgb>("ARGB");
    ExpectEverySixteenBitValueAsUnitByUnit<DestBgra>("BGRA");
    ExpectEverySixteenBitValueAsUnitByUnit<DestAbgr>("ABGR");
    ExpectEverySixteenBitValueAsUnitByUnit<DestRgba>("RGBA");
    ExpectEverySixteenBitValueAsUnitByUnit<Dest565LittleEndian>("L565");
    ExpectEverySixteenBitValueAsUnitByUnit<Dest555BigEndian>("16");
    ExpectEverySixteenBitValueAsUnitByUnit<Dest555LittleEndian>("L555");
}

// Runs drawn with wide, overlapping stores against one store a pixel: every
// length up to past three vectors, at every offset within a vector, with
// nothing written outside the run.
template <class Pixel>
void ExpectFillSameAsPixelByPixel(Pixel px) {
    for (int32_t n = 0; n <= 50; ++n) {
        for (size_t offset = 0; offset < 16; offset += sizeof(Pixel) / 2) {
            std::vector<uint8_t> fast(static_cast<size_t>(n) * sizeof(Pixel) + 48, 0xA5);
            std::vector<uint8_t> plain(fast);
            FillPixels(fast.data() + 16 + offset, px, n);
            for (int32_t i = 0; i < n; ++i) Store(plain.data() + 16 + offset + i * sizeof(Pixel), px);
            ASSERT_EQ(fast, plain) << sizeof(Pixel) << " bytes, " << n << " at " << offset;
        }
    }
}

TEST(LiteralForms, RunFillsMatchThePixelByPixelForm) {
    ExpectFillSameAsPixelByPixel<uint16_t>(0x1234);
    ExpectFillSameAsPixelByPixel<uint32_t>(0x89ABCDEFu);
}

// The 5-6-5 form of a 5-5-5 value: red and green widen by one bit at the
// bottom of green, which repeats green's lowest bit.
TEST(LiteralForms, FiveSixFiveOfEveryFiveFiveFiveValue) {
    for (uint32_t v = 0; v < 0x8000; ++v) {
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        const uint32_t expected = (r << 11) | (((g << 1) | (g & 1)) << 5) | b;
        ASSERT_EQ(Widen555To565(static_cast<uint16_t>(v)), expected) << v;
    }
}

}  // namespace
