/*
 * Works out the numbers that describe a test stream and packs them for the decoder. ShapeFor goes
 * from sample rate to rate class, then from bit rate to layout, and fills in the band edges and
 * sizes. WaveAtomsFor passes those sizes through Params and writes them as big-endian words. The
 * sample rate must not be zero, since the packet size is divided by it.
 */
#include "stream_shape.h"

namespace nvoxtest {
namespace {

// A function's own table, so that shapes made while the program starts
// find it built.
const std::vector<int>& LayoutEdges(int layout) {
    static const std::vector<int> edges[5] = {
    {0, 1, 2, 4, 6, 8, 12, 16, 24, 32, 48, 56, 64, 80, 96, 120, 144, 176, 208, 240, 256},
    {0, 2, 4, 8, 16, 24, 32, 48, 56, 64, 80, 104, 128, 160, 208, 256},
    {0, 2, 4, 8, 16, 32, 48, 64, 80, 112, 160, 208, 256},
    {0, 4, 8, 16, 32, 48, 64, 96, 144, 208, 256},
    {0, 4, 16, 32, 64, 256},
    };
    return edges[layout];
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

MusicStreamParams StreamShape::Params() const {
    return {1,
            static_cast<uint32_t>(channels),
            sampleRate,
            bitRate,
            static_cast<uint32_t>(frameSize),
            static_cast<uint32_t>(subframeSize),
            static_cast<uint32_t>(packetSize)};
}

StreamShape ShapeFor(int channels, uint32_t sampleRate, uint32_t bitRate) {
    StreamShape s;
    s.channels = channels;
    s.sampleRate = sampleRate;
    s.bitRate = bitRate;
    // Rate classes: frames of 2048, 4096 or 8192 samples, 32 subframes each.
    int rateClass = sampleRate < 16000 ? 0 : sampleRate < 32000 ? 1 : 2;
    double base = rateClass == 0 ? 16000 : rateClass == 1 ? 20000 : 28000;
    if (channels == 2) base *= 1.5;
    // Rounds to nearest: 24000 bit/s in 44100 Hz stereo has base 42000, so 72000 / 42000 + 0.5 =
    // 2.2 gives ratio 2 and layout 2.
    int ratio = static_cast<int>(bitRate * 3.0 / base + 0.5);
    if (ratio > 6) ratio = 6;
    const int layouts[7] = {4, 3, 2, 1, 0, 0, 0};
    s.layout = layouts[ratio];
    s.edges = LayoutEdges(s.layout);
    s.frameSize = 2048 << rateClass;
    s.subframeSize = s.frameSize / 32;
    // For the same stream 24000 * 8192 / 44100 is 4458 bits, which is 557 bytes, made even as 556.
    // The product is taken in 64 bits because a high bit rate would overflow 32.
    s.packetSize = static_cast<int>((uint64_t(bitRate) * s.frameSize / sampleRate) / 8) & ~1;
    return s;
}

std::vector<uint8_t> WaveAtomsFor(const StreamShape& shape) {
    std::vector<uint8_t> out;
    PutBE32(out, 12);
    PutBE32(out, 0x66726D61);   // 'frma'
    PutBE32(out, 0x4E564F58);   // 'NVOX'
    PutBE32(out, 36);
    PutBE32(out, 0x4E564341);   // 'NVCA'
    const MusicStreamParams p = shape.Params();
    for (uint32_t w : {p.version, p.channels, p.sampleRate, p.bitRate, p.blockSize, p.frameSize, p.packetSize}) {
        PutBE32(out, w);
    }
    PutBE32(out, 8);
    PutBE32(out, 0);
    return out;
}

}  // namespace nvoxtest
