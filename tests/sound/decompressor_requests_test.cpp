// The MPEG audio decompressor's requests other than the pull: its table,
// registration, the output format, 'cmfa' and 'wave' information, and what
// it passes on to its source.
#include <gtest/gtest.h>

#include <cstring>

#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "host/sound_hooks.h"
#include "platform/memory.h"
#include "tests/sound/sound_test_support.h"

namespace {

using namespace soundtest;

// The version is asked for before Attach, as that answer needs no source.
TEST(DecompressorTable, VersionAndRefusedSelectors) {
    Decompressor d;
    EXPECT_EQ(ComponentGetVersion(d.instance()), 0x0001000E);
    ASSERT_EQ(d.Attach(), noErr);
    // Refused even with a source that would answer them.
    for (int16_t selector : {int16_t(0), int16_t(256), int16_t(-6)}) {
        EXPECT_EQ(ComponentSendRequest(d.instance(), selector), ErrUnimplementedSelector) << selector;
    }
}

// The answer for a selector the decompressor handles itself is 1 with or without a source. For
// 257, which it only passes on, the answer is the source's own, so it changes from 0 to 1 at
// Attach. Code that asks before attaching must not keep the 0.
TEST(DecompressorTable, CanDoAsksTheSourceForWhatItForwards) {
    Decompressor d;
    for (int16_t own : {-5, -4, -3, -2, -1, 2, 4, 5, 259, 260, 262, 264}) {
        EXPECT_EQ(ComponentCanDo(d.instance(), own), 1) << own;
    }
    EXPECT_EQ(ComponentCanDo(d.instance(), 257), 0);   // no source yet
    ASSERT_EQ(d.Attach(), noErr);
    EXPECT_EQ(ComponentCanDo(d.instance(), 257), 1);   // the source answers it
    EXPECT_EQ(ComponentCanDo(d.instance(), 2), 1);
    EXPECT_EQ(ComponentCanDo(d.instance(), 7), 0);     // neither answers it
}

TEST(DecompressorTable, ForwardedRequestsReachTheSourceUnchanged) {
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    // Each request leaves two log entries: entry 0 is the call to the decompressor, entry 1 the
    // call it delegates to the source. Restarting the log for every selector keeps the delegated
    // call at index 1.
    for (int16_t selector : {1, 3, 257, 258, 261, 263}) {
        host::StartRequestLog();
        // Two different values are sent so that swapped parameters would show up as well as lost
        // ones.
        EXPECT_EQ(ComponentSendRequest(d.instance(), selector, uint32_t(11), uint32_t(22)), noErr);
        host::StopRequestLog();
        const auto log = host::TakeRequestLog();
        ASSERT_EQ(log.size(), 2u) << selector;
        EXPECT_EQ(log[1].target, d.source());
        EXPECT_TRUE(log[1].delegated);
        EXPECT_EQ(log[1].what, selector);
        EXPECT_EQ(log[1].params[0], 11u);
        EXPECT_EQ(log[1].params[1], 22u);
    }
}

// Registration answers 0 to be registered and 1 to decline. It takes three things together: an
// attribute query that succeeds, the attribute bit of value 8, and a version of at least 3.3.
TEST(DecompressorRegister, AsksTheSoundSystem) {
    RegisterSoundComponents();
    struct Case {
        const char* name;
        host::SoundSystemAnswers answers;
        ComponentResult expected;
    };
    // Each refused row breaks one condition and keeps the others good. Attributes of 7 set the
    // three bits below 8 but not 8 itself, while 8 | 1 shows that further bits do no harm. Version
    // 2.9 guards against comparing the minor number alone: its 9 is above 3, yet the major number
    // is too low.
    const Case cases[] = {
        {"capable 4.0", {0, 8, 0x04000000}, 0},
        {"capable 3.3", {0, 8 | 1, 0x03030000}, 0},
        {"3.2 is too old", {0, 8, 0x03020000}, 1},
        {"2.9 is too old", {0, 8, 0x02090000}, 1},
        {"no decompressor bit", {0, 7, 0x04000000}, 1},
        {"the attribute query fails", {-5551, 8, 0x04000000}, 1},
    };
    for (const Case& c : cases) {
        host::SoundSystemAnswersScope scope(c.answers);
        ComponentParameters p{};
        p.what = ComponentRequestRegister;
        EXPECT_EQ(Mp3DecompDispatch(&p, nullptr), c.expected) << c.name;
    }
}

TEST(DecompressorOpen, ReadsItsFormatAndMakesItsLock) {
    // The counter covers the whole process, so the checks compare with its value at the start
    // rather than with zero. The inner block closes the decompressor before the last comparison.
    const int locks = host::LiveSyncObjectCount();
    {
        Decompressor d;
        EXPECT_EQ(d.state()->format, kMpegFormat);
        EXPECT_EQ(d.state()->output.format, FourCharCode("sowt"));
        EXPECT_EQ(d.state()->output.sampleSize, 16);
        EXPECT_EQ(d.state()->requestedCount, 4608u);
        EXPECT_EQ(host::LiveSyncObjectCount(), locks + 1);
    }
    EXPECT_EQ(host::LiveSyncObjectCount(), locks);
}

// Open can fail at its first allocation or at the creation of its lock. Both must answer out of
// memory and give back what was made up to then, the half-open instance included.
TEST(DecompressorOpen, FailuresLeaveNothingBehind) {
    RegisterSoundComponents();
    const int handles = host::LiveHandleCount();
    const int instances = host::OpenInstanceCount();
    ComponentInstance ci = ComponentInstance::None;
    {
        // The scope makes the first allocation inside it fail. Its block ends before the lock
        // case, so that the next open meets only the failure it is meant to meet.
        auto fail = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("sdec"), kMpegFormat, &ci), ErrOutOfMemory);
    }
    host::SetSyncObjectNewFails(true);
    EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("sdec"), kMpegFormat, &ci), ErrOutOfMemory);
    // The switch stays on until it is reset, so the check between the two calls is an EXPECT: an
    // ASSERT would return early and leave every later lock creation failing.
    host::SetSyncObjectNewFails(false);
    EXPECT_EQ(host::LiveHandleCount(), handles);
    EXPECT_EQ(host::OpenInstanceCount(), instances);
}

