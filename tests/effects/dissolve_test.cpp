// Dissolve through the framework's path: the level its 'pcnt' gives, the
// blend the blitter draws at that level in every destination format, and
// what a frame answers when a source, the blitter or 'pcnt' is wrong.
#include "tests/effects/effect_session.h"

namespace {

using namespace effecttest;

constexpr OSType kPercent = FourCharCode("pcnt");

// The channels of a pixel format as the test reads them: for the 16-bit
// formats the word's byte order and its fields, for the 32-bit ones every
// byte is a channel.
struct Field {
    int shift, bits;
};
struct FormatLayout {
    PixelFormat format;
    bool bigEndianWord;
    std::vector<Field> fields;   // empty: four byte channels
};

const FormatLayout kLayouts[] = {
    {16, true, {{10, 5}, {5, 5}, {0, 5}}},
    {FourCharCode("L555"), false, {{10, 5}, {5, 5}, {0, 5}}},
    {FourCharCode("L565"), false, {{11, 5}, {5, 6}, {0, 5}}},
    {32, false, {}},
    {FourCharCode("BGRA"), false, {}},
    {FourCharCode("ABGR"), false, {}},
    {FourCharCode("RGBA"), false, {}},
};

uint32_t Blend(uint32_t a, uint32_t b, uint32_t level) { return (a * (255 - level) + b * level) / 255; }

// The expected destination for sources a and b at the level.
std::vector<uint8_t> Blended(const FormatLayout& layout, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             uint32_t level) {
    std::vector<uint8_t> out(a.size());
    if (layout.fields.empty()) {
        for (size_t i = 0; i < a.size(); ++i) out[i] = uint8_t(Blend(a[i], b[i], level));
        return out;
    }
    for (size_t i = 0; i < a.size(); i += 2) {
        auto load = [&](const std::vector<uint8_t>& p) {
            return layout.bigEndianWord ? uint32_t(p[i] << 8 | p[i + 1]) : uint32_t(p[i] | p[i + 1] << 8);
        };
        const uint32_t wa = load(a), wb = load(b);
        uint32_t w = 0;
        for (const Field& f : layout.fields) {
            const uint32_t mask = (1u << f.bits) - 1;
            w |= Blend(wa >> f.shift & mask, wb >> f.shift & mask, level) << f.shift;
        }
        out[i] = uint8_t(layout.bigEndianWord ? w >> 8 : w);
        out[i + 1] = uint8_t(layout.bigEndianWord ? w : w >> 8);
    }
    return out;
}

// The 'pcnt' constant whose level is exactly L: level = floor(255 x pcnt).
uint32_t PercentFor(uint32_t level) { return (level * 65536 + 254) / 255; }

class Dissolve : public EffectTest {};

// Dissolves a into b at the level into a fresh destination of the layout's
// format; false when the frame fails or a guard byte changed.
bool DrawBlend(const FormatLayout& layout, int width, int height, const std::vector<uint8_t>& a,
               const std::vector<uint8_t>& b, uint32_t level, std::vector<uint8_t>* drawn) {
    EffectSession session(kDissolve, layout.format, width, height);
    if (session.openResult != noErr) return false;
    QueuedSource sa, sb;
    sa.Queue(kNameA, layout.format, width, height, a);
    sb.Queue(kNameB, layout.format, width, height, b);
    session.UseSources({&sa, &sb});
    Description d;
    d.TwoSources().Word(kPercent, PercentFor(level));
    session.UseDescription(d.Bytes());
    if (session.DrawAt(kDuration / 3) != noErr) return false;
    *drawn = Packed(session.destination);
    return session.destination.GuardsIntact();
}

TEST_F(Dissolve, BlendsEveryChannelAtTheLevelInEveryFormat) {
    constexpr int kWidth = 7, kHeight = 5;
    for (const FormatLayout& layout : kLayouts) {
        for (uint32_t level : {0u, 1u, 77u, 127u, 128u, 200u, 254u, 255u}) {
            SCOPED_TRACE(testing::Message() << std::hex << layout.format << std::dec << " level " << level);
            const auto a = PatternPixels(layout.format, kWidth, kHeight, 1);
            const auto b = PatternPixels(layout.format, kWidth, kHeight, 2);
            std::vector<uint8_t> drawn;
            ASSERT_TRUE(DrawBlend(layout, kWidth, kHeight, a, b, level, &drawn));
            EXPECT_EQ(drawn, Blended(layout, a, b, level));
        }
    }
}

// Rows wide enough for the blitter's many-pixels-at-once form, with a
// remainder it blends one by one: every 16-bit value against another, at
// every level.
TEST_F(Dissolve, BlendsEverySixteenBitPixelAtEveryLevel) {
    constexpr int kWidth = 259, kHeight = 254;   // 65786 pixels: every value once, and some again
    for (const FormatLayout& layout : kLayouts) {
        if (layout.fields.empty()) continue;
        std::vector<uint8_t> a(size_t(kWidth) * kHeight * 2), b(a.size());
        for (size_t i = 0; i < a.size() / 2; ++i) {
            const auto va = uint16_t(i), vb = uint16_t(i * 40503u + 12345u);
            a[2 * i] = uint8_t(va), a[2 * i + 1] = uint8_t(va >> 8);
            b[2 * i] = uint8_t(vb), b[2 * i + 1] = uint8_t(vb >> 8);
        }
        for (uint32_t level = 0; level < 256; ++level) {
            SCOPED_TRACE(testing::Message() << std::hex << layout.format << std::dec << " level " << level);
            std::vector<uint8_t> drawn;
            ASSERT_TRUE(DrawBlend(layout, kWidth, kHeight, a, b, level, &drawn));
            ASSERT_EQ(drawn, Blended(layout, a, b, level));
        }
    }
}

TEST_F(Dissolve, WithoutPercentGoesFromTheFirstSourceToTheSecondOverTheDuration) {
    constexpr PixelFormat kFormat = 32;
    const auto a = PatternPixels(kFormat, 4, 3, 5);
    const auto b = PatternPixels(kFormat, 4, 3, 6);
    EffectSession session(kDissolve, kFormat, 4, 3);
    QueuedSource sa, sb;
    sa.Queue(kNameA, kFormat, 4, 3, a);
    sb.Queue(kNameB, kFormat, 4, 3, b);
    session.UseSources({&sa, &sb});
    Description d;
    session.UseDescription(d.TwoSources().Bytes());
    // At half the duration the tween gives 0.5: level floor(127.5).
    const std::pair<int64_t, uint32_t> frames[] = {{0, 0}, {kDuration / 2, 127}, {kDuration, 255}};
    for (auto [t, level] : frames) {
        SCOPED_TRACE(t);
        ASSERT_EQ(session.DrawAt(t), noErr);
        EXPECT_EQ(Packed(session.destination), Blended(kLayouts[3], a, b, level));
    }
}

TEST_F(Dissolve, APercentGivenAsATweenRunsOverTheDuration) {
    // 'pcnt' from 1.0 down to 0: the second source first, the first at the end.
    constexpr PixelFormat kFormat = FourCharCode("RGBA");
    const auto a = PatternPixels(kFormat, 3, 3, 1);
    const auto b = PatternPixels(kFormat, 3, 3, 2);
    EffectSession session(kDissolve, kFormat, 3, 3);
    QueuedSource sa, sb;
    sa.Queue(kNameA, kFormat, 3, 3, a);
    sb.Queue(kNameB, kFormat, 3, 3, b);
    session.UseSources({&sa, &sb});
    Description d;
    d.TwoSources();
    Atom percent = 0;
    ASSERT_EQ(AtomInsertChild(d.Container(), kAtomRoot, kPercent, 1, 0, 0, nullptr, &percent), noErr);
    d.Leaf(percent, FourCharCode("twnt"), 1, BigEndian32(3));
    std::vector<uint8_t> ends = BigEndian32(kOne);
    const auto zero = BigEndian32(0);
    ends.insert(ends.end(), zero.begin(), zero.end());
    d.Leaf(percent, FourCharCode("data"), 1, ends);
    session.UseDescription(d.Bytes());
    const std::pair<int64_t, uint32_t> frames[] = {{0, 255}, {kDuration / 4, 191}, {kDuration, 0}};
    for (auto [t, level] : frames) {
        SCOPED_TRACE(t);
        ASSERT_EQ(session.DrawAt(t), noErr);
        EXPECT_EQ(Packed(session.destination), Blended(kLayouts[6], a, b, level));
    }
}

TEST_F(Dissolve, APercentOutsideZeroToOneIsHeldToTheNearestSource) {
    constexpr PixelFormat kFormat = FourCharCode("BGRA");
    const auto a = PatternPixels(kFormat, 3, 2, 7);
    const auto b = PatternPixels(kFormat, 3, 2, 8);
    // 200.0 would be a level far beyond 255 (and a negative 16-bit one);
    // -3.0 one below 0.
    const std::pair<uint32_t, const std::vector<uint8_t>*> cases[] = {
        {200u * 65536u, &b}, {uint32_t(-3 * 65536), &a}, {2u * 65536u, &b}};
    for (auto [percent, expected] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << percent);
        EffectSession session(kDissolve, kFormat, 3, 2);
        QueuedSource sa, sb;
        sa.Queue(kNameA, kFormat, 3, 2, a);
        sb.Queue(kNameB, kFormat, 3, 2, b);
        session.UseSources({&sa, &sb});
        Description d;
        d.TwoSources().Word(kPercent, percent);
        session.UseDescription(d.Bytes());
        ASSERT_EQ(session.DrawAt(1), noErr);
        EXPECT_EQ(Packed(session.destination), *expected);
    }
}

