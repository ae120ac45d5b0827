// Pixel units of the Animation frame and the destination pixel formats the
// decompress loops write. Each destination type turns a decoded unit into a
// pixel already in memory order, so literals and runs store it with one
// fixed-size copy.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/raster/animation/animation_instance.h"
#include "common/pixel_packing.h"

namespace rle_pixels {

// Decoded units.
struct Rgb555 {
    uint16_t v;   // 15-bit 5-5-5 value
};
struct Rgb888 {
    uint8_t r, g, b;
};
struct Argb8888 {
    uint8_t a, r, g, b;
};

inline uint16_t Pack555(Rgb888 c) { return ::Pack555(c.r, c.g, c.b); }
inline Rgb888 Expand555(uint16_t v) {
    return {Expand5To8((v >> 10) & 31), Expand5To8((v >> 5) & 31), Expand5To8(v & 31)};
}

// ---- Sources ----------------------------------------------------------------

struct Source16 {
    static constexpr int kUnitBytes = 2;
    using Value = Rgb555;
    // Bit 15 is not colour.
    static Value Read(const uint8_t* p) { return {static_cast<uint16_t>(LoadBigEndian16(p) & 0x7FFF)}; }
};
struct Source24 {
    static constexpr int kUnitBytes = 3;
    using Value = Rgb888;
    static Value Read(const uint8_t* p) { return {p[0], p[1], p[2]}; }
};
struct Source32 {
    static constexpr int kUnitBytes = 4;
    using Value = Argb8888;
    static Value Read(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
};

// ---- Destinations -----------------------------------------------------------
//
// Encode(value) gives the pixel in memory order; Load(p) reads a destination
// pixel back as 8-bit channels (the alpha blends); FromTable(entry) encodes a
// colour translation table entry of an 8-bit source.

struct Dest555BigEndian {
    static constexpr int kBytes = 2;
    using Pixel = uint16_t;
    explicit Dest555BigEndian(const RleInstance&) {}
    Pixel Encode(Rgb555 c) const { return InBigEndianOrder16(c.v); }
    Pixel Encode(Rgb888 c) const { return InBigEndianOrder16(Pack555(c)); }
    Pixel FromTable(uint32_t entry) const { return InBigEndianOrder16(static_cast<uint16_t>(entry & 0x7FFF)); }
    static Rgb888 Load(const uint8_t* p) { return Expand555(LoadBigEndian16(p) & 0x7FFF); }
};

struct Dest555LittleEndian {
    static constexpr int kBytes = 2;
    using Pixel = uint16_t;
    explicit Dest555LittleEndian(const RleInstance&) {}
    Pixel Encode(Rgb555 c) const { return InLittleEndianOrder16(c.v); }
    Pixel Encode(Rgb888 c) const { return InLittleEndianOrder16(Pack555(c)); }
    Pixel FromTable(uint32_t entry) const { return InLittleEndianOrder16(static_cast<uint16_t>(entry & 0x7FFF)); }
    static Rgb888 Load(const uint8_t* p) { return Expand555(LoadLittleEndian16(p) & 0x7FFF); }
};

struct Dest565LittleEndian {
    static constexpr int kBytes = 2;
    using Pixel = uint16_t;
    explicit Dest565LittleEndian(const RleInstance&) {}
    Pixel Encode(Rgb555 c) const { return InLittleEndianOrder16(Widen555To565(c.v)); }
    Pixel Encode(Rgb888 c) const { return InLittleEndianOrder16(Widen555To565(Pack555(c))); }
    Pixel FromTable(uint32_t entry) const { return InLittleEndianOrder16(Widen555To565(static_cast<uint16_t>(entry & 0x7FFF))); }
    static Rgb888 Load(const uint8_t* p) {
        const uint16_t v = LoadLittleEndian16(p);
        return {Expand5To8(v >> 11), Expand6To8((v >> 5) & 63), Expand5To8(v & 31)};
    }
};

// The four-byte formats differ only in where each channel goes.
template <int A, int R, int G, int B>
struct Dest32 {
    static constexpr int kBytes = 4;
    using Pixel = uint32_t;
    explicit Dest32(const RleInstance&) {}
    static Pixel Make(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
        if constexpr (std::endian::native == std::endian::little) {
            // Byte k of the pixel in memory is bits 8k .. 8k + 7 of the word.
            return (uint32_t{a} << (8 * A)) | (uint32_t{r} << (8 * R)) | (uint32_t{g} << (8 * G)) |
                   (uint32_t{b} << (8 * B));
        } else {
            return (uint32_t{a} << (24 - 8 * A)) | (uint32_t{r} << (24 - 8 * R)) | (uint32_t{g} << (24 - 8 * G)) |
                   (uint32_t{b} << (24 - 8 * B));
        }
    }
    Pixel Encode(Rgb555 c) const {
        const Rgb888 e = Expand555(c.v);
        return Make(255, e.r, e.g, e.b);
    }
    Pixel Encode(Rgb888 c) const { return Make(255, c.r, c.g, c.b); }
    Pixel Encode(Argb8888 c) const { return Make(c.a, c.r, c.g, c.b); }
    Pixel FromTable(uint32_t entry) const {
        return Make(255, static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8),
                    static_cast<uint8_t>(entry));
    }
    static Rgb888 Load(const uint8_t* p) { return {p[R], p[G], p[B]}; }
};
using DestArgb = Dest32<0, 1, 2, 3>;
using DestBgra = Dest32<3, 2, 1, 0>;
using DestAbgr = Dest32<0, 3, 2, 1>;
using DestRgba = Dest32<3, 0, 1, 2>;

// 8-bit destinations of direct-colour sources: byte 0 of the inverse table's
// entry at the 14-bit key (the 5-5-5 colour shifted right by one); the four
// bytes of the entry are the dither candidates.
struct Dest8 {
    static constexpr int kBytes = 1;
    using Pixel = uint8_t;
    const uint8_t* entries;   // after the 12-byte header; 0 when there is no usable table
    explicit Dest8(const RleInstance& instance);
    const uint8_t* Candidates(Rgb555 c) const { return entries + (c.v >> 1) * 4; }
    const uint8_t* Candidates(Rgb888 c) const { return entries + (Pack555(c) >> 1) * 4; }
    Pixel Encode(Rgb555 c) const { return *Candidates(c); }
    Pixel Encode(Rgb888 c) const { return *Candidates(c); }
};

template <class Pixel>
inline void Store(uint8_t* p, Pixel v) {
    std::memcpy(p, &v, sizeof(Pixel));
}

// A literal of n units at s drawn as n pixels at o (animation_literals.h
// has the forms that do several pixels at a time).
template <class Src, class Dst>
inline void ConvertUnits(const Dst& dst, uint8_t* o, const uint8_t* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) Store(o + i * Dst::kBytes, dst.Encode(Src::Read(s + i * Src::kUnitBytes)));
}

// The translation entries of an instance (after the 12-byte header) when the
// table holds at least `entries` of them; 0 otherwise.
const uint8_t* TranslationEntries(const RleInstance& instance, uint32_t entries);

inline constexpr uint32_t kInverseTableEntries = 16384;
inline constexpr uint32_t kIndexTableEntries = 256;

}  // namespace rle_pixels
