// A test-only Layer III bitstream writer: builds valid frames from chosen
// quantised spectra, scale factors, block types and stereo modes, so that
// paths which public encoders rarely take can be decoded by this decoder and
// by independent ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp3test {

struct WriterGranule {
    // Side information as written (region counts only without window switching).
    int global_gain = 180;
    int scalefac_compress = 0;
    int window_switching_flag = 0;
    int block_type = 0;
    int mixed_block_flag = 0;
    int table_select[3] = {1, 1, 1};
    int subblock_gain[3] = {0, 0, 0};
    int region0_count = 7;
    int region1_count = 7;
    int preflag = 0;
    int scalefac_scale = 0;
    int count1table_select = 0;
    int big_values = -1;            // -1: chosen from the values
    int extra_part2_3_bits = 0;     // added to part2_3_length as written (stuffing or a lie)
    // Scale factors in the decoder's layout: long bands, short bands x windows.
    int longs[22] = {};
    int shorts[13][3] = {};
    // Quantised values in the order the decoder reads them (short blocks
    // window by window within each band).
    int values[576] = {};
};

struct WriterFrame {
    int version = 0;             // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int sampleRateIndex = 0;
    int bitRateIndex = 9;
    int padding = 0;
    int mode = 0;                // 0 stereo, 1 joint, 2 dual, 3 mono
    int modeExtension = 0;
    bool crc = false;
    bool corruptCrc = false;     // write a wrong check word
    int layer = 3;               // another value writes only a header and zero bytes
    int mainDataBeginOverride = -1;
    int scfsi[2][4] = {};
    WriterGranule granules[2][2];   // [granule][channel]

    int Channels() const { return mode == 3 ? 1 : 2; }
    int Granules() const { return version == 0 ? 2 : 1; }
};

struct WriterOptions {
    bool useReservoir = true;
};

// Encodes frames into a stream; on a frame the writer cannot build (data
// too large for the frame and reservoir, values out of a table's range)
// `error` says why and the stream is empty.
std::vector<uint8_t> WriteLayer3Stream(const std::vector<WriterFrame>& frames, const WriterOptions& options,
                                       std::string* error);

// Frame length in bytes of a frame's header.
int WriterFrameBytes(const WriterFrame& frame);

}  // namespace mp3test
