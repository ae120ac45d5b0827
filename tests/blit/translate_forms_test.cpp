// The translation of 8-bit indices several pixels at a time (SSE2 on
// x86-64, word stores of one-byte pixels everywhere) against the plain
// pixel-by-pixel form: every pixel size the decoders use, every length up to
// past five steps, at unaligned places, with nothing written past the end.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/raster/raster_translate.h"

namespace {

template <class Pixel>
void ExpectSameAsPlain() {
    std::mt19937 random(sizeof(Pixel));
    Pixel table[256];
    for (Pixel& p : table) p = static_cast<Pixel>(random());
    for (int32_t n = 0; n <= 45; ++n) {
        std::vector<uint8_t> indices(static_cast<size_t>(n) + 2);
        for (uint8_t& b : indices) b = static_cast<uint8_t>(random());
        const size_t bytes = static_cast<size_t>(n) * sizeof(Pixel);
        std::vector<uint8_t> fast(bytes + 24, 0xA5), plain(bytes + 24, 0xA5);
        raster_translate::TranslateIndices(table, indices.data() + 1, fast.data() + 3, n);
        raster_translate::TranslateIndicesPlain(table, indices.data() + 1, plain.data() + 3, n);
        ASSERT_EQ(fast, plain) << sizeof(Pixel) << "-byte pixels, " << n;
    }
}

TEST(TranslateForms, SameAsPixelByPixel) {
    ExpectSameAsPlain<uint8_t>();
    ExpectSameAsPlain<uint16_t>();
    ExpectSameAsPlain<uint32_t>();
}

}  // namespace
