// Side information and CRC of Layer III frames.
#include "audio/mpeg/mp3_huffman.h"

namespace mp3 {
namespace {

// Remainders of the 256 byte values for the polynomial 0x8005, top bit first, so that MpegCrc16
// takes a byte per step instead of a bit. Entry 1 starts as 0x0100, reaches 0x8000 after seven
// shifts and ends as 0x8005.
struct CrcTable {
    uint16_t entries[256];
    constexpr CrcTable() : entries() {
        for (int i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005)
                                                             : static_cast<uint16_t>(crc << 1);
            entries[i] = crc;
        }
    }
};
constexpr CrcTable kCrcTable;

// Reads bits most significant first from a byte array.
class ByteBitReader {
public:
    // No length is kept: the array must cover every bit that is read.
    explicit ByteBitReader(const uint8_t* bytes) : m_bytes(bytes) {}
    int32_t Read(int n) {
        int32_t value = 0;
        for (int i = 0; i < n; ++i) {
            value = (value << 1) | ((m_bytes[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
            ++m_pos;
        }
        return value;
    }

private:
    const uint8_t* m_bytes;
    int m_pos = 0;
};

// Takes 59 bits for MPEG-1 and 63 otherwise, whichever window branch runs, since both branches
// read 22.
void ParseGranule(ByteBitReader& reader, bool mpeg1, GranuleInfo& g) {
    g = GranuleInfo();
    g.part2_3_length = reader.Read(12);
    g.big_values = reader.Read(9);
    g.global_gain = reader.Read(8);
    g.scalefac_compress = reader.Read(mpeg1 ? 4 : 9);
    g.window_switching_flag = reader.Read(1);
    if (g.window_switching_flag) {
        g.block_type = reader.Read(2);
        g.mixed_block_flag = reader.Read(1);
        g.table_select[0] = reader.Read(5);
        g.table_select[1] = reader.Read(5);
        g.table_select[2] = 0;
        for (int w = 0; w < 3; ++w) g.subblock_gain[w] = reader.Read(3);
        // The region counts are not transmitted for switched windows. They add up to 20 so that
        // two regions cover the spectrum, which is why the third table stays 0.
        g.region0_count = g.block_type == 2 && !g.mixed_block_flag ? 8 : 7;
        g.region1_count = 20 - g.region0_count;
    } else {
        for (int r = 0; r < 3; ++r) g.table_select[r] = reader.Read(5);
        g.region0_count = reader.Read(4);
        g.region1_count = reader.Read(3);
        g.block_type = 0;
    }
    // Absent at the low rates, where ReadScaleFactorsLowRate derives it.
    if (mpeg1) g.preflag = reader.Read(1);
    g.scalefac_scale = reader.Read(1);
    g.count1table_select = reader.Read(1);
    // Values the spectrum cannot hold, and a switched window of the normal
    // block type, make the granule silent.
    if (g.big_values > 288 || (g.window_switching_flag && g.block_type == 0)) {
        // Cleared only after the last field is read, so the next granule still starts at the right
        // bit.
        g.part2_3_length = 0;
        g.big_values = 0;
        g.global_gain = 0;
    }
}

}  // namespace

// The result can be passed back in as `crc` to continue over a further range; a count of 0 returns
// it unchanged.
uint16_t MpegCrc16(uint16_t crc, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable.entries[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

// Matches what ParseSideInfo reads: for MPEG-1 stereo 9 + 3 + 8 + 4 * 59 = 256 bits, or 32 bytes.
int SideInfoBytes(const FrameParams& frame) {
    if (frame.IsMpeg1()) return frame.channels == 1 ? 17 : 32;
    return frame.channels == 1 ? 9 : 17;
}

void ParseSideInfo(const uint8_t* bytes, const FrameParams& frame, SideInfo& side) {
    ByteBitReader reader(bytes);
    side = SideInfo();
    const bool mpeg1 = frame.IsMpeg1();
    const bool mono = frame.channels == 1;
    if (mpeg1) {
        side.main_data_begin = reader.Read(9);
        side.private_bits = reader.Read(mono ? 5 : 3);
        for (int ch = 0; ch < frame.channels; ++ch)
            for (int g = 0; g < 4; ++g) side.scfsi[ch][g] = reader.Read(1);
    } else {
        side.main_data_begin = reader.Read(8);
        side.private_bits = reader.Read(mono ? 1 : 2);
    }
    // The bits run granule by granule with the channels inside; the low rates have a single
    // granule.
    for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr)
        for (int ch = 0; ch < frame.channels; ++ch) ParseGranule(reader, mpeg1, side.granules[gr][ch]);
}

}  // namespace mp3
