// The Curve codec component: its request table, open and close, codec
// information, prepare bands, begin band (spooling, slots, rectangles),
// the hit test, and whole frames drawn through the base decompressor and
// the framework's decompression driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/vector/curve_codec.h"
#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/current_destination.h"
#include "host/memory_hooks.h"
#include "host/standins.h"
#include "platform/image_codec.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/curve/curve_test_support.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/library_components.h"
#include "tests/support/opened_component.h"

extern "C" ComponentResult Curve_CDComponentDispatch(ComponentParameters* params, void* storage);

namespace {

using namespace curve_test;

constexpr OSType kPathType = FourCharCode("path");

// The 3 and 0x1A are the same numbers as the two halves of 0x0003001A, the version that
// AnswersItsVersionAndWhatItCanDo expects; a version change has to touch both places.
std::vector<uint8_t> InfoBytes() { return testsupport::CodecInfoBytes("Curve", 3, 0x1A); }

// The caller owns the handle and must free it before TearDown counts what is left. A dataSize of 0
// stands for a description that states no data size.
Handle MakeDescription(int width, int height, int depth, uint32_t dataSize = 0) {
    return testsupport::MakeImageDescription(kPathType, width, height, depth, dataSize);
}

// With whole-number corners the square covers x to x + size - 1 in each direction: Square(2, 2, 4)
// paints columns and rows 2 to 5, 16 pixels. The painted counts in the tests rest on this.
Contour Square(double x, double y, double size) { return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}; }

// A pixel map over a guarded destination.
PixelMapRecord MapOf(Destination& dest, int16_t left = 0, int16_t top = 0) {
    // The map borrows the destination's memory, so dest has to outlive it. The base address is the
    // pixel at (left, top), not at (0, 0): left 100 and top 50 over a 16 x 16 destination give
    // bounds of {50, 100, 66, 116}, in the order top, left, bottom, right.
    PixelMapRecord map{};
    map.baseAddress = dest.Base();
    map.rowBytes = dest.RowBytes();
    map.bounds = {top, left, int16_t(top + dest.height), int16_t(left + dest.width)};
    map.pixelSize = int16_t(dest.pixelSize);
    map.pixelFormat = dest.format;
    return map;
}

// Registers the codec around each test and checks for leaks. A test has to close its instances and
// free its handles before TearDown runs; OpenCodec does the closing by going out of scope at the
// end of the test body.
class CurveComponent : public testsupport::LeakCheckedTest {
protected:
    void SetUp() override {
        component_ = testsupport::RegisterLibraryComponent(FourCharCode("imdc"), kPathType);
        ASSERT_NE(component_, Component::None);
        // Started after the registration, so what registering the component allocates belongs to
        // the baseline; TearDown accordingly checks before it unregisters.
        StartLeakCheck();
    }
    void TearDown() override {
        ExpectNoLeaks();
        host::UnregisterComponent(component_);
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and so need a void
    // function. A failed open comes back as None, which OpenCodec knows not to close.
    ComponentInstance Open() {
        ComponentInstance codec = ComponentInstance::None;
        EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), kPathType, &codec), noErr);
        return codec;
    }

    Component component_ = Component::None;
};

// Closes the instance when the scope ends, also when an ASSERT leaves the test early. Without
// that, one failed assertion would bring a leak report with it.
struct OpenCodec {
    explicit OpenCodec(ComponentInstance c) : codec(c) {}
    ~OpenCodec() {
        if (codec != ComponentInstance::None) ComponentClose(codec);
    }
    ComponentInstance codec;
};

TEST_F(CurveComponent, AnswersItsVersionAndWhatItCanDo) {
    OpenCodec c(Open());
    EXPECT_EQ(ComponentGetVersion(c.codec), 0x0003001A);
    for (int16_t s : {-6, -4, -3, -2, -1, 0, 7, 8, 19, 0x100, 0x10A, 0x111, 0x200, 0x203, 0x204, 0x205, 0x206}) {
        EXPECT_EQ(ComponentCanDo(c.codec, s), 1) << s;
    }
    // The base prepares and decompresses; nothing else is done here.
    for (int16_t s : {5, 6}) EXPECT_EQ(ComponentCanDo(c.codec, s), 1) << s;
    // Selectors 1, 9, 20 and 34 are in this list and in the next one: what can-do denies must also
    // be refused when it is sent.
    for (int16_t s : {-5, 1, 9, 20, 34, 35, 0x112, 0x207}) EXPECT_EQ(ComponentCanDo(c.codec, s), 0) << s;
    for (int16_t s : {1, 4, 9, 13, 15, 18, 20, 24, 26, 34}) {
        EXPECT_EQ(ComponentSendRequest(c.codec, s, uintptr_t{0}), ErrUnimplementedSelector) << s;
    }
}

TEST_F(CurveComponent, CopiesItsCodecInformationAndReportsTheDataSize) {
    OpenCodec c(Open());
    CodecInfoRecord info{};
    ASSERT_EQ(ComponentSendRequest(c.codec, CodecRequestGetInfo, &info), noErr);
    // The whole record is compared byte for byte, so padding and unused fields have to match as
    // well, not just the named members.
    EXPECT_EQ(std::memcmp(&info, InfoBytes().data(), sizeof info), 0);
    EXPECT_EQ(ComponentSendRequest(c.codec, CodecRequestGetInfo, static_cast<CodecInfoRecord*>(nullptr)),
              ErrBadParameter);
    Handle description = MakeDescription(8, 8, 32, 1234);
    uint32_t size = 0;
    // No data pointer and a length of 0 are passed, so the 1234 can come only from the image
    // description.
    EXPECT_EQ(ComponentSendRequest(c.codec, CodecRequestCompressedSize, description, static_cast<uint8_t*>(nullptr),
                                   uint32_t{0}, static_cast<DataLoadProcRecord*>(nullptr), &size),
              noErr);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(ComponentSendRequest(c.codec, CodecRequestCompressedSize, description, static_cast<uint8_t*>(nullptr),
                                   uint32_t{0}, static_cast<DataLoadProcRecord*>(nullptr),
                                   static_cast<uint32_t*>(nullptr)),
              ErrBadParameter);
    HandleFree(description);
    BandCodecSetupRecord setup{};
    ASSERT_EQ(ComponentSendRequest(c.codec, CodecRequestBandSetup, &setup), noErr);
    // The size asked for is that of CurveFrameRecord, the record that CurveBands::Begin hands over
    // as codecBandRecord.
    EXPECT_EQ(setup.bandRecordSize, sizeof(CurveFrameRecord));
    EXPECT_EQ(setup.flag8, 1);
}

