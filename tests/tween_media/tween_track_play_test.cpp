// A tween track played by the framework's movie player: the values its
// matrix, point, colour and path tweens compute at each movie time reach
// the right inputs of a receiving track, live at every idle and through
// queued input played by the receiver's generic media handler; flushing
// completes every queued tween once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "host/component_registry.h"
#include "host/effect_hooks.h"
#include "host/memory_hooks.h"
#include "platform/geometry.h"
#include "tests/tween_media/tween_media_support.h"
#include "tests/tweeners/path_test_support.h"

namespace tween_media_test {
namespace {

constexpr uint32_t kMatrixType = 7;
constexpr uint32_t kPointType = 4;
constexpr uint32_t kColorType = 8;
constexpr uint32_t kPathPointType = FourCharCode("vzfp");

// The end values of the four tweens in one sample. kFirst and kSecond fill it by position, so the
// order of the fields matters.
struct Values {
    int32_t matrixFrom[9], matrixTo[9];
    int16_t pointFrom[2], pointTo[2];
    uint16_t colorFrom[3], colorTo[3];
    double pathFromX, pathToX;   // a straight path along y = 10
};

// All nine start entries come before the nine end entries, 72 bytes in all. The cast keeps the bit
// pattern of negative entries such as F(-20).
Bytes MatrixData(const int32_t (&a)[9], const int32_t (&b)[9]) {
    Bytes d;
    for (int32_t v : a) PutBig32(d, static_cast<uint32_t>(v));
    for (int32_t v : b) PutBig32(d, static_cast<uint32_t>(v));
    return d;
}

// The tween IDs 1 to 4 given here are the ones FourInputs asks for and the indexes ExpectValue
// switches on, so all three places must change together.
Bytes SampleOf(const Values& v) {
    Bytes point, color;
    for (int16_t x : v.pointFrom) PutBig16(point, static_cast<uint16_t>(x));
    for (int16_t x : v.pointTo) PutBig16(point, static_cast<uint16_t>(x));
    for (uint16_t x : v.colorFrom) PutBig16(color, x);
    for (uint16_t x : v.colorTo) PutBig16(color, x);
    const tween_test::Contour line = {{v.pathFromX, 10}, {v.pathToX, 10}};
    return TweenSampleBytes({
        Describe(1, kMatrixType, MatrixData(v.matrixFrom, v.matrixTo)),
        Describe(2, kPointType, point),
        Describe(3, kColorType, color),
        Describe(4, kPathPointType, tween_test::PathStream({line})),
    });
}

// The last matrix entry is the same at both ends and must come through unchanged at every
// position. The first two colour channels cross the full unsigned range in opposite directions,
// which would expose a signed 16-bit reading.
const Values kFirst{{F(1), 0, 0, 0, F(1), 0, 0, 0, 0x40000000},
                    {F(2), F(0.5), 0, 0, F(3), 0, F(40), F(-20), 0x40000000},
                    {10, -20},
                    {110, 180},
                    {0, 65535, 1000},
                    {65535, 0, 3000},
                    0,
                    120};
// Point, colour and path start at values different from those kFirst ends on, for instance point
// 110 to -50. A handler still using the old sample at time 600 is therefore caught.
const Values kSecond{{F(2), 0, 0, 0, F(2), 0, F(100), 0, 0x40000000},
                     {F(1), 0, 0, 0, F(1), 0, 0, F(100), 0x40000000},
                     {-50, 0},
                     {50, 400},
                     {100, 200, 300},
                     {300, 200, 100},
                     60,
                     0};

constexpr TimeValue kSampleDuration = 600;

// What input `index` (1 matrix, 2 point, 3 colour, 4 path) must hold at a
// media time.
void ExpectValue(int index, TimeValue time, const Bytes& got) {
    // Time 600 already belongs to the second sample, at position 0. Times must stay below 1200,
    // since everything from 600 on is checked against kSecond.
    const Values& v = time < kSampleDuration ? kFirst : kSecond;
    // At time 675 the offset is 75, so the position is (75 * 65536 + 300) / 600 = 8192. The
    // point's x is then -50 + ((100 * 8192 + 0x8000) >> 16) = -37.
    const Fixed p = PositionOf(time % kSampleDuration, kSampleDuration);
    SCOPED_TRACE("input " + std::to_string(index) + " at " + std::to_string(time));
    switch (index) {
        case 1: {
            // The size is asserted before the copy so that a short value ends the check and is not
            // read past its end.
            ASSERT_EQ(got.size(), 36u);
            int32_t m[9];
            // Samples are big-endian, but the values handed to a receiver are in native order, so
            // they are copied without swapping.
            std::memcpy(m, got.data(), 36);
            for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], Lerp(v.matrixFrom[i], v.matrixTo[i], p)) << "entry " << i;
            break;
        }
        case 2: {
            ASSERT_EQ(got.size(), 4u);
            int16_t pt[2];
            std::memcpy(pt, got.data(), 4);
            for (int i = 0; i < 2; ++i) EXPECT_EQ(pt[i], Lerp(v.pointFrom[i], v.pointTo[i], p));
            break;
        }
        case 3: {
            ASSERT_EQ(got.size(), 6u);
            uint16_t c[3];
            std::memcpy(c, got.data(), 6);
            // Lerp works in 64 bits, which this needs: 65535 times a position near 0x10000 does
            // not fit 32.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(c[i], Lerp(v.colorFrom[i], v.colorTo[i], p));
            break;
        }
        case 4: {
            ASSERT_EQ(got.size(), 8u);
            Fixed xy[2];
            std::memcpy(xy, got.data(), 8);
            // The path point is compared with a tolerance, unlike the exact integer checks above,
            // because it is expected in floating point. At time 300 the position is 0x8000 and x
            // should be about 60.
            const double x = v.pathFromX + (v.pathToX - v.pathFromX) * p / 65536.0;
            EXPECT_NEAR(xy[0] / 65536.0, x, 0.05);
            EXPECT_NEAR(xy[1] / 65536.0, 10.0, 0.01);
            break;
        }
        default: ADD_FAILURE() << "no such input";
    }
}