TEST(DecompressorClose, ClosesItsSource) {
    const int instances = host::OpenInstanceCount();
    {
        Decompressor d;
        ASSERT_EQ(d.Attach(), noErr);
        // Two instances are added, the decompressor and the source it was given. Closing the
        // decompressor alone has to bring the count back, which means it owns the source from
        // Attach on.
        EXPECT_EQ(host::OpenInstanceCount(), instances + 2);
    }
    EXPECT_EQ(host::OpenInstanceCount(), instances);
}

// No output format request is sent here. The 'sowt', 16-bit record that open prepared is what the
// source is asked for during the attach, and the decoder exists once the attach has succeeded.
TEST(DecompressorAttach, AsksTheSourceForItsOutputRecord) {
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    host::SoundPacketSourceStatus status;
    ASSERT_TRUE(host::SoundPacketSourceGetStatus(d.source(), &status));
    EXPECT_EQ(status.requestedFormat.format, FourCharCode("sowt"));
    EXPECT_EQ(status.requestedFormat.sampleSize, 16);
    EXPECT_EQ(d.state()->sourceId, 7u);
    ASSERT_NE(d.state()->decoder, nullptr);
}

TEST(DecompressorAttach, ForgetsTheStreamParameters) {
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    ASSERT_EQ(d.SetWave(WaveList({})), noErr);
    EXPECT_EQ(d.state()->sampleRate, 44100);
    // Attaching again, even with the same source, puts rate and channels back to 0. Stream
    // parameters belong to one attachment, so the 'wave' information has to be set anew
    // afterwards.
    ASSERT_EQ(ComponentSendRequest(d.instance(), SoundRequestAttachSource, uint32_t(8), d.source()), noErr);
    EXPECT_EQ(d.state()->sampleRate, 0);
    EXPECT_EQ(d.state()->channels, 0);
    Handle wave = nullptr;
    // With no parameters there is nothing to build a list from. The request fails and leaves the
    // caller's handle null, so there is nothing to free.
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestGetInfo, uint32_t(8), kSoundInfoDecompressionAtoms, &wave),
              ErrBadParameter);
    EXPECT_EQ(wave, nullptr);
}

