// The BMP pixel decoders. Positions in the destination are byte offsets
// into the whole pixel map, checked before every write; positions in the
// data are checked against the frame's size whenever it is known.
#include "codecs/raster/bmp_decode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/raster/raster_simd.h"
#include "platform/memory.h"

namespace bmp {
namespace {

// Offset of the image row `imageRow` (counted in data order) in the
// destination; rows stored bottom-up start at the image's last row.
int64_t DestinationRow(const BmpImage& image, const BmpTarget& target, int64_t imageRow) {
    const int64_t row = image.bottomUp ? int64_t(image.height) - 1 - imageRow : imageRow;
    return int64_t(target.firstPixel) + row * int64_t(target.rowBytes);
}

// True when `count` bytes at `offset` lie inside the destination.
bool DestinationHolds(const BmpTarget& target, int64_t offset, uint64_t count) {
    return offset >= 0 && uint64_t(offset) <= target.size && count <= target.size - uint64_t(offset);
}

// Bytes that remain readable at the cursor: the rest of the data when its
// size is known. Without a known size nothing is readable from memory alone.
bool SourceHolds(const BmpSource& source, uint64_t count) {
    const uintptr_t cursor = reinterpret_cast<uintptr_t>(source.cursor);
    const uintptr_t start = reinterpret_cast<uintptr_t>(source.start);
    if (cursor == 0 || cursor < start || cursor + count < cursor) return false;
    if (!source.sizeKnown) return false;
    const uint64_t consumed = cursor - start;
    return consumed <= source.size && count <= source.size - consumed;
}

// Makes one row readable through the data-load procedure, when there is one.
// ErrCodecBadData when the row is not wholly there afterwards.
OSErr LoadRow(BmpSource* source, uint32_t count) {
    if (source->load.dataProc != nullptr) {
        const OSErr err = source->load.dataProc(&source->cursor, int32_t(count), source->load.dataRefcon);
        if (err != noErr && err != kDataLoadEndOfData) return err;
        // Without a known size the procedure's word is all there is: it
        // made the row readable, unless it said it reached the end.
        if (!source->sizeKnown) {
            return err == noErr && source->cursor != nullptr ? OSErr(noErr) : OSErr(ErrCodecBadData);
        }
    }
    return SourceHolds(*source, count) ? OSErr(noErr) : OSErr(ErrCodecBadData);
}

// ---- Row drawing ----------------------------------------------------------------

void Draw16(uint8_t* out, const uint8_t* in, uint32_t pixels, bool masks565) {
    if (masks565) {
        for (uint32_t i = 0; i < pixels; ++i, in += 2, out += 2) {
            const uint32_t v = uint32_t(in[0]) | uint32_t(in[1]) << 8;
            // 5-6-5 to 5-5-5: red bits 11-15, green bits 6-10 (its lowest
            // bit dropped), blue bits 0-4.
            const uint32_t w = (v >> 11) << 10 | ((v >> 6) & 0x1F) << 5 | (v & 0x1F);
            out[0] = uint8_t(w >> 8);
            out[1] = uint8_t(w);
        }
    } else {
        for (uint32_t i = 0; i < pixels; ++i, in += 2, out += 2) {
            out[0] = in[1];
            out[1] = in[0];
        }
    }
}

// The bytes of a 32-bit word in reverse order (compilers make one
// instruction of it).
inline uint32_t Reversed32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

}  // namespace

// (b, g, r) into (0xFF, r, g, b), a pixel at a time.
void BmpDraw24Plain(uint8_t* out, const uint8_t* in, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i, in += 3, out += 4) {
        out[0] = 0xFF;
        out[1] = in[2];
        out[2] = in[1];
        out[3] = in[0];
    }
}

// On little-endian machines a word load takes a pixel and the next one's
// first byte (so the last pixel goes byte by byte): reversed, its low byte
// is that spare byte, which becomes 0xFF.
void BmpDraw24Words(uint8_t* out, const uint8_t* in, uint32_t pixels) {
    uint32_t i = 0;
    if constexpr (kLittleEndian) {
        for (; i + 1 < pixels; ++i) StoreWord(out + 4 * i, Reversed32(LoadWord(in + 3 * i)) | 0xFFu);
    }
    BmpDraw24Plain(out + 4 * i, in + 3 * i, pixels - i);
}

