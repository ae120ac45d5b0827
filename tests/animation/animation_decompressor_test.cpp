// The decompressor's requests: the request table and forwarding, open and
// close, information and status, preflight, bad frames through the
// framework's decompression path, banded drawing with data-load and progress
// procedures, masks, the drawn-pixel report and the alpha modes.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/raster/animation/animation_frame.h"
#include "codecs/raster/animation/animation_loops.h"
#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/current_destination.h"
#include "host/imaging_hooks.h"
#include "host/memory_hooks.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/animation/animation_test_support.h"

namespace {

using namespace rle_test;

// ---- Request table, forwarding, open and close ---------------------------------------

TEST(Component, VersionCanDoAndForwarding) {
    OpenCodec codec;
    ASSERT_NE(codec.Get(), ComponentInstance::None);
    EXPECT_EQ(ComponentGetVersion(codec.Get()), 0x0003001F);
    for (int16_t selector : {0, 1, 2, 3, 4, 7, 8, 19, 22, 35, 0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206}) {
        // Passing the selector into the assertion message names the failing one, since the loop
        // shares a single check.
        EXPECT_EQ(ComponentCanDo(codec.Get(), selector), 1) << selector;
    }
    // The base does not answer these; the codec reports what the base says.
    for (int16_t selector : {5, 14, 0x207, 9}) EXPECT_EQ(ComponentCanDo(codec.Get(), selector), selector == 5) << selector;
    // Not implemented in the table, forwarded to the base, or outside the table.
    EXPECT_EQ(ComponentSendRequest(codec.Get(), int16_t{9}), ErrUnimplementedSelector);
    // The log starts after selector 9 has been sent, so that request stays out of the count below.
    host::StartRequestLog();
    EXPECT_EQ(ComponentSendRequest(codec.Get(), int16_t{14}), ErrUnimplementedSelector);
    EXPECT_EQ(ComponentSendRequest(codec.Get(), int16_t{0x20A}), ErrUnimplementedSelector);
    EXPECT_EQ(ComponentSendRequest(codec.Get(), int16_t{0x150}), ErrUnimplementedSelector);
    const auto log = host::TakeRequestLog();
    host::StopRequestLog();
    int delegated = 0;
    // The delegated flag is summed as 0 or 1. Selectors 14, 0x20A and 0x150 each have to reach the
    // base once, which gives 3, although the caller sees the same unimplemented error for all of
    // them.
    for (const auto& r : log) delegated += r.delegated;
    EXPECT_EQ(delegated, 3);
}

// Opens the codec once as "imdc" and once as "imco" and tells them apart by the length of the
// request log, because the status answer is 0 for both.
TEST(Component, StatusGoesToTheBaseOnlyForTheDecompressor) {
    for (OSType type : {FourCharCode("imdc"), FourCharCode("imco")}) {
        OpenCodec codec(type);
        host::StartRequestLog();
        EXPECT_EQ(CodecStatus(codec.Get(), 5), 0);
        const auto log = host::TakeRequestLog();
        host::StopRequestLog();
        // One record is the request sent here. The second, for "imdc", is the same status request
        // passed on to the base.
        EXPECT_EQ(log.size(), type == FourCharCode("imdc") ? 2u : 1u);
    }
}

TEST(Component, GetInfoCopiesTheCodecInformation) {
    OpenCodec codec;
    CodecInfoRecord info{};
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestGetInfo, &info), noErr);
    // The whole record is compared byte for byte, so a change to any field of the codec
    // information has to appear in CodecInfoBytes as well.
    EXPECT_EQ(std::memcmp(&info, CodecInfoBytes().data(), sizeof info), 0);
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestGetInfo, static_cast<CodecInfoRecord*>(nullptr)),
              ErrBadParameter);
}

// Each allocation of open may fail; open then answers the error and leaves
// nothing behind (the base closed, the record freed).
TEST(Component, OpenFailsCleanly) {
    // Registering comes before the counts are taken, so whatever registration allocates or opens
    // is not mistaken for a leak of the open under test.
    RegisterAnimation();
    // Round n lets n - 1 allocations succeed and fails the next one, so each round stops open at a
    // later point and exercises a longer undo path.
    for (int n = 1; n <= 4; ++n) {
        const int handles = host::LiveHandleCount(), pointers = host::LivePointerCount();
        const int instances = host::OpenInstanceCount();
        ComponentInstance instance = ComponentInstance::None;
        OSErr err;
        {
            // The scope ends with this block, so the failure covers the open alone and cannot hit
            // the close or the counting that follows.
            auto failure = host::AllocationFailureScope::Nth(n);
            err = ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("rle "), &instance);
        }
        // An open that succeeds despite the scope is allowed. It is closed again so that the three
        // counts below must match on this path too.
        if (err == noErr) {
            ComponentClose(instance);
        } else {
            EXPECT_EQ(err, ErrOutOfMemory) << n;
        }
        EXPECT_EQ(host::LiveHandleCount(), handles) << n;
        EXPECT_EQ(host::LivePointerCount(), pointers) << n;
        EXPECT_EQ(host::OpenInstanceCount(), instances) << n;
    }
}

// ---- Preflight -----------------------------------------------------------------------------

struct PreflightCase {
    const char* name;
    int16_t depth;
    int16_t pixelSize;
    PixelFormat format;
    uint32_t quality;
    uint16_t mode;
    uint8_t matrixFlags;
    // When set, the request carries a data-load procedure. Its presence is what the preflight has
    // to notice.
    bool dataLoad;
    // For a result other than noErr, the wanted size, flags and list of the case are not looked
    // at.
    ComponentResult result;
    // 0 in the cases that offer a format list. The cases with an empty list name a depth here
    // instead, such as 40 for the grey 8-bit image.
    int16_t wanted;
    uint32_t flags;
    // The expected formats in order of preference, without the terminating zero. The comparison is
    // exact, so a reordered list fails.
    std::vector<uint32_t> list;
};

