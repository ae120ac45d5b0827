// Pixels of the effect formats.
#include "host/effect_pixels.h"

#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "common/image_description.h"
#include "common/pixel_packing.h"
#include "platform/memory.h"

namespace host::effect_pixels {

// Moves pixels between memory, a 32-bit pixel value and 8-bit A, R, G, B. Loading and storing
// settle the byte order, so the channel code works on values and need not know how they lie in
// memory. Images are converted row by row through an A, R, G, B buffer, so each format needs one
// reader and one writer instead of a routine for every pair. A size of 0 marks a format outside
// the set, yet the load, store and channel switches treat such a format as 32-bit A, R, G, B.
bool IsEffectFormat(PixelFormat format) { return BytesPerPixel(format) != 0; }

int BytesPerPixel(PixelFormat format) {
    switch (format) {
        case kPixelDepth16:
        case kPixelFormatL555:
        case kPixelFormatL565: return 2;
        case kPixelDepth32:
        case kPixelFormatBGRA:
        case kPixelFormatABGR:
        case kPixelFormatRGBA: return 4;
        default: return 0;
    }
}

uint32_t LoadPixel(const uint8_t* p, PixelFormat format) {
    switch (format) {
        // The value 0x7C00, full red, lies in memory as 7C 00 here and as 00 7C in
        // kPixelFormatL555. Once loaded the two are equal, which is why later switches share one
        // case for both.
        case kPixelDepth16: return LoadBigEndian16(p);
        case kPixelFormatL555:
        case kPixelFormatL565: return LoadLittleEndian16(p);
        default: return LoadBigEndian32(p);
    }
}

void StorePixel(uint8_t* p, PixelFormat format, uint32_t value) {
    switch (format) {
        case kPixelDepth16: StoreBigEndian16(p, uint16_t(value)); break;
        case kPixelFormatL555:
        case kPixelFormatL565: StoreLittleEndian16(p, uint16_t(value)); break;
        default: StoreBigEndian32(p, value); break;
    }
}

uint32_t PixelFromArgb(PixelFormat format, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    // The first argument becomes the top byte, which StorePixel's big-endian store puts first in
    // memory. The parameters are uint32_t so that shifting 255 by 24 stays within an unsigned
    // type.
    const auto bytes = [](uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
        return b0 << 24 | b1 << 16 | b2 << 8 | b3;
    };
    switch (format) {
        case kPixelDepth16:
        // The 16-bit formats drop alpha, so a trip through one of them brings it back as 255.
        case kPixelFormatL555: return Pack555(r, g, b);
        case kPixelFormatL565: return Pack565(r, g, b);
        case kPixelFormatBGRA: return bytes(b, g, r, a);
        case kPixelFormatABGR: return bytes(a, b, g, r);
        case kPixelFormatRGBA: return bytes(r, g, b, a);
        default: return bytes(a, r, g, b);
    }
}

void ArgbFromPixel(PixelFormat format, uint32_t v, uint8_t* a, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Byte 0 is the first in memory: byte(0) shifts by 24, byte(3) by 0.
    const auto byte = [v](int i) { return static_cast<uint8_t>(v >> (24 - 8 * i)); };
    switch (format) {
        case kPixelDepth16:
        // The shift binds before the mask, and the mask also discards the unused top bit. 0x7C00
        // gives red 31, widened to 255, with green and blue 0.
        case kPixelFormatL555:
            *a = 255, *r = Expand5To8(v >> 10 & 31), *g = Expand5To8(v >> 5 & 31), *b = Expand5To8(v & 31);
            break;
        // Green has six bits here, so red starts at bit 11 instead of 10.
        case kPixelFormatL565:
            *a = 255, *r = Expand5To8(v >> 11 & 31), *g = Expand6To8(v >> 5 & 63), *b = Expand5To8(v & 31);
            break;
        case kPixelFormatBGRA: *b = byte(0), *g = byte(1), *r = byte(2), *a = byte(3); break;
        case kPixelFormatABGR: *a = byte(0), *b = byte(1), *g = byte(2), *r = byte(3); break;
        case kPixelFormatRGBA: *r = byte(0), *g = byte(1), *b = byte(2), *a = byte(3); break;
        default: *a = byte(0), *r = byte(1), *g = byte(2), *b = byte(3); break;
    }
}

// Fields run from the high bits down, so in a 32-bit format the first entry is whichever channel
// comes first in memory, blue for kPixelFormatBGRA. With a 16-bit format out[3] is left unset, so
// callers must stop at the returned count.
int ChannelFields(PixelFormat format, ChannelField (&out)[4]) {
    switch (format) {
        case kPixelDepth16:
        case kPixelFormatL555:
            out[0] = {10, 5}, out[1] = {5, 5}, out[2] = {0, 5};
            return 3;
        case kPixelFormatL565:
            out[0] = {11, 5}, out[1] = {5, 6}, out[2] = {0, 5};
            return 3;
        default:
            out[0] = {24, 8}, out[1] = {16, 8}, out[2] = {8, 8}, out[3] = {0, 8};
            return 4;
    }
}

bool RawFormatOfDescription(ImageFormatHandle description, PixelFormat* format, int* width, int* height) {
    ImageFormatRecord r;
    if (ReadImageDescription(description, &r) != noErr) return false;
    PixelFormat f = r.codecType;
    if (f == kCodecTypeRaw) f = static_cast<PixelFormat>(r.depth);
    // The outputs are written only after this check, so a false answer leaves them as they were.
    if (!IsEffectFormat(f) || r.width < 1 || r.height < 1) return false;
    *format = f;
    *width = r.width;
    *height = r.height;
    return true;
}

namespace {

// One row to or from A, R, G, B bytes, with the format a template argument so
// that the per-pixel loads, stores and channel orders fold to one form.
template <PixelFormat kFormat>
void ReadRowArgb(const uint8_t* s, int width, uint8_t* argb) {
    // BytesPerPixel is not constexpr, so the size is spelled out here and in WriteRowArgb; a new
    // 16-bit format has to be added in both as well as in that switch.
    constexpr int bytes = kFormat == kPixelDepth16 || kFormat == kPixelFormatL555 || kFormat == kPixelFormatL565 ? 2 : 4;
    for (int x = 0; x < width; ++x, argb += 4) {
        ArgbFromPixel(kFormat, LoadPixel(s + size_t(x) * bytes, kFormat), &argb[0], &argb[1], &argb[2], &argb[3]);
    }
}

template <PixelFormat kFormat>
void WriteRowArgb(const uint8_t* argb, int width, uint8_t* d) {
    constexpr int bytes = kFormat == kPixelDepth16 || kFormat == kPixelFormatL555 || kFormat == kPixelFormatL565 ? 2 : 4;
    for (int x = 0; x < width; ++x, argb += 4) {
        // Only width pixels are written, so padding at the end of a destination row keeps its
        // content.
        StorePixel(d + size_t(x) * bytes, kFormat, PixelFromArgb(kFormat, argb[0], argb[1], argb[2], argb[3]));
    }
}

// The format is chosen once a row; formats outside the effect formats read
// and write as 32-bit A, R, G, B, as LoadPixel and StorePixel do.
void ReadRow(const uint8_t* s, PixelFormat format, int width, uint8_t* argb) {
    switch (format) {
        case kPixelDepth16: ReadRowArgb<kPixelDepth16>(s, width, argb); break;
        case kPixelFormatL555: ReadRowArgb<kPixelFormatL555>(s, width, argb); break;
        case kPixelFormatL565: ReadRowArgb<kPixelFormatL565>(s, width, argb); break;
        case kPixelFormatBGRA: ReadRowArgb<kPixelFormatBGRA>(s, width, argb); break;
        case kPixelFormatABGR: ReadRowArgb<kPixelFormatABGR>(s, width, argb); break;
        case kPixelFormatRGBA: ReadRowArgb<kPixelFormatRGBA>(s, width, argb); break;
        default: ReadRowArgb<kPixelDepth32>(s, width, argb); break;
    }
}

void WriteRow(const uint8_t* argb, PixelFormat format, int width, uint8_t* d) {
    switch (format) {
        case kPixelDepth16: WriteRowArgb<kPixelDepth16>(argb, width, d); break;
        case kPixelFormatL555: WriteRowArgb<kPixelFormatL555>(argb, width, d); break;
        case kPixelFormatL565: WriteRowArgb<kPixelFormatL565>(argb, width, d); break;
        case kPixelFormatBGRA: WriteRowArgb<kPixelFormatBGRA>(argb, width, d); break;
        case kPixelFormatABGR: WriteRowArgb<kPixelFormatABGR>(argb, width, d); break;
        case kPixelFormatRGBA: WriteRowArgb<kPixelFormatRGBA>(argb, width, d); break;
        default: WriteRowArgb<kPixelDepth32>(argb, width, d); break;
    }
}

}  // namespace

void ConvertPixels(const uint8_t* source, uint32_t sourceRowBytes, PixelFormat sourceFormat, uint8_t* destination,
                   uint32_t destinationRowBytes, PixelFormat destinationFormat, int width, int height) {
    const int destinationBytes = BytesPerPixel(destinationFormat);
    // One row's buffer, reused for all rows and needed only when the formats differ. The width
    // test keeps a negative width from turning into a huge size_t.
    std::vector<uint8_t> argb(sourceFormat == destinationFormat || width <= 0 ? 0 : size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        // Widened before multiplying: row 30000 of 160000 bytes starts at 4800000000, past 32
        // bits.
        const uint8_t* s = source + size_t(y) * sourceRowBytes;
        uint8_t* d = destination + size_t(y) * destinationRowBytes;
        if (sourceFormat == destinationFormat) {
            // Equal formats are copied bit for bit, alpha included. memcpy requires that the two
            // rows do not overlap.
            std::memcpy(d, s, size_t(width) * destinationBytes);
            continue;
        }
        // From kPixelFormatBGRA to kPixelFormatL565, the bytes 00 00 FF 80 become A 80, R FF, G
        // 00, B 00 in the buffer, then the value 0xF800, stored as 00 F8.
        ReadRow(s, sourceFormat, width, argb.data());
        WriteRow(argb.data(), destinationFormat, width, d);
    }
}

}  // namespace host::effect_pixels