// Fails the first, second and third allocation of an open in turn. Each failure comes at a
// different depth of the set-up, so each one exercises a different amount of undoing.
TEST_F(CurveComponent, AFailedOpenLeavesNothingBehind) {
    // Storage, format list, then the base's own allocations.
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        ComponentInstance codec = ComponentInstance::None;
        {
            // The inner block ends the forced failure before the checks, so that nothing after the
            // open runs under it.
            auto failure = host::AllocationFailureScope::Nth(n);
            EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), kPathType, &codec), ErrOutOfMemory);
        }
        EXPECT_EQ(codec, ComponentInstance::None);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
        EXPECT_EQ(host::LiveHandleCount(), handles_);
    }
}

// One request and the answer expected for it. Empty data is sent as a null pointer, offered is the
// format list without its closing zero, and extraFlags holds the bits expected on top of the fixed
// capability flags.
struct PreflightCase {
    const char* name;
    PixelFormat format;
    int16_t pixelSize;
    std::vector<uint8_t> data;
    uint32_t quality;
    uint16_t transferMode;
    bool rectangleMask;
    std::vector<uint32_t> offered;
    uint32_t extraFlags;
};

// Builds a stream of one 'mind' atom and the end atom. The low bits carry a depth and the top bit
// is a flag: 0x80000020 is depth 32 with the flag set.
std::vector<uint8_t> MindAtom(uint32_t value) {
    StreamBuilder s;
    s.Word("mind", value).End();
    return s.Bytes();
}

TEST_F(CurveComponent, PrepareBandsOffersFormatsFromTheRequest) {
    const uint32_t L555 = kPixelFormatL555, L565 = kPixelFormatL565, BGRA = kPixelFormatBGRA,
                   ABGR = kPixelFormatABGR, RGBA = kPixelFormatRGBA;
    // Each expected list is a tail of the same eight entries; the request decides where it starts.
    // The destination's depth sets the start, and a deeper 'mind' moves it up (32 on a 16-bit map
    // starts at 32), while a shallower one changes nothing (8 on 32 stays at 32). Quality 513 lets
    // an RGBA destination start at 16 but leaves BGRA at 32. Transfer mode 0x140 starts at 32 in
    // spite of depth 8 and 'mind' 16; 0x105 has no effect.
    const std::vector<PreflightCase> cases = {
        {"8-bit", 0, 8, {}, 0, 0, false, {8, 16, L555, L565, 32, BGRA, ABGR, RGBA}, 0},
        {"16-bit", 16, 16, {}, 0, 0, false, {16, L555, L565, 32, BGRA, ABGR, RGBA}, 0},
        {"32-bit", 32, 32, {}, 0, 0, true, {32, BGRA, ABGR, RGBA}, 2},
        {"mind 32 on 16", 16, 16, MindAtom(32), 0, 0, false, {32, BGRA, ABGR, RGBA}, 0},
        {"mind 32 flagged", 16, 16, MindAtom(0x80000020u), 0, 0, false, {32, BGRA, ABGR, RGBA}, 0x8000000},
        {"mind 16 on 8", 8, 8, MindAtom(16), 0, 0, false, {16, L555, L565, 32, BGRA, ABGR, RGBA}, 0},
        {"mind below the depth", 32, 32, MindAtom(8), 0, 0, false, {32, BGRA, ABGR, RGBA}, 0},
        {"quality 513 RGBA", RGBA, 32, {}, 513, 0, false, {16, L555, L565, 32, BGRA, ABGR, RGBA}, 0},
        {"quality 513 BGRA", BGRA, 32, {}, 513, 0, false, {32, BGRA, ABGR, RGBA}, 0},
        {"transfer 0x140", 8, 8, MindAtom(16), 513, 0x140, false, {32, BGRA, ABGR, RGBA}, 0},
        {"transfer 0x105", 8, 8, {}, 0, 0x105, false, {8, 16, L555, L565, 32, BGRA, ABGR, RGBA}, 0},
    };
    OpenCodec c(Open());
    for (const PreflightCase& t : cases) {
        SCOPED_TRACE(t.name);
        Handle description = MakeDescription(8, 8, 32);
        Handle region = nullptr;
        if (t.rectangleMask) {
            // A region of ten bytes is its own size followed by top, left, bottom and right, with
            // no further shape data: a plain rectangle. That is what adds the extra flag 2.
            const uint16_t region10[5] = {10, 0, 0, 8, 8};
            HandleFromBytes(region10, &region, sizeof region10);
        }
        CodecCapabilityRecord caps{};
        DecompressRequestRecord r{};
        r.imageDescription = description;
        r.capabilities = &caps;
        r.destination.pixelFormat = t.format;
        r.destination.pixelSize = t.pixelSize;
        r.data = t.data.empty() ? nullptr : const_cast<uint8_t*>(t.data.data());
        r.bytesAvailable = uint32_t(t.data.size());
        r.quality = t.quality;
        r.transferMode = t.transferMode;
        r.maskRegion = region;
        ASSERT_EQ(ComponentSendRequest(c.codec, CodecRequestPrepareBands, &r), noErr);
        // The fixed part comes to 0x408B09. The rectangular mask makes it 0x408B0B, and the
        // flagged 'mind' atom makes it 0x8408B09.
        EXPECT_EQ(caps.flags, 0x8B09u | 0x400000u | t.extraFlags);
        EXPECT_EQ(caps.bandMinimum, 1);
        EXPECT_EQ(caps.bandStep, 1);
        EXPECT_EQ(caps.wantedPixelSize, 0);
        ASSERT_NE(r.pixelFormatList, nullptr);
        std::vector<uint32_t> offered;
        // The list ends at a zero entry. The limit of 33 keeps the loop finite if that zero is
        // absent. The list stays the codec's own, so the test reads it through the handle and does
        // not free it.
        for (size_t i = 0; i < 33; ++i) {
            uint32_t v;
            std::memcpy(&v, *r.pixelFormatList + 4 * i, 4);
            if (v == 0) break;
            offered.push_back(v);
        }
        EXPECT_EQ(offered, t.offered);
        HandleFree(region);
        HandleFree(description);
    }
    // A 'mind' atom that claims more than the bytes given is not read.
    std::vector<uint8_t> cut = MindAtom(32);
    CodecCapabilityRecord caps{};
    DecompressRequestRecord r{};
    r.capabilities = &caps;
    r.destination.pixelSize = 16;
    r.data = cut.data();
    // The buffer holds the complete atom, but only 10 bytes are declared, which end inside it. The
    // list therefore starts at the destination's 16 and not at the atom's 32.
    r.bytesAvailable = 10;
    ASSERT_EQ(ComponentSendRequest(c.codec, CodecRequestPrepareBands, &r), noErr);
    uint32_t first;
    std::memcpy(&first, *r.pixelFormatList, 4);
    EXPECT_EQ(first, 16u);
}

