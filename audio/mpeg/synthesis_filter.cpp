/*
 * Turns subband samples into PCM, one time slot after another. For each slot and channel, Matrix
 * unfolds a DCT of the subbands into a ring of 16 slots, and the window kernel sums over that
 * ring; a store kernel then converts and interleaves the sums of the slot. Ring and position carry
 * over between calls, so granules must arrive in stream order, and Reset clears that history.
 */
#include "audio/mpeg/synthesis_filter.h"

#include <cmath>
#include <cstring>

#include "audio/mpeg/lee_dct.h"
#include "audio/mpeg/synthesis_kernels.h"
#include "audio/mpeg/synthesis_window.h"

namespace mp3 {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// `frame` is kept by reference and must outlive the filter. m_points is computed from the clamped
// shift, so m_rateShift has to stay declared before it.
Mp3SynthesisFilter::Mp3SynthesisFilter(const FrameParams& frame, int rateShift, bool eightBit, bool forceMono)
    : m_frame(frame),
      m_rateShift(rateShift < 0 ? 0 : (rateShift > 2 ? 2 : rateShift)),
      m_eightBit(eightBit),
      m_forceMono(forceMono),
      m_points(kSubbands >> m_rateShift),
      m_position(0) {
    float full[512];
    FillSynthesisWindow(full);
    const int stride = 1 << m_rateShift;
    // Shift 1 takes every second coefficient, 256 in all, and the rest of m_window is zeroed.
    for (int n = 0; n < 16 * m_points; ++n) m_window[n] = full[n * stride];
    for (int n = 16 * m_points; n < 512; ++n) m_window[n] = 0.0f;
    for (int level = 0; level < 5; ++level) {
        const int size = 32 >> level;
        for (int n = 0; n < 16; ++n)
            m_dctFactors[level][n] =
                n < size / 2 ? static_cast<float>(0.5 / std::cos(kPi * (2 * n + 1) / (2.0 * size))) : 0.0f;
    }
    Reset();
}

Mp3SynthesisFilter::~Mp3SynthesisFilter() = default;

void Mp3SynthesisFilter::Reset() {
    std::memset(m_ring, 0, sizeof(m_ring));
    m_position = 0;
}

void Mp3SynthesisFilter::Matrix(const float* subbands, float* v) const {
    const int n = m_points;
#if VMK_MP3_SSE2
    if (n == 32 && !m_plainForms) {
        sse2::Matrix32(m_dctFactors, subbands, v);
        return;
    }
#endif
    float x[32];
    if (n == 32) LeeDct<32>(m_dctFactors, subbands, x);
    else if (n == 16) LeeDct<16>(m_dctFactors, subbands, x);
    else LeeDct<8>(m_dctFactors, subbands, x);
    // V[i] = sum S[k] cos((N/2 + i)(2k + 1) pi / 2N) expressed through the DCT.
    const int quarter = n / 2;
    // For n = 32: v[0..15] = x[16..31], v[17..47] = -x[31..1], v[48] = -x[0] and v[49..63] =
    // -x[1..15]. v[16] is 0 because its cosines fall on odd multiples of pi / 2.
    for (int i = 0; i < quarter; ++i) v[i] = x[quarter + i];
    v[quarter] = 0.0f;
    for (int i = quarter + 1; i < 3 * quarter; ++i) v[i] = -x[3 * quarter - i];
    v[3 * quarter] = -x[0];
    for (int i = 3 * quarter + 1; i < 2 * n; ++i) v[i] = -x[i - 3 * quarter];
}

uint32_t Mp3SynthesisFilter::Synthesize(float (*slots)[kLinesPerSubband][kSubbands], int outputChannels,
                                        bool floatOutput, uint8_t* out) {
    const int n = m_points;
    const int span = 2 * n;
    const int bytesPerSample = floatOutput ? 4 : (m_eightBit ? 1 : 2);
    // A mono downmix of a two-channel stream in integer form uses the six
    // middle tap groups of the window only.
    const bool reduced = m_forceMono && m_frame.channels == 2 && !floatOutput;
    void (*store)(const SlotSums&, uint8_t*) =
        floatOutput ? fastest::StoreFloat : (m_eightBit ? fastest::StoreUnsigned8 : fastest::StoreInt16);
    // With 32 points, two channels and 16-bit output a slot is 128 bytes and the granule 2304,
    // which `out` must hold.
    const int slotBytes = n * outputChannels * bytesPerSample;
    alignas(16) float sums[2][32];
    uint8_t* cursor = out;

    for (int slot = 0; slot < kLinesPerSubband; ++slot) {
        // Steps back once per slot, for both channels together, so the newest slot overwrites the
        // oldest; from 0 it wraps to 15.
        m_position = (m_position - 1) & 15;
        for (int ch = 0; ch < outputChannels; ++ch) {
            float* ring = m_ring[ch];
            Matrix(slots[ch][slot], ring + m_position * span);
            const WindowInput input{ring, m_position, m_window, n, reduced ? 1 : 0, reduced ? 7 : 8};
            fastest::WindowSums(input, sums[ch]);
        }
        store(SlotSums{sums[0], outputChannels == 2 ? sums[1] : nullptr, n}, cursor);
        cursor += slotBytes;
    }
    return static_cast<uint32_t>(cursor - out);
}

}  // namespace mp3
