// The Video 1 component: its request table, open and close, codec
// information, the band requests sent to it directly, and whole frames drawn
// through the base decompressor and the framework's decompression driver.
#include "codecs/raster/video1_decode.h"
#include "host/codec_driver.h"
#include "tests/video1/video1_support.h"

namespace {

using namespace video1test;

// Opens a codec for each test on top of what Video1Test sets up. Tests that must watch the opening
// itself use Video1Test directly.
class Video1Component : public Video1Test {
protected:
    void SetUp() override {
        Video1Test::SetUp();
        ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), kVideo1Type, &codec_), noErr);
    }
    void TearDown() override {
        // The codec is closed before the base fixture is torn down, the reverse of SetUp. TearDown
        // also runs after a failed open, when there is nothing to close.
        if (codec_ != ComponentInstance::None) ComponentClose(codec_);
        Video1Test::TearDown();
    }
    ComponentInstance codec_ = ComponentInstance::None;
};

TEST_F(Video1Component, AnswersItsVersionAndWhatItCanDo) {
    EXPECT_EQ(ComponentGetVersion(codec_), 0x00030014);
    for (int16_t selector : {-4, -3, -2, -1, 0, 7, 8, 0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206}) {
        EXPECT_EQ(ComponentCanDo(codec_, selector), 1) << selector;
    }
    // The rest is what the base can do: it prepares and decompresses, and
    // does none of the others.
    for (int16_t selector : {5, 6}) EXPECT_EQ(ComponentCanDo(codec_, selector), 1) << selector;
    EXPECT_EQ(ComponentCanDo(codec_, -6), 1);
    // A 0 here does not mean that a request is stopped: 14, 0x207 and 0x20E are still forwarded,
    // as the next test shows, and it is the base that can't do them.
    for (int16_t selector : {-5, 1, 9, 14, 0x42, 0x43, 0x100, 0x207, 0x20E, 0x20F}) {
        EXPECT_EQ(ComponentCanDo(codec_, selector), 0) << selector;
    }
}

