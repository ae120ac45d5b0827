#include "audio/mpeg/huffman_decoder.h"

using namespace mp3;

CHuffmanTable::~CHuffmanTable() = default;
CHuffmanBitObj::~CHuffmanBitObj() = default;
CBitSequence::~CBitSequence() = default;

CHuffmanDecoder::CHuffmanDecoder() : m_bitObj(m_table), m_sign(1), m_linbits(0) {}

CHuffmanDecoder::~CHuffmanDecoder() = default;

namespace {

// Where big-value regions 1 and 2 start, before clipping to big_values.
void RegionStarts(const GranuleInfo& granule, const FrameParams& frame, int& region1, int& region2) {
    const BandTable& bands = *frame.bands;
    if (!granule.IsShort()) {
        // region0_count (4 bits) + region1_count (3 bits) + 2 can pass the
        // last boundary; every index beyond it means the end of the spectrum.
        int index1 = granule.region0_count + 1;
        int index2 = granule.region0_count + granule.region1_count + 2;
        if (index1 > 22) index1 = 22;
        if (index2 > 22) index2 = 22;
        region1 = bands.longBounds[index1];
        region2 = bands.longBounds[index2];
    } else if (!granule.IsMixed()) {
        region1 = 3 * bands.shortBounds[(granule.region0_count + 1) / 3];
        region2 = kLinesPerGranule;
    } else if (frame.IsMpeg1()) {
        region1 = bands.longBounds[granule.region0_count + 1];
        region2 = kLinesPerGranule;
    } else {
        region1 = bands.longBounds[6] + 2 * (bands.shortBounds[4] - bands.shortBounds[3]);
        region2 = kLinesPerGranule;
    }
}

}  // namespace

void CHuffmanDecoder::DecodeBigValues(CBitStream& stream, const GranuleInfo& granule, const FrameParams& frame,
                                      int32_t* values) {
    int region1 = 0;
    int region2 = 0;
    RegionStarts(granule, frame, region1, region2);
    const int bigEnd = granule.big_values * 2;
    if (region1 > bigEnd) region1 = bigEnd;
    if (region2 > bigEnd) region2 = bigEnd;
    const int ends[3] = {region1, region2, bigEnd};

    int line = 0;
    for (int region = 0; region < 3; ++region) {
        const int end = ends[region];
        if (line >= end) continue;
        m_table.Select(static_cast<uint32_t>(granule.table_select[region]));
        const HuffmanDirectoryEntry& entry = m_table.Entry();
        if (entry.tree == nullptr) {
            for (; line < end; ++line) values[line] = 0;
            continue;
        }
        m_linbits.length = static_cast<int>(entry.linbits);
        if (m_linbits.length == 0) {
            // Code (at most 19 bits) and both sign bits in one 32-bit window.
            for (; line < end; line += 2) {
                const uint32_t bits = stream.PeekBits32();
                int length = 0;
                const uint32_t symbol = m_bitObj.DecodeWindow(bits, length);
                int32_t x = static_cast<int32_t>(symbol >> 4);
                int32_t y = static_cast<int32_t>(symbol & 15);
                uint32_t rest = bits << length;
                if (x != 0) {
                    if (rest & 0x80000000u) x = -x;
                    rest <<= 1;
                    ++length;
                }
                if (y != 0) {
                    if (rest & 0x80000000u) y = -y;
                    ++length;
                }
                stream.SkipBits(length);
                values[line] = x;
                values[line + 1] = y;
            }
            continue;
        }
        for (; line < end; line += 2) {
            const uint32_t symbol = m_bitObj.Decode(stream);
            int32_t x = static_cast<int32_t>(symbol >> 4);
            int32_t y = static_cast<int32_t>(symbol & 15);
            if (m_linbits.length > 0 && x == 15) x += static_cast<int32_t>(m_linbits.Read(stream));
            if (x != 0 && m_sign.Read(stream) != 0) x = -x;
            if (m_linbits.length > 0 && y == 15) y += static_cast<int32_t>(m_linbits.Read(stream));
            if (y != 0 && m_sign.Read(stream) != 0) y = -y;
            values[line] = x;
            values[line + 1] = y;
        }
    }
}

int CHuffmanDecoder::DecodeCount1(CBitStream& stream, const GranuleInfo& granule, int line, int32_t* values) {
    m_table.Select(32 + static_cast<uint32_t>(granule.count1table_select));
    const int32_t limit = granule.part2_3_length;
    while (stream.Consumed() < limit && line <= kLinesPerGranule - 4) {
        // Code (at most 6 bits) and up to four sign bits in one window.
        const uint32_t bits = stream.PeekBits32();
        int length = 0;
        const uint32_t symbol = m_bitObj.DecodeWindow(bits, length);
        uint32_t rest = bits << length;
        int32_t quad[4] = {static_cast<int32_t>((symbol >> 3) & 1), static_cast<int32_t>((symbol >> 2) & 1),
                           static_cast<int32_t>((symbol >> 1) & 1), static_cast<int32_t>(symbol & 1)};
        for (int32_t& v : quad) {
            if (v == 0) continue;
            if (rest & 0x80000000u) v = -v;
            rest <<= 1;
            ++length;
        }
        stream.SkipBits(length);
        if (stream.Consumed() > limit) break;   // the quadruple ran past the granule's data
        for (int i = 0; i < 4; ++i) values[line + i] = quad[i];
        line += 4;
    }
    return line;
}

void CHuffmanDecoder::DecodeGranule(CBitStream& stream, GranuleInfo& granule, const FrameParams& frame,
                                    int32_t* values) {
    DecodeBigValues(stream, granule, frame, values);
    const int end = DecodeCount1(stream, granule, granule.big_values * 2, values);

    const int32_t overshoot = stream.Consumed() - granule.part2_3_length;
    if (overshoot < 0) stream.SkipBits(-overshoot);
    else if (overshoot > 0) stream.UnreadBits(overshoot);

    int nonzero = end;
    while (nonzero > 0 && values[nonzero - 1] == 0) --nonzero;
    for (int i = nonzero; i < kLinesPerGranule; ++i) values[i] = 0;
    granule.nonzeroCount = nonzero;
    DeriveBounds(granule, frame, values);
}

void CHuffmanDecoder::DeriveBounds(GranuleInfo& granule, const FrameParams& frame, const int32_t* values) {
    const BandTable& bands = *frame.bands;
    const int nonzero = granule.nonzeroCount;
    if (!granule.IsShort()) granule.longOnly = 1;
    else if (!granule.IsMixed()) granule.longOnly = 0;
    else granule.longOnly = nonzero <= bands.longBounds[frame.IsMpeg1() ? 7 : 5] ? 1 : 0;

    if (granule.longOnly) {
        int k = 0;
        while (k < 22 && nonzero > bands.longBounds[k]) ++k;
        granule.longBandCount = k;
        return;
    }
    int count = 0;
    while (count < 13 && nonzero > 3 * bands.shortBounds[count]) ++count;
    granule.shortBandCount = count;
    for (int w = 0; w < 3; ++w) {
        granule.windowBandCount[w] = count;
        for (int b = count - 1; b >= 0; --b) {
            const int width = bands.shortBounds[b + 1] - bands.shortBounds[b];
            const int start = 3 * bands.shortBounds[b] + w * width;
            bool found = false;
            for (int i = start; i < start + width; ++i)
                if (values[i] != 0) found = true;
            if (found) {
                granule.windowBandCount[w] = b + 1;
                break;
            }
        }
    }
}
