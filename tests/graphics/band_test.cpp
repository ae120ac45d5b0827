// The band requests of the Graphics decompressor: the formats it offers,
// what begin band rebuilds and when, the decoder caches, locking and the
// heap zone they go into.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/graphics/smc_handlers.h"
#include "graphics_harness.h"
#include "host/current_destination.h"
#include "host/memory_hooks.h"
#include "platform/imaging.h"
#include "platform/memory.h"

using namespace smc_test;

namespace {

std::vector<uint32_t> FormatList(const DecompressRequestRecord& request) {
    std::vector<uint32_t> formats;
    // The list is a handle, so it is dereferenced twice to reach the first entry. A 0 entry ends
    // it; there is no count, and the loop relies on that terminator.
    const auto* p = reinterpret_cast<const uint32_t*>(*request.pixelFormatList);
    while (*p != 0) formats.push_back(*p++);
    return formats;
}

SmcInstance* StateOf(ComponentInstance ci) { return static_cast<SmcInstance*>(ComponentGetStorage(ci)); }

struct Scene {
    // The destination is rounded up to whole 4 x 4 blocks before it is scaled, since blocks are
    // drawn whole. A picture 7 wide at scale 2 gets (7 + 3) & ~3 = 8, times 2, so 16 pixels.
    Scene(int w, int h, PixelFormat format, int scaleOf = 1)
        : table(DefaultTable()), description(MakeDescription(w, h, 8, table)),
          destination(((w + 3) & ~3) * scaleOf, ((h + 3) & ~3) * scaleOf, format) {
        destination.colorTable = table;
    }
    ~Scene() {
        HandleFree(description);
        ColorTableFree(table);
    }
    // Members are initialised in the order they are declared, and the description is built from
    // the table, so the table must stay first.
    Handle table;
    Handle description;
    Destination destination;
    Decoder decoder;
};

// A format the codec can draw is offered alone, so no conversion is needed. For a format it can't
// draw the full list is offered, in a fixed order that the comparison also checks.
TEST(GraphicsPrepareBands, OffersTheFormatsItDraws) {
    const std::vector<uint32_t> all = {8, 16, kPixelFormatL555, kPixelFormatL565, 32, kPixelFormatBGRA,
                                       kPixelFormatABGR, kPixelFormatRGBA};
    struct Case {
        PixelFormat asked;
        std::vector<uint32_t> listed;
    } cases[] = {
        {8, {8}},
        {16, {16}},
        {kPixelFormatBGRA, {kPixelFormatBGRA}},
        {kPixelFormatL565, {kPixelFormatL565}},
        {24, all},
        {kPixelFormatYUVS, all},
        {40, all},   // 8-bit grey destinations are offered what can be drawn
    };
    for (const Case& c : cases) {
        Scene s(16, 16, c.asked == 24 ? 32 : c.asked);
        // Only the map's format is changed here; for 24 the buffer itself was made as a 32-bit
        // one.
        s.destination.map.pixelFormat = c.asked;
        ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
        EXPECT_EQ(FormatList(s.decoder.request), c.listed) << std::hex << c.asked;
    }
    // A format of 0 is the pixel size.
    Scene s(16, 16, kPixelDepth16);
    s.destination.map.pixelFormat = 0;
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
    EXPECT_EQ(FormatList(s.decoder.request), std::vector<uint32_t>{16});
}

// The extension is what is missing to the next multiple of 4: 321 needs 3 to reach 324, and a
// height of 7 needs 1 to reach 8. Bit 0 of the flags is set for matrix flags 0x80, but not for
// 0x40 or for 0xC0, where both bits are set.
TEST(GraphicsPrepareBands, AsksForWholeBlocksAndSaysWhenItDoubles) {
    struct Case {
        int width, height;
        uint8_t matrixFlags;
        int16_t extendWidth, extendHeight;
        uint32_t flags;
    } cases[] = {
        {321, 7, 0, 3, 1, 0x200},     {320, 8, 0, 0, 0, 0x200},   {322, 5, 0x80, 2, 3, 0x201},
        {323, 6, 0xC0, 1, 2, 0x200},  {4, 4, 0x40, 0, 0, 0x200},
    };
    for (const Case& c : cases) {
        Scene s(c.width, c.height, kPixelDepth32);
        // Prepare bands must clear this bit itself when it does not double, or an old answer would
        // survive; four of the five cases expect it gone.
        s.decoder.capabilities.flags = 0x1;   // left from an earlier prepare
        ASSERT_EQ(s.decoder.Prepare(s.description, s.destination, c.matrixFlags), 0);
        const CodecCapabilityRecord& k = s.decoder.capabilities;
        EXPECT_EQ(k.extendWidth, c.extendWidth) << c.width;
        EXPECT_EQ(k.extendHeight, c.extendHeight) << c.height;
        EXPECT_EQ(k.flags, c.flags) << int(c.matrixFlags);
        EXPECT_EQ(k.wantedPixelSize, 0);
        EXPECT_EQ(k.bandMinimum, 4);
        EXPECT_EQ(k.bandStep, 4);
    }
    Scene s(4, 4, kPixelDepth8);
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
    EXPECT_GE(s.decoder.bandRecordSize, 11u);
}

TEST(GraphicsBeginBand, RefusesDestinationsWithoutAWorker) {
    // Prepare bands accepts each of these, so the refusal comes only at begin band. That holds for
    // 0 as well, which prepare bands reads as the pixel size but which has no worker here.
    for (PixelFormat format : {kPixelFormatYUVS, PixelFormat{0}, kPixelFormat24BG}) {
        Scene s(8, 8, kPixelDepth32);
        s.destination.map.pixelFormat = format;
        ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
        EXPECT_EQ(s.decoder.DrawFrame(FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish(), s.destination), ErrCodecGeneric)
            << std::hex << format;
        // Draw band without a worker answers an error rather than drawing.
        EXPECT_EQ(s.decoder.DrawBand(), ErrCodecGeneric);
    }
}

TEST(GraphicsBeginBand, RefusesLinesOutsideTheImage) {
    struct Case {
        int width, height, first, stop;
    } cases[] = {{8, 8, 2, 8}, {8, 8, 0, 9}, {8, 8, 4, 4}, {0, 8, 0, 8}, {8, 0, 0, 4}, {8, 7, 0, 12}};
    for (const Case& c : cases) {
        // The scene needs a buffer with some area even for the cases of width or height 0. The
        // real size goes into a new description, and the old one is freed first because the scene
        // frees only the one it holds at the end.
        Scene s(std::max(c.width, 1), std::max(c.height, 1), kPixelDepth8);
        HandleFree(s.description);
        s.description = MakeDescription(c.width, c.height, 8, s.table);
        ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
        std::vector<uint8_t> frame = FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish();
        host::CurrentDestinationScope current(&s.destination.map);
        EXPECT_EQ(s.decoder.BeginBand(frame.data(), s.destination, c.first, c.stop, kChangeFirstBand | 0x804, {}),
                  ErrCodecBadData)
            << c.width << "x" << c.height << " " << c.first << "-" << c.stop;
    }
}

TEST(GraphicsBeginBand, DrawBandBeforeAnyBeginBandAnswersAnError) {
    Scene s(8, 8, kPixelDepth8);
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
    // No begin band has run to fill in the band, so the test supplies the record. Draw band then
    // gets a valid pointer to a record that no begin band has prepared.
    s.decoder.band.codecBandRecord = s.decoder.bandRecord.data();
    EXPECT_EQ(s.decoder.DrawBand(), ErrCodecGeneric);
}

TEST(GraphicsBeginBand, AFailedRebuildLeavesNoWorkerToDrawWithOldCaches) {
    // A 32-bit destination changes to one without a worker: begin band fails,
    // and the band is not drawn by the old worker.
    Scene s(8, 8, kPixelDepth32);
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
    ASSERT_EQ(s.decoder.DrawFrame(FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish(), s.destination), 0);
    s.destination.Fill(0);
    s.destination.map.pixelFormat = kPixelFormatYUVS;
    DecodeSettings changed;
    // Begin band looks at the destination again only when told that it changed; without this flag
    // the 32-bit worker from the first frame would stay in use.
    changed.changeFlags = kChangeDestination;
    EXPECT_EQ(s.decoder.DrawFrame(FrameBuilder().Add({0x61, 3, 0x61, 4}).Finish(), s.destination, changed),
              ErrCodecGeneric);
    EXPECT_EQ(s.decoder.DrawBand(), ErrCodecGeneric);
    // The buffer was cleared before the failed frame, so a 0 here shows that neither the frame nor
    // the extra draw band wrote to it.
    EXPECT_EQ(*s.destination.Pixel(0, 0), 0);
    // Back to a drawable destination, everything is rebuilt.
    s.destination.map.pixelFormat = kPixelDepth32;
    EXPECT_EQ(s.decoder.DrawFrame(FrameBuilder().Add({0x61, 3, 0x61, 4}).Finish(), s.destination, changed), 0);
    EXPECT_EQ(*s.destination.Pixel(0, 0), 0xFF);
}

TEST(GraphicsBeginBand, DoublesOnlyWhenPrepareBandsSaidSo) {
    // Matrix flags with bits 7 and 6 set: prepare bands does not claim the
    // 2x scale, and begin band draws at 1x into a 1x destination.
    Scene s(8, 8, kPixelDepth32);
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination, 0xC0), 0);
    EXPECT_EQ(s.decoder.capabilities.flags & 1, 0u);
    // The harness must describe the same 1x drawing as the destination, which has room for 8 x 8
    // pixels only.
    s.decoder.scale = 1;
    ASSERT_EQ(s.decoder.DrawFrame(FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish(), s.destination), 0);
    // Drawing at 2x would cover 16 x 16 and run over the guards around the buffer.
    EXPECT_TRUE(s.destination.GuardsIntact());
    EXPECT_EQ(StateOf(s.decoder.instance())->drawFlags & kSmcDrawDoubled, 0);
}