// Which requests reach the base, unchanged, and which are refused here:
// only the listed ones are forwarded, also none beyond the table.
TEST_F(Video1Component, ForwardsWhatItDoesNotAnswerToItsBase) {
    struct Case {
        int16_t selector;
        bool forwarded;
    };
    // (5 and 6, forwarded too, carry records: the drawing tests send them.)
    const Case cases[] = {{-6, true},     {-5, false},    {-15, false},  {-16, false},  {-300, false},
                          {1, false},     {9, false},     {14, true},    {25, true},    {52, true},
                          {53, true},     {0x37, false},  {0x36, false}, {0x42, false}, {0x43, false},
                          {0xFF, false},  {0x100, false}, {0x150, false}, {0x1FF, false}, {0x207, true},
                          {0x20E, true},  {0x20F, false}, {0x2FF, false}, {0x300, false}, {0x7FFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // The log is started anew for each case, so the entries read below belong to this one
        // request.
        host::StartRequestLog();
        // The target request carries the codec itself, as the base has it.
        const uintptr_t argument = c.selector == ComponentRequestSetTarget ? TokenValue(codec_) : 0x1234;
        const ComponentResult r = ComponentSendRequest(codec_, c.selector, argument);
        host::StopRequestLog();
        const auto log = host::TakeRequestLog();
        bool delegated = false;
        for (const auto& entry : log) {
            // Both conditions are needed: the log may also hold the request as first sent, and
            // other requests made while it was handled. Only a delegated entry with the same
            // selector proves the forwarding, and its argument has to arrive unchanged.
            if (entry.delegated && entry.what == c.selector) {
                delegated = true;
                EXPECT_EQ(entry.params[0], argument);
            }
        }
        EXPECT_EQ(delegated, c.forwarded);
        // The answer to a forwarded request is the base's own and is not checked; a refused one
        // has to say that the selector is unimplemented.
        if (!c.forwarded) {
            EXPECT_EQ(r, ErrUnimplementedSelector);
        }
    }
}

TEST_F(Video1Component, CopiesItsCodecInformation) {
    CodecInfoRecord info{};
    ASSERT_EQ(ComponentSendRequest(codec_, CodecRequestGetInfo, &info), noErr);
    const std::vector<uint8_t> expected = CodecInfoBytes();
    // Compares the whole record byte for byte, so expected must hold at least sizeof info bytes.
    EXPECT_EQ(std::memcmp(&info, expected.data(), sizeof info), 0);
    EXPECT_EQ(ComponentSendRequest(codec_, CodecRequestGetInfo, static_cast<CodecInfoRecord*>(nullptr)),
              ErrBadParameter);
}

TEST_F(Video1Component, CompressedSizeIsFourBytesAPixel) {
    // 6 x 5 x 4 = 120. The depth of 16 shows that the size doesn't follow the pixel depth, which
    // would give 60, and the odd sides show that it isn't padded to whole blocks, which would give
    // 256.
    OwnedHandle description(MakeDescription(6, 5, 16));
    uint32_t size = 0;
    ASSERT_EQ(ComponentSendRequest(codec_, CodecRequestCompressedSize, description.h, static_cast<uint8_t*>(nullptr),
                                   uint32_t{0}, static_cast<DataLoadProcRecord*>(nullptr), &size),
              noErr);
    EXPECT_EQ(size, 120u);
    // The size pointer is required, while the null data pointer above is accepted.
    EXPECT_EQ(ComponentSendRequest(codec_, CodecRequestCompressedSize, description.h, static_cast<uint8_t*>(nullptr),
                                   uint32_t{0}, static_cast<DataLoadProcRecord*>(nullptr), static_cast<uint32_t*>(nullptr)),
              ErrBadParameter);
}

// The extend fields are the pixels added to a side, not the padded size.
struct PreflightCase {
    int width, height, depth;
    ComponentResult result;
    int16_t extendWidth, extendHeight, wanted;
};

TEST_F(Video1Component, PreflightPadsToWholeBlocksInOneBand) {
    // Sides are rounded up to a multiple of 4: 6 gets 2 more, 5 gets 3, 7 gets 1, and 8 none.
    // Depth 8 asks for 8-bit pixels, 16 and 24 for 16-bit ones. A zero or negative side is bad
    // data.
    const PreflightCase cases[] = {
        {6, 6, 8, noErr, 2, 2, 8},   {8, 4, 16, noErr, 0, 0, 16}, {5, 7, 16, noErr, 3, 1, 16},
        {4, 4, 24, noErr, 0, 0, 16}, {0, 6, 8, ErrCodecBadData, 0, 0, 0}, {6, -2, 16, ErrCodecBadData, 0, 0, 0},
    };
    for (const PreflightCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        OwnedHandle description(MakeDescription(c.width, c.height, c.depth));
        // Starts zeroed, so the zeros expected for refused pictures hold even if the codec leaves
        // those fields alone.
        CodecCapabilityRecord caps{};
        DecompressRequestRecord request{};
        request.imageDescription = description.h;
        request.capabilities = &caps;
        EXPECT_EQ(ComponentSendRequest(codec_, CodecRequestPrepareBands, &request), c.result);
        // The band values are set even for a picture that is refused.
        EXPECT_EQ(caps.bandMinimum, c.height);
        // Minimum and step are the height in the description, not the padded one: 6 for a 6 x 6
        // picture, although 8 rows are decoded.
        EXPECT_EQ(caps.bandStep, c.height);
        EXPECT_EQ(caps.extendWidth, c.extendWidth);
        EXPECT_EQ(caps.extendHeight, c.extendHeight);
        EXPECT_EQ(caps.wantedPixelSize, c.wanted);
    }
}

TEST_F(Video1Component, BandSetupAsksForItsFrameRecord) {
    BandCodecSetupRecord setup{};
    ASSERT_EQ(ComponentSendRequest(codec_, CodecRequestBandSetup, &setup), noErr);
    // bandRecord_ in Video1Bands has this size too, so the two have to change together.
    EXPECT_EQ(setup.bandRecordSize, 12u);
}

// The band requests sent directly, with records of the test's own.
class Video1Bands : public Video1Component {
protected:
    // First of the three calls, which go Prepare, Begin, Draw over the shared request_ and band_.
    // It stores a new description over the old handle, so a test that prepares again has to free
    // the previous one first.
    ComponentResult Prepare(int width, int height, int depth) {
        description_.h = MakeDescription(width, height, depth);
        request_.imageDescription = description_.h;
        request_.capabilities = &caps_;
        return ComponentSendRequest(codec_, CodecRequestPrepareBands, &request_);
    }
    // Keeps addresses into picture and data, so both must stay alive and unchanged in size until
    // Draw is done. The rectangle is given as top, left, bottom, right.
    ComponentResult Begin(Picture& picture, const std::vector<uint8_t>& data, RectRecord rect) {
        request_.destination = picture.map;
        request_.destinationRect = rect;
        request_.data = const_cast<uint8_t*>(data.data());
        request_.bytesAvailable = uint32_t(data.size());
        // Cleared each time so that no address from an earlier band is left in it; bandRecord_ is
        // not cleared.
        band_ = {};
        band_.rowBytes = picture.rowBytes;
        band_.dataPtr = request_.data;
        band_.codecBandRecord = bandRecord_;
        return ComponentSendRequest(codec_, CodecRequestBeginBand, &request_, &band_, uint32_t{kChangeFirstBand});
    }
    ComponentResult Draw() { return ComponentSendRequest(codec_, CodecRequestDrawBand, &band_); }

    void TearDown() override {
        HandleFree(description_.h);
        Video1Component::TearDown();
    }

    // A bare handle without cleanup of its own; TearDown frees the last description.
    struct {
        Handle h = nullptr;
    } description_;
    DecompressRequestRecord request_{};
    CodecCapabilityRecord caps_{};
    BandDecodeRecord band_{};
    // Storage the codec asked for at band setup, aligned so that it can be used as a record and
    // not just as bytes.
    alignas(8) uint8_t bandRecord_[12]{};
};

TEST_F(Video1Bands, BeginBandPlacesTheFirstPixelAtTheRectangle) {
    ASSERT_EQ(Prepare(4, 4, 16), noErr);
    Picture picture(12, 10, 16);
    // The bounds don't start at zero, so the rectangle has to be taken relative to them: 103 - 100
    // = 3 rows down and 205 - 200 = 5 columns in, at 2 bytes a pixel.
    picture.map.bounds = {100, 200, 110, 212};
    const auto data = FrameBuilder().One16(0x8ABC).bytes;
    ASSERT_EQ(Begin(picture, data, {103, 205, 107, 209}), noErr);
    EXPECT_EQ(band_.baseAddress, picture.Pixels() + 3 * picture.rowBytes + 5 * 2);
    ASSERT_EQ(Draw(), noErr);
    // Drawing moves the data pointer past what it used, here the whole frame.
    EXPECT_EQ(band_.dataPtr, request_.data + data.size());
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            // One 4 x 4 block covers rows 3 to 6 and columns 5 to 8; the rest of the map has to
            // keep its zeros.
            const bool inside = y >= 3 && y < 7 && x >= 5 && x < 9;
            EXPECT_EQ(picture.Value(x, y), inside ? 0x8ABCu : 0u) << x << "," << y;
        }
    }
}

