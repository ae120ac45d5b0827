#include "writer_scenarios.h"

#include <algorithm>
#include <functional>

#include "audio/mpeg/huffman_code_lists.h"
#include "audio/mpeg/layer3_tables.h"

namespace mp3test {
namespace {

unsigned Next(unsigned& state) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
}

WriterFrame BaseFrame(int version, int rateIndex, int bitRateIndex, int mode, int modeExtension = 0) {
    WriterFrame f;
    f.version = version;
    f.sampleRateIndex = rateIndex;
    f.bitRateIndex = bitRateIndex;
    f.mode = mode;
    f.modeExtension = modeExtension;
    return f;
}

const mp3::BandTable& BandsOf(const WriterFrame& f) {
    const int set = f.version == 0 ? 1 : (f.version == 1 ? 0 : 2);
    return mp3::kBandTables[set * 3 + f.sampleRateIndex];
}

// Long-block granule with all three regions in table `table` (or the tables
// given) and values up to the table's range.
void LongGranule(WriterGranule& g, int table, int lines, unsigned seed, int maxAbs) {
    g = WriterGranule();
    g.global_gain = 170;
    g.table_select[0] = g.table_select[1] = g.table_select[2] = table;
    g.region0_count = 5;
    g.region1_count = 5;
    FillValues(g, 0, lines, maxAbs, seed, 2);
}

// Every big-value table, both count1 tables: one table per granule.
WriterScenario AllTables() {
    WriterScenario s{"tables-all", {}, {}};
    const int kLimit[16] = {0, 1, 2, 2, 0, 3, 3, 5, 5, 5, 7, 7, 7, 15, 0, 15};
    int granule = 0;
    WriterFrame f = BaseFrame(0, 0, 11, 3);   // MPEG-1 44.1 kHz mono, 192 kbit/s
    for (int table = 0; table < 32; ++table) {
        WriterGranule& g = f.granules[granule % 2][0];
        int maxAbs = table < 16 ? kLimit[table] : 15 + (1 << mp3::kHuffmanLinbits[table]) - 1;
        // Keep the decoded level sane for the large linbits tables.
        const int lines = table >= 16 ? 40 : 200;
        LongGranule(g, table, lines, 1000u + static_cast<unsigned>(table), maxAbs);
        if (table >= 16) {
            g.global_gain = table >= 20 ? 120 : 150;
            g.values[0] = maxAbs;            // the largest value of the table
            g.values[3] = -maxAbs;
            g.values[5] = 15;
        }
        if (maxAbs == 0) {
            // Tables without codes: a zero big-value part, then count1.
            for (int& v : g.values) v = 0;
            g.big_values = 0;
            FillValues(g, 0, 64, 1, 77u + static_cast<unsigned>(table), 2);
        } else {
            FillValues(g, lines, lines + 40, 1, 55u + static_cast<unsigned>(table), 3);
        }
        g.count1table_select = table & 1;
        ++granule;
        if (granule % 2 == 0) s.frames.push_back(f);
    }
    s.frames.push_back(f);
    return s;
}

WriterScenario Mpeg1Intensity(bool shortBlocks) {
    WriterScenario s{shortBlocks ? "mpeg1-intensity-short" : "mpeg1-intensity-long", {}, {}};
    for (int i = 0; i < 6; ++i) {
        WriterFrame f = BaseFrame(0, 0, 11, 1, i % 2 == 0 ? 1 : 3);
        const mp3::BandTable& bands = BandsOf(f);
        for (int gr = 0; gr < 2; ++gr) {
            WriterGranule& left = f.granules[gr][0];
            WriterGranule& right = f.granules[gr][1];
            for (WriterGranule* g : {&left, &right}) {
                *g = WriterGranule();
                g->global_gain = 175;
                g->scalefac_compress = 13;   // slen 3 and 3: positions 0-7
                g->table_select[0] = 7;
                g->table_select[1] = 8;
                g->table_select[2] = 9;
                g->region0_count = 6;
                g->region1_count = 6;
                if (shortBlocks) {
                    g->window_switching_flag = 1;
                    g->block_type = 2;
                }
            }
            const unsigned seed = 10u * static_cast<unsigned>(i) + static_cast<unsigned>(gr);
            if (!shortBlocks) {
                // Left: bands 0-20 (nothing in the last band); right: bands 0-7.
                FillValues(left, 0, bands.longBounds[21], 5, seed, 2);
                FillValues(right, 0, bands.longBounds[8], 5, seed + 100, 2);
                right.values[bands.longBounds[8] - 1] = 1;
                for (int b = 0; b < 21; ++b) right.longs[b] = (b + i) % 8;   // 7 is the illegal position
                for (int b = 0; b < 21; ++b) left.longs[b] = b % 3;
            } else {
                // Short bands are held window by window.
                for (int b = 0; b < 12; ++b) {
                    const int width = bands.shortBounds[b + 1] - bands.shortBounds[b];
                    for (int w = 0; w < 3; ++w) {
                        const int start = 3 * bands.shortBounds[b] + w * width;
                        FillValues(left, start, start + width, 5, seed + 7u * static_cast<unsigned>(b * 3 + w), 2);
                        // The right channel ends at a different band in each window.
                        if (b <= 3 + w) {
                            FillValues(right, start, start + width, 5, seed + 300u + static_cast<unsigned>(b * 3 + w), 2);
                            if (b == 3 + w) right.values[start] = 2;
                        }
                        right.shorts[b][w] = (b + w + i) % 8;
                        left.shorts[b][w] = (b + w) % 2;
                    }
                }
            }
        }
        s.frames.push_back(f);
    }
    return s;
}

// Both granules of a one-granule frame, long or short blocks, before their
// scale factors and values.
void IntensityGranules(WriterFrame& f, bool shortBlocks, int table0, int table1, int table2) {
    for (WriterGranule& g : f.granules[0]) {
        g = WriterGranule();
        g.global_gain = 175;
        g.table_select[0] = table0;
        g.table_select[1] = table1;
        g.table_select[2] = table2;
        g.region0_count = 6;
        g.region1_count = 6;
        if (shortBlocks) {
            g.window_switching_flag = 1;
            g.block_type = 2;
        }
    }
}

// What the two channels of an intensity frame hold.
struct IntensityFill {
    int leftLongBands;      // long bands of the first channel with data
    int rightLongBands;     // the second channel's data ends in the band before this one
    int leftShortBands;     // short bands of the first channel with data
    int rightShortReach;    // window w of the second channel has data up to short band reach + w
    std::function<int(int band)> longPosition;
    std::function<int(int band, int window)> shortPosition;
};

// Values and scale factors of both channels; the first channel's scale
// factors are small, the second channel's are the intensity positions.
void FillIntensityPair(WriterFrame& f, bool shortBlocks, unsigned seed, const IntensityFill& fill) {
    const mp3::BandTable& bands = BandsOf(f);
    WriterGranule& left = f.granules[0][0];
    WriterGranule& right = f.granules[0][1];
    if (!shortBlocks) {
        FillValues(left, 0, bands.longBounds[fill.leftLongBands], 3, seed, 2);
        FillValues(right, 0, bands.longBounds[fill.rightLongBands], 3, seed + 100, 2);
        right.values[bands.longBounds[fill.rightLongBands] - 1] = 1;
        for (int b = 0; b < 21; ++b) {
            right.longs[b] = fill.longPosition(b);
            left.longs[b] = b % 4;
        }
        return;
    }
    for (int b = 0; b < 12; ++b) {
        const int width = bands.shortBounds[b + 1] - bands.shortBounds[b];
        for (int w = 0; w < 3; ++w) {
            const int start = 3 * bands.shortBounds[b] + w * width;
            if (b < fill.leftShortBands)
                FillValues(left, start, start + width, 3, seed + 11u * static_cast<unsigned>(b * 3 + w), 2);
            if (b <= fill.rightShortReach + w) {
                FillValues(right, start, start + width, 3, seed + 500u + static_cast<unsigned>(b * 3 + w), 2);
                if (b == fill.rightShortReach + w) right.values[start + 1] = 1;
            }
            right.shorts[b][w] = fill.shortPosition(b, w);
            left.shorts[b][w] = (b + w) % 4;
        }
    }
}

WriterScenario LowRateIntensity(bool shortBlocks) {
    WriterScenario s{shortBlocks ? "mpeg2-intensity-short" : "mpeg2-intensity-long", {}, {}};
    for (int i = 0; i < 6; ++i) {
        WriterFrame f = BaseFrame(1, 0, 10, 1, i % 2 == 0 ? 1 : 3);   // 22.05 kHz, 96 kbit/s
        WriterGranule& left = f.granules[0][0];
        WriterGranule& right = f.granules[0][1];
        IntensityGranules(f, shortBlocks, 5, 6, 7);
        // Left: slen (3, 3, 2, 2), table row 0. Right, the intensity
        // channel: c = 129 gives slen (3, 3, 3), row 3; the low bit is the
        // intensity scale.
        left.scalefac_compress = (3 * 5 + 3) * 16 + 2 * 4 + 2;
        right.scalefac_compress = 2 * 129 + (i / 2) % 2;
        const unsigned seed = 50u + static_cast<unsigned>(i);
        FillIntensityPair(f, shortBlocks, seed, {21, 6, 12, 2, [i](int b) { return (b * 3 + i) % 8; },
                                                 [i](int b, int w) { return (b + 2 * w + i) % 8; }});
        s.frames.push_back(f);
    }
    return s;
}

// The MPEG-2 intensity channel's other two scale-factor layouts: c from 180
// (row 4, slen (2, 3, 1, 0) with c = 225) and from 244 (row 5, slen (3, 2,
// 0, 0) with c = 255), long and short frames in turn. Positions read with
// slen 0 have an illegal value of their own in this decoder, so the first
// channel holds nothing in the bands of those parts. The reference decoder
// takes only 7 as an illegal position, so below 3 bits the positions stay
// under the largest value.
WriterScenario LowRateIntensityRow(const char* name, int c) {
    WriterScenario s{name, {}, {}};
    const bool row4 = c < 244;
    // Bands of each part and their slen, long and short, as the standard's
    // table gives them for these two rows.
    const int longParts[4] = {row4 ? 6 : 8, row4 ? 6 : 8, row4 ? 6 : 5, row4 ? 3 : 0};
    const int shortParts[4] = {row4 ? 4 : 5, row4 ? 3 : 4, row4 ? 3 : 3, row4 ? 2 : 0};
    const int slens[4] = {row4 ? 2 : 3, row4 ? 3 : 2, row4 ? 1 : 0, 0};
    auto position = [&](const int* parts, int band, int raw) {
        int part = 0;
        int end = parts[0];
        while (part < 3 && band >= end) end += parts[++part];
        const int slen = slens[part];
        return slen == 3 ? raw % 8 : (slen == 0 ? 0 : raw % ((1 << slen) - 1));
    };
    // Bands read with a nonzero slen: long 0-17 (row 4) or 0-15 (row 5),
    // short 0-9 (row 4) or 0-8 (row 5).
    const int longBands = row4 ? 18 : 16;
    const int shortBands = row4 ? 10 : 9;
    for (int i = 0; i < 6; ++i) {
        const bool shortBlocks = i % 2 == 1;
        WriterFrame f = BaseFrame(1, 0, 10, 1, i % 4 < 2 ? 1 : 3);   // 22.05 kHz, 96 kbit/s
        WriterGranule& left = f.granules[0][0];
        WriterGranule& right = f.granules[0][1];
        IntensityGranules(f, shortBlocks, 7, 7, 7);
        // Left: slen (3, 3, 2, 2), row 0.
        left.scalefac_compress = (3 * 5 + 3) * 16 + 2 * 4 + 2;
        right.scalefac_compress = 2 * c + (i / 2) % 2;
        const unsigned seed = 5300u + static_cast<unsigned>(i + (row4 ? 0 : 50));
        FillIntensityPair(f, shortBlocks, seed,
                          {longBands, row4 ? 9 : 5, shortBands, 1,
                           [&, i](int b) { return position(longParts, b, b * 5 + i); },
                           [&, i](int b, int w) { return position(shortParts, b, b + 2 * w + i); }});
        s.frames.push_back(f);
    }
    return s;
}

WriterScenario Mixed(const char* name, int version, int rateIndex, int bitRateIndex) {
    WriterScenario s{name, {}, {}};
    for (int i = 0; i < 5; ++i) {
        WriterFrame f = BaseFrame(version, rateIndex, bitRateIndex, 0);
        const mp3::BandTable& bands = BandsOf(f);
        const int longBands = version == 0 ? 8 : 6;
        for (int gr = 0; gr < f.Granules(); ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                WriterGranule& g = f.granules[gr][ch];
                g = WriterGranule();
                g.global_gain = 170 + ch * 4;
                g.window_switching_flag = 1;
                g.block_type = 2;
                g.mixed_block_flag = (i + ch) % 3 != 2 ? 1 : 0;
                // One table for regions 0 and 1: where region 1 of an MPEG-2
                // mixed block starts is then of no consequence (see
                // the dedicated test of that start).
                g.table_select[0] = 11;
                g.table_select[1] = 11;
                g.subblock_gain[0] = 0;
                g.subblock_gain[1] = 1;
                g.subblock_gain[2] = 2;
                g.scalefac_compress = version == 0 ? 9 : 100;
                const unsigned seed = 900u + static_cast<unsigned>(i * 4 + gr * 2 + ch);
                FillValues(g, 0, 3 * bands.shortBounds[11], 5, seed, 2);
                if (version == 2 && rateIndex == 2) {
                    // At 8 kHz the long part spans four subbands; keep the
                    // lines of subbands 2 and 3 and the alias butterflies
                    // around them empty, so that decoders which treat only
                    // two subbands as long agree.
                    for (int line = 28; line < 72; ++line) g.values[line] = 0;
                }
                for (int b = 0; b < longBands; ++b) g.longs[b] = (b + ch) % 3;
                for (int b = 0; b < 12; ++b)
                    for (int w = 0; w < 3; ++w) g.shorts[b][w] = (b + w + i) % 3;
            }
        s.frames.push_back(f);
    }
    return s;
}

// Start and stop windows with the mixed-block flag set, among mixed short
// blocks and plain ones. The flag makes the lowest subbands long blocks on
// the normal window whatever the block type; the overlap carries a wrong
// window into the granules that follow, so every granule is compared.
WriterScenario MixedStartStop(const char* name, int version, int rateIndex, int bitRateIndex) {
    WriterScenario s{name, {}, {}};
    struct Window {
        int type;
        int mixed;
    };
    static constexpr Window kWindows[] = {{1, 1}, {2, 1}, {3, 1}, {0, 0}, {1, 1}, {3, 1}, {1, 0}, {3, 1}, {0, 0}};
    constexpr int kCount = static_cast<int>(sizeof kWindows / sizeof kWindows[0]);
    int step = 0;
    for (int i = 0; i < (version == 0 ? 5 : 9); ++i) {
        WriterFrame f = BaseFrame(version, rateIndex, bitRateIndex, 0);
        const mp3::BandTable& bands = BandsOf(f);
        for (int gr = 0; gr < f.Granules(); ++gr, ++step)
            for (int ch = 0; ch < 2; ++ch) {
                const Window window = kWindows[(step + 2 * ch) % kCount];
                WriterGranule& g = f.granules[gr][ch];
                g = WriterGranule();
                g.global_gain = 168 + ch * 3;
                g.scalefac_compress = version == 0 ? 12 : 202;   // slen (3, 2) and (2, 2, 2, 2)
                // One table for regions 0 and 1, so that where region 1
                // starts is of no consequence.
                g.table_select[0] = g.table_select[1] = g.table_select[2] = 13;
                if (window.type != 0) {
                    g.window_switching_flag = 1;
                    g.block_type = window.type;
                    g.mixed_block_flag = window.mixed;
                    g.table_select[2] = 0;
                }
                if (window.type == 2) {
                    g.subblock_gain[1] = 1;
                    g.subblock_gain[2] = 2;
                }
                const unsigned seed = 5100u + static_cast<unsigned>(step * 2 + ch);
                FillValues(g, 0, window.type == 2 ? 3 * bands.shortBounds[12] : bands.longBounds[20], 9, seed, 2);
                for (int b = 0; b < 21; ++b) g.longs[b] = (b * 3 + ch + step) % 4;
                for (int b = 0; b < 12; ++b)
                    for (int w = 0; w < 3; ++w) g.shorts[b][w] = (b + w + step) % 4;
            }
        s.frames.push_back(f);
    }
    return s;
}

// Long, start, short and stop windows in turn, with subblock gains and the
// larger scale-factor step; different window types in the two channels.
WriterScenario WindowSequence() {
    WriterScenario s{"window-sequence", {}, {}};
    const int kTypes[8] = {0, 1, 2, 2, 3, 0, 1, 3};
    for (int i = 0; i < 4; ++i) {
        WriterFrame f = BaseFrame(0, 1, 14, 0);   // 48 kHz stereo, 320 kbit/s
        const mp3::BandTable& bands = BandsOf(f);
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                WriterGranule& g = f.granules[gr][ch];
                g = WriterGranule();
                const int type = kTypes[(i * 2 + gr + ch * 3) % 8];
                g.global_gain = 168;
                g.scalefac_scale = (i + ch) % 2;
                g.scalefac_compress = 7;
                g.table_select[0] = 13;
                g.table_select[1] = 15;
                g.table_select[2] = 24;
                if (type != 0) {
                    g.window_switching_flag = 1;
                    g.block_type = type;
                    g.subblock_gain[0] = 1;
                    g.subblock_gain[2] = 3;
                }
                const unsigned seed = 4000u + static_cast<unsigned>(i * 4 + gr * 2 + ch);
                FillValues(g, 0, type == 2 ? 3 * bands.shortBounds[12] : bands.longBounds[20], 12, seed, 3);
                for (int b = 0; b < 21; ++b) g.longs[b] = (b * 5 + ch) % 4;
                for (int b = 0; b < 12; ++b)
                    for (int w = 0; w < 3; ++w) g.shorts[b][w] = (b + w) % 4;
            }
        s.frames.push_back(f);
    }
    return s;
}

