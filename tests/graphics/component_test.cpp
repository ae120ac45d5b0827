// The Graphics codec as a component: its request table, open and close,
// the shared codec information, status, sizes and qualities.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics_harness.h"
#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

using namespace smc_test;

namespace {

// Keeps a codec instance open for the length of a scope, a decompressor unless told otherwise. A
// failed open is not reported here but left in result, and then ci stays None and there is nothing
// to close.
class Instance {
public:
    // The parameter is a reference to an array of five, so only a literal of four characters and
    // its final zero fits.
    explicit Instance(const char (&type)[5] = "imdc") {
        RegisterOnce();
        result = ComponentOpenDefaultOut(FourCharCode(type), kGraphicsType, &ci);
    }
    ~Instance() {
        if (ci != ComponentInstance::None) ComponentClose(ci);
    }
    ComponentInstance ci = ComponentInstance::None;
    OSErr result = 0;
};

// The base instance the codec delegates to, found in the request log of a
// forwarded request.
bool ForwardedToBase(ComponentInstance codec, int16_t selector) {
    host::StartRequestLog();
    // The answer is ignored on purpose: the base may refuse the request, and what counts is
    // whether it arrived.
    ComponentSendRequest(codec, selector, uint32_t{0});
    host::StopRequestLog();
    for (const host::LoggedRequest& r : host::TakeRequestLog()) {
        // All three conditions are needed: the log also holds the request as it was sent to the
        // codec itself, and requests with other selectors may be logged in between.
        if (r.what == selector && r.delegated && r.target != codec) return true;
    }
    return false;
}

TEST(GraphicsComponent, AnswersItsVersion) {
    Instance in;
    ASSERT_EQ(in.result, 0);
    EXPECT_EQ(ComponentGetVersion(in.ci), 0x0003001E);
}

TEST(GraphicsComponent, CanDoItsOwnRequests) {
    Instance in;
    for (int16_t s : {-1, -2, -3, -4, 0, 1, 2, 3, 4, 7, 8, 0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206}) {
        EXPECT_EQ(ComponentCanDo(in.ci, s), 1) << s;
    }
    // Refused entries are reported as the base reports them: the base
    // stand-in does not answer these.
    for (int16_t s : {9, 10, 16, 19, 35, -5}) EXPECT_EQ(ComponentCanDo(in.ci, s), 0) << s;
}

TEST(GraphicsComponent, RefusesWhatItsTableRefuses) {
    Instance in;
    // An entry that refuses must end the request in the codec. The error alone would not prove
    // that, since the base may answer with the same one, so the log is checked too.
    for (int16_t s : {9, 10, 13, 15, 24, 26, 51, 54, 66, -5, -7, -15}) {
        EXPECT_EQ(ComponentSendRequest(in.ci, s, uint32_t{0}), ErrUnimplementedSelector) << s;
        EXPECT_FALSE(ForwardedToBase(in.ci, s)) << s;
    }
}

TEST(GraphicsComponent, ForwardsToTheBaseWhatItDoesNotAnswer) {
    Instance in;
    // Neighbouring selectors can differ: -6 is passed on here while -5 and -7 are refused above.
    // Selectors past the codec's own, such as 0x300, also go to the base.
    for (int16_t s : {5, 6, 14, 25, 52, 53, 0x043, 0x0FF, 0x100, 0x207, 0x20E, 0x20F, 0x300, -16, -6}) {
        EXPECT_TRUE(ForwardedToBase(in.ci, s)) << s;
    }
}

TEST(GraphicsComponent, OpenReleasesEverythingWhenAnAllocationFails) {
    RegisterOnce();
    // The counts are taken after registration, so what the registration itself allocated is not
    // mistaken for a leak.
    const int pointers = host::LivePointerCount();
    const int handles = host::LiveHandleCount();
    const int instances = host::OpenInstanceCount();
    // The storage record, the base's own record, the format list.
    for (int n = 1; n <= 3; ++n) {
        ComponentInstance ci = ComponentInstance::None;
        OSErr err;
        {
            // The failure applies only inside this block, so that the checks after it run with
            // allocation working normally again.
            auto failure = host::AllocationFailureScope::Nth(n);
            err = ComponentOpenDefaultOut(FourCharCode("imdc"), kGraphicsType, &ci);
        }
        EXPECT_EQ(err, ErrOutOfMemory) << n;
        EXPECT_EQ(host::LivePointerCount(), pointers) << n;
        EXPECT_EQ(host::LiveHandleCount(), handles) << n;
        // The codec opens a base instance of its own, so this count would also show a base left
        // open after the codec's open failed.
        EXPECT_EQ(host::OpenInstanceCount(), instances) << n;
    }
}

TEST(GraphicsComponent, CloseReleasesWhatTheInstanceHeld) {
    RegisterOnce();
    {
        // Codec information loaded once, kept by the component.
        Instance warm;
        CodecInfoRecord info;
        ComponentSendRequest(warm.ci, CodecRequestGetInfo, &info);
    }
    const int pointers = host::LivePointerCount();
    const int handles = host::LiveHandleCount();
    {
        // Compressor, destination and decoder are closed at the end of this block, before the
        // counts are compared. Both a compression and a decoded frame are run, so that buffers
        // made on first use are covered and not only those from open.
        Compressor compressor;
        compressor.Compress(RandomImage(37, 21, 5));
        Handle d = MakeDescription(8, 8);
        Destination destination(8, 8, kPixelDepth32);
        Decoder decoder;
        ASSERT_EQ(decoder.Prepare(d, destination), 0);
        ASSERT_EQ(decoder.DrawFrame(FrameBuilder(0x80).Add({0x61, 7}).Add({0x61, 9}).Finish(), destination), 0);
        HandleFree(d);
    }
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_EQ(host::LiveHandleCount(), handles);
}

TEST(GraphicsCodecInfo, CopiesTheResourceAndRefusesANullRecord) {
    Instance in;
    CodecInfoRecord info;
    // The fill pattern makes a byte that the request failed to write differ from the resource.
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(ComponentSendRequest(in.ci, CodecRequestGetInfo, &info), 0);
    EXPECT_EQ(std::memcmp(&info, TestCodecInfo().data(), 72), 0);
    EXPECT_EQ(ComponentSendRequest(in.ci, CodecRequestGetInfo, static_cast<CodecInfoRecord*>(nullptr)),
              ErrBadParameter);
}

TEST(GraphicsCodecInfo, IsSharedByInstancesAndReloadedAfterAPurge) {
    Instance a;
    Instance b;
    CodecInfoRecord info{};
    ASSERT_EQ(ComponentSendRequest(a.ci, CodecRequestGetInfo, &info), 0);
    // The refcon belongs to the component and not to the instance, so the handle that a's request
    // stored there can be read through b, and the other way round below.
    const uintptr_t held = ComponentGetRefcon(a.ci);
    ASSERT_NE(held, 0u);
    ASSERT_EQ(ComponentSendRequest(b.ci, CodecRequestGetInfo, &info), 0);
    EXPECT_EQ(ComponentGetRefcon(b.ci), held);   // no second copy
    // The copy may be thrown away when memory is short. The handle then stays but its data is
    // gone, so a request has to check the data and not just whether a handle exists.
    EXPECT_TRUE(HandleGetState(reinterpret_cast<Handle>(held)) & kHandleStatePurgeable);

    EXPECT_GE(host::PurgeAll(), 1);
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(ComponentSendRequest(b.ci, CodecRequestGetInfo, &info), 0);
    EXPECT_EQ(std::memcmp(&info, TestCodecInfo().data(), 72), 0);
    auto reloaded = reinterpret_cast<Handle>(ComponentGetRefcon(a.ci));
    ASSERT_NE(reloaded, nullptr);
    // A handle whose block was purged points to null; data behind it again shows that b's request
    // brought it back for a as well.
    EXPECT_NE(*reloaded, nullptr);
}

TEST(GraphicsCodecInfo, AMissingResourceLeavesTheRecordUntouched) {
    RegisterOnce();
    // The library's registration under another subtype, without its resources.
    host::ComponentRegistration r = testsupport::LibraryRegistration(FourCharCode("imdc"), kGraphicsType);
    // The other subtype keeps this copy apart from the real codec, so opening the default Graphics
    // component elsewhere does not find it.
    r.description = {FourCharCode("imdc"), FourCharCode("smcx"), FourCharCode("test"), 0, 0};
    r.name = "Graphics without information";
    r.resources.clear();
    Component c = host::RegisterComponent(r);
    ASSERT_NE(c, Component::None);
    ComponentInstance ci = ComponentInstance::None;
    ASSERT_EQ(ComponentOpen(c, &ci), 0);
    CodecInfoRecord info;
    std::memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(ComponentSendRequest(ci, CodecRequestGetInfo, &info), ErrResourceNotFound);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
    // Every byte still has the fill pattern, so the error is returned before anything is copied
    // and the caller never sees a half-filled record.
    EXPECT_TRUE(std::all_of(bytes, bytes + 72, [](uint8_t v) { return v == 0xCC; }));
    ComponentClose(ci);
    // The registry is shared by the tests in the process, so the copy is taken out again, after
    // its instance has been closed.
    host::UnregisterComponent(c);
}

struct MaxSizeCase {
    int16_t top, left, bottom, right;
    ComponentResult result;
    uint32_t size;
};

TEST(GraphicsSizes, MaximumCompressedSize) {
    Instance in("imco");
    // The sizes are 4 bytes plus, for each block row, 16 bytes a block and one more for every full
    // 16 blocks, plus 1. For 640 x 480 that is 160 * 16 + 10 + 1 = 2571 a row, times 120 rows,
    // plus 4: 308524. For 321 x 1 it is 81 * 16 + 5 + 1 + 4 = 1306.
    const MaxSizeCase cases[] = {
        {0, 0, 480, 640, 0, 308524},
        {0, 0, 1, 321, 0, 1306},
        {10, 20, 490, 660, 0, 308524},   // only the size counts
        // A last block column 3 pixels wide starts its own run and can take
        // 16 stored colours: one byte more per block row.
        {0, 0, 4, 7, 0, 38},
        {0, 0, 8, 3, 0, 2 * 18 + 4},
        {0, 0, 4, 4, 0, 21},
        {0, 0, 0, 10, ErrBadParameter, 0},
        {0, 10, 4, 5, ErrBadParameter, 0},
    };
    for (const MaxSizeCase& c : cases) {
        RectRecord rect{c.top, c.left, c.bottom, c.right};
        // Starts at 0, which the failing cases also expect afterwards.
        uint32_t size = 0;
        EXPECT_EQ(ComponentSendRequest(in.ci, CodecRequestMaxCompressedSize, static_cast<PixelMapRecord*>(nullptr),
                                       &rect, int16_t{8}, uint32_t{0}, &size),
                  c.result)
            << c.right - c.left << "x" << c.bottom - c.top;
        EXPECT_EQ(size, c.size) << c.right - c.left << "x" << c.bottom - c.top;
    }
    RectRecord rect{0, 0, 4, 4};
    EXPECT_EQ(ComponentSendRequest(in.ci, CodecRequestMaxCompressedSize, static_cast<PixelMapRecord*>(nullptr), &rect,
                                   int16_t{8}, uint32_t{0}, static_cast<uint32_t*>(nullptr)),
              ErrBadParameter);
}

TEST(GraphicsSizes, CompressedSizeIsTheHeadersNumber) {
    Instance in;
    // The size is the low 24 bits of the first four bytes, high byte first: 0x00012C is 300, and
    // the leading 0xA0 is not part of it. The number is reported as it stands, even though only 6
    // bytes are available.
    uint8_t data[] = {0xA0, 0x00, 0x01, 0x2C, 0x60, 0x00};
    uint32_t size = 0;
    auto ask = [&](uint8_t* d, uint32_t available, uint32_t* out) {
        return ComponentSendRequest(in.ci, CodecRequestCompressedSize, static_cast<Handle>(nullptr), d, available,
                                    static_cast<DataLoadProcRecord*>(nullptr), out);
    };
    EXPECT_EQ(ask(data, sizeof data, &size), 0);
    EXPECT_EQ(size, 300u);
    // An available size of 0 turns the length check off, while 3 below is refused because the four
    // header bytes don't fit.
    EXPECT_EQ(ask(data, 0, &size), 0);   // size not given
    EXPECT_EQ(ask(data, sizeof data, nullptr), ErrBadParameter);
    EXPECT_EQ(ask(nullptr, sizeof data, &size), ErrBadParameter);
    EXPECT_EQ(ask(data, 3, &size), ErrBadParameter);
}

TEST(GraphicsSizes, AdjustQualityAsksForTheBest) {
    Instance in("imco");
    struct Case {
        // Spatial quality is raised to 1024 whatever was asked. Temporal quality keeps a 0, and
        // any other value in these cases, even 1, becomes 1024.
        uint32_t spatial, temporal, expectSpatial, expectTemporal;
    } cases[] = {{0, 0, 1024, 0}, {512, 700, 1024, 1024}, {1024, 1, 1024, 1024}};
    for (const Case& c : cases) {
        uint32_t spatial = c.spatial;
        uint32_t temporal = c.temporal;
        // Starts at a value other than 0, to show that the time is written and not just left
        // alone.
        uint32_t time = 99;
        EXPECT_EQ(ComponentSendRequest(in.ci, CodecRequestAdjustQuality, static_cast<PixelMapRecord*>(nullptr),
                                       static_cast<RectRecord*>(nullptr), int16_t{8}, &spatial, &temporal, &time),
                  0);
        EXPECT_EQ(spatial, c.expectSpatial);
        EXPECT_EQ(temporal, c.expectTemporal);
        EXPECT_EQ(time, 0u);
    }
    // Each of the three outputs may be null, and the request still answers 0.
    EXPECT_EQ(ComponentSendRequest(in.ci, CodecRequestAdjustQuality, static_cast<PixelMapRecord*>(nullptr),
                                   static_cast<RectRecord*>(nullptr), int16_t{8}, static_cast<uint32_t*>(nullptr),
                                   static_cast<uint32_t*>(nullptr), static_cast<uint32_t*>(nullptr)),
              0);
}

TEST(GraphicsSizes, PrepareCompressTakesEightBitImagesOnly) {
    Instance in("imco");
    struct Case {
        int16_t depth;
        ComponentResult result;
    } cases[] = {{8, 0}, {40, 0}, {16, ErrBadParameter}, {36, ErrBadParameter}, {32, ErrBadParameter},
                 {4, ErrBadParameter}};
    for (const Case& c : cases) {
        Handle d = MakeDescription(16, 16, c.depth);
        CodecCapabilityRecord capabilities{};
        // The two values set here are treated differently: the flags must come back as they were,
        // while word16 must be cleared to 0.
        capabilities.flags = 0x1234;
        capabilities.word16 = 77;
        CompressRequestRecord request{};
        request.imageDescription = d;
        request.capabilities = &capabilities;
        EXPECT_EQ(ComponentSendRequest(in.ci, CodecRequestPrepareCompress, &request), c.result) << c.depth;
        if (c.result == 0) {
            // The capabilities are checked only on success; for a refused depth nothing is
            // required of them.
            EXPECT_EQ(capabilities.wantedPixelSize, c.depth);
            EXPECT_EQ(capabilities.bandMinimum, 4);
            EXPECT_EQ(capabilities.bandStep, 4);
            EXPECT_EQ(capabilities.extendWidth, 0);
            EXPECT_EQ(capabilities.extendHeight, 0);
            EXPECT_EQ(capabilities.word16, 0u);
            EXPECT_EQ(capabilities.flags, 0x1234u);
        }
        HandleFree(d);
    }
}

// The status requests that reached an instance other than the one asked.
int StatusSentOn(ComponentInstance asked) {
    host::StartRequestLog();
    ComponentSendRequest(asked, CodecRequestStatus, uint32_t{5});
    host::StopRequestLog();
    int sent = 0;
    for (const host::LoggedRequest& r : host::TakeRequestLog()) {
        // The value 5 ties the logged request to the one sent above, and the target check leaves
        // out the request as the codec itself received it.
        if (r.what == CodecRequestStatus && r.target != asked && r.params[0] == 5) ++sent;
    }
    return sent;
}

TEST(GraphicsStatus, OnlyADecompressorAsksItsBase) {
    Instance decompressor("imdc");
    Instance compressor("imco");
    EXPECT_EQ(StatusSentOn(decompressor.ci), 1);
    EXPECT_EQ(StatusSentOn(compressor.ci), 0);
    // The compressor does not ask its base, so this 0 is its own answer.
    EXPECT_EQ(ComponentSendRequest(compressor.ci, CodecRequestStatus, uint32_t{5}), 0);
}

}  // namespace
