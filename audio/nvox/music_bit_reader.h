// The packet bit reader: 16-bit little-endian words, bits taken least
// significant first. Reads never leave the packet: words past its end read
// as zero bits.
#pragma once

#include <cstdint>

struct MusicBitReader {
    const uint8_t* data = nullptr;
    uint32_t length = 0;      // bytes that may be read
    uint32_t wordIndex = 0;   // next word to load
    int32_t bitCount = 0;     // bits held in bitBuffer
    uint32_t bitBuffer = 0;
};

inline void MusicBitReaderReset(MusicBitReader* reader, const uint8_t* data, uint32_t length) {
    reader->data = data;
    reader->length = data != nullptr ? length : 0;
    reader->wordIndex = 0;
    reader->bitCount = 0;
    reader->bitBuffer = 0;
}

inline uint32_t MusicLoadWord(const MusicBitReader* reader, uint32_t wordIndex) {
    const uint64_t byte = uint64_t(wordIndex) * 2;
    if (byte >= reader->length) return 0;
    uint32_t word = reader->data[byte];
    if (byte + 1 < reader->length) word |= uint32_t(reader->data[byte + 1]) << 8;
    return word;
}

// Reads n bits, 0 <= n <= 16.
inline uint32_t MusicReadBits(MusicBitReader* reader, int n) {
    if (reader->bitCount < 16) {
        reader->bitBuffer |= MusicLoadWord(reader, reader->wordIndex) << reader->bitCount;
        reader->wordIndex++;
        reader->bitCount += 16;
    }
    const uint32_t value = reader->bitBuffer & ((1u << n) - 1u);
    reader->bitBuffer >>= n;
    reader->bitCount -= n;
    return value;
}

// A variable-width number: a 3-bit width less one, then that many bits.
inline uint32_t MusicReadVariableWidth(MusicBitReader* reader) {
    const int width = static_cast<int>(MusicReadBits(reader, 3)) + 1;
    return MusicReadBits(reader, width);
}