// One fixture instance per table row; the row arrives through GetParam and the fixture itself
// keeps no state.
class Preflight : public ::testing::TestWithParam<PreflightCase> {};

// Stands in as a data-load procedure that reports success without supplying bytes. The preflight
// request carries no frame data, so there is nothing for it to fetch.
OSErr NoLoad(uint8_t**, int32_t, uintptr_t) { return 0; }

// Sends a prepare-bands request straight to the codec, without the framework in between, and reads
// the answer from the capability record and from the format list the codec leaves in the request.
TEST_P(Preflight, NamesFormatsAndCapabilities) {
    const PreflightCase& c = GetParam();
    OpenCodec codec;
    ImageFormatHandle desc = MakeDescription(8, 4, c.depth);
    // Value-initialised so that every field the case does not set is zero or null; a stray
    // procedure pointer or flag would change the answer.
    DecompressRequestRecord r{};
    CodecCapabilityRecord cap{};
    r.imageDescription = desc;
    r.capabilities = &cap;
    r.destination.pixelSize = c.pixelSize;
    r.destination.pixelFormat = c.format;
    r.quality = c.quality;
    r.transferMode = c.mode;
    r.matrixFlags = c.matrixFlags;
    if (c.dataLoad) r.dataLoadProcRecord.dataProc = &NoLoad;
    // A fatal check, because after an unexpected result the format list below may not be set and
    // must not be followed.
    ASSERT_EQ(ComponentSendRequest(codec.Get(), CodecRequestPrepareBands, &r), c.result) << c.name;
    if (c.result == noErr) {
        EXPECT_EQ(cap.wantedPixelSize, c.wanted) << c.name;
        EXPECT_EQ(cap.flags, c.flags) << c.name;
        EXPECT_EQ(cap.bandMinimum, 1);
        EXPECT_EQ(cap.bandStep, 1);
        std::vector<uint32_t> list;
        // The list is a handle to 32-bit entries ended by a zero. A list that begins with the zero
        // yields an empty vector, as the 1-bit and grey cases expect.
        for (auto* p = reinterpret_cast<uint32_t*>(*r.pixelFormatList); *p != 0; ++p) list.push_back(*p);
        EXPECT_EQ(list, c.list) << c.name;
    }
    HandleFree(desc);
}

// The default order for 32-bit destinations. The table passes it as a pointer pair (k32List,
// k32List + 4), which picks the vector's range constructor; the 4 has to follow the number of
// entries here.
constexpr uint32_t k32List[] = {32, kPixelFormatBGRA, kPixelFormatABGR, kPixelFormatRGBA};

// The destination's own format moves to the front of the list: a 24-bit image into BGRA lists BGRA
// before 32, and a 16-bit image into L565 lists L565 before 16. The dithered 24 into 8 case and
// the 32 into 16 case list the 32-bit formats instead of the destination's. Depths 0 and 65 mark
// the two ends outside the accepted range.
INSTANTIATE_TEST_SUITE_P(
    Table, Preflight,
    ::testing::Values(
        PreflightCase{"16 into 16", 16, 16, 0, 0, 0, 0, false, noErr, 0, 0x4182,
                      {16, kPixelFormatL555, kPixelFormatL565}},
        PreflightCase{"16 into L565 loading", 16, 16, kPixelFormatL565, 0, 0, 0, true, noErr, 0, 0,
                      {kPixelFormatL565, 16, kPixelFormatL555}},
        PreflightCase{"16 into 8", 16, 8, 0, 0, 0, 0, false, noErr, 0, 0x4382, {8}},
        PreflightCase{"24 into BGRA", 24, 32, kPixelFormatBGRA, 0, 0, 0, false, noErr, 0, 0x4000,
                      {kPixelFormatBGRA, 32, kPixelFormatABGR, kPixelFormatRGBA}},
        PreflightCase{"24 into 8 dithered at high quality asks for 32", 24, 8, 0, 1000, 0x40, 0, false, noErr, 0,
                      0x4000, {k32List, k32List + 4}},
        PreflightCase{"32 into 16 offers only 32", 32, 16, 0, 0, 0, 0, false, noErr, 0, 0x4000, {k32List, k32List + 4}},
        PreflightCase{"32 alpha with matrix bit 6", 32, 32, 0, 0, 0x141, 0x40, false, noErr, 0, 0x4010,
                      {k32List, k32List + 4}},
        PreflightCase{"8 into 8", 8, 8, 0, 0, 0, 0, false, noErr, 0, 0x200, {8}},
        PreflightCase{"8 into 32", 8, 32, 0, 0, 0, 0, false, noErr, 0, 0, {k32List, k32List + 4}},
        PreflightCase{"grey 8 into its own depth asks for 40", 40, 8, 40, 0, 0, 0, false, noErr, 40, 0x200, {}},
        PreflightCase{"grey 4 into 4 asks for 36", 36, 4, 0, 0, 0, 0, false, noErr, 36, 0, {}},
        PreflightCase{"1 into 1", 1, 1, 0, 0, 0, 0, false, noErr, 1, 0, {}},
        PreflightCase{"depth 0", 0, 32, 0, 0, 0, 0, false, ErrCodecBadData, 0, 0, {}},
        PreflightCase{"depth 65", 65, 32, 0, 0, 0, 0, false, ErrCodecBadData, 0, 0, {}}));

// Covers zero width, zero height and a negative width, each with an otherwise valid 16-bit
// request, so the dimensions alone cause the error.
TEST(Preflight, EmptyImagesAreBadData) {
    OpenCodec codec;
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 4}}) {
        ImageFormatHandle desc = MakeDescription(static_cast<int16_t>(w), static_cast<int16_t>(h), 16);
        DecompressRequestRecord r{};
        CodecCapabilityRecord cap{};
        r.imageDescription = desc;
        r.capabilities = &cap;
        r.destination.pixelSize = 16;
        EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestPrepareBands, &r), ErrCodecBadData);
        HandleFree(desc);
    }
}

