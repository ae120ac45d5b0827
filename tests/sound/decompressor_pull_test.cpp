// Pulling decoded sound from the MPEG audio decompressor: records handed
// through, both pull modes against a direct decode of the same bytes, taking
// packets from the end, gap packets, and what bad geometry or a bad source
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio/mpeg/mp3_huffman.h"
#include "audio/mpeg/mpeg_header.h"

#include "tests/sound/sound_test_support.h"

namespace {

using namespace soundtest;
using host::SoundSourceBuffer;
using host::SoundSourceScript;

// The first eight bytes of a gap packet. WithGaps writes it at the start of a lost frame, and the
// tests expect a synthesised frame to be decoded in that place.
constexpr uint8_t kGapMarker[8] = {'A', 'C', 'M', 0, 'c', 'r', 'c', 0};

// The 48 kHz stream's frames are 384 bytes; a fixed-size packet holds one
// frame per channel.
constexpr uint32_t kFrameBytes48k = 384;

// The block size is left at 0, so the frame size has to come from the byte rate: 16000 bytes a
// second * 1152 samples / 48000 Hz = 384 bytes, the value of kFrameBytes48k.
WaveFields Stereo48k(uint32_t flags = 0) { return {85, 2, 48000, 16000, flags, 0, 1}; }

SoundSourceScript Script(OSType format, int16_t channels, uint32_t rateHz) {
    SoundSourceScript s;
    s.format = format;
    s.channels = channels;
    // The record's rate is 16.16 fixed point. 48000 << 16 still fits an unsigned 32-bit value; a
    // rate of 65536 Hz or more would not.
    s.sampleRate = rateHz << 16;
    return s;
}

// A decompressor configured by `wave` whose source serves `buffers`.
struct Playing {
    Decompressor d;
    // Uses EXPECT because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor. A failed step here is reported, but the test goes on.
    Playing(const WaveFields& wave, SoundSourceScript script) {
        EXPECT_EQ(d.Attach(), noErr);
        EXPECT_EQ(d.SetWave(WaveList(wave)), noErr);
        d.Load(std::move(script));
    }
};

// Cuts the stream by the packet geometry that `d` itself reports, so `d` must already be attached
// and have been given the same `wave`. The stream must divide into whole packets, or the leftover
// check fails.
SoundSourceScript FixedScript(const std::vector<uint8_t>& stream, const WaveFields& wave, uint32_t packetsPerBuffer,
                              Decompressor& d) {
    CompressionInfoRecord info{};
    EXPECT_EQ(d.GetCompression(&info), noErr);
    SoundSourceScript s = Script(kMpegFormat, static_cast<int16_t>(wave.channels), wave.sampleRate);
    size_t leftover = 0;
    s.buffers = host::FixedPacketBuffers(stream.data(), stream.size(), info, packetsPerBuffer, &leftover);
    EXPECT_EQ(leftover, 0u);
    return s;
}

std::vector<int16_t> PlayFixed(const std::vector<uint8_t>& stream, const WaveFields& wave, uint32_t packetsPerBuffer,
                               uint32_t extraFlags = 0) {
    Decompressor d;
    EXPECT_EQ(d.Attach(), noErr);
    EXPECT_EQ(d.SetWave(WaveList(wave)), noErr);
    SoundSourceScript s = FixedScript(stream, wave, packetsPerBuffer, d);
    // Every buffer gets the flags, so kSoundBufferFromEnd, for example, changes the packet order
    // within each buffer but not the order of the buffers.
    for (SoundSourceBuffer& b : s.buffers) b.extraFlags = extraFlags;
    d.Load(std::move(s));
    return d.PullAll();
}

// Serves the bytes cut at `sizes`, whether or not those cuts fall between frames. `wave` must ask
// for variable-size packets, as the flags of the callers do.
std::vector<int16_t> PlayVariable(const std::vector<uint8_t>& stream, const WaveFields& wave,
                                  const std::vector<uint32_t>& sizes) {
    SoundSourceScript s = Script(kMpegFormat, static_cast<int16_t>(wave.channels), wave.sampleRate);
    s.buffers = host::VariablePacketBuffers(stream.data(), stream.size(), sizes, 1152, nullptr);
    s.extendedEnd = true;
    Playing p(wave, std::move(s));
    return p.d.PullAll();
}

// Rounds the count up and gives the last piece its full size too: 250 bytes in pieces of 100
// become three entries that add up to 300. Callers rely on the buffers being cut off at the end of
// the stream.
std::vector<uint32_t> Pieces(size_t total, uint32_t piece) {
    return std::vector<uint32_t>((total + piece - 1) / piece, piece);
}

TEST(DecompressorPull, HandsThroughDecodedSoundUnchanged) {
    SoundSourceScript s = Script(FourCharCode("sowt"), 2, 44100);
    SoundSourceBuffer b;
    // One sample of 16-bit stereo is four bytes.
    b.bytes = {1, 2, 3, 4};
    b.sampleCount = 1;
    s.buffers = {b, b};
    Playing p({}, std::move(s));
    SoundBufferRecord* record = nullptr;
    ASSERT_EQ(p.d.Pull(&record), noErr);
    ASSERT_NE(record, nullptr);
    // The answer is a record other than the decompressor's own output, which shows that the sound
    // was not copied through the decoding path.
    EXPECT_NE(record, &p.d.state()->output);
    EXPECT_EQ(record->format, FourCharCode("sowt"));
    EXPECT_EQ(record->sampleCount, 1u);
    EXPECT_EQ(std::memcmp(record->data, b.bytes.data(), 4), 0);
    // Nothing is kept back after a record is handed through. If it were, the next pull would work
    // on the old buffer instead of asking the source, and the served count below would stay at 1.
    EXPECT_EQ(p.d.state()->current, nullptr);
    // The next pull takes the source's next buffer.
    ASSERT_EQ(p.d.Pull(&record), noErr);
    host::SoundPacketSourceStatus status;
    host::SoundPacketSourceGetStatus(p.d.source(), &status);
    EXPECT_EQ(status.served, 2u);
}

TEST(DecompressorPull, HandsThroughARecordWithoutData) {
    // The format is the compressed one, so only the missing data can make the decompressor hand
    // this record through instead of decoding it.
    SoundSourceScript s = Script(kMpegFormat, 2, 44100);
    SoundSourceBuffer b;
    b.noData = true;
    b.sampleCount = 2304;
    s.buffers = {b};
    Playing p({}, std::move(s));
    SoundBufferRecord* record = nullptr;
    ASSERT_EQ(p.d.Pull(&record), noErr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->data, nullptr);
    EXPECT_EQ(record->format, kMpegFormat);
}

TEST(DecompressorPull, ASourceErrorIsAnsweredAsItIs) {
    SoundSourceScript s = Script(kMpegFormat, 2, 44100);
    SoundSourceBuffer b;
    // An arbitrary code that must come back unchanged, with no record beside it.
    b.pullResult = -1234;
    s.buffers = {b};
    Playing p({}, std::move(s));
    SoundBufferRecord* record = nullptr;
    EXPECT_EQ(p.d.Pull(&record), -1234);
    EXPECT_EQ(record, nullptr);
}

// No wave list is set here, so the packet geometry is unknown although the buffer holds real
// frames. The pulls must answer noErr with an empty output record of the decompressor's own, not
// an error and not the compressed buffer.
TEST(DecompressorPull, BeforeTheStreamIsKnownDeliversNothing) {
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    SoundSourceScript s = Script(kMpegFormat, 2, 48000);
    SoundSourceBuffer b;
    b.bytes = stream;
    b.sampleCount = 2304 * 13;
    s.buffers = {b};
    d.Load(std::move(s));
    for (int i = 0; i < 3; ++i) {
        SoundBufferRecord* record = nullptr;
        ASSERT_EQ(d.Pull(&record), noErr);
        ASSERT_EQ(record, &d.state()->output);
        EXPECT_EQ(record->sampleCount, 0u);
    }
}

TEST(DecompressorPull, VariableSizePacketsDecodeLikeTheStream) {
    const auto stream = ReadFile(MpegDataPath("sweep-44k-stereo-cbr128.mp3"));
    const auto expected = DirectDecode(stream);
    const WaveFields wave{85, 2, 44100, 16000, 0x100, 0, 1};
    EXPECT_EQ(PlayVariable(stream, wave, FrameSizes(stream)), expected);
    // The bytes need not be cut at frames.
    EXPECT_EQ(PlayVariable(stream, wave, Pieces(stream.size(), 100)), expected);
    // At 16000 bytes a second a 44100 Hz frame is about 418 bytes. A 100-byte piece is thus only
    // part of a frame, while one of 3000 bytes holds about seven, so frames have to be joined
    // across buffers and several taken from one.
    EXPECT_EQ(PlayVariable(stream, wave, Pieces(stream.size(), 3000)), expected);
}

TEST(DecompressorPull, VariableSizeCountsWhatWasDecoded) {
    // The 'wave' information claims 22050 Hz (576 samples a frame) for a
    // stream of 44100 Hz frames: the records still announce exactly the
    // samples decoded.
    const auto stream = ReadFile(MpegDataPath("sweep-44k-stereo-cbr128.mp3"));
    const WaveFields wave{85, 2, 22050, 16000, 0x100, 0, 1};
    // Counting 576 samples a frame would announce half of each 1152-sample frame, and PullAll
    // would then come out short of the direct decode.
    EXPECT_EQ(PlayVariable(stream, wave, FrameSizes(stream)), DirectDecode(stream));
}

TEST(DecompressorPull, VariableSizeWithMoreFramesABlockThanTheBufferHolds) {
    // Nine frames a block would need 41472 bytes of output: each pull stops
    // when the 36864-byte buffer cannot take another frame.
    const auto stream = ReadFile(MpegDataPath("sweep-44k-stereo-cbr128.mp3"));
    const WaveFields wave{85, 2, 44100, 16000, 0x100, 500, 9};
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    ASSERT_EQ(d.SetWave(WaveList(wave)), noErr);
    SoundSourceScript s = Script(kMpegFormat, 2, 44100);
    // The whole stream is a single packet, so the input that one pull leaves undecoded must be
    // kept for the pulls that follow.
    s.buffers = host::VariablePacketBuffers(stream.data(), stream.size(), {uint32_t(stream.size())}, 1152 * 9, nullptr);
    s.extendedEnd = true;
    d.Load(std::move(s));
    std::vector<int16_t> out;
    for (int i = 0; i < 1000; ++i) {
        SoundBufferRecord* record = nullptr;
        ASSERT_EQ(d.Pull(&record), noErr);
        // A stereo frame of 16-bit samples is 1152 * 4 = 4608 bytes, and 36864 / 4608 = 8 frames
        // fit.
        ASSERT_LE(record->sampleCount, 8u * 1152u);
        const auto* pcm = reinterpret_cast<const int16_t*>(record->data);
        out.insert(out.end(), pcm, pcm + record->sampleCount * 2);
        host::SoundPacketSourceStatus status;
        host::SoundPacketSourceGetStatus(d.source(), &status);
        // Both conditions are needed: the source may have nothing more while input already taken
        // still gives sound, and an empty record may come before the source has ended. The loop
        // bound keeps a stalled decoder from hanging the test.
        if (status.ended && record->sampleCount == 0) break;
    }
    EXPECT_EQ(out, DirectDecode(stream));
}

TEST(DecompressorPull, FixedSizePacketsDecodeLikeTheStream) {
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    const auto expected = DirectDecode(stream);
    EXPECT_EQ(PlayFixed(stream, Stereo48k(), 1), expected);
    // With five packets in a buffer the decompressor has to hold its place in the buffer from one
    // pull to the next, which one packet a buffer never asks of it.
    EXPECT_EQ(PlayFixed(stream, Stereo48k(), 5), expected);
    // Ties the direct decode itself to stored samples, from which it differs by one step at most,
    // so that both paths being wrong in the same way would still show.
    EXPECT_EQ(MaxDifference(expected, AsInt16(ReadFile(SoundDataPath("stereo-48k-cbr128.s16")))), 1);
}

TEST(DecompressorPull, FixedSizeMonoPackets) {
    // 8000 Hz MPEG-2.5 mono at 8 kbit/s: frames of 72 bytes, no padding.
    const auto stream = ReadFile(MpegDataPath("tone-8k-mono-mpeg25.mp3"));
    // 1000 bytes a second * 576 samples / 8000 Hz = 72 bytes. In mono a packet is that one frame,
    // so each buffer here holds 216 bytes.
    const auto out = PlayFixed(stream, {85, 1, 8000, 1000, 0, 0, 1}, 3);
    EXPECT_EQ(out, DirectDecode(stream));
    EXPECT_LE(MaxDifference(out, AsInt16(ReadFile(MpegDataPath("tone-8k-mono-mpeg25.s16")))), 1);
}

// Builds the stream that decoding from the end should amount to. With four packets a buffer,
// packets 0 1 2 3 4 5 6 7 are expected as 3 2 1 0 7 6 5 4. The two frames inside each 768-byte
// packet keep their order.
TEST(DecompressorPull, FromTheEndTakesEachBuffersPacketsLastFirst) {
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    const uint32_t packetsPerBuffer = 4;
    const size_t packetBytes = 2 * kFrameBytes48k;
    std::vector<uint8_t> reordered;
    const size_t packets = stream.size() / packetBytes;
    for (size_t first = 0; first < packets; first += packetsPerBuffer) {
        // The last buffer may hold fewer than four packets, and reversal then starts from the last
        // one it has.
        const size_t n = std::min<size_t>(packetsPerBuffer, packets - first);
        for (size_t k = n; k-- > 0;) {
            const auto at = stream.begin() + (first + k) * packetBytes;
            reordered.insert(reordered.end(), at, at + packetBytes);
        }
    }
    EXPECT_EQ(PlayFixed(stream, Stereo48k(), packetsPerBuffer, kSoundBufferFromEnd), DirectDecode(reordered));
}

// Works on its own copy and keeps the length, so packet boundaries stay where they were. Each
// listed frame must lie wholly inside the stream.
std::vector<uint8_t> WithGaps(std::vector<uint8_t> stream, uint32_t frameBytes, const std::vector<size_t>& frames) {
    for (size_t f : frames) {
        // Overwrites the whole frame so that none of the lost sound is left to decode. A frame's
        // sync word starts with 0xFF, so none can begin within the fill.
        std::fill(stream.begin() + f * frameBytes, stream.begin() + (f + 1) * frameBytes, 0xEE);
        std::memcpy(&stream[f * frameBytes], kGapMarker, sizeof kGapMarker);
    }
    return stream;
}

// The same stream with the synthesised frame in place of each gap packet.
std::vector<uint8_t> WithSynthesisedFrames(const std::vector<uint8_t>& stream, uint32_t frameBytes,
                                           const std::vector<size_t>& frames, uint32_t rate, int channels) {
    std::vector<uint8_t> out;
    // The frames must all be `frameBytes` long: this steps by a fixed size, and a partial frame at
    // the end would be copied past the end of the stream.
    for (size_t f = 0; f * frameBytes < stream.size(); ++f) {
        if (std::find(frames.begin(), frames.end(), f) != frames.end()) {
            uint8_t frame[mp3dec::kSynthesisedFrameBytes];
            const uint32_t n = mp3dec::BuildSynthesisedFrame(rate, channels, frame);
            // The synthesised frame may be shorter than the one it replaces, 96 bytes instead of
            // 384 at 48000 Hz stereo. What stays the same is the number of samples it decodes to.
            out.insert(out.end(), frame, frame + n);
        } else {
            out.insert(out.end(), stream.begin() + f * frameBytes, stream.begin() + (f + 1) * frameBytes);
        }
    }
    return out;
}

TEST(DecompressorPull, GapPacketsAreConcealed) {
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    // Two frames make a packet of the record, so frames 3, 11 and 25 are lost from the second half
    // of a packet and frame 4 from the first half. Frames 3 and 4 are also a gap that runs across
    // two buffers.
    const std::vector<size_t> lost = {3, 4, 11, 25};
    const auto out = PlayFixed(WithGaps(stream, kFrameBytes48k, lost), Stereo48k(), 1);
    // Every lost frame is filled: the sound keeps its length.
    EXPECT_EQ(out.size(), DirectDecode(stream).size());
    // The whole output is compared, not just the lost frames, because Layer III carries state from
    // frame to frame and a gap changes the sound after it as well.
    EXPECT_EQ(out, DirectDecode(WithSynthesisedFrames(stream, kFrameBytes48k, lost, 48000, 2)));
}

TEST(DecompressorPull, AGapPacketStandsForEveryFrameOfItsBlock) {
    // 44100 Hz stereo, two frames a block: packets of 834 bytes, two to a
    // packet of the record. Two gap packets give four concealed frames.
    const WaveFields wave{85, 2, 44100, 16000, 0, 0, 2};
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    ASSERT_EQ(d.SetWave(WaveList(wave)), noErr);
    CompressionInfoRecord info{};
    ASSERT_EQ(d.GetCompression(&info), noErr);
    // One frame is 16000 * 1152 / 44100 = 417.96, cut to 417 bytes, and two make 834. Doubling
    // before cutting would give 835 and shift every packet after the first.
    ASSERT_EQ(info.bytesPerPacket, 834);
    ASSERT_EQ(info.bytesPerFrame, 1668);
    std::vector<uint8_t> gaps(1668, 0);
    std::memcpy(&gaps[0], kGapMarker, sizeof kGapMarker);
    std::memcpy(&gaps[834], kGapMarker, sizeof kGapMarker);
    SoundSourceScript s = Script(kMpegFormat, 2, 44100);
    // One packet of the record is 1668 bytes, so a single buffer carries both gap packets.
    s.buffers = host::FixedPacketBuffers(gaps.data(), gaps.size(), info, 1, nullptr);
    d.Load(std::move(s));
    EXPECT_EQ(d.PullAll().size(), 4u * 1152u * 2u);
}

TEST(DecompressorPull, GapPacketsInMonoStreams) {
    const auto stream = ReadFile(MpegDataPath("tone-8k-mono-mpeg25.mp3"));
    // Frame 0 is lost before any real frame has been decoded, so rate and channels for its
    // replacement can only come from the wave list. With two 72-byte packets a buffer, frame 7
    // ends one buffer and frames 8 and 9 fill the whole of the next.
    const std::vector<size_t> lost = {0, 7, 8, 9};
    const WaveFields wave{85, 1, 8000, 1000, 0, 0, 1};
    const auto out = PlayFixed(WithGaps(stream, 72, lost), wave, 2);
    EXPECT_EQ(out.size(), DirectDecode(stream).size());
    EXPECT_EQ(out, DirectDecode(WithSynthesisedFrames(stream, 72, lost, 8000, 1)));
}

TEST(DecompressorPull, AByteCountBoundsThePacketsTaken) {
    // The record claims ten packets and holds three.
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    ASSERT_EQ(d.SetWave(WaveList(Stereo48k())), noErr);
    SoundSourceScript s = Script(kMpegFormat, 2, 48000);
    SoundSourceBuffer b;
    // Three packets are 3 * 768 = 2304 bytes, while the sample count below claims 23040 samples,
    // or ten packets. Taking the claim at its word would read past the end of the bytes.
    b.bytes.assign(stream.begin(), stream.begin() + 3 * 2 * kFrameBytes48k);
    b.sampleCount = 10 * 2304;
    b.extended = true;
    s.buffers = {b};
    d.Load(std::move(s));
    const auto out = d.PullAll();
    EXPECT_EQ(out, DirectDecode(b.bytes));
}

TEST(DecompressorPull, ARecordWithoutChannelsUsesTheStreams) {
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    ASSERT_EQ(d.SetWave(WaveList(Stereo48k())), noErr);
    SoundSourceScript s = FixedScript(stream, Stereo48k(), 1, d);
    // Cleared after FixedScript, which sets the count from the wave fields. The packets themselves
    // are still cut for stereo.
    s.channels = 0;
    d.Load(std::move(s));
    EXPECT_EQ(d.PullAll(), DirectDecode(stream));
    EXPECT_EQ(d.state()->output.channels, 2);
}

// The source's record may claim another channel count than the stream has:
// the output says what the frames hold, and gap frames are built like the
// stream's own frames.
TEST(DecompressorPull, TheOutputIsLabelledWithTheStreamsChannels) {
    const auto stereo = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    const auto mono = ReadFile(MpegDataPath("tone-8k-mono-mpeg25.mp3"));
    // Selects variable-size packets, and below also decides how each case's source is built.
    const uint32_t vbr = mp3dec::kWaveFlagVariableBitRate;
    const WaveFields mono8k{85, 1, 8000, 1000, 0, 0, 1};
    const WaveFields mono8kVbr{85, 1, 8000, 1000, vbr, 0, 1};
    struct Case {
        const char* name;
        const std::vector<uint8_t>* stream;
        WaveFields wave;
        int16_t recordChannels;
        // The lists take in the very first frame, when no decoded frame can yet tell the channel
        // count, and both halves of a stereo packet.
        std::vector<size_t> lost;   // gap packets, fixed-size mode only
        uint32_t frameBytes;
    };
    const Case cases[] = {
        {"stereo packets under a mono record", &stereo, Stereo48k(), 1, {}, kFrameBytes48k},
        {"stereo packets of variable size under a mono record", &stereo, Stereo48k(vbr), 1, {}, 0},
        {"mono packets under a stereo record", &mono, mono8k, 2, {}, 72},
        {"mono packets of variable size under a stereo record", &mono, mono8kVbr, 2, {}, 0},
        {"gaps in a stereo stream under a mono record", &stereo, Stereo48k(), 1, {0, 3, 4, 11}, kFrameBytes48k},
        {"gaps in a mono stream under a stereo record", &mono, mono8k, 2, {0, 7, 8}, 72},
    };
    for (const Case& c : cases) {
        // Variable cases feed one frame at a time and leave `frameBytes` at 0, because nothing on
        // that path reads it.
        const bool variable = (c.wave.waveFlags & vbr) != 0;
        Decompressor d;
        ASSERT_EQ(d.Attach(), noErr);
        ASSERT_EQ(d.SetWave(WaveList(c.wave)), noErr);
        SoundSourceScript s;
        if (variable) {
            s = Script(kMpegFormat, c.recordChannels, c.wave.sampleRate);
            s.buffers = host::VariablePacketBuffers(c.stream->data(), c.stream->size(), FrameSizes(*c.stream), 1152,
                                                    nullptr);
            s.extendedEnd = true;
        } else {
            s = FixedScript(WithGaps(*c.stream, c.frameBytes, c.lost), c.wave, 1, d);
            // The false channel count is set only now, so it affects the label on the record and
            // not the size of the packets cut from the stream.
            s.channels = c.recordChannels;
        }
        d.Load(std::move(s));
        std::vector<int16_t> out;
        for (int i = 0; i < 1000; ++i) {
            SoundBufferRecord* record = nullptr;
            ASSERT_EQ(d.Pull(&record), noErr) << c.name;
            // The label is checked only on records that hold sound.
            if (record->sampleCount != 0) {
                ASSERT_EQ(record->channels, int16_t(c.wave.channels)) << c.name;
                const auto* pcm = reinterpret_cast<const int16_t*>(record->data);
                // Counts by the stream's channels. With the record's false count, stereo output
                // would lose half its samples and mono output would be read past its end.
                out.insert(out.end(), pcm, pcm + size_t(record->sampleCount) * c.wave.channels);
            }
            host::SoundPacketSourceStatus status;
            host::SoundPacketSourceGetStatus(d.source(), &status);
            if (status.ended && record->sampleCount == 0) break;
        }
        // Cases without gaps must decode like the untouched stream. The others must match one
        // whose lost frames were built with the stream's own rate and channels, not the record's.
        const std::vector<uint8_t> expected =
            c.lost.empty() ? *c.stream
                           : WithSynthesisedFrames(*c.stream, c.frameBytes, c.lost, c.wave.sampleRate, c.wave.channels);
        EXPECT_EQ(out, DirectDecode(expected)) << c.name;
    }
}

TEST(DecompressorPull, ARemainderSmallerThanAPacketIsPassedOver) {
    // A sample count that is not a whole number of packets must not hold
    // the buffer forever.
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    ASSERT_EQ(d.SetWave(WaveList(Stereo48k())), noErr);
    SoundSourceScript s = FixedScript(stream, Stereo48k(), 2, d);
    // Each buffer now claims two packets and 100 samples, 4708 in all, and the last 100 are less
    // than the 2304 that make a packet.
    for (SoundSourceBuffer& b : s.buffers) b.sampleCount += 100;
    d.Load(std::move(s));
    // The limit on pulls ends the test if a buffer is never let go.
    EXPECT_EQ(d.PullAll(200), DirectDecode(stream));
}

TEST(DecompressorPull, StopStartsOverFromFreshInput) {
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    ASSERT_EQ(d.SetWave(WaveList(Stereo48k())), noErr);
    d.Load(FixedScript(stream, Stereo48k(), 1, d));
    std::vector<int16_t> first;
    // One packet a buffer and five pulls leave the decoder well into the stream, with both
    // carried-over decoding state and a position in the source for the stop to clear.
    for (int i = 0; i < 5; ++i) {
        SoundBufferRecord* record = nullptr;
        ASSERT_EQ(d.Pull(&record), noErr);
        const auto* pcm = reinterpret_cast<const int16_t*>(record->data);
        first.insert(first.end(), pcm, pcm + record->sampleCount * 2);
    }
    ASSERT_EQ(ComponentSendRequest(d.instance(), SoundRequestStop, int16_t(0), static_cast<void*>(nullptr)), noErr);
    // Matching the decode of the whole stream shows that the source starts from its first buffer
    // again and that no sound from before the stop leaks into the first frames.
    const auto again = d.PullAll();
    ASSERT_GE(again.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), again.begin()));
    EXPECT_EQ(again, DirectDecode(stream));
}

