// Colour spaces and the colour transform: packing, the per-space
// converters, conversion between codes, the classification of 'xfer'
// blocks, the channel operations and ranges, and transforms drawn through
// the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstring>
#include <vector>

#include "codecs/vector/curve_color.h"
#include "codecs/vector/curve_transform.h"
#include "platform/memory.h"
#include "tests/curve/curve_test_support.h"

namespace {

using namespace curve_test;

struct Rgb {
    uint16_t r, g, b;
};

TEST(CurveColor, UnpacksByRepeatingTheFieldBits) {
    uint16_t c[4];
    EXPECT_EQ(ColorUnpack(kColorCodePacked16, 0x7FFF, c), kColorCodeRgb);
    EXPECT_EQ(c[0], 65535);
    EXPECT_EQ(c[2], 65535);
    ColorUnpack(kColorCodePacked16, 0x0421, c);
    EXPECT_EQ(c[0], 2114);
    EXPECT_EQ(c[1], 2114);
    EXPECT_EQ(c[2], 2114);
    ColorUnpack(kColorCodePacked32, 0x00123456, c);
    EXPECT_EQ(c[0], 0x12 * 257);
    EXPECT_EQ(c[1], 0x34 * 257);
    EXPECT_EQ(c[2], 0x56 * 257);
    EXPECT_EQ(ColorPack(kColorCodePacked32, c), 0x00123456u);
    const uint16_t rgb[4] = {0xFFFF, 0x8000, 0x07FF, 0};
    EXPECT_EQ(ColorPack(kColorCodePacked16, rgb), (31u << 10) | (16u << 5));
    // Packed codes other than the two pixel codes have no fields: no shift
    // by 32 bits or more for a code of four 16-bit fields.
    EXPECT_EQ(ColorPack(0x1081, rgb), 0u);
    EXPECT_FALSE(ColorCodeSupported(0x1081));
    EXPECT_FALSE(ColorCodeSupported(0x0001 | 0x0300));
}

TEST(CurveColor, HsvHlsGrayAndCmykOfTheExamples) {
    uint16_t hsv[3];
    const struct {
        Rgb rgb;
        uint16_t hue;
    } hues[] = {{{65535, 0, 0}, 0}, {{0, 65535, 0}, 21845}, {{0, 0, 65535}, 43691}};
    for (const auto& h : hues) {
        const uint16_t rgb[3] = {h.rgb.r, h.rgb.g, h.rgb.b};
        ColorRgbToHsv(rgb, hsv);
        EXPECT_EQ(hsv[0], h.hue);
        EXPECT_EQ(hsv[1], 65535);
        EXPECT_EQ(hsv[2], 65535);
    }
    const uint16_t white[3] = {65535, 65535, 65535}, black[3] = {0, 0, 0}, gray[3] = {32768, 32768, 32768};
    EXPECT_EQ(ColorRgbToGray(white), 65535);
    uint16_t cmyk[4];
    ColorRgbToCmyk(white, cmyk);
    EXPECT_EQ(std::vector<uint16_t>(cmyk, cmyk + 4), (std::vector<uint16_t>{0, 0, 0, 0}));
    ColorRgbToCmyk(black, cmyk);
    EXPECT_EQ(std::vector<uint16_t>(cmyk, cmyk + 4), (std::vector<uint16_t>{0, 0, 0, 65535}));
    uint16_t hls[3];
    ColorRgbToHls(gray, hls);
    EXPECT_EQ(std::vector<uint16_t>(hls, hls + 3), (std::vector<uint16_t>{0, 32768, 0}));
}

// HSV and HLS against the textbook definitions in floating point (an
// independent model), and back again.
TEST(CurveColor, HsvAndHlsAgreeWithTheTextbookAndRoundTrip) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint16_t>(seed >> 8);
    };
    for (int i = 0; i < 2000; ++i) {
        const uint16_t rgb[3] = {next(), next(), next()};
        const double r = rgb[0] / 65535.0, g = rgb[1] / 65535.0, b = rgb[2] / 65535.0;
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        uint16_t hsv[3];
        ColorRgbToHsv(rgb, hsv);
        EXPECT_NEAR(hsv[2], mx * 65535, 1);
        if (mx > 0.01) {
            EXPECT_NEAR(hsv[1], (mx - mn) / mx * 65535, 3);
        }
        if (mx - mn > 0.05) {
            double h = mx == r ? (g - b) / (mx - mn) : mx == g ? 2 + (b - r) / (mx - mn) : 4 + (r - g) / (mx - mn);
            h = std::fmod(h / 6 + 1, 1) * 65536;
            const double diff = std::fabs(hsv[0] - h);
            EXPECT_LT(std::min(diff, 65536 - diff), 4) << rgb[0] << "," << rgb[1] << "," << rgb[2];
        }
        uint16_t back[3];
        ColorHsvToRgb(hsv, back);
        // Hue steps of 1/65536 turn lose a few units at full saturation.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], rgb[k], 6) << i;
        uint16_t hls[3];
        ColorRgbToHls(rgb, hls);
        EXPECT_NEAR(hls[1], (mx + mn) / 2 * 65535, 2);
        ColorHlsToRgb(hls, back);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], rgb[k], 8) << i;
    }
}

