// The decoder object end to end: output options, frame information, the
// status words of damaged, incomplete and foreign frames, and concealment.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/mpeg/concealment.h"
#include "audio/mpeg/layer3_tables.h"
#include "audio/mpeg/mpeg_audio_decoder.h"
#include "decode_helpers.h"
#include "writer_scenarios.h"

using namespace mp3test;

namespace {

std::vector<uint8_t> Fixture(const char* name) { return ReadFile(DataPath(std::string(name) + ".mp3")); }

std::vector<uint8_t> Write(const std::vector<WriterFrame>& frames, WriterOptions options = {}) {
    std::string error;
    std::vector<uint8_t> bytes = WriteLayer3Stream(frames, options, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

double SnrDb(const std::vector<float>& ref, const std::vector<float>& ours) {
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = 0; i < ref.size() && i < ours.size(); ++i) {
        signal += static_cast<double>(ref[i]) * ref[i];
        noise += (static_cast<double>(ours[i]) - ref[i]) * (static_cast<double>(ours[i]) - ref[i]);
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

TEST(DecoderOutput, ReducedRatesAgreeWithAnIndependentDownsamplingDecoder) {
    struct Case {
        const char* stream;
        const char* reference;
        int shift;
        uint32_t rate;
    };
    const Case cases[] = {{"tone-22k-mono-mpeg2", "rates/tone-22k-mono-mpeg2.half.f32", 1, 11025},
                          {"sweep-44k-stereo-cbr128", "rates/sweep-44k-stereo-cbr128.quarter.head.f32", 2, 11025}};
    for (const Case& c : cases) {
        DecodeOptions options;
        options.floatOutput = true;
        options.rateShift = c.shift;
        const DecodeResult result = DecodeStream(Fixture(c.stream), options);
        const DecodeResult full = DecodeStream(Fixture(c.stream));
        EXPECT_EQ(result.sampleRate, c.rate);
        // 576 >> shift samples per channel for each granule of full rate.
        EXPECT_EQ(result.pcm.size() / 4, (full.pcm.size() / 2) >> c.shift);
        const std::vector<float> ref = AsFloat(ReadFile(DataPath(c.reference)));
        ASSERT_FALSE(ref.empty());
        EXPECT_GT(SnrDb(ref, AsFloat(result.pcm)), 90.0) << c.stream;
    }
}

TEST(DecoderOutput, EightBitSamplesAreTheTopOfTheSixteenBitOnes) {
    for (const char* name : {"sweep-44k-stereo-cbr128", "tone-8k-mono-mpeg25"}) {
        DecodeOptions eight;
        eight.eightBit = true;
        const DecodeResult a = DecodeStream(Fixture(name), eight);
        const std::vector<int16_t> b = AsInt16(DecodeStream(Fixture(name)).pcm);
        ASSERT_EQ(a.pcm.size(), b.size());
        for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(a.pcm[i], (b[i] + 32768) >> 8) << i;
    }
}

TEST(DecoderOutput, ForcedMonoIsTheAverageOfTheChannels) {
    // A plain stereo stream: the downmix of the spectra is the average of
    // the two decoded channels, the filter banks being linear.
    DecodeOptions stereoFloat;
    stereoFloat.floatOutput = true;
    const std::vector<float> stereo = AsFloat(DecodeStream(Fixture("sweep-44k-stereo-cbr128"), stereoFloat).pcm);
    DecodeOptions monoFloat = stereoFloat;
    monoFloat.forceMono = true;
    const DecodeResult mono = DecodeStream(Fixture("sweep-44k-stereo-cbr128"), monoFloat);
    EXPECT_EQ(mono.channels, 1u);
    const std::vector<float> m = AsFloat(mono.pcm);
    ASSERT_EQ(m.size() * 2, stereo.size());
    for (size_t i = 0; i < m.size(); ++i)
        ASSERT_NEAR(m[i], (stereo[2 * i] + stereo[2 * i + 1]) / 2.0f, 2e-6) << i;

    // In integer form a two-channel stream is windowed with six tap groups:
    // close to the average, but not exact.
    DecodeOptions monoInt;
    monoInt.forceMono = true;
    const std::vector<int16_t> mi = AsInt16(DecodeStream(Fixture("sweep-44k-stereo-cbr128"), monoInt).pcm);
    ASSERT_EQ(mi.size(), m.size());
    double noise = 0.0;
    double signal = 0.0;
    for (size_t i = 0; i < mi.size(); ++i) {
        const double expect = m[i] * 32768.0;
        noise += (mi[i] - expect) * (mi[i] - expect);
        signal += expect * expect;
    }
    EXPECT_GT(10.0 * std::log10(signal / noise), 40.0);
}

TEST(DecoderOutput, FrameInformation) {
    std::vector<uint8_t> ring(8192);
    MpegAudioDecoder decoder(ring.data(), 8192, 1, true, true);
    const std::vector<uint8_t> stream = Fixture("noise-48k-joint-vbr");
    decoder.PutInput(stream.data(), 8192);
    std::vector<uint8_t> out(4608);
    uint32_t produced = 0;
    ASSERT_EQ(decoder.Decode(out.data(), 4608, &produced), Mp3StatusOk);
    const MpegFrameInfo& info = decoder.GetFrameInfo();
    EXPECT_EQ(info.layer, 3u);
    EXPECT_EQ(info.versionIndex, 0u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.outputChannels, 1u);
    EXPECT_EQ(info.outputRate, 24000u);
    EXPECT_EQ(info.outputBits, 8u);
    EXPECT_FLOAT_EQ(info.durationMs, 24.0f);
    EXPECT_EQ(info.frameLengthBits % 8, 0u);
    EXPECT_EQ(produced, 576u);   // 576 samples, one channel, one byte each
    EXPECT_EQ(info.concealed, 0u);
    EXPECT_EQ(info.reservoirRestarted, 0u);
}

TEST(DecoderOutput, TooSmallOutputConsumesNothing) {
    std::vector<uint8_t> ring(8192);
    MpegAudioDecoder decoder(ring.data(), 8192, 0, false, false);
    const std::vector<uint8_t> stream = Fixture("sweep-44k-stereo-cbr128");
    decoder.PutInput(stream.data(), 8192);
    std::vector<uint8_t> out(4608);
    uint32_t produced = 77;
    const uint32_t buffered = decoder.GetBufferedBytes();
    EXPECT_EQ(decoder.Decode(out.data(), 4607, &produced), Mp3StatusOutputTooSmall);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(decoder.GetBufferedBytes(), buffered);
    EXPECT_EQ(decoder.DecodeFrame(out.data(), 9215, &produced, true), Mp3StatusOutputTooSmall);
    EXPECT_EQ(decoder.Decode(out.data(), 4608, &produced), Mp3StatusOk);
    EXPECT_EQ(produced, 4608u);
    EXPECT_EQ(decoder.GetBufferedBytes(), buffered - 417);
    // Without an output buffer the frame is only located.
    EXPECT_EQ(decoder.Decode(nullptr, 0, &produced), Mp3StatusOk);
    EXPECT_EQ(decoder.GetBufferedBytes(), buffered - 417);
}

TEST(DecoderOutput, PiecesOfAnySizeGiveTheSameSamples) {
    const std::vector<uint8_t> stream = Fixture("noise-48k-joint-vbr");
    const DecodeResult whole = DecodeStream(stream);
    for (uint32_t chunk : {1u, 7u, 417u, 5000u}) {
        DecodeOptions options;
        options.chunk = chunk;
        EXPECT_EQ(DecodeStream(stream, options).pcm, whole.pcm) << chunk;
    }
    DecodeOptions bigRing;
    bigRing.ringSize = 65536;
    EXPECT_EQ(DecodeStream(stream, bigRing).pcm, whole.pcm);
}

TEST(DecoderOutput, ResetStartsAfresh) {
    const std::vector<uint8_t> stream = Fixture("tone-22k-mono-mpeg2");
    std::vector<uint8_t> ring(8192);
    MpegAudioDecoder decoder(ring.data(), 8192, 0, false, false);
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    for (std::vector<uint8_t>* out : {&first, &second}) {
        decoder.Reset();
        decoder.PutInput(stream.data(), 8192);
        std::vector<uint8_t> pcm(4608);
        uint32_t produced = 0;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(Mp3StatusSucceeded(decoder.Decode(pcm.data(), 4608, &produced)));
            out->insert(out->end(), pcm.begin(), pcm.begin() + produced);
        }
    }
    EXPECT_EQ(first, second);
}

// Frames of a simple mono stream, optionally CRC protected.
std::vector<WriterFrame> MonoFrames(int count, bool crc) {
    std::vector<WriterFrame> frames;
    for (int i = 0; i < count; ++i) {
        WriterFrame f = SimpleFrame(0, 0, 9, 3, static_cast<unsigned>(i) + 1);
        f.crc = crc;
        frames.push_back(f);
    }
    return frames;
}

bool AllZero(const std::vector<uint8_t>& pcm, size_t from, size_t to) {
    for (size_t i = from; i < to && i < pcm.size(); ++i)
        if (pcm[i] != 0) return false;
    return true;
}

TEST(DecoderDamage, WrongCheckWordConcealsAndEmptiesTheReservoir) {
    std::vector<WriterFrame> frames = MonoFrames(10, true);
    frames[5].corruptCrc = true;
    // Every frame reaches 511 bytes back. Frames 6 and 7 find the reservoir
    // that frame 5 emptied too short (they take the missing-data path);
    // from frame 8 on it holds enough again.
    const std::vector<uint8_t> stream = Write(frames);
    const DecodeResult result = DecodeStream(stream);
    ASSERT_EQ(result.statuses.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        Mp3Status expect = Mp3StatusOk;
        if (i == 5) expect = Mp3StatusReservoirReset;
        if (i == 6 || i == 7) expect = Mp3StatusSilenceOutput;
        EXPECT_EQ(result.statuses[static_cast<size_t>(i)], expect) << i;
    }
    // The concealed frame is not silent: it is rebuilt from the history.
    EXPECT_FALSE(AllZero(result.pcm, 5 * 2304, 6 * 2304));
    // Without the damage every frame decodes.
    for (WriterFrame& f : frames) f.corruptCrc = false;
    for (Mp3Status s : DecodeStream(Write(frames)).statuses) EXPECT_EQ(s, Mp3StatusOk);
}

TEST(DecoderDamage, MainDataFromBeforeTheFirstFrameIsMissing) {
    std::vector<WriterFrame> frames = MonoFrames(4, false);
    frames[0].mainDataBeginOverride = 200;   // reaches before the stream
    frames[1].mainDataBeginOverride = 400;   // more than the reservoir holds
    const DecodeResult result = DecodeStream(Write(frames));
    ASSERT_EQ(result.statuses.size(), 4u);
    EXPECT_EQ(result.statuses[0], Mp3StatusSilenceOutput);
    EXPECT_EQ(result.statuses[1], Mp3StatusSilenceOutput);
    // Empty history: the concealed frames are silent.
    EXPECT_TRUE(AllZero(result.pcm, 0, 2 * 2304));
    EXPECT_EQ(result.pcm.size(), 4u * 2304u);
}

TEST(DecoderDamage, GranulesClaimingMoreBitsThanTheFrameHoldsAreConcealed) {
    std::vector<WriterFrame> frames = MonoFrames(6, false);
    // part2_3_length beyond the main data at hand (no CRC to catch it).
    frames[3].granules[1][0].extra_part2_3_bits = 3000;
    const DecodeResult result = DecodeStream(Write(frames, WriterOptions{false}));
    ASSERT_EQ(result.statuses.size(), 6u);
    EXPECT_EQ(result.statuses[3], Mp3StatusReservoirReset);
    EXPECT_EQ(result.statuses[4], Mp3StatusOk);
}

TEST(DecoderDamage, OversizedBigValuesSilenceTheGranule) {
    // big_values 289 patched into the side information of frame 2: its
    // first granule decodes as if it held no values at all.
    std::vector<WriterFrame> frames = MonoFrames(4, false);
    std::vector<uint8_t> stream = Write(frames, WriterOptions{false});
    const size_t side = static_cast<size_t>(2 * WriterFrameBytes(frames[0]) + 4);
    // MPEG-1 mono: 9 + 5 + 4 bits, part2_3_length (12), then big_values (9).
    for (int i = 0; i < 9; ++i) {
        const size_t bit = 30 + static_cast<size_t>(i);
        uint8_t& byte = stream[side + bit / 8];
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        if ((289u >> (8 - i)) & 1) byte |= mask;
        else byte &= static_cast<uint8_t>(~mask);
    }
    std::vector<WriterFrame> silent = frames;
    for (int& v : silent[2].granules[0][0].values) v = 0;
    DecodeOptions options;
    options.floatOutput = true;
    const DecodeResult patched = DecodeStream(stream, options);
    const DecodeResult expected = DecodeStream(Write(silent, WriterOptions{false}), options);
    ASSERT_EQ(patched.frames, 4);
    const std::vector<float> a = AsFloat(patched.pcm);
    const std::vector<float> b = AsFloat(expected.pcm);
    for (size_t i = 0; i < 2 * 1152 + 576; ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST(DecoderDamage, ForeignLayerFramesArePassedOver) {
    // The stream locks on a run of Layer II frames: each is refused and
    // passed over instead of stalling the stream, and the Layer III frames
    // after them decode.
    std::vector<WriterFrame> frames = MonoFrames(10, false);
    for (int i = 0; i < 4; ++i) frames[static_cast<size_t>(i)].layer = 2;
    const DecodeResult result = DecodeStream(Write(frames, WriterOptions{false}));
    ASSERT_TRUE(result.ended);
    int wrong = 0;
    for (Mp3Status s : result.statuses) wrong += s == Mp3StatusWrongLayer ? 1 : 0;
    EXPECT_GE(wrong, 1);
    EXPECT_LE(wrong, 4);
    EXPECT_GE(result.frames, 5);
}

TEST(DecoderDamage, LostSyncResetsTheFrameDecoder) {
    // Two streams of different sample rates back to back: the second locks
    // after a loss of sync and decodes as if from the start.
    std::vector<WriterFrame> a = MonoFrames(4, false);
    std::vector<WriterFrame> b;
    for (int i = 0; i < 4; ++i) b.push_back(SimpleFrame(0, 1, 9, 3, 40u + static_cast<unsigned>(i)));
    std::vector<uint8_t> stream = Write(a, WriterOptions{false});
    const std::vector<uint8_t> second = Write(b, WriterOptions{false});
    stream.insert(stream.end(), second.begin(), second.end());
    const DecodeResult joined = DecodeStream(stream);
    const DecodeResult alone = DecodeStream(second);
    ASSERT_GE(joined.pcm.size(), alone.pcm.size());
    const std::vector<uint8_t> tail(joined.pcm.end() - static_cast<long>(alone.pcm.size()), joined.pcm.end());
    EXPECT_EQ(tail, alone.pcm);
}

TEST(Concealment, RandomGeneratorAndSignRegister) {
    // The first draws of the subtractive generator from seed 42.
    mp3::SubtractiveRandom random(42);
    const double expected[5] = {0.634670766, 0.791644133, 0.941623396, 0.894891413, 0.435112290};
    for (double e : expected) EXPECT_NEAR(random.Next(), e, 1e-7);
    random.Reset(42);
    EXPECT_NEAR(random.Next(), expected[0], 1e-7);
    mp3::SignRegister sign;
    EXPECT_EQ(sign.State(), 0xFEED4u);
    EXPECT_EQ(sign.Apply(1.0f), -1.0f);   // positive state: negated, shifted
    EXPECT_EQ(sign.State(), 0xFEED4u << 1);
    for (int i = 0; i < 11; ++i) sign.Apply(1.0f);
    EXPECT_EQ(sign.Apply(1.0f), 1.0f);    // top bit set: kept
    EXPECT_EQ(sign.State(), (((0xFEED4u << 12) ^ 9u) << 1) | 1u);
}

TEST(Concealment, ReplacementKeepsTheAverageBandEnergies) {
    mp3::Mp3Concealment concealment;
    const mp3::BandTable& bands = mp3::kBandTables[3];
    std::vector<std::vector<float>> stored;
    for (int k = 0; k < 4; ++k) {
        std::vector<float> spectrum(576);
        for (int i = 0; i < 576; ++i) spectrum[i] = static_cast<float>(((i * 7 + k * 13) % 11) - 5) * (k + 1);
        mp3::GranuleInfo g;
        g.global_gain = 100 + k;
        concealment.Store(0, g, spectrum.data());
        stored.push_back(spectrum);
    }
    // A short-block granule is not kept.
    mp3::GranuleInfo shortGranule;
    shortGranule.window_switching_flag = 1;
    shortGranule.block_type = 2;
    std::vector<float> loud(576, 1000.0f);
    concealment.Store(0, shortGranule, loud.data());

    mp3::GranuleInfo replaced;
    std::vector<float> spectrum(576, 0.0f);
    concealment.Replace(0, replaced, spectrum.data(), bands);
    EXPECT_EQ(replaced.global_gain, 103);   // the most recent good granule's record
    EXPECT_EQ(replaced.nonzeroCount, 576);
    EXPECT_EQ(replaced.nonzeroSubbands, 22);
    for (int b = 0; b < 22; ++b) {
        double energy = 0.0;
        double expected = 0.0;
        for (int i = bands.longBounds[b]; i < bands.longBounds[b + 1]; ++i) {
            energy += spectrum[i] * spectrum[i];
            const double avg =
                (std::fabs(stored[1][i]) + std::fabs(stored[2][i]) + std::fabs(stored[3][i])) / 3.0;
            expected += avg * avg;
        }
        EXPECT_NEAR(energy, expected, expected * 1e-4 + 1e-6) << b;
    }
    // Band 0 carries the averaged magnitudes themselves.
    for (int i = 0; i < bands.longBounds[1]; ++i) {
        const double avg = (std::fabs(stored[1][i]) + std::fabs(stored[2][i]) + std::fabs(stored[3][i])) / 3.0;
        EXPECT_NEAR(std::fabs(spectrum[i]), avg, 1e-4);
    }
}

TEST(Concealment, EmptyHistoryIsSilent) {
    mp3::Mp3Concealment concealment;
    mp3::GranuleInfo g;
    std::vector<float> spectrum(576, 5.0f);
    concealment.Replace(1, g, spectrum.data(), mp3::kBandTables[0]);
    for (float v : spectrum) ASSERT_EQ(v, 0.0f);
}

}  // namespace

namespace {

TEST(DecoderDamage, GapFramesWithAWrongCheckWordAreConcealed) {
    // Frames of bit-rate index 1 with CRC protection, the check bytes 0xFE
    // 0xCA and zeros (as a sound decompressor synthesises for lost packets):
    // the check word never matches, so each takes the damaged-frame path.
    struct Gap {
        uint32_t header;
        int bytes;
    };
    const Gap gaps[] = {{0xFFE21800, 72},  {0xFFE21000, 52}, {0xFFE21400, 48}, {0xFFF21800, 36}, {0xFFF21000, 26},
                        {0xFFF21400, 24},  {0xFFFA1800, 144}, {0xFFFA1000, 104}, {0xFFFA1400, 96}, {0xFFFA10C0, 104}};
    for (const Gap& gap : gaps) {
        std::vector<uint8_t> stream;
        for (int i = 0; i < 4; ++i) {
            const size_t start = stream.size();
            stream.resize(start + static_cast<size_t>(gap.bytes), 0);
            for (int b = 0; b < 4; ++b) stream[start + static_cast<size_t>(b)] = static_cast<uint8_t>(gap.header >> (24 - 8 * b));
            stream[start + 4] = 0xFE;
            stream[start + 5] = 0xCA;
        }
        const DecodeResult result = DecodeStream(stream);
        ASSERT_EQ(result.frames, 4) << std::hex << gap.header;
        for (Mp3Status s : result.statuses) EXPECT_EQ(s, Mp3StatusReservoirReset) << std::hex << gap.header;
        EXPECT_TRUE(AllZero(result.pcm, 0, result.pcm.size()));   // nothing to conceal from
    }
}

}  // namespace
