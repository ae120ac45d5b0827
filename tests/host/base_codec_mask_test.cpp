// The base image decompressor's clipping to the caller's mask bitmap and
// mask region for codecs that do not clip themselves, and its offer of the
// exact 2x scale to codecs that draw it themselves.
#include "tests/host/base_codec_test_codec.h"

namespace base_codec_test {
namespace {

// A mask bitmap with one bit a pixel: set where (x + y) is even, or where a
// given predicate says so.
struct TestMask {
    template <class Draw>
    TestMask(RectRecord bounds, Draw draw) {
        const int width = bounds.right - bounds.left;
        const int height = bounds.bottom - bounds.top;
        rowBytes = (width + 7) / 8 + 1;
        bits.assign(static_cast<size_t>(rowBytes) * height, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (draw(x + bounds.left, y + bounds.top)) {
                    bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                }
            }
        }
        record = {bits.data(), static_cast<int16_t>(rowBytes), bounds};
    }
    std::vector<uint8_t> bits;
    int rowBytes;
    MaskBitmapRecord record{};
};

bool Checker(int x, int y) { return (x + y) % 2 == 0; }

Handle RegionHandle(int16_t size, RectRecord box) {
    Handle h = HandleAllocClear(size);
    std::memcpy(*h, &size, sizeof size);
    std::memcpy(*h + 2, &box, sizeof box);
    return h;
}

using BaseMasks = BaseCodecFixture;

// Every destination pixel: the codec's where `drawn` says, else what was
// there; counts the wrong ones.
template <class Drawn>
int WrongPixels(const TestDestination& dest, const RectRecord& rect, int scale, uint8_t seed,
                const std::vector<uint8_t>& lines, Drawn drawn) {
    int wrong = 0;
    const RectRecord& b = dest.Map().bounds;
    for (int y = b.top; y < b.bottom; ++y) {
        for (int x = b.left; x < b.right; ++x) {
            const bool inRect = y >= rect.top && y < rect.bottom && x >= rect.left && x < rect.right;
            const uint32_t want = inRect && drawn(x, y)
                                      ? ExpectedPixel(seed, lines, rect, scale, x, y, dest.Map().pixelSize, 0)
                                      : dest.PristinePixel(x, y);
            wrong += dest.Pixel(x, y) != want;
        }
    }
    return wrong;
}

// A codec that draws every pixel of its rectangle, as Video 1, H.261 and
// Graphics do, is kept from the mask and drawn through the scratch map: the
// masked-out pixels keep what the destination held.
TEST_F(BaseMasks, A1xDrawingOfACodecThatDoesNotClipIsClippedToTheMask) {
    for (int pixelSize : {32, 16, 8}) {
        SCOPED_TRACE(pixelSize);
        g_config = {};
        g_config.formats = {static_cast<PixelFormat>(pixelSize)};
        g_log = {};
        OpenCodec();
        TestDestination dest({0, 0, 8, 8}, pixelSize);
        TestMask mask({0, 0, 8, 8}, Checker);
        const RectRecord rect{0, 0, 8, 8};
        const std::vector<uint8_t> lines = CountingLines(8);
        const std::vector<uint8_t> data = FrameData(6, lines);
        DecompressRequestRecord r = Request(Description(8, 8), data, dest.Map(), rect, kChangeNewSequence | kChangeMask);
        r.mask = &mask.record;
        ASSERT_EQ(PrepareAndDecompress(&r), noErr);
        ASSERT_FALSE(g_log.bands.empty());
        EXPECT_EQ(g_log.bands[0].mask, nullptr);
        EXPECT_FALSE(dest.Owns(g_log.bands[0].destination.baseAddress));
        EXPECT_EQ(WrongPixels(dest, rect, 1, 6, lines, Checker), 0);
        EXPECT_TRUE(dest.GuardsIntact());
        CloseCodec();
    }
}

// A codec that claims to clip to the mask itself gets it and draws in place
// at 1x; at 2x its own drawing is clipped by the base.
TEST_F(BaseMasks, ACodecThatClipsGetsTheMaskAt1xOnly) {
    g_config.capabilityFlags = host::kCapabilityCodecClipsToMask | host::kCapabilityCodecDrawsExact2x;
    OpenCodec();
    TestDestination dest({0, 0, 8, 8}, 32);
    TestMask mask({0, 0, 8, 8}, Checker);
    const std::vector<uint8_t> lines = CountingLines(8);
    const std::vector<uint8_t> data = FrameData(4, lines);
    DecompressRequestRecord r = Request(Description(8, 8), data, dest.Map(), {0, 0, 8, 8}, kChangeNewSequence);
    r.mask = &mask.record;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    EXPECT_EQ(g_log.bands[0].mask, &mask.record);
    EXPECT_EQ(g_log.bands[0].destination.baseAddress, dest.Map().baseAddress);

    g_log = {};
    TestDestination big({0, 0, 8, 8}, 32);
    const std::vector<uint8_t> half = CountingLines(4);
    const std::vector<uint8_t> halfData = FrameData(5, half);
    DecompressRequestRecord d = Request(Description(4, 4), halfData, big.Map(), {0, 0, 8, 8}, kChangeNewSequence);
    d.matrixFlags = kMatrixFlagExact2x;
    d.mask = &mask.record;
    ASSERT_EQ(PrepareAndDecompress(&d), noErr);
    EXPECT_EQ(g_log.bands[0].matrixFlags, kMatrixFlagExact2x);
    EXPECT_EQ(g_log.bands[0].mask, nullptr);
    EXPECT_EQ(WrongPixels(big, {0, 0, 8, 8}, 2, 5, half, Checker), 0);
}

// The caller asking for the drawn pixels gets the mask to the codec as it
// was: nothing is clipped there.
TEST_F(BaseMasks, AReportOfDrawnPixelsIsLeftToTheCodec) {
    OpenCodec();
    TestDestination dest({0, 0, 4, 4}, 32);
    TestMask mask({0, 0, 4, 4}, Checker);
    const std::vector<uint8_t> lines = CountingLines(4);
    const std::vector<uint8_t> data = FrameData(2, lines);
    DecompressRequestRecord r =
        Request(Description(4, 4), data, dest.Map(), {0, 0, 4, 4}, kChangeNewSequence | kChangeReportDrawnPixels);
    r.mask = &mask.record;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    EXPECT_EQ(g_log.bands[0].mask, &mask.record);
    EXPECT_NE(g_log.bands[0].changeFlags & kChangeReportDrawnPixels, 0u);
    ExpectDrawn(dest, {0, 0, 4, 4}, 1, 2, lines);
}

// A plain-rectangle region clips a 1x drawing too, and is still handed to
// the codec; another shape is refused.
TEST_F(BaseMasks, ARectangularRegionClips1xDrawingAndAnotherShapeIsRefused) {
    OpenCodec();
    TestDestination dest({0, 0, 6, 6}, 32);
    const std::vector<uint8_t> lines = CountingLines(6);
    const std::vector<uint8_t> data = FrameData(3, lines);
    Handle plain = RegionHandle(10, {1, 2, 4, 5});
    Handle shaped = RegionHandle(20, {0, 0, 6, 6});
    descriptions_.push_back(plain);
    descriptions_.push_back(shaped);
    DecompressRequestRecord r = Request(Description(6, 6), data, dest.Map(), {0, 0, 6, 6}, kChangeNewSequence);
    r.maskRegion = plain;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    EXPECT_EQ(g_log.bands[0].maskRegion, plain);
    EXPECT_EQ(WrongPixels(dest, {0, 0, 6, 6}, 1, 3, lines,
                          [](int x, int y) { return y >= 1 && y < 4 && x >= 2 && x < 5; }),
              0);
    EXPECT_TRUE(dest.GuardsIntact());

    r.maskRegion = shaped;
    EXPECT_EQ(Decompress(&r), ErrCodecUnsupportedDestination);
}

// The exact-2x offer: made before prepare bands to a codec whose
// information claims its own 2x drawing; the codec that keeps it draws 2x,
// one that clears it (or is not offered it) is doubled by the base.
struct OfferCase {
    const char* name;
    uint32_t infoFlags;
    bool answersInfo;
    uint32_t cleared;
    bool offered;
    bool codecDraws2x;
};

TEST_F(BaseMasks, TheExact2xOfferAndWhatTheCodecLeavesOfIt) {
    const OfferCase cases[] = {
        {"information claims it, codec keeps it", host::kCodecInfoDrawsDoubled, true, 0, true, true},
        {"information claims it, codec clears it", host::kCodecInfoDrawsDoubled, true,
         host::kCapabilityCodecDrawsExact2x, true, false},
        {"information without the claim", 0, true, 0, false, false},
        {"no information", host::kCodecInfoDrawsDoubled, false, 0, false, false},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_config = {};
        g_config.infoFlags = c.infoFlags;
        g_config.answersInfo = c.answersInfo;
        g_config.clearedFlags = c.cleared;
        g_log = {};
        OpenCodec();
        TestDestination dest({0, 0, 6, 8}, 32);
        const std::vector<uint8_t> lines = CountingLines(3);
        const std::vector<uint8_t> data = FrameData(9, lines);
        DecompressRequestRecord r = Request(Description(4, 3), data, dest.Map(), {0, 0, 6, 8}, kChangeNewSequence);
        r.matrixFlags = kMatrixFlagExact2x;
        ASSERT_EQ(PrepareAndDecompress(&r), noErr);
        EXPECT_EQ((g_log.offeredFlags & host::kCapabilityCodecDrawsExact2x) != 0, c.offered);
        ASSERT_FALSE(g_log.bands.empty());
        EXPECT_EQ(g_log.bands[0].matrixFlags, c.codecDraws2x ? kMatrixFlagExact2x : 0);
        ExpectDrawn(dest, {0, 0, 6, 8}, 2, 9, lines);

        // Without the 2x flag nothing is offered.
        g_log = {};
        TestDestination flat({0, 0, 3, 4}, 32);
        DecompressRequestRecord f = Request(Description(4, 3), data, flat.Map(), {0, 0, 3, 4}, kChangeNewSequence);
        ASSERT_EQ(PrepareAndDecompress(&f), noErr);
        EXPECT_EQ(g_log.offeredFlags, 0u);
        CloseCodec();
    }
}

}  // namespace
}  // namespace base_codec_test
