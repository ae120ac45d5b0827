// The decompression driver, run with the rectangle-list test codec.
#include <functional>

#include "host/codec_driver.h"
#include "platform/fixmath.h"
#include "host/imaging_hooks.h"
#include "platform/imaging.h"
#include "tests/vmk/driver_fixture.h"

namespace {

using namespace drivertest;
using testcodec::MakeFrame;
using testcodec::Rect;

// A band that is both first and last covers a whole frame, which is how the frames in these tests
// reach the codec.
constexpr uint32_t kFrameBand = kChangeFirstBand | kChangeLastBand;

class DecompressDriver : public CodecTest {
protected:
    // An 8 x 6 32-bit image decoded into a destination of the same size.
    OwnedHandle description_{MakeDescription(testcodec::kType, 8, 6, 32)};
    Pixels destination_{8, 6, 32};

    // A rectangle is top, left, bottom, right and colour, with bottom and right just outside it:
    // this one fills the 6 lines of 8 pixels.
    std::vector<uint8_t> whole_ = MakeFrame({{0, 0, 6, 8, 0xFF112233}});
    // Meant to follow another frame: it draws columns 1 and 2 of rows 2 and 3 and leaves the other
    // pixels as they are.
    std::vector<uint8_t> patch_ = MakeFrame({{2, 1, 4, 3, 0xFF445566}}, false);
};

TEST_F(DecompressDriver, FramesDrawOverTheOnesBefore) {
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description_.h, destination_.map), noErr);
    EXPECT_FALSE(sequence.IsBandCodec());
    ASSERT_EQ(sequence.DecompressFrame(whole_.data(), uint32_t(whole_.size())), noErr);
    ASSERT_EQ(sequence.DecompressFrame(patch_.data(), uint32_t(patch_.size())), noErr);
    const auto top = MakeFrame({{0, 0, 1, 8, 0xFF778899}}, false);
    ASSERT_EQ(sequence.DecompressFrame(top.data(), uint32_t(top.size())), noErr);
    EXPECT_EQ(sequence.FramesDrawn(), 3u);

    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The conditions stand in drawing order, so the last frame that covers a pixel decides
            // its colour.
            uint32_t expected = 0xFF112233;
            if (y >= 2 && y < 4 && x >= 1 && x < 3) expected = 0xFF445566;
            if (y == 0) expected = 0xFF778899;
            EXPECT_EQ(destination_.At(x, y), expected) << x << "," << y;
        }
    }
    // Prepared once; one decompress request a frame covering every line.
    EXPECT_EQ(Selectors(), (std::vector<int16_t>{5, 6, 6, 6}));
    const auto& log = testcodec::Log();
    EXPECT_EQ(log[0].changeFlags, kFrameBand | kChangeNewSequence);
    // The first frame carries the same new-sequence bit as its prepare request; from the second
    // frame on just the band bits are left.
    EXPECT_EQ(log[1].changeFlags, kFrameBand | kChangeNewSequence);
    EXPECT_EQ(log[2].changeFlags, kFrameBand);
    EXPECT_EQ(log[3].changeFlags, kFrameBand);
    for (size_t i = 1; i < log.size(); ++i) {
        // Entry 0 is the prepare request, so entry i belongs to frame i - 1.
        EXPECT_EQ(log[i].frameNumber, i - 1);
        EXPECT_EQ(log[i].startLine, 0);
        EXPECT_EQ(log[i].stopLine, 6);
        EXPECT_EQ(log[i].sequence, sequence.Id());
    }
    EXPECT_NE(sequence.Id(), 0u);
    EXPECT_EQ(log[1].bytesAvailable, whole_.size());
    EXPECT_EQ(log[2].bytesAvailable, patch_.size());
}

TEST_F(DecompressDriver, EndClosesTheCodecAndSequencesGetTheirOwnIds) {
    host::DecompressSequence a, b;
    ASSERT_EQ(a.Begin(description_.h, destination_.map), noErr);
    ASSERT_EQ(b.Begin(description_.h, destination_.map), noErr);
    EXPECT_NE(a.Id(), b.Id());
    EXPECT_EQ(host::OpenInstanceCount(), instances_ + 2);
    a.End();
    // The second End must do nothing: the open count below falls by one, so b's codec stays open.
    a.End();
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(host::OpenInstanceCount(), instances_ + 1);
    EXPECT_EQ(a.DecompressFrame(whole_.data(), uint32_t(whole_.size())), ErrBadParameter);
}