TEST_F(Dissolve, OneSourceBlendsOverTheDestination) {
    constexpr PixelFormat kFormat = 32;
    const auto a = PatternPixels(kFormat, 4, 4, 9);
    EffectSession session(kDissolve, kFormat, 4, 4);
    session.destination.Fill(0x40);
    const auto before = Packed(session.destination);
    QueuedSource sa;
    sa.Queue(kNameA, kFormat, 4, 4, a);
    session.UseSources({&sa});
    Description d;
    d.Source(kAtomRoot, 1, kNameA);
    d.Word(kPercent, PercentFor(100));
    session.UseDescription(d.Bytes());
    ASSERT_EQ(session.DrawAt(0), noErr);
    EXPECT_EQ(Packed(session.destination), Blended(kLayouts[3], a, before, 100));
}

TEST_F(Dissolve, PercentOfAWrongLengthFailsEveryFrameAndDrawsNothing) {
    constexpr PixelFormat kFormat = 32;
    for (size_t length : {0u, 1u, 2u, 3u, 5u, 8u, 200u}) {
        SCOPED_TRACE(length);
        EffectSession session(kDissolve, kFormat, 4, 2);
        session.destination.Fill(0x33);
        const auto before = Packed(session.destination);
        QueuedSource sa, sb;
        sa.Queue(kNameA, kFormat, 4, 2, PatternPixels(kFormat, 4, 2, 1));
        sb.Queue(kNameB, kFormat, 4, 2, PatternPixels(kFormat, 4, 2, 2));
        session.UseSources({&sa, &sb});
        Description d;
        d.TwoSources().Leaf(kAtomRoot, kPercent, 1, std::vector<uint8_t>(length, 0x7F));
        session.UseDescription(d.Bytes());
        // The setting is read again on the next frame of the same effect
        // and fails again; it never reads as a zero that was not there.
        for (int64_t t : {0, 300}) {
            EXPECT_EQ(session.DrawAt(t), ErrBadParameter) << t;
            EXPECT_EQ(Packed(session.destination), before);
        }
        EXPECT_TRUE(session.destination.GuardsIntact());
    }
}