TEST(GraphicsBeginBand, AMatrixChangeAloneChangesTheScale) {
    // The buffer is made for 2x, so it can hold the picture at either scale and the test can look
    // at the pixels outside the 1x one.
    Scene s(8, 8, kPixelDepth8, 2);
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination, kMatrixFlagExact2x), 0);
    const std::vector<uint8_t> frame = FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish();
    ASSERT_EQ(s.decoder.DrawFrame(frame, s.destination), 0);
    EXPECT_EQ(*s.destination.Pixel(15, 15), 2);   // doubled: 16 x 16
    s.destination.Fill(0);
    s.decoder.request.matrixFlags = 0;
    s.decoder.scale = 1;
    DecodeSettings changed;
    // Only the matrix is reported as changed and prepare bands is not called again, so begin band
    // has to take the new scale from the request's matrix flags.
    changed.changeFlags = kChangeMatrix;
    ASSERT_EQ(s.decoder.DrawFrame(frame, s.destination, changed), 0);
    EXPECT_EQ(*s.destination.Pixel(7, 7), 2);
    EXPECT_EQ(*s.destination.Pixel(8, 0), 0);    // nothing beyond the 1x picture
    EXPECT_EQ(*s.destination.Pixel(0, 8), 0);
}

TEST(GraphicsBeginBand, WithoutChangesTheDrawingStateStays) {
    Scene s(12, 4, kPixelDepth16, 2);
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination, kMatrixFlagExact2x), 0);
    ASSERT_EQ(s.decoder.DrawFrame(FrameBuilder(0x80).Add({0x80, 1, 2, 0xFF, 0xFF, 0x01}).Finish(), s.destination), 0);
    SmcInstance* state = StateOf(s.decoder.instance());
    const SmcWorker worker = state->worker;
    // The depth follows the scale: 16-bit pixels drawn at 2x use depth 32, while the next test
    // sees 16 for the same destination at 1x.
    EXPECT_EQ(state->cacheDepth, 32);
    // No change flags: same worker, still doubled, caches and counters kept.
    const std::vector<uint8_t> second = FrameBuilder(0x20).Add({0x91, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}).Finish();
    // The second frame refers to colour set 0 without defining it, so it can be drawn only from
    // the cache that the first frame filled.
    ASSERT_EQ(s.decoder.DrawFrame(second, s.destination), 0);
    EXPECT_EQ(state->worker, worker);
    // Sixteen bytes are eight 16-bit pixels, the top line of one doubled block. The first block,
    // from pixel 0, must match the second, from pixel 8.
    EXPECT_EQ(std::memcmp(s.destination.Pixel(0, 0), s.destination.Pixel(4 * 2, 0), 16), 0);
}