// Each change re-sends prepare with its change bits on the next frame only.
struct ChangeCase {
    const char* name;
    // Bits expected besides kFrameBand, in the prepare request and in the frame right after the
    // change.
    uint32_t expectedBits;
    // Makes the change on a running sequence. The cases take what they need from the arguments and
    // ignore the others.
    std::function<ComponentResult(host::DecompressSequence&, Pixels& other, MaskBitmapRecord* mask,
                                  ImageFormatHandle description)>
        change;
};

TEST_F(DecompressDriver, ChangesArePreparedWithTheirBits) {
    Handle table = nullptr;
    ASSERT_EQ(host::NewDefaultColorTable(8, &table), noErr);
    OwnedHandle tableOwner(table);
    const std::vector<ChangeCase> cases = {
        {"destination", kChangeDestination,
         [](auto& s, Pixels& other, auto, auto) { return s.SetDestination(other.map); }},
        {"destination colour table", kChangeColorTable2,
         [&](auto& s, auto&, auto, auto) {
             // Starting from the destination in use keeps its address and layout, so the colour
             // table is the one difference and no destination bit is expected.
             PixelMapRecord map = s.Request().destination;
             map.colorTable = table;
             return s.SetDestination(map);
         }},
        {"matrix", kChangeMatrix | kChangeDestinationRect,
         [](auto& s, Pixels&, auto, auto) {
             TransformMatrix m;
             MatrixSetIdentity(&m);
             // Moving the image also moves its rectangle in the destination, so the matrix bit
             // comes with the rectangle bit.
             m.matrix[2][1] = kFixedOne;   // one row down
             return s.SetMatrix(m, 0);
         }},
        {"matrix flags", kChangeMatrix, [](auto& s, auto&, auto, auto) { return s.SetMatrix(std::nullopt, 0x40); }},
        {"transfer mode", kChangeTransferMode, [](auto& s, auto&, auto, auto) { return s.SetTransferMode(0x40); }},
        {"mask", kChangeMask, [](auto& s, auto&, MaskBitmapRecord* mask, auto) { return s.SetMask(mask); }},
        {"description", kChangeNewSequence | kChangeColorTable,
         [](auto& s, auto&, auto, ImageFormatHandle d) { return s.SetDescription(d); }},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels other(8, 7, 32);
        // One byte a row, with a set bit for each of the 8 pixels, over 6 rows.
        uint8_t maskBits[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        MaskBitmapRecord mask{maskBits, 1, {0, 0, 6, 8}};
        // The image is 8 x 6 and the matrix case moves it one row down, so it needs 7 rows; a
        // destination of the image's exact size would have no room for the move.
        Pixels roomy(10, 8, 32);
        host::DecompressSequence sequence;
        ASSERT_EQ(sequence.Begin(description_.h, roomy.map), noErr);
        // This frame uses up the new-sequence bits, which would otherwise mix with the bits of the
        // change.
        ASSERT_EQ(sequence.DecompressFrame(whole_.data(), uint32_t(whole_.size())), noErr);
        ASSERT_EQ(c.change(sequence, other, &mask, description_.h), noErr);
        // After clearing, entry 0 is the new prepare, entry 1 the frame with the change bits and
        // entry 2 a frame without them.
        testcodec::Log().clear();
        ASSERT_EQ(sequence.DecompressFrame(patch_.data(), uint32_t(patch_.size())), noErr);
        ASSERT_EQ(sequence.DecompressFrame(patch_.data(), uint32_t(patch_.size())), noErr);
        ASSERT_EQ(Selectors(), (std::vector<int16_t>{5, 6, 6}));
        EXPECT_EQ(testcodec::Log()[0].changeFlags, kFrameBand | c.expectedBits);
        EXPECT_EQ(testcodec::Log()[1].changeFlags, kFrameBand | c.expectedBits);
        EXPECT_EQ(testcodec::Log()[2].changeFlags, kFrameBand);
    }
}

TEST_F(DecompressDriver, SettingWhatIsSetChangesNothing) {
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description_.h, destination_.map), noErr);
    ASSERT_EQ(sequence.DecompressFrame(whole_.data(), uint32_t(whole_.size())), noErr);
    // These four calls repeat the settings already in use. Nothing differs, so the codec is not
    // prepared again and the log shows a lone request 6.
    EXPECT_EQ(sequence.SetDestination(destination_.map), noErr);
    EXPECT_EQ(sequence.SetMatrix(std::nullopt, 0), noErr);
    EXPECT_EQ(sequence.SetTransferMode(0), noErr);
    EXPECT_EQ(sequence.SetMask(nullptr), noErr);
    testcodec::Log().clear();
    ASSERT_EQ(sequence.DecompressFrame(patch_.data(), uint32_t(patch_.size())), noErr);
    EXPECT_EQ(Selectors(), (std::vector<int16_t>{6}));
}