// A refusal is also an offer: the decompressor points the caller at its own output record, which
// still says what it can deliver. On success that pointer is left alone and the requested channel
// count is taken over.
TEST(DecompressorOutputFormat, AcceptsOnly16BitNativeSamples) {
    Decompressor d;
    struct Case {
        OSType format;
        int16_t sampleSize;
        ComponentResult expected;
    };
    for (const Case& c : {Case{FourCharCode("sowt"), 16, noErr}, Case{FourCharCode("sowt"), 8, ErrBadParameter},
                          Case{FourCharCode("twos"), 16, ErrBadParameter}}) {
        SoundBufferRecord requested{};
        requested.format = c.format;
        requested.sampleSize = c.sampleSize;
        requested.channels = 2;
        SoundBufferRecord* actual = nullptr;
        EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestSetOutputFormat, &requested, &actual), c.expected);
        // The count is written back into the caller's record whether or not the format is
        // accepted.
        EXPECT_EQ(requested.sampleCount, 4608u);
        if (c.expected != noErr) {
            // The pointer leads straight into the decompressor's state and is not a copy, so it is
            // good only while the instance is open.
            ASSERT_EQ(actual, &d.state()->output);
            EXPECT_EQ(actual->format, FourCharCode("sowt"));
            EXPECT_EQ(actual->sampleSize, 16);
        } else {
            EXPECT_EQ(actual, nullptr);
            EXPECT_EQ(d.state()->output.channels, 2);
        }
    }
}

struct GeometryCase {
    const char* name;
    WaveFields wave;
    int16_t kind;
    uint16_t samplesPerPacket;
    uint16_t bytesPerPacket;
    uint16_t bytesPerFrame;
};

TEST(DecompressorCompressionInfo, FromTheWaveInformation) {
    // A packet's size is samples per frame × bytes per second ÷ rate, rounded down: 1152 × 16000 /
    // 44100 gives 417, and 576 × 4000 / 22050 gives 104. A block size given in the wave fields
    // replaces it, as 500 does. Bytes per frame is that size times the channels, 834 for stereo.
    // Samples per packet count all channels for fixed streams (1152 × 2 = 2304) but one channel
    // for variable ones (1152), and grow with the frames in a block.
    const GeometryCase cases[] = {
        {"variable, 44100 stereo 128 kbit/s", {85, 2, 44100, 16000, 0x100, 0, 1}, -2, 1152, 417, 834},
        {"fixed, the same", {85, 2, 44100, 16000, 0, 0, 1}, -1, 2304, 417, 834},
        {"fixed, MPEG-2 22050 mono 32 kbit/s", {85, 1, 22050, 4000, 0, 0, 1}, -1, 576, 104, 104},
        {"two frames a block", {85, 1, 22050, 4000, 0, 0, 2}, -1, 1152, 208, 208},
        {"variable, two frames a block", {85, 2, 48000, 16000, 0x100, 0, 2}, -2, 2304, 768, 1536},
        {"a block size of its own", {85, 2, 48000, 16000, 0, 500, 1}, -1, 2304, 500, 1000},
        {"MPEG-2.5 8000 mono 8 kbit/s", {85, 1, 8000, 1000, 0, 0, 1}, -1, 576, 72, 72},
    };
    for (const GeometryCase& c : cases) {
        Decompressor d;
        ASSERT_EQ(d.Attach(), noErr);
        ASSERT_EQ(d.SetWave(WaveList(c.wave)), noErr) << c.name;
        CompressionInfoRecord info{};
        // The caller's record claims 40 bytes; the answer must set the size to the 20 that are
        // filled in.
        info.recordSize = 40;
        EXPECT_EQ(d.GetCompression(&info), noErr) << c.name;
        EXPECT_EQ(info.recordSize, 20) << c.name;
        EXPECT_EQ(info.format, kMpegFormat) << c.name;
        EXPECT_EQ(info.compressionKind, c.kind) << c.name;
        EXPECT_EQ(info.samplesPerPacket, c.samplesPerPacket) << c.name;
        EXPECT_EQ(info.bytesPerPacket, c.bytesPerPacket) << c.name;
        EXPECT_EQ(info.bytesPerFrame, c.bytesPerFrame) << c.name;
        EXPECT_EQ(info.bytesPerSample, 2) << c.name;
    }
}