class TweenTrackPlay : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibrary();
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
        tweens_ = host::LiveTweenCount();
        instances_ = host::OpenInstanceCount();
    }
    void TearDown() override {
        // The live-value test turns queued input off for the whole process, so the accepting
        // answer is restored here for the tests that rely on the queue.
        host::SetGenericTweenInputAnswer(1);
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
        EXPECT_EQ(host::LiveTweenCount(), tweens_);
        EXPECT_EQ(host::OpenInstanceCount(), instances_);
    }
    static std::vector<host::SampleBytes> Samples() {
        return {{SampleOf(kFirst), kSampleDuration}, {SampleOf(kSecond), kSampleDuration}};
    }
    // Input n takes tween n, which is why ExpectValue can be called with the input index directly.
    static std::vector<InputSpec> FourInputs() { return {{1, 1}, {2, 2}, {3, 3}, {4, 4}}; }
    int handles_ = 0, pointers_ = 0, tweens_ = 0, instances_ = 0;
};

TEST_F(TweenTrackPlay, LiveValuesReachEachInputAtEveryMovieTime) {
    host::SetGenericTweenInputAnswer(0);   // the receiver takes no queued input
    Scene scene(Samples());
    const Track receiver = scene.AddReceiver(4, FourInputs());
    host::MoviePlayer& player = scene.Play();
    const ComponentInstance rcvr = scene.HandlerOf(receiver);
    // Steps of 75 give 16 idles, from 0 to 1125, and land exactly on the change of sample at 600.
    for (TimeValue t = 0; t < 2 * kSampleDuration; t += 75) {
        if (t > 0) {
            player.Advance(75);
        } else {
            // The first pass idles without moving the clock, so that time 0 is checked as well.
            player.IdlePass();
        }
        ASSERT_EQ(player.Time(), t);
        const auto got = host::TakeReceivedInputs(rcvr);
        // Each idle must deliver exactly one value per input. More would mean that queued input
        // slipped in or that a value was sent twice.
        ASSERT_EQ(got.size(), 4u) << "at " << t;
        for (const host::ReceivedInput& in : got) {
            EXPECT_FALSE(in.fromQueue);
            EXPECT_EQ(in.seed, 1u);
            ASSERT_TRUE(in.hasValue);
            ExpectValue(in.inputIndex, t, in.value);
        }
    }
    EXPECT_EQ(host::ReceiverRequestCounts(rcvr).queued, 0);
}

