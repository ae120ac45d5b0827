/*
 * Computes the expected samples for a list of packets from their content. ModelDecode feeds the
 * packets in stream order to one Model, which adds noise and tones into two spectra per channel,
 * a_ and b_, laid out as one row of bins per subframe. Output then transforms each row,
 * overlap-adds the results and rounds them to 16 bits. Packet order matters because one noise
 * generator runs through the whole stream and tones can reach into the next packet.
 */
#include "reference_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nvoxtest {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The sine of k 512ths of a turn. The second modulo brings negative k into range: -128 becomes
// 384, giving -1.
double SineOf512ths(int64_t k) { return std::sin(kTwoPi * static_cast<double>(((k % 512) + 512) % 512) / 512.0); }

// Level and tone amplitudes: code c (modulo 64) is 1.1875 x 2^(c/2) for
// even c and 1.68359375 x 2^(c/2) for odd c, up to code 45; above that,
// and for negative codes, silence.
double Amplitude(int code) {
    // Negative codes arise when a tone's amplitudeDiff exceeds its amplitude. They must be caught
    // before the modulo, which keeps the sign in C++. Code 70 wraps to 6 and gives 1.1875 x 8 =
    // 9.5.
    if (code < 0) return 0.0;
    const int c = code % 64;
    if (c > 45) return 0.0;
    return (c % 2 == 0 ? 1.1875 : 1.68359375) * std::ldexp(1.0, c / 2);
}

struct ExpandedTone {
    int group;
    int start;   // subframe within its packet
    int channel;
    int position;
    int amplitude;
    int phase;
};

// Call AddPacket for the packets in order, then Output once: Output adds into out_, so a second
// call would add the sound again. The shape is held by reference and must outlive the model.
class Model {
public:
    Model(const StreamShape& shape, size_t packets, uint32_t seed)
        : shape_(shape),
          m_(shape.subframeSize),
          n_(shape.TransformSize()),
          channels_(shape.channels),
          subframes_(packets * 32),
          seed_(seed) {
        // The spare rows take tones that run past the last packet. The furthest is a group 0 tone
        // in row 1: it starts at subframe 16 and lasts 31, so it ends at subframe 46 counted from
        // its packet's start.
        const size_t timeline = (subframes_ + 64) * m_;
        for (int c = 0; c < channels_; c++) {
            a_[c].assign(timeline, 0.0);
            b_[c].assign(timeline, 0.0);
        }
        out_.assign(((subframes_ + 2) * m_) * channels_, 0.0);
        cas_.resize(n_);
        for (int k = 0; k < n_; k++) cas_[k] = std::cos(kTwoPi * k / n_) + std::sin(kTwoPi * k / n_);
    }

    void AddPacket(size_t index, const ModelPacket& packet) {
        // Leaving here draws no noise, so the generator does not advance over a lost packet. Tones
        // begun in the packet before still sound in its subframes.
        if (packet.kind == ModelPacket::Lost) return;
        std::vector<std::array<uint8_t, 16>> codes[2];
        for (int c = 0; c < channels_; c++) {
            for (const BandTrack& track : packet.content.levels[c]) codes[c].push_back(LevelCodes(track));
        }
        // Subframes outside, channels inside: this fixes the order of the noise draws, and
        // swapping the loops would give every later bin different noise.
        for (int k = 0; k < 32; k++) {
            for (int c = 0; c < channels_; c++) AddNoise(index * 32 + k, c, codes[c], k);
        }
        for (const ExpandedTone& t : Expand(packet)) AddTone(index * 32, t);
    }

