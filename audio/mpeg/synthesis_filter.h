// The polyphase synthesis filter bank and the output forms.
#pragma once

#include <cstdint>

#include "audio/mpeg/layer3_types.h"

namespace mp3 {

// The output forms of one windowed sum (on the 16-bit scale).
inline int16_t SampleToInt16(float sum) {
    // Clip first (NaN to the lower end), then round half to even: adding
    // 1.5 x 2^23 leaves no fraction bits, and float addition rounds to the
    // nearest value, ties to even (without fast-math the compiler keeps
    // the two operations). The selections have the form of min and max
    // instructions, which compilers use where they can; on x86-64 the
    // decoder writes its output with the SSE2 forms in any case.
    const float low = sum > -32768.0f ? sum : -32768.0f;
    const float clipped = low < 32767.0f ? low : 32767.0f;
    const float shifted = clipped + 12582912.0f;
    return static_cast<int16_t>(static_cast<int32_t>(shifted - 12582912.0f));
}
inline uint8_t SampleToUnsigned8(float sum) {
    return static_cast<uint8_t>((static_cast<int32_t>(SampleToInt16(sum)) + 32768) >> 8);
}
inline float SampleToFloat(float sum) { return sum * (1.0f / 32768.0f); }

class Mp3SynthesisFilter {
public:
    Mp3SynthesisFilter(const FrameParams& frame, int rateShift, bool eightBit, bool forceMono);
    virtual ~Mp3SynthesisFilter();
    virtual void Reset();

    // Turns one granule (18 slots of 32 subband samples per output channel)
    // into PCM at `out`, channels interleaved; answers the bytes written.
    uint32_t Synthesize(float (*slots)[kLinesPerSubband][kSubbands], int outputChannels, bool floatOutput,
                        uint8_t* out);

    // The matrixing alone: 2N values of the standard's V vector from the
    // lowest N subband samples (N = 32 >> rate shift).
    void Matrix(const float* subbands, float* v) const;

    // Matrixes with the plain forms only, also where the SSE2 ones are built
    // (to check one against the other).
    void UsePlainForms() { m_plainForms = true; }

private:

    const FrameParams& m_frame;
    int m_rateShift;
    bool m_eightBit;
    bool m_forceMono;
    int m_points;                 // 32 >> rate shift
    alignas(16) float m_window[512];          // the standard's D[], taken at the reduced rates with a stride
    float m_dctFactors[5][16];    // Lee's butterfly factors 1 / (2 cos(pi (2n + 1) / 2M)) for M = 32 ... 2
    // 16 slots of 2N values per channel, newest first from m_position.
    alignas(16) float m_ring[2][16 * 64];
    int m_position;
    bool m_plainForms = false;
};

}  // namespace mp3