// ---- Begin band and draw band sent directly ----------------------------------------

class CurveBands : public CurveComponent {
protected:
    void SetUp() override {
        CurveComponent::SetUp();
        codec_ = Open();
    }
    // The codec is closed and the description freed first, because the base TearDown does the leak
    // check. Closing also releases the slots, spools and buffers that the codec still holds for
    // its frames.
    void TearDown() override {
        ComponentClose(codec_);
        HandleFree(description_);
        CurveComponent::TearDown();
    }
    // Replaces the description and sends prepare bands without frame data, so no 'mind' atom plays
    // a part. Call it before Begin, which relies on the description it stores. The other request
    // fields survive from call to call: a matrix, mask region or load procedure stays set until
    // the test clears it.
    ComponentResult Prepare(int depth, uint32_t dataSize = 0) {
        HandleFree(description_);
        description_ = MakeDescription(16, 16, depth, dataSize);
        request_.imageDescription = description_;
        request_.capabilities = &caps_;
        request_.data = nullptr;
        request_.bytesAvailable = 0;
        return ComponentSendRequest(codec_, CodecRequestPrepareBands, &request_);
    }
    ComponentResult Begin(CurveFrameRecord* record, Destination& dest, const std::vector<uint8_t>& data) {
        // Passes on the vector's own storage without a copy, so the vector has to live as long as
        // the codec may read the frame.
        return Begin(record, dest, const_cast<uint8_t*>(data.data()), uint32_t(data.size()));
    }
    // Starts a frame over the whole of dest. The band record is cleared each time, but the frame
    // record belongs to the caller and keeps its contents, which lets a test begin the same record
    // again and see whether its slot, spool and work buffer are reused. A bytesAvailable of 0
    // means that the length is not given.
    ComponentResult Begin(CurveFrameRecord* record, Destination& dest, uint8_t* data, uint32_t bytesAvailable) {
        request_.destination = MapOf(dest);
        request_.destinationRect = request_.destination.bounds;
        request_.data = data;
        request_.bytesAvailable = bytesAvailable;
        request_.changeFlags = kChangeFirstBand | kChangeNewSequence;
        request_.startLine = 0;
        request_.stopLine = 16;   // the description's height: one band
        band_ = {};
        band_.codecBandRecord = record;
        // The map is the current destination only while begin band runs; Draw is sent after this
        // scope has ended.
        host::CurrentDestinationScope current(&request_.destination);
        return ComponentSendRequest(codec_, CodecRequestBeginBand, &request_, &band_, uint32_t{kChangeFirstBand});
    }
    // Draws the band that the last Begin left in band_, so a successful Begin has to come first.
    ComponentResult Draw() { return ComponentSendRequest(codec_, CodecRequestDrawBand, &band_); }

    ComponentInstance codec_ = ComponentInstance::None;
    Handle description_ = nullptr;
    CodecCapabilityRecord caps_{};
    DecompressRequestRecord request_{};
    BandDecodeRecord band_{};
};

TEST_F(CurveBands, AStreamWithoutColourDrawsBlackWithZeroAlpha) {
    ASSERT_EQ(Prepare(32), noErr);
    StreamBuilder s;
    // The 'anti' word of 0 turns edge smoothing off, which makes exact pixel counts possible.
    s.Word("anti", 0).Path({Square(2, 2, 4)}).End();
    // The destination starts as 0xFF bytes, so 0xFFFFFFFF marks an untouched pixel. Black with
    // zero alpha is 0x00000000 and can be told from it.
    Destination dest(16, 16, 32, 32, 0xFF);
    CurveFrameRecord record{};
    ASSERT_EQ(Begin(&record, dest, s.Bytes()), noErr);
    ASSERT_EQ(Draw(), noErr);
    EXPECT_EQ(dest.Pixel32(3, 3), 0x00000000u);
    EXPECT_EQ(CountPainted(dest, 0xFFFFFFFFu), 16);
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST_F(CurveBands, ColoursTakeTheirAlphaOnlyFromThirtyTwoBitImages) {
    for (int depth : {32, 24}) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(Prepare(depth), noErr);
        StreamBuilder s;
        // Each colour holds for the path after it. The components are 16-bit with alpha first, and
        // the high byte is what reaches the pixel: alpha 0x8000 becomes 0x80 and 0x1234 becomes
        // 0x12. From a 24-bit description both pixels come out with alpha 0xFF instead.
        s.Word("anti", 0).Color(0x8000, 0xFFFF, 0, 0).Path({Square(1, 1, 3)}).Color(0x1234, 0, 0, 0xFFFF).Path(
            {Square(8, 8, 3)}).End();
        Destination dest(16, 16, 32, 32, 0xFF);
        CurveFrameRecord record{};
        ASSERT_EQ(Begin(&record, dest, s.Bytes()), noErr);
        ASSERT_EQ(Draw(), noErr);
        EXPECT_EQ(dest.Pixel32(2, 2), depth == 32 ? 0x80FF0000u : 0xFFFF0000u);
        EXPECT_EQ(dest.Pixel32(9, 9), depth == 32 ? 0x120000FFu : 0xFF0000FFu);
        EXPECT_TRUE(dest.GuardsIntact());
    }
}

