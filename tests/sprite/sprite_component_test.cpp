// The sprite media handler as a component: its version and refused
// requests, track settings, idle scheduling, the idle setting, the track
// matrix, handler name, and the depth the world is built at.
#include <gtest/gtest.h>

#include <cstring>

#include "host/pixel_convert.h"
#include "host/media_handler_hooks.h"
#include "host/sprite_hooks.h"
#include "media/sprite/sprite_requests.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using namespace sprite_test;

constexpr Rgba8 kRed{200, 16, 16, 255}, kBlack{0, 0, 0, 255};

// Writes a key frame with one 2x2 image and one sprite, whose ID is 1 and which shows image 1. At
// the default position it covers pixels (0,0) to (1,1), which is why the tests look at (0,0) for
// red.
Bytes OneRedSprite(int x = 0, int y = 0) {
    ImageEntry e;
    e.imda = EncodeImage(Blocks(2, 2, {kRed}));
    SpriteProps p;
    p.matrix = Place(x, y);
    p.visible = 1;
    p.imageIndex = 1;
    return WriteKeyFrame({e}, {{1, p}});
}

TEST(SpriteComponent, VersionAndRefusedRequests) {
    SpriteMovie movie(4, 4, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    EXPECT_EQ(ComponentGetVersion(player.handler), 0x00020017);
    // Each of these selectors must be answered with the same refusal; the trace names the one that
    // fails.
    for (int16_t selector : {int16_t(-5), int16_t(0x100), int16_t(0x118), int16_t(0x11A), int16_t(0x52E),
                             int16_t(0x543), int16_t(0x568)}) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(player.Send(selector), ComponentResult(0x80008002u));
    }
    // The counterpart of the refusals: a selector of the general media requests and one of the
    // sprite's own are both reported as handled.
    EXPECT_EQ(ComponentCanDo(player.handler, MediaRequestIdle), 1);
    EXPECT_EQ(ComponentCanDo(player.handler, SpriteRequestAddSprite), 1);
}

