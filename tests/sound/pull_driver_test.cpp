// The stand-in sound system's pull driver over the MPEG audio decompressor
// and the packet source.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/component_registry.h"
#include "tests/sound/sound_test_support.h"

namespace {

using namespace soundtest;

// The wave fields match the test file: 1152 × 16000 / 48000 gives packets of 384 bytes, or 768
// bytes per frame for two channels. A test that swaps the stream has to change these fields, the
// channels and the rate together.
host::SoundPullRequest StereoRequest(const std::vector<uint8_t>& stream) {
    host::SoundPullRequest q;
    q.format = kMpegFormat;
    q.waveAtoms = WaveList({85, 2, 48000, 16000, 0, 0, 1});
    q.data = stream;
    q.channels = 2;
    q.sampleRate = 48000;
    return q;
}

TEST(PullDriver, SendsTheRequestsInTheSoundSystemsOrder) {
    RegisterSoundComponents();
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    host::StartRequestLog();
    const host::SoundPullResult r = host::PullSound(StereoRequest(stream));
    host::StopRequestLog();
    ASSERT_EQ(r.result, noErr) << r.failedStep;
    std::vector<int16_t> toDecompressor;
    ComponentInstance decompressor = ComponentInstance::None;
    for (const host::LoggedRequest& l : host::TakeRequestLog()) {
        // The driver opens the decompressor first, so the first open in the log tells which
        // instance to follow. Leaving out delegated entries keeps forwarded calls from being
        // counted as the driver's own.
        if (l.what == ComponentRequestOpen && decompressor == ComponentInstance::None) decompressor = l.target;
        if (l.target == decompressor && !l.delegated) toDecompressor.push_back(l.what);
    }
    // Repeated pulls collapse into one entry.
    toDecompressor.erase(std::unique(toDecompressor.begin(), toDecompressor.end()), toDecompressor.end());
    // Attach comes before the wave list because attaching clears the stream parameters, and the
    // list comes before get info because the geometry is worked out from it. Only neighbouring
    // repeats were collapsed, so any other request between two pulls would still show here.
    const std::vector<int16_t> expected = {ComponentRequestOpen,     SoundRequestAttachSource,  SoundRequestSetInfo,
                                           SoundRequestGetInfo,      SoundRequestSetOutputFormat,
                                           SoundRequestStartBuffer,  SoundRequestPullBuffer,    ComponentRequestClose};
    EXPECT_EQ(toDecompressor, expected);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.sampleRate, 48000u);
    EXPECT_EQ(r.geometry.bytesPerFrame, 768);
    EXPECT_EQ(r.samples, DirectDecode(stream));
    EXPECT_FALSE(r.stalled);
}

// Samples handed on as they come are the ones the driver would gather; a
// receiver that refuses them ends the sound with an error and closes
// everything.
TEST(PullDriver, DeliversSamplesAsTheyCome) {
    RegisterSoundComponents();
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    const int instances = host::OpenInstanceCount();
    host::SoundPullRequest q = StereoRequest(stream);
    std::vector<int16_t> delivered;
    int deliveries = 0;
    q.deliver = [&](const int16_t* samples, size_t count) {
        delivered.insert(delivered.end(), samples, samples + count);
        ++deliveries;
        return true;
    };
    const host::SoundPullResult r = host::PullSound(q);
    ASSERT_EQ(r.result, noErr) << r.failedStep;
    // With a receiver set, the driver does not gather the samples as well; the result's own list
    // stays empty.
    EXPECT_TRUE(r.samples.empty());
    EXPECT_GT(deliveries, 1);
    EXPECT_EQ(delivered, DirectDecode(stream));

    int refused = 0;
    // The first call returns true and the second false. A final count of 2 therefore shows that
    // nothing more is delivered after the refusal.
    q.deliver = [&](const int16_t*, size_t) { return ++refused < 2; };
    const host::SoundPullResult stopped = host::PullSound(q);
    EXPECT_EQ(stopped.result, ErrCodecDataProcFailed);
    EXPECT_EQ(stopped.failedStep, "deliver samples");
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(host::OpenInstanceCount(), instances);
}

