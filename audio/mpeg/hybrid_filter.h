// The hybrid filter bank: inverse MDCT of each subband with the block-type
// windows, overlap-add with the previous granule and frequency inversion.
#pragma once

#include "audio/mpeg/layer3_types.h"
#include "audio/mpeg/simd_target.h"

namespace mp3 {

// Fast transforms of the inverse MDCT: the 36-point transform through an
// 18-point DCT-IV built on 9-point kernels, the 12-point one through a
// 6-point DCT-IV built on 3-point kernels.
class ImdctKernels {
public:
    ImdctKernels();
    void Long(const float* in, float* out) const;        // 18 lines -> 36 values
    void Short(const float* in, int stride, float* out) const;   // 6 lines -> 12 values

    // The same on any type with the arithmetic of floats (imdct_transforms.h).
    template <typename T>
    void LongOf(const T* in, T* out) const;
    template <typename T>
    void ShortOf(const T* in, int stride, T* out) const;

private:
    template <typename T>
    void Dct2Of9(const T* in, T* out) const;
    template <typename T>
    void Dct4Of9(const T* in, T* out) const;
    template <typename T>
    void Dct2Of3(const T* in, T* out) const;
    template <typename T>
    void Dct4Of3(const T* in, T* out) const;

    float m_cos9[9][9];
    float m_scale9[9];
    float m_scale18[18];
    float m_cos3[3][3];
    float m_scale3[3];
    float m_scale6[6];
};

class Mp3HybridFilter {
public:
    Mp3HybridFilter(const FrameParams& frame, int rateShift);
    virtual ~Mp3HybridFilter();
    virtual void Reset();

    // Transforms one granule of one channel into 18 time slots of 32 subband
    // samples.
    void Process(int channel, const GranuleInfo& granule, const float* spectrum,
                 float (*slots)[kSubbands]);

    const float* Overlap(int channel, int subband) const { return m_overlap[channel][subband]; }

    // Transforms subband by subband with the plain forms only, also where
    // four subbands at a time are built (to check one against the other).
    void UsePlainForms() { m_plainForms = true; }

private:
    void ProcessSubband(int channel, int sb, int type, bool transform, const float* spectrum,
                        float (*slots)[kSubbands]);

    const FrameParams& m_frame;
    int m_rateShift;
    ImdctKernels m_kernels;
    float m_windows[4][36];      // block types 0, 1, 3; entry 2 holds the 12-point short window
    float m_overlap[2][kSubbands][kLinesPerSubband];
    bool m_plainForms = false;
};

#if VMK_MP3_SSE2
namespace sse2 {
// Subbands first..first+3, all of block type `type`, through the four-lane
// transforms; subbands at or above `transformed` take zeros as their lines.
void HybridFourSubbands(const ImdctKernels& kernels, const float* window, int type, const float* spectrum,
                        int first, int transformed, float (*overlap)[kLinesPerSubband], float (*slots)[kSubbands]);
}  // namespace sse2
#endif

}  // namespace mp3