// Changes the wave list after six pulls. An equivalent list must not disturb the sound, and
// neither must one that is turned down: the settings in force before it have to stay. Only a list
// that really changes the packet size may alter what follows.
TEST(DecompressorPull, ANewWaveListMidStreamPlaysOn) {
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    const auto expected = DirectDecode(stream);
    struct Case {
        const char* name;
        std::vector<uint8_t> list;
        ComponentResult answer;
        bool sameSound;
    };
    WaveFields ownBlockSize = Stereo48k();
    ownBlockSize.blockSize = kFrameBytes48k;
    // This rate alone would give frames of 12345 * 1152 / 48000 = 296 bytes. The sound stays the
    // same only if the stated block size of 384 is used instead.
    ownBlockSize.averageBytesPerSecond = 12345;
    // Packets twice as large as the source's buffers hold: what is left
    // of each buffer is less than a packet and is passed over.
    WaveFields twoFrames = Stereo48k();
    // A stereo packet becomes 2 * 2 * 384 = 1536 bytes, while the buffers were cut at 768.
    twoFrames.framesPerBlock = 2;
    WaveFields tag80 = Stereo48k();
    tag80.tag = 80;
    const Case cases[] = {
        {"the same list", WaveList(Stereo48k()), noErr, true},
        {"the same packets, told otherwise", WaveList(ownBlockSize), noErr, true},
        {"packets of two frames", WaveList(twoFrames), noErr, false},
        {"a refused list", WaveList(tag80), ErrBadParameter, true},
        {"a broken list", AtomList({Atom(5, kMpegFormat)}), ErrBadAtomSize, true},
    };
    for (const Case& c : cases) {
        Decompressor d;
        ASSERT_EQ(d.Attach(), noErr);
        ASSERT_EQ(d.SetWave(WaveList(Stereo48k())), noErr);
        d.Load(FixedScript(stream, Stereo48k(), 1, d));
        std::vector<int16_t> out;
        for (int i = 0; i < 200; ++i) {
            // The script was loaded under the first list, so its buffers keep the old packet size
            // after the change.
            if (i == 6) {
                EXPECT_EQ(d.SetWave(c.list), c.answer) << c.name;
            }
            SoundBufferRecord* record = nullptr;
            ASSERT_EQ(d.Pull(&record), noErr);
            const auto* pcm = reinterpret_cast<const int16_t*>(record->data);
            // An empty record adds an empty range, so its data is not read.
            out.insert(out.end(), pcm, pcm + record->sampleCount * 2);
            host::SoundPacketSourceStatus status;
            host::SoundPacketSourceGetStatus(d.source(), &status);
            if (status.ended && record->sampleCount == 0) break;
        }
        if (c.sameSound) {
            EXPECT_EQ(out, expected) << c.name;
        } else {
            // Nothing after the change can be decoded, but what was played before it must still be
            // the true start of the sound.
            ASSERT_LT(out.size(), expected.size()) << c.name;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin())) << c.name;
        }
    }
}