#if VMK_RASTER_SSSE3
// Four pixels with one byte shuffle: sixteen a step while the last 16-byte
// load lies within the row's pixels, then four; the end in words.
VMK_RASTER_TARGET_SSSE3 static void Draw24Shuffled(uint8_t* out, const uint8_t* in, uint32_t pixels) {
    // Pixel k's bytes: 0xFF (from the or), r, g, b.
    const __m128i shuffle = _mm_setr_epi8(-128, 2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9);
    const __m128i alpha = _mm_set1_epi32(0xFF);
    uint32_t i = 0;
    for (; i + 18 <= pixels; i += 16) {
        for (uint32_t k = i; k < i + 16; k += 4) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_or_si128(_mm_shuffle_epi8(units, shuffle), alpha));
        }
    }
    for (; i + 6 <= pixels; i += 4) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(_mm_shuffle_epi8(units, shuffle), alpha));
    }
    BmpDraw24Words(out + 4 * i, in + 3 * i, pixels - i);
}
#endif

bool BmpDraw24Shuffled(uint8_t* out, const uint8_t* in, uint32_t pixels) {
#if VMK_RASTER_SSSE3
    if (raster_simd::kHaveSsse3) {
        Draw24Shuffled(out, in, pixels);
        return true;
    }
#endif
    (void)out, (void)in, (void)pixels;
    return false;
}

void BmpDraw24(uint8_t* out, const uint8_t* in, uint32_t pixels) {
    if (!BmpDraw24Shuffled(out, in, pixels)) BmpDraw24Words(out, in, pixels);
}

namespace {

// (b, g, r, a) into (a, r, g, b): each word reversed.
void Draw32(uint8_t* out, const uint8_t* in, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) StoreWord(out + 4 * i, Reversed32(LoadWord(in + 4 * i)));
}

// ---- The run-length byte reader ---------------------------------------------------

// Copies the next bytes the procedure makes readable into the refill
// buffer: a whole buffer, or what is left of data of known size.
OSErr Refill(BmpSource* source) {
    if (source->refill == nullptr) return ErrBadParameter;
    const OSErr err = source->load.dataProc(&source->cursor, kRefillBytes, source->load.dataRefcon);
    if (err != noErr && err != kDataLoadEndOfData) return err;
    uint32_t count = kRefillBytes;
    if (source->sizeKnown) {
        const uintptr_t cursor = reinterpret_cast<uintptr_t>(source->cursor);
        const uintptr_t start = reinterpret_cast<uintptr_t>(source->start);
        if (cursor == 0 || cursor < start || cursor - start >= source->size) return ErrCodecBadData;
        count = std::min<uint64_t>(kRefillBytes, source->size - (cursor - start));
    } else if (err != noErr || source->cursor == nullptr) {
        // The procedure could not give the whole buffer and nothing says
        // how much of it it did give.
        return ErrCodecBadData;
    }
    std::memcpy(source->refill, source->cursor, count);
    source->cursor += count;
    source->refillPosition = 0;
    source->refillLeft = uint16_t(count);
    return noErr;
}

OSErr NextByte(BmpSource* source, uint8_t* out) {
    if (source->load.dataProc == nullptr) {
        if (!SourceHolds(*source, 1)) return ErrCodecBadData;
        *out = *source->cursor++;
        return noErr;
    }
    if (source->refillLeft == 0) {
        if (OSErr err = Refill(source); err != noErr) return err;
    }
    *out = source->refill[source->refillPosition++];
    --source->refillLeft;
    return noErr;
}

OSErr NextBytes(BmpSource* source, uint8_t* out, uint32_t count) {
    if (source->load.dataProc == nullptr) {
        if (!SourceHolds(*source, count)) return ErrCodecBadData;
        std::memcpy(out, source->cursor, count);
        source->cursor += count;
        return noErr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (OSErr err = NextByte(source, out + i); err != noErr) return err;
    }
    return noErr;
}

OSErr NextPair(BmpSource* source, uint8_t* first, uint8_t* second) {
    if (source->load.dataProc == nullptr) {
        if (!SourceHolds(*source, 2)) return ErrCodecBadData;
        *first = source->cursor[0];
        *second = source->cursor[1];
        source->cursor += 2;
        return noErr;
    }
    if (OSErr err = NextByte(source, first); err != noErr) return err;
    return NextByte(source, second);
}

// ---- RLE4 line buffer ------------------------------------------------------------------

// One entry a pixel of the current row: the row is unpacked into it when it
// becomes current and packed back when the decoder leaves it.
struct LineBuffer {
    uint8_t* entries = nullptr;
    int64_t capacity = 0;   // entries the runs may fill
    uint32_t used = 0;      // entries that are the image's pixels
};

bool RowInImage(const BmpImage& image, int64_t imageRow) { return imageRow >= 0 && imageRow < image.height; }

void UnpackRow(const BmpImage& image, const BmpTarget& target, int64_t imageRow, LineBuffer* line) {
    std::memset(line->entries, 0, size_t(line->capacity) + 2);
    if (!RowInImage(image, imageRow)) return;
    const int64_t at = DestinationRow(image, target, imageRow);
    if (!DestinationHolds(target, at, (uint64_t(line->used) + 1) / 2)) return;
    const uint8_t* row = target.base + at;
    for (uint32_t i = 0; i < line->used; ++i) {
        line->entries[i] = (i & 1) == 0 ? uint8_t(row[i / 2] >> 4) : uint8_t(row[i / 2] & 0x0F);
    }
}