// The padded picture has to fit the map the band draws into, in pixels of
// the size the decoder writes.
TEST_F(Video1Bands, BeginBandRefusesADestinationThatCannotHoldThePaddedPicture) {
    struct Case {
        const char* name;
        int width, height, depth, mapWidth, mapHeight, pixelSize;
        RectRecord rect;
        ComponentResult result;
    };
    // The 6 x 6 pictures are padded to 8 x 8, so a map 6 pixels wide or high is too small even
    // though the rectangle lies inside it. In the fourth case columns 5 to 8 run past a map whose
    // last column is 7.
    const Case cases[] = {
        {"fits", 6, 6, 8, 8, 8, 8, {0, 0, 6, 6}, noErr},
        {"no room for the padding columns", 6, 6, 8, 6, 8, 8, {0, 0, 6, 6}, ErrBadParameter},
        {"no room for the padding rows", 6, 6, 8, 8, 6, 8, {0, 0, 6, 6}, ErrBadParameter},
        {"rectangle too far right", 4, 4, 16, 8, 8, 16, {0, 5, 4, 9}, ErrBadParameter},
        {"rectangle above the map", 4, 4, 16, 8, 8, 16, {-1, 0, 3, 4}, ErrBadParameter},
        {"8-bit frames into 16-bit pixels", 4, 4, 8, 8, 8, 16, {0, 0, 4, 4}, ErrCodecUnsupportedDestination},
        {"16-bit frames into 8-bit pixels", 4, 4, 16, 8, 8, 8, {0, 0, 4, 4}, ErrCodecUnsupportedDestination},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the description of the previous case, since Prepare would overwrite the handle; on
        // the first pass it is still null.
        HandleFree(description_.h);
        ASSERT_EQ(Prepare(c.width, c.height, c.depth), noErr);
        Picture picture(c.mapWidth, c.mapHeight, c.pixelSize);
        // Four skipped blocks fill the padded 8 x 8 picture without drawing, so the cases turn on
        // what Begin answers.
        const auto data = FrameBuilder().Skip(4).bytes;
        EXPECT_EQ(Begin(picture, data, c.rect), c.result);
        // A draw band sent after a refused begin band draws nothing.
        if (c.result != noErr) {
            // bandRecord_ may still hold what the accepted first case left there, so a refusal
            // must not let Draw carry on with it.
            EXPECT_EQ(Draw(), ErrCodecBadData);
        }
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

TEST_F(Video1Bands, DrawBandAnswersBadDataForMissingBytes) {
    ASSERT_EQ(Prepare(4, 4, 8), noErr);
    Picture picture(4, 4, 8);
    picture.Fill(9);
    // One whole block in a single colour: the draw below turns the pixels from 9 to 1.
    const std::vector<uint8_t> data = {0x01, 0x80};
    ASSERT_EQ(Begin(picture, data, {0, 0, 4, 4}), noErr);
    ASSERT_EQ(Draw(), noErr);
    EXPECT_EQ(picture.Value(2, 2), 1u);
    // A byte count of 0 leaves nothing to read.
    picture.Fill(9);
    // The data pointer stays good and only the count is 0, so the count alone has to stop the
    // read. The band is built by hand because Begin would set the count from the vector's size
    // again.
    request_.bytesAvailable = 0;
    band_ = {};
    band_.rowBytes = picture.rowBytes;
    band_.dataPtr = request_.data;
    band_.codecBandRecord = bandRecord_;
    ASSERT_EQ(ComponentSendRequest(codec_, CodecRequestBeginBand, &request_, &band_, uint32_t{0}), noErr);
    EXPECT_EQ(Draw(), ErrCodecBadData);
    // The fill value is still there, so nothing was drawn before the error.
    EXPECT_EQ(picture.Value(2, 2), 9u);
}

TEST_F(Video1Bands, OtherDepthsDrawNothing) {
    // Depth 32 passes the preparation and is given 16-bit pixels, so the request succeeds right
    // through to Draw, which answers noErr and leaves the map as it was.
    ASSERT_EQ(Prepare(4, 4, 32), noErr);
    EXPECT_EQ(caps_.wantedPixelSize, 16);
    Picture picture(4, 4, 16);
    const auto data = FrameBuilder().One16(0x8FFF).bytes;
    ASSERT_EQ(Begin(picture, data, {0, 0, 4, 4}), noErr);
    EXPECT_EQ(Draw(), noErr);
    // 4 x 4 pixels of 2 bytes make 32 bytes, all still zero.
    EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(32, 0));
}

TEST_F(Video1Test, AFailedOpenLeavesNothingBehind) {
    // Both counts are taken before any open, so whatever a failed open leaves allocated or open
    // shows as a difference.
    const int pointers = host::LivePointerCount();
    const int instances = host::OpenInstanceCount();
    // The first allocation is the storage record, the second the base's.
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        ComponentInstance codec = ComponentInstance::None;
        {
            // The failure lasts only for this inner scope, so the checks after it run with
            // allocation working again. The case of 2 matters most: the first allocation has
            // already succeeded and has to be undone.
            auto failure = host::AllocationFailureScope::Nth(n);
            EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), kVideo1Type, &codec), ErrOutOfMemory);
        }
        EXPECT_EQ(codec, ComponentInstance::None);
        EXPECT_EQ(host::LivePointerCount(), pointers);
        EXPECT_EQ(host::OpenInstanceCount(), instances);
    }
}

