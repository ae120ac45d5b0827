// The base image decompressor's scratch map: padding the codec asks for,
// pixel doubling by the codec or by the base, rectangles not wholly inside
// the destination, pixels smaller than a byte; in every case only the
// destination rectangle's pixels inside the destination are written.
#include "tests/host/base_codec_test_codec.h"

namespace base_codec_test {
namespace {

// A pixel of the map the codec drew into, read while the codec is open.
uint32_t DrawnMapPixel(const PixelMapRecord& map, int x, int y) {
    // The subtraction of the bounds puts x and y in the map's own coordinates, so (10, 2) in a map
    // whose left is 3 and top is 2 reads row 0, column 7. The row offset is widened before the
    // multiplication, which keeps the product out of 32-bit arithmetic.
    return ReadPixel(map.baseAddress + static_cast<int64_t>(y - map.bounds.top) * PixMapGetRowBytes(&map),
                     x - map.bounds.left, map.pixelSize);
}

// Compares field by field. Rectangles in these tests are written top, left, bottom, right, so {2,
// 3, 7, 9} is 6 pixels wide and 5 high.
bool SameRect(const RectRecord& a, const RectRecord& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Builds a fixed-point matrix with the scale on the diagonal and the offset in the bottom row.
// ScaleTranslate(2, 1, 1) takes source point (x, y) to (2x + 1, 2y + 1), so the far corner (3, 4)
// of a 3 by 4 image lands on (7, 9).
TransformMatrix ScaleTranslate(int scale, int dx, int dy) {
    TransformMatrix m;
    MatrixSetIdentity(&m);
    m.matrix[0][0] = scale * kFixedOne;
    m.matrix[1][1] = scale * kFixedOne;
    m.matrix[2][0] = dx * kFixedOne;
    m.matrix[2][1] = dy * kFixedOne;
    return m;
}

// ---- Padding ---------------------------------------------------------------------------------

using BasePadding = BaseCodecFixture;

// The destination ends exactly where the padded image would, at column 12 and row 9. Padding drawn
// straight into it would therefore stay within its bounds, and only the comparison of pixels
// outside the rectangle can show it.
TEST_F(BasePadding, TheCodecDrawsAPaddedMapAndOnlyTheImageReachesTheDestination) {
    g_config.extendWidth = 3;
    g_config.extendHeight = 2;
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 9, 12}, 32);
    const RectRecord rect{2, 3, 7, 9};
    const std::vector<uint8_t> lines = CountingLines(5);
    const std::vector<uint8_t> data = FrameData(4, lines);
    DecompressRequestRecord r = Request(Description(6, 5), data, dest.Map(), rect, kChangeNewSequence);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, rect, 1, 4, lines);

    ASSERT_EQ(g_log.bands.size(), 3u);
    const PixelMapRecord& drawn = g_log.bands[0].destination;
    EXPECT_FALSE(dest.Owns(drawn.baseAddress));
    EXPECT_TRUE(SameRect(drawn.bounds, {2, 3, 9, 12}));   // the image plus 3 columns and 2 rows
    EXPECT_EQ(drawn.pixelSize, 32);
    EXPECT_TRUE(SameRect(g_log.bands[0].destinationRect, rect));
    // All bands of a frame share one map; only the starting row moves, by 0, 2 and 4 rows here.
    for (const SeenBand& b : g_log.bands) {
        EXPECT_EQ(b.destination.baseAddress, drawn.baseAddress);
        EXPECT_EQ(b.baseAddress, drawn.baseAddress + b.startLine * PixMapGetRowBytes(&drawn));
    }
    // The codec's padding is in the scratch map, not in the destination.
    EXPECT_EQ(DrawnMapPixel(drawn, 3 + 7, 2), PixelValue(4, lines[0], 7, 32));
    EXPECT_EQ(DrawnMapPixel(drawn, 3, 2 + 6), PixelValue(4, kPadLine, 0, 32));
}

// With no slack around the rectangle, a codec drawing its padding straight
// into the destination would write the next rows and past the end.
TEST_F(BasePadding, NothingOutsideADestinationThatIsExactlyTheImage) {
    g_config.extendWidth = 2;
    g_config.extendHeight = 3;
    OpenCodec();
    TestDestination dest({0, 0, 5, 6}, 32, 0, 2, 0);
    const std::vector<uint8_t> lines = CountingLines(5);
    const std::vector<uint8_t> data = FrameData(8, lines);
    DecompressRequestRecord r = Request(Description(6, 5), data, dest.Map(), {0, 0, 5, 6}, kChangeNewSequence);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, {0, 0, 5, 6}, 1, 8, lines);
}