TEST_F(DecompressDriver, NewDestinationReceivesTheNextFrames) {
    Pixels second(8, 6, 32);
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description_.h, destination_.map), noErr);
    ASSERT_EQ(sequence.DecompressFrame(whole_.data(), uint32_t(whole_.size())), noErr);
    ASSERT_EQ(sequence.SetDestination(second.map), noErr);
    ASSERT_EQ(sequence.DecompressFrame(patch_.data(), uint32_t(patch_.size())), noErr);
    EXPECT_EQ(second.At(1, 2), 0xFF445566u);
    // The old picture is not carried over: outside the patch the new buffer is still zero, and the
    // old one keeps the first frame.
    EXPECT_EQ(second.At(0, 0), 0u);
    EXPECT_EQ(destination_.At(1, 2), 0xFF112233u);
    // The codec writes straight into the caller's pixels: the address it was given is that of the
    // second buffer.
    EXPECT_EQ(testcodec::Log().back().destination, second.bytes.data());
}

TEST_F(DecompressDriver, TranslationPlacesTheImage) {
    Pixels big(12, 10, 32);
    TransformMatrix m;
    MatrixSetIdentity(&m);
    m.matrix[2][0] = 3 * kFixedOne;   // x
    m.matrix[2][1] = 2 * kFixedOne;   // y
    host::DecompressOptions options;
    options.matrix = m;
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description_.h, big.map, options), noErr);
    ASSERT_EQ(sequence.DecompressFrame(whole_.data(), uint32_t(whole_.size())), noErr);
    // Moved by 3 and 2, the 8 x 6 image spans columns 3 to 10 and rows 2 to 7; right 3 + 8 = 11
    // and bottom 2 + 6 = 8 are already outside.
    const RectRecord drawn = sequence.Request().destinationRect;
    EXPECT_EQ(drawn.top, 2);
    EXPECT_EQ(drawn.left, 3);
    EXPECT_EQ(drawn.bottom, 8);
    EXPECT_EQ(drawn.right, 11);
    EXPECT_EQ(big.At(2, 2), 0u);
    EXPECT_EQ(big.At(3, 2), 0xFF112233u);
    EXPECT_EQ(big.At(10, 7), 0xFF112233u);
    EXPECT_EQ(big.At(11, 7), 0u);
    EXPECT_EQ(big.At(3, 8), 0u);
}

TEST_F(DecompressDriver, DestinationsThatCannotHoldTheImageAreRefused) {
    Pixels small(7, 6, 32);
    Pixels shortRows(8, 6, 32);
    // 28 bytes hold 7 pixels of 4 bytes, and a row of the image needs 32.
    shortRows.map.rowBytes = 28;
    Pixels noPixels(8, 6, 32);
    noPixels.map.baseAddress = nullptr;
    Pixels wrongSize(8, 6, 32);
    wrongSize.map.pixelSize = 16;   // format 32 with 16-bit pixels
    Pixels unknown(8, 6, 32, FourCharCode("zzzz"));
    TransformMatrix outside;
    MatrixSetIdentity(&outside);
    // One pixel to the right puts the image's last column at 8, while the columns of the 8-wide
    // destination end at 7.
    outside.matrix[2][0] = kFixedOne;
    for (const PixelMapRecord* map : {&small.map, &shortRows.map, &noPixels.map, &wrongSize.map, &unknown.map}) {
        host::DecompressSequence sequence;
        EXPECT_EQ(sequence.Begin(description_.h, *map), ErrBadParameter);
        EXPECT_FALSE(sequence.Active());
    }
    host::DecompressOptions moved;
    moved.matrix = outside;
    host::DecompressSequence sequence;
    EXPECT_EQ(sequence.Begin(description_.h, destination_.map, moved), ErrBadParameter);
    // The checks come before the codec is asked anything, and no instance stays open after a
    // refusal.
    EXPECT_TRUE(testcodec::Log().empty());
    EXPECT_EQ(host::OpenInstanceCount(), instances_);
}

