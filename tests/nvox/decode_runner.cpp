/*
 * Feeds lists of test packets to the decoder by two routes and helps compare the samples that come
 * back. One route calls the core once per subframe; the other joins the packets into one run of
 * bytes for the pull driver. Both set the process-wide noise seed before decoding, so that equal
 * input gives equal noise.
 */
#include "decode_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/nvox/music_decoder.h"
#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/sound.h"
#include "tests/support/library_components.h"

extern "C" ComponentResult NVOXDecoder_ComponentDispatch(ComponentParameters* params, void* storage);

namespace nvoxtest {

std::vector<int16_t> DecodeWithCore(const StreamShape& shape, const std::vector<Packet>& packets, uint32_t seed) {
    MusicDecoderState* core = nullptr;
    if (MusicDecoderCreate(&core) != 0) return {};
    MusicStreamParams params = shape.Params();
    MusicDecoderConfigure(core, &params);
    MusicNoiseSetSeed(seed);
    const int m = shape.subframeSize;
    // Zero-filled at full size: if the core writes less, the tail stays silent and the length
    // stays as expected.
    std::vector<int16_t> out(packets.size() * 32 * m * shape.channels);
    int16_t* at = out.data();
    for (const Packet& p : packets) {
        const MusicPacketCursor packet{static_cast<uint32_t>(p.size()), p.data()};
        // The packet cursor is the same for all 32 calls, so the core itself must keep count of
        // the subframe.
        for (int k = 0; k < 32; k++) {
            MusicOutputCursor cursor{static_cast<uint32_t>(2 * m * shape.channels), at};
            MusicDecoderDecodeSubframe(core, &packet, &cursor);
            at += cursor.byteCount / 2;
        }
    }
    MusicDecoderDestroy(&core);
    return out;
}

void RegisterNvoxForTests() { ASSERT_EQ(testsupport::RegisterLibraryComponents(), 0); }

std::vector<uint8_t> Concatenate(const std::vector<Packet>& packets) {
    std::vector<uint8_t> all;
    for (const Packet& p : packets) all.insert(all.end(), p.begin(), p.end());
    return all;
}

host::SoundPullResult DecodeWithPullDriver(const StreamShape& shape, const std::vector<Packet>& packets,
                                           uint32_t packetsPerBuffer, uint32_t seed) {
    RegisterNvoxForTests();
    host::SoundPullRequest request;
    request.format = FourCharCode("NVOX");
    request.waveAtoms = WaveAtomsFor(shape);
    request.data = Concatenate(packets);
    request.packetsPerBuffer = packetsPerBuffer;
    request.channels = static_cast<int16_t>(shape.channels);
    request.sampleRate = shape.sampleRate;
    MusicNoiseSetSeed(seed);
    return host::PullSound(request);
}

int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Far above 65535, the widest gap between two 16-bit samples, so unequal lengths fail any
    // tolerance.
    if (a.size() != b.size()) return 1 << 30;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

std::vector<int16_t> ChannelOf(const std::vector<int16_t>& samples, int channels, int channel) {
    std::vector<int16_t> out;
    // With 2 channels, channel 1 takes samples 1, 3, 5 and so on.
    for (size_t i = channel; i < samples.size(); i += channels) out.push_back(samples[i]);
    return out;
}

}  // namespace nvoxtest