TEST_F(CurveBands, TheMatrixAndRectanglesAreInPixelMapCoordinates) {
    ASSERT_EQ(Prepare(32), noErr);
    StreamBuilder s;
    s.Word("anti", 0).Word("fill", 4).Path({Square(0, 0, 40)}).End();
    Destination dest(16, 16, 32, 32, 0xFF);
    CurveFrameRecord record{};
    // The request is sent by hand here, because Begin would replace both the offset map and the
    // smaller rectangle.
    request_.destination = MapOf(dest, 100, 50);
    // The translation is in the map's coordinates: 104 - 100 = 4 and 52 - 50 = 2, so the square's
    // corner lands on pixel (4, 2) of the destination.
    const TransformMatrix move = Matrix(1, 0, 0, 1, 104, 52);
    request_.matrix = const_cast<TransformMatrix*>(&move);
    request_.destinationRect = {50, 100, 60, 110};   // the top-left 10 x 10
    request_.data = const_cast<uint8_t*>(s.Bytes().data());
    request_.bytesAvailable = uint32_t(s.Bytes().size());
    band_.codecBandRecord = &record;
    request_.stopLine = 16;
    ASSERT_EQ(ComponentSendRequest(codec_, CodecRequestBeginBand, &request_, &band_, uint32_t{0}), noErr);
    // The frame record holds the rectangle relative to the map's corner: top 50 - 50 = 0 and right
    // 110 - 100 = 10.
    EXPECT_EQ(record.drawRect.top, 0);
    EXPECT_EQ(record.drawRect.right, 10);
    ASSERT_EQ(Draw(), noErr);
    EXPECT_EQ(dest.Pixel32(3, 1), 0xFFFFFFFFu);   // left of x = 4
    EXPECT_EQ(dest.Pixel32(4, 2), 0x00000000u);
    EXPECT_EQ(dest.Pixel32(9, 9), 0x00000000u);
    EXPECT_EQ(dest.Pixel32(10, 9), 0xFFFFFFFFu);   // outside the rectangle
    // The square reaches far past the rectangle, so what is left is columns 4 to 9 by rows 2 to 9:
    // 6 x 8 = 48 pixels.
    EXPECT_EQ(CountPainted(dest, 0xFFFFFFFFu), 6 * 8);
    EXPECT_TRUE(dest.GuardsIntact());
}

// Fault: the mask region's box became the clip of every path without being
// cut to the rectangle drawn into; a box past the pixel map wrote past it.
TEST_F(CurveBands, AMaskRegionReachingPastTheMapStaysInsideIt) {
    ASSERT_EQ(Prepare(32), noErr);
    StreamBuilder s;
    // The first square lies wholly off the map and the second covers it on all sides, so clipping
    // is needed both for a path with nothing to show and for one that overruns each edge.
    s.Word("fill", 6).Path({Square(-100, -100, 50)}).Word("fill", 3).Path({Square(-200, -200, 800)}).End();
    Destination dest(16, 16, 32, 32, 0xFF);
    CurveFrameRecord record{};
    // The region's size of ten bytes, then top, left, bottom and right: a box from -300 to 300
    // around a map of 16 x 16.
    const int16_t region[5] = {10, -300, -300, 300, 300};
    Handle mask = nullptr;
    HandleFromBytes(region, &mask, sizeof region);
    request_.maskRegion = mask;
    ASSERT_EQ(Begin(&record, dest, s.Bytes()), noErr);
    ASSERT_NE(record.clip, nullptr);
    // The clip is in 16.16 fixed point. Its right edge is the map's 16, not the region's 300.
    EXPECT_EQ(record.clipRect.right, 16 * 65536);
    ASSERT_EQ(Draw(), noErr);
    EXPECT_TRUE(dest.GuardsIntact());
    EXPECT_EQ(CountPainted(dest, 0xFFFFFFFFu), 256);
    HandleFree(mask);
    // The request outlives this handle, so the pointer to the freed region must not stay in it.
    request_.maskRegion = nullptr;
}