// Draws two frames through one scratch map and changes the destination in between. A scratch that
// kept its contents from the first frame would copy the old pixel back over the caller's change.
TEST_F(BasePadding, TheScratchStartsEachFrameAsTheDestination) {
    g_config.extendWidth = 1;
    g_config.extendHeight = 1;
    OpenCodec();
    TestDestination dest({0, 0, 6, 5}, 32);
    const RectRecord rect{1, 1, 5, 4};
    const std::vector<uint8_t> first = CountingLines(4);
    const std::vector<uint8_t> firstData = FrameData(1, first);
    DecompressRequestRecord r = Request(Description(3, 4), firstData, dest.Map(), rect, kChangeNewSequence);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, rect, 1, 1, first);

    // The caller changes a pixel of a line the next frame skips; the codec
    // must find the destination as it is now.
    WritePixel(dest.Address(2, 3), 0, 32, 0x12345678);
    // Makes the first frame and the changed pixel the state that undrawn pixels are compared with
    // from here on.
    dest.Remember();
    const std::vector<uint8_t> second{9, 0, 0, 10};
    const std::vector<uint8_t> secondData = FrameData(2, second, kSkipZeroLines);
    r.data = const_cast<uint8_t*>(secondData.data());
    r.bytesAvailable = static_cast<uint32_t>(secondData.size());
    // Only the data differs from the first frame, so no change is announced and the frame is
    // decompressed without another prepare.
    r.changeFlags = 0;
    ASSERT_EQ(Decompress(&r), noErr);
    ExpectDrawn(dest, rect, 1, 2, second, true);
    EXPECT_EQ(dest.Pixel(2, 3), 0x12345678u);

    // The same scratch served both frames, so the codec was not told of a
    // new destination.
    ASSERT_EQ(g_log.bands.size(), 2u);
    EXPECT_EQ(g_log.bands[1].destination.baseAddress, g_log.bands[0].destination.baseAddress);
    EXPECT_EQ(g_log.bands[1].changeFlags, kChangeFirstBand | kChangeLastBand);
}

// ---- Doubling --------------------------------------------------------------------------------

using BaseDoubling = BaseCodecFixture;

// The 3 by 4 image fills a rectangle 6 wide and 8 high. As the codec handles the scale itself and
// the rectangle lies wholly inside the destination, no scratch map comes between them.
TEST_F(BaseDoubling, ACodecThatClaimsTheExactScaleDrawsItInPlace) {
    g_config.capabilityFlags = host::kCapabilityCodecDrawsExact2x;
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 10, 8}, 32);
    const RectRecord rect{1, 1, 9, 7};
    const std::vector<uint8_t> lines = CountingLines(4);
    const std::vector<uint8_t> data = FrameData(3, lines);
    TransformMatrix matrix = ScaleTranslate(2, 1, 1);
    DecompressRequestRecord r = Request(Description(3, 4), data, dest.Map(), rect, kChangeNewSequence);
    r.matrix = &matrix;
    r.matrixFlags = kMatrixFlagExact2x;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, rect, 2, 3, lines);
    ASSERT_EQ(g_log.bands.size(), 2u);
    for (const SeenBand& b : g_log.bands) {
        EXPECT_EQ(b.matrixFlags, kMatrixFlagExact2x);
        EXPECT_EQ(b.destination.baseAddress, dest.Map().baseAddress);
        EXPECT_TRUE(SameRect(b.destinationRect, rect));
        // Band lines are image lines; the band's pixels start twice as far down.
        EXPECT_EQ(b.baseAddress, dest.Address(1, 1 + 2 * b.startLine));
    }
}

