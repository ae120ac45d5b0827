// The hybrid filter bank: inverse MDCT of each subband with the block-type
// windows, overlap-add with the previous granule and frequency inversion.
#pragma once

#include "audio/mpeg/layer3_types.h"

namespace mp3 {

// Fast transforms of the inverse MDCT: the 36-point transform through an
// 18-point DCT-IV built on 9-point kernels, the 12-point one through a
// 6-point DCT-IV built on 3-point kernels.
class ImdctKernels {
public:
    ImdctKernels();
    void Long(const float* in, float* out) const;        // 18 lines -> 36 values
    void Short(const float* in, int stride, float* out) const;   // 6 lines -> 12 values

private:
    void Dct2Of9(const float* in, float* out) const;
    void Dct4Of9(const float* in, float* out) const;
    void Dct2Of3(const float* in, float* out) const;
    void Dct4Of3(const float* in, float* out) const;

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

private:
    const FrameParams& m_frame;
    int m_rateShift;
    ImdctKernels m_kernels;
    float m_windows[4][36];      // block types 0, 1, 3; entry 2 holds the 12-point short window
    float m_overlap[2][kSubbands][kLinesPerSubband];
};

}  // namespace mp3