// ---- Frames through the framework ---------------------------------------------------------------

constexpr uint8_t kFill = 0x5C;

// Decodes one frame of a width x height image into a fresh destination
// filled with kFill.
struct Decoded {
    ComponentResult result;
    GuardedPixels pixels;
};

// Runs the complete path: registers the codec, builds a description, decodes through the framework
// and hands back both result and pixels. A size of 0 means the whole frame; another value is
// passed on as the byte count, which lets a test cut a frame short without rebuilding it.
Decoded DecodeOne(const std::vector<uint8_t>& frame, int16_t width, int16_t height, int16_t depth,
                  int16_t pixelSize, const host::DecompressOptions& options = {}, uint32_t size = 0,
                  PixelFormat format = 0) {
    RegisterAnimation();
    // The guards around the pixels and the kFill background let callers find writes outside the
    // image as well as pixels that should have stayed alone.
    Decoded d{0, GuardedPixels(width, height, pixelSize, format, 0, kFill)};
    ImageFormatHandle desc = MakeDescription(width, height, depth);
    d.result = host::DecompressImage(desc, frame.data(), size != 0 ? size : static_cast<uint32_t>(frame.size()),
                                     d.pixels.Map(), options);
    HandleFree(desc);
    return d;
}

// True when neither the guards nor any pixel byte changed. It compares against kFill, so a frame
// used with it must code pixels that differ from 0x5C, or drawing would go unnoticed.
bool Untouched(GuardedPixels& p) {
    if (!p.GuardsIntact()) return false;
    for (size_t i = 0; i < p.Bytes(); ++i) {
        if (p.Pixels()[i] != kFill) return false;
    }
    return true;
}

struct BadFrameCase {
    const char* name;
    std::vector<uint8_t> frame;
    ComponentResult result;
};

// Each case is decoded into a 4 x 3 image of 16-bit pixels, so the start lines and line counts in
// the table are to be read against a height of 3.
class BadFrames : public ::testing::TestWithParam<BadFrameCase> {};

TEST_P(BadFrames, AnswerTheErrorAndDrawNothing) {
    const BadFrameCase& c = GetParam();
    // Each frame is decoded under two band height settings, because the header must be refused
    // before any band is drawn, however the image is divided.
    for (int bands : {0, 1}) {
        host::BaseCodecBandHeightScope scope(bands);
        Decoded d = DecodeOne(c.frame, 4, 3, 16, 16);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_TRUE(Untouched(d.pixels)) << c.name;
    }
}

// Skip byte 1 means column 0, since the byte is one more than the pixels skipped. 0xFC is -4, a
// run of four pixels of 0x7FFF, and 0xFF ends the line. The frame would fill a 4-pixel line if it
// were drawn, and none of its pixel bytes equals kFill.
const std::vector<uint8_t> kOneLine{1, 0xFC, 0x7F, 0xFF, 0xFF};

// Takes the first vector by value, so appending changes a copy and the shared frames stay as they
// are.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With height 3, start 3 is one past the last line, count 4 is too many, and start 2 plus count 2
// gives 4. An auxiliary chunk has the top bit of its size set: a size of 0 would not move the
// cursor forward, and 0x80000100 claims 256 bytes, far more than the data holds.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadFrames,
    ::testing::Values(
        BadFrameCase{"start line at the height", MakeFrame(kOneLine, 3, 1), ErrCodecBadData},
        BadFrameCase{"negative start line", MakeFrame(kOneLine, -2 & 0xFFFF, 1), ErrCodecBadData},
        BadFrameCase{"line count above the height", MakeFrame(kOneLine, 0, 4), ErrCodecBadData},
        BadFrameCase{"start plus count past the bottom", MakeFrame(kOneLine, 2, 2), ErrCodecBadData},
        BadFrameCase{"header length 4", {0, 0, 0, 12, 0, 4, 0, 0, 0, 1, 0, 0}, ErrCodecBadData},
        BadFrameCase{"truncated header", {0, 0, 0, 10, 0, 8, 0, 0, 0, 1}, ErrCodecBadData},
        BadFrameCase{"three bytes", {0, 0, 0}, ErrCodecBadData},
        BadFrameCase{"auxiliary chunk of size 0", {0x80, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 7, 0, 0, 0},
                     ErrCodecBadData},
        BadFrameCase{"auxiliary chunk past the data", Concat({0x80, 0, 1, 0, 'a', 'b', 'c', 'd'}, MakeFrame({0})),
                     ErrCodecBadData},
        BadFrameCase{"depth-class field on a first 16-bit frame", MakeFrame(kOneLine, -1, 0, 0x01000000),
                     ErrCodecUnimplemented}));

TEST(Frames, DepthClassFieldIsAcceptedForTwentyFourBitImages) {
    // 0xFE is a run of two, and a unit of a 24-bit frame is three bytes, here 1, 2, 3. The 32-bit
    // result puts an alpha of 255 in front of them.
    Decoded d = DecodeOne(MakeFrame({1, 0xFE, 1, 2, 3, 0xFF, 0}, -1, 0, 0x03000000), 2, 1, 24, 32);
    EXPECT_EQ(d.result, noErr);
    EXPECT_EQ(d.pixels.Packed(), (std::vector<uint8_t>{255, 1, 2, 3, 255, 1, 2, 3}));
}