// ---- Whole frames through the base decompressor -------------------------------

TEST_F(Video1Test, APictureOfSixBySixIsDecodedAsEightByEight) {
    OwnedHandle description(MakeDescription(6, 6, 8));
    Picture picture(6, 6, 8);
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description.h, picture.map), noErr);
    EXPECT_TRUE(sequence.IsBandCodec());
    // Blocks run left to right from the bottom block row up: 1 and 2 are the lower pair, 3 and 4
    // the upper. Pixel (0, 5) therefore shows 1 and pixel (5, 0) shows 4.
    const auto frame = FrameBuilder().One8(1).One8(2).One8(3).One8(4).bytes;
    ASSERT_EQ(sequence.DecompressFrame(frame.data(), uint32_t(frame.size())), noErr);
    // The first block row is the bottom of the padded picture: only its top
    // two rows are the picture's; the padding columns are the right ones.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const uint32_t expected = y < 4 ? (x < 4 ? 3 : 4) : (x < 4 ? 1 : 2);
            EXPECT_EQ(picture.Value(x, y), expected) << x << "," << y;
        }
    }
    // The map is only 6 x 6 while 8 x 8 pixels are decoded, so the padding must not spill over the
    // map's edges.
    EXPECT_TRUE(picture.GuardsIntact());
}

