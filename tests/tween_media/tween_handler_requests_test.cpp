// The tween media handler's own requests, sent as the framework sends them:
// next step, features, name, version, the descriptions' byte order, the
// idle scheduler, and idles at the same time or at -1.
#include <gtest/gtest.h>

#include <cstring>

#include "host/component_registry.h"
#include "platform/memory.h"
#include "tests/tween_media/tween_media_support.h"

namespace tween_media_test {
namespace {

// Sends requests to a tween handler and checks the answers, the state they leave and the inputs
// that reach receivers. Each test builds a Scene around PointSample, whose one tween runs from (0,
// 0) to (100, 100), and takes the handler from it. Tests of plain requests don't play the scene.
// Those that look at inputs or at the track's flags play it first, and they tell the inputs of
// their own idles from earlier ones by emptying the receiver's record or by leaving out queued
// inputs.
host::SampleBytes PointSample(TimeValue duration) {
    return {TweenSampleBytes({Describe(1, 4, Big16s({0, 0, 100, 100}))}), duration};
}

class TweenRequests : public ::testing::Test {
protected:
    void SetUp() override { LoadLibrary(); }
};

TEST_F(TweenRequests, NextStepFollowsThe30UnitGridAndNeverGoesBack) {
    struct Case {
        TimeScale scale;
        int16_t flags;
        TimeValue time;
        Fixed rate;
        TimeValue expected;
    };
    // The base is the time rounded down to a multiple of 30, and a step is scale / 30, at least 1.
    // At scale 600 a step is 20, so time 61 gives 60 + 2 * 20 = 100. At scale 300, time 55 gives
    // 30 + 2 * 10 = 50, which isn't past 55, so the next multiple of the step, 60, is answered.
    const Case cases[] = {
        {600, 0, 30, 0x10000, 50},        // on the grid: one step on
        {600, 0, 45, 0x10000, 70},        // off the grid: base 30 + 2 steps
        {600, 0x4000, 60, 0x10000, 60},   // the time itself qualifies
        {600, 0x4000, 61, 0x10000, 100},
        {20, 0, 30, 0x10000, 31},         // step 20 / 30 is raised to 1
        {300, 0, 55, 0x10000, 60},        // the grid gives 50: the next step after 55 instead
        {20, 0, 45, 0x10000, 46},         // the grid gives 32
        {600, 0, 30, -0x10000, 10},       // backwards: base - step
        {600, 0, 10, -0x10000, 0},        // not below 0
        {600, 0, 5990, 0x10000, 6000},    // at most the media's duration
        {600, 0, 5999, 0x10000, 6000},
    };
    for (const Case& c : cases) {
        // The media lasts ten seconds at any scale. At 600 that is 6000 units, where time 5990
        // ends up: 5970 + 40 = 6010 is cut to 6000.
        Scene scene({PointSample(c.scale * 10)}, c.scale);
        // No case expects -7, so a result that was never written shows up.
        TimeValue next = -7;
        ASSERT_EQ(MediaHandlerNextStep(scene.TweenHandler(), c.flags, c.time, &next, c.rate), noErr);
        EXPECT_EQ(next, c.expected) << "scale " << c.scale << " time " << c.time << " flags " << c.flags;
        EXPECT_EQ(MediaHandlerNextStep(scene.TweenHandler(), 0, c.time, nullptr, c.rate), ErrBadParameter);
    }
}

TEST_F(TweenRequests, FeaturesVersionNameAndCanDo) {
    Scene scene({PointSample(600)});
    const ComponentInstance h = scene.TweenHandler();
    EXPECT_EQ(ComponentGetVersion(h), 0x00020014);
    // 'alsy' is answered without the base, whatever the base would say.
    host::SetGenericFeatureAnswer(0);
    uint8_t out = 7;
    host::StartRequestLog();
    EXPECT_EQ(MediaHandlerQueryFeature(h, FourCharCode("alsy"), 0, &out), noErr);
    const auto log = host::TakeRequestLog();
    host::StopRequestLog();
    EXPECT_EQ(out, 1);
    // The log holds the query itself. A second entry would mean that the handler had passed it on.
    EXPECT_EQ(log.size(), 1u) << "the base was asked";
    EXPECT_EQ(MediaHandlerQueryFeature(h, FourCharCode("xxxx"), 0, &out), noErr);
    EXPECT_EQ(out, 0);
    // 'step' is answered 1 when the base says no.
    EXPECT_EQ(MediaHandlerHasFeature(h, FourCharCode("step"), &out), noErr);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(MediaHandlerHasFeature(h, FourCharCode("abcd"), &out), noErr);
    EXPECT_EQ(out, 0);
    host::SetGenericFeatureAnswer(1);
    // The same question answered 0 above. Only the base's answer has changed, so the handler
    // passes on what it doesn't know itself.
    EXPECT_EQ(MediaHandlerHasFeature(h, FourCharCode("abcd"), &out), noErr);
    EXPECT_EQ(out, 1);
    host::SetGenericFeatureAnswer(0);
    uint8_t name[256] = {};
    int32_t number = 0;
    EXPECT_EQ(MediaHandlerGetHandlerName(h, name, 0, &number), noErr);
    EXPECT_EQ(number, 1);
    // The name is a counted string: its length is in byte 0 and its text starts at byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Tween");
    EXPECT_EQ(ComponentCanDo(h, MediaRequestIdle), 1);
    EXPECT_EQ(ComponentCanDo(h, MediaRequestLendSample), 1);   // the base's
    EXPECT_EQ(ComponentSendRequest(h, 0), ErrUnimplementedSelector);
}

TEST_F(TweenRequests, SwapDescriptionTouchesOnlyTheFieldsTheDescriptionHolds) {
    Scene scene({PointSample(600)});
    const ComponentInstance h = scene.TweenHandler();
    // sizeField is the size the description claims and held the size its handle really has. A
    // field is swapped only when both reach its end: 20 for the field at 16, and 24 for the one at
    // 20. A description that claims 200 but holds 20 has just the first swapped, and one that
    // claims 24 but holds 16 has neither.
    struct Case {
        uint32_t sizeField;
        Size held;
        bool swaps16, swaps20;
    };
    const Case cases[] = {{24, 24, true, true}, {20, 24, true, false}, {19, 24, false, false},
                          {200, 20, true, false}, {24, 16, false, false}};
    for (const Case& c : cases) {
        Handle d = HandleAllocClear(c.held);
        std::memcpy(*d, &c.sizeField, 4);
        for (Size i = 16; i + 4 <= c.held; i += 4) {
            // Four different bytes, so that a swapped field (0x04030201) can't be mistaken for an
            // untouched one.
            const uint32_t v = 0x01020304;
            std::memcpy(*d + i, &v, 4);
        }
        EXPECT_EQ(MediaHandlerSwapDescription(h, d), noErr);
        auto at = [&](Size offset) {
            uint32_t v = 0;
            std::memcpy(&v, *d + offset, 4);
            return v;
        };
        // Fields beyond the handle's end are not looked at, since reading them would run past its
        // memory.
        if (c.held >= 20) {
            EXPECT_EQ(at(16), c.swaps16 ? 0x04030201u : 0x01020304u) << c.sizeField;
        }
        if (c.held >= 24) {
            EXPECT_EQ(at(20), c.swaps20 ? 0x04030201u : 0x01020304u) << c.sizeField;
        }
        HandleFree(d);
    }
    EXPECT_EQ(MediaHandlerSwapDescription(h, nullptr), ErrBadParameter);
}

TEST_F(TweenRequests, SchedulerWantsTimeOnlyWhenEnabledAndPlaying) {
    Scene scene({PointSample(600)});
    const ComponentInstance h = scene.TweenHandler();
    const IdleScheduler s = host::IdleSchedulerNew();
    host::IdleSchedulerState state;
    ASSERT_EQ(MediaHandlerSetIdleScheduler(h, s), noErr);
    IdleScheduler back = IdleScheduler::None;
    EXPECT_EQ(MediaHandlerGetIdleScheduler(h, &back), noErr);
    EXPECT_EQ(back, s);
    EXPECT_EQ(MediaHandlerGetIdleScheduler(h, nullptr), ErrBadParameter);
    struct Step {
        int enable;   // -1: leave it
        Fixed rate;
        host::IdleWish wish;
    };
    // The steps build on each other, as the handler keeps its enabled state and rate. Enabling at
    // rate 0 isn't enough; rate 0x10000 then brings Now, disabling at that same rate brings Never,
    // and enabling with -0x8000 brings Now again, so playing backwards counts as playing.
    const Step steps[] = {{-1, 0, host::IdleWish::Never}, {1, 0, host::IdleWish::Never},
                          {-1, 0x10000, host::IdleWish::Now}, {0, 0x10000, host::IdleWish::Never},
                          {1, -0x8000, host::IdleWish::Now}};
    for (const Step& step : steps) {
        if (step.enable >= 0) MediaHandlerEnable(h, static_cast<uint8_t>(step.enable));
        MediaHandlerSetPlayRate(h, step.rate);
        ASSERT_TRUE(host::IdleSchedulerGetState(s, &state));
        EXPECT_EQ(state.wish, step.wish) << "enable " << step.enable << " rate " << step.rate;
    }
    // An unchanged rate tells nothing.
    const int calls = state.calls;
    MediaHandlerSetPlayRate(h, -0x8000);
    host::IdleSchedulerGetState(s, &state);
    EXPECT_EQ(state.calls, calls);
    // The scene, and the handler with it, outlives the scheduler here, so the handler has to let
    // go of it before it is disposed of.
    MediaHandlerSetIdleScheduler(h, IdleScheduler::None);
    host::IdleSchedulerDispose(s);
}

TEST_F(TweenRequests, TheSameTimeRunsOnceAndTimeMinusOneRemovesEachValueOnce) {
    Scene scene({PointSample(600)});
    const Track a = scene.AddReceiver(2, {{1, 1}, {2, 1}});
    scene.Play();
    const ComponentInstance h = scene.TweenHandler();
    const ComponentInstance rcvr = scene.HandlerOf(a);
    uint32_t flags = 0;
    // Empties the record of what Play delivered, so that the counts below belong to one idle each.
    host::TakeReceivedInputs(rcvr);
    EXPECT_EQ(MediaHandlerIdle(h, 100, 0, &flags, nullptr), noErr);
    EXPECT_EQ(host::TakeReceivedInputs(rcvr).size(), 2u);
    EXPECT_EQ(MediaHandlerIdle(h, 100, 0, &flags, nullptr), noErr);
    // Time 100 has already been run, so the second idle sends nothing.
    EXPECT_EQ(host::TakeReceivedInputs(rcvr).size(), 0u);
    EXPECT_EQ(MediaHandlerIdle(h, -1, 0, &flags, nullptr), noErr);
    const auto removed = host::TakeReceivedInputs(rcvr);
    ASSERT_EQ(removed.size(), 2u);
    for (const host::ReceivedInput& in : removed) {
        // A removal reaches the receiver as an input without a value, one for each of the two
        // inputs that had been given one.
        EXPECT_FALSE(in.hasValue);
        EXPECT_FALSE(in.nothingToDo);
        EXPECT_EQ(in.seed, 1u);
        EXPECT_FALSE(in.hadCompletion);
    }
    EXPECT_EQ(MediaHandlerIdle(h, -1, 0, &flags, nullptr), noErr);
    // Both values are already gone, so a second -1 has nothing to remove.
    EXPECT_EQ(host::TakeReceivedInputs(rcvr).size(), 0u);
    // The update-only flag does nothing at all.
    EXPECT_EQ(MediaHandlerIdle(h, 200, kMediaIdleUpdateOnly, &flags, nullptr), noErr);
    EXPECT_EQ(host::TakeReceivedInputs(rcvr).size(), 0u);
}

TEST_F(TweenRequests, TargetsComeFromReferencesAndInputTables) {
    Scene scene({PointSample(600)});
    // Referenced twice: one target per reference. Reference 3 has no 'in'
    // atom, so the wildcard inputs (negative IDs with 'subi') serve it.
    const Track twice = scene.AddReceiver(3, {{1, 1}, {2, 1}, {-5, 1}, {-6, 0}});
    // This track has an input table but no reference from the tween track. The table alone doesn't
    // make it a target.
    const Track none = scene.AddReceiver(0, {{1, 1}});
    scene.Play();
    EXPECT_EQ(TrackGetFlags(scene.tweenTrack()) & 1, 1u);
    uint32_t flags = 0;
    MediaHandlerIdle(scene.TweenHandler(), 10, 0, &flags, nullptr);
    std::vector<int32_t> indexes;
    for (const auto& in : host::TakeReceivedInputs(scene.HandlerOf(twice))) {
        if (!in.fromQueue) indexes.push_back(in.inputIndex);
    }
    // The third reference is served under the wildcard's own ID, -5, not under 3. Input -6, given
    // with 0, serves none.
    EXPECT_EQ(indexes, (std::vector<int32_t>{1, 2, -5}));
    EXPECT_TRUE(host::TakeReceivedInputs(scene.HandlerOf(none)).empty());
}

TEST_F(TweenRequests, WithoutTargetsTheTrackIsMarkedUnused) {
    Scene scene({PointSample(600)});
    scene.AddReceiver(0, {});
    scene.Play();
    // Bit 0 of the track's flags tells whether the track has anything to feed: it is clear here
    // and set in the test above, where there are targets.
    EXPECT_EQ(TrackGetFlags(scene.tweenTrack()) & 1, 0u);
}

}  // namespace
}  // namespace tween_media_test