TEST(CurveColor, LabAndLuvOfTheWhiteAndOfBlack) {
    const uint16_t white[3] = {63188, 65535, 54059};
    uint16_t lab[3], luv[3], back[3];
    ColorXyzToLab(white, lab);
    EXPECT_EQ(lab[0], 65535);
    EXPECT_NEAR(lab[1], 32768, 1);
    EXPECT_NEAR(lab[2], 32768, 1);
    ColorLabToXyz(lab, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], white[k], 8);
    ColorXyzToLuv(white, luv);
    EXPECT_EQ(luv[0], 65535);
    EXPECT_NEAR(luv[1], 32768, 1);
    EXPECT_NEAR(luv[2], 32768, 1);
    ColorLuvToXyz(luv, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], white[k], 8);
    // Fault: black divided by X + 15Y + 3Z = 0.
    const uint16_t black[3] = {0, 0, 0};
    ColorXyzToLuv(black, luv);
    EXPECT_EQ(std::vector<uint16_t>(luv, luv + 3), (std::vector<uint16_t>{0, 32768, 32768}));
    ColorXyzToLab(black, lab);
    EXPECT_EQ(std::vector<uint16_t>(lab, lab + 3), (std::vector<uint16_t>{0, 0, 0}));
    // Fault: a stored v far below the white's gives v' <= 0 at small L.
    const uint16_t extreme[3] = {100, 65535, 0};
    ColorLuvToXyz(extreme, back);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 3), (std::vector<uint16_t>{0, 0, 0}));
    // The primary red of the common RGB space adapted to D50 has the
    // published L*a*b* (54.29, 80.80, 69.89): within half a unit.
    const uint16_t red[3] = {uint16_t(0.4360 * 65535 + 0.5), uint16_t(0.2225 * 65535 + 0.5), uint16_t(0.0139 * 65535 + 0.5)};
    ColorXyzToLab(red, lab);
    EXPECT_NEAR(lab[0] * 100.0 / 65535, 54.29, 0.5);
    EXPECT_NEAR((lab[1] - 32768) / 256.0, 80.80, 0.5);
    EXPECT_NEAR((lab[2] - 32768) / 256.0, 69.89, 0.5);
    // A mid grey of L* 50 (Y = 0.1842 of the white).
    const uint16_t grey[3] = {uint16_t(63188 * 0.18419), uint16_t(65535 * 0.18419), uint16_t(54059 * 0.18419)};
    ColorXyzToLab(grey, lab);
    EXPECT_NEAR(lab[0] * 100.0 / 65535, 50.0, 0.05);
}

TEST(CurveColor, YxyYiqAndGamma) {
    EXPECT_EQ(ColorFraction(1, 2), 32768);
    EXPECT_EQ(ColorFraction(5, 5), 0xFFFF);
    EXPECT_EQ(ColorFraction(1, 0), 0xFFFF);
    const uint16_t xyz[3] = {20000, 30000, 10000};
    uint16_t yxy[3], back[3];
    ColorXyzToYxy(xyz, yxy);
    EXPECT_EQ(yxy[0], 60000);
    ColorYxyToXyz(yxy, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], xyz[k], 8);
    // Pure Y: x = 0, y = 1.0 (the a >= b case).
    const uint16_t pureY[3] = {0, 1000, 0};
    ColorXyzToYxy(pureY, yxy);
    EXPECT_EQ(yxy[2], 0xFFFF);
    EXPECT_EQ(ColorGammaDecode(0), 0);
    EXPECT_EQ(ColorGammaDecode(65536), 65536);
    EXPECT_EQ(ColorGammaDecode(8192), 676);
    EXPECT_EQ(ColorGammaEncode(4096), 25467 / 2);
    EXPECT_EQ(ColorGammaEncode(-5), 0);
    uint16_t yiq[3];
    const uint16_t black[3] = {0, 0, 0};
    ColorXyzToYiq(black, yiq);
    EXPECT_EQ(std::vector<uint16_t>(yiq, yiq + 3), (std::vector<uint16_t>{0, 32768, 32768}));
    // The white is neutral and comes back; other colours come back within
    // the error of the two piecewise gamma curves.
    const uint16_t white[3] = {63188, 65535, 54059};
    ColorXyzToYiq(white, yiq);
    EXPECT_GE(yiq[0], 65530);
    EXPECT_NEAR(yiq[1], 32768, 2);
    EXPECT_NEAR(yiq[2], 32768, 2);
    ColorYiqToXyz(yiq, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], white[k], 64) << k;
    ColorXyzToYiq(xyz, yiq);
    ColorYiqToXyz(yiq, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], xyz[k], 1500) << k;
}

