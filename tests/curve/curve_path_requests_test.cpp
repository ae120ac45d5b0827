// The path requests 0x100-0x111 through the Curve codec of the component
// library: path editing, stream building, measuring by request and drawing
// a single path, with paths in framework blocks and handles and malformed
// ones.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/vector/curve_path_requests.h"
#include "common/byte_order.h"
#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "host/standins.h"
#include "platform/components.h"
#include "platform/memory.h"
#include "tests/curve/curve_test_support.h"
#include "tests/support/library_components.h"
#include "tests/support/opened_component.h"

namespace {

using namespace curve_test;
using frame::RequestBinding;

// The layout words the request table gives each request.
static_assert(RequestBinding<&PathRequestGetLength>::layout == 0x3FF0);
// These checks run at compile time, so a handler whose layout word changes stops the build here
// instead of failing in a request.
static_assert(RequestBinding<&PathRequestPointAtLength>::layout == 0x3FFF0);
static_assert(RequestBinding<&PathRequestNewPath>::layout == 0x3F0);
static_assert(RequestBinding<&PathRequestCountPoints>::layout == 0x3FF0);
static_assert(RequestBinding<&PathRequestGetPoint>::layout == 0x3FFF0);
static_assert(RequestBinding<&PathRequestInsertPoint>::layout == 0x1FFF0);
static_assert(RequestBinding<&PathRequestSetPoint>::layout == 0x1FFF0);
static_assert(RequestBinding<&PathRequestNearestPoint>::layout == 0x3FFF0);
static_assert(RequestBinding<&PathRequestLengthAtPoint>::layout == 0x3FFF0);
static_assert(RequestBinding<&PathRequestNewStream>::layout == 0x3F0);
static_assert(RequestBinding<&PathRequestAppendAtom>::layout == 0xFFF0);
static_assert(RequestBinding<&PathRequestAppendPath>::layout == 0xFF0);
static_assert(RequestBinding<&PathRequestAppendEnd>::layout == 0x3F0);
static_assert(RequestBinding<&PathRequestFindAtom>::layout == 0xFFF0);
static_assert(RequestBinding<&PathRequestCrossing>::layout == 0xDFF0);
static_assert(RequestBinding<&PathRequestPrepareRender>::layout == 0x3FF0);
static_assert(RequestBinding<&PathRequestFreeRender>::layout == 0x3F0);
static_assert(RequestBinding<&PathRequestRender>::layout == 0x3F0);

// The path component as the path tweener reaches it: the component library
// loaded and registered as the framework does, and its Curve codec opened by
// type and subtype before any test runs (so that no test's allocation
// failures meet the opening). Every request goes through the component's own
// entry point and request table.
ComponentInstance gPathCodec = ComponentInstance::None;

// Holds one open codec for the whole run. SetUp loads the component library before asking for the
// default codec, because the open can find the codec only once the library is registered. TearDown
// closes it if the open succeeded and resets the global.
class PathCodecEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        // Failures here are not fatal: a fatal one would skip every test
        // and leave the run passing.
        EXPECT_EQ(testsupport::LoadComponentLibraryOnce(VMK_LIBRARY_PATH, &error), noErr) << error;
        EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("path"), &gPathCodec), noErr);
    }
    void TearDown() override {
        if (gPathCodec != ComponentInstance::None) ComponentClose(gPathCodec);
        gPathCodec = ComponentInstance::None;
    }
};

// GoogleTest takes ownership of the environment, so nothing here deletes it. Initialising this
// otherwise unused pointer is what registers the environment, during static initialisation and so
// ahead of the run that calls SetUp.
[[maybe_unused]] ::testing::Environment* const kPathCodecEnvironment =
    ::testing::AddGlobalTestEnvironment(new PathCodecEnvironment);

ComponentInstance PathCodec() { return gPathCodec; }

// Sends to the shared codec with the argument types exactly as deduced. Callers therefore spell
// out widths, as in uint32_t{0} or uint8_t{1}, and cast null pointers to the parameter's type: a
// bare 0 would travel as an int and a bare nullptr as a nullptr_t.
template <class... Args>
ComponentResult Send(int16_t selector, Args... args) {
    return ComponentSendRequest(PathCodec(), selector, args...);
}

// A path copied into a framework fixed block, as the path tweener keeps it.
struct Block {
    explicit Block(const std::vector<uint8_t>& bytes) : ptr(static_cast<uint8_t*>(PtrAlloc(static_cast<Size>(bytes.size())))) {
        // An empty vector may return null from data(), and memcpy must not be given null even for
        // zero bytes.
        if (!bytes.empty()) memcpy(ptr, bytes.data(), bytes.size());
    }
    ~Block() { PtrFree(ptr); }
    // The destructor frees the block, so a copied Block would free the same pointer twice.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* ptr;
};

struct HandleOwner : testsupport::OwnedHandle {
    using OwnedHandle::OwnedHandle;
    // Dereferences the handle afresh and returns a copy, so the result stays valid after a later
    // request grows the handle and moves its block.
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(*h, *h + HandleGetSize(h)); }
};

// Makes a handle holding a copy of the bytes; the caller owns it, and each use here passes it
// straight to a HandleOwner. Empty input has its own branch because data() may then be null. The
// check is an EXPECT because GoogleTest's fatal assertions cannot be used in a function that
// returns a value.
Handle HandleOf(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return HandleAlloc(0);
    Handle h = nullptr;
    EXPECT_EQ(HandleFromBytes(bytes.data(), &h, static_cast<Size>(bytes.size())), noErr);
    return h;
}