    std::vector<int16_t> Output() {
        for (size_t s = 0; s < subframes_; s++) {
            for (int c = 0; c < channels_; c++) Synthesize(s, c);
        }
        std::vector<int16_t> samples(subframes_ * m_ * channels_);
        for (size_t i = 0; i < samples.size(); i++) {
            const double r = std::nearbyint(out_[i]);
            // Clamp before the cast, since converting an out-of-range double to int16_t is
            // undefined.
            samples[i] = static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
        }
        return samples;
    }

private:
    double Noise() {
        // A linear congruential step that relies on unsigned wraparound. Bits 16-30 give a value
        // from -0.5 to just under 0.5; seed 0 first yields 38, so (38 - 16384) / 32768, about
        // -0.499.
        seed_ = seed_ * 214013u + 2531011u;
        return (static_cast<double>((seed_ >> 16) & 0x7FFF) - 16384.0) / 32768.0;
    }

    // Band b is a triangle over edges b, b + 1, b + 2; bands from the first
    // that starts beyond the subframe's last bin take no part.
    void AddNoise(size_t s, int c, const std::vector<std::array<uint8_t, 16>>& codes, int k) {
        std::vector<double> envelope(m_, 0.0);
        const std::vector<int>& e = shape_.edges;
        for (int b = 0; b < shape_.Bands(); b++) {
            if (e[b] > m_ - 1) break;
            // 16 level steps cover 32 subframes, so each step holds for two.
            const int code = codes[b][k / 2];
            // Code 0 means no noise here, although Amplitude(0) is 1.1875.
            const double amp = code == 0 ? 0.0 : Amplitude(code);
            for (int bin = e[b]; bin < std::min(m_, e[b + 2]); bin++) {
                // With edges 10, 14 and 20, bin 12 weighs 2/4 and bin 17 weighs 3/6. Two equal
                // edges cannot cause a division by zero, because that side of the triangle then
                // contains no bin.
                const double weight = bin < e[b + 1] ? double(bin - e[b]) / (e[b + 1] - e[b])
                                                     : double(e[b + 2] - bin) / (e[b + 2] - e[b + 1]);
                envelope[bin] += weight * amp / 2;
            }
        }
        for (int j = 2; j <= m_ - 2; j++) {
            // Both values are drawn even where the envelope is zero, so the generator advances
            // equally whatever the levels are.
            const double r1 = Noise();
            const double r2 = Noise();
            At(a_[c], s, j) += r1 * envelope[j];
            At(a_[c], s, j + 1) -= r1 * envelope[j];
            At(b_[c], s, j) += r2 * envelope[j];
            At(b_[c], s, j + 1) -= r2 * envelope[j];
        }
    }

    // The tones in the order the stream lists them (group, row, position),
    // as many as the decoder's list holds.
    std::vector<ExpandedTone> Expand(const ModelPacket& packet) const {
        std::vector<Tone> listed = packet.content.tones;
        std::stable_sort(listed.begin(), listed.end(), [](const Tone& a, const Tone& b) {
            if (a.group != b.group) return a.group < b.group;
            return a.row != b.row ? a.row < b.row : a.position < b.position;
        });
        std::vector<ExpandedTone> out;
        auto keep = [&](const ExpandedTone& t) {
            // Later tones are dropped silently once the list is full, which is why the sort order
            // matters. A tone on both channels takes two entries.
            if (out.size() < kListCapacity) out.push_back(t);
        };
        for (const Tone& t : listed) {
            const int shift = 4 - t.group;
            // A tone also writes to the bin above its own, so that bin must lie within the
            // subframe. Tones skipped here take no room in the list.
            if ((t.position >> shift) + 1 > m_ - 1) continue;
            if (packet.kind == ModelPacket::Replaced && t.group >= 2) continue;
            // Rows become subframes: row 3 of group 2 starts at 3 << 2 = 12.
            const int start = t.row << shift;
            if (channels_ == 1) {
                keep({t.group, start, 0, t.position, t.amplitude, t.phase});
                continue;
            }
            keep({t.group, start, t.mode & 1, t.position, t.amplitude, t.phase});
            if (t.mode > 1) {
                int phase = t.phase - t.phaseDiff;
                if (phase < 0) phase += 8;
                keep({t.group, start, 1 - (t.mode & 1), t.position, t.amplitude - t.amplitudeDiff, phase & 0xFF});
            }
        }
        return out;
    }