// Without a source or a wave list, the answer is the one a fixed 44100 Hz stereo stream of 128
// kbit/s gets.
TEST(DecompressorCompressionInfo, DefaultsBeforeAnyWaveInformation) {
    Decompressor d;
    CompressionInfoRecord info{};
    info.recordSize = 20;
    EXPECT_EQ(d.GetCompression(&info), noErr);
    EXPECT_EQ(info.compressionKind, -1);
    EXPECT_EQ(info.samplesPerPacket, 2304);
    EXPECT_EQ(info.bytesPerPacket, 417);
    EXPECT_EQ(info.bytesPerFrame, 834);
    EXPECT_EQ(info.bytesPerSample, 2);
    // Set info 'cmfa' takes no part in decoding and answers 0.
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestSetInfo, uint32_t(0), kSoundInfoCompression, &info),
              noErr);
}

TEST(DecompressorWaveInfo, BuildsWhatItWasGiven) {
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    // Rate, channels, flags, block size and frames per block all differ from the usual case, so a
    // field that is dropped or filled from a default on the way back breaks the byte comparison.
    const WaveFields fields{85, 1, 22050, 4000, 0x100, 300, 2};
    const std::vector<uint8_t> list = WaveList(fields);
    // The 68 bytes are 12 for 'frma', 38 for the codec atom and 18 for 'enda' and the terminator.
    // The slices taken from such a list in the parse cases rely on this layout.
    ASSERT_EQ(list.size(), 68u);
    ASSERT_EQ(d.SetWave(list), noErr);
    Handle wave = nullptr;
    ASSERT_EQ(ComponentSendRequest(d.instance(), SoundRequestGetInfo, uint32_t(0), kSoundInfoDecompressionAtoms, &wave),
              noErr);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(HandleGetSize(wave), 68);
    EXPECT_EQ(std::vector<uint8_t>(*wave, *wave + 68), list);
    // The handle that get info returns belongs to the caller, who has to free it.
    HandleFree(wave);
}

TEST(DecompressorWaveInfo, BuildFailsWithoutMemory) {
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    ASSERT_EQ(d.SetWave(WaveList({})), noErr);
    Handle wave = nullptr;
    // The failure is set up after the list has been taken, so the first allocation it hits is the
    // one made for the answer.
    auto fail = host::AllocationFailureScope::Nth(1);
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestGetInfo, uint32_t(0), kSoundInfoDecompressionAtoms, &wave),
              ErrOutOfMemory);
    EXPECT_EQ(wave, nullptr);
}

struct ParseCase {
    const char* name;
    std::vector<uint8_t> list;
    ComponentResult expected;
    // Whether the stream parameters were stored, which is separate from the result: a list can be
    // refused after its codec atom has been taken.
    bool takesParameters;
};

// Copies count bytes from offset from, with no bounds check; the caller keeps the range inside the
// list.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& list, size_t from, size_t count) {
    return std::vector<uint8_t>(list.begin() + from, list.begin() + from + count);
}

