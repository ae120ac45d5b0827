// Scale factors of Layer III granules, MPEG-1 and the low sampling
// frequencies (with the intensity-stereo variant of the second channel).
#include "audio/mpeg/layer3_tables.h"
#include "audio/mpeg/mp3_huffman.h"

namespace mp3 {
namespace {

// The illegal intensity position of a band read with slen bits.
constexpr int32_t kIllegalPosition[6] = {1, 1, 3, 7, 15, 31};

// A width of 0 gives 0 and leaves the stream where it is.
int32_t Read(CBitStream& stream, int bits) { return bits > 0 ? static_cast<int32_t>(stream.ReadBits(bits)) : 0; }

}  // namespace

// scalefac_compress picks two widths, slen1 for the lower bands and slen2 for the upper ones.
// Values that granule 1 shares with granule 0 are not copied but left standing in `scale`, so both
// granules of a channel need the same contents there, read in order.
void ReadScaleFactorsMpeg1(CBitStream& stream, const SideInfo& side, int granuleIndex, int channel,
                           ScaleFactors& scale) {
    const GranuleInfo& g = side.granules[granuleIndex][channel];
    const int slen1 = kSlen1[g.scalefac_compress & 15];
    const int slen2 = kSlen2[g.scalefac_compress & 15];
    for (int32_t& m : scale.maxLong) m = 7;
    for (int32_t& m : scale.maxShort) m = 7;
    if (g.IsShort()) {
        int first = 0;
        // A mixed granule has 8 long bands, then short bands from 3 up: 17 values of slen1 bits
        // and 18 of slen2 bits.
        if (g.IsMixed()) {
            for (int b = 0; b < 8; ++b) scale.longs[b] = Read(stream, slen1);
            first = 3;
        }
        for (int b = first; b < 12; ++b)
            for (int w = 0; w < 3; ++w) scale.shorts[b][w] = Read(stream, b < 6 ? slen1 : slen2);
        for (int w = 0; w < 3; ++w) scale.shorts[12][w] = 0;
        return;
    }
    static constexpr int kGroupStart[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; ++group) {
        if (granuleIndex == 1 && side.scfsi[channel][group]) continue;   // reuse granule 0's values
        for (int b = kGroupStart[group]; b < kGroupStart[group + 1]; ++b)
            scale.longs[b] = Read(stream, b < 11 ? slen1 : slen2);
    }
    scale.longs[21] = scale.longs[22] = 0;
}

// The 9-bit scalefac_compress packs up to four widths, and its range picks the table row that says
// how many factors each width covers. The side information has no preflag at these rates, so it is
// set here and `g` is complete only after this call.
void ReadScaleFactorsLowRate(CBitStream& stream, GranuleInfo& g, const FrameParams& frame, int channel,
                             ScaleFactors& scale) {
    int slen[4] = {0, 0, 0, 0};
    int row = 0;
    // Second channel with intensity stereo on: the low bit is split off and the other 8 hold the
    // widths. For 201, intensity_scale is 1 and c is 100, giving widths 2, 4, 4 and 0.
    if ((frame.modeExtension & 1) != 0 && frame.mode == 1 && channel == 1) {
        g.intensity_scale = g.scalefac_compress & 1;
        const int c = g.scalefac_compress >> 1;
        if (c < 180) {
            slen[0] = c / 36;
            slen[1] = (c % 36) / 6;
            slen[2] = c % 6;
            row = 3;
        } else if (c < 244) {
            slen[0] = ((c - 180) / 16) % 4;
            slen[1] = ((c - 180) / 4) % 4;
            slen[2] = (c - 180) % 4;
            row = 4;
        } else {
            slen[0] = (c - 244) / 3;
            slen[1] = (c - 244) % 3;
            row = 5;
        }
        g.preflag = 0;
    } else {
        g.intensity_scale = 0;
        const int c = g.scalefac_compress;
        // For c = 250 the widths are 15 / 5 = 3, 15 % 5 = 0, 62 % 4 = 2 and 250 % 4 = 2.
        if (c < 400) {
            slen[0] = (c / 16) / 5;
            slen[1] = (c / 16) % 5;
            slen[2] = (c / 4) % 4;
            slen[3] = c % 4;
            row = 0;
            g.preflag = 0;
        } else if (c < 500) {
            slen[0] = ((c - 400) / 4) / 5;
            slen[1] = ((c - 400) / 4) % 5;
            slen[2] = (c - 400) % 4;
            row = 1;
            g.preflag = 0;
        } else {
            slen[0] = (c - 500) / 3;
            slen[1] = (c - 500) % 3;
            row = 2;
            g.preflag = 1;
        }
    }
    const int kind = !g.IsShort() ? 0 : (g.IsMixed() ? 2 : 1);
    const uint8_t* counts = kScaleFactorPartBands[row][kind];

    if (kind == 0) {
        int band = 0;
        for (int part = 0; part < 4; ++part)
            for (int i = 0; i < counts[part] && band < 21; ++i, ++band) {
                scale.longs[band] = Read(stream, slen[part]);
                // No split above gives a width over 5, so six table entries suffice. Width 0 has
                // the limit 1, which the value 0 stored for it cannot equal.
                scale.maxLong[band] = kIllegalPosition[slen[part]];
            }
        for (int b = 21; b < 23; ++b) {
            scale.longs[b] = 0;
            scale.maxLong[b] = 1;
        }
        return;
    }
    int band = 0;
    int firstPart = 0;
    int skipInFirst = 0;
    // The first part of a mixed granule starts with 6 long factors; they are read here and taken
    // off its count below.
    if (kind == 2) {
        for (int b = 0; b < 6; ++b) {
            scale.longs[b] = Read(stream, slen[0]);
            scale.maxLong[b] = kIllegalPosition[slen[0]];
        }
        band = 3;
        skipInFirst = 6;
    }
    for (int part = firstPart; part < 4; ++part) {
        // Counts are in single factors, three windows to a short band: a first count of 15 in a
        // mixed granule would leave (15 - 6) / 3 = 3 bands.
        const int bands = (counts[part] - (part == 0 ? skipInFirst : 0)) / 3;
        for (int i = 0; i < bands && band < 12; ++i, ++band) {
            for (int w = 0; w < 3; ++w) scale.shorts[band][w] = Read(stream, slen[part]);
            scale.maxShort[band] = kIllegalPosition[slen[part]];
        }
    }
    for (int w = 0; w < 3; ++w) scale.shorts[12][w] = 0;
    scale.maxShort[12] = 1;
}

}  // namespace mp3
