/*
 * Moves bits and bytes through a ring whose size is a power of two, so each wrap is a mask rather
 * than a division. Writes advance m_writePos, counted in bytes, while reads, skips and unreads
 * move m_readPos, counted in bits. The two sides meet only in m_validBits: writing raises it,
 * reading lowers it, and the free space is worked out from it.
 */
#include "audio/mpeg/bit_stream.h"

#include <cstring>

namespace {

// A size of 0 gives 1, 417 gives 512, and sizes above kMaxCapacity give kMaxCapacity. That limit
// also ends the loop before the shift could overflow to 0.
uint32_t RoundUpToPowerOfTwo(uint32_t size) {
    uint32_t capacity = 1;
    while (capacity < size && capacity < CBitStream::kMaxCapacity) capacity <<= 1;
    return capacity;
}

}  // namespace

CBitStream::CBitStream(uint8_t* buffer, uint32_t size, bool prefilled)
    : m_capacity(RoundUpToPowerOfTwo(size)),
      m_capacityBits(m_capacity * 8),
      m_validBits(0),
      m_writePos(0),
      m_consumed(0),
      m_readPos(0),
      m_endFlag(0),
      m_buffer(buffer),
      m_readableBytes(m_capacity),
      m_wholeRingReadable(false) {
    if (prefilled) {
        if (size > m_capacity) size = m_capacity;
        m_validBits = static_cast<int32_t>(size * 8);
        m_readableBytes = size;
    }
    // With nothing readable, ByteAt answers 0 for each index, so reads on a null buffer yield zero
    // bits.
    if (buffer == nullptr) m_readableBytes = 0;
    m_wholeRingReadable = m_readableBytes == m_capacity;
}

CBitStream::~CBitStream() = default;

void CBitStream::Reset() {
    m_validBits = 0;
    m_writePos = 0;
    m_consumed = 0;
    m_readPos = 0;
    m_endFlag = 0;
}

// Takes the 16-bit word holding the read position, shifts off the bits already read and adds the
// next word if needed. At position 20 with n = 14, byteIndex is 2 and shift is 4: 12 bits come
// from the first word and 2 from the next. An n out of range gives 0 and moves nothing.
uint32_t CBitStream::ReadBits(int n) {
    if (n < 1 || n > 16) return 0;
    const uint32_t byteIndex = (m_readPos >> 3) & ~1u;
    const uint32_t shift = m_readPos & 15;
    uint32_t bits = (WordAt(byteIndex) << shift) & 0xFFFF;
    if (static_cast<uint32_t>(n) > 16 - shift) bits |= WordAt(byteIndex + 2) >> (16 - shift);
    Advance(n);
    return bits >> (16 - n);
}

uint32_t CBitStream::ReadWord32() {
    // Read in its own statement because C++ leaves the order of the operands of | open.
    const uint32_t high = ReadBits(16);
    return (high << 16) | ReadBits(16);
}

uint32_t CBitStream::PeekBits32() const {
    const uint32_t byteIndex = (m_readPos >> 3) & ~1u;
    const uint32_t shift = m_readPos & 15;
    const uint64_t window = (static_cast<uint64_t>(WordAt(byteIndex)) << 32) |
                            (static_cast<uint64_t>(WordAt(byteIndex + 2)) << 16) | WordAt(byteIndex + 4);
    // The window holds 48 bits; the cast drops the `shift` bits already read at its top.
    return static_cast<uint32_t>(window >> (16 - shift));
}

bool CBitStream::SkipBits(int n) {
    if (n < 1) return false;
    Advance(n);
    return true;
}

bool CBitStream::UnreadBits(int n) {
    if (n < 1) return false;
    // Unsigned wraparound plus the mask steps back over the ring's start: with 64 bits, 4 minus 10
    // becomes 58.
    m_readPos = (m_readPos - static_cast<uint32_t>(n)) & (m_capacityBits - 1);
    m_validBits += n;
    m_consumed -= n;
    return true;
}

uint32_t CBitStream::GetFreeBytes() const {
    if (m_buffer == nullptr) return 0;
    const int32_t freeBits = static_cast<int32_t>(m_capacityBits) - m_validBits;
    return freeBits > 0 ? static_cast<uint32_t>(freeBits) / 8 : 0;
}

uint32_t CBitStream::Write(const uint8_t* bytes, uint32_t n) {
    const uint32_t space = GetFreeBytes();
    if (n > space) n = space;
    if (n == 0 || m_buffer == nullptr) return 0;
    const uint32_t first = n < m_capacity - m_writePos ? n : m_capacity - m_writePos;
    std::memcpy(m_buffer + m_writePos, bytes, first);
    if (n > first) std::memcpy(m_buffer, bytes + first, n - first);
    m_writePos = (m_writePos + n) & (m_capacity - 1);
    m_validBits += static_cast<int32_t>(n * 8);
    return n;
}

uint32_t CBitStream::WriteFromStream(CBitStream& other, uint32_t n) {
    // An over-read leaves a negative count, which would turn huge as unsigned.
    const int32_t otherBytes = other.m_validBits > 0 ? other.m_validBits / 8 : 0;
    if (n > static_cast<uint32_t>(otherBytes)) n = static_cast<uint32_t>(otherBytes);
    const uint32_t space = GetFreeBytes();
    if (n > space) n = space;
    if (m_buffer == nullptr) return 0;
    if ((other.m_readPos & 7) == 0) {
        // Whole bytes at a byte boundary: copied in runs up to either wrap.
        uint32_t from = other.m_readPos >> 3;
        uint32_t left = n;
        while (left > 0) {
            uint32_t run = left;
            if (run > other.m_capacity - from) run = other.m_capacity - from;
            if (run > m_capacity - m_writePos) run = m_capacity - m_writePos;
            if (other.m_wholeRingReadable) {
                // memmove, since both streams may share memory.
                std::memmove(m_buffer + m_writePos, other.m_buffer + from, run);
            } else {
                for (uint32_t i = 0; i < run; ++i)
                    m_buffer[m_writePos + i] = static_cast<uint8_t>(other.ByteAt(from + i));
            }
            from = (from + run) & (other.m_capacity - 1);
            m_writePos = (m_writePos + run) & (m_capacity - 1);
            left -= run;
        }
        if (n > 0) other.Advance(static_cast<int>(n * 8));
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            // ReadBits advances the other stream itself, so this branch needs no Advance.
            m_buffer[m_writePos] = static_cast<uint8_t>(other.ReadBits(8));
            m_writePos = (m_writePos + 1) & (m_capacity - 1);
        }
    }
    m_validBits += static_cast<int32_t>(n * 8);
    return n;
}
