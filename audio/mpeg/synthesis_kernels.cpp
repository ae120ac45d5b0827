/*
 * Plain loops of the synthesis: one weights ring slots with the window to get N sums, the others
 * convert such sums to a sample type and write them interleaved. The filter runs them slot by
 * slot, sums before store, through the `fastest` alias where the SSE2 forms are not built.
 */
#include "audio/mpeg/synthesis_kernels.h"

#include <cstring>

#include "audio/mpeg/synthesis_filter.h"

namespace mp3 {
namespace scalar {
namespace {

// Sums over the tap groups, group by group so that the inner loop runs over
// the N output samples.
template <int N>
void WindowSumsOf(const WindowInput& in, float* sums) {
    constexpr int span = 2 * N;
    for (int j = 0; j < N; ++j) sums[j] = 0.0f;
    for (int g = in.firstGroup; g < in.lastGroup; ++g) {
        // Each group pairs the first half of one slot with the second half of the next older one.
        // At position 15, group 0 takes slots 15 and 0.
        const float* newer = in.ring + ((in.position + 2 * g) & 15) * span;
        const float* older = in.ring + ((in.position + 2 * g + 1) & 15) * span + N;
        const float* w0 = in.window + span * g;
        const float* w1 = w0 + N;
        // The two products are added together before they join the sum, the grouping the SSE2 form
        // uses; another order could round differently.
        for (int j = 0; j < N; ++j) sums[j] += newer[j] * w0[j] + older[j] * w1[j];
    }
}

template <typename Sample, typename Convert>
void Interleave(const SlotSums& sums, uint8_t* out, Convert convert) {
    const int channels = sums.right != nullptr ? 2 : 1;
    for (int j = 0; j < sums.count; ++j) {
        const Sample left = convert(sums.left[j]);
        // Copied as bytes because `out` need not be aligned for Sample.
        std::memcpy(out + (j * channels) * sizeof(Sample), &left, sizeof(Sample));
        if (channels == 2) {
            const Sample right = convert(sums.right[j]);
            std::memcpy(out + (j * 2 + 1) * sizeof(Sample), &right, sizeof(Sample));
        }
    }
}

}  // namespace

void WindowSums(const WindowInput& in, float* sums) {
    // A value other than 32 or 16 runs as 8.
    if (in.points == 32) WindowSumsOf<32>(in, sums);
    else if (in.points == 16) WindowSumsOf<16>(in, sums);
    else WindowSumsOf<8>(in, sums);
}

void StoreInt16(const SlotSums& sums, uint8_t* out) { Interleave<int16_t>(sums, out, SampleToInt16); }
void StoreUnsigned8(const SlotSums& sums, uint8_t* out) { Interleave<uint8_t>(sums, out, SampleToUnsigned8); }
void StoreFloat(const SlotSums& sums, uint8_t* out) { Interleave<float>(sums, out, SampleToFloat); }

}  // namespace scalar
}  // namespace mp3
