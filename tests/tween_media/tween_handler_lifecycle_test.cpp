// The tween handler's life: open without its base, the play range's end,
// re-evaluation at the time base's time, and closing before or after the
// tracks it feeds, with queued input still out.
#include <gtest/gtest.h>

#include <cstring>

#include "host/component_registry.h"
#include "host/effect_hooks.h"
#include "host/memory_hooks.h"
#include "tests/tween_media/tween_media_support.h"

namespace tween_media_test {
namespace {

// Takes the tween handler through opening, idling, re-evaluation and closing, and checks that
// nothing it took is left behind. FixedSample makes one tween that runs from 0 to the sample's
// duration in 16.16, so a received value tells the time it was evaluated at; Word reads that value
// back. The Lifecycle fixture compares counts of live objects from before and after each test, and
// each Scene has ended by the time the second count is taken.
host::SampleBytes FixedSample(TimeValue duration) {
    return {TweenSampleBytes({Describe(1, 3, Big32s({0, static_cast<uint32_t>(duration) << 16}))}), duration};
}

// A value shorter than four bytes reads as 0, the same as the tween's starting value.
int32_t Word(const host::ReceivedInput& in) {
    int32_t v = 0;
    if (in.value.size() >= 4) std::memcpy(&v, in.value.data(), 4);
    return v;
}

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded before the counts are taken, so that what loading allocates isn't counted against
        // the test.
        LoadLibrary();
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
        tweens_ = host::LiveTweenCount();
        instances_ = host::OpenInstanceCount();
    }
    void TearDown() override {
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
        EXPECT_EQ(host::LiveTweenCount(), tweens_);
        EXPECT_EQ(host::OpenInstanceCount(), instances_);
    }
    int handles_ = 0, pointers_ = 0, tweens_ = 0, instances_ = 0;
};

TEST_F(Lifecycle, OpenWithoutTheGenericHandlerAnswersBaseNotOpenedAndKeepsNothing) {
    // Gathered first and unregistered in a second loop, so that the registry doesn't change while
    // it is walked.
    std::vector<Component> generic;
    for (Component c : host::RegisteredComponents()) {
        const host::ComponentRegistration* r = host::RegistrationOf(c);
        if (r->description.componentType == kMediaHandlerType &&
            r->description.componentSubType == kGenericMediaHandlerSubType) {
            generic.push_back(c);
        }
    }
    ASSERT_FALSE(generic.empty());
    for (Component c : generic) host::UnregisterComponent(c);
    ComponentInstance h = ComponentInstance::None;
    // This expects rather than asserts: a failure here must not leave the test before the generic
    // handler is registered again, as later tests need it.
    EXPECT_EQ(ComponentOpenDefaultOut(kMediaHandlerType, kTweenMediaHandlerSubType, &h), ErrBaseNotOpened);
    host::RegisterGenericMediaHandler();
    ASSERT_EQ(ComponentOpenDefaultOut(kMediaHandlerType, kTweenMediaHandlerSubType, &h), noErr);
    ComponentClose(h);
}

TEST_F(Lifecycle, TheEndOfThePlayRangeIsTheTimeJustBeforeIt) {
    Scene scene({FixedSample(600)});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    scene.Play();
    const ComponentInstance h = scene.TweenHandler();
    // Takes away what Play has already delivered, so that the single input counted below is the
    // idle's.
    host::TakeReceivedInputs(scene.HandlerOf(r));
    // The range starts at 100 and lasts 300, so it ends at 400 and the time just before is 399.
    // The 5 given to the idle below plays no part in the value.
    ASSERT_EQ(MediaHandlerSetPlayRange(h, 100, 300), noErr);
    uint32_t flags = 0;
    ASSERT_EQ(MediaHandlerIdle(h, 5, kMediaIdleJustBeforeEnd, &flags, nullptr), noErr);
    const auto got = host::TakeReceivedInputs(scene.HandlerOf(r));
    ASSERT_EQ(got.size(), 1u);
    // The value runs 0 .. 600 over the sample: here it stands at 399.
    EXPECT_EQ(Word(got[0]), Lerp(0, 600 << 16, PositionOf(399, 600)));
}

TEST_F(Lifecycle, ReevaluateRunsAtTheTimeBasesTime) {
    Scene scene({FixedSample(600)});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    host::MoviePlayer& player = scene.Play();
    player.SetTime(250);
    host::TakeReceivedInputs(scene.HandlerOf(r));
    EXPECT_EQ(ComponentSendRequest(scene.TweenHandler(), MediaRequestReevaluate), noErr);
    std::vector<int32_t> live;
    for (const auto& in : host::TakeReceivedInputs(scene.HandlerOf(r))) {
        // Inputs from the queue are left out. Just one live input may remain, with the value for
        // time 250.
        if (!in.fromQueue) live.push_back(Word(in));
    }
    EXPECT_EQ(live, std::vector<int32_t>{static_cast<int32_t>(Lerp(0, 600 << 16, PositionOf(250, 600)))});
}

TEST_F(Lifecycle, ClosingEitherSideFirstWithQueuedInputOutLeavesNothing) {
    for (bool tweenFirst : {true, false}) {
        Scene scene({FixedSample(600), FixedSample(600)});
        const Track r = scene.AddReceiver(1, {{1, 1}});
        host::MoviePlayer& player = scene.Play();
        player.IdlePass();
        // Without two inputs waiting in the queue, the disposal below wouldn't test what the name
        // says, so the test stops here.
        ASSERT_EQ(host::ReceiverRequestCounts(scene.HandlerOf(r)).queued, 2);
        MovieDisposeTrack(tweenFirst ? scene.tweenTrack() : r);
        // The side that is left must still run with the other gone. The scene then ends, and
        // TearDown compares the counts after both orders.
        player.Advance(100);
    }
}

}  // namespace
}  // namespace tween_media_test
