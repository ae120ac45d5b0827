// Pixel conversion between the protocol's pixel formats (see
// host/pixel_convert.h for what each format's pixels become).
#include "host/pixel_convert.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/pixel_packing.h"
#include "host/imaging_internal.h"
#include "platform/imaging.h"

namespace host {
namespace {

// Moves pixels between indexed, 4:2:2 and direct layouts by way of 8-bit RGBA. ConvertPixelMap
// checks both maps, resolves their colours once, then takes each row through ReadPixelRow into a
// line buffer and out again through WritePixelRow. Both row functions choose the same way: index
// bits first, then 4:2:2, then the direct formats, whose run-time code WithDirectFormat turns into
// a template argument. ConvertDirectPixels does without the line buffer by nesting two such
// choices around one loop. Nothing is kept between calls; colours and buffers are passed in as
// arguments.
uint8_t Clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }

bool IsYuv(PixelFormat f) { return f == kPixelFormatYUVS || f == kPixelFormatYUVU; }

// The masks keep 15 bits, so the top bit of the word has no effect on the colour.
Rgba8 From555(uint32_t v) { return {Expand5To8((v >> 10) & 31), Expand5To8((v >> 5) & 31), Expand5To8(v & 31), 255}; }
uint16_t To555(const Rgba8& p) { return Pack555(p.r, p.g, p.b); }

// BT.601 video range to R, G, B.
Rgba8 FromYuv(int y, int cb, int cr) {
    // Fixed point with 8 fraction bits: 298/256 stretches the 219 steps of luma over 0-255. With
    // neutral chroma, y = 235 gives (298 * 219 + 128) >> 8 = 255 and y = 16 gives 0.
    const int c = 298 * (y - 16);
    const int d = cb - 128;
    const int e = cr - 128;
    // The added 128 rounds to nearest before the shift. Clamping is needed because luma outside
    // 16-235 and strong chroma leave the byte range: y = 255 with neutral chroma comes to 278.
    return {Clamp((c + 409 * e + 128) >> 8), Clamp((c - 100 * d - 208 * e + 128) >> 8), Clamp((c + 516 * d + 128) >> 8),
            255};
}

// R, G, B to BT.601 video range.
int LumaOf(const Rgba8& p) { return ((66 * p.r + 129 * p.g + 25 * p.b + 128) >> 8) + 16; }
// The three weights add up to 0, so a grey gives exactly 128. Pure blue gives ((112 * 255 + 128)
// >> 8) + 128 = 240, the top of the chroma range.
int BlueChromaOf(const Rgba8& p) { return ((-38 * p.r - 74 * p.g + 112 * p.b + 128) >> 8) + 128; }
// Weights again add up to 0, which keeps greys free of a tint on a round trip.
int RedChromaOf(const Rgba8& p) { return ((112 * p.r - 94 * p.g - 18 * p.b + 128) >> 8) + 128; }

Rgba8 ReadYuv(const uint8_t* row, int x, PixelFormat format) {
    // Four bytes hold two pixels, so x = 5 uses the pair at byte 8 and, being odd, its second luma
    // at byte 10. Both pixels of a pair take the same chroma, without interpolation.
    const uint8_t* pair = row + 4 * (x / 2);
    const uint8_t flip = format == kPixelFormatYUVU ? 0x80 : 0;
    return FromYuv(pair[(x & 1) ? 2 : 0], pair[1] ^ flip, pair[3] ^ flip);
}

// Alpha takes no part. The largest result is 3 * 255 * 255 = 195075, so neither the int sum nor
// the cast can overflow.
uint32_t ColorDistance(const Rgba8& a, const Rgba8& b) {
    const int dr = int(a.r) - b.r, dg = int(a.g) - b.g, db = int(a.b) - b.b;
    return uint32_t(dr * dr + dg * dg + db * db);
}

// Only the first `limit` entries are searched, so the result fits the index width of the caller.
// The strict comparison keeps the lowest index among equals, and an empty table answers 0.
uint32_t NearestOf(const std::vector<Rgba8>& colors, size_t limit, const Rgba8& p) {
    const size_t n = std::min(limit, colors.size());
    uint32_t best = 0, bestDistance = UINT32_MAX;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t d = ColorDistance(colors[i], p);
        if (d < bestDistance) {
            best = uint32_t(i);
            bestDistance = d;
            // No later entry can be closer than an exact match.
            if (d == 0) break;
        }
    }
    return best;
}