ColorValue Value(uint32_t code, std::initializer_list<uint16_t> c) {
    ColorValue v{code, 0, {0, 0, 0, 0}, 0, nullptr};
    int i = 0;
    for (uint16_t x : c) v.components[i++] = x;
    return v;
}

TEST(CurveColor, ConvertsBetweenCodes) {
    ColorValue v = Value(kColorCodeRgb, {65535, 0, 0});
    ASSERT_TRUE(CurveColorConvert(&v, kColorCodeHsv, nullptr));
    EXPECT_EQ(v.components[1], 65535);
    ASSERT_TRUE(CurveColorConvert(&v, kColorCodePacked16, nullptr));
    EXPECT_EQ(v.packed & 0xFFFF, 0x7C00u);
    ASSERT_TRUE(CurveColorConvert(&v, kColorCodeCmyk, nullptr));
    EXPECT_EQ(std::vector<uint16_t>(v.components, v.components + 4), (std::vector<uint16_t>{0, 65535, 65535, 0}));
    // RGB to XYZ passes the components unchanged.
    ColorValue x = Value(kColorCodeRgb, {100, 200, 300});
    ASSERT_TRUE(CurveColorConvert(&x, kColorCodeXyz, nullptr));
    EXPECT_EQ(std::vector<uint16_t>(x.components, x.components + 3), (std::vector<uint16_t>{100, 200, 300}));
    EXPECT_EQ(x.code, kColorCodeXyz);
    // Codes without conversions are refused and leave the value.
    ColorValue y = Value(0x85, {1, 2, 3});
    EXPECT_FALSE(CurveColorConvert(&y, kColorCodeRgb, nullptr));
    EXPECT_EQ(y.code, 0x85u);
}

TEST(CurveColor, IndexedValuesReadOnlyTheirTable) {
    // Three RGB entries.
    std::vector<uint16_t> table = {0, 0, kColorCodeRgb, 3, 65535, 0, 0, 0, 65535, 0, 0, 0, 65535};
    Handle h = nullptr;
    ASSERT_EQ(HandleFromBytes(table.data(), &h, Size(table.size() * 2)), noErr);
    ColorValue v = Value(kColorCodeIndexed, {3});
    v.table = h;
    ASSERT_TRUE(CurveColorConvert(&v, kColorCodePacked32, nullptr));
    EXPECT_EQ(v.packed, 0x000000FFu);
    for (uint16_t index : {0, 4, 0xFFFF}) {
        ColorValue bad = Value(kColorCodeIndexed, {index});
        bad.table = h;
        EXPECT_FALSE(CurveColorConvert(&bad, kColorCodeRgb, nullptr)) << index;
        EXPECT_EQ(bad.components[0], index);
        EXPECT_EQ(bad.code, kColorCodeIndexed);
    }
    // Fault: a count beyond the handle's bytes read past the table.
    std::vector<uint16_t> lying = {0, 0, kColorCodeRgb, 50, 1, 2, 3};
    Handle l = nullptr;
    ASSERT_EQ(HandleFromBytes(lying.data(), &l, Size(lying.size() * 2)), noErr);
    ColorValue past = Value(kColorCodeIndexed, {2});
    past.table = l;
    EXPECT_FALSE(CurveColorConvert(&past, kColorCodeRgb, nullptr));
    HandleFree(h);
    HandleFree(l);
}

// ---- The transform ----------------------------------------------------------------

struct Rule {
    uint8_t operation = 1, flags = 0;
    uint16_t sourceLow = 0, sourceHigh = 65535, destinationLow = 0, destinationHigh = 65535, resultLow = 0,
             resultHigh = 65535, weight = 0;
};

