// Synthesis of a subframe: band-shaped noise and windowed tones go into the
// two spectra of each channel, which a Hartley transform brings to time and
// adds into the sliding output window.
#include <algorithm>
#include <array>

#include "audio/nvox/music_decoder_state.h"

namespace {

// Adds noise and tones to two spectra per channel, then turns one subframe of them into samples in
// the output window. The tone windows are read from the sine table, which must be filled first.
// For a subframe, noise and due tones go in before the transform; a spread tone also writes into
// rows of later subframes. The groupStart entries serve as cursors that move past each tone used.
constexpr uint16_t kLayout0[] = {0, 1, 2, 4, 6, 8, 12, 16, 24, 32, 48, 56, 64, 80, 96, 120, 144, 176, 208, 240, 256};
constexpr uint16_t kLayout1[] = {0, 2, 4, 8, 16, 24, 32, 48, 56, 64, 80, 104, 128, 160, 208, 256};
constexpr uint16_t kLayout2[] = {0, 2, 4, 8, 16, 32, 48, 64, 80, 112, 160, 208, 256};
constexpr uint16_t kLayout3[] = {0, 4, 8, 16, 32, 48, 64, 96, 144, 208, 256};
constexpr uint16_t kLayout4[] = {0, 4, 16, 32, 64, 256};

struct BandLayout {
    const uint16_t* edges;
    int bands;   // edges - 2: band b spans E[b] .. E[b + 2]
};

constexpr BandLayout kLayouts[] = {
    {kLayout0, 19}, {kLayout1, 14}, {kLayout2, 11}, {kLayout3, 9}, {kLayout4, 4},
};
// Band b reads edge b + 2, so 19 bands need 21 edges. A list changed without its count stops the
// build here.
static_assert(sizeof(kLayout0) / sizeof(kLayout0[0]) == 19 + 2);
static_assert(sizeof(kLayout1) / sizeof(kLayout1[0]) == 14 + 2);
static_assert(sizeof(kLayout2) / sizeof(kLayout2[0]) == 11 + 2);
static_assert(sizeof(kLayout3) / sizeof(kLayout3[0]) == 9 + 2);
static_assert(sizeof(kLayout4) / sizeof(kLayout4[0]) == 4 + 2);

// Entry 2j is 1.1875 x 2^j, entry 2j + 1 is 1.68359375 x 2^j, up to entry
// 45; the rest are silent.
constexpr auto kAmplitudes = [] {
    std::array<float, 64> table{};
    float power = 1.0f;
    for (int j = 0; 2 * j + 1 <= 45; j++) {
        table[2 * j] = 1.1875f * power;
        table[2 * j + 1] = 1.68359375f * power;
        power *= 2.0f;
    }
    return table;
}();

// The process-wide noise seed: shared by every decoder, 0 when the library
// is loaded.
uint32_t gNoiseSeed = 0;

float* SpectrumAt(float* spectrum, const MusicDecoderState* state, uint32_t k) {
    return spectrum + state->halfBase + k * state->subframeSize;
}

// A tone of groups 0-3, spread over L subframes under a half-sine window;
// its phase turns by delta 512ths of a cycle a subframe.
void AddSpreadTone(MusicDecoderState* state, int group, const MusicTone& tone) {
    if (tone.amplitude == 0) return;
    const uint32_t c = tone.channel < state->channels ? tone.channel : 0;
    float* a = state->spectrumA[c];
    float* b = state->spectrumB[c];
    const uint32_t m = state->subframeSize;
    const uint32_t total = 2 * kMusicSubframes * m;
    const float gain = MusicAmplitude(tone.amplitude);
    const int32_t bin = tone.position >> (4 - group);
    // The frequency lies half a position step above the position, and a whole bin turns the phase
    // by 256. In group 0, position 40 is bin 2 and gives 81 * 8 = 648, which is 256 * 2.53125.
    const int32_t delta = (2 * tone.position + 1) * (1 << (group + 3));
    const int length = (1 << (5 - group)) - 1;
    uint32_t index = m * static_cast<uint32_t>(tone.start) + state->halfBase + static_cast<uint32_t>(bin);
    const float* sine = state->sineTable;
    for (int i = 1; i <= length; i++) {
        const float w = state->toneWindows[group][i - 1] * gain;
        // Wraps in two's complement; only the low 9 bits index the table.
        const uint32_t theta = uint32_t(64 * tone.phase) - uint32_t(256 * bin) + uint32_t(i) * uint32_t(delta);
        const float va = w * sine[(theta - 128) & 511];
        const float vb = w * sine[theta & 511];
        a[index] += va;
        // The opposite value in the next bin makes the tone swell from zero and fade again across
        // the transform's window. The tone list reader keeps bin + 1 within m - 1, so this stays
        // in the row.
        a[index + 1] -= va;
        b[index] += vb;
        b[index + 1] -= vb;
        index += m;
        // The rows form a ring, so a tone that starts late runs on in the first rows.
        if (index >= total) index -= total;
    }
}

// A tone of group 4: one subframe, one bin.
void AddSingleTone(MusicDecoderState* state, const MusicTone& tone) {
    if (tone.amplitude == 0) return;
    const uint32_t c = tone.channel < state->channels ? tone.channel : 0;
    const float gain = MusicAmplitude(tone.amplitude);
    const uint32_t index = state->subframeSize * static_cast<uint32_t>(tone.start) + state->halfBase +
                           static_cast<uint32_t>(tone.position);
    const uint32_t phase = 64u * tone.phase;
    const float va = gain * state->sineTable[phase & 511];
    const float vb = gain * state->sineTable[(phase + 128) & 511];
    state->spectrumA[c][index] += va;
    state->spectrumA[c][index + 1] -= va;
    state->spectrumB[c][index] += vb;
    state->spectrumB[c][index + 1] -= vb;
}

}  // namespace

