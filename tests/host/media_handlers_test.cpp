// The media-handler side of the framework stand-in: the generic media
// handler's lent samples, queued input and information answers, the movie
// model's samples, references and input tables, idle schedulers and the
// movie player's honouring of them.
#include <gtest/gtest.h>

#include <cstring>

#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "host/movie_builder.h"
#include "host/movie_player.h"
#include "host/standins.h"
#include "platform/component_properties.h"
#include "platform/memory.h"

namespace {

using host::SampleBytes;

// Casting in the loop lets tests write plain ints in braces, where a uint8_t list would reject
// non-constant ints as narrowing. A value above 255 would wrap.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int x : v) out.push_back(static_cast<uint8_t>(x));
    return out;
}

// Compares the live pointers, handles and component instances after a test with those before it,
// so a test that forgets a free or a close fails in TearDown. Locals of the test body, such as a
// MovieBuilder, are already destroyed by then.
class MediaHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration comes before the counts are taken, so whatever it keeps alive belongs to
        // the baseline and is not reported as a leak.
        host::RegisterStandInComponents();
        pointers_ = host::LivePointerCount();
        handles_ = host::LiveHandleCount();
        instances_ = host::OpenInstanceCount();
    }
    void TearDown() override {
        // The refusing mode is set outside the fixture and outlives a test. Resetting it here
        // works even when a failed ASSERT has left the test body early.
        host::SetGenericRefuseWhileLent(false);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::OpenInstanceCount(), instances_);
    }
    int pointers_ = 0, handles_ = 0, instances_ = 0;
};

