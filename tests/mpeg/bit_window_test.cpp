// The eight-byte windows the Huffman decoder reads the reservoir through:
// the same bits as ReadBits at every byte of a ring, across its wrap, and on
// a partly filled prefilled stream, where bytes past the data read as zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/mpeg/bit_stream.h"

namespace {

uint64_t ByReadBits(CBitStream& stream) {
    uint64_t window = 0;
    for (int i = 0; i < 4; ++i) window = (window << 16) | stream.ReadBits(16);
    return window;
}

TEST(BitWindows, EveryByteOfARingAndAcrossItsWrapGivesTheBitsReadBitsGives) {
    std::vector<uint8_t> ring(64);
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint32_t at = 0; at < 64; ++at) {
        CBitStream stream(ring.data(), 64, false);
        stream.Write(bytes.data(), 64);
        if (at > 0) stream.SkipBits(static_cast<int>(at * 8));
        // A wrapped stream: what was read is written again behind.
        stream.Write(bytes.data(), at);
        const uint64_t window = stream.LoadBytes64(stream.ReadPosition() / 8);
        EXPECT_EQ(window, ByReadBits(stream)) << at;
    }
}

TEST(BitWindows, BytesPastAPrefilledStreamsDataReadAsZero) {
    std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78, 0x9A};
    CBitStream stream(data.data(), 5, true);   // capacity 8, five bytes readable
    EXPECT_EQ(stream.LoadBytes64(0), 0x123456789A000000ull);
    EXPECT_EQ(stream.LoadBytes64(3), 0x789A000000123456ull);   // positions wrap at the capacity
    EXPECT_EQ(stream.LoadBytes64(6), 0x0000123456789A00ull);
}

}  // namespace