TEST(PullDriver, LeavesNothingOpen) {
    RegisterSoundComponents();
    const int instances = host::OpenInstanceCount();
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    EXPECT_EQ(host::PullSound(StereoRequest(stream)).result, noErr);
    // An atom of size 4 is smaller than its own 8-byte header, so the sound fails when the
    // decompressor and its source are already open. Both must be closed on this path too.
    host::SoundPullRequest bad = StereoRequest(stream);
    bad.waveAtoms = AtomList({Atom(4, kMpegFormat)});
    const host::SoundPullResult r = host::PullSound(bad);
    EXPECT_EQ(r.result, ErrBadAtomSize);
    EXPECT_EQ(r.failedStep, "set info 'wave'");
    EXPECT_EQ(host::OpenInstanceCount(), instances);
}

TEST(PullDriver, AFormatWithoutADecompressor) {
    RegisterSoundComponents();
    host::SoundPullRequest q;
    q.format = FourCharCode("none");
    const host::SoundPullResult r = host::PullSound(q);
    EXPECT_EQ(r.result, ErrComponentNotFound);
    EXPECT_EQ(r.failedStep, "open decompressor");
}

// At pull 3 the same list is sent again and accepted. At pull 5 a list with tag 80 is refused
// without touching the stored parameters, so decoding goes on with the earlier geometry and no
// sample is lost.
TEST(PullDriver, PlaysOnWhenTheWaveListChangesAndTheSourceEndsEarly) {
    RegisterSoundComponents();
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    host::SoundPullRequest q = StereoRequest(stream);
    q.endAfter = 9;
    std::vector<ComponentResult> answers;
    q.beforePull = [&](int pull, ComponentInstance decompressor) {
        if (pull != 3 && pull != 5) return;
        WaveFields f{85, 2, 48000, 16000, 0, 0, 1};
        if (pull == 5) f.tag = 80;
        // The list sits at the front of a larger zeroed block, so its end has to be found from the
        // terminator and not from the size of the buffer.
        std::vector<uint8_t> block(65536, 0);
        const auto list = WaveList(f);
        std::copy(list.begin(), list.end(), block.begin());
        answers.push_back(ComponentSendRequest(decompressor, SoundRequestSetInfo, uint32_t(1),
                                               kSoundInfoDecompressionAtoms, block.data()));
    };
    const host::SoundPullResult r = host::PullSound(q);
    EXPECT_EQ(r.result, noErr);
    EXPECT_EQ(answers, (std::vector<ComponentResult>{noErr, ErrBadParameter}));
    // The source ends after 9 × 768 = 6912 bytes, so the result must equal a direct decode of
    // exactly that much of the stream.
    EXPECT_EQ(r.samples, DirectDecode(std::vector<uint8_t>(stream.begin(), stream.begin() + 9 * 768)));
}

TEST(PullDriver, GivesUpOnADecompressorThatStopsDelivering) {
    // Without any 'wave' information the decompressor knows no packet
    // geometry and takes nothing from its buffers.
    RegisterSoundComponents();
    const auto stream = ReadFile(SoundDataPath("stereo-48k-cbr128.mp3"));
    host::SoundPullRequest q = StereoRequest(stream);
    q.waveAtoms.clear();
    const host::SoundPullResult r = host::PullSound(q);
    // Giving up is not reported as an error. Callers have to look at stalled to tell this from a
    // sound that played to its end.
    EXPECT_EQ(r.result, noErr);
    EXPECT_TRUE(r.stalled);
    EXPECT_TRUE(r.samples.empty());
}

// The two codec atoms keep the channels and the rate in different places, and the format passed in
// decides which one is looked for.
TEST(PullDriver, StreamShapeFromEitherCodecAtom) {
    int16_t channels = 0;
    uint32_t rate = 0;
    ASSERT_TRUE(host::StreamShapeFromAtoms(WaveList({85, 1, 22050, 4000, 0, 0, 1}), kMpegFormat, &channels, &rate));
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 22050u);
    std::vector<uint8_t> nvca;
    // The words are written high byte first. Seven of them make 28 bytes, which with the 8-byte
    // header gives the atom's size of 36; the second holds the channels and the third the rate.
    for (uint32_t word : {1u, 2u, 32000u, 24000u, 8192u, 256u, 556u}) {
        for (int shift = 24; shift >= 0; shift -= 8) nvca.push_back(uint8_t(word >> shift));
    }
    ASSERT_TRUE(host::StreamShapeFromAtoms(AtomList({Atom(36, FourCharCode("NVCA"), nvca)}), FourCharCode("NVOX"),
                                           &channels, &rate));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 32000u);
    EXPECT_FALSE(host::StreamShapeFromAtoms(AtomList({Atom(4, kMpegFormat)}), kMpegFormat, &channels, &rate));
}

}  // namespace
