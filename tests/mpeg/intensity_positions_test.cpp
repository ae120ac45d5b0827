// The illegal intensity positions of the MPEG-2 intensity channel, read from
// the stream with every scale-factor layout of that channel. With the second
// channel empty, a band at a legal position 0 is intensity coded (the second
// channel repeats the first), and a band at its illegal position is left
// alone (the second channel stays silent). The illegal position of a band is
// the largest value of its slen; for slen 0, whose only value is 0, it is 1,
// so such bands are always intensity coded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/mpeg/layer3_tables.h"
#include "decode_helpers.h"
#include "layer3_writer.h"
#include "writer_scenarios.h"

using namespace mp3test;

namespace {

struct PositionCase {
    const char* what;
    int c;              // scalefac_compress / 2 of the second channel
    int position;       // every band's position as written (cut to the band's slen)
    int firstBand;      // long bands (short bands for short blocks) of the first
    int endBand;        //   channel that hold data
    bool shortBlocks;
    bool secondFollowsFirst;
};

// Three alike frames of 22.05 kHz joint stereo with intensity only.
std::vector<uint8_t> Stream(const PositionCase& c) {
    WriterFrame f;
    f.version = 1;
    f.sampleRateIndex = 0;
    f.bitRateIndex = 10;
    f.mode = 1;
    f.modeExtension = 1;
    const mp3::BandTable& bands = mp3::kBandTables[0];
    WriterGranule& left = f.granules[0][0];
    WriterGranule& right = f.granules[0][1];
    for (WriterGranule* g : {&left, &right}) {
        g->global_gain = 175;
        g->table_select[0] = g->table_select[1] = g->table_select[2] = 7;
        if (c.shortBlocks) {
            g->window_switching_flag = 1;
            g->block_type = 2;
            g->table_select[2] = 0;
        }
    }
    if (c.shortBlocks) {
        FillValues(left, 3 * bands.shortBounds[c.firstBand], 3 * bands.shortBounds[c.endBand], 3, 77u, 2);
    } else {
        FillValues(left, bands.longBounds[c.firstBand], bands.longBounds[c.endBand], 3, 77u, 2);
    }
    right.scalefac_compress = 2 * c.c;
    for (int b = 0; b < 21; ++b) right.longs[b] = c.position;
    for (int b = 0; b < 12; ++b)
        for (int w = 0; w < 3; ++w) right.shorts[b][w] = c.position;
    std::string error;
    std::vector<uint8_t> stream = WriteLayer3Stream({f, f, f}, {}, &error);
    EXPECT_FALSE(stream.empty()) << error;
    return stream;
}

TEST(LowRateIntensityPositions, IllegalPositionsOfEverySlen) {
    // Row 3 reads three parts of 7 long bands (12 short ones, window by
    // window), row 4 parts of 6, 6, 6, 3 long bands, row 5 of 8, 8, 5; the
    // last band (21, or short band 12) is never given data.
    const PositionCase cases[] = {
        {"slen 0: position 0 is legal", 0, 0, 0, 21, false, true},
        {"slen 0 in short blocks", 0, 0, 0, 12, true, true},
        {"slen 1, position 0", 43, 0, 0, 21, false, true},
        {"slen 1, illegal position 1", 43, 31, 0, 21, false, false},
        {"slen 2, illegal position 3", 86, 31, 0, 21, false, false},
        {"slen 3, illegal position 7", 129, 31, 0, 21, false, false},
        {"slen 3 in short blocks, illegal position 7", 129, 31, 0, 12, true, false},
        {"slen 4, illegal position 15", 172, 31, 0, 21, false, false},
        {"slen 5, illegal position 31", 35, 31, 7, 21, false, false},
        {"slen (0, 5, 5): the slen 0 part is intensity coded", 35, 31, 0, 7, false, true},
        {"row 4, slen (2, 3, 1): illegal positions", 225, 31, 0, 18, false, false},
        {"row 4, its slen 0 part", 225, 31, 18, 21, false, true},
        {"row 5, slen (3, 2): illegal positions", 255, 31, 0, 16, false, false},
        {"row 5, its slen 0 part", 255, 31, 16, 21, false, true},
        {"row 5 in short blocks, its slen 0 part", 255, 31, 9, 12, true, true},
    };
    for (const PositionCase& c : cases) {
        const DecodeResult result = DecodeStream(Stream(c));
        ASSERT_EQ(result.frames, 3) << c.what;
        ASSERT_EQ(result.channels, 2u) << c.what;
        const std::vector<int16_t> pcm = AsInt16(result.pcm);
        ASSERT_EQ(pcm.size(), 3u * 576u * 2u) << c.what;
        int firstPeak = 0;
        int secondPeak = 0;
        int differences = 0;
        for (size_t i = 0; i < pcm.size(); i += 2) {
            firstPeak = std::max(firstPeak, std::abs(int(pcm[i])));
            secondPeak = std::max(secondPeak, std::abs(int(pcm[i + 1])));
            if (pcm[i] != pcm[i + 1]) ++differences;
        }
        EXPECT_GT(firstPeak, 100) << c.what;
        if (c.secondFollowsFirst) {
            EXPECT_EQ(differences, 0) << c.what;
        } else {
            EXPECT_EQ(secondPeak, 0) << c.what;
        }
    }
}

}  // namespace
