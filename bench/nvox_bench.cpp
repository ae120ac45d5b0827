// Decoding speed of the NVOX music decoder in sample frames per second
// (per channel), single thread: straight through the core, and through the
// component as the sound system's pull driver plays it. The packets are
// written here with the decoder's own code words: noise in every band and
// tones spread over the five groups, from a sparse stream to one whose
// packets are filled with tones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/nvox/music_decoder.h"
#include "audio/nvox/music_huffman.h"
#include "host/component_registry.h"
#include "host/sound_pull_driver.h"
#include "host/standins.h"
#include "tests/support/library_components.h"

namespace {

// Writes packets in the bit format the decoder reads and times decoding them, through the core
// directly or through host::PullSound. MakeStream derives sizes and a layout from the channels and
// rates, Writer turns values into code words, and MakePacket fills a packet of fixed size with
// them. Packets are made before the timed loops, so writing them costs nothing in the results. Bit
// order, code tables and checksum have to match what the decoder expects.
constexpr int kLayoutBands[5] = {19, 14, 11, 9, 4};

// The layout, 0 to 4, indexes kLayoutBands and so sets how many bands each channel writes.
struct Stream {
    MusicStreamParams params;
    int layout;
};

Stream MakeStream(uint32_t channels, uint32_t rate, uint32_t bitRate) {
    Stream s{{1, channels, rate, bitRate, 0, 0, 0}, 0};
    MusicDeriveStreamSizes(&s.params);
    const double base = (rate < 16000 ? 16000 : rate < 32000 ? 20000 : 28000) * (channels == 2 ? 1.5 : 1.0);
    // The rounded ratio picks the layout. 44100 Hz stereo at 24000 bits has base 42000 and ratio
    // 2.21 cut to 2, so layout 2 with 11 bands; at 48000 Hz and 128000 bits the ratio is capped at
    // 6 and the layout is held at 0, with 19 bands.
    const int ratio = std::min(6, static_cast<int>(bitRate * 3.0 / base + 0.5));
    s.layout = std::max(0, 4 - ratio);
    return s;
}

// Packs bits into bytes and holds the word tables for all codes. In each table entry 0 is the
// escape, so the word of value v is at v + 1.
class Writer {
public:
    Writer() {
        for (int code = 0; code < kMusicCodeCount; code++) {
            uint32_t frequencies[kMusicCodeSymbols];
            uint8_t order[kMusicCodeSymbols];
            int members = 0;
            MusicCodeFrequencies(code, frequencies);
            MusicHuffmanBuildCode(frequencies, words_[code], order, &members);
        }
    }
    // The lowest bit goes out first and fills each byte from its low end, so the 16-bit value
    // 0x564E becomes the bytes 4E 56. A new zero byte is added whenever the last one is full.
    void Put(uint32_t value, int bits) {
        for (int i = 0; i < bits; i++, bit_++) {
            if (bit_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= uint8_t(1u << (bit_ % 8));
        }
    }
    // Values the benchmark writes all have code words of their own.
    void Value(int code, uint32_t v) { Put(words_[code][v + 1].bits, int(words_[code][v + 1].length)); }
    // Writes a number as a class and an offset. The class is the last one, up to 64, whose base
    // does not exceed x; the offset from that base follows in v >> 2 bits, so classes 0 to 3 have
    // none and class 9 has two.
    void ClassValue(int code, uint32_t x) {
        int v = 0;
        while (v < 64 && MusicValueClassBase(v + 1) <= x) v++;
        if (words_[code][v + 1].length == 0) {   // no word: the escape
            Put(words_[code][0].bits, int(words_[code][0].length));
            Put(7, 3);
            // Eight bits are enough, since the class is at most 64.
            Put(uint32_t(v), 8);
        } else {
            Value(code, uint32_t(v));
        }
        Put(x - MusicValueClassBase(v), v >> 2);
    }
    size_t Bytes() const { return bytes_.size(); }
    // Pads with zeros, or cuts, to the packet size and then stores the 16-bit byte sum, low byte
    // first. Bytes 4 and 5 are left out of the sum because they hold it; size must therefore be at
    // least 6.
    std::vector<uint8_t> Finish(size_t size) {
        bytes_.resize(size, 0);
        uint32_t sum = 0;
        for (size_t i = 0; i < size; i++) sum += (i == 4 || i == 5) ? 0 : bytes_[i];
        bytes_[4] = uint8_t(sum);
        bytes_[5] = uint8_t(sum >> 8);
        return bytes_;
    }

private:
    MusicCodeWord words_[kMusicCodeCount][kMusicCodeSymbols];
    std::vector<uint8_t> bytes_;
    size_t bit_ = 0;
};

// A packet with level 9 noise in every band and up to `tonesPerRow` tones a
// row in each group, stopping where the packet is full.
std::vector<uint8_t> MakePacket(const Stream& s, int tonesPerRow, int seed) {
    const uint32_t n = s.params.blockSize, m = s.params.frameSize, size = s.params.packetSize;
    Writer w;
    w.Put(0x564E, 16);
    w.Put(0, 16);
    // These are bytes 4 and 5, which Finish replaces with the checksum.
    w.Put(0, 16);
    for (uint32_t c = 0; c < s.params.channels; c++) {
        for (int b = 0; b < kLayoutBands[s.layout]; b++) {
            // The seed shifts the levels from packet to packet, so successive packets are not
            // identical.
            w.Value(0, 2 * (9 + (b + c + seed) % 4) - 1);   // level value 9-12
            w.ClassValue(1, 14);                           // one flat run
            w.Value(0, 0);
        }
    }
    // Room kept for the ends of the groups.
    const size_t budget = size > 40 ? size - 40 : 0;
    for (int g = 0; g < 5; g++) {
        const int shift = 4 - g;
        // Each group halves the row length and doubles the rows: group 0 has 2 rows, group 4 has
        // 32.
        const uint32_t r = n >> (g + 1), rows = 1u << (g + 1);
        const uint32_t highest = std::min(r - 2, ((m - 1) << shift) - 1);
        // pos and row are the place from which the next distance is counted.
        uint32_t pos = 1, row = 0;
        for (uint32_t t = 0; t < rows && w.Bytes() < budget; t++) {
            for (int i = 0; i < tonesPerRow && w.Bytes() < budget; i++) {
                // Spreads the tones evenly over the row, then shifts them by 0 to 2 so that
                // neighbouring rows and packets differ.
                const uint32_t f = 1 + (uint32_t(i + 1) * highest) / uint32_t(tonesPerRow + 1) + ((seed + t) % 3);
                // Close tones can fall before pos in the same row. Their distance would be
                // negative and wrap around, so they are dropped, as are those above the highest
                // position.
                if ((t == row && f < pos) || f > highest) continue;
                // Each row passed counts r - 2 positions. With r = 16, going from position 5 in
                // one row to 3 in the next gives 3 - 5 + 14 = 12.
                w.ClassValue(3, f - pos + (t - row) * (r - 2));
                if (s.params.channels >= 2) w.Put(uint32_t(i % 4), 2);
                w.Value(2, 14 + uint32_t(i % 6));
                w.Put(uint32_t(i % 8), 3);
                // In stereo, two of the four 2-bit values written above are followed by two more
                // code words.
                if (s.params.channels >= 2 && i % 4 > 1) {
                    w.Value(4, 1);
                    w.Value(5, 1);
                }
                pos = f + 1;
                row = t;
            }
        }
        // The distance to r - 1 in the last row, one beyond the highest position a tone can take,
        // closes the group. It is written even when the budget is used up, which is what the
        // reserved 40 bytes are for.
        w.ClassValue(3, (r - 1) - pos + (rows - row - 1) * (r - 2));
    }
    return w.Finish(size);
}

std::vector<std::vector<uint8_t>> MakePackets(const Stream& s, int tonesPerRow, int count) {
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < count; i++) packets.push_back(MakePacket(s, tonesPerRow, i));
    return packets;
}

void DecodeCore(benchmark::State& state, uint32_t channels, uint32_t rate, uint32_t bitRate, int tonesPerRow) {
    const Stream s = MakeStream(channels, rate, bitRate);
    const auto packets = MakePackets(s, tonesPerRow, 8);
    MusicDecoderState* core = nullptr;
    MusicDecoderCreate(&core);
    MusicStreamParams params = s.params;
    MusicDecoderConfigure(core, &params);
    std::vector<int16_t> out(2 * params.frameSize * channels);
    uint64_t frames = 0;
    for (auto _ : state) {
        for (const auto& p : packets) {
            const MusicPacketCursor cursor{uint32_t(p.size()), p.data()};
            // The same packet is passed 32 times, one subframe a call, and together the calls
            // count as blockSize sample frames. The output cursor is rebuilt each time, so every
            // subframe overwrites the one before.
            for (int k = 0; k < 32; k++) {
                MusicOutputCursor o{uint32_t(out.size() * 2), out.data()};
                MusicDecoderDecodeSubframe(core, &cursor, &o);
            }
            frames += params.blockSize;
        }
        benchmark::DoNotOptimize(out.data());
    }
    MusicDecoderDestroy(&core);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // Seconds of audio divided by measured time: 10 means ten times faster than playback.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

void BM_NvoxCoreStereo44kSparse(benchmark::State& state) { DecodeCore(state, 2, 44100, 24000, 1); }
void BM_NvoxCoreStereo44kDense(benchmark::State& state) { DecodeCore(state, 2, 44100, 24000, 200); }
void BM_NvoxCoreMono22k(benchmark::State& state) { DecodeCore(state, 1, 22050, 16000, 4); }
void BM_NvoxCoreStereo48kWideDense(benchmark::State& state) { DecodeCore(state, 2, 48000, 128000, 400); }
BENCHMARK(BM_NvoxCoreStereo44kSparse);
BENCHMARK(BM_NvoxCoreStereo44kDense);
BENCHMARK(BM_NvoxCoreMono22k);
BENCHMARK(BM_NvoxCoreStereo48kWideDense);

void BM_NvoxPullDriverStereo44k(benchmark::State& state) {
    // Registration is tried once per process, and its outcome holds for each later call.
    static const bool registered = testsupport::RegisterLibraryComponents() == 0;
    if (!registered) {
        state.SkipWithError("the component could not be registered");
        return;
    }
    const Stream s = MakeStream(2, 44100, 24000);
    host::SoundPullRequest request;
    request.format = FourCharCode("NVOX");
    // The packets are joined without gaps; 16 of them at four a buffer make four buffers.
    for (const auto& p : MakePackets(s, 20, 16)) request.data.insert(request.data.end(), p.begin(), p.end());
    request.channels = 2;
    request.sampleRate = 44100;
    request.packetsPerBuffer = 4;
    uint64_t frames = 0;
    for (auto _ : state) {
        const host::SoundPullResult r = host::PullSound(request);
        // The samples are interleaved stereo, so half their number is the count of sample frames.
        frames += r.samples.size() / 2;
        benchmark::DoNotOptimize(r.samples.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NvoxPullDriverStereo44k);

}  // namespace