// Makes the same request as the test before, but without the capability flag. The codec must then
// see an ordinary 1x job in a map of its own, with the flag, rectangle, bounds and matrix all
// agreeing on that scale.
TEST_F(BaseDoubling, ForACodecThatDoesNotClaimItTheBaseDoublesA1xDrawing) {
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 10, 8}, 32);
    const RectRecord rect{1, 1, 9, 7};
    const std::vector<uint8_t> lines = CountingLines(4);
    const std::vector<uint8_t> data = FrameData(3, lines);
    TransformMatrix matrix = ScaleTranslate(2, 1, 1);
    DecompressRequestRecord r = Request(Description(3, 4), data, dest.Map(), rect, kChangeNewSequence);
    r.matrix = &matrix;
    r.matrixFlags = kMatrixFlagExact2x;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, rect, 2, 3, lines);
    // Prepare bands saw the request as the caller made it.
    EXPECT_EQ(g_log.lastPrepare.matrixFlags, kMatrixFlagExact2x);
    ASSERT_EQ(g_log.bands.size(), 2u);
    for (const SeenBand& b : g_log.bands) {
        EXPECT_EQ(b.matrixFlags, 0);
        EXPECT_FALSE(dest.Owns(b.destination.baseAddress));
        // Image size, 3 wide and 4 high, but still at the top left corner of the caller's
        // rectangle.
        EXPECT_TRUE(SameRect(b.destinationRect, {1, 1, 5, 4}));
        EXPECT_TRUE(SameRect(b.destination.bounds, {1, 1, 5, 4}));
        EXPECT_EQ(b.baseAddress, b.destination.baseAddress + b.startLine * PixMapGetRowBytes(&b.destination));
        // The matrix the codec gets maps the source onto the 1x map.
        ASSERT_TRUE(b.hasMatrix);
        EXPECT_EQ(b.matrix.matrix[0][0], kFixedOne);
        EXPECT_EQ(b.matrix.matrix[1][1], kFixedOne);
        // The offset stays 1 while the scale drops from 2 to 1, because the 1x map keeps the
        // caller's top left corner. Halving the whole matrix would put the image half a pixel away
        // from that corner.
        EXPECT_EQ(b.matrix.matrix[2][0], 1 * kFixedOne);
        EXPECT_EQ(b.matrix.matrix[2][1], 1 * kFixedOne);
    }
}

TEST_F(BaseDoubling, PaddingAndDoublingTogether) {
    g_config.extendWidth = 1;
    g_config.extendHeight = 3;
    host::BaseCodecBandHeightScope forced(1);
    OpenCodec();
    TestDestination dest({0, 0, 6, 6}, 16, 0, 2, 0);
    const std::vector<uint8_t> lines = CountingLines(3);
    const std::vector<uint8_t> data = FrameData(5, lines);
    DecompressRequestRecord r = Request(Description(3, 3), data, dest.Map(), {0, 0, 6, 6}, kChangeNewSequence);
    // The destination has 16-bit pixels, so the codec's format list has to say so before the
    // request is prepared.
    g_config.formats = {16};
    r.matrixFlags = kMatrixFlagExact2x;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, {0, 0, 6, 6}, 2, 5, lines);
    // Padding is added at image scale: 3 + 3 rows and 3 + 1 columns. Doubling applies only to the
    // image part when it goes to the destination.
    EXPECT_TRUE(SameRect(g_log.bands[0].destination.bounds, {0, 0, 6, 4}));
}

// When the codec does the doubling, its padding doubles as well: (4 + 2) * 2 = 12 rows and (3 + 1)
// * 2 = 8 columns. The scratch map is needed for the padding alone.
TEST_F(BaseDoubling, ACodecDrawing2xWithPaddingGetsATwiceAsLargePaddedMap) {
    g_config.capabilityFlags = host::kCapabilityCodecDrawsExact2x;
    g_config.extendWidth = 1;
    g_config.extendHeight = 2;
    host::BaseCodecBandHeightScope forced(2);
    OpenCodec();
    TestDestination dest({0, 0, 8, 6}, 32, 0, 2, 0);
    const std::vector<uint8_t> lines = CountingLines(4);
    const std::vector<uint8_t> data = FrameData(5, lines);
    DecompressRequestRecord r = Request(Description(3, 4), data, dest.Map(), {0, 0, 8, 6}, kChangeNewSequence);
    r.matrixFlags = kMatrixFlagExact2x;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, {0, 0, 8, 6}, 2, 5, lines);
    ASSERT_EQ(g_log.bands.size(), 2u);
    EXPECT_EQ(g_log.bands[0].matrixFlags, kMatrixFlagExact2x);
    EXPECT_TRUE(SameRect(g_log.bands[0].destination.bounds, {0, 0, 12, 8}));
    EXPECT_EQ(g_log.bands[1].baseAddress,
              g_log.bands[1].destination.baseAddress + 4 * PixMapGetRowBytes(&g_log.bands[1].destination));
}

