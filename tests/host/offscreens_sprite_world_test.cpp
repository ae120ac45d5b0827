// The framework's offscreens, regions, matrix inverse and fitting, drawing
// through a matrix, and the sprite world's hit tests, checked without any
// image codec (sprites without images) or with pixel maps made here.
#include <gtest/gtest.h>

#include <cstring>

#include "host/raster_canvas.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/sprite_world.h"

namespace {

// Builds fixed-point matrices from decimal numbers, inverts, joins and applies them, then draws
// one offscreen into another through a matrix and sets a sprite world over an offscreen. F rounds
// to the nearest 1/65536, halves away from zero. Rectangles are written top, left, bottom, right,
// while a canvas is indexed by x and then y. The drawing test works through the current port,
// which is shared state: it is set before the draw and cleared before its offscreen is freed.
constexpr int32_t F(double v) { return static_cast<int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// Each coefficient is cut to a multiple of 1/64 first, so 0.25 becomes exactly 16/64 but 0.3 would
// become 19/64. The translation sits in the third row, so x' = a*x + c*y + tx and y' = b*x + d*y +
// ty. The third column stays as MatrixSetIdentity leaves it.
TransformMatrix Affine(double a, double b, double c, double d, double tx, double ty) {
    TransformMatrix m;
    MatrixSetIdentity(&m);
    m.matrix[0][0] = FixedRatio(int32_t(a * 64), 64), m.matrix[0][1] = FixedRatio(int32_t(b * 64), 64);
    m.matrix[1][0] = FixedRatio(int32_t(c * 64), 64), m.matrix[1][1] = FixedRatio(int32_t(d * 64), 64);
    m.matrix[2][0] = FixedRatio(int32_t(tx * 64), 64), m.matrix[2][1] = FixedRatio(int32_t(ty * 64), 64);
    return m;
}

TEST(Matrices, InverseUndoesTheMatrixAndRefusesSingularOnes) {
    // These have inverses that fixed point holds exactly, so the product can be compared for
    // equality. The first one's inverse scales by 1/2 and 1/4 and moves by -1.5 and 1.25. A scale
    // of 3 would leave a rounding error.
    const TransformMatrix cases[] = {Affine(2, 0, 0, 4, 3, -5), Affine(0, 1, -1, 0, 10, 20), Affine(0.5, 0, 0, 0.25, 1, 1)};
    for (const TransformMatrix& m : cases) {
        TransformMatrix inverse, product, identity;
        ASSERT_TRUE(MatrixInverse(&m, &inverse));
        MatrixConcat(&m, &inverse, &product);
        MatrixSetIdentity(&identity);
        EXPECT_TRUE(MatrixEqual(&product, &identity));
    }
    // The determinant is 1*4 - 2*2 = 0.
    const TransformMatrix singular = Affine(1, 2, 2, 4, 0, 0);
    // Filled with nines so that a refused inverse that still wrote to its output would show.
    TransformMatrix out = Affine(9, 9, 9, 9, 9, 9), before = out;
    EXPECT_FALSE(MatrixInverse(&singular, &out));
    EXPECT_TRUE(MatrixEqual(&out, &before));
}

// a followed by b: a point moves through a first. Translating then scaling
// differs from scaling then translating.
TEST(Matrices, ConcatenationOrderIsFirstOperandFirst) {
    const TransformMatrix translate = Affine(1, 0, 0, 1, 1, 0), scale = Affine(2, 0, 0, 2, 0, 0);
    TransformMatrix m;
    MatrixConcat(&translate, &scale, &m);
    FixedPointRecord p{0, 0};
    ASSERT_TRUE(MatrixMapPoints(&m, &p, 1));
    EXPECT_EQ(p.x, 2 << 16);   // (0 + 1) * 2
}

TEST(Matrices, RectToRectAndItsRefusals) {
    // A source 20 wide and 10 high goes to one 40 wide and 20 high: the scale is 2 both ways, with
    // a move of 10 across and 5 down.
    const RectRecord from{0, 0, 10, 20}, to{5, 10, 25, 50};
    TransformMatrix m;
    ASSERT_TRUE(MatrixFromRectToRect(&from, &to, &m));
    RectRecord r = from;
    ASSERT_TRUE(MatrixMapRect(&m, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 25);
    // Only the height is 0, and that is enough to be refused on either side. As the source it
    // would mean dividing by zero.
    const RectRecord empty{0, 0, 0, 10};
    EXPECT_FALSE(MatrixFromRectToRect(&empty, &to, &m));
    EXPECT_FALSE(MatrixFromRectToRect(&from, &empty, &m));
    // Halves round up, not away from zero, so 2.5 gives 3 while -2.5 gives -2.
    EXPECT_EQ(FixedToShort(F(2.5)), 3);
    EXPECT_EQ(FixedToShort(-F(2.5)), -2);
}

TEST(Regions, RectangularRegionsAndTheirBounds) {
    const RectRecord r{1, 2, 3, 4};
    Handle region = RegionNewRect(&r);
    RectRecord box{};
    ASSERT_TRUE(RegionGetBounds(region, &box));
    EXPECT_EQ(std::memcmp(&box, &r, sizeof r), 0);
    // Six bytes cannot hold even the four 16-bit sides of a rectangle, so the bounds must be
    // refused, not read past the end.
    HandleSetSize(region, 6);
    EXPECT_FALSE(RegionGetBounds(region, &box));
    RegionFree(region);
    EXPECT_FALSE(RegionGetBounds(nullptr, &box));
}

TEST(Offscreens, EveryFormatHoldsItsPixelsAndRefusesOthers) {
    const RectRecord r{0, 0, 2, 3};
    for (PixelFormat format : {PixelFormat(8), PixelFormat(16), PixelFormat(32), FourCharCode("BGRA")}) {
        SCOPED_TRACE(format);
        Offscreen o = Offscreen::None;
        ASSERT_EQ(OffscreenNew(&o, format, &r, nullptr, nullptr, 0), 0);
        PixelMapRecord* map = OffscreenGetPixMap(o);
        ASSERT_NE(map, nullptr);
        host::RgbaCanvas canvas;
        ASSERT_TRUE(host::ReadPixMapArea(*map, nullptr, &canvas));
        EXPECT_EQ(canvas.At(2, 1), (host::Rgba8{255, 255, 255, 255}));   // new offscreens are white
        // Black and white survive the trip through each of these depths unchanged, which lets one
        // comparison serve them all.
        canvas.At(1, 1) = host::Rgba8{0, 0, 0, 255};
        ASSERT_TRUE(host::WritePixMapArea(canvas, nullptr, map));
        host::RgbaCanvas again;
        host::ReadPixMapArea(*map, nullptr, &again);
        EXPECT_EQ(again.At(1, 1), (host::Rgba8{0, 0, 0, 255}));
        OffscreenFree(o);
        EXPECT_EQ(OffscreenGetPixMap(o), nullptr);
    }
    Offscreen o = Offscreen::None;
    EXPECT_EQ(OffscreenNew(&o, 12, &r, nullptr, nullptr, 0), -50);
    const RectRecord empty{0, 0, 0, 0};
    EXPECT_EQ(OffscreenNew(&o, 32, &empty, nullptr, nullptr, 0), -50);
}

// A 2x1 source drawn at twice its size into the current port, with its
// second pixel keyed out.
TEST(Offscreens, DrawingThroughAMatrixScalesAndLeavesKeyedPixels) {
    const RectRecord portRect{0, 0, 4, 4}, sourceRect{0, 0, 1, 2};
    Offscreen port = Offscreen::None, source = Offscreen::None;
    ASSERT_EQ(OffscreenNew(&port, 32, &portRect, nullptr, nullptr, 0), 0);
    ASSERT_EQ(OffscreenNew(&source, 32, &sourceRect, nullptr, nullptr, 0), 0);
    host::RgbaCanvas s;
    host::ReadPixMapArea(*OffscreenGetPixMap(source), nullptr, &s);
    s.At(0, 0) = {255, 0, 0, 255};
    s.At(1, 0) = {0, 0, 255, 255};
    host::WritePixMapArea(s, nullptr, OffscreenGetPixMap(source));
    // The draw call below takes no destination: it paints into whatever port is current, so this
    // has to come first.
    PortSetCurrent(port);
    const RGBColorRecord blue{0, 0, 0xFFFF};
    PortSetOpColor(port, &blue);
    // Doubling and moving down by 1 puts the red pixel on columns 0-1 and the blue one on columns
    // 2-3, both on rows 1-2. Row 0 is above the picture and stays white.
    const TransformMatrix doubled = Affine(2, 0, 0, 2, 0, 1);
    ASSERT_EQ(PixMapDrawThroughMatrix(OffscreenGetPixMap(source), &sourceRect, &doubled, 36, nullptr, 0, 0, 0), 0);
    host::RgbaCanvas p;
    host::ReadPixMapArea(*OffscreenGetPixMap(port), nullptr, &p);
    EXPECT_EQ(p.At(0, 0), (host::Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(p.At(1, 2), (host::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(p.At(2, 2), (host::Rgba8{255, 255, 255, 255}));   // keyed out
    // Done before the free, so that the current port is not left naming an offscreen that is gone.
    PortSetCurrent(GraphicsPort::None);
    OffscreenFree(port);
    OffscreenFree(source);
}

TEST(SpriteWorlds, SpritesWithoutImagesHaveNoBoundsToHit) {
    const RectRecord r{0, 0, 8, 8};
    Offscreen main = Offscreen::None;
    ASSERT_EQ(OffscreenNew(&main, 32, &r, nullptr, nullptr, 0), 0);
    SpriteWorld world = SpriteWorld::None;
    ASSERT_EQ(SpriteWorldNew(&world, GraphicsPort::None, main, nullptr, Offscreen::None), 0);
    Sprite sprite = Sprite::None;
    ASSERT_EQ(SpriteNew(&sprite, world, nullptr, nullptr, nullptr, 1, 0), 0);
    // Starts as something other than None, as inside starts at 1 below, so the checks prove that
    // the calls wrote their answers.
    Sprite found = Sprite(1);
    EXPECT_EQ(SpriteWorldFindSpriteAt(world, 0, PointRecord{0, 0}, &found), 0);
    EXPECT_EQ(found, Sprite::None);
    uint8_t inside = 1;
    EXPECT_EQ(SpriteContainsPoint(sprite, 0, PointRecord{0, 0}, &inside), 0);
    EXPECT_EQ(inside, 0);
    uint32_t flags = 0;
    EXPECT_EQ(SpriteWorldUpdate(world, 0, &flags), 0);
    EXPECT_EQ(SpriteSetProperty(sprite, 42, 0), -50);
    EXPECT_EQ(SpriteSetProperty(sprite, kSpritePropertyMatrix, 0), -50);
    SpriteWorldDispose(world);
    EXPECT_EQ(SpriteSetProperty(sprite, kSpritePropertyVisible, 1), -50);   // gone with its world
    EXPECT_EQ(SpriteWorldUpdate(world, 0, &flags), -50);
    // The world does not take over the offscreen it was given; the test frees it, after the world.
    OffscreenFree(main);
}

}  // namespace