TEST_F(DecompressDriver, BadDescriptionsAndUnknownCodecsAreRefused) {
    OwnedHandle noWidth(MakeDescription(testcodec::kType, 0, 6, 32));
    OwnedHandle unknownType(MakeDescription(FourCharCode("none"), 8, 6, 32));
    OwnedHandle tooShort(HandleAllocClear(40));
    host::DecompressSequence sequence;
    EXPECT_EQ(sequence.Begin(nullptr, destination_.map), ErrBadParameter);
    EXPECT_EQ(sequence.Begin(noWidth.h, destination_.map), ErrBadParameter);
    EXPECT_EQ(sequence.Begin(tooShort.h, destination_.map), ErrBadParameter);
    // A well-formed description whose type no codec has gives another error than a malformed one.
    EXPECT_EQ(sequence.Begin(unknownType.h, destination_.map), ErrComponentNotFound);
    EXPECT_FALSE(sequence.Active());
}

TEST_F(DecompressDriver, ClassicCodecsDoNotScale) {
    host::DecompressOptions doubled;
    doubled.matrix = host::DoubleSizeMatrix();
    doubled.matrixFlags = kMatrixFlagExact2x;
    // Large enough for the doubled image of 16 x 12, so the refusal is about scaling and not about
    // room.
    Pixels big(16, 12, 32);
    host::DecompressSequence sequence;
    EXPECT_EQ(sequence.Begin(description_.h, big.map, doubled), ErrCodecUnsupportedDestination);
    ASSERT_EQ(sequence.Begin(description_.h, big.map), noErr);
    EXPECT_EQ(sequence.SetMatrix(host::DoubleSizeMatrix(), kMatrixFlagExact2x), ErrCodecUnsupportedDestination);
    // A refused change does not end a running sequence.
    EXPECT_TRUE(sequence.Active());
}

