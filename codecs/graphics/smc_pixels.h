// Destination pixel forms of the Graphics decoder and the line writers that
// put four source pixels (eight destination pixels on two lines at 2x) into
// a destination line as whole 32-bit words.
//
// Each form says how a colour index becomes a cache entry (Form) and how a
// cache entry becomes the pixel written (Draw):
//   8-bit:  the cache holds raw indices; translated destinations take the
//           low byte of the index's translation entry when drawing;
//   16-bit: the cache holds the 5-5-5 value (low 16 bits of the entry); it is
//           put in the destination's byte order, or widened to 5-6-5, when
//           drawn;
//   32-bit: the cache holds the finished destination pixel.
// A Pixel is kept in memory order, so storing it with memcpy writes the
// destination's bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/pixel_packing.h"

namespace smc {

// Entry i of a translation table's entries (host order).
inline uint32_t TableEntry(const uint8_t* entries, uint8_t index) { return LoadNative32(entries + 4 * size_t{index}); }

struct Pixels8Direct {
    using Entry = uint8_t;
    using Pixel = uint8_t;
    static Entry Form(uint8_t index, const uint8_t*) { return index; }
    static Pixel Draw(Entry e, const uint8_t*) { return e; }
};

struct Pixels8Mapped {
    using Entry = uint8_t;
    using Pixel = uint8_t;
    static Entry Form(uint8_t index, const uint8_t*) { return index; }
    static Pixel Draw(Entry e, const uint8_t* t) { return static_cast<uint8_t>(TableEntry(t, e)); }
};

// 16: 5-5-5 in a big-endian word.
struct Pixels16 {
    using Entry = uint16_t;
    using Pixel = uint16_t;
    static Entry Form(uint8_t index, const uint8_t* t) { return static_cast<uint16_t>(TableEntry(t, index)); }
    static Pixel Draw(Entry e, const uint8_t*) { return SwapBytes16(e); }
};

struct PixelsL555 {
    using Entry = uint16_t;
    using Pixel = uint16_t;
    static Entry Form(uint8_t index, const uint8_t* t) { return static_cast<uint16_t>(TableEntry(t, index)); }
    static Pixel Draw(Entry e, const uint8_t*) { return e; }
};

struct PixelsL565 {
    using Entry = uint16_t;
    using Pixel = uint16_t;
    static Entry Form(uint8_t index, const uint8_t* t) { return static_cast<uint16_t>(TableEntry(t, index)); }
    static Pixel Draw(Entry e, const uint8_t*) { return Widen555To565(e); }
};

// The 32-bit formats from an entry's 0x..RRGGBB (bits 31-24 ignored), as
// little-endian words of the destination's bytes.
struct PixelsARGB {   // FF R G B
    using Entry = uint32_t;
    using Pixel = uint32_t;
    static Entry Form(uint8_t index, const uint8_t* t) { return SwapBytes32(TableEntry(t, index) | 0xFF000000u); }
    static Pixel Draw(Entry e, const uint8_t*) { return e; }
};

struct PixelsABGR {   // FF B G R
    using Entry = uint32_t;
    using Pixel = uint32_t;
    static Entry Form(uint8_t index, const uint8_t* t) { return (TableEntry(t, index) << 8) | 0xFFu; }
    static Pixel Draw(Entry e, const uint8_t*) { return e; }
};

struct PixelsBGRA {   // B G R FF
    using Entry = uint32_t;
    using Pixel = uint32_t;
    static Entry Form(uint8_t index, const uint8_t* t) { return TableEntry(t, index) | 0xFF000000u; }
    static Pixel Draw(Entry e, const uint8_t*) { return e; }
};

struct PixelsRGBA {   // R G B FF
    using Entry = uint32_t;
    using Pixel = uint32_t;
    static Entry Form(uint8_t index, const uint8_t* t) { return SwapBytes32(TableEntry(t, index) << 8) | 0xFF000000u; }
    static Pixel Draw(Entry e, const uint8_t*) { return e; }
};

// Writes four source pixels a, b, c, d at line: at 1x four destination
// pixels; at 2x each pixel twice across, on line and on line + rowBytes.
template <class Pixel, int Scale>
inline void PutLine(uint8_t* line, size_t rowBytes, Pixel a, Pixel b, Pixel c, Pixel d) {
    if constexpr (sizeof(Pixel) == 1) {
        if constexpr (Scale == 1) {
            StoreNative32(line, uint32_t{a} | uint32_t{b} << 8 | uint32_t{c} << 16 | uint32_t{d} << 24);
        } else {
            const uint32_t w0 = uint32_t{a} * 0x0101u | uint32_t{b} * 0x01010000u;
            const uint32_t w1 = uint32_t{c} * 0x0101u | uint32_t{d} * 0x01010000u;
            StoreNative32(line, w0);
            StoreNative32(line + 4, w1);
            StoreNative32(line + rowBytes, w0);
            StoreNative32(line + rowBytes + 4, w1);
        }
    } else if constexpr (sizeof(Pixel) == 2) {
        if constexpr (Scale == 1) {
            StoreNative32(line, uint32_t{a} | uint32_t{b} << 16);
            StoreNative32(line + 4, uint32_t{c} | uint32_t{d} << 16);
        } else {
            const uint32_t wa = uint32_t{a} * 0x10001u;
            const uint32_t wb = uint32_t{b} * 0x10001u;
            const uint32_t wc = uint32_t{c} * 0x10001u;
            const uint32_t wd = uint32_t{d} * 0x10001u;
            StoreNative32(line, wa);
            StoreNative32(line + 4, wb);
            StoreNative32(line + 8, wc);
            StoreNative32(line + 12, wd);
            StoreNative32(line + rowBytes, wa);
            StoreNative32(line + rowBytes + 4, wb);
            StoreNative32(line + rowBytes + 8, wc);
            StoreNative32(line + rowBytes + 12, wd);
        }
    } else {
        if constexpr (Scale == 1) {
            StoreNative32(line, a);
            StoreNative32(line + 4, b);
            StoreNative32(line + 8, c);
            StoreNative32(line + 12, d);
        } else {
            for (size_t k = 0; k < 2; ++k) {
                uint8_t* p = line + k * rowBytes;
                StoreNative32(p, a);
                StoreNative32(p + 4, a);
                StoreNative32(p + 8, b);
                StoreNative32(p + 12, b);
                StoreNative32(p + 16, c);
                StoreNative32(p + 20, c);
                StoreNative32(p + 24, d);
                StoreNative32(p + 28, d);
            }
        }
    }
}

}  // namespace smc