// Converts plain units to 16.16 fixed point: P(1, 2) gives {0x10000, 0x20000}.
FixedPointRecord P(double x, double y) { return FixedPointRecord{ToFixed(x), ToFixed(y)}; }

// ---- The component ------------------------------------------------------------------

TEST(CurvePathRequests, EveryPathSelectorIsAHandler) {
    for (int16_t selector = kPathRequestGetLength; selector <= kPathRequestRender; ++selector) {
        // ComponentCanDo asks about a selector without sending the request, so no arguments have
        // to be made up for it.
        EXPECT_EQ(ComponentCanDo(PathCodec(), selector), 1) << std::hex << selector;
    }
}

TEST(CurvePathRequests, BuildAPathAndAStreamThenMeasureIt) {
    Handle path = nullptr;
    ASSERT_EQ(Send(kPathRequestNewPath, &path), noErr);
    const FixedPointRecord points[3] = {{0, 0}, {ToFixed(50), ToFixed(100)}, {ToFixed(100), 0}};
    const uint8_t onCurve[3] = {1, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        // Index i equals the number of points already in the contour, so each insertion appends.
        EXPECT_EQ(Send(kPathRequestInsertPoint, &points[i], path, uint32_t{0}, i, onCurve[i]),
                  noErr);
    }
    Handle stream = nullptr;
    ASSERT_EQ(Send(kPathRequestNewStream, &stream), noErr);
    EXPECT_EQ(Send(kPathRequestAppendPath, path, stream), noErr);
    EXPECT_EQ(Send(kPathRequestAppendEnd, stream), noErr);

    // The tweener finds the path atom and keeps a copy in a block of its own.
    uint32_t size = 0;
    uint8_t* data = nullptr;
    EXPECT_EQ(Send(kPathRequestFindAtom, stream, FourCharCode("path"), &size, &data), noErr);
    // Fatal because the memcpy below reads size bytes from data. A find that failed would leave
    // size at 0 and data null, and the test stops here.
    ASSERT_EQ(size, static_cast<uint32_t>(HandleGetSize(path)));
    auto* copy = static_cast<uint8_t*>(PtrAlloc(static_cast<Size>(size)));
    memcpy(copy, data, size);

    uint32_t count = 0;
    EXPECT_EQ(Send(kPathRequestCountPoints, copy, uint32_t{0}, &count), noErr);
    EXPECT_EQ(count, 3u);
    PathLengthRecord length{};
    EXPECT_EQ(Send(kPathRequestGetLength, copy, uint32_t{0}, &length), noErr);
    // The curve is x = 100t, y = 200t(1 - t), with speed 100 * sqrt(1 + (2 - 4t)^2). Integrated
    // over t from 0 to 1 that is 25 * (2 * sqrt(5) + asinh(2)) = 25 * 5.9158, or 147.894.
    EXPECT_NEAR(length.length / 65536.0, 147.894, 0.001);
    FixedPointRecord point{};
    FixedPointRecord tangent{};
    EXPECT_EQ(Send(kPathRequestPointAtLength, copy, uint32_t{0}, length.length / 2, &point,
                                   &tangent),
              noErr);
    // By symmetry half the length ends at t = 0.5, the apex (50, 50), which is half the control
    // point's height of 100.
    EXPECT_NEAR(point.x / 65536.0, 50, 0.1);
    EXPECT_NEAR(point.y / 65536.0, 50, 0.1);
    Fixed crossing = 0;
    EXPECT_EQ(Send(kPathRequestCrossing, copy, ToFixed(50), uint8_t{1}, &crossing), noErr);
    EXPECT_NEAR(crossing / 65536.0, 50, 1e-3);

    PtrFree(copy);
    HandleFree(stream);
    HandleFree(path);
}

// ---- Path editing -----------------------------------------------------------------------

TEST(CurvePathRequests, NewPathAndInsertAtTheFrontGivesReverseOrder) {
    Handle raw = nullptr;
    ASSERT_EQ(Send(kPathRequestNewPath, &raw), noErr);
    HandleOwner path(raw);
    // A new path already has content: a big-endian contour count of 1 followed by a point count of
    // 0. Contour 0 can therefore take points at once.
    EXPECT_EQ(path.Bytes(), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 0}));
    const FixedPointRecord points[3] = {P(1, 2), P(3, 4), P(5, 6)};
    const uint8_t onCurve[3] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        // Inserting at index 0 pushes the earlier points back, so their on-curve flags have to
        // move together with their coordinates.
        EXPECT_EQ(Send(kPathRequestInsertPoint, &points[i], path.h, uint32_t{0}, uint32_t{0}, onCurve[i]), noErr);
    }
    // PathBytes marks off-curve points with true, the opposite sense of the request's flag, so the
    // point sent with 0 appears here with true.
    EXPECT_EQ(path.Bytes(), PathBytes({{{5, 6}, {3, 4, true}, {1, 2}}}));

    Block block(path.Bytes());
    for (uint32_t i = 0; i < 3; ++i) {
        FixedPointRecord got{};
        // Starts at 7, which is neither value of the flag, so a request that wrote nothing would
        // be noticed.
        uint8_t on = 7;
        EXPECT_EQ(Send(kPathRequestGetPoint, block.ptr, uint32_t{0}, i, &got, &on), noErr);
        EXPECT_EQ(got.x, points[2 - i].x);
        EXPECT_EQ(got.y, points[2 - i].y);
        EXPECT_EQ(on, onCurve[2 - i]);
    }
    uint32_t count = 0;
    EXPECT_EQ(Send(kPathRequestCountPoints, block.ptr, uint32_t{0}, &count), noErr);
    EXPECT_EQ(count, 3u);
}