OSErr PackRow(const BmpImage& image, const BmpTarget& target, int64_t imageRow, const LineBuffer& line) {
    if (!RowInImage(image, imageRow)) return noErr;
    const int64_t at = DestinationRow(image, target, imageRow);
    if (!DestinationHolds(target, at, (uint64_t(line.used) + 1) / 2)) return ErrCodecBadData;
    uint8_t* row = target.base + at;
    for (uint32_t i = 0; i < line.used; i += 2) {
        const uint8_t low = i + 1 < line.used ? line.entries[i + 1] : 0;
        row[i / 2] = uint8_t(line.entries[i] << 4 | low);
    }
    return noErr;
}

// The codes of a run-length stream, alike for 8- and 4-bit pixels: runs,
// end of line, end of bitmap, deltas and literal runs, no row taking more
// than `capacity` pixels. Rows says what each code does to the pixels.
template <class Rows>
OSErr WalkRunCodes(const BmpImage& image, BmpSource* source, int64_t capacity, Rows* rows) {
    int64_t rowsLeft = image.height;
    int64_t space = capacity;
    for (;;) {
        uint8_t n, v;
        if (OSErr err = NextPair(source, &n, &v); err != noErr) return err;
        if (n > 0) {
            space -= n;
            if (space < 0) return ErrCodecBadData;
            if (OSErr err = rows->Run(n, v); err != noErr) return err;
        } else if (v == 0) {   // end of line
            if (OSErr err = rows->EndLine(); err != noErr) return err;
            if (--rowsLeft < 1) return noErr;
            space = capacity;
        } else if (v == 1) {   // end of bitmap
            return rows->EndBitmap();
        } else if (v == 2) {   // delta
            uint8_t dx, dy;
            if (OSErr err = NextPair(source, &dx, &dy); err != noErr) return err;
            if (OSErr err = rows->Move(dx, dy); err != noErr) return err;
            rowsLeft -= dy;
            if (rowsLeft < 1) return noErr;
            space -= dx;
        } else {               // literal run of v pixels
            space -= v;
            if (space < 0) return ErrCodecBadData;
            if (OSErr err = rows->Literal(source, v); err != noErr) return err;
            // Literal runs end on a 16-bit boundary.
            if ((Rows::LiteralBytes(v) & 1) != 0) {
                uint8_t pad;
                if (OSErr err = NextByte(source, &pad); err != noErr) return err;
            }
        }
    }
}

// 4-bit pixels: the current row is unpacked into the line buffer, a pixel
// an entry, and packed back when the codes leave it.
struct Rle4Rows {
    const BmpImage& image;
    const BmpTarget& target;
    LineBuffer* line;
    int64_t imageRow = 0;
    int64_t position = 0;

    static uint32_t LiteralBytes(uint8_t pixels) { return (uint32_t(pixels) + 1) / 2; }

    OSErr Run(uint8_t n, uint8_t v) {
        for (int i = 0; i < n; ++i) line->entries[position + i] = (i & 1) == 0 ? uint8_t(v >> 4) : uint8_t(v & 0x0F);
        position += n;
        return noErr;
    }
    OSErr EndLine() {
        if (OSErr err = PackRow(image, target, imageRow, *line); err != noErr) return err;
        ++imageRow;
        UnpackRow(image, target, imageRow, line);
        position = 0;
        return noErr;
    }
    OSErr EndBitmap() { return PackRow(image, target, imageRow, *line); }
    OSErr Move(uint8_t dx, uint8_t dy) {
        position += dx;
        if (dy != 0) {
            if (OSErr err = PackRow(image, target, imageRow, *line); err != noErr) return err;
            imageRow += dy;
            UnpackRow(image, target, imageRow, line);
        }
        return noErr;
    }
    OSErr Literal(BmpSource* source, uint8_t v) {
        uint8_t packed[128];
        if (OSErr err = NextBytes(source, packed, LiteralBytes(v)); err != noErr) return err;
        for (int i = 0; i < v; ++i) {
            line->entries[position + i] = (i & 1) == 0 ? uint8_t(packed[i / 2] >> 4) : uint8_t(packed[i / 2] & 0x0F);
        }
        position += v;
        return noErr;
    }
};

// 8-bit pixels go straight into the destination.
struct Rle8Rows {
    const BmpImage& image;
    const BmpTarget& target;
    int64_t imageRow = 0;
    int64_t x = 0;

    static uint32_t LiteralBytes(uint8_t pixels) { return pixels; }