TEST(GraphicsBeginBand, ANewScaleResizesAndEmptiesTheCaches) {
    Scene s(12, 4, kPixelDepth16, 2);
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
    // This frame defines a new set and draws the next block from slot 0. The blocks match only if
    // the new set went into slot 0; with the old counter it would go into slot 1, and slot 0 would
    // still give the first frame's colours.
    const std::vector<uint8_t> second =
        FrameBuilder(0x20).Add({0x80, 3, 4, 0xFF, 0xFF, 0x90, 0, 0xFF, 0xFF, 0x00}).Finish();
    ASSERT_EQ(s.decoder.DrawFrame(FrameBuilder(0x80).Add({0x80, 1, 2, 0xFF, 0xFF, 0x01}).Finish(), s.destination), 0);
    EXPECT_EQ(StateOf(s.decoder.instance())->cacheDepth, 16);

    // The destination is now drawn at 2x: depth 32, counters back at 0, so
    // the second frame's new set is slot 0.
    s.decoder.request.matrixFlags = kMatrixFlagExact2x;
    s.decoder.scale = 2;
    DecodeSettings changed;
    // The change of scale is reported as a change of destination here, and that has to rebuild the
    // caches just as a matrix change does.
    changed.changeFlags = kChangeDestination;
    ASSERT_EQ(s.decoder.DrawFrame(second, s.destination, changed), 0);
    EXPECT_EQ(StateOf(s.decoder.instance())->cacheDepth, 32);
    EXPECT_EQ(std::memcmp(s.destination.Pixel(0, 0), s.destination.Pixel(8, 0), 16), 0);
}