// A block in host order (as the transform reads it), identity matrices.
std::vector<uint8_t> Block(uint32_t space, const std::vector<Rule>& rules, uint8_t rangeFlags = 0) {
    std::vector<uint8_t> b(kCurveTransferBlockSize, 0);
    std::memcpy(b.data(), &space, 4);
    for (int m : {12, 92, 172}) {
        for (int i = 0; i < 4; ++i) {
            const int32_t one = 0x10000;
            std::memcpy(b.data() + m + 4 * (5 * i), &one, 4);
        }
    }
    b[252] = rangeFlags;
    for (size_t k = 0; k < 4; ++k) {
        const Rule r = k < rules.size() ? rules[k] : rules.back();
        uint8_t* p = b.data() + 256 + 16 * k;
        p[0] = r.operation;
        p[1] = r.flags;
        const uint16_t words[7] = {r.sourceLow, r.sourceHigh, r.destinationLow, r.destinationHigh, r.resultLow, r.resultHigh, r.weight};
        std::memcpy(p + 2, words, sizeof words);
    }
    uint8_t mode;
    uint32_t flags;
    CurveClassifyTransform(b.data(), &mode, &flags);
    std::memcpy(b.data() + 320, &flags, 4);
    b[324] = mode;
    return b;
}

uint32_t FlagsOf(const std::vector<uint8_t>& b) {
    uint32_t f;
    std::memcpy(&f, b.data() + 320, 4);
    return f;
}

TEST(CurveTransform, ClassifiesIntoItsShortcuts) {
    const auto plain = Block(kColorCodeRgb, {Rule{}});
    EXPECT_EQ(FlagsOf(plain), 0x10u);
    EXPECT_EQ(plain[324], 1);
    const auto hsv = Block(kColorCodeHsv, {Rule{}});
    EXPECT_EQ(FlagsOf(hsv), 0x30u);
    EXPECT_EQ(hsv[324], 1);
    Rule x;
    x.operation = 10;
    const auto xorBlock = Block(kColorCodeRgb, {x});
    EXPECT_EQ(xorBlock[324], 10);
    EXPECT_TRUE(FlagsOf(xorBlock) & 0x20);
    Rule ranged;
    ranged.resultLow = 100;
    const auto general = Block(kColorCodeRgb, {ranged});
    EXPECT_EQ(general[324], 3);
    EXPECT_EQ(FlagsOf(general) & 0x21, 0x21u);
    // A matrix that is not the identity makes the transform general.
    auto withMatrix = Block(kColorCodeRgb, {Rule{}});
    const int32_t half = 0x8000;
    std::memcpy(withMatrix.data() + 12, &half, 4);
    uint8_t mode;
    uint32_t flags;
    CurveClassifyTransform(withMatrix.data(), &mode, &flags);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(flags & 0x23, 0x23u);
    // Fault: the indexed working space takes its parameter as a colour
    // table handle; from frame data it is refused (inactive).
    auto indexed = Block(kColorCodeIndexed, {Rule{}});
    EXPECT_EQ(FlagsOf(indexed) & 0x20, 0u);
    EXPECT_EQ(FlagsOf(Block(0x1081, {Rule{}})) & 0x20, 0u);
}

uint32_t Transform(const std::vector<uint8_t>& block, uint32_t source, uint32_t destination, uint32_t kind = 0x0801) {
    return CurveColorTransformPixel(block.data(), source, destination, kind);
}