    OSErr Run(uint8_t n, uint8_t v) {
        const int64_t at = DestinationRow(image, target, imageRow) + x;
        if (!DestinationHolds(target, at, n)) return ErrCodecBadData;
        std::memset(target.base + at, v, n);
        x += n;
        return noErr;
    }
    OSErr EndLine() {
        ++imageRow;
        x = 0;
        return noErr;
    }
    OSErr EndBitmap() { return noErr; }
    OSErr Move(uint8_t dx, uint8_t dy) {
        x += dx;
        imageRow += dy;
        return noErr;
    }
    OSErr Literal(BmpSource* source, uint8_t v) {
        const int64_t at = DestinationRow(image, target, imageRow) + x;
        if (!DestinationHolds(target, at, v)) return ErrCodecBadData;
        if (OSErr err = NextBytes(source, target.base + at, v); err != noErr) return err;
        x += v;
        return noErr;
    }
};

}  // namespace

uint32_t BmpRowBytes(int32_t width, int32_t bitsPerPixel) {
    if (width < 0 || bitsPerPixel < 0) return 0;
    const uint64_t bytes = ((uint64_t(width) * uint64_t(bitsPerPixel) + 31) >> 3) & ~uint64_t(3);
    return bytes > 0x7FFFFFFF ? 0 : uint32_t(bytes);
}

int32_t BmpOutputBits(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: case 4: case 8: case 16: return bitsPerPixel;
        case 24: case 32: return 32;
        default: return 0;
    }
}

uint32_t BmpDestinationRowBytes(int32_t width, int32_t bitsPerPixel) {
    if (width <= 0) return 0;
    const uint64_t bytes = (uint64_t(width) * uint64_t(BmpOutputBits(bitsPerPixel)) + 7) / 8;
    return bytes > 0x7FFFFFFF ? 0 : uint32_t(bytes);
}

OSErr BmpDecodeRows(const BmpImage& image, BmpSource* source, const BmpTarget& target) {
    const int32_t outBits = BmpOutputBits(image.bitsPerPixel);
    if (outBits == 0) return ErrCodecBadData;
    // What one row writes: the image's width, cut at the destination's row.
    const uint32_t outBytes = std::min(BmpDestinationRowBytes(image.width, image.bitsPerPixel), target.rowLimit);
    const uint32_t pixels = outBits >= 16 ? outBytes / uint32_t(outBits / 8) : 0;
    for (int32_t r = 0; r < image.height; ++r) {
        if (OSErr err = LoadRow(source, image.rowBytes); err != noErr) return err;
        const int64_t at = DestinationRow(image, target, r);
        if (!DestinationHolds(target, at, outBytes)) return ErrCodecBadData;
        uint8_t* out = target.base + at;
        const uint8_t* in = source->cursor;
        switch (image.bitsPerPixel) {
            case 16: Draw16(out, in, pixels, image.masks565); break;
            case 24: BmpDraw24(out, in, pixels); break;
            case 32: Draw32(out, in, pixels); break;
            default: std::memcpy(out, in, outBytes); break;
        }
        source->cursor += image.rowBytes;
    }
    return noErr;
}

OSErr BmpDecodeRLE8(const BmpImage& image, BmpSource* source, const BmpTarget& target) {
    Rle8Rows rows{image, target};
    return WalkRunCodes(image, source, target.rowLimit, &rows);
}

OSErr BmpDecodeRLE4(const BmpImage& image, BmpSource* source, const BmpTarget& target) {
    LineBuffer line;
    line.capacity = int64_t(target.rowLimit) * 2;
    line.used = uint32_t(std::min<int64_t>(image.width, line.capacity));
    line.entries = static_cast<uint8_t*>(PtrAlloc(Size(line.capacity + 2)));
    if (line.entries == nullptr) return MemLastError() != noErr ? MemLastError() : OSErr(ErrOutOfMemory);
    UnpackRow(image, target, 0, &line);
    Rle4Rows rows{image, target, &line};
    const OSErr result = WalkRunCodes(image, source, line.capacity, &rows);
    PtrFree(line.entries);
    return result;
}

void BmpPrefill(const BmpImage& image, const BmpTarget& target, uint8_t index) {
    uint8_t value;
    if (image.bitsPerPixel == 8) {
        value = index;
    } else if (image.bitsPerPixel == 4) {
        value = uint8_t((index & 0x0F) * 0x11);
    } else {
        return;
    }
    const uint32_t bytes = std::min(BmpDestinationRowBytes(image.width, image.bitsPerPixel), target.rowLimit);
    for (int32_t r = 0; r < image.height; ++r) {
        const int64_t at = DestinationRow(image, target, r);
        if (DestinationHolds(target, at, bytes)) std::memset(target.base + at, value, bytes);
    }
}

}  // namespace bmp
