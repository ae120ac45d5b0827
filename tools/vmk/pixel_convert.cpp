// Pixel-format names and the conversions between pixel maps and PNG.
#include "tools/vmk/pixel_convert.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging.h"

namespace vmk {
namespace {

struct NamedFormat {
    const char* name;
    PixelFormat code;
};

// Searched in both directions, by name in ParsePixelFormat and by code in PixelFormatName, so a
// format added here is known to both. Reading and converting its pixels needs a case in
// DirectPixel as well.
constexpr NamedFormat kFormats[] = {
    {"1", 1},   {"2", 2},   {"4", 4},   {"8", 8},   {"16", 16}, {"24", 24},
    {"32", 32}, {"33", 33}, {"34", 34}, {"36", 36}, {"40", 40},
    {"L555", kPixelFormatL555}, {"L565", kPixelFormatL565}, {"BGRA", kPixelFormatBGRA},
    {"ABGR", kPixelFormatABGR}, {"RGBA", kPixelFormatRGBA}, {"24BG", kPixelFormat24BG},
    {"yuvs", kPixelFormatYUVS}, {"yuvu", kPixelFormatYUVU},
};

// Copying the top bits into the freed low bits makes the full range reach both ends: 31 becomes
// 248 | 7 = 255 and 0 stays 0, while 16 becomes 128 | 4 = 132. A plain shift would stop at 248.
uint8_t Widen5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }
uint8_t Widen6(uint32_t c) { return uint8_t((c << 2) | (c >> 4)); }
uint8_t Clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Bits of an index for indexed and grey formats; the grey codes are 32 plus the depth, so 34 gives
// 2. Zero means direct colour, which PixelsToPng uses to choose its path.
int IndexBits(PixelFormat format) {
    if (IsIndexedFormat(format)) return int(format);
    if (IsGreyFormat(format)) return int(format) - 32;
    return 0;
}

// The leftmost pixel sits in the highest bits of a byte. For x = 5 at 2 bits, the pixel starts at
// bit 10: byte 1, shifted right by 8 - 2 - 2 = 4. An index never crosses a byte, because the
// widths in use (1, 2, 4, 8) divide 8.
uint32_t IndexAt(const uint8_t* row, int x, int bits) {
    const int bit = x * bits;
    return (uint32_t(row[bit / 8]) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The counterpart of IndexAt. It replaces just the pixel's own bits and keeps its neighbours in
// the byte. Index bits above the width are masked off silently, so the caller must check the range
// first.
void PutIndex(uint8_t* row, int x, int bits, uint32_t index) {
    const int bit = x * bits;
    const int shift = 8 - bits - bit % 8;
    const uint8_t mask = uint8_t(((1u << bits) - 1) << shift);
    row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((index << shift) & mask));
}

// BT.601 video range to R, G, B.
void YuvToRgb(int y, int cb, int cr, uint8_t* rgb) {
    // Fixed-point arithmetic with factors scaled by 256; adding 128 before the shift rounds to
    // nearest. Y = 16 with neutral chroma (128) gives 0, and Y = 235 gives (298 * 219 + 128) >> 8
    // = 255. Values outside the video range can leave 0 to 255, hence the clamp.
    const int c = 298 * (y - 16);
    const int d = cb - 128;
    const int e = cr - 128;
    rgb[0] = Clamp((c + 409 * e + 128) >> 8);
    rgb[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
    rgb[2] = Clamp((c + 516 * d + 128) >> 8);
}

// One pixel of a direct-colour row as R, G, B, A.
void DirectPixel(const uint8_t* row, int x, PixelFormat format, uint8_t* rgba) {
    rgba[3] = 255;
    switch (format) {
        case 16: {
            const uint32_t v = (uint32_t(row[2 * x]) << 8) | row[2 * x + 1];
            rgba[0] = Widen5((v >> 10) & 31), rgba[1] = Widen5((v >> 5) & 31), rgba[2] = Widen5(v & 31);
            break;
        }
        case kPixelFormatL555: {
            const uint32_t v = row[2 * x] | (uint32_t(row[2 * x + 1]) << 8);
            rgba[0] = Widen5((v >> 10) & 31), rgba[1] = Widen5((v >> 5) & 31), rgba[2] = Widen5(v & 31);
            break;
        }
        case kPixelFormatL565: {
            const uint32_t v = row[2 * x] | (uint32_t(row[2 * x + 1]) << 8);
            rgba[0] = Widen5((v >> 11) & 31), rgba[1] = Widen6((v >> 5) & 63), rgba[2] = Widen5(v & 31);
            break;
        }
        case 24: std::memcpy(rgba, row + 3 * x, 3); break;
        case kPixelFormat24BG: {
            const uint8_t* p = row + 3 * x;
            rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0];
            break;
        }
        case 32: {
            const uint8_t* p = row + 4 * x;
            rgba[0] = p[1], rgba[1] = p[2], rgba[2] = p[3], rgba[3] = p[0];
            break;
        }
        case kPixelFormatBGRA: {
            const uint8_t* p = row + 4 * x;
            rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0], rgba[3] = p[3];
            break;
        }
        case kPixelFormatABGR: {
            const uint8_t* p = row + 4 * x;
            rgba[0] = p[3], rgba[1] = p[2], rgba[2] = p[1], rgba[3] = p[0];
            break;
        }
        case kPixelFormatRGBA: std::memcpy(rgba, row + 4 * x, 4); break;
        case kPixelFormatYUVS:
        case kPixelFormatYUVU: {
            // Two pixels share four bytes, with one Cb and one Cr between them. Pixel 3 uses the
            // pair at byte 4 and the second Y, at offset 2. With an odd width the last pixel still
            // reads Cr at offset 3, so the row must hold the whole pair, as PackedRowBytes counts
            // it.
            const uint8_t* pair = row + 4 * (x / 2);
            const uint8_t flip = format == kPixelFormatYUVU ? 0x80 : 0;
            YuvToRgb(pair[(x & 1) ? 2 : 0], pair[1] ^ flip, pair[3] ^ flip, rgba);
            break;
        }
        default: rgba[0] = rgba[1] = rgba[2] = 0; break;
    }
}

bool HasAlpha(PixelFormat f) {
    return f == 32 || f == kPixelFormatBGRA || f == kPixelFormatABGR || f == kPixelFormatRGBA;
}

// R, G, B, A of a PNG pixel.
void PngPixel(const PngImage& image, size_t i, uint8_t* rgba) {
    const uint8_t* p = image.pixels.data() + i * size_t(PngChannels(image.kind));
    switch (image.kind) {
        case PngKind::Grey: rgba[0] = rgba[1] = rgba[2] = p[0], rgba[3] = 255; break;
        case PngKind::GreyAlpha: rgba[0] = rgba[1] = rgba[2] = p[0], rgba[3] = p[1]; break;
        case PngKind::Rgb: std::memcpy(rgba, p, 3), rgba[3] = 255; break;
        case PngKind::Rgba: std::memcpy(rgba, p, 4); break;
        case PngKind::Paletted: {
            // A pixel may name an entry beyond the palette's end; it is taken as black instead of
            // reading past the vector.
            const PaletteEntry e = p[0] < image.palette.size() ? image.palette[p[0]] : PaletteEntry{0, 0, 0};
            std::memcpy(rgba, e.data(), 3), rgba[3] = 255;
            break;
        }
    }
}

}  // namespace