// Fault: a frame given with a byte count of 0 ("not given") drew nothing.
// Its stream runs to its end atom, bounded by the image description's data
// size and by the block that holds it.
TEST_F(CurveBands, AFrameWithoutAByteCountIsBoundByItsDescriptionAndBlock) {
    StreamBuilder first;
    // No end atom here: the length of this part is exactly the point where the second path begins,
    // which the short data size below uses as its limit.
    first.Word("anti", 0).Path({Square(2, 2, 4)});
    const uint32_t firstBytes = uint32_t(first.Bytes().size());
    StreamBuilder s = first;
    s.Path({Square(9, 9, 3)}).End();
    std::vector<uint8_t> frame = s.Bytes();
    struct Case {
        const char* name;
        uint32_t dataSize;
        bool inBlock;
        int painted;
    };
    // The first path paints 4 x 4 = 16 pixels and the second 3 x 3 = 9. A limit that falls after
    // the first path still draws that path. With neither a size nor a block there is no bound to
    // read within, so nothing is drawn, yet begin and draw still succeed.
    const Case cases[] = {
        {"the description's size", uint32_t(frame.size()), false, 16 + 9},
        {"a description's size short of the second path", firstBytes, false, 16},
        {"no size, the block holding the frame", 0, true, 16 + 9},
        {"a size beyond the block", 100000, true, 16 + 9},
        {"neither", 0, false, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(Prepare(32, t.dataSize), noErr);
        uint8_t* data = frame.data();
        // A block from PtrAlloc has a size that can be looked up, which the vector's storage does
        // not offer. This is what separates the third and fourth cases from the last.
        if (t.inBlock) {
            data = static_cast<uint8_t*>(PtrAlloc(Size(frame.size())));
            std::memcpy(data, frame.data(), frame.size());
        }
        Destination dest(16, 16, 32, 32, 0xFF);
        CurveFrameRecord record{};
        ASSERT_EQ(Begin(&record, dest, data, 0), noErr);
        ASSERT_EQ(Draw(), noErr);
        EXPECT_EQ(CountPainted(dest, 0xFFFFFFFFu), t.painted);
        EXPECT_TRUE(dest.GuardsIntact());
        if (t.inBlock) PtrFree(data);
    }
    // Prepare bands reads a first 'mind' atom of such a frame.
    const std::vector<uint8_t> mind = MindAtom(0x80000020u);
    ASSERT_EQ(Prepare(32, uint32_t(mind.size())), noErr);
    // Cleared so that the flag checked below can come only from the second request; Prepare has
    // already filled the capabilities once, without data.
    caps_ = {};
    request_.destination.pixelSize = 16;
    request_.destination.pixelFormat = 16;
    request_.data = const_cast<uint8_t*>(mind.data());
    request_.bytesAvailable = 0;
    ASSERT_EQ(ComponentSendRequest(codec_, CodecRequestPrepareBands, &request_), noErr);
    EXPECT_EQ(caps_.flags & 0x8000000u, 0x8000000u);
    uint32_t offered;
    std::memcpy(&offered, *request_.pixelFormatList, 4);
    EXPECT_EQ(offered, 32u);
}

// A frame of 100000 bytes of which 10000 are available is copied through
// the data-load procedure in chunks of at most 32768 bytes.
struct LoadLog {
    std::vector<int32_t> chunks;
    const uint8_t* source;
    // Where in the source the next chunk starts. It moves on with each call and has to be set back
    // to 0 before the same log serves another frame.
    uint32_t offset = 0;
    // Counted from 0 by the number of chunks already delivered, so 1 fails the second call; -1
    // never matches.
    int failAt = -1;
};

// Points the cursor at the next part of the source instead of copying it, and the codec takes
// count bytes from there. The first call delivers offset 0, so the frame is loaded again from its
// start and not from the end of the part already available. A failing call leaves the log as it
// was.
OSErr LoadChunk(uint8_t** cursor, int32_t count, uintptr_t refcon) {
    auto* log = reinterpret_cast<LoadLog*>(refcon);
    if (int(log->chunks.size()) == log->failAt) return -40;
    log->chunks.push_back(count);
    *cursor = const_cast<uint8_t*>(log->source) + log->offset;
    log->offset += uint32_t(count);
    return noErr;
}

std::vector<uint8_t> LargeFrame(uint32_t size) {
    StreamBuilder s;
    s.Word("anti", 0).Color(0xFFFF, 0, 0xFFFF, 0).Path({Square(1, 1, 5)});
    std::vector<uint8_t> bytes = s.Bytes();
    // What remains for the junk atom, its 8-byte header included, once the 8 bytes of the end atom
    // are set aside. The subtraction is unsigned, so size must be well above the length of the
    // opening atoms or it wraps to a huge number.
    const uint32_t padding = size - uint32_t(bytes.size()) - 8;
    std::vector<uint8_t> filler(padding - 8, 0x5A);
    StreamBuilder tail;
    tail.Atom("junk", filler).End();
    bytes.insert(bytes.end(), tail.Bytes().begin(), tail.Bytes().end());
    return bytes;
}

TEST_F(CurveBands, PartlyDeliveredFramesAreSpooledInChunks) {
    const std::vector<uint8_t> frame = LargeFrame(100000);
    ASSERT_EQ(frame.size(), 100000u);
    ASSERT_EQ(Prepare(32, 100000), noErr);
    Destination dest(16, 16, 32, 32, 0xFF);
    CurveFrameRecord record{};
    LoadLog log;
    log.source = frame.data();
    request_.dataLoadProcRecord = {&LoadChunk, reinterpret_cast<uintptr_t>(&log)};
    // 10000 bytes available against the description's 100000 is what makes begin band spool the
    // frame.
    const std::vector<uint8_t> firstPart(frame.begin(), frame.begin() + 10000);
    ASSERT_EQ(Begin(&record, dest, firstPart), noErr);
    // Three chunks of 32768 make 98304, and the remaining 1696 complete the 100000.
    EXPECT_EQ(log.chunks, (std::vector<int32_t>{32768, 32768, 32768, 1696}));
    EXPECT_EQ(record.dataLength, 100000u);
    ASSERT_NE(record.spool, nullptr);
    ASSERT_EQ(Draw(), noErr);
    EXPECT_EQ(dest.Pixel32(3, 3), 0xFF00FF00u);
    // A data-load error is the answer; a format without a data size is refused.
    LoadLog failing;
    failing.source = frame.data();
    // The first chunk arrives and the second call returns -40, so the error strikes with the spool
    // partly filled. Begin has to hand that code on unchanged.
    failing.failAt = 1;
    request_.dataLoadProcRecord = {&LoadChunk, reinterpret_cast<uintptr_t>(&failing)};
    EXPECT_EQ(Begin(&record, dest, firstPart), -40);
    // With a data size of 0 there is no telling how much to load, so begin band refuses although
    // the load procedure is still set.
    ASSERT_EQ(Prepare(32, 0), noErr);
    EXPECT_EQ(Begin(&record, dest, firstPart), ErrCodecDataProcFailed);
    // The procedure record points at logs on this test's stack, so it is cleared before they go
    // away.
    request_.dataLoadProcRecord = {};
}

// Fault: a failed spool allocation left the freed handle in its slot and
// in the frame record, to be freed again by the next begin band and at close.
TEST_F(CurveBands, AFailedSpoolAllocationFreesNothingTwice) {
    const std::vector<uint8_t> frame = LargeFrame(50000);
    ASSERT_EQ(Prepare(32, 50000), noErr);
    Destination dest(16, 16, 32, 32, 0xFF);
    CurveFrameRecord record{};
    LoadLog log;
    log.source = frame.data();
    request_.dataLoadProcRecord = {&LoadChunk, reinterpret_cast<uintptr_t>(&log)};
    const std::vector<uint8_t> firstPart(frame.begin(), frame.begin() + 100);
    // This first begin succeeds and leaves a spool in the slot, so the failing begin after it has
    // an old handle to dispose of.
    ASSERT_EQ(Begin(&record, dest, firstPart), noErr);
    ASSERT_NE(record.spool, nullptr);
    {
        // The limit lets smaller requests through and stops the 50000-byte spool, so the failure
        // falls on that allocation.
        auto failure = host::AllocationFailureScope::Above(40000);
        EXPECT_EQ(Begin(&record, dest, firstPart), ErrOutOfMemory);
    }
    EXPECT_EQ(record.spool, nullptr);
    // The first begin moved the offset to 50000, the end of the source. Without the reset the next
    // load would read past the frame.
    log.offset = 0;
    log.chunks.clear();
    EXPECT_EQ(Begin(&record, dest, firstPart), noErr);
    request_.dataLoadProcRecord = {};
}

TEST_F(CurveBands, The32ndFrameWhileThirtyOneHoldSlotsIsRefused) {
    ASSERT_EQ(Prepare(32), noErr);
    StreamBuilder s;
    s.Path({Square(1, 1, 2)}).End();
    Destination dest(16, 16, 32, 32, 0xFF);
    std::vector<CurveFrameRecord> records(32);
    // The frames are begun and never drawn, so each record keeps its slot while the next one asks
    // for its own.
    for (int i = 0; i < 31; ++i) ASSERT_EQ(Begin(&records[i], dest, s.Bytes()), noErr) << i;
    EXPECT_EQ(Begin(&records[31], dest, s.Bytes()), ErrOutOfMemory);
    // A record begun again finds its own slot.
    RenderWorkBuffer* held = records[7].workBuffer;
    EXPECT_EQ(Begin(&records[7], dest, s.Bytes()), noErr);
    // The same buffer pointer shows that the record returned to its slot even with the table full,
    // rather than asking for a new one.
    EXPECT_EQ(records[7].workBuffer, held);
}

// Fault: a path whose edges outnumbered the frame's work buffer (sized at 2
// units a point) was dropped. The frame's slot keeps the larger buffer the
// path made, so the next frames draw without another.
TEST_F(CurveBands, APathThatOutgrowsTheWorkBufferGrowsIt) {
    Shape wave(1);
    // 100 points zigzag between y = 2 and y = 30 while x runs from 4 to 63.4, which stays inside
    // the 72 x 36 destination. At 2 units a point the first buffer has room for 200.
    for (int i = 0; i < 100; ++i) wave[0].push_back({4 + 0.6 * i, i % 2 ? 30.0 : 2.0, true});
    Destination expected(72, 36, 32, 32, 0xFF);
    // The reference picture is drawn without the component. The namespace has to be written out
    // because the fixture's own Draw member hides the free function.
    curve_test::Draw(expected, wave, {.fill = 5, .color = 0});
    ASSERT_GT(CountPainted(expected, 0xFFFFFFFFu), 300);
    ASSERT_EQ(Prepare(32), noErr);
    StreamBuilder s;
    s.Word("anti", 0).Word("fill", 5).Path(wave).End();
    CurveFrameRecord record{};
    RenderWorkBuffer* grown = nullptr;
    // The first frame has to grow the buffer and the second has to find the grown one, with the
    // right pixels both times.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Destination dest(72, 36, 32, 32, 0xFF);
        ASSERT_EQ(Begin(&record, dest, s.Bytes()), noErr);
        ASSERT_NE(record.workBuffer, nullptr);
        if (grown != nullptr) {
            EXPECT_EQ(record.workBuffer, grown);
        }
        ASSERT_EQ(Draw(), noErr);
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 72; ++x) ASSERT_EQ(dest.Pixel32(x, y), expected.Pixel32(x, y)) << x << "," << y;
        }
        // Read after Draw, because the buffer grows while the path is drawn and the record then
        // refers to the larger one.
        grown = record.workBuffer;
        EXPECT_GT(grown->capacity, 200);
    }
}

