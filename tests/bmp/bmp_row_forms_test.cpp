// The forms that draw a row of 24-bit pixels several at a time (byte
// shuffles, word loads) against the pixel-by-pixel form: every length up to
// past two steps of sixteen pixels, at unaligned places, with nothing
// written past the row.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/raster/bmp_decode.h"

namespace {

using Form = bool (*)(uint8_t* out, const uint8_t* in, uint32_t pixels);

void ExpectSameAsPixelByPixel(const char* name, Form form) {
    std::mt19937 random(24);
    for (uint32_t n = 0; n <= 41; ++n) {
        std::vector<uint8_t> row(3 * n + 5);
        for (uint8_t& b : row) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> fast(4 * n + 24, 0xA5), plain(fast);
        if (!form(fast.data() + 3, row.data() + 1, n)) return;   // not on this processor
        bmp::BmpDraw24Plain(plain.data() + 3, row.data() + 1, n);
        ASSERT_EQ(fast, plain) << name << " " << n;
    }
}

TEST(BmpRowForms, Every24BitFormMatchesThePixelByPixelForm) {
    ExpectSameAsPixelByPixel("chosen", [](uint8_t* o, const uint8_t* i, uint32_t n) {
        bmp::BmpDraw24(o, i, n);
        return true;
    });
    ExpectSameAsPixelByPixel("words", [](uint8_t* o, const uint8_t* i, uint32_t n) {
        bmp::BmpDraw24Words(o, i, n);
        return true;
    });
    ExpectSameAsPixelByPixel("shuffled", bmp::BmpDraw24Shuffled);
}

}  // namespace