// Scale-factor reuse between granules, the pre-emphasis table and middle/side.
WriterScenario ScfsiPreflag() {
    WriterScenario s{"scfsi-preflag-ms", {}, {}};
    for (int i = 0; i < 4; ++i) {
        WriterFrame f = BaseFrame(0, 2, 12, 1, 2);   // 32 kHz joint stereo, middle/side
        for (int ch = 0; ch < 2; ++ch)
            for (int group = 0; group < 4; ++group) f.scfsi[ch][group] = (group + ch + i) % 2;
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                WriterGranule& g = f.granules[gr][ch];
                g = WriterGranule();
                g.global_gain = 172;
                g.scalefac_compress = 15;
                g.preflag = (gr + ch + i) % 2;
                g.table_select[0] = 10;
                g.table_select[1] = 12;
                g.table_select[2] = 13;
                g.region0_count = 4 + ch;
                g.region1_count = 3;
                FillValues(g, 0, 400, 7, 7000u + static_cast<unsigned>(i * 4 + gr * 2 + ch), 2);
                for (int b = 0; b < 21; ++b) g.longs[b] = (b + gr + ch + i) % (b < 11 ? 16 : 8);
            }
        s.frames.push_back(f);
    }
    return s;
}

// Little data in the first frames, then frames that reach far back into the
// reservoir (up to the largest back-reference MPEG-1 allows).
WriterScenario ReservoirReach() {
    WriterScenario s{"reservoir-reach", {}, {}};
    for (int i = 0; i < 8; ++i) {
        WriterFrame f = BaseFrame(0, 0, 9, 3);   // 128 kbit/s mono: 417-byte frames
        f.padding = i % 3 == 1 ? 1 : 0;
        for (int gr = 0; gr < 2; ++gr) {
            WriterGranule& g = f.granules[gr][0];
            g = WriterGranule();
            g.global_gain = 165;
            g.table_select[0] = g.table_select[1] = g.table_select[2] = 15;
            g.region0_count = 7;
            g.region1_count = 7;
            const bool heavy = i == 3 || i == 7;
            FillValues(g, 0, heavy ? 500 : 20, heavy ? 7 : 3, 300u + static_cast<unsigned>(i * 2 + gr), 1);
        }
        s.frames.push_back(f);
    }
    return s;
}