bool ParsePixelFormat(const std::string& text, PixelFormat* out) {
    std::string name = text;
    // Six characters is a four-character name plus two quotes, so quotes are accepted around
    // 'BGRA' but not around a depth such as 32. On failure *out is left as it was.
    if (name.size() == 6 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, 4);
    for (const NamedFormat& f : kFormats) {
        if (name == f.name) {
            *out = f.code;
            return true;
        }
    }
    return false;
}

std::string PixelFormatName(PixelFormat format) {
    for (const NamedFormat& f : kFormats) {
        if (f.code != format) continue;
        // Four-character formats are shown quoted, depth codes bare.
        const bool quoted = f.code >= 64;
        std::string name;
        if (quoted) name += '\'';
        name += f.name;
        if (quoted) name += '\'';
        return name;
    }
    // A format not in the table is shown as its decimal number, so messages still identify it.
    return std::to_string(format);
}

bool IsIndexedFormat(PixelFormat f) { return f == 1 || f == 2 || f == 4 || f == 8; }
bool IsGreyFormat(PixelFormat f) { return f == 33 || f == 34 || f == 36 || f == 40; }

int FormatPixelSize(PixelFormat format) { return int(PixelFormatBitsPerPixel(format)); }

uint32_t PackedRowBytes(PixelFormat format, int width) {
    // An odd width rounds up to a whole pair: 5 pixels take 3 pairs, 12 bytes. Other formats round
    // up to whole bytes, so 10 pixels at 1 bit take 2.
    if (format == kPixelFormatYUVS || format == kPixelFormatYUVU) return uint32_t((width + 1) / 2) * 4;
    return uint32_t((uint64_t(width) * uint32_t(FormatPixelSize(format)) + 7) / 8);
}

// Here rowBytes is the distance between row starts and packed the part that is copied, so each row
// must have at least packed readable bytes.
void AppendPackedRows(const uint8_t* base, uint32_t rowBytes, uint32_t packed, int height, std::vector<uint8_t>* out) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = base + size_t(y) * rowBytes;
        out->insert(out->end(), row, row + packed);
    }
}