TEST(CurveTransform, OperationsRangesAndPins) {
    auto one = [](uint8_t op, uint16_t weight = 0) {
        Rule r;
        r.operation = op;
        r.weight = weight;
        r.resultLow = 0;   // full ranges; the block is general through its operation
        return r;
    };
    // 32-bit pixels: red 0x80, green 0x40, blue 0x10 onto 0x20, 0x60, 0xF0.
    const uint32_t s = 0x00804010, d = 0x002060F0;
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {one(0)}), s, d), d);
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {one(5)}), s, d), 0x00204010u);
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {one(6)}), s, d), 0x008060F0u);
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {one(2)}), s, d), 0x00A0A0FFu);   // sums pinned at 65535
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {one(3, 0)}), s, d), d);           // weight 0 gives B
    const uint32_t average = Transform(Block(kColorCodeRgb, {one(3, 32768)}), s, d);
    EXPECT_EQ(average, 0x00505080u);
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {one(14)}), s, d), s);   // both weights 65535 give A
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {one(11)}), 0x00FFFFFF, d), d);   // times 1.0
    // Operation 2 on 40000 + 40000 with the low 16 bits kept: 14464.
    Rule low16 = one(2);
    low16.flags = 1;
    ColorValue sv{kColorCodeRgb, 0, {40000, 0, 0, 0}, 0, nullptr};
    ColorValue dv{kColorCodeRgb, 0, {40000, 0, 0, 0}, 0, nullptr};
    const auto b16 = Block(kColorCodeRgb, {low16});
    CurveColorTransform(sv, &dv, b16.data(), b16[324], FlagsOf(b16));
    EXPECT_EQ(dv.components[0], 14464);
    // Result ranges: [100, 200] clamps; the inverted [200, 100] moves the
    // band between them to its nearer end and keeps the rest.
    Rule clamp = one(1);
    clamp.resultLow = 100;
    clamp.resultHigh = 200;
    Rule inverted = one(1);
    inverted.resultLow = 200;
    inverted.resultHigh = 100;
    const auto bc = Block(kColorCodeRgb, {clamp}), bi = Block(kColorCodeRgb, {inverted});
    for (auto [in, clamped, band] : std::vector<std::tuple<uint16_t, uint16_t, uint16_t>>{
             {250, 200, 250}, {50, 100, 50}, {140, 140, 100}, {160, 160, 200}}) {
        ColorValue a{kColorCodeRgb, 0, {in, in, in, 0}, 0, nullptr};
        ColorValue out{kColorCodeRgb, 0, {0, 0, 0, 0}, 0, nullptr};
        CurveColorTransform(a, &out, bc.data(), bc[324], FlagsOf(bc));
        EXPECT_EQ(out.components[0], clamped) << in;
        out = ColorValue{kColorCodeRgb, 0, {0, 0, 0, 0}, 0, nullptr};
        CurveColorTransform(a, &out, bi.data(), bi[324], FlagsOf(bi));
        EXPECT_EQ(out.components[0], band) << in;
    }
    // A destination outside its range leaves the pixel exactly as it was;
    // a wrapping source range accepts everything.
    Rule guarded = one(1);
    guarded.destinationLow = 0;
    guarded.destinationHigh = 0x1000;
    guarded.sourceLow = 0x8000;
    guarded.sourceHigh = 0x7FFF;
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {guarded}), s, d), d);
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {guarded}), s, 0x00000000), s);
    // Inverting the destination condition applies it only outside.
    EXPECT_EQ(Transform(Block(kColorCodeRgb, {guarded}, 2), s, d), s);
}

// Fault: the key colour copied n + 1 words into a record of four.
TEST(CurveTransform, KeyColourInCmykStaysInItsRecord) {
    Rule key;
    key.operation = 7;
    key.weight = 0;
    const auto b = Block(kColorCodeCmyk, {key});
    ColorValue source{kColorCodeCmyk, 0, {1, 2, 3, 4}, 0xDEADBEEF, nullptr};
    ColorValue destination{kColorCodeCmyk, 0, {0, 0, 0, 0}, 0x12345678, nullptr};
    CurveColorTransform(source, &destination, b.data(), b[324], FlagsOf(b));
    EXPECT_EQ(std::vector<uint16_t>(destination.components, destination.components + 4),
              (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(destination.packed, 0x12345678u);
}

// Transforms drawn: the working space HSV copies the paint colour; XOR on
// 16-bit pixels; a transform that changes nothing paints plainly.
TEST(CurveTransform, DrawsThroughTheSpanFillers) {
    const auto copy = Block(kColorCodeHsv, {Rule{}});
    Destination d32(16, 16, 32, 32, 0x40);
    Draw(d32, Shape{{{2, 2}, {10, 2}, {10, 10}, {2, 10}}}, {.color = 0xFF00FF00u, .colorTransform = copy.data()});
    EXPECT_EQ(d32.Pixel32(5, 5) & 0x00FFFFFF, 0x0000FF00u);
    EXPECT_EQ(d32.Pixel32(12, 12), 0x40404040u);
    Rule x;
    x.operation = 10;
    const auto xorBlock = Block(kColorCodeRgb, {x});
    Destination d16(16, 16, 16, 16, 0);
    for (int y = 0; y < 16; ++y) {
        for (int i = 0; i < 16; ++i) {
            uint8_t* p = d16.Base() + size_t(y) * d16.RowBytes() + 2 * i;
            p[0] = 0x12;
            p[1] = 0x34;
        }
    }
    Draw(d16, Shape{{{2, 2}, {10, 2}, {10, 10}, {2, 10}}}, {.color = 0x7C007C00u, .colorTransform = xorBlock.data()});
    EXPECT_EQ(d16.Pixel16(5, 5), 0x1234 ^ 0x7C00);
    EXPECT_EQ(d16.Pixel16(12, 12), 0x1234);
    EXPECT_TRUE(d16.GuardsIntact());
}

}  // namespace