// A mask bitmap of alternate pixels over the destination.
struct CheckerMask {
    // Bits run from the high end of each byte, so pixel 10 of a row is bit 0x20 of byte 1. Each
    // row has one byte more than its pixels need: a width of 8 gives 2 bytes a row, so code that
    // works out the row length from the width would read the wrong rows.
    explicit CheckerMask(RectRecord bounds) {
        const int width = bounds.right - bounds.left;
        const int height = bounds.bottom - bounds.top;
        rowBytes = (width + 7) / 8 + 1;
        bits.assign(static_cast<size_t>(rowBytes) * height, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if ((x + y) % 2 == 0) bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        // The record points into this object's own storage, so the mask must outlive each request
        // that uses it, and a copy's record would still point at the original's bits.
        record = {bits.data(), static_cast<int16_t>(rowBytes), bounds};
    }
    // Answers from the same parity as the constructor, counted from the bounds' corner rather than
    // from (0, 0).
    bool Set(int x, int y) const { return (x - record.bounds.left + y - record.bounds.top) % 2 == 0; }
    std::vector<uint8_t> bits;
    int rowBytes;
    MaskBitmapRecord record{};
};

// The pattern alternates by destination pixel, so it cuts through every doubled pixel: of each 2
// by 2 block only two pixels may be written. Clipping at image scale could not give this result.
TEST_F(BaseDoubling, TheBaseClipsItsDoublingToTheMask) {
    OpenCodec();
    TestDestination dest({0, 0, 8, 8}, 32);
    CheckerMask mask({0, 0, 8, 8});
    const RectRecord rect{0, 2, 8, 8};
    const std::vector<uint8_t> lines = CountingLines(4);
    const std::vector<uint8_t> data = FrameData(7, lines);
    DecompressRequestRecord r = Request(Description(3, 4), data, dest.Map(), rect, kChangeNewSequence);
    r.matrixFlags = kMatrixFlagExact2x;
    r.mask = &mask.record;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    // The mask is laid out for the doubled pixels and would not match the codec's 1x drawing, so
    // it is withheld from the codec.
    EXPECT_EQ(g_log.bands[0].mask, nullptr);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool drawn = x >= rect.left && mask.Set(x, y);
            const uint32_t want =
                drawn ? PixelValue(7, lines[y / 2], (x - rect.left) / 2, 32) : dest.PristinePixel(x, y);
            EXPECT_EQ(dest.Pixel(x, y), want) << x << ", " << y;
        }
    }
    // The loop looks only at pixels inside the bounds; this covers the memory around them.
    EXPECT_TRUE(dest.GuardsIntact());
}

// Drawn pixels cannot be reported through a doubled drawing: the base draws
// every pixel and the caller learns that nothing was reported.
TEST_F(BaseDoubling, DrawnPixelReportsAreNotAskedOfADoubledDrawing) {
    OpenCodec();
    TestDestination dest({0, 0, 4, 4}, 32);
    CheckerMask mask({0, 0, 4, 4});
    const std::vector<uint8_t> lines = CountingLines(2);
    const std::vector<uint8_t> data = FrameData(7, lines);
    DecompressRequestRecord r =
        Request(Description(2, 2), data, dest.Map(), {0, 0, 4, 4}, kChangeNewSequence | kChangeReportDrawnPixels);
    r.matrixFlags = kMatrixFlagExact2x;
    r.mask = &mask.record;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    EXPECT_EQ(g_log.bands[0].mask, nullptr);
    EXPECT_EQ(g_log.bands[0].changeFlags & kChangeReportDrawnPixels, 0u);
    // The answer comes back in the caller's own request record, so that is where the flag is
    // looked for.
    EXPECT_EQ(r.changeFlags & kChangeDrawnMaskWritten, 0u);
    // The whole rectangle is expected, masked-out pixels included: a request for a report does not
    // clip, unlike the same mask without that flag in the test above.
    ExpectDrawn(dest, {0, 0, 4, 4}, 2, 7, lines);
}