// Once a first frame recorded the unit code, later frames may carry the field.
TEST(Frames, DepthClassFieldNeedsTheRecordedCode) {
    RegisterAnimation();
    GuardedPixels dst(4, 1, 16);
    ImageFormatHandle desc = MakeDescription(4, 1, 16);
    // A sequence keeps one codec open from frame to frame, which is what lets the second frame
    // rely on something recorded by the first.
    host::DecompressSequence seq;
    ASSERT_EQ(seq.Begin(desc, dst.Map()), noErr);
    // A lone 0 as skip byte ends the frame at once, so this first frame draws nothing and still
    // goes through the codec's frame setup.
    const auto plain = MakeFrame({0});
    // A run of four pixels of 0x0009, with the extra header field that a first 16-bit frame may
    // not carry.
    const auto marked = MakeFrame({1, 0xFC, 0, 9, 0xFF, 0}, -1, 0, 0x02000000);
    EXPECT_EQ(seq.DecompressFrame(plain.data(), static_cast<uint32_t>(plain.size())), noErr);
    EXPECT_EQ(seq.DecompressFrame(marked.data(), static_cast<uint32_t>(marked.size())), noErr);
    // The second byte of the first pixel is the low half of 0x0009, so the marked frame was drawn
    // and not merely accepted.
    EXPECT_EQ(dst.Row(0)[1], 9);
    seq.End();
    HandleFree(desc);
}

TEST(Frames, AuxiliaryChunksAreSkippedAndEmptyFramesDrawNothing) {
    Decoded empty = DecodeOne(MakeFrame({0}), 4, 3, 16, 16);
    EXPECT_EQ(empty.result, noErr);
    EXPECT_TRUE(Untouched(empty.pixels));
    // Two chunks precede the frame, one with four bytes of payload and one with none, so the
    // skipping has to work repeatedly and for a chunk that is just its header.
    const auto frame = Concat(Concat(AuxiliaryChunk(FourCharCode("imap"), {1, 2, 3, 4}),
                                     AuxiliaryChunk(FourCharCode("zzzz"), {})),
                              MakeFrame({1, 0xFE, 0, 7, 0xFF, 0}, 2, 0));
    Decoded d = DecodeOne(frame, 2, 3, 16, 16);
    EXPECT_EQ(d.result, noErr);
    // Line count 0 codes from the start line to the bottom: line 2 only.
    EXPECT_EQ(d.pixels.Packed(), (std::vector<uint8_t>{kFill, kFill, kFill, kFill, kFill, kFill, kFill, kFill, 0, 7, 0, 7}));
}

// The loop reads no further than the frame's bytes: with the size given as
// 9 bytes, the second unit of the literal is not there.
TEST(Frames, TruncatedFramesStopAtTheirEnd) {
    // A literal of two units, 0x0005 and 0x0006. The 10 bytes passed below hold the 6-byte header,
    // the skip byte, the count and the first unit, so the second pixel keeps its background
    // although the count promises it.
    const auto frame = MakeFrame({1, 2, 0, 5, 0, 6, 0xFF, 0});
    Decoded d = DecodeOne(frame, 2, 1, 16, 16, {}, 10);
    EXPECT_EQ(d.result, noErr);
    EXPECT_EQ(d.pixels.Packed(), (std::vector<uint8_t>{0, 5, kFill, kFill}));
}

TEST(Frames, DrawBandWithoutALoopAnswersNoLoop) {
    OpenCodec codec;
    // Zeroed, as if no begin-band request had chosen a loop for it. Draw band has to answer an
    // error instead of calling through the empty pointer.
    RleBandRecord record{};
    BandDecodeRecord band{};
    band.codecBandRecord = &record;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestDrawBand, &band), ErrNoDecompressLoop);
}

// A 16-bit frame into a 4-bit destination has no loop: the base refuses the
// destination before drawing.
TEST(Frames, UndrawableDestinationIsRefused) {
    Decoded d = DecodeOne(MakeFrame({0}), 4, 1, 16, 4);
    EXPECT_EQ(d.result, ErrCodecUnsupportedDestination);
    EXPECT_TRUE(Untouched(d.pixels));
}

// ---- Bands, data-load and progress procedures -----------------------------------------------------

// Serves the frame a few bytes at a time: the data lives in a window that
// the procedure fills up to what the codec asks for.
struct Loader {
    // Not owned; the frame has to outlive the loader.
    const std::vector<uint8_t>* frame;
    // At least as long as the frame, because bytes are stored at the offset they have there. The
    // tests prefill it with 0xEE, so reading ahead of what was requested gives wrong pixels and
    // not a lucky match.
    std::vector<uint8_t> window;
    size_t served = 0;   // bytes of the frame copied into the window
    int calls = 0;
    // The number of the call that fails, counted from 1. With -1 no call fails, since the counter
    // is already 1 when first compared.
    int failAt = -1;
};

// Makes count bytes from the cursor available. The cursor must point into the window; it is not
// moved, because the bytes appear in place.
OSErr LoadData(uint8_t** cursor, int32_t count, uintptr_t refcon) {
    auto* l = reinterpret_cast<Loader*>(refcon);
    if (++l->calls == l->failAt) return -1;
    // A call without a cursor is counted and succeeds but copies nothing, as there is no position
    // to load from.
    if (cursor == nullptr) return 0;
    const size_t at = static_cast<size_t>(*cursor - l->window.data());
    // Clamped to the end of the frame, so a request that reaches past it loads what is left and
    // does not fail. With the cursor at 10, a count of 20 and 16 bytes served, this gives 30 and
    // bytes 16 to 29 are copied.
    const size_t want = std::min(l->frame->size(), at + static_cast<size_t>(count));
    if (want > l->served) {
        std::memcpy(l->window.data() + l->served, l->frame->data() + l->served, want - l->served);
        l->served = want;
    }
    return 0;
}

std::vector<uint8_t> BigFrame() {
    std::vector<uint8_t> lines;
    for (int y = 0; y < 12; ++y) {
        lines.insert(lines.end(), {static_cast<uint8_t>(1 + y % 3), 3});
        for (int i = 0; i < 3; ++i) lines.insert(lines.end(), {static_cast<uint8_t>(y), static_cast<uint8_t>(i)});
        lines.insert(lines.end(), {0xFD, 0x11, 0x22, 0xFF});
    }
    lines.push_back(0);
    return MakeFrame(lines, 2, 9);
}