TEST(CurvePathRequests, The33rdPointAddsAControlWordAndKeepsLaterContours) {
    Shape shape(2);
    // 32 points fill the first control word, and marking every third one off the curve makes a
    // misplaced flag visible.
    for (int i = 0; i < 32; ++i) shape[0].push_back(Point{double(i), double(-i), i % 3 == 0});
    // The second contour lies behind the first, so it must be pushed along intact when the first
    // one grows.
    shape[1] = {{7, 8}, {9, 10, true}};
    HandleOwner path(HandleOf(PathBytes(shape)));
    const FixedPointRecord added = P(100, 200);
    // Index 32 equals the point count, which is the append position. The contour grows by a
    // control word as well as a point, so the second contour moves by the size of both.
    EXPECT_EQ(Send(kPathRequestInsertPoint, &added, path.h, uint32_t{0}, uint32_t{32}, uint8_t{0}), noErr);
    shape[0].push_back(Point{100, 200, true});
    EXPECT_EQ(path.Bytes(), PathBytes(shape));

    // And one in the middle, on the curve.
    const FixedPointRecord middle = P(-1, -1);
    // From index 5 on, each flag moves up one place, and the flag of point 31 crosses from the
    // first control word into the second.
    EXPECT_EQ(Send(kPathRequestInsertPoint, &middle, path.h, uint32_t{0}, uint32_t{5}, uint8_t{1}), noErr);
    shape[0].insert(shape[0].begin() + 5, Point{-1, -1, false});
    EXPECT_EQ(path.Bytes(), PathBytes(shape));
}

// A refused insertion still answers noErr, so the result code cannot show it. The test compares
// the handle's bytes with the original after each attempt instead.
TEST(CurvePathRequests, InsertRefusesWhatDoesNotFit) {
    const std::vector<uint8_t> original = PathBytes({{{0, 0}, {1, 1}}});
    HandleOwner path(HandleOf(original));
    const FixedPointRecord p = P(5, 5);
    const struct {
        const char* name;
        uint32_t contour, index;
    } cases[] = {{"contour beyond the count", 1, 0}, {"index beyond the point count", 0, 3}};
    // Contour 1 is refused because a path with one contour has just contour 0. Index 3 is refused
    // because two points leave positions 0 to 2, where 2 appends.
    for (const auto& c : cases) {
        EXPECT_EQ(Send(kPathRequestInsertPoint, &p, path.h, c.contour, c.index, uint8_t{1}), noErr);
        EXPECT_EQ(path.Bytes(), original) << c.name;
    }
    EXPECT_EQ(Send(kPathRequestInsertPoint, static_cast<const FixedPointRecord*>(nullptr), path.h, uint32_t{0},
                   uint32_t{0}, uint8_t{1}),
              noErr);
    EXPECT_EQ(path.Bytes(), original);
    {
        // Makes the first allocation within this scope fail. The scope closes before the bytes are
        // read back, so the vectors and handles made afterwards are not affected.
        auto failure = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(Send(kPathRequestInsertPoint, &p, path.h, uint32_t{0}, uint32_t{0}, uint8_t{1}), noErr);
    }
    EXPECT_EQ(path.Bytes(), original);
    // A contour count that claims more than the handle holds.
    std::vector<uint8_t> lying = original;
    // Byte 3 is the low byte of the big-endian contour count. Contour 1 now passes a comparison
    // with that count, yet the handle ends before any point count for it, so the handle's size has
    // to be checked too.
    lying[3] = 2;
    HandleOwner bad(HandleOf(lying));
    EXPECT_EQ(Send(kPathRequestInsertPoint, &p, bad.h, uint32_t{1}, uint32_t{0}, uint8_t{1}), noErr);
    EXPECT_EQ(bad.Bytes(), lying);
}

// SetPoint rewrites a point in place and leaves the size alone, so it takes the path's address
// where InsertPoint needs the handle. It reports a bad contour, index or path as an error, unlike
// InsertPoint.
TEST(CurvePathRequests, SetPointAndItsErrors) {
    Block block(PathBytes({{{0, 0}, {1, 1}}}));
    const FixedPointRecord p = P(-3, 4);
    EXPECT_EQ(Send(kPathRequestSetPoint, block.ptr, uint32_t{0}, uint32_t{1}, &p, uint8_t{0}), noErr);
    EXPECT_EQ(std::vector<uint8_t>(block.ptr, block.ptr + PtrGetSize(block.ptr)), PathBytes({{{0, 0}, {-3, 4, true}}}));
    // Only the flag.
    EXPECT_EQ(Send(kPathRequestSetPoint, block.ptr, uint32_t{0}, uint32_t{1}, static_cast<const FixedPointRecord*>(nullptr),
                   uint8_t{1}),
              noErr);
    EXPECT_EQ(std::vector<uint8_t>(block.ptr, block.ptr + PtrGetSize(block.ptr)), PathBytes({{{0, 0}, {-3, 4}}}));
    EXPECT_EQ(Send(kPathRequestSetPoint, block.ptr, uint32_t{1}, uint32_t{0}, &p, uint8_t{1}), ErrBadParameter);
    // Index 2 equals the point count. InsertPoint takes that as the append position, but SetPoint
    // needs a point that exists.
    EXPECT_EQ(Send(kPathRequestSetPoint, block.ptr, uint32_t{0}, uint32_t{2}, &p, uint8_t{1}), ErrBadParameter);
    EXPECT_EQ(Send(kPathRequestSetPoint, static_cast<uint8_t*>(nullptr), uint32_t{0}, uint32_t{0}, &p, uint8_t{1}),
              ErrBadParameter);
}