TEST(DecompressorWaveInfo, ParseAnswersTheCodesOfTheRules) {
    const auto good = WaveList({85, 1, 22050, 4000, 0, 0, 1});
    // Offset 8 skips the size and type of the first atom and leaves its four-byte format. The
    // codec atom's payload starts at 20, after 12 bytes of 'frma' and another 8-byte header.
    const auto frma = Atom(12, FourCharCode("frma"), Payload(good, 8, 4));
    // The WAVE header as an importer may copy it from a file: 20 bytes, too
    // short for the fields the decompressor reads. Read past its end, the
    // next atom's header would give flags, 417-byte packets of one frame.
    const auto shortWave = Atom(28, kMpegFormat, Payload(good, 20, 20));
    // The type is chosen for its bytes. Read as little-endian fields, A1 01 is 0x01A1, or 417, and
    // 01 00 is 1, so a parser that ran past the short atom would find believable values and accept
    // the list.
    const auto lookalike = Atom(8, 0xA1010100);
    // One byte short: past its end, the terminator's first byte would
    // complete one frame a block.
    const auto oneByteShort = Atom(35, kMpegFormat, Payload(good, 20, 27));
    // One variable serves all the rows. Each comma expression resets it, changes a single field
    // and yields the result, so no change carries over from the row before.
    WaveFields f;
    // The 'enda' row is the one refusal that still leaves parameters behind, since the codec atom
    // ahead of it was already taken. Packet sizes are accepted up to 6144 and refused from 6145.
    // The limit holds for computed sizes too: twenty frames of 417 bytes make 8340. The last row
    // has neither 'frma' nor 'enda' and is still accepted.
    const ParseCase cases[] = {
        {"a good list", good, noErr, true},
        {"first atom of size 4", AtomList({Atom(4, kMpegFormat)}), ErrBadAtomSize, false},
        {"'frma' of another format", WaveList({}, FourCharCode("NVOX")), ErrFormatMismatch, false},
        {"tag 80", WaveList((f = {}, f.tag = 80, f)), ErrBadParameter, false},
        {"'enda' of 1", WaveList((f = {}, f.endian = 1, f)), ErrBadParameter, true},
        {"a codec atom too short for its fields", AtomList({frma, shortWave, lookalike}), ErrBadParameter, false},
        {"a codec atom one byte short", AtomList({frma, oneByteShort}), ErrBadParameter, false},
        {"a codec atom too short for its tag", AtomList({frma, Atom(9, kMpegFormat, {85})}), ErrBadParameter, false},
        {"an 'enda' too short for its value", AtomList({Atom(9, FourCharCode("enda"), {0})}), ErrBadParameter, false},
        {"a 'frma' too short for a format", AtomList({Atom(8, FourCharCode("frma"))}), ErrBadParameter, false},
        {"no channels", WaveList((f = {}, f.channels = 0, f)), ErrBadParameter, false},
        {"three channels", WaveList((f = {}, f.channels = 3, f)), ErrBadParameter, false},
        {"a rate MPEG audio does not have", WaveList((f = {}, f.sampleRate = 44000, f)), ErrBadParameter, false},
        {"no bit rate and no block size", WaveList((f = {}, f.averageBytesPerSecond = 0, f)), ErrBadParameter, false},
        {"packets of 7 bytes", WaveList((f = {}, f.blockSize = 7, f)), ErrBadParameter, false},
        {"packets as large as the ring", WaveList((f = {}, f.blockSize = 8192, f)), ErrBadParameter, false},
        {"packets the ring cannot always take", WaveList((f = {}, f.blockSize = 6145, f)), ErrBadParameter, false},
        {"the largest packets it takes", WaveList((f = {}, f.blockSize = 6144, f)), noErr, true},
        {"twenty frames of 417 bytes a block", WaveList((f = {}, f.framesPerBlock = 20, f)), ErrBadParameter, false},
        {"no frames a block", WaveList((f = {}, f.framesPerBlock = 0, f)), ErrBadParameter, false},
        {"unknown atoms are skipped", AtomList({Atom(16, FourCharCode("junk"), std::vector<uint8_t>(8, 0xFF)),
                                                Payload(good, 12, 38)}), noErr, true},
    };
    for (const ParseCase& c : cases) {
        Decompressor d;
        ASSERT_EQ(d.Attach(), noErr);
        EXPECT_EQ(d.SetWave(c.list), c.expected) << c.name;
        // Attach clears the rate, so a nonzero value can only come from this list.
        EXPECT_EQ(d.state()->sampleRate != 0, c.takesParameters) << c.name;
        // Refusals return from the middle of the parse, so every one of those exits has to release
        // the lock.
        EXPECT_FALSE(host::AnySyncObjectHeld()) << c.name;
    }
}