WriterScenario CrcProtected() {
    WriterScenario s{"crc-protected", {}, {}};
    for (int i = 0; i < 4; ++i) {
        WriterFrame f = BaseFrame(1, 1, 12, 0);   // MPEG-2 24 kHz stereo with CRC
        f.crc = true;
        for (int ch = 0; ch < 2; ++ch) {
            LongGranule(f.granules[0][ch], 11, 300, 600u + static_cast<unsigned>(i * 2 + ch), 7);
            f.granules[0][ch].scalefac_compress = 500 + ch * 5;   // row 2 with pre-emphasis
            for (int b = 0; b < 21; ++b) f.granules[0][ch].longs[b] = b % 3;
        }
        s.frames.push_back(f);
    }
    return s;
}

// region0_count + region1_count + 2 beyond the last band boundary.
WriterScenario RegionOverflow() {
    WriterScenario s{"region-overflow", {}, {}};
    for (int i = 0; i < 3; ++i) {
        WriterFrame f = BaseFrame(0, 0, 11, 3);
        for (int gr = 0; gr < 2; ++gr) {
            WriterGranule& g = f.granules[gr][0];
            LongGranule(g, 0, 0, 0, 0);
            g.table_select[0] = 5;
            g.table_select[1] = 13;
            g.table_select[2] = 1;   // never used: region 2 is empty
            g.region0_count = 15;
            g.region1_count = 7;
            FillValues(g, 0, 576, 3, 808u + static_cast<unsigned>(i * 2 + gr), 2);
        }
        s.frames.push_back(f);
    }
    return s;
}

