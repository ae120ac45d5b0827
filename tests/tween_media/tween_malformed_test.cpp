// Tween samples, compressed samples and input tables that are not what they
// claim: each answers an error (or feeds nothing), never reads outside what
// it was given, and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>

#include "host/component_registry.h"
#include "host/effect_hooks.h"
#include "host/memory_hooks.h"
#include "platform/data_decompressor.h"
#include "tests/tween_media/tween_media_support.h"

namespace tween_media_test {
namespace {

// A sound sample that the broken ones below are derived from: one tween of ID 1 and type 3 running
// from 0 to 0x10000. It is built during static initialization, before any SetUp calls LoadLibrary,
// so the atom functions it uses must work without the component library.
const Bytes kGood = TweenSampleBytes({Describe(1, 3, Big32s({0, 0x10000}))});

// Every test here is also a leak check. The counts taken in SetUp must be back in TearDown, which
// runs after the test body's Scene objects are destroyed, so error paths have to release as much
// as successful ones.
class Malformed : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibrary();
        // The counts are read after LoadLibrary so that whatever the first load leaves allocated
        // belongs to the baseline and does not show up as a leak in the first test.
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
    // Plays a one-sample track of these bytes; the tween handler's answer
    // to the first idle.
    ComponentResult PlayOne(const Bytes& sample, OSType decompressor, std::vector<host::ReceivedInput>* got) {
        // The scene lives only for this call, so the received inputs have to be taken out before
        // the return destroys the receiver. Time 300 is halfway through the single 600-unit
        // sample.
        Scene scene({{sample, 600}}, 600, decompressor);
        const Track r = scene.AddReceiver(1, {{1, 1}});
        host::MoviePlayer& player = scene.Play();
        player.SetTime(300);
        player.IdlePass();
        if (got != nullptr) *got = host::TakeReceivedInputs(scene.HandlerOf(r));
        return player.LastIdleResult(scene.tweenTrack());
    }
    int handles_ = 0, pointers_ = 0, tweens_ = 0, instances_ = 0;
};

TEST_F(Malformed, ACompressedSampleInflatesToTheSameValues) {
    std::vector<host::ReceivedInput> plain, inflated;
    ASSERT_EQ(PlayOne(kGood, 0, &plain), noErr);
    ASSERT_EQ(PlayOne(CompressedSampleBytes(kGood), kDataDecompressorZlib, &inflated), noErr);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), inflated.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i].value, inflated[i].value);
    int32_t half = 0;
    std::memcpy(&half, plain[0].value.data(), 4);
    // At 300 of 600 the position is (300 * 65536 + 300) / 600 = 0x8000 after truncation, and that
    // share of the way from 0 to 0x10000 is again 0x8000.
    EXPECT_EQ(half, 0x8000);
}

TEST_F(Malformed, BrokenSamplesAnswerErrors) {
    Bytes truncated(kGood.begin(), kGood.begin() + static_cast<long>(kGood.size() / 2));
    Bytes lying = kGood;
    // Byte 3 is the low byte of the big-endian total size. The sum is cut to one byte without a
    // carry, so it raises the size only while that byte is below 216; keep kGood small enough for
    // that.
    lying[3] = static_cast<uint8_t>(lying[3] + 40);   // a total size beyond the bytes
    // The two-byte 'twdu' goes in through extra because the duration field is written as a full
    // four-byte word. With duration left unset, it is the only 'twdu' in the tween.
    Bytes shortDuration = TweenSampleBytes({[] {
        TweenDescription t = Describe(1, 3, Big32s({0, 0x10000}));
        t.extra = {{FourCharCode("twdu"), Bytes{0, 1}}};
        return t;
    }()});
    // One word where kGood has two: a start value with no end value to interpolate to.
    Bytes badData = TweenSampleBytes({Describe(1, 3, Big32s({0}))});
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {{"empty", {}},     {"noise", Bytes(40, 0xA5)}, {"truncated", truncated},
                 {"lying size", lying}, {"short duration", shortDuration}, {"short data", badData}};
    for (const auto& c : cases) {
        std::vector<host::ReceivedInput> got;
        EXPECT_NE(PlayOne(c.bytes, 0, &got), noErr) << c.what;
        // Inputs may still be recorded for a broken sample, but none may carry a value.
        for (const auto& in : got) EXPECT_FALSE(in.hasValue) << c.what;
    }
}