// The two requests treat a miss differently although both answer noErr. CountPoints overwrites its
// output with 0, so the 99 must go; GetPoint leaves its outputs alone, so the 11 and the 7 must
// stay.
TEST(CurvePathRequests, CountAndGetPointOutsideThePath) {
    Block block(PathBytes({{{0, 0}, {1, 1}}}));
    uint32_t count = 99;
    EXPECT_EQ(Send(kPathRequestCountPoints, block.ptr, uint32_t{5}, &count), noErr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Send(kPathRequestCountPoints, block.ptr, uint32_t{0}, static_cast<uint32_t*>(nullptr)), ErrBadParameter);
    FixedPointRecord got{11, 12};
    uint8_t on = 7;
    EXPECT_EQ(Send(kPathRequestGetPoint, block.ptr, uint32_t{0}, uint32_t{2}, &got, &on), noErr);
    EXPECT_EQ(got.x, 11);
    EXPECT_EQ(on, 7);
}

// Paths handed over by address are read only within the block they start.
TEST(CurvePathRequests, MalformedPathsAnswerWithoutReadingOutside) {
    // This path takes 28 bytes: 4 for the contour count, 4 for the point count, 4 for the control
    // word and 16 for two points. Losing the last byte is enough to make it unreadable.
    const std::vector<uint8_t> good = PathBytes({{{0, 0}, {100, 0}}});
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"contour count too large", [&] {
             auto b = good;
             // Claims nine contours where the bytes hold one.
             b[3] = 9;
             return b;
         }()},
        {"point count too large", [&] {
             auto b = good;
             // Sets the top byte of the big-endian point count, which makes it 0x10000002. At 8
             // bytes a point that comes to 0x80000010 bytes, a negative number in a signed 32-bit
             // size, so the case also covers overflow in the bounds check.
             b[4] = 0x10;
             return b;
         }()},
        {"three bytes", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Block block(c.bytes);
        // Starts at 5 so that the 0 checked below has to come from the request.
        PathLengthRecord length{5, 5};
        EXPECT_EQ(Send(kPathRequestGetLength, block.ptr, uint32_t{0}, &length), noErr);
        EXPECT_EQ(length.length, 0) << c.name;
        FixedPointRecord point{1, 1};
        EXPECT_EQ(Send(kPathRequestPointAtLength, block.ptr, uint32_t{0}, Fixed{0}, &point,
                       static_cast<FixedPointRecord*>(nullptr)),
                  noErr);
        // There is no point to give, so the output keeps the value it came in with.
        EXPECT_EQ(point.x, 1) << c.name;
        uint32_t count = 9;
        EXPECT_EQ(Send(kPathRequestCountPoints, block.ptr, uint32_t{0}, &count), noErr);
        EXPECT_EQ(count, 0u) << c.name;
        Fixed crossing = 0;
        EXPECT_EQ(Send(kPathRequestCrossing, block.ptr, Fixed{0}, uint8_t{1}, &crossing), noErr);
        // The answer is a marker rather than 0, because 0 is a coordinate at which a real path can
        // cross.
        EXPECT_EQ(crossing, kPathNoCrossing) << c.name;
        RenderWorkBuffer* buffer = nullptr;
        // Of the requests in this loop, this is the one that reports the malformed path as an
        // error. The buffer stays null, so there is nothing to free.
        EXPECT_EQ(Send(kPathRequestPrepareRender, &buffer, block.ptr, int32_t{3}), ErrBadParameter) << c.name;
        EXPECT_EQ(buffer, nullptr);
    }
    // A well-formed path at an address that starts no framework block is not read.
    PathLengthRecord length{5, 5};
    EXPECT_EQ(Send(kPathRequestGetLength, good.data(), uint32_t{0}, &length), noErr);
    EXPECT_EQ(length.length, 0);
}

// ---- Stream building ---------------------------------------------------------------------

TEST(CurvePathRequests, BuildAStreamAndFindItsAtoms) {
    Handle raw = nullptr;
    ASSERT_EQ(Send(kPathRequestNewStream, &raw), noErr);
    HandleOwner stream(raw);
    EXPECT_EQ(HandleGetSize(stream.h), 0);
    const uint8_t pen[4] = {0, 2, 0, 0};
    EXPECT_EQ(Send(kPathRequestAppendAtom, FourCharCode("pent"), uint32_t{4}, static_cast<const void*>(pen), stream.h), noErr);
    const std::vector<uint8_t> pathBytes = PathBytes({{{0, 0}, {10, 0}, {10, 10}}});
    HandleOwner path(HandleOf(pathBytes));
    EXPECT_EQ(Send(kPathRequestAppendPath, path.h, stream.h), noErr);
    EXPECT_EQ(Send(kPathRequestAppendEnd, stream.h), noErr);

    StreamBuilder expected;
    expected.Atom("pent", {0, 2, 0, 0}).Atom("path", pathBytes).End();
    EXPECT_EQ(stream.Bytes(), expected.Bytes());

    uint32_t size = 0;
    uint8_t* data = nullptr;
    EXPECT_EQ(Send(kPathRequestFindAtom, stream.h, FourCharCode("path"), &size, &data), noErr);
    EXPECT_EQ(size, pathBytes.size());
    // The pent atom takes 12 bytes, 8 of header and 4 of data, and the path atom's own header
    // takes 8 more. The pointer leads into the stream's block, so it must not be used after the
    // stream grows.
    EXPECT_EQ(data, *stream.h + 12 + 8);
    size = 77;
    data = nullptr;
    // For a missing atom the request answers noErr and leaves both outputs as they were, so a
    // sender has to look at the outputs. The function called directly below tells the difference
    // with ErrAtomNotFound.
    EXPECT_EQ(Send(kPathRequestFindAtom, stream.h, FourCharCode("grad"), &size, &data), noErr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(VectorFrameDataFindAtom(stream.h, FourCharCode("grad"), &size, &data), ErrAtomNotFound);
    EXPECT_EQ(VectorFrameDataFindAtom(stream.h, FourCharCode("path"), nullptr, nullptr), ErrBadParameter);
}

// Calls the function directly, because the request answers noErr for a missing atom. In each case
// the walk must end without touching the outputs.
TEST(CurvePathRequests, FindAtomStopsAtAtomsThatRunPastTheStream) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"size past the end", [] {
             std::vector<uint8_t> b;
             // The type matches, but the atom claims 100 bytes in a stream of 12. A match on the
             // type alone must not be enough.
             AppendU32(b, 100);
             AppendU32(b, FourCharCode("path"));
             AppendU32(b, 0);
             return b;
         }()},
        {"header cut short", {0, 0, 0, 12, 'p', 'a', 't'}},
        {"an atom shorter than its header first", [] {
             std::vector<uint8_t> b;
             // A size of 4 cannot cover the 8-byte header. Stepping over the header anyway would
             // land on the well-formed path atom at offset 8, so finding nothing shows that the
             // walk stops at the bad size.
             AppendU32(b, 4);
             AppendU32(b, FourCharCode("fill"));
             AppendU32(b, 12);
             AppendU32(b, FourCharCode("path"));
             AppendU32(b, 0);
             return b;
         }()},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        HandleOwner stream(HandleOf(c.bytes));
        uint32_t size = 77;
        uint8_t* data = nullptr;
        EXPECT_EQ(VectorFrameDataFindAtom(stream.h, FourCharCode("path"), &size, &data), ErrAtomNotFound) << c.name;
        EXPECT_EQ(size, 77u) << c.name;
        EXPECT_EQ(data, nullptr) << c.name;
    }
}