TEST(Bands, DataLoadedBandByBandDrawsLikeOneGo) {
    const auto frame = BigFrame();
    // The reference picture: the same frame decoded from memory that is complete from the start,
    // with no data-load procedure.
    Decoded whole = DecodeOne(frame, 10, 12, 16, 16);
    ASSERT_EQ(whole.result, noErr);
    for (int bandHeight : {1, 4}) {
        // A new loader for each band height, so the second round cannot live on bytes the first
        // one already served.
        Loader loader{&frame, std::vector<uint8_t>(frame.size() + 64, 0xEE)};
        host::DecompressOptions options;
        options.dataLoad = {&LoadData, reinterpret_cast<uintptr_t>(&loader)};
        // Has to be alive during DecompressImage; it sets the band height the base uses for that
        // drawing.
        host::BaseCodecBandHeightScope scope(bandHeight);
        RegisterAnimation();
        GuardedPixels dst(10, 12, 16, 0, 0, kFill);
        ImageFormatHandle desc = MakeDescription(10, 12, 16);
        EXPECT_EQ(host::DecompressImage(desc, loader.window.data(), static_cast<uint32_t>(frame.size()), dst.Map(),
                                        options), noErr);
        EXPECT_EQ(dst.Packed(), whole.pixels.Packed()) << bandHeight;
        // Nine lines are drawn, so more than nine calls shows that the data was requested piece by
        // piece and not in one go.
        EXPECT_GT(loader.calls, 9);
        HandleFree(desc);
    }
}

TEST(Bands, FailingDataLoadAndProgressStop) {
    const auto frame = BigFrame();
    Loader loader{&frame, std::vector<uint8_t>(frame.size() + 64, 0xEE)};
    // The first four calls succeed, so the failure arrives after loading has begun. The
    // procedure's own -1 is replaced by the codec's error code.
    loader.failAt = 5;
    host::DecompressOptions options;
    options.dataLoad = {&LoadData, reinterpret_cast<uintptr_t>(&loader)};
    RegisterAnimation();
    ImageFormatHandle desc = MakeDescription(10, 12, 16);
    GuardedPixels dst(10, 12, 16, 0, 0, kFill);
    EXPECT_EQ(host::DecompressImage(desc, loader.window.data(), static_cast<uint32_t>(frame.size()), dst.Map(), options),
              ErrCodecDataProcFailed);

    // The first loader is used up: its call count has passed, or stands at, the failing call. The
    // second part needs a fresh window with failure switched off.
    Loader again{&frame, std::vector<uint8_t>(frame.size() + 64, 0xEE)};
    options.dataLoad = {&LoadData, reinterpret_cast<uintptr_t>(&again)};
    // Static because the progress procedure is a plain function pointer, so its lambda cannot
    // capture a local. The assignment after it resets the count if the test runs more than once in
    // a process.
    static int updates;
    updates = 0;
    // Counts update messages alone and refuses the fourth; other messages are answered with 0.
    options.progress = {[](int16_t message, Fixed, uintptr_t) -> OSErr {
                            return message == kProgressUpdate && ++updates == 4 ? 1 : 0;
                        }, 0};
    EXPECT_EQ(host::DecompressImage(desc, again.window.data(), static_cast<uint32_t>(frame.size()), dst.Map(), options),
              ErrCodecAborted);
    // Exactly four: after the refusal the drawing stops without another update.
    EXPECT_EQ(updates, 4);
    HandleFree(desc);
}

// A timed frame that has to be drawn in bands cannot be scheduled.
TEST(Bands, TimedBandedFrameCannotBeScheduled) {
    // Sends begin band directly to the codec, so the test fills in the request and band records
    // that the framework would otherwise prepare.
    OpenCodec codec;
    ImageFormatHandle desc = MakeDescription(4, 2, 16);
    GuardedPixels dst(4, 2, 16);
    const auto frame = MakeFrame({0});
    FrameTimeRecord time{};
    DecompressRequestRecord r{};
    CodecCapabilityRecord cap{};
    RleBandRecord record{};
    BandDecodeRecord band{};
    r.imageDescription = desc;
    r.capabilities = &cap;
    r.destination = dst.Map();
    r.destinationRect = {0, 0, 2, 4};
    r.data = const_cast<uint8_t*>(frame.data());
    r.bytesAvailable = static_cast<uint32_t>(frame.size());
    // The presence of this record is what makes the frame timed; its fields stay zero.
    r.frameTimeRecord = &time;
    r.startLine = 0;
    r.stopLine = 1;
    r.changeFlags = kChangeFirstBand | kChangeNewSequence | kChangeDestination;
    band.baseAddress = dst.Pixels();
    band.rowBytes = dst.RowBytes();
    band.dataPtr = r.data;
    band.codecBandRecord = &record;
    // The framework would make the destination current before calling the codec. With a direct
    // call the test has to, and the scope keeps it current for both requests.
    host::CurrentDestinationScope current(&r.destination);
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestBeginBand, &r, &band, r.changeFlags), ErrCodecCannotSchedule);
    // The same frame in one band is fine.
    r.stopLine = 2;
    // Set back to the start of the frame, so the second request reads the header again even if the
    // first moved the pointer.
    band.dataPtr = r.data;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestBeginBand, &r, &band, r.changeFlags), noErr);
    HandleFree(desc);
}

// Drawing starts locks the translation table, drawing stops unlocks it.
TEST(Bands, DrawingStartsAndStopsLockTheTranslation) {
    OpenCodec codec;
    RleInstance* in = codec.Storage();
    // The table is put straight into the instance, so there is something to lock without decoding
    // a frame first.
    ASSERT_EQ(host::NewDefaultColorTable(8, &in->translation), noErr);
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestDrawingStarts), noErr);
    EXPECT_TRUE(HandleGetState(in->translation) & kHandleStateLocked);
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestDrawingStops), noErr);
    EXPECT_FALSE(HandleGetState(in->translation) & kHandleStateLocked);
}

