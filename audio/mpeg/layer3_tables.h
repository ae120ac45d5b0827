// Constant tables of the Layer III decoder.
#pragma once

#include <cstdint>

#include "audio/mpeg/layer3_types.h"

namespace mp3 {

// Nine rows: MPEG-2 22050, 24000, 16000 Hz; MPEG-1 44100, 48000, 32000 Hz;
// MPEG-2.5 11025, 12000, 8000 Hz (row = table set x 3 + sample-rate index).
extern const BandTable kBandTables[9];

extern const uint8_t kPretab[22];

// MPEG-1 scale-factor bit lengths by scalefac_compress.
extern const uint8_t kSlen1[16];
extern const uint8_t kSlen2[16];

// MPEG-2 band counts of the four scale-factor parts, by table row (0-5) and
// block kind (0 long, 1 short, 2 mixed).
extern const uint8_t kScaleFactorPartBands[6][3][4];

}  // namespace mp3