TEST_F(CurveBands, EightBitDestinationsDrawThroughTheTranslationTable) {
    ASSERT_EQ(Prepare(32), noErr);
    StreamBuilder s;
    s.Word("anti", 0).Color(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF).Path({Square(2, 2, 4)}).End();
    Destination dest(16, 16, 8, 8, 0);
    CurveFrameRecord record{};
    ASSERT_EQ(Begin(&record, dest, s.Bytes()), noErr);
    // For an 8-bit map the draw is bracketed by the drawing-starts and drawing-stops requests,
    // sent after begin band.
    ASSERT_EQ(ComponentSendRequest(codec_, CodecRequestDrawingStarts), noErr);
    ASSERT_EQ(Draw(), noErr);
    ASSERT_EQ(ComponentSendRequest(codec_, CodecRequestDrawingStops), noErr);
    const RGBColorRecord white{0xFFFF, 0xFFFF, 0xFFFF};
    uint32_t index;
    {
        // The expected index is looked up with the same map as current destination that begin band
        // had, so both answers refer to the same colours.
        host::CurrentDestinationScope current(&request_.destination);
        index = ColorToIndex(&white);
    }
    EXPECT_EQ(dest.Byte(3, 3), uint8_t(index));
    EXPECT_EQ(dest.Byte(7, 7), 0);
    EXPECT_TRUE(dest.GuardsIntact());
}