// MPEG-1 intensity positions of 8 and more (4-bit scale factors).
WriterScenario LargeIntensityPositions() {
    WriterScenario s{"mpeg1-intensity-large-positions", {}, {}};
    for (int i = 0; i < 4; ++i) {
        WriterFrame f = BaseFrame(0, 0, 11, 1, 1 + 2 * (i % 2));
        const mp3::BandTable& bands = BandsOf(f);
        for (int gr = 0; gr < 2; ++gr) {
            WriterGranule& left = f.granules[gr][0];
            WriterGranule& right = f.granules[gr][1];
            for (WriterGranule* g : {&left, &right}) {
                LongGranule(*g, 7, 0, 0, 0);
                g->scalefac_compress = 15;   // slen 4 and 3
            }
            FillValues(left, 0, bands.longBounds[21], 4, 71u + static_cast<unsigned>(i * 2 + gr), 2);
            FillValues(right, 0, bands.longBounds[3], 4, 91u + static_cast<unsigned>(i * 2 + gr), 1);
            for (int b = 0; b < 11; ++b) right.longs[b] = 5 + (b + i) % 11;   // 5 to 15
            for (int b = 11; b < 21; ++b) right.longs[b] = (b + i) % 8;
        }
        s.frames.push_back(f);
    }
    return s;
}