// ---- Masks, the drawn-pixel report and transfer modes ----------------------------------------

TEST(Masks, MaskedDrawingWritesOnlyInsideThroughTheFramework) {
    // One bit per pixel, highest bit first: 0xA0 is 101 and selects columns 0 and 2, 0x40 is 010
    // and selects column 1. One byte makes a row, and the rectangle reads top, left, bottom,
    // right.
    uint8_t bits[] = {0xA0, 0x40};
    MaskBitmapRecord mask{bits, 1, {0, 0, 2, 3}};
    host::DecompressOptions options;
    options.mask = &mask;
    Decoded d = DecodeOne(MakeFrame({1, 0xFD, 0, 1, 0xFF, 1, 0xFD, 0, 2, 0xFF, 0}), 3, 2, 16, 16, options);
    ASSERT_EQ(d.result, noErr);
    EXPECT_EQ(d.pixels.Packed(), (std::vector<uint8_t>{0, 1, kFill, kFill, 0, 1, kFill, kFill, 0, 2, kFill, kFill}));
}

TEST(Masks, DrawnPixelsAreReportedForDirectColourFrames) {
    // Three rows of two bytes for 12 columns, plus two spare bytes that show a write past the last
    // row.
    std::vector<uint8_t> bits(3 * 2 + 2, 0);
    MaskBitmapRecord mask{bits.data(), 2, {0, 0, 3, 12}};
    host::DecompressOptions options;
    options.mask = &mask;
    options.reportDrawnPixels = true;
    RegisterAnimation();
    GuardedPixels dst(12, 3, 32);
    ImageFormatHandle desc = MakeDescription(12, 3, 24);
    host::DecompressSequence seq;
    ASSERT_EQ(seq.Begin(desc, dst.Map(), options), noErr);
    // Line 1: skip 2, a literal of 1, a run of 9 (cut at the width).
    const auto frame = MakeFrame({3, 1, 9, 9, 9, 0xF7, 1, 1, 1, 0xFF, 0}, 1, 1);
    ASSERT_EQ(seq.DecompressFrame(frame.data(), static_cast<uint32_t>(frame.size())), noErr);
    // The codec announces the report through the change flags of the sequence's request, so these
    // are read after the frame and before End.
    EXPECT_TRUE(seq.Request().changeFlags & kChangeDrawnMaskWritten);
    EXPECT_EQ(bits, (std::vector<uint8_t>{0, 0, 0x3F, 0xF0, 0, 0, 0, 0}));
    seq.End();
    HandleFree(desc);
}