// Fills a 32-bit word with copies of a pixel. At 32 bits the high byte of the alpha replaces the
// top byte: 0xABCD gives 0xAB. At 16 bits the alpha's top bit becomes bit 15: 0x1234 turns into
// 0x9234 for 0x8000 and stays as it is for 0x7FFF. Smaller pixels repeat until the word is full:
// binary 10 gives 0xAAAAAAAA.
TEST(CurveExpandPixel, WidensEveryDepthToAWord) {
    EXPECT_EQ(CurveExpandPixel(0x00123456, 0xABCD, 32), 0xAB123456u);
    EXPECT_EQ(CurveExpandPixel(0x1234, 0x8000, 16), 0x92349234u);
    EXPECT_EQ(CurveExpandPixel(0x1234, 0x7FFF, 16), 0x12341234u);
    EXPECT_EQ(CurveExpandPixel(0x5A, 0, 8), 0x5A5A5A5Au);
    EXPECT_EQ(CurveExpandPixel(0x9, 0, 4), 0x99999999u);
    EXPECT_EQ(CurveExpandPixel(0x2, 0, 2), 0xAAAAAAAAu);
    EXPECT_EQ(CurveExpandPixel(0x1, 0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(CurveExpandPixel(0x0, 0, 1), 0u);
}

// ---- The hit test -------------------------------------------------------------------

TEST_F(CurveComponent, HitTestsTellWhetherThePointIsPainted) {
    OpenCodec c(Open());
    Handle description = MakeDescription(32, 32, 32);
    StreamBuilder s;
    s.Color(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF).Path({Square(4, 4, 8)}).End();
    std::vector<uint8_t> frame = s.Bytes();
    // Takes the description by reference, so the calls made after it is replaced below use the new
    // one.
    auto hit = [&](int16_t h, int16_t v, uint8_t* data, uint32_t size) {
        // The point record has the vertical coordinate first, and the request carries it as one
        // 32-bit word, hence the swapped order and the memcpy.
        const PointRecord where{v, h};
        uint32_t point;
        std::memcpy(&point, &where, sizeof point);
        // 0xEE is neither of the two valid answers, so a request that succeeds without writing its
        // answer is noticed.
        uint8_t answer = 0xEE;
        const ComponentResult r = ComponentSendRequest(c.codec, CodecRequestHitTest, description, data, size, point, &answer);
        EXPECT_EQ(r, noErr);
        return int(answer);
    };
    // White paint is a hit: colours do not count in a hit test.
    EXPECT_EQ(hit(5, 5, frame.data(), uint32_t(frame.size())), 1);
    // The square spans 4 to 12 and its far edge is outside: 11 is the last coordinate that hits
    // and 12 the first that misses.
    EXPECT_EQ(hit(11, 11, frame.data(), uint32_t(frame.size())), 1);
    EXPECT_EQ(hit(12, 5, frame.data(), uint32_t(frame.size())), 0);
    EXPECT_EQ(hit(3, 5, frame.data(), uint32_t(frame.size())), 0);
    StreamBuilder empty;
    empty.End();
    std::vector<uint8_t> none = empty.Bytes();
    EXPECT_EQ(hit(5, 5, none.data(), uint32_t(none.size())), 0);
    // Fault: a frame given without its byte count was never hit. The
    // description's data size bounds it.
    HandleFree(description);
    // The length now comes from the description, so the calls below can pass a size of 0.
    description = MakeDescription(32, 32, 32, uint32_t(frame.size()));
    EXPECT_EQ(hit(5, 5, frame.data(), 0), 1);
    EXPECT_EQ(hit(12, 5, frame.data(), 0), 0);
    uint8_t answer = 0;
    EXPECT_EQ(ComponentSendRequest(c.codec, CodecRequestHitTest, static_cast<Handle>(nullptr), frame.data(),
                                   uint32_t(frame.size()), uint32_t{0}, &answer),
              ErrBadParameter);
    EXPECT_EQ(ComponentSendRequest(c.codec, CodecRequestHitTest, description, static_cast<uint8_t*>(nullptr),
                                   uint32_t{0}, uint32_t{0}, &answer),
              ErrBadParameter);
    HandleFree(description);
}

// ---- Whole frames through the driver and the base --------------------------------------

TEST_F(CurveComponent, FramesDrawThroughTheDecompressionDriver) {
    struct Case {
        int pixelSize;
        uint32_t format;
        uint32_t red;   // the pixel value of opaque red
    };
    // Opaque red in each layout: alpha on top for format 32, alpha in the lowest byte for BGRA,
    // and for 16 bits the top bit plus five bits of red, 0x8000 + 0x7C00 = 0xFC00.
    const Case cases[] = {{32, 32, 0xFFFF0000u}, {32, kPixelFormatBGRA, 0x0000FFFFu}, {16, 16, 0xFC00u}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.format);
        Handle description = MakeDescription(24, 20, 32);
        Destination dest(24, 20, t.pixelSize, t.format, 0xFF);
        host::DecompressSequence sequence;
        ASSERT_EQ(sequence.Begin(description, MapOf(dest)), noErr);
        EXPECT_TRUE(sequence.IsBandCodec());
        StreamBuilder s;
        s.Word("anti", 0).Color(0xFFFF, 0xFFFF, 0, 0).Path({Square(2, 3, 6)}).End();
        ASSERT_EQ(sequence.DecompressFrame(s.Bytes().data(), uint32_t(s.Bytes().size())), noErr);
        const uint32_t inside = t.pixelSize == 32 ? dest.Pixel32(4, 4) : dest.Pixel16(4, 4);
        const uint32_t outside = t.pixelSize == 32 ? dest.Pixel32(12, 12) : dest.Pixel16(12, 12);
        // The top bit of a 16-bit pixel is masked off on both sides, so 0x7C00 and 0xFC00 both
        // pass as red; 32-bit pixels must match in full.
        EXPECT_EQ(inside & (t.pixelSize == 32 ? 0xFFFFFFFFu : 0x7FFFu), t.red & (t.pixelSize == 32 ? 0xFFFFFFFFu : 0x7FFFu));
        EXPECT_EQ(outside, t.pixelSize == 32 ? 0xFFFFFFFFu : 0xFFFFu);
        // A second frame draws over the first.
        StreamBuilder second;
        second.Word("anti", 0).Color(0xFFFF, 0, 0, 0xFFFF).Path({Square(10, 10, 4)}).End();
        ASSERT_EQ(sequence.DecompressFrame(second.Bytes().data(), uint32_t(second.Bytes().size())), noErr);
        // The second square covers (12, 12) and not (4, 4), so the first frame's red must survive:
        // a new frame does not clear the destination.
        EXPECT_EQ(t.pixelSize == 32 ? dest.Pixel32(4, 4) : dest.Pixel16(4, 4), inside);
        EXPECT_NE(t.pixelSize == 32 ? dest.Pixel32(12, 12) : dest.Pixel16(12, 12), outside);
        sequence.End();
        EXPECT_TRUE(dest.GuardsIntact());
        HandleFree(description);
    }
}

TEST_F(CurveComponent, ScaledAndBandedFramesDrawTheSamePicture) {
    Handle description = MakeDescription(16, 16, 32);
    StreamBuilder s;
    s.Word("anti", 0).Color(0xFFFF, 0, 0, 0).Path({{{1, 1}, {7, 2}, {3, 7}}}).End();
    // The assertions in this lambda end only the lambda, not the test. The band height scope has
    // to stay open until the frame is drawn, and a height of 0 gives one band for the whole frame.
    auto draw = [&](int bandLines, Destination& dest) {
        host::BaseCodecBandHeightScope bands(bandLines);
        host::DecompressOptions options;
        options.matrix = Matrix(2, 0, 0, 2, 0, 0);
        host::DecompressSequence sequence;
        ASSERT_EQ(sequence.Begin(description, MapOf(dest), options), noErr);
        ASSERT_EQ(sequence.DecompressFrame(s.Bytes().data(), uint32_t(s.Bytes().size())), noErr);
    };
    Destination whole(32, 32, 32, 32, 0xFF), banded(32, 32, 32, 32, 0xFF), direct(32, 32, 32, 32, 0xFF);
    draw(0, whole);
    draw(5, banded);
    const TransformMatrix scale = Matrix(2, 0, 0, 2, 0, 0);
    Draw(direct, Shape{{{1, 1}, {7, 2}, {3, 7}}}, {.matrix = &scale});
    // Guards against comparing blank pictures. The triangle's area is 17, which the doubling in
    // both directions makes 68.
    EXPECT_GT(CountPainted(whole, 0xFFFFFFFFu), 40);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(whole.Pixel32(x, y), banded.Pixel32(x, y)) << x << "," << y;
            // Against the direct drawing only painted or unpainted is compared, because that call
            // sets no colour and its pixel values may differ.
            ASSERT_EQ(whole.Pixel32(x, y) == 0xFFFFFFFFu, direct.Pixel32(x, y) == 0xFFFFFFFFu) << x << "," << y;
        }
    }
    HandleFree(description);
}