TEST(GraphicsBeginBand, DrawingLocksTheTableAndTheCaches) {
    Scene s(8, 8, kPixelDepth32);
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
    ASSERT_EQ(s.decoder.DrawFrame(FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish(), s.destination), 0);
    SmcInstance* state = StateOf(s.decoder.instance());
    // The frame ended with drawing stops: the table is released, the caches stay pinned.
    EXPECT_EQ(state->translationLocked, 0);
    EXPECT_FALSE(HandleGetState(state->translation) & kHandleStateLocked);
    EXPECT_EQ(state->cachesLocked, 1);
    EXPECT_TRUE(HandleGetState(state->quadCache) & kHandleStateLocked);
    // Sent on its own, without a frame, because a complete frame has already released the table by
    // the time it can be looked at.
    ComponentSendRequest(s.decoder.instance(), CodecRequestDrawingStarts);
    EXPECT_TRUE(HandleGetState(state->translation) & kHandleStateLocked);
    ComponentSendRequest(s.decoder.instance(), CodecRequestDrawingStops);
    // Prepare bands releases the caches.
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
    EXPECT_EQ(state->cachesLocked, 0);
    EXPECT_FALSE(HandleGetState(state->quadCache) & kHandleStateLocked);
}

// The free bytes of a zone.
Size FreeIn(HeapZone zone) {
    const HeapZone noted = HeapZoneGetCurrent();
    // The free space is that of the current zone, so the zone is switched for the call and put
    // back before returning. Without that, asking would change where the caller allocates next.
    HeapZoneSetCurrent(zone);
    Size total = 0;
    Size largest = 0;
    HeapZoneFreeSpace(&total, &largest);
    HeapZoneSetCurrent(noted);
    return total;
}

TEST(GraphicsBeginBand, CachesGoIntoTheRoomiestZone) {
    const HeapZone current = HeapZoneGetCurrent();
    for (int extra : {0, 1}) {
        // The shared zone with as much room as the current one (or one byte
        // more), the main zone with less.
        const Size currentFree = FreeIn(current);
        // Budget less free is what the zone already uses; adding the wanted room gives the new
        // budget. With a budget of 1000, 300 free and 500 wanted, 1000 - 300 + 500 = 1200, of
        // which 700 is used and 500 is left.
        const Size systemBudget = host::ZoneBudget(HeapZone::System) - FreeIn(HeapZone::System) + currentFree + extra;
        host::ZoneBudgetScope system(HeapZone::System, systemBudget);
        host::ZoneBudgetScope main(HeapZone::Main, host::ZoneBudget(HeapZone::Main) - FreeIn(HeapZone::Main) + 1024);
        // The function returns the zone that was current, so that the caller can restore it, and
        // makes its choice the current one. On a tie the current zone stays; one byte more is
        // enough for the shared zone to win.
        EXPECT_EQ(SmcPickRoomiestZone(), current);
        EXPECT_EQ(HeapZoneGetCurrent(), extra == 0 ? current : HeapZone::System);
        HeapZoneSetCurrent(current);
    }
    // A cache that can't be had fails the band with the memory error.
    Scene s(8, 8, kPixelDepth32);
    ASSERT_EQ(s.decoder.Prepare(s.description, s.destination), 0);
    {
        auto failure = host::AllocationFailureScope::Above(4000);   // the 32-bit quad cache is 4096 bytes
        EXPECT_EQ(s.decoder.DrawFrame(FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish(), s.destination), ErrOutOfMemory);
    }
    // A depth of 0 means that no caches are held, so the next frame can't mistake the failed ones
    // for usable.
    EXPECT_EQ(StateOf(s.decoder.instance())->cacheDepth, 0);
    EXPECT_EQ(s.decoder.DrawBand(), ErrCodecGeneric);
    DecodeSettings again;
    // The failure left no worker, so the retry has to report a change to have the caches and the
    // worker built again.
    again.changeFlags = kChangeDestination;
    EXPECT_EQ(s.decoder.DrawFrame(FrameBuilder().Add({0x61, 1, 0x61, 2}).Finish(), s.destination, again), 0);
    // The zone must be put back on the failing path as well as after success, or later allocations
    // would go to the wrong place.
    EXPECT_EQ(HeapZoneGetCurrent(), current);
}

}  // namespace
