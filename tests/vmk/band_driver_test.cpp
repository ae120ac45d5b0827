// The decompression driver with a band codec: the driver sends prepare and
// decompress to the codec, which forwards them to the base decompressor, and
// the base drives the codec band by band.
#include "host/base_codec.h"
#include "host/codec_driver.h"
#include "host/standins.h"
#include "tests/vmk/driver_fixture.h"

namespace {

using namespace drivertest;

// Tests the driver against a small codec that answers the band requests itself and hands the rest
// to a base instance it opened. Prepare sets the formats and keeps the width; begin-band then puts
// a line count and a colour into the band record, and draw-band works from that record and the
// stored width. Begin-band also logs its flags and line range in g_begins, where the first test
// sees how the base split the frames.
constexpr OSType kBandType = FourCharCode("tbnd");

// A band codec: a frame is one 32-bit A, R, G, B value (big-endian) that
// fills the image. It offers 32-bit destinations only.
struct BandStorage {
    ComponentInstance self;
    ComponentInstance base;
    Handle formats;
    int32_t width;
};
struct BandRecord {
    int32_t lines;
    uint32_t value;
};
struct BeginSeen {
    uint32_t flags;
    int32_t start, stop;
};
std::vector<BeginSeen> g_begins;

ComponentResult BandEntry(ComponentParameters* p, void* storage) {
    auto* s = static_cast<BandStorage*>(storage);
    switch (p->what) {
        case ComponentRequestOpen: {
            auto* fresh = static_cast<BandStorage*>(PtrAllocClear(sizeof(BandStorage)));
            if (fresh == nullptr) return MemLastError();
            fresh->self = FromParameterSlot<ComponentInstance>(p->params[0]);
            // Nothing is attached to the instance yet, so a failed open has just this block to
            // give back.
            if (OSErr err = ComponentOpenDefaultOut(host::kBaseCodecType, host::kBaseCodecSubType, &fresh->base); err != 0) {
                PtrFree(fresh);
                return err;
            }
            // With the target set, requests the base makes of the codec arrive at this entry point
            // and not at the base itself.
            ComponentSetTarget(fresh->base, fresh->self);
            ComponentSetStorage(fresh->self, fresh);
            return noErr;
        }
        case ComponentRequestClose:
            if (s != nullptr) {
                ComponentClose(s->base);
                HandleFree(s->formats);
                PtrFree(s);
            }
            return noErr;
        case ComponentRequestCanDo: {
            const auto selector = static_cast<int16_t>(p->params[0]);
            // The band selectors are answered here as one inclusive range; for others the answer
            // is the base's.
            if (selector >= CodecRequestPrepareBands && selector <= CodecRequestEndBand) return 1;
            return ComponentCanDo(s->base, selector);
        }
        case CodecRequestPrepareBands: {
            auto* req = reinterpret_cast<DecompressRequestRecord*>(p->params[0]);
            // The handle is made at the first prepare, reused by later ones and freed at close.
            // Its 8 bytes hold two 32-bit entries: the depth 32 and the 0 that ends the list.
            if (s->formats == nullptr && (s->formats = HandleAllocClear(8)) == nullptr) return MemLastError();
            const uint32_t list[2] = {32, 0};
            std::memcpy(*s->formats, list, sizeof list);
            req->pixelFormatList = s->formats;
            req->capabilities->wantedPixelSize = 0;
            // A step of one line lets the base use small bands, such as the 2 lines the first test
            // asks for.
            req->capabilities->bandMinimum = req->capabilities->bandStep = 1;
            ImageFormatRecord d;
            std::memcpy(&d, *req->imageDescription, sizeof d);
            // Draw-band gets the band but no image description, so the width has to be kept from
            // here.
            s->width = d.width;
            return noErr;
        }
        case CodecRequestBandSetup:
            reinterpret_cast<BandCodecSetupRecord*>(p->params[0])->bandRecordSize = sizeof(BandRecord);
            return noErr;
        case CodecRequestBeginBand: {
            auto* req = reinterpret_cast<DecompressRequestRecord*>(p->params[0]);
            auto* band = reinterpret_cast<BandDecodeRecord*>(p->params[1]);
            g_begins.push_back({static_cast<uint32_t>(p->params[2]), req->startLine, req->stopLine});
            auto* mine = static_cast<BandRecord*>(band->codecBandRecord);
            mine->lines = req->stopLine - req->startLine;
            // The data pointer is not moved on, so the bands of a frame all read the same four
            // bytes.
            const uint8_t* v = req->data;
            mine->value = (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | (uint32_t(v[2]) << 8) | v[3];
            return noErr;
        }
        case CodecRequestDrawBand: {
            auto* band = reinterpret_cast<BandDecodeRecord*>(p->params[0]);
            const auto* mine = static_cast<const BandRecord*>(band->codecBandRecord);
            for (int32_t y = 0; y < mine->lines; ++y) {
                // Rows count from the band's own first line, not from the top of the image.
                uint8_t* row = band->baseAddress + size_t(y) * band->rowBytes;
                for (int32_t x = 0; x < s->width; ++x) {
                    // Highest byte first: 0xFFFF0000 is stored as FF FF 00 00.
                    for (int i = 0; i < 4; ++i) row[4 * x + i] = uint8_t(mine->value >> (24 - 8 * i));
                }
            }
            return noErr;
        }
        case CodecRequestEndBand:
            return noErr;
        default:
            // Everything else, prepare and decompress among them, is the base's.
            return ComponentDelegateCall(p, s->base);
    }
}

class BandDriver : public CodecTest {
protected:
    // The codec is registered before the fixture's own set-up and removed after its tear-down.
    // g_begins is global, so it is emptied to keep another test's bands out of the counts.
    void SetUp() override {
        host::RegisterStandInComponents();
        host::ComponentRegistration r;
        r.description = {host::kDecompressorComponentType, kBandType, FourCharCode("test"), 0, 0};
        r.name = "band test codec";
        r.entry = &BandEntry;
        component_ = host::RegisterComponent(r);
        g_begins.clear();
        CodecTest::SetUp();
    }
    void TearDown() override {
        CodecTest::TearDown();
        host::UnregisterComponent(component_);
    }
    Component component_ = Component::None;
};

TEST_F(BandDriver, FramesRunThroughTheBase) {
    host::BaseCodecBandHeightScope bands(2);
    OwnedHandle description(MakeDescription(kBandType, 3, 5, 32));
    Pixels destination(3, 5, 32);
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description.h, destination.map), noErr);
    EXPECT_TRUE(sequence.IsBandCodec());
    const uint8_t red[4] = {0xFF, 0xFF, 0, 0};
    const uint8_t blue[4] = {0xFF, 0, 0, 0xFF};
    ASSERT_EQ(sequence.DecompressFrame(red, 4), noErr);
    // The last pixel of the last line lies in the third, one-line band, so it shows that the short
    // band was drawn too.
    EXPECT_EQ(destination.At(2, 4), 0xFFFF0000u);
    ASSERT_EQ(sequence.DecompressFrame(blue, 4), noErr);
    EXPECT_EQ(destination.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(destination.At(2, 4), 0xFF0000FFu);
    // Three bands a frame; the base marks the first and last and passes the
    // new-sequence bit with the first frame's first band only.
    ASSERT_EQ(g_begins.size(), 6u);
    EXPECT_EQ(g_begins[0].flags & (kChangeFirstBand | kChangeLastBand | kChangeNewSequence),
              kChangeFirstBand | kChangeNewSequence);
    EXPECT_EQ(g_begins[1].flags & (kChangeFirstBand | kChangeLastBand), 0u);
    EXPECT_EQ(g_begins[2].flags & kChangeLastBand, kChangeLastBand);
    EXPECT_EQ(g_begins[2].stop, 5);
    EXPECT_EQ(g_begins[3].flags & (kChangeFirstBand | kChangeNewSequence), kChangeFirstBand);
}

TEST_F(BandDriver, TheBaseDoublesAndRefusesWhatTheCodecDoesNotOffer) {
    OwnedHandle description(MakeDescription(kBandType, 3, 2, 32));
    Pixels doubled(6, 4, 32);
    host::DecompressOptions options;
    options.matrix = host::DoubleSizeMatrix();
    options.matrixFlags = kMatrixFlagExact2x;
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description.h, doubled.map, options), noErr);
    const uint8_t green[4] = {0xFF, 0, 0xFF, 0};
    ASSERT_EQ(sequence.DecompressFrame(green, 4), noErr);
    // The bottom right corner of 6 x 4, which the 3 x 2 image reaches only when doubled in both
    // directions.
    EXPECT_EQ(doubled.At(5, 3), 0xFF00FF00u);

    Pixels sixteen(3, 2, 16);
    ASSERT_EQ(sequence.Begin(description.h, sixteen.map), noErr);
    // Begin accepts the 16-bit destination; the refusal comes with the first frame and leaves the
    // sequence inactive.
    EXPECT_EQ(sequence.DecompressFrame(green, 4), ErrCodecUnsupportedDestination);
    EXPECT_FALSE(sequence.Active());
}

}  // namespace