TEST_F(Malformed, BrokenCompressedSamplesAnswerErrors) {
    Bytes good = CompressedSampleBytes(kGood);
    Bytes huge = good;
    huge[0] = 0x7F;   // claims to inflate to almost 2 GB
    Bytes smaller = good;
    // This edits the low byte of the size prefix, so it lowers the size only while that byte is at
    // least 8.
    smaller[3] = static_cast<uint8_t>(smaller[3] - 8);   // claims less than the stream makes
    Bytes garbled = good;
    // The XOR starts at 6 to keep the four-byte size and the two-byte zlib header intact. The
    // failure then comes from the deflate data itself and not from an early header check.
    for (size_t i = 6; i < garbled.size(); ++i) garbled[i] ^= 0x5A;
    // The three-byte case is shorter than the size prefix, and the last case pairs a good stream
    // with an unknown decompressor, so that only the lookup can fail.
    const struct {
        const char* what;
        Bytes bytes;
        OSType decompressor;
    } cases[] = {{"3 bytes", Bytes{0, 0, 1}, kDataDecompressorZlib},
                 {"huge size", huge, kDataDecompressorZlib},
                 {"size too small", smaller, kDataDecompressorZlib},
                 {"garbled stream", garbled, kDataDecompressorZlib},
                 {"no such decompressor", good, FourCharCode("none")}};
    for (const auto& c : cases) EXPECT_NE(PlayOne(c.bytes, c.decompressor, nullptr), noErr) << c.what;
}

TEST_F(Malformed, InputTablesWithBrokenEntriesFeedNothing) {
    Scene scene({{kGood, 600}});
    // 'subi' of two bytes: the input is passed over; the good one is fed.
    const Track r = scene.AddReceiver(2, {{1, 1}, {2, 1}});
    AtomContainer table = nullptr;
    ASSERT_EQ(MediaGetInputTable(TrackGetMedia(r), &table), 0);
    // Both inputs start out asking for tween 1. Only the 'in' atom of ID 2 is damaged, which
    // leaves input 1 as the control.
    const Atom second = AtomFindChildByID(table, kAtomRoot, 0x696E, 2, nullptr);
    const Atom subi = AtomFindChildByIndex(table, second, FourCharCode("subi"), 1, nullptr);
    const uint8_t two[2] = {0, 1};
    ASSERT_EQ(AtomSetData(table, subi, 2, two), 0);
    ASSERT_EQ(MediaSetInputTable(TrackGetMedia(r), table), 0);
    AtomContainerFree(table);
    scene.Play().IdlePass();
    std::vector<int32_t> fed;
    // Queued deliveries are filtered out so that the list holds just the live ones from the single
    // idle, and input 1 must appear in it exactly once.
    for (const auto& in : host::TakeReceivedInputs(scene.HandlerOf(r))) {
        if (!in.fromQueue) fed.push_back(in.inputIndex);
    }
    EXPECT_EQ(fed, std::vector<int32_t>{1});
}

TEST_F(Malformed, AnInputTableOfNoiseFeedsNothing) {
    Scene scene({{kGood, 600}});
    const Track r = scene.AddReceiver(1, {});
    Bytes noise(64, 0x33);
    // The first four bytes become a big-endian 64, the true length of the data. The size at the
    // front is therefore right, and it is the content after it that cannot be read as atoms.
    noise[0] = 0;
    noise[1] = 0;
    noise[2] = 0;
    noise[3] = 64;
    Handle h = nullptr;
    ASSERT_EQ(HandleFromBytes(noise.data(), &h, 64), 0);
    // The model keeps a copy only of a container it can read.
    MediaSetInputTable(TrackGetMedia(r), h);
    HandleFree(h);
    scene.Play().IdlePass();
    EXPECT_TRUE(host::TakeReceivedInputs(scene.HandlerOf(r)).empty());
}

TEST_F(Malformed, NoMemoryForTheSampleAnswersTheMemoryError) {
    Scene scene({{kGood, 600}});
    scene.AddReceiver(1, {{1, 1}});
    host::MoviePlayer& player = scene.Play();
    ComponentResult r = noErr;
    {
        // Calling the handler directly, without the player, keeps the failed first allocation
        // within the idle under test. The enclosing block ends the scope, so later allocations
        // succeed again.
        auto failing = host::AllocationFailureScope::Nth(1);
        uint32_t flags = 0;
        r = MediaHandlerIdle(scene.TweenHandler(), 10, 0, &flags, nullptr);
    }
    EXPECT_EQ(r, ErrOutOfMemory);
    // A second idle with memory available must succeed, which shows that the failed one did not
    // leave the handler stuck in its error.
    player.IdlePass();
    EXPECT_EQ(player.LastIdleResult(scene.tweenTrack()), noErr);
}

}  // namespace
}  // namespace tween_media_test