int MusicBandCount(uint32_t layout) { return layout < 5 ? kLayouts[layout].bands : 0; }

const uint16_t* MusicBandEdges(uint32_t layout) { return layout < 5 ? kLayouts[layout].edges : kLayout0; }

// Negative codes, which second-channel differences can produce, are silent. The mask keeps the
// index inside the table: a level stored as 255 reads entry 63, which is 0.
float MusicAmplitude(int32_t code) { return code < 0 ? 0.0f : kAmplitudes[static_cast<uint32_t>(code) & 63]; }

void MusicNoiseSetSeed(uint32_t seed) { gNoiseSeed = seed; }
uint32_t MusicNoiseSeed() { return gNoiseSeed; }

// Steps the shared seed and answers a value from -0.5 to just below 0.5. Seed 0 becomes 2531011,
// whose upper bits give 38, so the result is (38 - 16384) / 32768, about -0.4988.
float MusicNoiseNext() {
    gNoiseSeed = gNoiseSeed * 214013u + 2531011u;
    return static_cast<float>(static_cast<int32_t>((gNoiseSeed >> 16) & 0x7FFF) - 16384) / 32768.0f;
}

// Each band is a triangle: edges 12, 16, 24 give 0, 0.25, 0.5, 0.75, then 1, 0.875 down to 0.125.
// A band falls while the next one rises and the two weights add to 1, so levels blend linearly.
void MusicBuildBandWeights(MusicDecoderState* state) {
    const BandLayout& layout = kLayouts[state->layout < 5 ? state->layout : 0];
    for (int b = 0; b < kMusicMaxBands; b++) {
        for (float& w : state->bandWeights[b]) w = 0.0f;
    }
    for (int b = 0; b < layout.bands; b++) {
        const int rise = layout.edges[b + 1] - layout.edges[b];
        const int fall = layout.edges[b + 2] - layout.edges[b + 1];
        for (int i = 0; i < rise; i++) state->bandWeights[b][i] = static_cast<float>(i) / static_cast<float>(rise);
        for (int i = 0; i < fall; i++) {
            state->bandWeights[b][rise + i] = static_cast<float>(fall - i) / static_cast<float>(fall);
        }
    }
}