// One pixel of a direct (neither indexed nor 4:2:2) format, read and
// written, with the format a template argument so that a row's loop folds to
// one form; the format is chosen once a row.
template <PixelFormat kFormat>
constexpr int kDirectBytes = kFormat == kPixelDepth16 || kFormat == kPixelFormatL555 || kFormat == kPixelFormatL565 ? 2
                             : kFormat == kPixelDepth24 || kFormat == kPixelFormat24BG                          ? 3
                                                                                                                 : 4;

// Bytes are addressed one by one or through the endian loaders, so the result does not depend on
// the byte order of the host.
template <PixelFormat kFormat>
inline Rgba8 ReadDirect(const uint8_t* p) {
    if constexpr (kFormat == kPixelDepth16) {
        return From555(LoadBigEndian16(p));
    } else if constexpr (kFormat == kPixelFormatL555) {
        return From555(LoadLittleEndian16(p));
    } else if constexpr (kFormat == kPixelFormatL565) {
        const uint32_t v = LoadLittleEndian16(p);
        return {Expand5To8((v >> 11) & 31), Expand6To8((v >> 5) & 63), Expand5To8(v & 31), 255};
    } else if constexpr (kFormat == kPixelDepth24) {
        return {p[0], p[1], p[2], 255};
    } else if constexpr (kFormat == kPixelFormat24BG) {
        return {p[2], p[1], p[0], 255};
    } else if constexpr (kFormat == kPixelDepth32) {
        return {p[1], p[2], p[3], p[0]};
    } else if constexpr (kFormat == kPixelFormatBGRA) {
        return {p[2], p[1], p[0], p[3]};
    } else if constexpr (kFormat == kPixelFormatABGR) {
        return {p[3], p[2], p[1], p[0]};
    } else {
        // A format sent here without a branch of its own fails to compile instead of being read as
        // RGBA.
        static_assert(kFormat == kPixelFormatRGBA);
        return {p[0], p[1], p[2], p[3]};
    }
}

