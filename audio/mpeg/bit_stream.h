// A bit reader over a ring buffer that the owner supplies. The ring is read as
// big-endian 16-bit words; positions wrap at the capacity, a power of two.
#pragma once

#include <cstdint>
#include <cstring>

class CBitStream {
public:
    static constexpr uint32_t kMaxCapacity = 65536;

    // The buffer is not freed by the stream. A stream that is written to
    // (not prefilled) needs a buffer of the full capacity, that is the
    // requested size rounded up to a power of two. A prefilled stream holds
    // `size` valid bytes; bytes past them read as zero.
    CBitStream(uint8_t* buffer, uint32_t size, bool prefilled);
    virtual ~CBitStream();
    virtual void Reset();

    uint32_t ReadBits(int n);   // n from 1 to 16
    uint32_t ReadWord32();
    // Up to 32 bits at the read position without moving it (bits past the
    // written data are whatever the ring holds there).
    uint32_t PeekBits32() const;
    bool SkipBits(int n);
    // The eight bytes from `byteIndex` (taken modulo the capacity), most
    // significant first, as ReadBits would see them (bytes past the written
    // data are whatever the ring holds there). Decoding loops read through
    // these and move the stream once with SkipBits.
    uint64_t LoadBytes64(uint32_t byteIndex) const {
        const uint32_t byte = byteIndex & (m_capacity - 1);
        if (m_wholeRingReadable && byte + 8 <= m_capacity) [[likely]] return LoadBigEndian64(m_buffer + byte);
        uint64_t window = 0;
        for (uint32_t i = 0; i < 8; ++i) window = (window << 8) | ByteAt(byte + i);
        return window;
    }
    bool UnreadBits(int n);

    uint32_t GetFreeBytes() const;
    uint32_t Write(const uint8_t* bytes, uint32_t n);
    uint32_t WriteFromStream(CBitStream& other, uint32_t n);
    void MarkEnd() { m_endFlag = 1; }
    bool IsAtEnd() const { return m_endFlag != 0; }

    uint32_t Capacity() const { return m_capacity; }
    int32_t ValidBits() const { return m_validBits; }
    int32_t Consumed() const { return m_consumed; }
    void ResetConsumed() { m_consumed = 0; }
    uint32_t ReadPosition() const { return m_readPos; }

protected:
    static uint64_t LoadBigEndian64(const uint8_t* at) {
#if defined(__GNUC__)
        uint64_t word;
        std::memcpy(&word, at, 8);
        if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) word = __builtin_bswap64(word);
        return word;
#else
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = (word << 8) | at[i];
        return word;
#endif
    }
    uint32_t ByteAt(uint32_t index) const {
        index &= m_capacity - 1;
        return index < m_readableBytes ? m_buffer[index] : 0u;
    }
    // Words start at even indices and the capacity is even (or 1), so a
    // word never straddles the wrap; only a partly filled prefilled block
    // needs the byte-wise guard.
    uint32_t WordAt(uint32_t byteIndex) const {
        byteIndex &= m_capacity - 1;
        if (m_wholeRingReadable && m_capacity > 1)
            return (static_cast<uint32_t>(m_buffer[byteIndex]) << 8) | m_buffer[byteIndex + 1];
        return (ByteAt(byteIndex) << 8) | ByteAt(byteIndex + 1);
    }
    void Advance(int n) {
        m_readPos = (m_readPos + static_cast<uint32_t>(n)) & (m_capacityBits - 1);
        m_validBits -= n;
        m_consumed += n;
    }

    uint32_t m_capacity;        // bytes, a power of two
    uint32_t m_capacityBits;
    int32_t m_validBits;        // written and not yet read; may go below 0 on an over-read
    uint32_t m_writePos;        // bytes
    int32_t m_consumed;         // bits read since the counter was last brought to 0
    uint32_t m_readPos;         // bits
    uint8_t m_endFlag;
    uint8_t* m_buffer;
    uint32_t m_readableBytes;   // bytes of the owner's buffer that may be touched
    bool m_wholeRingReadable;
};
