#include "audio/mpeg/huffman_decoder.h"

using namespace mp3;

CHuffmanTable::~CHuffmanTable() = default;
CHuffmanBitObj::~CHuffmanBitObj() = default;
CBitSequence::~CBitSequence() = default;

CHuffmanDecoder::CHuffmanDecoder() : m_bitObj(m_table), m_sign(1), m_linbits(0) {}

CHuffmanDecoder::~CHuffmanDecoder() = default;

namespace {

// The reservoir's bits from its read position held in a 64-bit register,
// most significant first, and topped up eight bytes at a time, so that
// decoding a code depends on a shift, not on a load. The stream itself
// moves once, by Used(), when the decoding loop is done.
class BitCache {
public:
    explicit BitCache(const CBitStream& stream)
        : m_stream(stream), m_start(stream.ReadPosition()), m_next(m_start >> 3) {
        m_cache = stream.LoadBytes64(m_next) << (m_start & 7);
        m_available = 64 - static_cast<int>(m_start & 7);
        m_next += 8;
    }

    // At least `bits` (up to 56) bits in the register.
    void Ensure(int bits) {
        if (m_available >= bits) [[likely]] return;
        // The bytes loaded past the whole ones counted are loaded again at
        // the same place by the next top-up: or-ing them twice is harmless.
        m_cache |= m_stream.LoadBytes64(m_next) >> m_available;
        const int bytes = (63 - m_available) >> 3;
        m_next += static_cast<uint32_t>(bytes);
        m_available += bytes * 8;
    }
    uint64_t Bits() const { return m_cache; }
    void Consume(int bits) {
        m_cache <<= bits;
        m_available -= bits;
    }
    // Bits consumed since construction.
    int Used() const {
        return static_cast<int>((m_next - (m_start >> 3)) * 8 - (m_start & 7)) - m_available;
    }

private:
    const CBitStream& m_stream;
    uint32_t m_start;   // the stream's read position, in bits
    uint32_t m_next;    // the next byte to load, not yet wrapped
    uint64_t m_cache;
    int m_available;
};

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

    // A pair takes at most 19 code bits, two times 13 linbits and two sign
    // bits: 47 bits, all read from the register.
    BitCache cache(stream);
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
        const HuffmanLookup& lookup = kHuffmanLookups[m_table.number];
        m_linbits.length = static_cast<int>(entry.linbits);
        const int linbits = m_linbits.length;
        for (; line < end; line += 2) {
            cache.Ensure(47);
            const uint64_t bits = cache.Bits();
            // The whole pair's length comes from the lookup entry (code and
            // sign bits) and the escapes, so that the next pair's read does
            // not wait on the values.
            const HuffmanCode code = DecodeHuffmanCode(lookup, entry.tree, bits, false);
            const uint32_t symbol = code.symbol;
            const int length = code.length;
            const int signs = code.signs;
            int32_t x = static_cast<int32_t>(symbol >> 4);
            int32_t y = static_cast<int32_t>(symbol & 15);
            const int xEscape = linbits > 0 && x == 15 ? linbits : 0;
            const int yEscape = linbits > 0 && y == 15 ? linbits : 0;
            cache.Consume(length + signs + xEscape + yEscape);

            uint64_t rest = bits << length;
            if (xEscape > 0) {
                x += static_cast<int32_t>(rest >> (64 - xEscape));
                rest <<= xEscape;
            }
            // The sign bit follows a nonzero value only: taken without a branch.
            const uint32_t xSigned = x != 0;
            const int32_t xNegative = static_cast<int32_t>((rest >> 63) & xSigned);
            x = (x ^ -xNegative) + xNegative;
            rest <<= xSigned;
            if (yEscape > 0) {
                y += static_cast<int32_t>(rest >> (64 - yEscape));
                rest <<= yEscape;
            }
            const uint32_t ySigned = y != 0;
            const int32_t yNegative = static_cast<int32_t>((rest >> 63) & ySigned);
            y = (y ^ -yNegative) + yNegative;
            values[line] = x;
            values[line + 1] = y;
        }
    }
    const int used = cache.Used();
    if (used > 0) stream.SkipBits(used);
}

int CHuffmanDecoder::DecodeCount1(CBitStream& stream, const GranuleInfo& granule, int line, int32_t* values) {
    m_table.Select(32 + static_cast<uint32_t>(granule.count1table_select));
    const HuffmanLookup& lookup = kHuffmanLookups[m_table.number];
    const uint32_t* tree = m_table.Entry().tree;
    const int32_t limit = granule.part2_3_length;
    const int32_t start = stream.Consumed();
    BitCache cache(stream);
    int32_t consumed = start;
    while (consumed < limit && line <= kLinesPerGranule - 4) {
        // Code (at most 6 bits) and up to four sign bits.
        cache.Ensure(10);
        const uint64_t bits = cache.Bits();
        const HuffmanCode code = DecodeHuffmanCode(lookup, tree, bits, true);
        const uint32_t symbol = code.symbol;
        const int length = code.length;
        const int signs = code.signs;
        cache.Consume(length + signs);
        uint64_t rest = bits << length;
        int32_t quad[4];
        for (int i = 0; i < 4; ++i) {
            const uint32_t present = (symbol >> (3 - i)) & 1;
            const int32_t negative = static_cast<int32_t>((rest >> 63) & present);
            quad[i] = (static_cast<int32_t>(present) ^ -negative) + negative;
            rest <<= present;
        }
        consumed += length + signs;
        if (consumed > limit) break;   // the quadruple ran past the granule's data
        for (int i = 0; i < 4; ++i) values[line + i] = quad[i];
        line += 4;
    }
    if (consumed > start) stream.SkipBits(consumed - start);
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