// Each branch mirrors the one in ReadDirect; change the two together, or a pixel written in a
// format no longer reads back as the same channels.
template <PixelFormat kFormat>
inline void WriteDirect(const Rgba8& c, uint8_t* p) {
    if constexpr (kFormat == kPixelDepth16) {
        StoreBigEndian16(p, To555(c));
    } else if constexpr (kFormat == kPixelFormatL555) {
        StoreLittleEndian16(p, To555(c));
    } else if constexpr (kFormat == kPixelFormatL565) {
        StoreLittleEndian16(p, Pack565(c.r, c.g, c.b));
    } else if constexpr (kFormat == kPixelDepth24) {
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    } else if constexpr (kFormat == kPixelFormat24BG) {
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
    } else if constexpr (kFormat == kPixelDepth32) {
        p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
    } else if constexpr (kFormat == kPixelFormatBGRA) {
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    } else if constexpr (kFormat == kPixelFormatABGR) {
        p[0] = c.a, p[1] = c.b, p[2] = c.g, p[3] = c.r;
    } else {
        static_assert(kFormat == kPixelFormatRGBA);
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
}

template <PixelFormat kFormat>
void ReadDirectRow(const uint8_t* row, int width, Rgba8* out) {
    for (int x = 0; x < width; ++x) out[x] = ReadDirect<kFormat>(row + size_t(x) * kDirectBytes<kFormat>);
}

template <PixelFormat kFormat>
void WriteDirectRow(const Rgba8* pixels, int width, uint8_t* row) {
    for (int x = 0; x < width; ++x) WriteDirect<kFormat>(pixels[x], row + size_t(x) * kDirectBytes<kFormat>);
}

// Each pixel is read completely into a temporary before any of its bytes are written, so no row
// buffer is needed.
template <PixelFormat kFrom, PixelFormat kTo>
void ConvertDirectRow(const uint8_t* from, uint8_t* to, int width) {
    for (int x = 0; x < width; ++x) {
        WriteDirect<kTo>(ReadDirect<kFrom>(from + size_t(x) * kDirectBytes<kFrom>), to + size_t(x) * kDirectBytes<kTo>);
    }
}

// Calls visit.template operator()<F>() with F the direct format `format`;
// false for a format that is not one.
template <class Visit>
bool WithDirectFormat(PixelFormat format, Visit&& visit) {
    // A direct format needs a case here as well as branches in ReadDirect and WriteDirect. Without
    // the case, ReadPixelRow gives black for it and WritePixelRow writes nothing.
    switch (format) {
        case kPixelDepth16: visit.template operator()<kPixelDepth16>(); return true;
        case kPixelFormatL555: visit.template operator()<kPixelFormatL555>(); return true;
        case kPixelFormatL565: visit.template operator()<kPixelFormatL565>(); return true;
        case kPixelDepth24: visit.template operator()<kPixelDepth24>(); return true;
        case kPixelFormat24BG: visit.template operator()<kPixelFormat24BG>(); return true;
        case kPixelDepth32: visit.template operator()<kPixelDepth32>(); return true;
        case kPixelFormatBGRA: visit.template operator()<kPixelFormatBGRA>(); return true;
        case kPixelFormatABGR: visit.template operator()<kPixelFormatABGR>(); return true;
        case kPixelFormatRGBA: visit.template operator()<kPixelFormatRGBA>(); return true;
        default: return false;
    }
}

// Writes whole pairs: a width of 3 fills 8 bytes, the size PackedRowBytes gives, so the row needs
// room for the rounded-up pair.
void WriteYuvRow(const Rgba8* pixels, int width, PixelFormat format, uint8_t* row) {
    const uint8_t flip = format == kPixelFormatYUVU ? 0x80 : 0;
    for (int x = 0; x < width; x += 2) {
        const Rgba8& first = pixels[x];
        const Rgba8& second = x + 1 < width ? pixels[x + 1] : first;
        // x is even here, so 2 * x is four bytes for each pair already passed.
        uint8_t* pair = row + 2 * x;
        pair[0] = Clamp(LumaOf(first));
        // The mean rounds up at a half: chroma 100 and 101 give (201 + 1) >> 1 = 101. The flip
        // comes after the clamp because it changes the stored byte, not the value being limited.
        pair[1] = uint8_t(Clamp((BlueChromaOf(first) + BlueChromaOf(second) + 1) >> 1) ^ flip);
        pair[2] = Clamp(LumaOf(second));
        pair[3] = uint8_t(Clamp((RedChromaOf(first) + RedChromaOf(second) + 1) >> 1) ^ flip);
    }
}

PixelFormat FormatOf(const PixelMapRecord& map) {
    // A map with no format code uses its depth as the code, so a pixel size of 8 becomes format 8.
    return map.pixelFormat != 0 ? map.pixelFormat : PixelFormat(map.pixelSize);
}

// The colours an indexed map's pixels stand for.
std::vector<Rgba8> ColorsOf(const PixelMapRecord& map, PixelFormat format) {
    // The other formats have no use for colours, and the row functions ignore the list for them.
    if (IndexBitsOf(format) == 0) return {};
    if (map.colorTable != nullptr) {
        std::vector<Rgba8> colors = ColorTableColors(map.colorTable);
        // A table that is unreadable or has no entries falls through to the default colours.
        if (!colors.empty()) return colors;
    }
    return DefaultColors(format);
}

// Checks what the row loops rely on: pixels present, a depth that agrees with the format, bounds
// large enough, and rows at least as long as the packed width. The last test counts whole pairs
// for 4:2:2, so 3 pixels need 8 bytes.
bool Fits(const PixelMapRecord& map, PixelFormat format, int width, int height) {
    return map.baseAddress != nullptr && map.pixelSize == int(PixelFormatBitsPerPixel(format)) &&
           map.bounds.right - map.bounds.left >= width && map.bounds.bottom - map.bounds.top >= height &&
           PixMapGetRowBytes(&map) >= PackedRowBytes(format, width);
}

}  // namespace