TEST_F(Dissolve, ASourceTheBlitterRefusesFailsTheFrame) {
    // The first source is a nested effect, which the blitter cannot take;
    // reading 'pcnt' afterwards must not turn the frame into a success.
    constexpr PixelFormat kFormat = 32;
    EffectSession session(kDissolve, kFormat, 4, 2);
    session.destination.Fill(0x21);
    const auto before = Packed(session.destination);
    QueuedSource sa, sb;
    sa.Queue(kNameA, kFormat, 4, 2, PatternPixels(kFormat, 4, 2, 1));
    sb.Queue(kNameB, kFormat, 4, 2, PatternPixels(kFormat, 4, 2, 2));
    session.UseSources({&sa, &sb});
    Description d;
    const Atom nested = d.Nested(kAtomRoot, 1, kDissolve);
    d.Source(nested, 1, kNameA);
    d.Source(nested, 2, kNameB);
    d.Source(kAtomRoot, 2, kNameB);
    session.UseDescription(d.Bytes());
    EXPECT_EQ(session.DrawAt(0), ErrBadParameter);
    EXPECT_EQ(Packed(session.destination), before);
}

TEST_F(Dissolve, ABlitterThatCannotTakeTheSourcesNowHasTheSequenceRebuilt) {
    constexpr PixelFormat kFormat = 32;
    const auto a = PatternPixels(kFormat, 4, 2, 1);
    const auto b = PatternPixels(kFormat, 4, 2, 2);
    EffectSession session(kDissolve, kFormat, 4, 2);
    QueuedSource sa, sb;
    sa.Queue(kNameA, kFormat, 4, 2, a);
    sb.Queue(kNameB, kFormat, 4, 2, b);
    session.UseSources({&sa, &sb});
    Description d;
    d.TwoSources().Word(kPercent, kOne);
    session.UseDescription(d.Bytes());
    ASSERT_EQ(session.Prepare(), noErr);
    host::TakeSequenceMatrixLog();
    host::SetBlitterNotNowCount(1);
    EXPECT_EQ(session.DrawAt(0), ErrEffectFrameRefused);
    const auto calls = host::TakeSequenceMatrixLog();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].sequence, session.request.sequence);
    EXPECT_EQ(calls[0].matrix.matrix[0][0], 2 * kOne);
    EXPECT_EQ(calls[1].matrix.matrix[0][0], kOne);
    // The next frame finds the blitter ready.
    EXPECT_EQ(session.DrawAt(0), noErr);
    EXPECT_EQ(Packed(session.destination), b);
}

TEST_F(Dissolve, AnswersItsSpeedAndCodecInformation) {
    EffectSession session(kDissolve, 32, 2, 2);
    ASSERT_EQ(session.openResult, noErr);
    Fixed speed = 0;
    EXPECT_EQ(ComponentSendRequest(session.instance, EffectRequestGetSpeed, uint32_t{0}, &speed), noErr);
    EXPECT_EQ(speed, 30 * kOne);
    CodecInfoRecord info{};
    EXPECT_EQ(ComponentSendRequest(session.instance, CodecRequestGetInfo, &info), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.name) + 1, info.name[0]), "Dissolve");
    EXPECT_EQ(ComponentSendRequest(session.instance, CodecRequestGetInfo, static_cast<CodecInfoRecord*>(nullptr)),
              ErrBadParameter);
}

}  // namespace