PngImage PixelsToPng(const uint8_t* base, uint32_t rowBytes, PixelFormat format, int width, int height,
                     const std::vector<PaletteEntry>& palette) {
    PngImage image;
    image.width = width;
    image.height = height;
    const size_t count = size_t(width) * size_t(height);
    if (const int bits = IndexBits(format); bits != 0) {
        const uint32_t max = (1u << bits) - 1;
        if (IsIndexedFormat(format)) {
            image.kind = PngKind::Paletted;
            // The palette is cut or filled with black to exactly 2^bits entries, so each index the
            // pixels can hold has a colour. At 4 bits, a table of 10 colours gets 6 black entries.
            image.palette.assign(palette.begin(), palette.begin() + std::min<size_t>(palette.size(), max + 1));
            image.palette.resize(max + 1, PaletteEntry{0, 0, 0});
        } else {
            image.kind = PngKind::Grey;
        }
        image.pixels.resize(count);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = base + size_t(y) * rowBytes;
            uint8_t* out = image.pixels.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                const uint32_t index = IndexAt(row, x, bits);
                // Grey indices run from white to black, so the level is inverted: at 2 bits the
                // indices 0, 1, 2, 3 become 255, 170, 85, 0. Indexed pixels are stored unchanged,
                // one to a byte.
                out[x] = IsIndexedFormat(format) ? uint8_t(index) : uint8_t(255 - index * 255 / max);
            }
        }
        return image;
    }
    const bool alpha = HasAlpha(format);
    image.kind = alpha ? PngKind::Rgba : PngKind::Rgb;
    const int channels = alpha ? 4 : 3;
    image.pixels.resize(count * size_t(channels));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = base + size_t(y) * rowBytes;
        uint8_t* out = image.pixels.data() + size_t(y) * size_t(width) * size_t(channels);
        for (int x = 0; x < width; ++x) {
            uint8_t rgba[4];
            DirectPixel(row, x, format, rgba);
            // DirectPixel always fills four bytes; for an RGB picture the copy drops the fourth.
            std::memcpy(out + size_t(x) * size_t(channels), rgba, size_t(channels));
        }
    }
    return image;
}

// The buffer is sized and cleared before the picture's kind is checked, so after a failure *out
// may hold zeros or part of the rows and must not be used.
bool PngToPixels(const PngImage& image, int depth, SourcePixels* out, std::string* error) {
    const bool indexed = depth >= 1 && depth <= 8;
    const bool grey = depth >= 33 && depth <= 40;
    // Depth 24 is stored in 32 bits a pixel, as is any depth not named here; grey depths use their
    // code less 32.
    out->pixelSize = indexed ? depth : grey ? depth - 32 : depth == 16 ? 16 : 32;
    const uint32_t packed = uint32_t((uint64_t(image.width) * uint32_t(out->pixelSize) + 7) / 8);
    // Rounds up to a multiple of 4: three pixels of depth 16 are 6 bytes and get a row of 8. The
    // zero fill below gives the padding and the unused end bits a fixed value.
    out->rowBytes = (packed + 3) & ~3u;
    out->bytes.assign(size_t(out->rowBytes) * size_t(image.height), 0);
    if (indexed && image.kind != PngKind::Paletted) {
        *error = "a depth of " + std::to_string(depth) + " needs paletted pictures";
        return false;
    }
    if (grey && image.kind != PngKind::Grey) {
        *error = "a depth of " + std::to_string(depth) + " needs grey pictures without alpha";
        return false;
    }
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = out->bytes.data() + size_t(y) * out->rowBytes;
        for (int x = 0; x < image.width; ++x) {
            const size_t i = size_t(y) * size_t(image.width) + size_t(x);
            if (indexed) {
                const uint32_t index = image.pixels[i];
                // Without this check PutIndex would drop the high bits and store another colour:
                // index 17 at depth 4 would become 1.
                if (index >= (1u << depth)) {
                    *error = "palette index " + std::to_string(index) + " does not fit a depth of " + std::to_string(depth);
                    return false;
                }
                PutIndex(row, x, depth, index);
                continue;
            }
            if (grey) {
                const uint32_t max = (1u << (depth - 32)) - 1;
                // The level is inverted, scaled to the index range and rounded by the added 127.
                // At depth 34, where max is 3, level 170 gives (85 * 3 + 127) / 255 = 1, and
                // PixelsToPng turns 1 back into 170.
                PutIndex(row, x, depth - 32, ((255u - image.pixels[i]) * max + 127) / 255);
                continue;
            }
            uint8_t rgba[4];
            PngPixel(image, i, rgba);
            if (depth == 16) {
                // R, G, B = 255, 128, 0 gives 31, 16, 0, so the word is 0x7E00, stored as 7E 00
                // with the high byte first. The top bit stays 0.
                const uint32_t v = (uint32_t(rgba[0] >> 3) << 10) | (uint32_t(rgba[1] >> 3) << 5) | (rgba[2] >> 3);
                row[2 * x] = uint8_t(v >> 8);
                row[2 * x + 1] = uint8_t(v);
            } else {
                uint8_t* p = row + 4 * x;
                // Depth 24 sets this byte to 255 even when the PNG has alpha; otherwise the
                // picture's own alpha is kept, which PngPixel gives as 255 where there is none.
                p[0] = depth == 24 ? 255 : rgba[3];
                p[1] = rgba[0], p[2] = rgba[1], p[3] = rgba[2];
            }
        }
    }
    return true;
}

}  // namespace vmk