WriterScenario Mono25() {
    WriterScenario s{"mpeg25-11k-mono", {}, {}};
    for (int i = 0; i < 5; ++i) {
        WriterFrame f = BaseFrame(2, 0, 6, 3);   // MPEG-2.5 11.025 kHz, 48 kbit/s
        LongGranule(f.granules[0][0], 8 + i, 250, 1200u + static_cast<unsigned>(i), 5);
        f.granules[0][0].scalefac_compress = 450;   // row 1
        for (int b = 0; b < 21; ++b) f.granules[0][0].longs[b] = b % 4;
        s.frames.push_back(f);
    }
    return s;
}

}  // namespace

WriterFrame SimpleFrame(int version, int rateIndex, int bitRateIndex, int mode, unsigned seed, int lines) {
    WriterFrame f = BaseFrame(version, rateIndex, bitRateIndex, mode);
    for (int gr = 0; gr < f.Granules(); ++gr)
        for (int ch = 0; ch < f.Channels(); ++ch) {
            WriterGranule& g = f.granules[gr][ch];
            LongGranule(g, 13, lines, seed * 7u + static_cast<unsigned>(gr * 2 + ch), 9);
            for (int b = 0; b < 21; ++b) g.longs[b] = b % 2;
            g.scalefac_compress = version == 0 ? 5 : 100;
        }
    return f;
}

