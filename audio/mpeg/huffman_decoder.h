// Huffman decoding of the Layer III main data: one granule of one channel
// from the main-data reservoir into 576 quantised values.
#pragma once

#include <cstdint>

#include "audio/mpeg/bit_stream.h"
#include "audio/mpeg/huffman_trees.h"
#include "audio/mpeg/layer3_types.h"

class CHuffmanTable {
public:
    virtual ~CHuffmanTable();
    void Select(uint32_t table) { number = table; }
    const mp3::HuffmanDirectoryEntry& Entry() const { return mp3::kHuffmanDirectory[number]; }

    uint32_t number = 0;   // 0-33
};

class CHuffmanBitObj {
public:
    explicit CHuffmanBitObj(const CHuffmanTable& table) : m_table(table) {}
    virtual ~CHuffmanBitObj();

    // Decodes one symbol of the selected table and consumes exactly its code.
    uint32_t Decode(CBitStream& stream) {
        int length = 0;
        DecodeWindow(stream.PeekBits32(), length);
        stream.SkipBits(length);
        return symbol;
    }

    // Decodes the symbol whose code starts at the top of `bits` (codes are
    // at most 19 bits long) and gives its length; consumes nothing.
    uint32_t DecodeWindow(uint32_t bits, int& length) {
        const uint32_t number = m_table.number;
        symbol = mp3::LookupHuffmanSymbol(mp3::kHuffmanLookups[number], mp3::kHuffmanDirectory[number].tree,
                                          static_cast<uint64_t>(bits) << 32, length);
        return symbol;
    }

    uint32_t symbol = 0;

private:
    const CHuffmanTable& m_table;
};

class CBitSequence {
public:
    explicit CBitSequence(int bits) : length(bits) {}
    virtual ~CBitSequence();
    uint32_t Read(CBitStream& stream) {
        value = length > 0 ? stream.ReadBits(length) : 0;
        return value;
    }

    int length;
    uint32_t value = 0;
};

class CHuffmanDecoder {
public:
    CHuffmanDecoder();
    virtual ~CHuffmanDecoder();

    // Decodes the Huffman part of one granule and channel. The stream's
    // consumed counter must count from the start of the granule's scale
    // factors; afterwards the read position is exactly part2_3_length bits
    // from there. Fills the derived bounds of the granule record.
    void DecodeGranule(CBitStream& stream, mp3::GranuleInfo& granule, const mp3::FrameParams& frame,
                       int32_t* values);

    // The bounds that the later stages use, from the nonzero count.
    static void DeriveBounds(mp3::GranuleInfo& granule, const mp3::FrameParams& frame, const int32_t* values);

protected:
    void DecodeBigValues(CBitStream& stream, const mp3::GranuleInfo& granule, const mp3::FrameParams& frame,
                         int32_t* values);
    int DecodeCount1(CBitStream& stream, const mp3::GranuleInfo& granule, int line, int32_t* values);

    CHuffmanTable m_table;
    CHuffmanBitObj m_bitObj;
    CBitSequence m_sign;
    CBitSequence m_linbits;
};
