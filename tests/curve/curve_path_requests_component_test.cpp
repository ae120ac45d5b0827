// The path requests through the codec component itself, opened by type and
// subtype as the path tweener opens it: every selector of the path range is
// a handler, and a tweener's build-measure sequence runs through the
// framework's request service.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/vector/curve_path_requests.h"
#include "host/base_codec.h"
#include "host/component_registry.h"
#include "platform/components.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "tests/curve/curve_test_support.h"
#include "tests/support/library_components.h"

// Drives the path codec through the framework's component calls, by selector. The fixture
// registers the library's components, opens the default codec for the type and subtype before each
// test and closes it afterwards. One test asks whether each selector in the range is handled. The
// other builds a path in a handle, wraps it in a stream, finds it there again and measures a copy.
// The points must be in the path before it is appended, because the stream takes the path's bytes
// as they are then.
extern "C" ComponentResult Curve_CDComponentDispatch(ComponentParameters* params, void* storage);

namespace {

using namespace curve_test;

void RegisterPathCodec() { ASSERT_EQ(testsupport::RegisterLibraryComponents(), 0); }

class CurvePathComponent : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPathCodec();
        ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("path"), &codec), noErr);
    }
    void TearDown() override { ComponentClose(codec); }
    ComponentInstance codec = ComponentInstance::None;
};

TEST_F(CurvePathComponent, EveryPathSelectorIsAHandler) {
    for (int16_t selector = kPathRequestGetLength; selector <= kPathRequestRender; ++selector) {
        EXPECT_EQ(ComponentCanDo(codec, selector), 1) << std::hex << selector;
    }
}

TEST_F(CurvePathComponent, BuildAPathAndAStreamThenMeasureIt) {
    Handle path = nullptr;
    ASSERT_EQ(ComponentSendRequest(codec, kPathRequestNewPath, &path), noErr);
    const FixedPointRecord points[3] = {{0, 0}, {ToFixed(50), ToFixed(100)}, {ToFixed(100), 0}};
    const uint8_t onCurve[3] = {1, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        // Index i equals the number of points already in the contour, so each insertion appends.
        EXPECT_EQ(ComponentSendRequest(codec, kPathRequestInsertPoint, &points[i], path, uint32_t{0}, i, onCurve[i]),
                  noErr);
    }
    Handle stream = nullptr;
    ASSERT_EQ(ComponentSendRequest(codec, kPathRequestNewStream, &stream), noErr);
    EXPECT_EQ(ComponentSendRequest(codec, kPathRequestAppendPath, path, stream), noErr);
    EXPECT_EQ(ComponentSendRequest(codec, kPathRequestAppendEnd, stream), noErr);

    // The tweener finds the path atom and keeps a copy in a block of its own.
    uint32_t size = 0;
    uint8_t* data = nullptr;
    EXPECT_EQ(ComponentSendRequest(codec, kPathRequestFindAtom, stream, FourCharCode("path"), &size, &data), noErr);
    // Fatal on purpose: the copy below reads size bytes from data, and a find that failed would
    // leave data null.
    ASSERT_EQ(size, static_cast<uint32_t>(HandleGetSize(path)));
    auto* copy = static_cast<uint8_t*>(PtrAlloc(static_cast<Size>(size)));
    memcpy(copy, data, size);

    uint32_t count = 0;
    EXPECT_EQ(ComponentSendRequest(codec, kPathRequestCountPoints, copy, uint32_t{0}, &count), noErr);
    EXPECT_EQ(count, 3u);
    PathLengthRecord length{};
    EXPECT_EQ(ComponentSendRequest(codec, kPathRequestGetLength, copy, uint32_t{0}, &length), noErr);
    // The curve is x = 100t, y = 200t(1 - t), whose length works out as 25 * (2 * sqrt(5) +
    // asinh(2)) = 147.894.
    EXPECT_NEAR(length.length / 65536.0, 147.894, 0.001);
    FixedPointRecord point{};
    FixedPointRecord tangent{};
    EXPECT_EQ(ComponentSendRequest(codec, kPathRequestPointAtLength, copy, uint32_t{0}, length.length / 2, &point,
                                   &tangent),
              noErr);
    // The curve is symmetric, so half its length ends at t = 0.5, which is the apex (50, 50).
    EXPECT_NEAR(point.x / 65536.0, 50, 0.1);
    EXPECT_NEAR(point.y / 65536.0, 50, 0.1);
    Fixed crossing = 0;
    EXPECT_EQ(ComponentSendRequest(codec, kPathRequestCrossing, copy, ToFixed(50), uint8_t{1}, &crossing), noErr);
    EXPECT_NEAR(crossing / 65536.0, 50, 1e-3);

    PtrFree(copy);
    HandleFree(stream);
    HandleFree(path);
}

}  // namespace