TEST(DecompressorPull, ASourceThatEndsEarly) {
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    Decompressor d;
    ASSERT_EQ(d.Attach(), noErr);
    ASSERT_EQ(d.SetWave(WaveList(Stereo48k())), noErr);
    SoundSourceScript s = FixedScript(stream, Stereo48k(), 1, d);
    // Stops the source after four buffers of one packet each, so 4 * 768 = 3072 bytes are served.
    s.endAfter = 4;
    d.Load(std::move(s));
    const auto out = d.PullAll(100);
    const std::vector<uint8_t> served(stream.begin(), stream.begin() + 4 * 2 * kFrameBytes48k);
    EXPECT_EQ(out, DirectDecode(served));
    // It keeps answering once the source has nothing more.
    for (int i = 0; i < 3; ++i) {
        SoundBufferRecord* record = nullptr;
        // Running dry is not an error: the answer stays noErr with a record of no samples, which
        // is what the pull loops in these tests take as their end.
        ASSERT_EQ(d.Pull(&record), noErr);
        EXPECT_EQ(record->sampleCount, 0u);
    }
}

TEST(DecompressorGapFrames, EveryRateGivesAFrameTheDecoderTakesAsDamaged) {
    struct Row {
        uint32_t rate;
        uint32_t bytes;
    };
    // The sizes follow the Layer III frame length, cut to whole bytes: from 32000 Hz up 144 *
    // 32000 / rate, so 44100 Hz gives 104, and below that 72 * 8000 / rate, so 22050 Hz gives 26.
    const Row rows[] = {{8000, 72}, {11025, 52}, {12000, 48}, {16000, 36}, {22050, 26},
                        {24000, 24}, {32000, 144}, {44100, 104}, {48000, 96}};
    for (const Row& row : rows) {
        for (int channels : {1, 2}) {
            uint8_t frame[mp3dec::kSynthesisedFrameBytes];
            ASSERT_EQ(mp3dec::BuildSynthesisedFrame(row.rate, channels, frame), row.bytes) << row.rate;
            // Puts the first four bytes together high byte first, as a frame header is stored, so
            // the decoder's own header parser can confirm what was built.
            const CMpegHeader header((uint32_t(frame[0]) << 24) | (uint32_t(frame[1]) << 16) |
                                     (uint32_t(frame[2]) << 8) | frame[3]);
            ASSERT_TRUE(header.valid) << row.rate;
            EXPECT_EQ(header.layer, 3u);
            EXPECT_EQ(header.sampleRate, row.rate);
            EXPECT_EQ(header.channels, uint32_t(channels));
            EXPECT_EQ(header.frameLengthBits, row.bytes * 8);
            EXPECT_EQ(header.crcPresent, 1u);
            // The check covers the header's last 16 bits and the side
            // information (all zero here); it must not match 0xFECA.
            const uint32_t sideBytes = header.versionIndex == 0 ? (channels == 2 ? 32 : 17) : (channels == 2 ? 17 : 9);
            // Sized for the largest side information, 32 bytes for MPEG-1 stereo. The bytes after
            // the two from the header are zero by initialisation and stand for the empty side
            // information.
            uint8_t covered[2 + 32] = {frame[2], frame[3]};
            const uint16_t crc = mp3::MpegCrc16(0xFFFF, covered, 2 + sideBytes);
            EXPECT_NE(crc, 0xFECA) << row.rate << " " << channels;
        }
    }
    uint8_t frame[mp3dec::kSynthesisedFrameBytes];
    // 44000 Hz is not an MPEG rate, so no frame can be built. The length of 0 tells the caller
    // that there is nothing to use.
    EXPECT_EQ(mp3dec::BuildSynthesisedFrame(44000, 2, frame), 0u);
}

}  // namespace
