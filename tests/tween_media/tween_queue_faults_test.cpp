// The queue ahead and its bookkeeping where the movie or the receiver does
// something unusual: edits of rate 0 and media times whose movie times do
// not fit 32-bit arithmetic, a sample model that does not move on, samples
// without the target's tween, receivers that refuse queued input, and
// sequence entries.
#include <gtest/gtest.h>

#include "host/component_registry.h"
#include "host/effect_hooks.h"
#include "host/memory_hooks.h"
#include "tests/tween_media/tween_media_support.h"

namespace tween_media_test {
namespace {

// A sample with one tween and no 'twdu', so the tween runs for the whole of the given sample
// duration.
host::SampleBytes Sample(int32_t id, TimeValue duration) {
    return {TweenSampleBytes({Describe(id, 3, Big32s({0, 0x10000}))}), duration};
}

// Checks for leaks around every test and also owns the reset of the host's global hooks, so a test
// that stops early at an ASSERT cannot pass its hook or its refusal on to the next.
class QueueFaults : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibrary();
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
        tweens_ = host::LiveTweenCount();
        instances_ = host::OpenInstanceCount();
    }
    void TearDown() override {
        // The hook and the answer are process-wide settings. They are put back before the counts
        // are compared, because a failed comparison must not keep later tests from starting clean.
        host::SetNextSampleTimeHook({});
        host::SetGenericQueueInputAnswer(noErr);
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
        EXPECT_EQ(host::LiveTweenCount(), tweens_);
        EXPECT_EQ(host::OpenInstanceCount(), instances_);
    }
    int handles_ = 0, pointers_ = 0, tweens_ = 0, instances_ = 0;
};

TEST_F(QueueFaults, AnEditOfRateZeroIsPassedOver) {
    Scene scene({Sample(1, 600), Sample(1, 600)});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    // Rate 0 gives no way to divide a media distance into a movie time. The same two samples at
    // normal rate queue two entries, so a count of 0 here shows the edit was skipped, and noErr
    // shows that this is not treated as a failure.
    ASSERT_TRUE(host::SetTrackEditRate(scene.tweenTrack(), 1, 0));
    host::MoviePlayer& player = scene.Play();
    player.IdlePass();
    EXPECT_EQ(host::ReceiverRequestCounts(scene.HandlerOf(r)).queued, 0);
    EXPECT_EQ(player.LastIdleResult(scene.tweenTrack()), noErr);
}

TEST_F(QueueFaults, MovieTimesOfLateSamplesAreWorkedOutIn64Bits) {
    // 100 s of media at scale 600: the second sample starts at media time
    // 60000, whose 16.16 product does not fit 32 bits.
    Scene scene({Sample(1, 60000), Sample(1, 600)});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    host::MoviePlayer& player = scene.Play();
    // At 59500 the first sample has 500 units left, so the second lies within the stretch queued
    // ahead. Its start times 65536 is 3,932,160,000, past the signed 32-bit limit of
    // 2,147,483,647; a wrapped product would show up in records[1].
    player.SetTime(59500);
    player.IdlePass();
    const auto counts = host::ReceiverRequestCounts(scene.HandlerOf(r));
    ASSERT_EQ(counts.queued, 2);
    EXPECT_EQ(counts.records[0].sampleStart, 0);
    EXPECT_EQ(counts.records[0].sampleEnd, 60000);
    EXPECT_EQ(counts.records[1].sampleStart, 60000);
    EXPECT_EQ(counts.records[1].tweenStart, 60000);
    EXPECT_EQ(counts.records[1].sampleEnd, 60600);
}

TEST_F(QueueFaults, ASampleModelThatDoesNotMoveOnEndsTheWalk) {
    // The three answers cover no next sample (-1), a step back and a standstill. Asked at time
    // 100, the hook gives 0 for answer 0 and 100 for answer 100. A walk that trusted either would
    // visit the same sample without end, so it has to stop after the one entry already queued.
    for (TimeValue answer : {-1, 0, 100}) {
        Scene scene({Sample(1, 100), Sample(1, 100), Sample(1, 100)});
        const Track r = scene.AddReceiver(1, {{1, 1}});
        // Every answer is the start (or before) of where the walk stands.
        host::SetNextSampleTimeHook([answer](Media, TimeValue time) { return answer < 0 ? -1 : std::min(time, answer); });
        host::MoviePlayer& player = scene.Play();
        player.IdlePass();
        EXPECT_EQ(host::ReceiverRequestCounts(scene.HandlerOf(r)).queued, 1) << "answer " << answer;
        // Cleared inside the loop so that the next round builds its scene under the real sample
        // model.
        host::SetNextSampleTimeHook({});
    }
}

TEST_F(QueueFaults, ASampleWithoutTheTargetsTweenQueuesNothing) {
    // The samples feed tween 2; the input asks for tween 1.
    Scene scene({Sample(2, 600), Sample(2, 600)});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    host::MoviePlayer& player = scene.Play();
    player.IdlePass();
    const auto counts = host::ReceiverRequestCounts(scene.HandlerOf(r));
    EXPECT_EQ(counts.queued, 0);
    for (const QueuedInputRecord& q : counts.records) EXPECT_NE(q.tween, Tween::None);
    // Nothing held: no contexts, no sample records, no tweens.
    EXPECT_EQ(host::LiveTweenCount(), tweens_);
}

