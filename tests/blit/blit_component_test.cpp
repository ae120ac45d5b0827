// The Blit component: its request table, open and close, what prepare
// names and answers, and the frames and destinations it refuses.
#include "tests/blit/blit_fixture.h"

namespace {

using namespace blittest;

// The selectors tried here fall into three groups: served ones, ones the table lists but the codec
// turns down itself, and ones outside the table. The two kinds of refusal carry different errors,
// so a caller can tell them apart.
TEST_F(BlitCodec, AnswersItsTableWithoutADelegate) {
    EXPECT_EQ(ComponentGetVersion(codec_.get()), 0x0020001F);
    for (int16_t selector : {-4, -3, -2, -1, 0, 5, 6, 7, 8, 9, 10}) {
        EXPECT_EQ(ComponentCanDo(codec_.get(), selector), 1) << selector;
    }
    // For these ComponentCanDo and the request itself have to agree: answering 0 goes with
    // ErrUnimplementedSelector when the selector is sent anyway.
    for (int16_t selector : {-16, -6, -5, 1, 4, 14, 16, 52, 0x42, 0x43, 0x100, 0x200, 0x203, 0x207, 0x20E, 0x300}) {
        EXPECT_EQ(ComponentCanDo(codec_.get(), selector), 0) << selector;
        EXPECT_EQ(ComponentSendRequest(codec_.get(), selector, uintptr_t{0}), ErrUnimplementedSelector) << selector;
    }
    CodecInfoRecord info{};
    EXPECT_EQ(ComponentSendRequest(codec_.get(), CodecRequestGetInfo, &info), noErr);
    EXPECT_EQ(ComponentSendRequest(codec_.get(), CodecRequestStatus, uint32_t{0}), noErr);
    // ComponentCanDo answered 1 for these three above, so the request does reach the codec and the
    // error is ErrCodecUnimplemented, not ErrUnimplementedSelector.
    for (int16_t selector : {8, 9, 10}) {
        EXPECT_EQ(ComponentSendRequest(codec_.get(), selector, uintptr_t{0}, uintptr_t{0}, uintptr_t{0}, uintptr_t{0},
                                       uintptr_t{0}, uintptr_t{0}, uintptr_t{0}, uintptr_t{0}, uintptr_t{0}),
                  ErrCodecUnimplemented)
            << selector;
    }
}

TEST_F(BlitTest, AFailedOpenLeavesNothingBehind) {
    // The first allocation is the storage record, the second the format list.
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        ComponentInstance codec = ComponentInstance::None;
        {
            // The scope sits in its own block so that the failure is lifted before the next turn
            // counts its allocations from 1 again.
            auto failure = host::AllocationFailureScope::Nth(n);
            EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), kBlitType, &codec), ErrOutOfMemory);
        }
        EXPECT_EQ(codec, ComponentInstance::None);
    }
}

// One source and destination pair with what prepare should answer. The pixel size is the
// destination's, since the test builds its picture from it; the announced format may be the
// source's or the destination's.
struct AnnounceCase {
    PixelFormat source;
    PixelFormat destination;
    int16_t pixelSize;
    PixelFormat announced;
    uint32_t flags;
};

TEST_F(BlitCodec, PrepareNamesTheFormatItWrites) {
    const AnnounceCase cases[] = {
        // 32-bit sources drawn as themselves or repacked as 3 bytes.
        {kPixelFormatBGRA, kPixelFormat24BG, 24, kPixelFormat24BG, 0x400},
        {kPixelFormatBGRA, kPixelFormatBGRA, 32, kPixelFormatBGRA, 0x400},
        {kPixelFormatABGR, kPixelDepth24, 24, kPixelDepth24, 0x400},
        {kPixelDepth32, kPixelDepth32, 32, kPixelDepth32, 0x400},
        {kPixelFormatRGBA, kPixelDepth32, 32, kPixelFormatRGBA, 0x400},
        // 8-bit sources: as themselves, or translated.
        {kPixelDepth8, kPixelDepth8, 8, kPixelDepth8, 0x400},
        {kPixelDepth8, kPixelDepth16, 16, kPixelDepth16, 0x600},
        {kPixelDepth8, kPixelDepth32, 32, kPixelDepth32, 0x600},
        {kPixelDepth8, kPixelFormatL555, 16, kPixelDepth8, 0x600},
        {kPixelDepthGrey8, kPixelDepth32, 32, kPixelDepthGrey8, 0x600},
        // 16-bit sources stay what they are.
        {kPixelFormatL555, kPixelDepth16, 16, kPixelFormatL555, 0x400},
        {kPixelFormatL565, kPixelFormatL565, 16, kPixelFormatL565, 0x400},
        {kPixelDepth16, kPixelFormatL555, 16, kPixelDepth16, 0x400},
    };
    // In these cases bit 0x200 joins 0x400 just where 8-bit pixels meet a deeper destination.
    // Naming the destination is narrower than that: 8-bit to kPixelFormatL555 has flags 0x600 but
    // still names the 8-bit source.
    for (const AnnounceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.source << " -> " << c.destination);
        Picture picture(20, 9, c.pixelSize, c.destination);
        ASSERT_EQ(Prepare(BlitDescription(20, 9, {c.source}), picture), noErr);
        EXPECT_EQ(Announced(), std::vector<PixelFormat>{c.announced});
        EXPECT_EQ(caps_.flags, c.flags);
        // The minimum and the step both equal the picture's height of 9, so the frame is asked for
        // as one band.
        EXPECT_EQ(caps_.bandMinimum, 9);
        EXPECT_EQ(caps_.bandStep, 9);
        EXPECT_EQ(caps_.extendWidth, 0);
        EXPECT_EQ(caps_.extendHeight, 0);
    }
}