void MusicBuildToneWindows(MusicDecoderState* state) {
    for (int g = 0; g < kMusicToneGroups; g++) {
        // Group 0 spans 31 subframes, group 3 only 3. Index length + 1 would land on 256, half a
        // cycle, so the window peaks in its middle.
        const int length = (1 << (5 - g)) - 1;
        for (int i = 1; i <= 31; i++) {
            state->toneWindows[g][i - 1] = i <= length ? state->sineTable[(i << (g + 3)) & 511] : 0.0f;
        }
    }
}

void MusicAddNoise(MusicDecoderState* state, uint32_t k) {
    const uint32_t m = state->subframeSize;
    const BandLayout& layout = kLayouts[state->layout < 5 ? state->layout : 0];
    float* work = state->noiseWork;
    for (uint32_t c = 0; c < state->channels; c++) {
        std::fill(work, work + m, 0.0f);
        for (int b = 0; b < layout.bands; b++) {
            const uint32_t first = layout.edges[b];
            // Edges ascend, so the later bands start past the last bin too.
            if (first > m - 1) break;
            const uint8_t code = state->levels[c][k >> 1][b];
            const float amp = code == 0 ? 0.0f : MusicAmplitude(code);
            const uint32_t end = std::min<uint32_t>(m, layout.edges[b + 2]) - first;
            for (uint32_t i = 0; i < end; i++) work[first + i] += state->bandWeights[b][i] * amp * 0.5f;
        }
        float* a = SpectrumAt(state->spectrumA[c], state, k);
        float* b = SpectrumAt(state->spectrumB[c], state, k);
        // Bins 0 and 1 get no noise, and the last pass writes bin m - 1. Two numbers are drawn per
        // bin even where work is 0, so the seed advances equally whatever the levels.
        for (uint32_t j = 2; j + 2 <= m; j++) {
            const float r1 = MusicNoiseNext();
            const float r2 = MusicNoiseNext();
            a[j] += r1 * work[j];
            a[j + 1] -= r1 * work[j];
            b[j] += r2 * work[j];
            b[j + 1] -= r2 * work[j];
        }
    }
}

void MusicAddDueTones(MusicDecoderState* state, uint32_t k) {
    for (int g = 0; g < kMusicToneGroups; g++) {
        // A reference into the state: each tone is added once, so subframes must come in rising
        // order. Starts never fall within a group, so the loop can stop at the first tone not yet
        // due.
        int32_t& next = state->groupStart[g];
        if (next < 0) continue;
        while (next < state->groupEnd[g] && state->tones[next].start <= static_cast<int32_t>(k)) {
            if (g < kMusicToneGroups - 1) {
                AddSpreadTone(state, g, state->tones[next]);
            } else {
                AddSingleTone(state, state->tones[next]);
            }
            next++;
        }
    }
}

void MusicSynthesizeSubframe(MusicDecoderState* state, uint32_t channel, uint32_t k) {
    const uint32_t m = state->subframeSize;
    const uint32_t n = state->fftSize;
    const float* a = SpectrumAt(state->spectrumA[channel], state, k);
    const float* b = SpectrumAt(state->spectrumB[channel], state, k);
    float* h = state->transformWork;
    const uint16_t* rev = state->bitReverse;
    h[rev[0]] = b[0];
    h[rev[m]] = 0.0f;
    for (uint32_t j = 1; j < m; j++) {
        // Slots j and n - j form a Hartley pair: their sum is b, the cosine part, and their
        // difference is -a, the sine part. With a = 2 and b = 6 they hold 2 and 4.
        h[rev[j]] = (b[j] - a[j]) * 0.5f;
        h[rev[n - j]] = (a[j] + b[j]) * 0.5f;
    }
    MusicHartleyTransform(state, h);
    const uint32_t channels = state->channels;
    float* out = state->outputWindow + static_cast<size_t>(k) * m * channels + channel;
    // Added, not stored, because subframes start m frames apart and overlap where n exceeds m.
    for (uint32_t t = 0; t < n; t++) out[static_cast<size_t>(t) * channels] += h[t];
}