TEST(DecompressorWaveInfo, TheEndianValueIsReadUnderTheLock) {
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    const uint64_t before = host::SyncObjectEnterCount();
    ASSERT_EQ(d.SetWave(WaveList({})), noErr);
    // One entry for the whole list: a second would mean that the lock was also taken for some
    // other step.
    EXPECT_EQ(host::SyncObjectEnterCount(), before + 1);
    EXPECT_FALSE(host::AnySyncObjectHeld());
}

// A selector the decompressor does not know is an error of its own while no source is attached.
// Afterwards the source decides, and its answer, error included, comes back to the caller.
TEST(DecompressorInfo, OtherSelectorsGoToTheSource) {
    Decompressor d;
    uint32_t word = 0;
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestGetInfo, uint32_t(1), FourCharCode("xxxx"), &word),
              ErrUnknownInfoSelector);
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestSetInfo, uint32_t(1), FourCharCode("xxxx"), &word),
              ErrUnknownInfoSelector);
    ASSERT_EQ(d.Attach(), noErr);
    word = 0x1234;
    host::StartRequestLog();
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestSetInfo, uint32_t(5), FourCharCode("xxxx"), &word), noErr);
    // Clearing the word makes sure the 0x1234 read below comes from the source and is not left
    // over from the set.
    word = 0;
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestGetInfo, uint32_t(5), FourCharCode("xxxx"), &word), noErr);
    host::StopRequestLog();
    EXPECT_EQ(word, 0x1234u);
    const auto log = host::TakeRequestLog();
    ASSERT_EQ(log.size(), 4u);
    // Entries 0 and 2 are the calls to the decompressor, 1 and 3 those passed on. The third
    // parameter must be the caller's own address, so the source writes directly into word.
    for (size_t i : {size_t(1), size_t(3)}) {
        EXPECT_EQ(log[i].target, d.source());
        EXPECT_EQ(log[i].params[0], 5u);
        EXPECT_EQ(log[i].params[1], FourCharCode("xxxx"));
        EXPECT_EQ(log[i].params[2], reinterpret_cast<uintptr_t>(&word));
    }
    EXPECT_EQ(log[1].what, SoundRequestSetInfo);
    EXPECT_EQ(log[3].what, SoundRequestGetInfo);
    // The source does not know this one.
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestGetInfo, uint32_t(5), FourCharCode("yyyy"), &word),
              ErrUnknownInfoSelector);
}

// The log shows that the parameters arrive as sent, pointers included, and the source's counters
// show that each request was carried out exactly once.
TEST(DecompressorStopAndStart, ForwardWithTheSameParameters) {
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    int token = 0;
    host::StartRequestLog();
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestStop, int16_t(3), &token), noErr);
    EXPECT_EQ(ComponentSendRequest(d.instance(), SoundRequestStartBuffer, uint32_t(9), &token, uint32_t(77)), noErr);
    host::StopRequestLog();
    const auto log = host::TakeRequestLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].what, SoundRequestStop);
    EXPECT_EQ(log[1].target, d.source());
    EXPECT_EQ(log[1].params[0], 3u);
    EXPECT_EQ(log[1].params[1], reinterpret_cast<uintptr_t>(&token));
    EXPECT_EQ(log[3].what, SoundRequestStartBuffer);
    EXPECT_EQ(log[3].params[0], 9u);
    EXPECT_EQ(log[3].params[1], reinterpret_cast<uintptr_t>(&token));
    EXPECT_EQ(log[3].params[2], 77u);
    host::SoundPacketSourceStatus status;
    ASSERT_TRUE(host::SoundPacketSourceGetStatus(d.source(), &status));
    EXPECT_EQ(status.stops, 1);
    EXPECT_EQ(status.startBuffers, 1);
}

}  // namespace