TEST_F(Video1Test, SkippedBlocksKeepThePreviousFrame) {
    OwnedHandle description(MakeDescription(8, 8, 16));
    Picture picture(8, 8, 16);
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description.h, picture.map), noErr);
    // In block order this is bottom left, bottom right, top left, top right, so 0x8333 lands at
    // the top left.
    const auto key = FrameBuilder().One16(0x8111).One16(0x8222).One16(0x8333).One16(0x8999).bytes;
    ASSERT_EQ(sequence.DecompressFrame(key.data(), uint32_t(key.size())), noErr);
    // Skips the two bottom blocks, replaces the top left one and skips the last: only 0x8333 gives
    // way to 0x8A55, and the other three corners keep the key frame.
    const auto inter = FrameBuilder().Skip(2).One16(0x8A55).Skip(1).bytes;
    ASSERT_EQ(sequence.DecompressFrame(inter.data(), uint32_t(inter.size())), noErr);
    EXPECT_EQ(picture.Value(0, 0), 0x8A55u);
    EXPECT_EQ(picture.Value(7, 0), 0x8999u);
    EXPECT_EQ(picture.Value(0, 7), 0x8111u);
    EXPECT_EQ(picture.Value(7, 7), 0x8222u);
    // A frame made of skips alone is valid and leaves every pixel as it was.
    const auto skipAll = FrameBuilder().Skip(4).bytes;
    const std::vector<uint8_t> before = picture.Copy();
    ASSERT_EQ(sequence.DecompressFrame(skipAll.data(), uint32_t(skipAll.size())), noErr);
    EXPECT_EQ(picture.Copy(), before);
}

TEST_F(Video1Test, ATruncatedFrameAnswersBadDataAndKeepsWhatItDrew) {
    OwnedHandle description(MakeDescription(8, 4, 8));
    Picture picture(8, 4, 8);
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description.h, picture.map), noErr);
    // The first block is complete and the second, in two colours, loses its last byte below. The
    // first stays drawn as 7, while the second is not drawn even in part, so its corner at (4, 0)
    // is still 0.
    const auto frame = FrameBuilder().One8(7).Two8(0x00FF, 1, 2).bytes;
    EXPECT_EQ(sequence.DecompressFrame(frame.data(), uint32_t(frame.size() - 1)), ErrCodecBadData);
    EXPECT_EQ(picture.Value(0, 0), 7u);
    EXPECT_EQ(picture.Value(4, 0), 0u);
}

}  // namespace