// Frames of depths without a builder write no report and do not say so.
TEST(Masks, NoReportIsClaimedWithoutABuilder) {
    std::vector<uint8_t> bits(2, 0);
    MaskBitmapRecord mask{bits.data(), 1, {0, 0, 2, 4}};
    host::DecompressOptions options;
    options.mask = &mask;
    options.reportDrawnPixels = true;
    RegisterAnimation();
    Handle table = nullptr;
    ASSERT_EQ(host::NewDefaultColorTable(8, &table), noErr);
    GuardedPixels dst(4, 2, 8);
    // The destination gets the default 8-bit table, and the indexes are expected to arrive
    // unchanged.
    dst.Map().colorTable = table;
    ImageFormatHandle desc = MakeDescription(4, 2, 8, 8);
    host::DecompressSequence seq;
    ASSERT_EQ(seq.Begin(desc, dst.Map(), options), noErr);
    // Units of an 8-bit frame are four pixels, so a literal count of 1 is followed by the four
    // indexes 1, 2, 3, 4.
    const auto frame = MakeFrame({1, 1, 1, 2, 3, 4, 0xFF, 0});
    ASSERT_EQ(seq.DecompressFrame(frame.data(), static_cast<uint32_t>(frame.size())), noErr);
    EXPECT_FALSE(seq.Request().changeFlags & kChangeDrawnMaskWritten);
    // The flag and the bits have to agree: with no report announced, the caller's mask must be
    // left as it was.
    EXPECT_EQ(bits, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(dst.Packed(), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    seq.End();
    HandleFree(desc);
    ColorTableFree(table);
}

// The report stays inside the mask: a mask narrower and shorter than the
// image gets only its own bits.
TEST(Masks, ReportIsClippedToTheMask) {
    std::vector<uint8_t> storage(16, 0xAB);
    // The two mask bytes sit in the middle of a buffer of 0xAB, so writes before or after them can
    // be seen.
    uint8_t* bits = storage.data() + 4;
    std::memset(bits, 0, 2);
    MaskBitmapRecord mask{bits, 1, {0, 0, 2, 5}};
    host::DecompressOptions options;
    options.mask = &mask;
    options.reportDrawnPixels = true;
    std::vector<uint8_t> lines;
    // 0x80 is -128, a run much wider than the mask's 5 columns, in an image with twice as many
    // lines as the mask has rows.
    for (int y = 0; y < 4; ++y) lines.insert(lines.end(), {1, 0x80, 0, 0, 0, 0xFF});
    lines.push_back(0);
    Decoded d = DecodeOne(MakeFrame(lines), 200, 4, 16, 16, options);
    ASSERT_EQ(d.result, noErr);
    // Five columns are the top five bits, 0xF8. The three low bits of the byte lie outside the
    // mask's rectangle and stay clear.
    EXPECT_EQ(bits[0], 0xF8);
    EXPECT_EQ(bits[1], 0xF8);
    // Bytes 6 and 3 are the direct neighbours of the mask bytes at 4 and 5.
    EXPECT_EQ(storage[6], 0xAB);
    EXPECT_EQ(storage[3], 0xAB);
}

// Alpha modes blend 32-bit frames; a 16-bit frame carries no alpha and is
// drawn as in the copy mode.
TEST(TransferModes, AlphaModesDrawOtherDepthsPlainly) {
    host::DecompressOptions options;
    options.transferMode = kTransferAlpha;
    // A run of two pixels of 0x7C00, full red with five bits per component. Widened, 31 becomes
    // 255, and alpha is filled in as 255.
    Decoded d = DecodeOne(MakeFrame({1, 0xFE, 0x7C, 0x00, 0xFF, 0}), 2, 1, 16, 32, options);
    ASSERT_EQ(d.result, noErr);
    EXPECT_EQ(d.pixels.Packed(), (std::vector<uint8_t>{255, 255, 0, 0, 255, 255, 0, 0}));
    // The counterpart at 32 bits: the first byte of the unit, 0, is its alpha, so blending leaves
    // the background of both pixels in place.
    Decoded a = DecodeOne(MakeFrame({1, 0xFE, 0, 9, 9, 9, 0xFF, 0}), 2, 1, 32, 32, options);
    ASSERT_EQ(a.result, noErr);
    EXPECT_EQ(a.pixels.Packed(), std::vector<uint8_t>(8, kFill));
}

TEST(TransferModes, PremultipliedModesHaveNoSixteenBitLoop) {
    // Null is the answer for a combination without a loop. With the same L565 and 32, mode 0x102
    // gets null while 0x100 gets a loop, so the mode decides it.
    EXPECT_EQ(RleSelectDecoder(0x101, 16, 32, 0), nullptr);
    EXPECT_EQ(RleSelectDecoder(0x102, kPixelFormatL565, 32, 0), nullptr);
    EXPECT_NE(RleSelectDecoder(0x100, kPixelFormatL565, 32, 0), nullptr);
    // The dither bit does not take part in the selection.
    EXPECT_EQ(RleSelectDecoder(0x141 & ~0x40, 32, 32, 0), RleSelectDecoder(0x101, 32, 32, 0));
}

// The base doubles for the codec: a 2x drawing is the 1x drawing with every
// pixel a 2 x 2 block.
TEST(TransferModes, DoubledDrawingThroughTheBase) {
    const auto frame = MakeFrame({1, 2, 0x7C, 0, 0, 0x1F, 0xFF, 1, 0xFE, 0x03, 0xE0, 0xFF, 0});
    host::DecompressOptions options;
    options.matrix = host::DoubleSizeMatrix();
    options.matrixFlags = kMatrixFlagExact2x;
    RegisterAnimation();
    // Twice the image's 2 x 2 size each way, so the doubled picture covers the destination and no
    // kFill should remain.
    GuardedPixels dst(4, 4, 16, 0, 0, kFill);
    ImageFormatHandle desc = MakeDescription(2, 2, 16);
    ASSERT_EQ(host::DecompressImage(desc, frame.data(), static_cast<uint32_t>(frame.size()), dst.Map(), options), noErr);
    EXPECT_EQ(dst.Packed(), (std::vector<uint8_t>{0x7C, 0, 0x7C, 0, 0, 0x1F, 0, 0x1F, 0x7C, 0, 0x7C, 0, 0, 0x1F, 0, 0x1F,
                                                  3, 0xE0, 3, 0xE0, 3, 0xE0, 3, 0xE0, 3, 0xE0, 3, 0xE0, 3, 0xE0, 3, 0xE0}));
    HandleFree(desc);
}

// 8-bit frames go through the frame's colour table into direct formats.
TEST(IndexedFrames, EightBitThroughTheColourTable) {
    // A literal of one unit holding the indexes 0, 255, 0, 255, the two ends of the table.
    Decoded d = DecodeOne(MakeFrame({1, 1, 0, 255, 0, 255, 0xFF, 0}), 4, 1, 8, 32);
    ASSERT_EQ(d.result, noErr);
    Handle table = nullptr;
    ASSERT_EQ(host::NewDefaultColorTable(8, &table), noErr);
    // Builds the expected pixel from the table itself. After an 8-byte header each entry takes 8
    // bytes, a 2-byte value and three 16-bit components, so index 255 has its components at 8 +
    // 2040 + 2 = 2050. The high byte of each component is used, behind an alpha of 255.
    auto colour = [&](int index) {
        uint16_t rgb[3];
        std::memcpy(rgb, *table + 8 + 8 * index + 2, 6);
        return std::vector<uint8_t>{255, static_cast<uint8_t>(rgb[0] >> 8), static_cast<uint8_t>(rgb[1] >> 8),
                                    static_cast<uint8_t>(rgb[2] >> 8)};
    };
    const auto px = d.pixels.Packed();
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4), colour(0));
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + 4, px.begin() + 8), colour(255));
    ColorTableFree(table);
}

}  // namespace

