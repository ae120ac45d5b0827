// The spectral stages between the Huffman decoder and the hybrid filter bank:
// requantisation, joint stereo, reordering of short blocks, alias reduction.
#pragma once

#include <cstdint>

#include "audio/mpeg/layer3_types.h"

namespace mp3 {

struct SpectralTables {
    SpectralTables();

    float gain[128];            // 32768 x 2^(-i/4): decoded samples land on the 16-bit scale
    float power[128];           // |q|^(4/3)
    float intensityLeft[7];     // MPEG-1 intensity ratios by position
    float intensityRight[7];
    float intensityLowRate[2][16];   // MPEG-2 intensity factors io^n by intensity_scale
    float aliasCs[8];
    float aliasCa[8];
};

void Requantize(const SpectralTables& tables, const GranuleInfo& granule, const ScaleFactors& scale,
                const FrameParams& frame, const int32_t* values, float* spectrum);

// Joint stereo over the two channels of a granule (or, with forceMono, the
// downmix into the first). Leaves both granule records with the larger of
// the two channels' bounds.
void ProcessStereo(const SpectralTables& tables, GranuleInfo* granules, const ScaleFactors& secondScale,
                   const FrameParams& frame, float (*spectra)[kLinesPerGranule], bool forceMono);

void ReorderShortBlocks(const GranuleInfo& granule, const FrameParams& frame, float* spectrum);

// Sets the granule's nonzero subband count and runs the alias butterflies.
void ReduceAliases(const SpectralTables& tables, GranuleInfo& granule, const FrameParams& frame, int rateShift,
                   float* spectrum);

}  // namespace mp3