bool IsConvertibleFormat(PixelFormat format) { return format != 0 && PixelFormatBitsPerPixel(format) != 0; }

int IndexBitsOf(PixelFormat format) { return int(imaging::IndexedBits(format)); }

// Bits are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2. The product is
// formed in 64 bits so that a large width does not wrap before the division.
uint32_t PackedRowBytes(PixelFormat format, int width) {
    if (width <= 0) return 0;
    if (IsYuv(format)) return uint32_t((width + 1) / 2) * 4;
    return uint32_t((uint64_t(width) * PixelFormatBitsPerPixel(format) + 7) / 8);
}

std::vector<Rgba8> ColorTableColors(Handle table) {
    imaging::ColorTableContents contents;
    if (!imaging::ReadColorTable(table, &contents)) return {};
    std::vector<Rgba8> colors;
    // No index is wider than 8 bits, so entries past 256 could not be reached.
    const size_t count = std::min<size_t>(contents.colors.size(), 256);
    for (size_t i = 0; i < count; ++i) {
        const RGBColorRecord& c = contents.colors[i];
        // Table channels are 16 bits wide; the high byte is kept, so 0xFFFF becomes 255.
        colors.push_back({uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8), 255});
    }
    return colors;
}

std::vector<Rgba8> DefaultColors(PixelFormat format) {
    std::vector<Rgba8> colors;
    for (const RGBColorRecord& c : imaging::DefaultPalette(int32_t(format))) {
        colors.push_back({uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8), 255});
    }
    return colors;
}