// Lays out a region as its 2-byte size followed by its bounding box. Ten bytes hold just these
// two, which makes a plain rectangle; a larger size stands for a region with shape data after the
// box, left zero here.
Handle RegionHandle(int16_t size, RectRecord box) {
    Handle h = HandleAllocClear(size);
    std::memcpy(*h, &size, sizeof size);
    std::memcpy(*h + 2, &box, sizeof box);
    return h;
}

TEST_F(BaseDoubling, ARectangularRegionClipsAndAnotherShapeIsRefused) {
    OpenCodec();
    TestDestination dest({0, 0, 6, 6}, 32);
    const std::vector<uint8_t> lines = CountingLines(3);
    const std::vector<uint8_t> data = FrameData(7, lines);
    Handle plain = RegionHandle(10, {1, 0, 4, 6});
    Handle shaped = RegionHandle(20, {0, 0, 6, 6});
    descriptions_.push_back(plain);
    descriptions_.push_back(shaped);
    DecompressRequestRecord r = Request(Description(3, 3), data, dest.Map(), {0, 0, 6, 6}, kChangeNewSequence);
    r.matrixFlags = kMatrixFlagExact2x;
    r.maskRegion = plain;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    // The region is in destination coordinates, so a codec drawing at 1x does not get it; the base
    // applies it while doubling.
    EXPECT_EQ(g_log.bands[0].maskRegion, nullptr);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const uint32_t want = y >= 1 && y < 4 ? PixelValue(7, lines[y / 2], x / 2, 32) : dest.PristinePixel(x, y);
            EXPECT_EQ(dest.Pixel(x, y), want) << x << ", " << y;
        }
    }
    EXPECT_TRUE(dest.GuardsIntact());

    // The box covers the whole destination, so it is the size of 20 rather than the box that gets
    // this region refused.
    r.maskRegion = shaped;
    EXPECT_EQ(Decompress(&r), ErrCodecUnsupportedDestination);
}

// ---- Rectangles outside the destination, small pixels, the scratch's life --------------------------

using BaseScratch = BaseCodecFixture;

TEST_F(BaseScratch, ARectangleOverTheEdgeDrawsOnlyWhatIsInside) {
    OpenCodec();
    TestDestination dest({0, 0, 8, 8}, 32);
    const RectRecord rect{-2, 5, 4, 11};
    const std::vector<uint8_t> lines = CountingLines(6);
    const std::vector<uint8_t> data = FrameData(2, lines);
    DecompressRequestRecord r = Request(Description(6, 6), data, dest.Map(), rect, kChangeNewSequence);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, rect, 1, 2, lines);
    // The map takes the full rectangle, negative top included, so the codec can draw the whole
    // image and the cut to the destination happens afterwards.
    EXPECT_TRUE(SameRect(g_log.bands[0].destination.bounds, rect));
    EXPECT_FALSE(dest.Owns(g_log.bands[0].destination.baseAddress));
}

struct SmallPixelCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    const char* name;
    int pixelSize;
    RectRecord bounds;
    RectRecord rect;
    // The image's size before scaling; the rectangle is this size times the scale.
    int16_t width;
    int16_t height;
    int scale;
    // Whether the codec is expected to draw straight into the destination rather than into a
    // scratch map.
    bool inPlace;
};

class BaseSmallPixels : public BaseCodecFixture, public ::testing::WithParamInterface<SmallPixelCase> {};

TEST_P(BaseSmallPixels, ArePlacedBitExactly) {
    const SmallPixelCase& c = GetParam();
    g_config.formats = {static_cast<PixelFormat>(c.pixelSize)};
    // Each case has 4 image lines, so they come in bands of 3 and 1, and the second band's start
    // is tested too.
    host::BaseCodecBandHeightScope forced(3);
    OpenCodec();
    TestDestination dest(c.bounds, c.pixelSize);
    const std::vector<uint8_t> lines = CountingLines(c.height);
    const std::vector<uint8_t> data = FrameData(6, lines);
    DecompressRequestRecord r = Request(Description(c.width, c.height), data, dest.Map(), c.rect, kChangeNewSequence);
    if (c.scale == 2) r.matrixFlags = kMatrixFlagExact2x;
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, c.rect, c.scale, 6, lines);
    EXPECT_EQ(dest.Owns(g_log.bands[0].destination.baseAddress), c.inPlace);
}