void FillValues(WriterGranule& g, int from, int to, int maxAbs, unsigned seed, int sparsity) {
    unsigned state = seed * 2654435761u + 1u;
    for (int i = from; i < to && i < 576; ++i) {
        if (maxAbs <= 0 || Next(state) % static_cast<unsigned>(sparsity) != 0) {
            g.values[i] = 0;
            continue;
        }
        const int magnitude = static_cast<int>(Next(state) % static_cast<unsigned>(maxAbs + 1));
        g.values[i] = (Next(state) & 1) ? -magnitude : magnitude;
    }
}

std::vector<WriterScenario> ReferenceScenarios() {
    std::vector<WriterScenario> all;
    all.push_back(AllTables());
    all.push_back(Mpeg1Intensity(false));
    all.push_back(Mpeg1Intensity(true));
    all.push_back(LowRateIntensity(false));
    all.push_back(LowRateIntensity(true));
    all.push_back(LowRateIntensityRow("mpeg2-intensity-row4", 225));
    all.push_back(LowRateIntensityRow("mpeg2-intensity-row5", 255));
    all.push_back(Mixed("mixed-44k", 0, 0, 12));
    all.push_back(Mixed("mixed-22k", 1, 0, 12));
    all.push_back(Mixed("mixed-8k", 2, 2, 8));
    all.push_back(MixedStartStop("mixed-start-stop-44k", 0, 0, 14));
    all.push_back(MixedStartStop("mixed-start-stop-22k", 1, 0, 14));
    all.push_back(WindowSequence());
    all.push_back(ScfsiPreflag());
    all.push_back(ReservoirReach());
    all.push_back(CrcProtected());
    all.push_back(RegionOverflow());
    all.push_back(LargeIntensityPositions());
    all.push_back(Mono25());
    return all;
}

}  // namespace mp3test