// Gathers the refused and failed appends and checks the stream once, after all of them. The first
// size tried, 0xFFFFFFF9, becomes 1 when the 8-byte header is added in 32 bits, which would pass
// for a tiny atom.
TEST(CurvePathRequests, AppendErrorsLeaveTheStreamAsItWas) {
    HandleOwner stream(VectorFrameDataCreate());
    const uint8_t word[4] = {1, 2, 3, 4};
    ASSERT_EQ(VectorFrameDataAppendAtom(FourCharCode("fill"), 4, word, stream.h), noErr);
    const std::vector<uint8_t> before = stream.Bytes();
    // A size whose header field would wrap.
    EXPECT_EQ(VectorFrameDataAppendAtom(FourCharCode("fill"), 0xFFFFFFF9u, word, stream.h), ErrBadParameter);
    // The header field fits this time, at 0x7FFFFFF8. With the 12 bytes already in the stream,
    // however, the total would be 0x80000004, beyond the largest signed 32-bit size.
    EXPECT_EQ(VectorFrameDataAppendAtom(FourCharCode("fill"), 0x7FFFFFF0u, word, stream.h), ErrBadParameter);
    EXPECT_EQ(VectorFrameDataAppendAtom(FourCharCode("fill"), 4, nullptr, stream.h), ErrBadParameter);
    EXPECT_EQ(VectorFrameDataAppendAtom(FourCharCode("fill"), 4, word, nullptr), ErrBadParameter);
    EXPECT_EQ(VectorFrameDataAppendPath(nullptr, stream.h), ErrBadParameter);
    EXPECT_EQ(VectorFrameDataAppendEnd(nullptr), ErrBadParameter);
    {
        // The append requests pass an allocation failure on to the sender, where InsertPoint
        // answers noErr.
        auto failure = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(Send(kPathRequestAppendAtom, FourCharCode("fill"), uint32_t{4}, static_cast<const void*>(word), stream.h),
                  ErrOutOfMemory);
    }
    {
        auto failure = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(Send(kPathRequestAppendEnd, stream.h), ErrOutOfMemory);
    }
    EXPECT_EQ(stream.Bytes(), before);
    EXPECT_EQ(Send(kPathRequestNewStream, static_cast<Handle*>(nullptr)), ErrBadParameter);
    EXPECT_EQ(Send(kPathRequestNewPath, static_cast<Handle*>(nullptr)), ErrBadParameter);
    {
        auto failure = host::AllocationFailureScope::Nth(1);
        // Starts as a non-null value that is never dereferenced, so the check below shows that the
        // failing request clears the output.
        Handle h = reinterpret_cast<Handle>(1);
        EXPECT_EQ(Send(kPathRequestNewPath, &h), ErrOutOfMemory);
        EXPECT_EQ(h, nullptr);
    }
}

// The source bytes lie in the block that is being enlarged. The append has to deliver them as they
// were before the growth, even if the block has moved in between.
TEST(CurvePathRequests, AppendingDataFromTheStreamItself) {
    HandleOwner stream(VectorFrameDataCreate());
    const uint8_t word[4] = {9, 8, 7, 6};
    ASSERT_EQ(VectorFrameDataAppendAtom(FourCharCode("fill"), 4, word, stream.h), noErr);
    // Data that lies in the stream's block, which may move as it grows.
    ASSERT_EQ(VectorFrameDataAppendAtom(FourCharCode("copy"), 12, *stream.h, stream.h), noErr);
    StreamBuilder expected;
    expected.Atom("fill", {9, 8, 7, 6});
    // The 12 bytes passed above are the whole fill atom, header included, so the expected data
    // equals the stream before that append.
    std::vector<uint8_t> copy = expected.Bytes();
    expected.Atom("copy", copy);
    EXPECT_EQ(stream.Bytes(), expected.Bytes());
    // A stream appended to itself as a path.
    const std::vector<uint8_t> before = stream.Bytes();
    // The stream is 32 bytes long here, 12 for fill and 20 for copy. The new atom holds those 32
    // and is 40 long itself, which gives 72 in all. A size taken after the growth would make the
    // atom include its own bytes.
    ASSERT_EQ(VectorFrameDataAppendPath(stream.h, stream.h), noErr);
    expected.Atom("path", before);
    EXPECT_EQ(stream.Bytes(), expected.Bytes());
}

