// Records shared by the stages of the Layer III frame decoder.
#pragma once

#include <cstdint>

namespace mp3 {

inline constexpr int kLinesPerGranule = 576;
inline constexpr int kSubbands = 32;
inline constexpr int kLinesPerSubband = 18;

// Boundaries of the scale-factor bands of one sample rate: 23 long and 14
// short ones (the short ones in lines per window).
struct BandTable {
    uint16_t longBounds[23];
    uint16_t shortBounds[14];
};

// The frame's values that every stage needs, refreshed per frame.
struct FrameParams {
    int channels = 0;
    int sampleRateIndex = 0;
    int frameLengthBits = 0;
    int mode = 0;
    int modeExtension = 0;
    int headerBits = 32;
    int tableSet = 1;        // 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5
    int crcPresent = 0;
    int twoGranules = 1;
    const BandTable* bands = nullptr;

    bool IsMpeg1() const { return tableSet == 1; }
    // MPEG-2.5 at 8000 Hz has its own band layout for mixed blocks.
    bool IsMpeg25At8k() const { return tableSet == 2 && sampleRateIndex == 2; }
    int BandRow() const { return tableSet * 3 + sampleRateIndex; }
};

struct GranuleInfo {
    int32_t part2_3_length = 0;
    int32_t big_values = 0;
    int32_t global_gain = 0;
    int32_t scalefac_compress = 0;
    int32_t window_switching_flag = 0;
    int32_t block_type = 0;
    int32_t mixed_block_flag = 0;
    int32_t table_select[3] = {0, 0, 0};
    int32_t subblock_gain[3] = {0, 0, 0};
    int32_t region0_count = 0;
    int32_t region1_count = 0;
    int32_t preflag = 0;
    int32_t scalefac_scale = 0;
    int32_t count1table_select = 0;
    int32_t intensity_scale = 0;
    // Derived by the Huffman stage and carried on by the later ones.
    int32_t nonzeroCount = 0;
    int32_t longOnly = 0;
    int32_t longBandCount = 0;
    int32_t shortBandCount = 0;
    int32_t windowBandCount[3] = {0, 0, 0};
    int32_t nonzeroSubbands = 0;

    bool IsShort() const { return window_switching_flag != 0 && block_type == 2; }
    bool IsMixed() const { return IsShort() && mixed_block_flag != 0; }
    bool IsPureShort() const { return IsShort() && mixed_block_flag == 0; }
};

struct SideInfo {
    int32_t main_data_begin = 0;
    int32_t private_bits = 0;
    int32_t scfsi[2][4] = {};
    GranuleInfo granules[2][2];   // [granule][channel]
};

struct ScaleFactors {
    int32_t longs[23] = {};
    int32_t shorts[13][3] = {};
    // The illegal intensity positions of each band.
    int32_t maxLong[23] = {};
    int32_t maxShort[13] = {};
};

}  // namespace mp3
