// A bit writer for building small test inputs bit by bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp3test {

// Packs bits into bytes, most significant first; both Put forms go through PutBit, so successive
// calls continue mid-byte.
class TestBits {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
    }
    // Bits given as text: "0110 1".
    void Put(const std::string& text) {
        for (char c : text)
            if (c == '0' || c == '1') PutBit(c == '1' ? 1u : 0u);
    }
    void PutBit(uint32_t bit) {
        // Every eighth bit opens a zeroed byte, so unwritten low bits stay 0: after 1, 0, 1 it
        // holds 0xA0.
        if ((m_count & 7) == 0) m_bytes.push_back(0);
        if (bit) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_count & 7));
        ++m_count;
    }
    int Count() const { return m_count; }
    // padTo is a minimum size in bytes; longer data is not cut.
    std::vector<uint8_t> Bytes(size_t padTo = 0) const {
        std::vector<uint8_t> out = m_bytes;
        if (out.size() < padTo) out.resize(padTo, 0);
        return out;
    }

private:
    std::vector<uint8_t> m_bytes;
    int m_count = 0;
};

}  // namespace mp3test
