// The packet bit reader: 16-bit little-endian words, bits taken least
// significant first, which is the shared bit reader's least-significant-first
// order over the packet's bytes. Reads never leave the packet: bits past its
// end (within its last word too) read as zero.
#pragma once

#include <cstdint>

#include "common/bit_reader.h"

using MusicBitReader = BitReader<BitOrder::LeastSignificantFirst>;

inline void MusicBitReaderReset(MusicBitReader* reader, const uint8_t* data, uint32_t length) {
    reader->Reset(data, length);
}

// Reads n bits, 0 <= n <= 16.
inline uint32_t MusicReadBits(MusicBitReader* reader, int n) { return reader->Read(n); }

// A variable-width number: a 3-bit width less one, then that many bits.
inline uint32_t MusicReadVariableWidth(MusicBitReader* reader) {
    const int width = static_cast<int>(MusicReadBits(reader, 3)) + 1;
    return MusicReadBits(reader, width);
}