TEST_F(TweenTrackPlay, QueuedInputPlaysTheSameValuesAndFlushCompletesEachOnce) {
    Scene scene(Samples());
    const Track receiver = scene.AddReceiver(4, FourInputs());
    host::MoviePlayer& player = scene.Play();
    const ComponentInstance rcvr = scene.HandlerOf(receiver);
    // The first idle queues the window ahead: both samples, four tweens each.
    player.IdlePass();
    const host::ReceiverCounts counts = host::ReceiverRequestCounts(rcvr);
    // Two samples times four inputs, all queued by a single idle. The records are copied here,
    // before playing on can add to them.
    ASSERT_EQ(counts.queued, 8);
    for (const QueuedInputRecord& r : counts.records) {
        EXPECT_NE(r.tween, Tween::None);
        EXPECT_EQ(r.sampleEnd - r.sampleStart, kSampleDuration);
        // The tweens have no timing of their own, so each one's window must equal that of its
        // sample.
        EXPECT_EQ(r.tweenStart, r.sampleStart);
        EXPECT_EQ(r.tweenEnd, r.sampleEnd);
        EXPECT_EQ(r.startInSample, 0);
        EXPECT_EQ(r.endInSample, kSampleDuration);
    }
    std::map<int, int> queuedValues;
    for (TimeValue t = 0; t < 2 * kSampleDuration; t += 100) {
        // The pass at t = 0 does not advance; it collects what the idle before the loop delivered.
        if (t > 0) player.Advance(100);
        for (const host::ReceivedInput& in : host::TakeReceivedInputs(rcvr)) {
            ASSERT_TRUE(in.hasValue);
            if (in.fromQueue) ++queuedValues[in.inputIndex];
        }
    }
    // The loop takes inputs at 12 times, 0 to 1100, so every input needs on average at least one
    // queued value per step.
    for (int index = 1; index <= 4; ++index) EXPECT_GE(queuedValues[index], 12) << "input " << index;
    // Whatever is still queued is completed by the flush, each once.
    const int before = host::GenericCompletionsCalled();
    // Read before the handler is disabled, so that the drop in live tweens can be set against the
    // number of completions.
    const int liveBefore = host::LiveTweenCount();
    // Disabling the handler is what triggers the flush: one per input, hence the four expected
    // below, however many entries each still has queued.
    ASSERT_EQ(MediaHandlerEnable(scene.TweenHandler(), 0), noErr);
    const int completed = host::GenericCompletionsCalled() - before;
    EXPECT_GT(completed, 0);
    EXPECT_EQ(host::ReceiverRequestCounts(rcvr).flushed, 4);
    // The live tweens (four) and every queued one are gone.
    EXPECT_EQ(liveBefore - host::LiveTweenCount(), completed + 4);
    EXPECT_EQ(host::LiveTweenCount(), tweens_);
}

TEST_F(TweenTrackPlay, QueuedValuesEqualTheTweensAtTheirMovieTimes) {
    Scene scene(Samples());
    const Track receiver = scene.AddReceiver(4, FourInputs());
    host::MoviePlayer& player = scene.Play();
    const ComponentInstance rcvr = scene.HandlerOf(receiver);
    // Live values go to every target too; the queued ones are told apart.
    player.IdlePass();
    for (TimeValue t = 0; t < 2 * kSampleDuration; t += 60) {
        if (t > 0) player.Advance(60);
        // Grouped by input because one step can deliver more than one queued value for the same
        // input when records meet at a sample boundary.
        std::map<int, std::vector<Bytes>> queued;
        for (const host::ReceivedInput& in : host::TakeReceivedInputs(rcvr)) {
            if (in.fromQueue) queued[in.inputIndex].push_back(in.value);
        }
        for (auto& [index, values] : queued) {
            // The value of the record in whose window the time lies comes last.
            ExpectValue(index, t, values.back());
        }
        // Guards the loop above, which would check nothing for an input that received no queued
        // value.
        EXPECT_EQ(queued.size(), 4u) << "at " << t;
    }
}

TEST_F(TweenTrackPlay, PlayedThroughTwiceWithoutLeaks) {
    for (int round = 0; round < 2; ++round) {
        Scene scene(Samples());
        scene.AddReceiver(4, FourInputs());
        host::MoviePlayer& player = scene.Play();
        // 30 steps of 50 reach 1500, past the movie's end at 1200, so running off the end is
        // covered too. The leak check comes after both rounds, when each scene has been torn down.
        for (int i = 0; i < 30; ++i) player.Advance(50);
    }
}

}  // namespace
}  // namespace tween_media_test
