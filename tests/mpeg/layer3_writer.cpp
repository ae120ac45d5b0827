/*
 * Turns chosen quantised values, scale factors and header fields into a Layer III byte stream. For
 * each frame the scale factors and Huffman codes go into a bit buffer of their own first, because
 * the side information, which precedes them in the stream, needs their lengths and the settled
 * big-value counts. The header, optional check word and side information are then appended, and
 * the main data is laid over the data slots of this and earlier frames. Two values carry over
 * between frames for this: the list of slot byte positions and the count of unused bytes at its
 * end.
 */
#include "layer3_writer.h"

#include <algorithm>

#include "audio/mpeg/huffman_code_lists.h"
#include "audio/mpeg/layer3_tables.h"
#include "audio/mpeg/mp3_huffman.h"
#include "audio/mpeg/mpeg_header.h"

namespace mp3test {
namespace {

class BitWriter {
public:
    // Writes the low `bits` bits of value, highest first, and drops anything above them, so 31
    // written in 3 bits becomes 7. A width of 0 writes nothing, which is how bands with slen 0
    // take no space. A zero byte is added whenever the previous one is full, so an unfinished last
    // byte is padded with zeros.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if ((m_bits & 7) == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bits & 7));
            ++m_bits;
        }
    }
    int Bits() const { return m_bits; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_bits = 0;
};

// Big-value code of the pair (x, y) with table `table`, with linbits and signs.
bool PutPair(BitWriter& out, int table, int x, int y, std::string* error) {
    // A table without codes takes no bits at all, so only the pair (0, 0) can be expressed in it;
    // any other pair is an error rather than silently lost.
    const mp3::HuffmanCodeList list = mp3::HuffmanCodeListFor(table);
    if (list.size == 0) {
        if (x != 0 || y != 0) {
            *error = "nonzero values in a region of table " + std::to_string(table);
            return false;
        }
        return true;
    }
    const int linbits = mp3::kHuffmanLinbits[table];
    const int ax = std::abs(x);
    const int ay = std::abs(y);
    // With linbits the value 15 is an escape to which the extra bits are added: 4 linbits reach 15
    // + 15 = 30. Without them the table's side length sets the limit.
    const int limit = linbits > 0 ? 15 + (1 << linbits) - 1 : list.size - 1;
    if (ax > limit || ay > limit) {
        *error = "value beyond the range of table " + std::to_string(table);
        return false;
    }
    const int cx = linbits > 0 ? std::min(ax, 15) : ax;
    const int cy = linbits > 0 ? std::min(ay, 15) : ay;
    const int index = cx * list.size + cy;
    out.Put(list.codes[index], list.lengths[index]);
    // The order is fixed: the code, then linbits and sign of x, then linbits and sign of y. A
    // magnitude of exactly 15 still needs its linbits, written as 0, while a zero value has no
    // sign bit.
    if (linbits > 0 && cx == 15) out.Put(static_cast<uint32_t>(ax - 15), linbits);
    if (ax != 0) out.Put(x < 0 ? 1 : 0, 1);
    if (linbits > 0 && cy == 15) out.Put(static_cast<uint32_t>(ay - 15), linbits);
    if (ay != 0) out.Put(y < 0 ? 1 : 0, 1);
    return true;
}

// Results of coding one granule of one channel that PutSideInfo needs later; big_values here is
// the count really used, which can differ from the one in WriterGranule.
struct SideFields {
    int part2_3_length;
    int big_values;
    int region0_count;
    int region1_count;
};

// Describes the frame in the decoder's own terms, so that region bounds and side information size
// come from the same tables. BandRow is asked last, once the fields of p are filled in.
mp3::FrameParams ParamsOf(const WriterFrame& f) {
    mp3::FrameParams p;
    p.channels = f.Channels();
    p.sampleRateIndex = f.sampleRateIndex;
    p.mode = f.mode;
    p.modeExtension = f.modeExtension;
    p.tableSet = f.version == 0 ? 1 : (f.version == 1 ? 0 : 2);
    p.twoGranules = f.version == 0;
    p.crcPresent = f.crc;
    p.headerBits = f.crc ? 48 : 32;
    p.bands = &mp3::kBandTables[p.BandRow()];
    return p;
}

// Scale factors of MPEG-1: two widths, slen1 for the lower bands and slen2 for the upper ones. The
// split lies at band 6 for short blocks and at band 11 for long ones.
void PutScaleFactorsMpeg1(BitWriter& out, const WriterFrame& f, int gr, int ch) {
    const WriterGranule& g = f.granules[gr][ch];
    const int slen1 = mp3::kSlen1[g.scalefac_compress];
    const int slen2 = mp3::kSlen2[g.scalefac_compress];
    if (g.window_switching_flag && g.block_type == 2) {
        int first = 0;
        // A mixed block has 8 long bands at the bottom, which take the place of short bands 0 to
        // 2.
        if (g.mixed_block_flag) {
            for (int b = 0; b < 8; ++b) out.Put(static_cast<uint32_t>(g.longs[b]), slen1);
            first = 3;
        }
        for (int b = first; b < 12; ++b)
            for (int w = 0; w < 3; ++w) out.Put(static_cast<uint32_t>(g.shorts[b][w]), b < 6 ? slen1 : slen2);
        return;
    }
    const int groupStart[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; ++group) {
        // The second granule leaves out a group whose scfsi flag is set, since the decoder reuses
        // the first granule's factors there. Short blocks returned above and ignore the flags.
        if (gr == 1 && f.scfsi[ch][group]) continue;
        for (int b = groupStart[group]; b < groupStart[group + 1]; ++b)
            out.Put(static_cast<uint32_t>(g.longs[b]), b < 11 ? slen1 : slen2);
    }
}

// Scale factors of MPEG-2 and 2.5, which have one granule and pack up to four widths into
// scalefac_compress. The widths and the row of the partition table must be derived together, as
// the row says how many bands each width covers.
void PutScaleFactorsLowRate(BitWriter& out, const WriterFrame& f, int ch) {
    const WriterGranule& g = f.granules[0][ch];
    int slen[4] = {0, 0, 0, 0};
    int row = 0;
    // The second channel under intensity stereo has its own packing, in which the lowest bit takes
    // no part in the widths. A scalefac_compress of 258 gives c = 129, thus 129 / 36 = 3, 21 / 6 =
    // 3 and 129 % 6 = 3. For c = 225 the next branch works on 45 and gives 2, 3, 1.
    if ((f.modeExtension & 1) && f.mode == 1 && ch == 1) {
        const int c = g.scalefac_compress >> 1;
        if (c < 180) {
            slen[0] = c / 36; slen[1] = (c % 36) / 6; slen[2] = c % 6; row = 3;
        } else if (c < 244) {
            slen[0] = ((c - 180) / 16) % 4; slen[1] = ((c - 180) / 4) % 4; slen[2] = (c - 180) % 4; row = 4;
        } else {
            slen[0] = (c - 244) / 3; slen[1] = (c - 244) % 3; row = 5;
        }
    } else {
        const int c = g.scalefac_compress;
        if (c < 400) {
            // For example c = 100 gives 100 / 16 = 6, split into 1 and 1, then 25 % 4 = 1 and 100
            // % 4 = 0.
            slen[0] = (c / 16) / 5; slen[1] = (c / 16) % 5; slen[2] = (c / 4) % 4; slen[3] = c % 4; row = 0;
        } else if (c < 500) {
            slen[0] = ((c - 400) / 4) / 5; slen[1] = ((c - 400) / 4) % 5; slen[2] = (c - 400) % 4; row = 1;
        } else {
            slen[0] = (c - 500) / 3; slen[1] = (c - 500) % 3; row = 2;
        }
    }
    const bool isShort = g.window_switching_flag && g.block_type == 2;
    const int kind = !isShort ? 0 : (g.mixed_block_flag ? 2 : 1);
    const uint8_t* counts = mp3::kScaleFactorPartBands[row][kind];
    if (kind == 0) {
        int band = 0;
        for (int part = 0; part < 4; ++part)
            for (int i = 0; i < counts[part]; ++i) out.Put(static_cast<uint32_t>(g.longs[band++]), slen[part]);
        return;
    }
    int band = 0;
    int skip = 0;
    // The first part of a mixed block begins with 6 long bands, written here with its width. They
    // are then taken off that part's count, and the short bands go on from band 3.
    if (kind == 2) {
        for (int b = 0; b < 6; ++b) out.Put(static_cast<uint32_t>(g.longs[b]), slen[0]);
        band = 3;
        skip = 6;
    }
    for (int part = 0; part < 4; ++part) {
        // Counts for short blocks include each window separately, hence the division by 3.
        const int bands = (counts[part] - (part == 0 ? skip : 0)) / 3;
        for (int i = 0; i < bands; ++i, ++band)
            for (int w = 0; w < 3; ++w) out.Put(static_cast<uint32_t>(g.shorts[band][w]), slen[part]);
    }
}

// The region starts as the decoder computes them.
void RegionStarts(const WriterGranule& g, const mp3::FrameParams& p, int& r1, int& r2) {
    // With window switching the region counts are not in the stream, so fixed ones apply. They add
    // up to 20, which puts the second bound at the end of the bands and leaves the third region
    // empty.
    const mp3::BandTable& bands = *p.bands;
    const bool isShort = g.window_switching_flag && g.block_type == 2;
    const int region0 = g.window_switching_flag ? (isShort && !g.mixed_block_flag ? 8 : 7) : g.region0_count;
    const int region1 = g.window_switching_flag ? 20 - region0 : g.region1_count;
    if (!isShort) {
        // Region counts from the side information can add up past the table: 15 + 7 + 2 = 24 is
        // cut to 22, the last bound.
        r1 = bands.longBounds[std::min(region0 + 1, 22)];
        r2 = bands.longBounds[std::min(region0 + region1 + 2, 22)];
    } else if (!g.mixed_block_flag) {
        r1 = 3 * bands.shortBounds[(region0 + 1) / 3];
        r2 = 576;
    } else if (p.IsMpeg1()) {
        r1 = bands.longBounds[region0 + 1];
        r2 = 576;
    } else {
        // The first region spans 8 bands as elsewhere, but only 6 of them are long here; the other
        // two are the first two windows of short band 3.
        r1 = bands.longBounds[6] + 2 * (bands.shortBounds[4] - bands.shortBounds[3]);
        r2 = 576;
    }
}

// Appends the scale factors and Huffman codes of one granule and channel to the writer shared by
// the whole frame, with no byte alignment in between, and fills in side. On false, error is set
// and the bits already written are of no use.
bool PutGranuleMainData(BitWriter& out, const WriterFrame& f, int gr, int ch, SideFields& side,
                        std::string* error) {
    const WriterGranule& g = f.granules[gr][ch];
    const mp3::FrameParams p = ParamsOf(f);
    const int start = out.Bits();
    if (f.version == 0) PutScaleFactorsMpeg1(out, f, gr, ch);
    else PutScaleFactorsLowRate(out, f, ch);

    int last = -1;
    int lastBig = -1;
    for (int i = 0; i < 576; ++i) {
        if (g.values[i] != 0) last = i;
        if (std::abs(g.values[i]) > 1) lastBig = i;
    }
    // Rounds up to whole pairs: a last large value at index 4 or 5 gives 3 pairs, and none at all
    // (-1) gives 0. After the pairs come groups of four until the last nonzero value is covered.
    int bigValues = g.big_values >= 0 ? g.big_values : (lastBig + 2) / 2;
    int count1End = 2 * bigValues;
    while (count1End <= last) count1End += 4;
    // Groups of four may overrun the spectrum: one pair and a last value at 575 end at 578.
    // Everything up to the last nonzero value is then coded as pairs instead, here 288 of them,
    // even if big_values was given.
    if (count1End > 576) {
        bigValues = (last + 2) / 2;
        count1End = 2 * bigValues;
    }
    if (bigValues > 288) {
        *error = "big_values above 288";
        return false;
    }
    int r1 = 0;
    int r2 = 0;
    RegionStarts(g, p, r1, r2);
    const int bigEnd = 2 * bigValues;
    // Both bounds are cut to the end of the pairs, so that no region codes values that belong to
    // the groups of four.
    r1 = std::min(r1, bigEnd);
    r2 = std::min(r2, bigEnd);
    const int ends[3] = {r1, r2, bigEnd};
    int line = 0;
    for (int region = 0; region < 3; ++region)
        for (; line < ends[region]; line += 2)
            if (!PutPair(out, g.table_select[region], g.values[line], g.values[line + 1], error)) return false;
    const mp3::HuffmanCodeList quads = mp3::HuffmanCodeListFor(32 + g.count1table_select);
    for (; line < count1End; line += 4) {
        int symbol = 0;
        for (int i = 0; i < 4; ++i) {
            if (std::abs(g.values[line + i]) > 1) {
                *error = "count1 value above 1";
                return false;
            }
            // One bit per value, the first one highest: (1, 0, -1, 1) gives 1011, symbol 11. The
            // signs of the nonzero values follow the code in the same order, here 0, 1, 0.
            symbol = symbol * 2 + (g.values[line + i] != 0 ? 1 : 0);
        }
        out.Put(quads.codes[symbol], quads.lengths[symbol]);
        for (int i = 0; i < 4; ++i)
            if (g.values[line + i] != 0) out.Put(g.values[line + i] < 0 ? 1 : 0, 1);
    }
    side.big_values = bigValues;
    // The length counts scale factors and Huffman codes together. The extra bits change only this
    // number; no bits are written for them.
    side.part2_3_length = out.Bits() - start + g.extra_part2_3_bits;
    side.region0_count = g.region0_count;
    side.region1_count = g.region1_count;
    return true;
}

// Field widths must add up to the size the decoder expects: MPEG-1 stereo takes 20 bits plus 4
// times 59, which is 32 bytes, and MPEG-2 stereo 10 plus 2 times 63, which is 17.
void PutSideInfo(BitWriter& out, const WriterFrame& f, int mainDataBegin, const SideFields (*side)[2]) {
    const bool mpeg1 = f.version == 0;
    const int channels = f.Channels();
    out.Put(static_cast<uint32_t>(mainDataBegin), mpeg1 ? 9 : 8);
    out.Put(0, mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (mpeg1)
        for (int ch = 0; ch < channels; ++ch)
            for (int g = 0; g < 4; ++g) out.Put(static_cast<uint32_t>(f.scfsi[ch][g]), 1);
    for (int gr = 0; gr < f.Granules(); ++gr)
        for (int ch = 0; ch < channels; ++ch) {
            const WriterGranule& g = f.granules[gr][ch];
            out.Put(static_cast<uint32_t>(side[gr][ch].part2_3_length), 12);
            out.Put(static_cast<uint32_t>(side[gr][ch].big_values), 9);
            out.Put(static_cast<uint32_t>(g.global_gain), 8);
            out.Put(static_cast<uint32_t>(g.scalefac_compress), mpeg1 ? 4 : 9);
            out.Put(static_cast<uint32_t>(g.window_switching_flag), 1);
            // Both branches take 22 bits, so the size does not depend on the block type. The third
            // table is not written here, as its region is empty with window switching.
            if (g.window_switching_flag) {
                out.Put(static_cast<uint32_t>(g.block_type), 2);
                out.Put(static_cast<uint32_t>(g.mixed_block_flag), 1);
                out.Put(static_cast<uint32_t>(g.table_select[0]), 5);
                out.Put(static_cast<uint32_t>(g.table_select[1]), 5);
                for (int w = 0; w < 3; ++w) out.Put(static_cast<uint32_t>(g.subblock_gain[w]), 3);
            } else {
                for (int r = 0; r < 3; ++r) out.Put(static_cast<uint32_t>(g.table_select[r]), 5);
                out.Put(static_cast<uint32_t>(side[gr][ch].region0_count), 4);
                out.Put(static_cast<uint32_t>(side[gr][ch].region1_count), 3);
            }
            if (mpeg1) out.Put(static_cast<uint32_t>(g.preflag), 1);
            out.Put(static_cast<uint32_t>(g.scalefac_scale), 1);
            out.Put(static_cast<uint32_t>(g.count1table_select), 1);
        }
}

// Builds the 32-bit header after the 11 sync bits. The version bits are 11 for MPEG-1, 10 for
// MPEG-2 and 00 for MPEG-2.5, the layer is stored as 4 minus its number, and a set bit 16 means
// that there is no check word.
uint32_t HeaderWord(const WriterFrame& f) {
    uint32_t word = 0xFFE00000u;
    if (f.version != 2) word |= 1u << 20;
    if (f.version == 0) word |= 1u << 19;
    word |= static_cast<uint32_t>(4 - f.layer) << 17;
    if (!f.crc) word |= 1u << 16;
    word |= static_cast<uint32_t>(f.bitRateIndex) << 12;
    word |= static_cast<uint32_t>(f.sampleRateIndex) << 10;
    word |= static_cast<uint32_t>(f.padding) << 9;
    word |= static_cast<uint32_t>(f.mode) << 6;
    word |= static_cast<uint32_t>(f.modeExtension) << 4;
    return word;
}

}  // namespace

// Leaves the length to the decoder's header class, so writer and decoder agree on it.
// WriteLayer3Stream takes a result of 0 or less as an invalid header.
int WriterFrameBytes(const WriterFrame& frame) {
    CMpegHeader header(HeaderWord(frame));
    return static_cast<int>(header.frameLengthBits / 8);
}

// Appends the frames in order. A failure in one of them discards the whole stream, including
// frames already written.
std::vector<uint8_t> WriteLayer3Stream(const std::vector<WriterFrame>& frames, const WriterOptions& options,
                                       std::string* error) {
    std::string scratch;
    if (error == nullptr) error = &scratch;
    std::vector<uint8_t> stream;
    // Positions in the stream of every main-data slot byte so far, in order,
    // and how many of the last ones no frame's data has used yet.
    std::vector<size_t> slotBytes;
    int unusedTail = 0;
    for (const WriterFrame& f : frames) {
        const int frameBytes = WriterFrameBytes(f);
        if (frameBytes <= 0) {
            *error = "invalid header";
            return {};
        }
        const uint32_t word = HeaderWord(f);
        // Such a frame adds no slot bytes and leaves unusedTail alone, so the reservoir continues
        // across it.
        if (f.layer != 3) {
            // Only the header, then zeros: enough for the stream layer.
            for (int i = 3; i >= 0; --i) stream.push_back(static_cast<uint8_t>(word >> (8 * i)));
            stream.resize(stream.size() + static_cast<size_t>(frameBytes - 4), 0);
            continue;
        }
        const mp3::FrameParams p = ParamsOf(f);
        const int sideBytes = mp3::SideInfoBytes(p);
        const int headerBytes = f.crc ? 6 : 4;
        const int slot = frameBytes - headerBytes - sideBytes;

        BitWriter main;
        SideFields side[2][2] = {};
        for (int gr = 0; gr < f.Granules(); ++gr)
            for (int ch = 0; ch < f.Channels(); ++ch)
                if (!PutGranuleMainData(main, f, gr, ch, side[gr][ch], error)) return {};
        const std::vector<uint8_t>& data = main.Bytes();

        // The largest distance the main data start can have, given by its field of 9 or 8 bits.
        const int limit = f.version == 0 ? 511 : 255;
        // Without the reservoir each frame's data starts in its own slot. An override is taken as
        // given, whatever number of bytes is free.
        int mainDataBegin = options.useReservoir ? std::min(unusedTail, limit) : 0;
        if (f.mainDataBeginOverride >= 0) mainDataBegin = f.mainDataBeginOverride;
        if (static_cast<int>(data.size()) > mainDataBegin + slot) {
            *error = "main data does not fit the frame and its reservoir";
            return {};
        }

        BitWriter sideBits;
        PutSideInfo(sideBits, f, mainDataBegin, side);
        const size_t frameStart = stream.size();
        for (int i = 3; i >= 0; --i) stream.push_back(static_cast<uint8_t>(word >> (8 * i)));
        if (f.crc) {
            // The check word covers the last two header bytes and the side information, but
            // neither the sync bytes nor the main data. That is why the side information is
            // finished before anything of the frame is appended.
            const uint8_t tail[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            uint16_t crc = mp3::MpegCrc16(0xFFFF, tail, 2);
            crc = mp3::MpegCrc16(crc, sideBits.Bytes().data(), static_cast<uint32_t>(sideBits.Bytes().size()));
            if (f.corruptCrc) crc ^= 0x1234;
            stream.push_back(static_cast<uint8_t>(crc >> 8));
            stream.push_back(static_cast<uint8_t>(crc));
        }
        stream.insert(stream.end(), sideBits.Bytes().begin(), sideBits.Bytes().end());
        // Brings the frame to its full length before the data is copied in; slot bytes that no
        // data reaches stay zero.
        stream.resize(frameStart + static_cast<size_t>(frameBytes), 0);
        const size_t slotStart = frameStart + static_cast<size_t>(headerBytes + sideBytes);
        // Must be taken before this frame's slot is added to the list. With 1000 earlier slot
        // bytes and a start 200 back, the data begins at entry 800, so its first 200 bytes land in
        // earlier frames and the rest in this one.
        const long long firstIndex = static_cast<long long>(slotBytes.size()) - mainDataBegin;
        for (int i = 0; i < slot; ++i) slotBytes.push_back(slotStart + static_cast<size_t>(i));
        // Bytes that would lie before the first frame are lost, as they are
        // for a decoder that starts in the middle of a stream.
        for (size_t k = 0; k < data.size(); ++k) {
            const long long index = firstIndex + static_cast<long long>(k);
            if (index >= 0) stream[slotBytes[static_cast<size_t>(index)]] = data[k];
        }
        // What is left behind this frame's data is offered to the next one: 200 bytes back, a slot
        // of 400 and 500 bytes of data leave 100.
        unusedTail = mainDataBegin + slot - static_cast<int>(data.size());
    }
    return stream;
}

}  // namespace mp3test