TEST(SpriteComponent, WithoutPropertyAtomsTheTrackIsVisibleWithoutIdleEvents) {
    SpriteMovie movie(4, 4, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    uint32_t flags = 0;
    ASSERT_EQ(player.Send(MediaRequestGetStatusFlags, &flags), 0);
    EXPECT_EQ(flags & 2, 0u);
    // The size goes in as the capacity of the value, here the four bytes of a uint32_t. With no
    // idle frequency in the track the value read back is all ones.
    uint32_t frequency = 0, size = 4;
    ASSERT_EQ(player.Send(MediaRequestGetSetting, FourCharCode("idfq"), static_cast<void*>(&frequency), &size), 0);
    EXPECT_EQ(frequency, 0xFFFFFFFFu);
    Settings hidden;
    hidden.visible = 0;
    SpriteMovie other(4, 4, {{OneRedSprite(), true}}, hidden);
    SpritePlayer second(other);
    flags = 0;
    ASSERT_EQ(second.Send(MediaRequestGetStatusFlags, &flags), 0);
    // Bit 2 is the one that changes between the two movies: clear for the visible track, set for
    // the hidden one.
    EXPECT_EQ(flags & 2, 2u);
    // An invisible track composes but does not draw to its port.
    second.ClearPort(kBlack);
    ASSERT_EQ(second.Idle(0), 0);
    EXPECT_EQ(second.PortPicture().At(0, 0), kBlack);
}

TEST(SpriteComponent, TheNextWakeUpFollowsTheIdleFrequency) {
    struct Case {
        std::optional<uint32_t> frequency;
        // In units of 1/1000 second. Each step of the frequency counts as 17, so 6 gives 6 * 17 =
        // 102 and 1 gives 17; a track without the setting gets 100.
        uint32_t delay;
    } cases[] = {{std::nullopt, 100}, {6u, 102}, {1u, 17}};
    for (const Case& c : cases) {
        Settings settings;
        settings.idleFrequency = c.frequency;
        SpriteMovie movie(4, 4, {{OneRedSprite(), true}}, settings);
        SpritePlayer player(movie);
        ASSERT_EQ(player.Idle(0), 0);
        ASSERT_EQ(player.Idle(1), 0);   // the same sample: nothing to redraw
        // Read after the second idle, so the wish examined is the one left by a call that had
        // nothing to draw.
        host::IdleSchedulerState state;
        ASSERT_TRUE(host::IdleSchedulerGetState(player.scheduler, &state));
        EXPECT_EQ(state.wish, host::IdleWish::Delay);
        EXPECT_EQ(state.delay, int64_t(c.delay));
        EXPECT_EQ(state.scale, 1000);
    }
}

TEST(SpriteComponent, ADisabledHandlerIsNeverScheduled) {
    SpriteMovie movie(4, 4, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    // Enable with 0 turns the handler off. The idle that follows still succeeds, but it must leave
    // the wish Never instead of a delay.
    ASSERT_EQ(player.Send(MediaRequestEnable, uint8_t(0)), 0);
    ASSERT_EQ(player.Idle(0), 0);
    host::IdleSchedulerState state;
    ASSERT_TRUE(host::IdleSchedulerGetState(player.scheduler, &state));
    EXPECT_EQ(state.wish, host::IdleWish::Never);
    // Disabling does not detach the scheduler: the handler still gives back the one it was set up
    // with. A null result pointer is answered with -50, the parameter error.
    IdleScheduler kept = IdleScheduler::None;
    ASSERT_EQ(player.Send(MediaRequestGetIdleScheduler, &kept), 0);
    EXPECT_EQ(kept, player.scheduler);
    EXPECT_EQ(player.Send(MediaRequestGetIdleScheduler, static_cast<IdleScheduler*>(nullptr)), -50);
}

TEST(SpriteComponent, TheIdleFrequencySetting) {
    SpriteMovie movie(4, 4, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    uint32_t value = 30, size = 4;
    // The wrong size and the unknown type are told apart by their results. Both are tried before
    // the valid set, so the snapshot taken after it is unaffected by them.
    EXPECT_EQ(player.Send(MediaRequestSetSetting, FourCharCode("idfq"), static_cast<const void*>(&value), 2u), -50);
    EXPECT_EQ(player.Send(MediaRequestSetSetting, FourCharCode("abcd"), static_cast<const void*>(&value), 4u), -2164);
    EXPECT_EQ(player.Send(MediaRequestSetSetting, FourCharCode("idfq"), static_cast<const void*>(&value), 4u), 0);
    host::IdleSchedulerState before, after;
    ASSERT_TRUE(host::IdleSchedulerGetState(player.scheduler, &before));
    // The same value again changes nothing, not even the schedule.
    EXPECT_EQ(player.Send(MediaRequestSetSetting, FourCharCode("idfq"), static_cast<const void*>(&value), 4u), 0);
    ASSERT_TRUE(host::IdleSchedulerGetState(player.scheduler, &after));
    // The scheduler counts its calls, so an equal count shows that the repeated value did not
    // reach it at all.
    EXPECT_EQ(after.calls, before.calls);
    uint32_t read = 0;
    EXPECT_EQ(player.Send(MediaRequestGetSetting, FourCharCode("idfq"), static_cast<void*>(&read), &size), 0);
    EXPECT_EQ(read, 30u);
    // Reading has the same size rule as writing: two bytes cannot hold the value. The size pointer
    // itself is required as well.
    size = 2;
    EXPECT_EQ(player.Send(MediaRequestGetSetting, FourCharCode("idfq"), static_cast<void*>(&read), &size), -50);
    EXPECT_EQ(player.Send(MediaRequestGetSetting, FourCharCode("idfq"), static_cast<void*>(&read),
                          static_cast<uint32_t*>(nullptr)),
              -50);
}

TEST(SpriteComponent, CompareSettingsTellsEqualFromDifferent) {
    Settings a;
    a.sampleFormat = 4;
    SpriteMovie first(4, 4, {{OneRedSprite(), true}}, a);
    SpriteMovie same(4, 4, {{OneRedSprite(), true}}, a);
    // Copied from the first settings so that the background is the one difference between the two
    // tracks.
    Settings b = a;
    b.background = RGBColorRecord{1, 2, 3};
    SpriteMovie different(4, 4, {{OneRedSprite(), true}}, b);
    SpritePlayer player(first);
    // Starts at neither 0 nor 1, so the first comparison passes only if the handler writes its
    // answer.
    uint8_t equal = 9;
    ASSERT_EQ(player.Send(MediaRequestCompareSettings, &equal, same.media, 0u), 0);
    EXPECT_EQ(equal, 1);
    ASSERT_EQ(player.Send(MediaRequestCompareSettings, &equal, different.media, 0u), 0);
    EXPECT_EQ(equal, 0);
}

TEST(SpriteComponent, HandlerNameAndNumber) {
    SpriteMovie movie(4, 4, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    uint8_t name[256] = {};
    int32_t number = 0;
    ASSERT_EQ(player.Send(MediaRequestGetHandlerName, name, 0u, &number), 0);
    EXPECT_EQ(number, 2);
    // The name is a Pascal string: byte 0 is the length, 6 for this name, and the characters start
    // at byte 1 without a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Sprite");
}

TEST(SpriteComponent, AnEqualTrackMatrixChangesNothingAndAnotherRedraws) {
    SpriteMovie movie(8, 8, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    TransformMatrix identity;
    MatrixSetIdentity(&identity);
    // The port is blanked after the first drawing, so red seen later can come only from a new
    // drawing. The idles below stay at time 0, which leaves the matrix as the one reason to
    // redraw.
    player.ClearPort(kBlack);
    ASSERT_EQ(player.Send(MediaRequestSetTrackMatrix, &identity), 0);
    uint32_t out = 0;
    ASSERT_EQ(player.Idle(0, 0, &out), 0);
    EXPECT_EQ(out & kMediaIdleDrew, 0u);
    EXPECT_EQ(player.PortPicture().At(0, 0), kBlack);
    // At twice its size the sprite covers (0,0) to (3,3), so (3,3) is its last pixel and (4,4) the
    // first one outside.
    const TransformMatrix doubled = Place(0, 0, 2);
    ASSERT_EQ(player.Send(MediaRequestSetTrackMatrix, &doubled), 0);
    ASSERT_EQ(player.Idle(0, 0, &out), 0);
    EXPECT_EQ(out & kMediaIdleDrew, kMediaIdleDrew);
    const Picture p = player.PortPicture();
    EXPECT_EQ(p.At(3, 3), kRed);   // the 2x2 sprite drawn twice its size
    EXPECT_EQ(p.At(4, 4), kBlack);
}

TEST(SpriteComponent, NoDrawProcessesTheSampleWithoutDrawing) {
    SpriteMovie movie(4, 4, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    player.ClearPort(kBlack);
    uint32_t out = 7;
    ASSERT_EQ(player.Idle(0, kMediaIdleNoDraw, &out), 0);
    EXPECT_EQ(out & kMediaIdleDrew, 0u);
    EXPECT_EQ(player.PortPicture().At(0, 0), kBlack);
    int16_t visible = 0;
    // Reads value 4 of sprite 1, its visibility. The variable starts at 0, so the 1 shows that the
    // key frame was taken in although nothing reached the port.
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, 1u, 4u, static_cast<void*>(&visible)), 0);
    EXPECT_EQ(visible, 1);
}

// The world's depth shows in its pixels: 16 bits keep five bits a channel,
// 8 bits the nearest colour of the table.
Rgba8 In16(Rgba8 c) {
    // Keeps the top five bits and repeats their upper three in the low places. For 200: 200 >> 3 =
    // 25, and 200 | (25 >> 2) = 206; 16 stays 16. So kRed becomes (206, 16, 16), which an exact
    // comparison tells from the 32-bit result.
    const auto w = [](uint8_t v) { return uint8_t(((v >> 3) << 3) | ((v >> 3) >> 2)); };
    return Rgba8{w(c.r), w(c.g), w(c.b), 255};
}

Rgba8 In8(Rgba8 c) {
    const std::vector<Rgba8> table = host::DefaultColors(8);
    Rgba8 best = table[0];
    // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075, so the first
    // entry is always taken. The strict comparison below keeps the earlier entry on a tie.
    int bestDistance = 1 << 30;
    for (const Rgba8& t : table) {
        const int d = (t.r - c.r) * (t.r - c.r) + (t.g - c.g) * (t.g - c.g) + (t.b - c.b) * (t.b - c.b);
        if (d < bestDistance) bestDistance = d, best = t;
    }
    return best;
}

TEST(SpriteComponent, TheDepthOfTheWorldAndItsFallbacks) {
    struct Case {
        const char* what;
        std::optional<uint16_t> offscreenDepth;
        std::optional<int16_t> depthMode;
        // The greatest offscreen depth the host will grant; 0 lifts the limit. With 16 the 32-bit
        // world is refused and the 16-bit one is used, with 8 both are refused.
        int limit;
        Rgba8 expected;
    } cases[] = {
        {"automatic", std::nullopt, std::nullopt, 0, kRed},
        {"8 with depth mode 0 is automatic", 8, 0, 0, kRed},
        {"8 with depth mode 1", 8, 1, 0, In8(kRed)},
        {"16 with depth mode 1", 16, 1, 0, In16(kRed)},
        {"no memory for 32 bits", std::nullopt, std::nullopt, 16, In16(kRed)},
        {"no memory for 16 bits either", std::nullopt, std::nullopt, 8, In8(kRed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        settings.offscreenDepth = c.offscreenDepth;
        settings.depthMode = c.depthMode;
        SpriteMovie movie(4, 4, {{OneRedSprite(), true}}, settings);
        SpritePlayer player(movie);
        host::SetOffscreenDepthLimit(c.limit);
        // EXPECT keeps the test running after a failure, so the limit, which is shared by the
        // whole program, is lifted before anything else happens.
        EXPECT_EQ(player.Idle(0), 0);
        host::SetOffscreenDepthLimit(0);
        EXPECT_EQ(player.PortPicture().At(0, 0), c.expected);
    }
    // Not even an 8-bit offscreen: the idle answers the memory error and
    // keeps it for the idle status.
    SpriteMovie movie(4, 4, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    // Below 8, so each of the depths 32, 16 and 8 is refused and there is nothing left to fall
    // back to.
    host::SetOffscreenDepthLimit(4);
    EXPECT_EQ(player.Idle(0), -108);
    uint32_t status = 0;
    player.Send(MediaRequestGetIdleStatus, &status);
    EXPECT_EQ(int32_t(status), -108);
    host::SetOffscreenDepthLimit(0);
    // The failure is not final: with the limit lifted, the next idle builds the world and draws.
    EXPECT_EQ(player.Idle(1), 0);
    EXPECT_EQ(player.PortPicture().At(0, 0), kRed);
}

TEST(SpriteComponent, AnEmptyTrackGetsAOnePixelWorld) {
    // Neither dimension has any extent, so no pixel can be compared; the test asks that the idle
    // succeeds.
    SpriteMovie movie(0, 0, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    EXPECT_EQ(player.Idle(0), 0);
}

}  // namespace

namespace {

TEST(SpriteComponentRedraw, ARedrawnRegionIsComposedAgainAndAnotherDisplayDepthRebuilds) {
    SpriteMovie movie(4, 4, {{OneRedSprite(), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    player.ClearPort(kBlack);
    // Covers exactly the sprite's 2x2 pixels. The port has been blanked, so red there means that
    // the region was drawn again.
    const RectRecord r{0, 0, 2, 2};
    Handle region = RegionNewRect(&r);
    ASSERT_EQ(player.Send(MediaRequestRedrawRegion, region), 0);
    uint32_t out = 0;
    ASSERT_EQ(player.Idle(1, 0, &out), 0);
    EXPECT_EQ(out & kMediaIdleDrew, kMediaIdleDrew);
    EXPECT_EQ(player.PortPicture().At(0, 0), kRed);
    // The display now shows 16 bits: the world is built again at 16.
    host::SetDisplayDevice(16, nullptr);
    host::SetGraphicsDeviceList(nullptr);
    ASSERT_EQ(player.Send(MediaRequestRedrawRegion, region), 0);
    // Released before the idle that acts on it, so the handler cannot rely on the caller's handle
    // once the request has returned. The caller owns the region throughout, as its use in two
    // requests shows.
    RegionFree(region);
    const ComponentResult rebuilt = player.Idle(2);
    // The picture is taken and the display devices are restored before the ASSERT, so a failed
    // idle does not leave the changed display to later tests.
    const Rgba8 shown = player.PortPicture().At(0, 0);
    host::ResetDisplayDevices();
    ASSERT_EQ(rebuilt, 0);
    // Without devices the automatic depth is the least, 8 bits.
    EXPECT_NE(shown, kRed);
}

}  // namespace

namespace {

// Sprites drawn at the track's scale in the offscreen, or the offscreen
// drawn through the track matrix: for a whole-number scale both show the
// same picture.
TEST(SpriteComponentScale, ScaledSpritesAndAScaledWorldShowTheSamePicture) {
    const TransformMatrix doubled = Place(0, 0, 2);
    Picture pictures[2];
    // The flag doubles as the index of its picture: 0 for the scaled world, 1 for the scaled
    // sprites.
    for (uint8_t scaleSprites : {uint8_t(0), uint8_t(1)}) {
        Settings settings;
        settings.scaleSprites = scaleSprites;
        SpriteMovie movie(8, 8, {{OneRedSprite(1, 1), true}}, settings);
        SpritePlayer player(movie, &doubled);
        ASSERT_EQ(player.Idle(0), 0);
        pictures[scaleSprites] = player.PortPicture();
    }
    EXPECT_EQ(FirstDifference(pictures[0], pictures[1]), "");
    // The sprite covers (1,1) to (2,2) in the track. Doubled, that becomes (2,2) to (5,5), so both
    // corners are red and the pixels diagonally next to them stay black.
    EXPECT_EQ(pictures[1].At(2, 2), kRed);
    EXPECT_EQ(pictures[1].At(5, 5), kRed);
    EXPECT_EQ(pictures[1].At(6, 6), kBlack);
    EXPECT_EQ(pictures[1].At(1, 1), kBlack);
}

// In-flag 0x10 takes the time from the record, in the movie's scale, less one.
TEST(SpriteComponentScale, TheTimeCanComeFromATimeRecord) {
    // The override carries a matrix and nothing else; the image and the visibility still come from
    // the key frame before it.
    SpriteProps moved;
    moved.matrix = Place(4, 4);
    SpriteMovie movie(8, 8, {{OneRedSprite(), true}, {WriteOverride({{1, moved}}), false}});
    SpritePlayer player(movie);
    // Media time 10 (the override) is movie time 10 at the same scale: the
    // time just before 11 is inside it, the one just before 10 is not.
    TimeValueRecord record{11, 600, 0};
    uint32_t out = 0;
    // The time argument is 0, which lies in the key frame, so red at (4,4) can come only from the
    // record: 11 - 1 = 10, the start of the override.
    ASSERT_EQ(player.Send(MediaRequestIdle, TimeValue(0), uint32_t(kMediaIdleJustBeforeEnd), &out, &record), 0);
    EXPECT_EQ(player.PortPicture().At(4, 4), kRed);
    record.value = 10;
    // Removes the first picture, whose red at (4,4) would spoil the check below. Now 10 - 1 = 9
    // falls in the key frame, and the sprite is back at (0,0).
    player.ClearPort(kBlack);
    ASSERT_EQ(player.Send(MediaRequestIdle, TimeValue(0), uint32_t(kMediaIdleJustBeforeEnd), &out, &record), 0);
    EXPECT_EQ(player.PortPicture().At(0, 0), kRed);
    EXPECT_EQ(player.PortPicture().At(4, 4), kBlack);
}

}  // namespace