TEST_F(DecompressDriver, DestinationTheCodecDoesNotWriteIsRefused) {
    struct Case {
        const char* name;
        int depth;
        int pixelSize;
        PixelFormat format;
        bool list;
        PixelFormat announced;
        ComponentResult expected;
    };
    // Begin accepts these destinations. What the codec writes is known from its answer to the
    // prepare request, either a wanted pixel size or a list of formats, so a mismatch shows at the
    // first frame.
    const Case cases[] = {
        {"wanted size 32, destination 16", 32, 16, 16, false, 0, ErrCodecUnsupportedDestination},
        {"wanted size 32, destination BGRA", 32, 32, kPixelFormatBGRA, false, 0, ErrCodecUnsupportedDestination},
        {"grey 8 into indexed 8", 40, 8, 8, false, 0, noErr},
        {"list names BGRA, destination 32", 32, 32, 32, true, kPixelFormatBGRA, ErrCodecUnsupportedDestination},
        {"list names BGRA, destination BGRA", 32, 32, kPixelFormatBGRA, true, kPixelFormatBGRA, noErr},
        {"list names 32, destination 32", 32, 32, 32, true, 0, noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testcodec::Reset();
        testcodec::Config().announceFormatList = c.list;
        testcodec::Config().announcedFormat = c.announced;
        OwnedHandle description(MakeDescription(testcodec::kType, 8, 6, c.depth));
        Pixels destination(8, 6, c.pixelSize, c.format);
        host::DecompressSequence sequence;
        ASSERT_EQ(sequence.Begin(description.h, destination.map), noErr);
        // The colour 0x12 fits in 8 bits, so the same frame serves the grey case too.
        const auto frame = MakeFrame({{0, 0, 6, 8, 0x12}});
        EXPECT_EQ(sequence.DecompressFrame(frame.data(), uint32_t(frame.size())), c.expected);
        if (c.expected != noErr) {
            // Nothing was drawn: the codec never got the frame.
            EXPECT_EQ(Selectors(), (std::vector<int16_t>{5}));
            // A destination mismatch ends the sequence just as a codec error does.
            EXPECT_FALSE(sequence.Active());
        }
    }
}

TEST_F(DecompressDriver, CodecErrorsEndTheSequence) {
    struct Case {
        int16_t selector;
        int32_t call;
        ComponentResult code;
        int failingFrame;
    };
    // Begin sends the codec no request, so even a failing prepare comes to light in the first
    // DecompressFrame. The first case fails request 6 on its second call and therefore needs one
    // good frame before it.
    for (const Case c : {Case{6, 2, ErrCodecBadData, 2}, Case{5, 1, ErrOutOfMemory, 1}, Case{6, 1, -8960, 1}}) {
        SCOPED_TRACE(c.selector);
        testcodec::Reset();
        testcodec::Config().failSelector = c.selector;
        testcodec::Config().failOnCall = c.call;
        testcodec::Config().failCode = c.code;
        host::DecompressSequence sequence;
        ASSERT_EQ(sequence.Begin(description_.h, destination_.map), noErr);
        if (c.failingFrame == 2) {
            ASSERT_EQ(sequence.DecompressFrame(whole_.data(), uint32_t(whole_.size())), noErr);
        }
        EXPECT_EQ(sequence.DecompressFrame(patch_.data(), uint32_t(patch_.size())), c.code);
        EXPECT_FALSE(sequence.Active());
        EXPECT_EQ(host::OpenInstanceCount(), instances_);
        EXPECT_EQ(sequence.DecompressFrame(patch_.data(), uint32_t(patch_.size())), ErrBadParameter);
    }
}

TEST_F(DecompressDriver, BadFrameDataIsTheCodecsError) {
    auto outside = MakeFrame({{0, 0, 7, 8, 1}});   // one row below the image
    auto truncated = MakeFrame({{0, 0, 6, 8, 1}, {0, 0, 1, 1, 2}});
    // Erased rather than resized: a shrinking resize makes g++ 12 warn
    // wrongly (stringop-overflow) under the sanitizers.
    truncated.erase(truncated.end() - 3, truncated.end());
    // The first frame has a rectangle whose bottom is 7 in a 6-line image, the second breaks off 3
    // bytes before the end of its last rectangle. The codec's own error must come back for both.
    for (const std::vector<uint8_t>* frame : {&outside, &truncated}) {
        host::DecompressSequence sequence;
        ASSERT_EQ(sequence.Begin(description_.h, destination_.map), noErr);
        EXPECT_EQ(sequence.DecompressFrame(frame->data(), uint32_t(frame->size())), ErrCodecBadData);
    }
}

TEST_F(DecompressDriver, EmptyFramesAreRefusedWithoutEndingTheSequence) {
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description_.h, destination_.map), noErr);
    // Missing data is refused by the driver before it reaches the codec, so the sequence can go on
    // with the next frame.
    EXPECT_EQ(sequence.DecompressFrame(whole_.data(), 0), ErrBadParameter);
    EXPECT_EQ(sequence.DecompressFrame(nullptr, 10), ErrBadParameter);
    EXPECT_TRUE(sequence.Active());
    EXPECT_TRUE(testcodec::Log().empty());
}

struct Completions {
    std::vector<OSErr> results;
    static void Proc(OSErr result, int16_t flags, uintptr_t refcon) {
        // The expected flags are the same whether or not the codec is set to report completion
        // itself.
        EXPECT_EQ(flags, 3);
        reinterpret_cast<Completions*>(refcon)->results.push_back(result);
    }
};

TEST_F(DecompressDriver, CompletionIsReportedOnceAFrame) {
    // When the codec reports, the driver must not report again; when it does not, the driver steps
    // in. Both ways give one result a frame.
    for (bool codecReports : {false, true}) {
        SCOPED_TRACE(codecReports);
        testcodec::Reset();
        testcodec::Config().reportCompletion = codecReports;
        Completions seen;
        host::DecompressOptions options;
        options.completion = {&Completions::Proc, reinterpret_cast<uintptr_t>(&seen)};
        host::DecompressSequence sequence;
        ASSERT_EQ(sequence.Begin(description_.h, destination_.map, options), noErr);
        ASSERT_EQ(sequence.DecompressFrame(whole_.data(), uint32_t(whole_.size())), noErr);
        ASSERT_EQ(sequence.DecompressFrame(patch_.data(), uint32_t(patch_.size())), noErr);
        const auto bad = MakeFrame({{0, 0, 9, 9, 1}});
        EXPECT_EQ(sequence.DecompressFrame(bad.data(), uint32_t(bad.size())), ErrCodecBadData);
        // The failed frame is reported too, with its error narrowed to the 16 bits of OSErr.
        EXPECT_EQ(seen.results, (std::vector<OSErr>{0, 0, OSErr(ErrCodecBadData)}));
    }
}