TEST_F(QueueFaults, ARefusedQueueReleasesItsTweenAtOnce) {
    Scene scene({Sample(1, 600), Sample(1, 600)});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    host::MoviePlayer& player = scene.Play();
    // Set after Play and before the first idle, so the very first queue request is already
    // refused.
    host::SetGenericQueueInputAnswer(-108);
    // Taken once the player exists, so the comparison below covers just what the idle itself
    // leaves behind.
    const int pointers = host::LivePointerCount();
    player.IdlePass();
    // The receiver counts requests, refused ones included. Two of them show that a refusal for the
    // first sample does not stop the handler from trying the second.
    EXPECT_EQ(host::ReceiverRequestCounts(scene.HandlerOf(r)).queued, 2);
    // Only the live tween remains; no context or sample record is kept.
    EXPECT_EQ(host::LiveTweenCount(), tweens_ + 1);
    EXPECT_EQ(host::LivePointerCount(), pointers);
}

TEST_F(QueueFaults, SequenceEntriesGiveTheChildsTiming) {
    TweenDescription t = Describe(1, 3, Big32s({0, 0x10000}));
    // The root tween gets no timing of its own. Child 9 starts at 100 and lasts 200, so the entry
    // must run from 100 to 300; without the child's timing it would cover 0 to 600.
    t.sequenceChild = 9;
    t.childDuration = 200;
    t.childStart = 100;
    Scene scene({{TweenSampleBytes({t}), 600}});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    host::MoviePlayer& player = scene.Play();
    player.IdlePass();
    const auto counts = host::ReceiverRequestCounts(scene.HandlerOf(r));
    ASSERT_EQ(counts.queued, 1);
    EXPECT_EQ(counts.records[0].startInSample, 100);
    EXPECT_EQ(counts.records[0].endInSample, 300);
    // The sample begins at movie time 0, so the times within the sample and the movie times
    // coincide here.
    EXPECT_EQ(counts.records[0].tweenStart, 100);
    EXPECT_EQ(counts.records[0].tweenEnd, 300);
    // A tween longer than what is left of its sample ends with the sample.
    TweenDescription longer = Describe(1, 3, Big32s({0, 0x10000}), 5000);
    // Start 500 plus duration 5000 would end at 5500, but the sample is 600 long, so the end is
    // cut to 600 and 100 units remain.
    longer.start = 500;
    Scene second({{TweenSampleBytes({longer}), 600}});
    const Track r2 = second.AddReceiver(1, {{1, 1}});
    second.Play().IdlePass();
    const auto c2 = host::ReceiverRequestCounts(second.HandlerOf(r2));
    ASSERT_EQ(c2.queued, 1);
    EXPECT_EQ(c2.records[0].startInSample, 500);
    EXPECT_EQ(c2.records[0].endInSample, 600);
}

TEST_F(QueueFaults, ASequenceEntryToAMissingChildAnswersBadParameter) {
    TweenDescription t = Describe(1, 3, Big32s({0, 0x10000}));
    t.sequenceChild = 9;
    // The 'seqe' entry still names ID 9, but no such child is written. The idle must report this
    // and must not fall back to the root tween's timing.
    t.writeChild = false;
    Scene scene({{TweenSampleBytes({t}), 600}});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    host::MoviePlayer& player = scene.Play();
    player.IdlePass();
    EXPECT_EQ(player.LastIdleResult(scene.tweenTrack()), ErrBadParameter);
    EXPECT_EQ(host::ReceiverRequestCounts(scene.HandlerOf(r)).queued, 0);
}

TEST_F(QueueFaults, ContentChangedFlushesAndQueuesAgain) {
    Scene scene({Sample(1, 600), Sample(1, 600)});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    host::MoviePlayer& player = scene.Play();
    player.IdlePass();
    // The completion counter runs on across tests, so only the difference from this reading means
    // anything.
    const int completions = host::GenericCompletionsCalled();
    ASSERT_EQ(MediaHandlerContentChanged(scene.TweenHandler()), noErr);
    // Both entries queued by the first idle are completed inside the ContentChanged call.
    EXPECT_EQ(host::GenericCompletionsCalled() - completions, 2);
    const auto counts = host::ReceiverRequestCounts(scene.HandlerOf(r));
    EXPECT_EQ(counts.flushed, 1);
    // The count is cumulative: two from the first idle and two queued again by the call itself,
    // with no idle in between.
    EXPECT_EQ(counts.queued, 4);
}

TEST_F(QueueFaults, ALinksChangeRebuildsTheTargetsAndFlushesTheOldOnes) {
    Scene scene({Sample(1, 600)});
    const Track r = scene.AddReceiver(1, {{1, 1}});
    host::MoviePlayer& player = scene.Play();
    player.IdlePass();
    const int completions = host::GenericCompletionsCalled();
    ASSERT_EQ(MediaHandlerTrackLinksChanged(scene.TweenHandler()), noErr);
    // One sample means one queued entry, and the links change has to complete it before its target
    // is dropped.
    EXPECT_EQ(host::GenericCompletionsCalled() - completions, 1);
    EXPECT_EQ(host::ReceiverRequestCounts(scene.HandlerOf(r)).flushed, 1);
    // The receiver is queued to again by the next idle, which brings the total from one to two.
    player.Advance(10);
    EXPECT_EQ(host::ReceiverRequestCounts(scene.HandlerOf(r)).queued, 2);
}

}  // namespace
}  // namespace tween_media_test