TEST_F(MediaHandlers, SamplesAreFoundByTimeAndReadThroughTheDataReference) {
    host::MovieBuilder b;
    // The durations 100, 50 and 200 put the samples at 0 to 100, 100 to 150 and 150 to 350. The
    // false marks the middle one as not a key sample, and the last two bytes are the sample
    // description.
    const Track t = b.AddTrack(FourCharCode("rcvr"), 600,
                               {{Bytes({1, 2, 3}), 100}, {Bytes({4}), 50, false}, {Bytes({5, 6}), 200}}, {9, 9});
    const Media m = TrackGetMedia(t);
    Handle data = HandleAlloc(0);
    Handle desc = HandleAlloc(0);
    TimeValue start = -1, duration = -1;
    uint16_t flags = 0;
    // Time 120 lies inside the second sample, so the call answers that sample's own start, 100,
    // and not the time asked for. The preset -1 values show up if an output is not written.
    ASSERT_EQ(MediaGetSample(m, data, 0, nullptr, 120, &start, &duration, desc, nullptr, 0, nullptr, &flags), 0);
    EXPECT_EQ(std::vector<uint8_t>(*data, *data + HandleGetSize(data)), Bytes({4}));
    EXPECT_EQ(start, 100);
    EXPECT_EQ(duration, 50);
    EXPECT_EQ(flags, kSampleFlagNotKey);
    EXPECT_EQ(HandleGetSize(desc), 2);
    // The end of a sample is exclusive: 100 + 50 + 200 = 350 is already past the last one, so the
    // lookup fails.
    EXPECT_NE(MediaGetSample(m, data, 0, nullptr, 350, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
    HandleFree(data);
    HandleFree(desc);
    // The sign of the rate picks the direction. Without the edge flag a sample starting exactly at
    // the given time does not count: from 100 the next is 150, with the flag it is 100 itself.
    // Key-only from 10 skips the sample at 100 and answers 150. With nothing left in that
    // direction the time is -1.
    struct Case {
        int16_t flags;
        TimeValue time;
        Fixed rate;
        TimeValue expected;
    } cases[] = {{kNextSampleAny, 0, 0x10000, 100},      {kNextSampleAny, 100, 0x10000, 150},
                 {kNextSampleAny, 160, 0x10000, -1},     {kNextSampleAny | kNextSampleEdgeOk, 100, 0x10000, 100},
                 {kNextSampleKeyOnly, 10, 0x10000, 150}, {kNextSampleKeyOnly | kNextSampleEdgeOk, 120, -0x10000, 0},
                 {kNextSampleAny, 150, -0x10000, 100},   {kNextSampleAny, 0, -0x10000, -1}};
    for (const Case& c : cases) {
        // 7 is not among the expected times, so an output left unwritten is caught. Finding no
        // sample is still a success: the call returns 0 and writes -1.
        TimeValue next = 7;
        ASSERT_EQ(MediaNextSampleTime(m, c.flags, c.time, c.rate, &next, nullptr), 0);
        EXPECT_EQ(next, c.expected) << "flags " << c.flags << " time " << c.time << " rate " << c.rate;
    }
}

TEST_F(MediaHandlers, LentSamplesStayPutUntilReturned) {
    host::MovieBuilder b;
    const Track t = b.AddTrack(FourCharCode("rcvr"), 600, {{Bytes({1, 2, 3}), 100}, {Bytes({7, 8}), 100}}, {0});
    ComponentInstance base = ComponentOpenDefault(kMediaHandlerType, kGenericMediaHandlerSubType);
    ASSERT_NE(base, ComponentInstance::None);
    MediaInitRecord init{};
    // The base handler gets its media through this record, so it must be initialized before it can
    // lend that media's samples.
    init.media = TrackGetMedia(t);
    init.movie = b.movie();
    ASSERT_EQ(MediaHandlerInitialize(base, &init), noErr);
    Ptr first = nullptr, again = nullptr;
    Size size = 0;
    int32_t desc = 0;
    // Sample numbers start at 1. The media has two samples, so asking for number 3 further down
    // fails.
    ASSERT_EQ(MediaHandlerLendSample(base, 1, &first, &size, &desc), noErr);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(desc, 1);
    EXPECT_EQ(std::memcmp(first, "\1\2\3", 3), 0);
    // Lending the same sample twice gives the same address and counts two loans. It takes two
    // returns to end them, and a third return is a bad parameter.
    ASSERT_EQ(MediaHandlerLendSample(base, 1, &again, &size, &desc), noErr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(MediaHandlerReturnSample(base, 1), noErr);
    // An address outside a live block would answer 0 here, so 3 or more shows that the first
    // return did not free the bytes.
    EXPECT_GE(MemBytesFromAddress(first), 3);   // still lent once
    EXPECT_EQ(MediaHandlerReturnSample(base, 1), noErr);
    EXPECT_EQ(MediaHandlerReturnSample(base, 1), ErrBadParameter);
    EXPECT_NE(MediaHandlerLendSample(base, 3, &first, &size, &desc), noErr);
    // The refusing mode: a second loan while one is out is refused.
    host::SetGenericRefuseWhileLent(true);
    // Both loans of sample 1 are back by now, so this loan is the only one out. The next request
    // is refused although it asks for another sample.
    ASSERT_EQ(MediaHandlerLendSample(base, 2, &first, &size, &desc), noErr);
    EXPECT_EQ(MediaHandlerLendSample(base, 1, &again, &size, &desc), ErrDataNotAvailable);
    host::GenericHandlerRecord record;
    ASSERT_TRUE(host::GenericHandlerGetRecord(base, &record));
    // The refused request is not counted as a loan.
    EXPECT_EQ(record.outstandingLoans, 1);
    // Closing with a loan out frees it.
    ComponentClose(base);
}

// The refcon points at the test's int counter, which goes up by one per completion. The two fixed
// arguments, 0 and 3, are checked on the way.
ComponentResult CountCompletion(uintptr_t zero, int32_t three, void* refcon) {
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(three, 3);
    ++*static_cast<int*>(refcon);
    return 0;
}

TEST_F(MediaHandlers, QueuedInputIsCompletedOnceWhenFlushedOrClosed) {
    ComponentInstance base = ComponentOpenDefault(kMediaHandlerType, kGenericMediaHandlerSubType);
    // Separate counters for the inputs queued under 1 and under 2 show that flushing one leaves
    // the other waiting.
    int completedA = 0, completedB = 0;
    const InputCompletion a{&CountCompletion, &completedA};
    const InputCompletion b{&CountCompletion, &completedB};
    QueuedInputRecord r{};
    r.tween = static_cast<Tween>(0x10000001u);
    r.tweenEnd = 100;
    r.endInSample = 100;
    EXPECT_EQ(MediaHandlerQueueInput(base, 1, &r, &a), noErr);
    EXPECT_EQ(MediaHandlerQueueInput(base, 1, &r, &a), noErr);
    EXPECT_EQ(MediaHandlerQueueInput(base, 2, &r, &b), noErr);
    QueuedInputRecord none = r;
    none.tween = Tween::None;
    // A refused record is not queued and so not completed later: of the three calls made with b
    // only one is accepted, and completedB ends at 1.
    EXPECT_EQ(MediaHandlerQueueInput(base, 2, &none, &b), ErrBadParameter);
    EXPECT_EQ(MediaHandlerQueueInput(base, 2, nullptr, &b), ErrBadParameter);
    EXPECT_EQ(MediaHandlerFlushInput(base, 1), noErr);
    EXPECT_EQ(completedA, 2);
    EXPECT_EQ(completedB, 0);
    // The first flush emptied the queue for 1, so a second one completes nothing and the count
    // stays at 2.
    EXPECT_EQ(MediaHandlerFlushInput(base, 1), noErr);
    EXPECT_EQ(completedA, 2);
    // Closing completes what is still queued, here the one record under 2.
    ComponentClose(base);
    EXPECT_EQ(completedB, 1);
}

TEST_F(MediaHandlers, PropertiesAndFeatures) {
    ComponentInstance base = ComponentOpenDefault(kMediaHandlerType, kGenericMediaHandlerSubType);
    uint8_t takes = 0;
    EXPECT_EQ(ComponentGetProperty(base, kMediaPropertyClass, kMediaPropertyTweenInput, 1, &takes, nullptr), noErr);
    EXPECT_EQ(takes, 1);
    host::SetGenericTweenInputAnswer(0);
    EXPECT_EQ(ComponentGetProperty(base, kMediaPropertyClass, kMediaPropertyTweenInput, 1, &takes, nullptr), noErr);
    EXPECT_EQ(takes, 0);
    // The answer is a host-wide setting that the fixture does not reset, so the test puts 1 back
    // itself. The checks before it are EXPECTs, which cannot leave the test early and skip this.
    host::SetGenericTweenInputAnswer(1);
    OSType type = 0;
    Size size = 0;
    uint32_t flags = 0;
    EXPECT_EQ(ComponentGetPropertyInfo(base, 0, FourCharCode("fcfl"), &type, &size, &flags), noErr);
    EXPECT_EQ(type, FourCharCode("ui16"));
    EXPECT_EQ(size, 2);
    EXPECT_EQ(ComponentGetPropertyInfo(base, 0, FourCharCode("fcen"), &type, &size, &flags), noErr);
    EXPECT_EQ(type, FourCharCode("bool"));
    EXPECT_EQ(ComponentGetPropertyInfo(base, 0, FourCharCode("zzzz"), &type, &size, &flags), ErrUnknownProperty);
    const uint8_t on = 1;
    EXPECT_EQ(ComponentSetProperty(base, 0, FourCharCode("fcen"), 1, &on), noErr);
    uint8_t back = 0;
    EXPECT_EQ(ComponentGetProperty(base, 0, FourCharCode("fcen"), 1, &back, nullptr), noErr);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(MediaHandlerSetCapabilities(base, 0x3, 0x1), noErr);
    host::GenericHandlerRecord record;
    ASSERT_TRUE(host::GenericHandlerGetRecord(base, &record));
    // Bit 0 is the only bit set in both arguments, 0x3 and 0x1, and the only one that ends up in
    // the record.
    EXPECT_EQ(record.capabilities, 0x1u);
    EXPECT_EQ(MediaHandlerIdle(base, 5, 0, nullptr, nullptr), noErr);   // answered 0
    ComponentClose(base);
}

TEST_F(MediaHandlers, ReferencesEditsAndInputTables) {
    host::MovieBuilder b;
    const Track a = b.AddTrack(FourCharCode("rcvr"), 600, {{Bytes({1}), 600}}, {0});
    const Track c = b.AddTrack(FourCharCode("rcvr"), 600, {}, {0});
    int32_t index = 0;
    EXPECT_EQ(TrackAddReference(c, a, FourCharCode("ssrc"), &index), 0);
    EXPECT_EQ(index, 1);
    // Adding the same reference again makes a second entry instead of reusing the first. Indexes
    // start at 1, and one past the last gives Track::None.
    EXPECT_EQ(TrackAddReference(c, a, FourCharCode("ssrc"), &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(TrackCountReferences(c, FourCharCode("ssrc")), 2);
    EXPECT_EQ(TrackCountReferences(c, FourCharCode("othr")), 0);
    EXPECT_EQ(TrackGetReference(c, FourCharCode("ssrc"), 2), a);
    EXPECT_EQ(TrackGetReference(c, FourCharCode("ssrc"), 3), Track::None);
    EXPECT_EQ(TrackEditIndexAtTime(a, 0), 1);
    // Edit indexes also start at 1, so 0 means no edit. The edit covers 0 up to but not including
    // 600.
    EXPECT_EQ(TrackEditIndexAtTime(a, 600), 0);
    TrackSetFlagsMasked(a, 5, 1);
    EXPECT_EQ(TrackGetFlags(a), 1u);
    AtomContainer table = nullptr;
    ASSERT_EQ(MediaGetInputTable(TrackGetMedia(c), &table), 0);
    EXPECT_EQ(AtomCountChildrenOfType(table, kAtomRoot, 0x696E), 0);
    AtomInsertChild(table, kAtomRoot, 0x696E, 3, 0, 0, nullptr, nullptr);
    ASSERT_EQ(MediaSetInputTable(TrackGetMedia(c), table), 0);
    // The caller owns the container it got and frees it, also after setting it. The entry is still
    // found in the next one, so the media does not depend on the caller's container.
    AtomContainerFree(table);
    ASSERT_EQ(MediaGetInputTable(TrackGetMedia(c), &table), 0);
    EXPECT_NE(AtomFindChildByID(table, kAtomRoot, 0x696E, 3, nullptr), 0);
    AtomContainerFree(table);
    // A track that goes takes the references to it along.
    MovieDisposeTrack(a);
    // Both entries pointed at the disposed track, so the count drops from 2 to 0.
    EXPECT_EQ(TrackCountReferences(c, FourCharCode("ssrc")), 0);
}

TEST_F(MediaHandlers, ThePlayerHonoursNowNeverAndDelay) {
    host::MovieBuilder b;
    const Track t = b.AddTrack(FourCharCode("rcvr"), 600, {{Bytes({1}), 6000}}, {0});
    host::MoviePlayer player(b.movie());
    const IdleScheduler s = player.SchedulerOf(t);
    ASSERT_NE(s, IdleScheduler::None);
    // The receiver's base never asks for time: no idles.
    EXPECT_EQ(player.Advance(10), 0);
    IdleSchedulerSetNow(s);
    EXPECT_EQ(player.Advance(10), 1);
    EXPECT_EQ(player.Advance(10), 1);   // "now" holds until the handler says otherwise
    IdleSchedulerSetDelay(s, 100, 1000);   // 100 ms = 60 movie units from now
    EXPECT_EQ(player.Advance(50), 0);
    EXPECT_EQ(player.Advance(10), 1);
    // The delay starts over after an idle: 50 units were too few and 10 more made 60, and now 30
    // and 30 make the next 60.
    EXPECT_EQ(player.Advance(30), 0);
    EXPECT_EQ(player.Advance(30), 1);
    IdleSchedulerSetNever(s);
    EXPECT_EQ(player.Advance(600), 0);
    // Time moves at the rate.
    const TimeValue before = player.Time();
    // Rates are 16.16 fixed point. At 0x20000, or 2.0, an advance of 100 adds 200; at -0x10000, or
    // -1.0, an advance of 50 takes 50 off again, which leaves 150.
    player.SetRate(0x20000);
    player.Advance(100);
    EXPECT_EQ(player.Time(), before + 200);
    player.SetRate(-0x10000);
    player.Advance(50);
    EXPECT_EQ(player.Time(), before + 150);
}

}  // namespace