// Column 3 at 4 bits starts at bit 12, in the middle of a byte. Columns 4 to 12 at 2 bits run from
// bit 8 to bit 24, whole bytes, so that case can be drawn in place. The 1-bit case needs the
// scratch for its doubling, and its left edge at bit 3 is not on a byte either.
INSTANTIATE_TEST_SUITE_P(
    BaseCases, BaseSmallPixels,
    ::testing::Values(
        // Column 3 of a 4-bit map starts inside a byte: through the scratch.
        SmallPixelCase{"FourBitsOffByAHalfByte", 4, {0, 0, 6, 10}, {1, 3, 5, 8}, 5, 4, 1, false},
        SmallPixelCase{"TwoBitsOnAByte", 2, {0, 0, 4, 16}, {0, 4, 4, 12}, 8, 4, 1, true},
        SmallPixelCase{"OneBitDoubled", 1, {0, 0, 8, 16}, {0, 3, 8, 15}, 6, 4, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first frame hangs over the top left corner and needs a scratch map; the second lies wholly
// inside and does not.
TEST_F(BaseScratch, IsFreedWhenAFrameNoLongerNeedsIt) {
    OpenCodec();
    TestDestination dest({0, 0, 8, 8}, 32);
    const std::vector<uint8_t> lines = CountingLines(4);
    const std::vector<uint8_t> data = FrameData(2, lines);
    DecompressRequestRecord r = Request(Description(4, 4), data, dest.Map(), {-1, -1, 3, 3}, kChangeNewSequence);
    ASSERT_EQ(PrepareAndDecompress(&r), noErr);
    ExpectDrawn(dest, {-1, -1, 3, 3}, 1, 2, lines);
    // The second rectangle covers only part of the first image. What remains of it must count as
    // existing content when the second frame is checked.
    dest.Remember();
    const int withScratch = host::LivePointerCount();
    r.destinationRect = {2, 2, 6, 6};
    // The caller announces only the new rectangle. The move from the scratch map to the
    // destination itself is something the base has to add to the codec's flags.
    r.changeFlags = kChangeDestinationRect;
    ASSERT_EQ(Decompress(&r), noErr);
    // Exactly one allocation fewer: the scratch went and nothing took its place.
    EXPECT_EQ(host::LivePointerCount(), withScratch - 1);
    EXPECT_TRUE(dest.Owns(g_log.bands[1].destination.baseAddress));
    // The codec now draws elsewhere, and is told so.
    EXPECT_EQ(g_log.bands[1].changeFlags, kChangeFirstBand | kChangeLastBand | kChangeDestinationRect |
                                              kChangeDestination);
    ExpectDrawn(dest, {2, 2, 6, 6}, 1, 2, lines);
}

TEST_F(BaseScratch, AScratchThatCannotBeHadFailsTheFrameOnly) {
    // Padding makes a scratch map necessary even though the rectangle lies inside the destination.
    g_config.extendWidth = 4;
    OpenCodec();
    TestDestination dest({0, 0, 4, 4}, 32);
    const std::vector<uint8_t> lines = CountingLines(4);
    const std::vector<uint8_t> data = FrameData(2, lines);
    DecompressRequestRecord r = Request(Description(4, 4), data, dest.Map(), {0, 0, 4, 4}, kChangeNewSequence);
    // Prepare runs on its own, outside the failure scope, so that the failing allocation is one
    // made while decompressing.
    ASSERT_EQ(Prepare(&r), noErr);
    {
        // Fails the first allocation made within these braces; the retry below runs after the
        // scope has ended.
        auto failure = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(Decompress(&r), ErrOutOfMemory);
    }
    EXPECT_TRUE(g_log.bands.empty());
    // An empty rectangle means that no pixel may have changed.
    ExpectDrawn(dest, {0, 0, 0, 0}, 1, 2, lines);
    // The same request succeeds without another prepare, so the failed frame left the codec
    // usable.
    ASSERT_EQ(Decompress(&r), noErr);
    ExpectDrawn(dest, {0, 0, 4, 4}, 1, 2, lines);
}

}  // namespace
}  // namespace base_codec_test