// ---- Measuring and drawing by request ------------------------------------------------------

// The requests the path tweener sends, in its order: point count, first and
// last points, whole length, point at a distance, crossing.
TEST(CurvePathRequests, TheTweenersSequence) {
    // A curve of length 147.894 followed by a straight line of 100, joined at (100, 0), so the
    // expected values below can be worked out piece by piece.
    Block path(PathBytes({{{0, 0}, {50, 100, true}, {100, 0}, {200, 0}}}));
    uint32_t count = 0;
    EXPECT_EQ(Send(kPathRequestCountPoints, path.ptr, uint32_t{0}, &count), noErr);
    // Fatal because count - 1 serves as an index below, and a count of 0 would wrap to 0xFFFFFFFF.
    ASSERT_EQ(count, 4u);
    FixedPointRecord first{}, last{};
    uint8_t firstOn = 0, lastOn = 0;
    EXPECT_EQ(Send(kPathRequestGetPoint, path.ptr, uint32_t{0}, uint32_t{0}, &first, &firstOn), noErr);
    EXPECT_EQ(Send(kPathRequestGetPoint, path.ptr, uint32_t{0}, count - 1, &last, &lastOn), noErr);
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(last.x, ToFixed(200));
    EXPECT_EQ(firstOn, 1);
    EXPECT_EQ(lastOn, 1);
    PathLengthRecord length{};
    EXPECT_EQ(Send(kPathRequestGetLength, path.ptr, uint32_t{0}, &length), noErr);
    EXPECT_NEAR(length.length / 65536.0, 147.894 + 100, 0.001);
    FixedPointRecord point{}, tangent{};
    // Multiplying before dividing gives 0xC000, which is 0.75 in 16.16; 3 / 4 on its own would be
    // 0 in integer arithmetic.
    const Fixed distance = FixedMultiply(0x10000 * 3 / 4, length.length);   // three quarters along
    EXPECT_EQ(Send(kPathRequestPointAtLength, path.ptr, uint32_t{0}, distance, &point, &tangent), noErr);
    // Three quarters of 247.894 is 185.921. Less the curve's 147.894 that leaves 38.027 along the
    // line from x = 100, so x is about 138.027. The line is level, hence a y of 0 and a tangent
    // whose x is 1.0.
    EXPECT_NEAR(point.x / 65536.0, 0.75 * (247.894) - 147.894 + 100, 0.01);
    EXPECT_EQ(point.y, 0);
    EXPECT_EQ(tangent.x, 0x10000);
    Fixed crossing = 0;
    EXPECT_EQ(Send(kPathRequestCrossing, path.ptr, ToFixed(50), uint8_t{1}, &crossing), noErr);
    EXPECT_NEAR(crossing / 65536.0, 50, 1e-3);
    EXPECT_EQ(Send(kPathRequestCrossing, path.ptr, ToFixed(50), uint8_t{1}, static_cast<Fixed*>(nullptr)),
              ErrBadParameter);

    uint32_t contour = 9, index = 9;
    Fixed near = 0;
    const FixedPointRecord probe = P(49, 99);
    // The probe is closest to the control point (50, 100), which the curve itself does not touch.
    // Index 1 therefore shows that stored points are compared, off-curve ones included.
    EXPECT_EQ(Send(kPathRequestNearestPoint, path.ptr, &probe, &contour, &index, &near), noErr);
    EXPECT_EQ(contour, 0u);
    EXPECT_EQ(index, 1u);
    Fixed along = 0;
    const FixedPointRecord onLine = P(150, 3);
    // The probe lies 3 units off the line and 50 past the join. The expected 197.894 falls between
    // the two lengths passed in, 150 and 247.
    EXPECT_EQ(Send(kPathRequestLengthAtPoint, path.ptr, ToFixed(150), ToFixed(247), &onLine, &along), noErr);
    EXPECT_NEAR(along / 65536.0, 147.894 + 50, 0.02);
}