// Anti-aliased edges, strokes and a colour blend drawn in bands of 1, 3 and
// 7 lines give the pixels of the frame drawn in one band.
TEST_F(CurveComponent, AFrameInSeveralBandsGivesTheSamePixels) {
    Handle description = MakeDescription(40, 30, 32);
    StreamBuilder s;
    s.Color(0xFFFF, 0xFFFF, 0x2000, 0).Path({{{1.3, 1.7}, {37.6, 4.2}, {20.2, 28.9}}});
    // The second colour is about half transparent and lies over the first path. A line painted
    // twice, or left out where two bands meet, would blend to a different value and show up in the
    // comparison.
    s.Word("fill", 2).Word("pent", 3 << 16).Word("join", 1).Color(0x8000, 0, 0x4000, 0xFFFF);
    s.Path({{{5.5, 25.5}, {20.5, 3.5, true}, {35.5, 25.5}}}).End();
    auto draw = [&](int bandLines, Destination& dest) {
        host::BaseCodecBandHeightScope bands(bandLines);
        host::DecompressSequence sequence;
        ASSERT_EQ(sequence.Begin(description, MapOf(dest)), noErr);
        ASSERT_EQ(sequence.DecompressFrame(s.Bytes().data(), uint32_t(s.Bytes().size())), noErr);
    };
    Destination whole(40, 30, 32, 32, 0xFF);
    draw(0, whole);
    EXPECT_GT(CountPainted(whole, 0xFFFFFFFFu), 300);
    // 1 and 3 divide the 30 lines evenly; 7 leaves a last band of 2 lines, which tests a short
    // band at the bottom.
    for (int lines : {1, 3, 7}) {
        Destination banded(40, 30, 32, 32, 0xFF);
        draw(lines, banded);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                ASSERT_EQ(whole.Pixel32(x, y), banded.Pixel32(x, y)) << lines << ": " << x << "," << y;
            }
        }
        EXPECT_TRUE(banded.GuardsIntact());
    }
    HandleFree(description);
}

}  // namespace