TEST_F(BlitCodec, PrepareReadsARawPixelFormatCode) {
    Picture picture(8, 8, 16, kPixelFormatL565);
    // The extension holds two codes here: 'raw ' first, then the pixel format that is actually
    // used.
    ASSERT_EQ(Prepare(BlitDescription(8, 8, {FourCharCode("raw "), kPixelFormatL565}), picture), noErr);
    EXPECT_EQ(Announced(), std::vector<PixelFormat>{kPixelFormatL565});
}

TEST_F(BlitCodec, PrepareRefusesADescriptionItCannotUse) {
    Picture picture(8, 8, 8);
    // No 'pxfm': the extension's own error.
    EXPECT_EQ(Prepare(MakeDescription(8, 8, 8), picture), ErrImageExtensionNotFound);
    // A code cut short.
    ImageFormatHandle shortCode = MakeDescription(8, 8, 8);
    // Two bytes, where a format code takes four.
    Handle two = HandleOf({0, 8});
    ImageDescAddExtension(shortCode, two, FourCharCode("pxfm"));
    HandleFree(two);
    EXPECT_EQ(Prepare(shortCode, picture), ErrCodecBadData);
    // 'raw ' promises a second code, so alone it is as unusable as a short one.
    EXPECT_EQ(Prepare(BlitDescription(8, 8, {FourCharCode("raw ")}), picture), ErrCodecBadData);
    // A picture without pixels: its row bytes would divide by 0.
    EXPECT_EQ(Prepare(BlitDescription(8, 0, {8}), picture), ErrCodecBadData);
    EXPECT_EQ(Prepare(BlitDescription(-3, 8, {8}), picture), ErrCodecBadData);
}

TEST_F(BlitCodec, DrawRefusesAPictureWithoutPixels) {
    Picture picture(8, 8, 8);
    ASSERT_EQ(Prepare(BlitDescription(8, 8, {8}), picture), noErr);
    // The description of the frame drawn has height 0.
    ImageFormatHandle flat = BlitDescription(8, 0, {8});
    // The description is swapped in the request directly, because going through Prepare would be
    // refused for height 0. The fixture does not own this one, so the test frees it, and no
    // request may be sent after that.
    request_.imageDescription = flat;
    EXPECT_EQ(Draw(Pattern(64)), ErrCodecBadData);
    HandleFree(flat);
    EXPECT_EQ(picture.Copy(), std::vector<uint8_t>(64, 0));
}

TEST_F(BlitCodec, DrawRefusesDestinationsItCannotWrite) {
    struct Case {
        const char* name;
        int pixelSize;
        PixelFormat format;
        RectRecord rect;
        ComponentResult result;
    };
    // Rectangles are top, left, bottom, right. The two bad ones keep the 8 x 8 size and are moved
    // by one pixel: left 1 to right 9, and top -1 to bottom 7.
    const Case cases[] = {
        {"4-bit pixels", 4, 4, {0, 0, 8, 8}, ErrCodecUnsupportedDestination},
        {"a format of another size", 16, kPixelFormatBGRA, {0, 0, 8, 8}, ErrCodecUnsupportedDestination},
        {"a rectangle off the right", 8, 8, {0, 1, 8, 9}, ErrBadParameter},
        {"a rectangle above the map", 8, 8, {-1, 0, 7, 8}, ErrBadParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(8, 8, c.pixelSize, c.format);
        ASSERT_EQ(Prepare(BlitDescription(8, 8, {8}), picture), noErr);
        // This has to follow Prepare, which overwrites the rectangle with one made from the
        // description. Prepare accepts the request in these cases, so the refusal is the draw's
        // own.
        request_.destinationRect = c.rect;
        EXPECT_EQ(Draw(Pattern(64)), c.result);
        EXPECT_TRUE(picture.GuardsIntact());
    }
}

}  // namespace