// Works for widths of 1, 2, 4 and 8, where an index never crosses a byte. For x = 5 and 2 bits,
// the bit offset is 10: byte 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
uint32_t ReadIndex(const uint8_t* row, int x, int bits) {
    const int bit = x * bits;
    return (uint32_t(row[bit / 8]) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

void WriteIndex(uint8_t* row, int x, int bits, uint32_t index) {
    const int bit = x * bits;
    const int shift = 8 - bits - bit % 8;
    const uint8_t mask = uint8_t(((1u << bits) - 1) << shift);
    // Bits of `index` above its width are masked off, so they cannot spill into neighbouring
    // pixels. Unused bits after the last pixel of a row keep their old value.
    row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((index << shift) & mask));
}

void ReadPixelRow(const uint8_t* row, PixelFormat format, int width, const std::vector<Rgba8>& colors, Rgba8* out) {
    if (const int bits = IndexBitsOf(format); bits != 0) {
        for (int x = 0; x < width; ++x) {
            const uint32_t index = ReadIndex(row, x, bits);
            // Alpha is set to 255 whatever the table entry holds.
            out[x] = index < colors.size() ? Rgba8{colors[index].r, colors[index].g, colors[index].b, 255}
                                           : Rgba8{0, 0, 0, 255};
        }
        return;
    }
    if (IsYuv(format)) {
        for (int x = 0; x < width; ++x) out[x] = ReadYuv(row, x, format);
        return;
    }
    const bool direct =
        WithDirectFormat(format, [&]<PixelFormat kFormat>() { ReadDirectRow<kFormat>(row, width, out); });
    // The max keeps a negative width from putting the end of the fill before its start.
    if (!direct) std::fill(out, out + std::max(width, 0), Rgba8{0, 0, 0, 255});
}

void WritePixelRow(const Rgba8* pixels, int width, PixelFormat format, const std::vector<Rgba8>& colors,
                   uint8_t* row) {
    if (const int bits = IndexBitsOf(format); bits != 0) {
        // Neighbouring pixels are often alike: the last search is kept.
        const size_t limit = size_t(1) << bits;
        Rgba8 last{};
        uint32_t lastIndex = 0;
        bool haveLast = false;
        for (int x = 0; x < width; ++x) {
            // Alpha is made equal before the comparison, so neighbours that differ only in alpha
            // share one search.
            const Rgba8 opaque{pixels[x].r, pixels[x].g, pixels[x].b, 255};
            if (!haveLast || !(opaque == last)) {
                lastIndex = NearestOf(colors, limit, opaque);
                last = opaque;
                haveLast = true;
            }
            WriteIndex(row, x, bits, lastIndex);
        }
        return;
    }
    if (IsYuv(format)) {
        WriteYuvRow(pixels, width, format, row);
        return;
    }
    // For a format that is not direct the visitor is not called and the row stays as it was.
    WithDirectFormat(format, [&]<PixelFormat kFormat>() { WriteDirectRow<kFormat>(pixels, width, row); });
}

void ConvertDirectPixels(const uint8_t* source, uint32_t sourceRowBytes, PixelFormat sourceFormat,
                         uint8_t* destination, uint32_t destinationRowBytes, PixelFormat destinationFormat, int width,
                         int height) {
    if (width <= 0) return;
    if (sourceFormat == destinationFormat) {
        // Only the packed bytes of each row are copied, so padding in the destination is left
        // alone.
        const size_t rowBytes = PackedRowBytes(sourceFormat, width);
        for (int y = 0; y < height; ++y) {
            std::memcpy(destination + size_t(y) * destinationRowBytes, source + size_t(y) * sourceRowBytes, rowBytes);
        }
        return;
    }
    // Both formats are chosen once; each pixel goes through 8-bit channels
    // in registers.
    WithDirectFormat(sourceFormat, [&]<PixelFormat kFrom>() {
        // Each pair of direct formats gets its own loop. If either format is not direct, nothing
        // is written and the caller is not told.
        WithDirectFormat(destinationFormat, [&]<PixelFormat kTo>() {
            for (int y = 0; y < height; ++y) {
                ConvertDirectRow<kFrom, kTo>(source + size_t(y) * sourceRowBytes,
                                             destination + size_t(y) * destinationRowBytes, width);
            }
        });
    });
}

// Even between maps of one format each pixel goes through its colour, so with equal tables an
// index whose colour also stands earlier in the table comes out as that earlier index.
ComponentResult ConvertPixelMap(const PixelMapRecord& from, const PixelMapRecord& to, int width, int height) {
    const PixelFormat fromFormat = FormatOf(from);
    const PixelFormat toFormat = FormatOf(to);
    // Formats are tested before sizes because Fits measures depth and row length by them. An
    // unknown source format gets this same error.
    if (!IsConvertibleFormat(fromFormat) || !IsConvertibleFormat(toFormat)) return ErrCodecUnsupportedDestination;
    if (width < 0 || height < 0 || !Fits(from, fromFormat, width, height) || !Fits(to, toFormat, width, height)) {
        return ErrBadParameter;
    }
    const std::vector<Rgba8> fromColors = ColorsOf(from, fromFormat);
    const std::vector<Rgba8> toColors = ColorsOf(to, toFormat);
    const uint32_t fromRow = PixMapGetRowBytes(&from);
    const uint32_t toRow = PixMapGetRowBytes(&to);
    // Must follow the check for a negative width, which the cast would turn into an enormous size.
    // A width or height of 0 passes and converts nothing.
    std::vector<Rgba8> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        // A whole row is read before any of it is written, so both maps may share the same pixels
        // if their row bytes are equal too.
        ReadPixelRow(from.baseAddress + size_t(y) * fromRow, fromFormat, width, fromColors, line.data());
        WritePixelRow(line.data(), width, toFormat, toColors, to.baseAddress + size_t(y) * toRow);
    }
    return noErr;
}

}  // namespace host
