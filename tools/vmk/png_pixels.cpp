// Pixel-format names and pictures between pixel maps and PNG.
#include "tools/vmk/png_pixels.h"

#include <algorithm>
#include <cstring>

#include "host/pixel_convert.h"
#include "platform/imaging.h"

namespace vmk {
namespace {

struct NamedFormat {
    const char* name;
    PixelFormat code;
};

// Names are stored without quotes. Both lookups take the first match, so names and codes have to
// stay unique; a code that is not listed here can't be parsed and is printed as its plain number.
constexpr NamedFormat kFormats[] = {
    {"1", 1},   {"2", 2},   {"4", 4},   {"8", 8},   {"16", 16}, {"24", 24},
    {"32", 32}, {"33", 33}, {"34", 34}, {"36", 36}, {"40", 40},
    {"L555", kPixelFormatL555}, {"L565", kPixelFormatL565}, {"BGRA", kPixelFormatBGRA},
    {"ABGR", kPixelFormatABGR}, {"RGBA", kPixelFormatRGBA}, {"24BG", kPixelFormat24BG},
    {"yuvs", kPixelFormatYUVS}, {"yuvu", kPixelFormatYUVU},
};

// Decides between RGBA and RGB output in PixelsToPng. Of the depth codes only 32 counts, so 16 and
// 24 come out as RGB.
bool HasAlpha(PixelFormat f) {
    return f == 32 || f == kPixelFormatBGRA || f == kPixelFormatABGR || f == kPixelFormatRGBA;
}

// R, G, B, A of a PNG pixel.
void PngPixel(const PngImage& image, size_t i, uint8_t* rgba) {
    // i counts pixels, not bytes: pixel 5 of an Rgb picture starts at byte 15.
    const uint8_t* p = image.pixels.data() + i * size_t(PngChannels(image.kind));
    switch (image.kind) {
        case PngKind::Grey: rgba[0] = rgba[1] = rgba[2] = p[0], rgba[3] = 255; break;
        case PngKind::GreyAlpha: rgba[0] = rgba[1] = rgba[2] = p[0], rgba[3] = p[1]; break;
        case PngKind::Rgb: std::memcpy(rgba, p, 3), rgba[3] = 255; break;
        case PngKind::Rgba: std::memcpy(rgba, p, 4); break;
        case PngKind::Paletted: {
            // An index past the end of the palette gives black instead of reading outside the
            // vector.
            const PaletteEntry e = p[0] < image.palette.size() ? image.palette[p[0]] : PaletteEntry{0, 0, 0};
            std::memcpy(rgba, e.data(), 3), rgba[3] = 255;
            break;
        }
    }
}

}  // namespace

bool ParsePixelFormat(const std::string& text, PixelFormat* out) {
    std::string name = text;
    // Quotes come off only around exactly four characters: a quoted BGRA is six long and loses
    // them, while a quoted 32 is four long, keeps them and matches nothing.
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
    return std::to_string(format);
}

bool IsIndexedFormat(PixelFormat f) { return f == 1 || f == 2 || f == 4 || f == 8; }
bool IsGreyFormat(PixelFormat f) { return f == 33 || f == 34 || f == 36 || f == 40; }

int FormatPixelSize(PixelFormat format) { return int(PixelFormatBitsPerPixel(format)); }

// packed must not exceed rowBytes. With a rowBytes of 8 and a packed of 5, the last 3 bytes of
// each row are left out.
void AppendPackedRows(const uint8_t* base, uint32_t rowBytes, uint32_t packed, int height, std::vector<uint8_t>* out) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = base + size_t(y) * rowBytes;
        out->insert(out->end(), row, row + packed);
    }
}