namespace {

using namespace rle_test;

// The skip walkers stop at the bytes available like the loops do.
TEST(Walkers, SkipWalkersStopAtTheData) {
    RleInstance in = LoopInstance(4, 3, 16, nullptr, 8, 64);
    const std::vector<uint8_t> lines{1, 4, 0, 1, 0, 2};   // a literal of 4 with 2 units present
    // The walker may stop anywhere up to the end of the data; reaching past it is the failure
    // checked for.
    const uint8_t* p = lines.data();
    RleSkipLines2(&in, &p, static_cast<uint32_t>(lines.size()));
    EXPECT_LE(static_cast<size_t>(p - lines.data()), lines.size());
    RleInstance in4 = LoopInstance(8, 2, 8, nullptr, 8, 64);
    // 0x81 asks for a run, whose unit needs four bytes where three are present. The walker has to
    // stop after the skip byte and the code, at offset 2, without stepping into the cut unit.
    const std::vector<uint8_t> units{1, 0x81, 1, 2, 3};   // a run whose unit is cut
    p = units.data();
    RleSkipLines4(&in4, &p, static_cast<uint32_t>(units.size()));
    EXPECT_EQ(static_cast<size_t>(p - units.data()), 2u);
}

// Begin band refuses an image without pixels.
TEST(Frames, BeginBandRefusesEmptyImages) {
    OpenCodec codec;
    ImageFormatHandle desc = MakeDescription(0, 2, 16);
    GuardedPixels dst(4, 2, 16);
    const auto frame = MakeFrame({0});
    DecompressRequestRecord r{};
    CodecCapabilityRecord cap{};
    RleBandRecord record{};
    BandDecodeRecord band{};
    r.imageDescription = desc;
    r.capabilities = &cap;
    r.destination = dst.Map();
    r.data = const_cast<uint8_t*>(frame.data());
    r.bytesAvailable = static_cast<uint32_t>(frame.size());
    // The full height, so the band itself is in order and the width of 0 is the reason for the
    // refusal.
    r.stopLine = 2;
    r.changeFlags = kChangeFirstBand | kChangeNewSequence | kChangeDestination;
    band.dataPtr = r.data;
    band.codecBandRecord = &record;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestBeginBand, &r, &band, r.changeFlags), ErrCodecBadData);
    HandleFree(desc);
}

// 8-bit frames into an 8-bit destination with another colour table go
// through the translation the framework makes for that destination.
TEST(IndexedFrames, EightBitIntoAnotherTableIsTranslated) {
    RegisterAnimation();
    Handle colour = nullptr, grey = nullptr;
    // Two different tables: 8 gives the colour table for the destination, 40 the grey one that
    // matches the image's depth.
    ASSERT_EQ(host::NewDefaultColorTable(8, &colour), noErr);
    ASSERT_EQ(host::NewDefaultColorTable(40, &grey), noErr);
    GuardedPixels dst(8, 1, 8);
    dst.Map().colorTable = colour;
    ImageFormatHandle desc = MakeDescription(8, 1, 40);
    // A literal of two units, eight indexes spread from 0 to 255.
    const auto frame = MakeFrame({1, 2, 0, 17, 64, 128, 200, 230, 250, 255, 0xFF, 0});
    ASSERT_EQ(host::DecompressImage(desc, frame.data(), static_cast<uint32_t>(frame.size()), dst.Map()), noErr);
    Handle translation = nullptr;
    uint32_t flags = 0;
    {
        // The translation depends on the current destination, so the expected table is made while
        // the same pixel map is current.
        host::CurrentDestinationScope current(&dst.Map());
        ASSERT_EQ(ColorTranslationTableMake(grey, 0, &translation, 0, &flags), noErr);
    }
    // Guards the test itself: if both tables were alike, the indexes would pass unchanged and the
    // loop below would prove little.
    EXPECT_TRUE(flags & kTranslationNeeded);
    const uint8_t indexes[] = {0, 17, 64, 128, 200, 230, 250, 255};
    // Entries of 4 bytes follow a 12-byte header, and the first byte of the entry is the
    // destination index. Index 17 is read at 12 + 68 = 80.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst.Row(0)[i], (*translation)[12 + 4 * indexes[i]]) << i;
    ColorTranslationTableFree(translation);
    HandleFree(desc);
    ColorTableFree(colour);
    ColorTableFree(grey);
}

// Dithered drawing into 8 bits takes the candidates of the framework's
// inverse table in the order of the pattern.
TEST(IndexedFrames, DitheredDrawingUsesTheCandidates) {
    RegisterAnimation();
    Handle colour = nullptr;
    ASSERT_EQ(host::NewDefaultColorTable(8, &colour), noErr);
    GuardedPixels dst(8, 4, 8);
    dst.Map().colorTable = colour;
    ImageFormatHandle desc = MakeDescription(8, 4, 16);
    std::vector<uint8_t> lines;
    // A run of eight pixels of one colour, 0x218C, so that differences between neighbouring pixels
    // come from the pattern alone.
    for (int y = 0; y < 4; ++y) lines.insert(lines.end(), {1, 0xF8, 0x21, 0x8C, 0xFF});
    lines.push_back(0);
    const auto frame = MakeFrame(lines);
    host::DecompressOptions options;
    options.transferMode = kTransferDither;
    ASSERT_EQ(host::DecompressImage(desc, frame.data(), static_cast<uint32_t>(frame.size()), dst.Map(), options), noErr);
    Handle inverse = nullptr;
    {
        host::CurrentDestinationScope current(&dst.Map());
        // Without a source table the call yields the inverse table of the current destination,
        // which is looked up by colour and not by index.
        ASSERT_EQ(ColorTranslationTableMake(nullptr, 0, &inverse, 0, nullptr), noErr);
    }
    // The low bit of the 15-bit colour is dropped to form the entry number: 0x218C >> 1 is 0x10C6,
    // or 4294, so its four candidates start at 12 + 17176 = 17188.
    const uint8_t* candidates = *inverse + 12 + (0x218C >> 1) * 4;
    // Each row and each column holds 0 to 3 once, so any 4 x 4 block uses each candidate four
    // times.
    constexpr uint8_t kPattern[4][4] = {{0, 1, 2, 3}, {3, 0, 1, 2}, {1, 2, 3, 0}, {2, 3, 0, 1}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The column of the pattern comes from the pixel's address, not from x. The two agree
            // when a row starts at a multiple of 4; otherwise x & 3 would name the wrong
            // candidate.
            const int column = static_cast<int>(reinterpret_cast<uintptr_t>(dst.Row(y) + x) & 3);
            EXPECT_EQ(dst.Row(y)[x], candidates[kPattern[y][column]]) << x << "," << y;
        }
    }
    ColorTranslationTableFree(inverse);
    HandleFree(desc);
    ColorTableFree(colour);
}

}  // namespace