    static constexpr size_t kListCapacity = 10000;

    // Bin m_ would land in bin 0 of the next subframe, so callers keep bin + 1 at m_ - 1 or below.
    double& At(std::vector<double>& spectrum, size_t s, int bin) { return spectrum[s * m_ + bin]; }

    void AddTone(size_t first, const ExpandedTone& t) {
        if (t.amplitude == 0) return;
        const double gain = Amplitude(t.amplitude);
        std::vector<double>& a = a_[t.channel];
        std::vector<double>& b = b_[t.channel];
        // Group 4 tones last a single subframe and sit on whole bins, so they need no window and
        // no phase advance.
        if (t.group == 4) {
            const size_t s = first + t.start;
            const double va = gain * SineOf512ths(64 * t.phase);
            const double vb = gain * SineOf512ths(64 * t.phase + 128);
            At(a, s, t.position) += va;
            At(a, s, t.position + 1) -= va;
            At(b, s, t.position) += vb;
            At(b, s, t.position + 1) -= vb;
            return;
        }
        const int bin = t.position >> (4 - t.group);
        // The phase advance per subframe in 512ths of a turn: half a turn per bin, taken half a
        // position step above `position`. Group 0 at position 400 is bin 25 with delta 801 << 3 =
        // 6408, or 264 after whole turns.
        const int64_t delta = int64_t(2 * t.position + 1) << (t.group + 3);
        const int length = (1 << (5 - t.group)) - 1;
        for (int i = 1; i <= length; i++) {
            const size_t s = first + t.start + i - 1;
            // A half-sine window over the tone's life. Group 3 has length 3 and weights sin 45, 90
            // and 135 degrees; groups 2, 1 and 0 last 7, 15 and 31 subframes.
            const double w = SineOf512ths(int64_t(i) << (t.group + 3)) * gain;
            const int64_t theta = 64 * t.phase - 256 * bin + i * delta;
            const double va = w * SineOf512ths(theta - 128);
            const double vb = w * SineOf512ths(theta);
            At(a, s, bin) += va;
            At(a, s, bin + 1) -= va;
            At(b, s, bin) += vb;
            At(b, s, bin + 1) -= vb;
        }
    }

    void Synthesize(size_t s, int c) {
        std::vector<double> h(n_, 0.0);
        const double* a = &a_[c][s * m_];
        const double* b = &b_[c][s * m_];
        h[0] = b[0];
        for (int j = 1; j < m_; j++) {
            // Splitting the pair this way makes bin j sound as b cos - a sin. With a = 2 and b =
            // 6, h[j] = 2 and h[n_ - j] = 4: the cosines add to 6 and the sines to 2 - 4 = -2.
            h[j] = (b[j] - a[j]) / 2;
            h[n_ - j] = (a[j] + b[j]) / 2;
        }
        for (int m = 0; m < n_; m++) {
            if (h[m] == 0.0) continue;
            for (int t = 0; t < n_; t++) {
                // The table repeats every n_ entries, so the index is reduced modulo n_, with the
                // product in 64 bits. Adding rather than assigning lets transforms longer than a
                // subframe overlap the ones that follow.
                out_[(s * m_ + t) * channels_ + c] += h[m] * cas_[(static_cast<int64_t>(m) * t) % n_];
            }
        }
    }

    const StreamShape& shape_;
    const int m_;
    const int n_;
    const int channels_;
    const size_t subframes_;
    uint32_t seed_;
    std::vector<double> a_[2];
    std::vector<double> b_[2];
    std::vector<double> out_;
    std::vector<double> cas_;
};

}  // namespace

std::vector<int16_t> ModelDecode(const StreamShape& shape, const std::vector<ModelPacket>& packets, uint32_t seed) {
    Model model(shape, packets.size(), seed);
    for (size_t p = 0; p < packets.size(); p++) model.AddPacket(p, packets[p]);
    return model.Output();
}

}  // namespace nvoxtest