struct ProcLog {
    std::vector<int16_t> progress;
    std::vector<int32_t> loads;
    // Returned to the codec on each load: 0 lets decoding go on, while the -1 used below makes the
    // frame fail.
    OSErr loadAnswer = 0;
    static OSErr Progress(int16_t message, Fixed, uintptr_t refcon) {
        reinterpret_cast<ProcLog*>(refcon)->progress.push_back(message);
        return 0;
    }
    static OSErr Load(uint8_t** cursor, int32_t count, uintptr_t refcon) {
        EXPECT_NE(*cursor, nullptr);
        auto* self = reinterpret_cast<ProcLog*>(refcon);
        self->loads.push_back(count);
        return self->loadAnswer;
    }
};

TEST_F(DecompressDriver, ProgressAndDataLoadProceduresReachTheCodec) {
    ProcLog procs;
    host::DecompressOptions options;
    options.progress = {&ProcLog::Progress, reinterpret_cast<uintptr_t>(&procs)};
    options.dataLoad = {&ProcLog::Load, reinterpret_cast<uintptr_t>(&procs)};
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description_.h, destination_.map, options), noErr);
    const auto two = MakeFrame({{0, 0, 6, 8, 1}, {1, 1, 2, 2, 2}});
    ASSERT_EQ(sequence.DecompressFrame(two.data(), uint32_t(two.size())), noErr);
    // One update for each of the two rectangles stands between start 0 and end 2.
    EXPECT_EQ(procs.progress, (std::vector<int16_t>{0, 1, 1, 2}));
    // The codec asks for the 8 bytes of the header, then for 12 bytes for each of the two
    // rectangles.
    EXPECT_EQ(procs.loads, (std::vector<int32_t>{8, 12, 12}));
    procs.loadAnswer = -1;
    EXPECT_EQ(sequence.DecompressFrame(two.data(), uint32_t(two.size())), ErrCodecDataProcFailed);
}

TEST_F(DecompressDriver, DrawnPixelReportingIsAskedFor) {
    host::DecompressOptions options;
    options.reportDrawnPixels = true;
    options.transferMode = 0x40;
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description_.h, destination_.map, options), noErr);
    ASSERT_EQ(sequence.DecompressFrame(whole_.data(), uint32_t(whole_.size())), noErr);
    // Entry 1 is the first frame, after the prepare request; the report bit comes on top of the
    // usual bits of a first frame.
    EXPECT_EQ(testcodec::Log()[1].changeFlags, kFrameBand | kChangeNewSequence | kChangeReportDrawnPixels);
    EXPECT_EQ(testcodec::Log()[1].transferMode, 0x40);
}

TEST_F(DecompressDriver, FailedAllocationsLeaveNothingBehind) {
    bool done = false;
    // Round n lets allocation n fail, in Begin or in the first frame. Later rounds reach deeper
    // until one meets no failure and sets done; running out of rounds before that fails the test.
    for (int n = 1; n < 20 && !done; ++n) {
        SCOPED_TRACE(n);
        host::DecompressSequence sequence;
        ComponentResult r;
        {
            auto failure = host::AllocationFailureScope::Nth(n);
            r = sequence.Begin(description_.h, destination_.map);
            if (r == noErr) r = sequence.DecompressFrame(whole_.data(), uint32_t(whole_.size()));
        }
        if (r == noErr) {
            done = true;
        } else {
            EXPECT_EQ(r, ErrOutOfMemory);
            // Whichever of the two calls ran out of memory, the sequence must have ended by
            // itself.
            EXPECT_FALSE(sequence.Active());
        }
    }
    EXPECT_TRUE(done);
}

TEST_F(DecompressDriver, OneFrameInOneCall) {
    EXPECT_EQ(host::DecompressImage(description_.h, whole_.data(), uint32_t(whole_.size()), destination_.map), noErr);
    // Pixel 7, 5 is the bottom right corner, so the frame was drawn to its end.
    EXPECT_EQ(destination_.At(7, 5), 0xFF112233u);
    // The caller is handed no sequence to end, so the codec must be closed again when the call
    // returns.
    EXPECT_EQ(host::OpenInstanceCount(), instances_);
}

}  // namespace