// Fault: read-only requests read only paths that started a fixed block, so
// a path inside a handle (as NewPath makes one) or a stream read as empty.
// Paths are read within whatever block holds them, up to its end.
TEST(CurvePathRequests, PathsInsideHandlesAndBlocksAreRead) {
    Handle raw = nullptr;
    ASSERT_EQ(Send(kPathRequestNewPath, &raw), noErr);
    HandleOwner path(raw);
    const FixedPointRecord points[3] = {P(0, 0), P(50, 100), P(100, 0)};
    const uint8_t onCurve[3] = {1, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(Send(kPathRequestInsertPoint, &points[i], path.h, uint32_t{0}, i, onCurve[i]), noErr);
    }
    uint32_t count = 0;
    // The handle is dereferenced again for each request rather than once at the top, since an
    // insertion may move its block.
    EXPECT_EQ(Send(kPathRequestCountPoints, *path.h, uint32_t{0}, &count), noErr);
    EXPECT_EQ(count, 3u);
    FixedPointRecord got{};
    uint8_t on = 7;
    EXPECT_EQ(Send(kPathRequestGetPoint, *path.h, uint32_t{0}, uint32_t{1}, &got, &on), noErr);
    EXPECT_EQ(got.y, ToFixed(100));
    EXPECT_EQ(on, 0);
    PathLengthRecord length{};
    EXPECT_EQ(Send(kPathRequestGetLength, *path.h, uint32_t{0}, &length), noErr);
    EXPECT_NEAR(length.length / 65536.0, 147.894, 0.001);
    const FixedPointRecord moved = P(50, 80);
    EXPECT_EQ(Send(kPathRequestSetPoint, *path.h, uint32_t{0}, uint32_t{1}, &moved, uint8_t{0}), noErr);
    Fixed crossing = 0;
    EXPECT_EQ(Send(kPathRequestCrossing, *path.h, ToFixed(50), uint8_t{1}, &crossing), noErr);
    // With the control point at y = 80 the apex drops to 40, which tells the axes apart: 50 is the
    // x asked about and 40 the y found there. The curve no longer reaches y = 50 at all.
    EXPECT_NEAR(crossing / 65536.0, 40, 1e-3);

    // The path atom's data inside a stream, where FindAtom points.
    Handle streamRaw = nullptr;
    ASSERT_EQ(Send(kPathRequestNewStream, &streamRaw), noErr);
    HandleOwner stream(streamRaw);
    const uint8_t pen[4] = {0, 1, 0, 0};
    ASSERT_EQ(Send(kPathRequestAppendAtom, FourCharCode("pent"), uint32_t{4}, static_cast<const void*>(pen), stream.h),
              noErr);
    ASSERT_EQ(Send(kPathRequestAppendPath, path.h, stream.h), noErr);
    ASSERT_EQ(Send(kPathRequestAppendEnd, stream.h), noErr);
    uint32_t size = 0;
    uint8_t* data = nullptr;
    ASSERT_EQ(Send(kPathRequestFindAtom, stream.h, FourCharCode("path"), &size, &data), noErr);
    ASSERT_NE(data, nullptr);
    FixedPointRecord at{};
    // Here the path starts 20 bytes into the stream's block, after the 12-byte pent atom and its
    // own 8-byte header. The request has to find the block that contains the address, not one that
    // begins at it.
    EXPECT_EQ(Send(kPathRequestPointAtLength, data, uint32_t{0}, Fixed{0}, &at, static_cast<FixedPointRecord*>(nullptr)),
              noErr);
    EXPECT_EQ(at.x, 0);
    count = 0;
    EXPECT_EQ(Send(kPathRequestCountPoints, data, uint32_t{0}, &count), noErr);
    EXPECT_EQ(count, 3u);

    // A path that would run past the end of the block holding it is not read.
    std::vector<uint8_t> bytes(16, 0);
    const std::vector<uint8_t> square = PathBytes({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    // The 16 bytes in front put the path at an offset, so the room left for it differs from the
    // size of the block.
    bytes.insert(bytes.end(), square.begin(), square.end());
    Block block(bytes);
    count = 9;
    EXPECT_EQ(Send(kPathRequestCountPoints, block.ptr + 16, uint32_t{0}, &count), noErr);
    EXPECT_EQ(count, 4u);
    // The square takes 44 bytes, so the full block has 60 and this one 59. From offset 16 that
    // leaves 43, one too few, and the count must drop from 4 to 0. A check against the block's
    // whole size would miss this.
    Block cut(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    count = 9;
    EXPECT_EQ(Send(kPathRequestCountPoints, cut.ptr + 16, uint32_t{0}, &count), noErr);
    EXPECT_EQ(count, 0u);
}

TEST(CurvePathRequests, PrepareRenderAndFreeRender) {
    Block path(PathBytes({{{2, 2}, {8, 2}, {8, 8}, {2, 8}}}));
    RenderWorkBuffer* buffer = nullptr;
    EXPECT_EQ(Send(kPathRequestPrepareRender, &buffer, path.ptr, int32_t{3}), noErr);
    ASSERT_NE(buffer, nullptr);
    EXPECT_GE(buffer->capacity, 320);
    RenderWorkBuffer* same = buffer;
    // The buffer already has room for this path, so a second request must keep it and hand back
    // the same address.
    EXPECT_EQ(Send(kPathRequestPrepareRender, &buffer, path.ptr, int32_t{3}), noErr);
    EXPECT_EQ(buffer, same);
    EXPECT_EQ(Send(kPathRequestPrepareRender, static_cast<RenderWorkBuffer**>(nullptr), path.ptr, int32_t{3}),
              ErrBadParameter);

    Destination dest(10, 10, 32, 32, 0xFF);
    // The render record stores the address of this rectangle, so it has to outlive the request.
    const RectRecord rect = dest.Rect();
    PathRenderRecord r{};
    r.workBuffer = buffer;
    r.path = path.ptr;
    r.fillType = 3;
    r.color = 0x11223344;
    r.baseAddress = dest.Base();
    r.destinationRect = &rect;
    r.rowBytes = dest.RowBytes();
    r.pixelSize = 32;
    r.pixelFormat = 32;
    EXPECT_EQ(Send(kPathRequestRender, static_cast<const PathRenderRecord*>(&r)), noErr);
    // The destination starts as all ones, so pixels that differ from 0xFFFFFFFF are the painted
    // ones. The square runs from 2 to 8 both ways and its edges fall on pixel borders, which gives
    // 6 * 6 = 36.
    EXPECT_EQ(CountPainted(dest, 0xFFFFFFFF), 36);
    EXPECT_TRUE(dest.GuardsIntact());
    EXPECT_EQ(Send(kPathRequestRender, static_cast<const PathRenderRecord*>(nullptr)), noErr);

    const int before = host::LivePointerCount();
    EXPECT_EQ(Send(kPathRequestFreeRender, buffer), noErr);
    // A drop of one means that the work buffer was a single pointer block. The record r still
    // holds its address, so r must not be rendered again after this.
    EXPECT_EQ(host::LivePointerCount(), before - 1);
    {
        // Neither zone can give the buffer.
        auto failure = host::AllocationFailureScope::Above(1000);
        RenderWorkBuffer* none = nullptr;
        EXPECT_EQ(Send(kPathRequestPrepareRender, &none, path.ptr, int32_t{3}), ErrOutOfMemory);
        EXPECT_EQ(none, nullptr);
    }
}

// Fault: a render record laid out as the request has it carries no path
// length, and such a record drew nothing. The path and the ramp are read
// within the blocks that hold them; a path that outgrows the caller's
// buffer is drawn with a larger one, and the caller's stays as it was.
TEST(CurvePathRequests, RenderBoundsThePathAndTheRampByTheirBlocks) {
    Handle raw = nullptr;
    ASSERT_EQ(Send(kPathRequestNewPath, &raw), noErr);
    HandleOwner path(raw);
    const FixedPointRecord corners[4] = {P(2, 2), P(8, 2), P(8, 8), P(2, 8)};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(Send(kPathRequestInsertPoint, &corners[i], path.h, uint32_t{0}, i, uint8_t{1}), noErr);
    }
    RenderWorkBuffer* buffer = nullptr;
    ASSERT_EQ(Send(kPathRequestPrepareRender, &buffer, *path.h, int32_t{3}), noErr);
    ASSERT_NE(buffer, nullptr);
    Block ramp(RampBytes({{65535, 0, 0, 65535, 0}, {65535, 0, 0, 65535, 1}}));   // flat blue

    Destination dest(10, 10, 32, 32, 0xFF);
    const RectRecord rect = dest.Rect();
    PathRenderRecord r{};
    r.workBuffer = buffer;
    // The record takes the address of the handle's block, not the handle, so no point may be
    // inserted between here and the render.
    r.path = *path.h;
    r.fillType = 3;
    r.color = 0x11223344;
    r.ramp = ramp.ptr;
    // Both stops of the ramp have the same colour, so the angle has no effect on the expected
    // pixel.
    r.angleOrRadius = ToFixed(45);
    r.baseAddress = dest.Base();
    r.destinationRect = &rect;
    r.rowBytes = dest.RowBytes();
    r.pixelSize = 32;
    r.pixelFormat = 32;
    EXPECT_EQ(Send(kPathRequestRender, static_cast<const PathRenderRecord*>(&r)), noErr);
    EXPECT_EQ(CountPainted(dest, 0xFFFFFFFF), 36);
    EXPECT_NEAR(static_cast<int>(dest.Pixel32(4, 4) & 0xFF), 255, 3);
    // The untouched background also has a low byte of 255, so the check above is not enough by
    // itself. The 16 bits above that byte must fall close to zero to show that the ramp's blue was
    // drawn.
    EXPECT_LE((dest.Pixel32(4, 4) >> 8) & 0xFFFF, 0x0303u);
    EXPECT_TRUE(dest.GuardsIntact());

    // A wave of 160 off-curve points filled inversely: its points ask for no
    // more than the 320 units prepared for the square, its 322 edges for more.
    Shape wave(1);
    // x runs from 4 to 63.625 and y alternates between 2 and 30, so the wave stays inside the 72
    // by 36 destination and leaves pixels around it for the inverse fill.
    for (int i = 0; i < 160; ++i) wave[0].push_back({4 + 0.375 * i, i % 2 ? 30.0 : 2.0, true});
    Block wavePath(PathBytes(wave));
    Destination inverse(72, 36, 32, 32, 0xFF);
    const RectRecord waveRect = inverse.Rect();
    // The record is used again, so the path and the fields that describe the destination must
    // change together. A rectangle or row size left from the 10 by 10 destination would not match
    // the new memory.
    r.path = wavePath.ptr;
    r.ramp = nullptr;
    r.fillType = 5;
    r.baseAddress = inverse.Base();
    r.destinationRect = &waveRect;
    r.rowBytes = inverse.RowBytes();
    const int32_t capacity = buffer->capacity;
    // The case rests on this exact capacity. With a larger buffer the 322 edges might fit, and no
    // second buffer would be needed.
    ASSERT_EQ(capacity, 320);
    const int pointers = host::LivePointerCount();
    EXPECT_EQ(Send(kPathRequestRender, static_cast<const PathRenderRecord*>(&r)), noErr);
    EXPECT_GT(CountPainted(inverse, 0xFFFFFFFF), 300);
    EXPECT_EQ(buffer->capacity, capacity);
    // The count is the same as before the render, so the larger buffer was released before the
    // request returned.
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_TRUE(inverse.GuardsIntact());

    // A path at an address no block holds is not read.
    const std::vector<uint8_t> loose = PathBytes({{{2, 2}, {8, 2}, {8, 8}, {2, 8}}});
    Destination untouched(10, 10, 32, 32, 0xFF);
    r.path = loose.data();
    r.fillType = 3;
    r.baseAddress = untouched.Base();
    // This rectangle came from the first destination, but it fits here because both are 10 by 10.
    r.destinationRect = &rect;
    r.rowBytes = untouched.RowBytes();
    EXPECT_EQ(Send(kPathRequestRender, static_cast<const PathRenderRecord*>(&r)), noErr);
    // The same square painted 36 pixels when it lay in a framework block, so the 0 is due to its
    // address and not to its shape.
    EXPECT_EQ(CountPainted(untouched, 0xFFFFFFFF), 0);
    EXPECT_EQ(Send(kPathRequestFreeRender, buffer), noErr);
}

}  // namespace