// Indexed formats keep their indices and colour table; the others go row by row through
// host::ReadPixelRow and keep only the channels of the PNG kind. base must hold height rows, each
// rowBytes apart.
PngImage PixelsToPng(const uint8_t* base, uint32_t rowBytes, PixelFormat format, int width, int height,
                     const std::vector<PaletteEntry>& palette) {
    PngImage image;
    image.width = width;
    image.height = height;
    const size_t count = size_t(width) * size_t(height);
    if (IsIndexedFormat(format)) {
        const int bits = int(format);
        image.kind = PngKind::Paletted;
        const size_t entries = size_t(1) << bits;
        image.palette.assign(palette.begin(), palette.begin() + std::min(palette.size(), entries));
        // The palette ends up with exactly 2^bits entries, so that every index the depth can hold
        // has a colour: at 2 bits a table of 3 gets a fourth, black entry, and a longer table is
        // cut to 4.
        image.palette.resize(entries, PaletteEntry{0, 0, 0});
        image.pixels.resize(count);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = base + size_t(y) * rowBytes;
            uint8_t* out = image.pixels.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) out[x] = uint8_t(host::ReadIndex(row, x, bits));
        }
        return image;
    }
    const bool grey = IsGreyFormat(format);
    const std::vector<host::Rgba8> colors = grey ? host::DefaultColors(format) : std::vector<host::Rgba8>{};
    const bool alpha = HasAlpha(format);
    image.kind = grey ? PngKind::Grey : alpha ? PngKind::Rgba : PngKind::Rgb;
    const int channels = PngChannels(image.kind);
    image.pixels.resize(count * size_t(channels));
    std::vector<host::Rgba8> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        host::ReadPixelRow(base + size_t(y) * rowBytes, format, width, colors, line.data());
        uint8_t* out = image.pixels.data() + size_t(y) * size_t(width) * size_t(channels);
        for (int x = 0; x < width; ++x) {
            const host::Rgba8& p = line[size_t(x)];
            // This order lets one copy serve the three kinds: the first byte alone for Grey, three
            // for Rgb, four for Rgba. For a grey format the red byte becomes the level.
            const uint8_t rgba[4] = {p.r, p.g, p.b, p.a};
            std::memcpy(out + size_t(x) * size_t(channels), rgba, size_t(channels));
        }
    }
    return image;
}

// *out is sized and filled while the checks are still running, so its contents count only when the
// answer is true. depth has to be one of the codes the header lists, as the tests here are ranges.
bool PngToPixels(const PngImage& image, int depth, SourcePixels* out, std::string* error) {
    const bool indexed = depth >= 1 && depth <= 8;
    const bool grey = depth >= 33 && depth <= 40;
    out->pixelSize = indexed ? depth : grey ? depth - 32 : depth == 16 ? 16 : 32;
    // Bits are rounded up to bytes, then bytes to a multiple of 4: 10 pixels of 4 bits are 40
    // bits, which gives a packed of 5 and a rowBytes of 8.
    const uint32_t packed = uint32_t((uint64_t(image.width) * uint32_t(out->pixelSize) + 7) / 8);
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
    // The format the source pixels are written in.
    const PixelFormat format = indexed || grey ? PixelFormat(depth) : depth == 16 ? kPixelDepth16 : kPixelDepth32;
    const std::vector<host::Rgba8> colors = grey ? host::DefaultColors(format) : std::vector<host::Rgba8>{};
    std::vector<host::Rgba8> line(static_cast<size_t>(image.width));
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = out->bytes.data() + size_t(y) * out->rowBytes;
        for (int x = 0; x < image.width; ++x) {
            const size_t i = size_t(y) * size_t(image.width) + size_t(x);
            if (indexed) {
                const uint32_t index = image.pixels[i];
                // A larger index can't be held in depth bits: at depth 4, 15 passes and 16 is
                // refused. At depth 8 a byte is below 256 anyway, so none is refused.
                if (index >= (1u << depth)) {
                    *error = "palette index " + std::to_string(index) + " does not fit a depth of " + std::to_string(depth);
                    return false;
                }
                host::WriteIndex(row, x, depth, index);
                continue;
            }
            uint8_t rgba[4];
            PngPixel(image, i, rgba);
            line[size_t(x)] = {rgba[0], rgba[1], rgba[2], depth == 24 ? uint8_t(255) : rgba[3]};
        }
        // Indexed rows were already written pixel by pixel above; the others are converted once
        // the whole line is gathered.
        if (!indexed) host::WritePixelRow(line.data(), image.width, format, colors, row);
    }
    return true;
}

}  // namespace vmk
