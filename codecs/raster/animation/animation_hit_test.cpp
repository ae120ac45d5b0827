// The hit tests (requests 19 and 35) and the drawn-pixel builders: walks
// over a frame's codes that look at coverage instead of drawing.
#include <cstring>

#include "codecs/raster/animation/animation_frame.h"
#include "codecs/raster/animation/animation_handlers.h"
#include "codecs/raster/animation/animation_report.h"
#include "codecs/raster/animation/animation_walk.h"

namespace {

// Sets the bits of covered pixels in the mask bitmap, one mask row a line.
template <int UnitBytes>
struct DrawnBitsDrawer {
    static constexpr int kUnitBytes = UnitBytes;
    uint8_t* row;
    ptrdiff_t rowBytes;
    int32_t limit;       // the image width
    int32_t maskWidth;
    int32_t rowsLeft;
    bool active = false;

    int32_t Limit() const { return limit; }
    void BeginLine(uint32_t) { active = rowsLeft > 0; }
    void EndLine() {
        row += rowBytes;
        --rowsLeft;
    }
    void Literal(int32_t x, const uint8_t*, int32_t n) { Cover(x, n); }
    void Run(int32_t x, const uint8_t*, int32_t n) { Cover(x, n); }

    // Bits are set from the high end of a byte and never cleared, so skipped pixels keep what the
    // mask held. With x 5 and n 20 in a wide enough mask, bits 5 to 7 go into byte 0, bytes 1 and
    // 2 are filled whole, and pixel 24 sets 0x80 in byte 3.
    void Cover(int32_t x, int32_t n) {
        if (!active) return;
        // The drawer's limit is the image width, so a narrower mask is clipped here; a run
        // starting past the mask gets an end at or before x and sets nothing.
        int32_t end = std::min(x + n, maskWidth);
        while (x < end && (x & 7) != 0) {
            row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            ++x;
        }
        // Whole bytes inside the run at once.
        if (end - x >= 8) {
            const int32_t bytes = (end - x) >> 3;
            std::memset(row + (x >> 3), 0xFF, static_cast<size_t>(bytes));
            x += bytes * 8;
        }
        for (; x < end; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
};

template <int UnitBytes>
void BuildDrawnBits(const RleInstance& in, const MaskBitmapRecord& mask) {
    const int32_t maskRows = mask.bounds.bottom - mask.bounds.top;
    const int32_t maskWidth = mask.bounds.right - mask.bounds.left;
    // The first coded line lands on mask row frameStartLine, so a 100-row mask and a start line of
    // 90 leave 10 rows to fill.
    const int32_t rows = maskRows - in.frameStartLine;
    // A row must hold the whole mask width, 3 bytes for 17 pixels, since Cover writes up to the
    // last column without another check.
    if (rows <= 0 || maskWidth <= 0 || mask.rowBytes < (maskWidth + 7) / 8 || mask.baseAddress == nullptr) return;
    DrawnBitsDrawer<UnitBytes> drawer{mask.baseAddress + static_cast<ptrdiff_t>(in.frameStartLine) * mask.rowBytes,
                                      mask.rowBytes, in.width, maskWidth, rows};
    const uint8_t* p = in.frameLines;
    rle_walk::WalkByteLines(drawer, in.frameLineCount, &p, in.frameLinesBytes);
}

// Looks at one line for the point's column: 1 when a literal or run covers
// it (16, 24, 32 bits), or the value of the 8-bit pixel there.
template <int UnitBytes, bool EightBit>
struct HitDrawer {
    static constexpr int kUnitBytes = UnitBytes;
    int32_t limit;
    uint32_t target;
    int32_t h;
    uint8_t hit = 0;
    bool active = false;

    int32_t Limit() const { return limit; }
    void BeginLine(uint32_t line) { active = line == target; }
    void EndLine() { active = false; }
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        if (!active) return;
        if constexpr (EightBit) {
            // Four pixels share a unit, so x and n count units here. Column 13 is byte 1 of unit
            // 3: in a literal that starts at unit 2 it is s[5], and in a run it is s[1] of the
            // repeated unit.
            const int32_t unit = h >> 2;
            if (unit >= x && unit < x + n) hit = s[(unit - x) * 4 + (h & 3)];
        } else {
            if (h >= x && h < x + n) hit = 1;
        }
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        if (!active) return;
        if constexpr (EightBit) {
            const int32_t unit = h >> 2;
            if (unit >= x && unit < x + n) hit = s[h & 3];
        } else {
            if (h >= x && h < x + n) hit = 1;
        }
    }
};

template <int UnitBytes, bool EightBit>
uint8_t HitLine(const uint8_t* lines, size_t size, int32_t limit, uint32_t v, int32_t h) {
    HitDrawer<UnitBytes, EightBit> drawer{limit, v, h};
    const uint8_t* p = lines;
    // Coded lines vary in length, so line v is reached only by walking those before it; v + 1
    // lines take in the target and no more. The hit stays 0 when the codes skip the column.
    rle_walk::WalkByteLines(drawer, v + 1, &p, size);
    return drawer.hit;
}

}  // namespace

bool RleReportDrawnPixels(const RleInstance& in, int16_t describedDepth, const MaskBitmapRecord& mask) {
    // True means that the depth has a builder, even if the mask was unusable and no bit was set.
    switch (describedDepth) {
        case 16: BuildDrawnBits<2>(in, mask); return true;
        case 24: BuildDrawnBits<3>(in, mask); return true;
        case 32: BuildDrawnBits<4>(in, mask); return true;
        default: return false;
    }
}

ComponentResult RleHitTest(RleInstance*, ImageFormatHandle format, uint8_t* data, uint32_t bufferSize,
                           uint32_t point, uint8_t* outHit) {
    if (format == nullptr || data == nullptr || outHit == nullptr) return ErrBadParameter;
    ImageFormatRecord desc;
    if (OSErr err = ReadImageDescription(format, &desc); err != noErr) return err;
    if (desc.width <= 0 || desc.height <= 0) return ErrCodecBadData;
    PointRecord where;
    // The error returns above leave *outHit unwritten; from here on it is 0 unless a line walk
    // finds a hit.
    std::memcpy(&where, &point, sizeof where);
    *outHit = 0;

    const size_t size = bufferSize != 0 ? bufferSize : kRleUnknownSize;
    size_t imageOffset = 0;
    RleAlphaMapLocation alpha;
    if (ComponentResult r = RleFindImageChunk(data, size, &imageOffset, &alpha); r != noErr) return r;
    const uint8_t* frame = data + imageOffset;
    size_t frameSize = size == kRleUnknownSize ? size : size - imageOffset;
    int32_t depth = desc.depth;
    if (alpha.size != 0) {
        // The alpha map's coverage decides: an alpha of 0 is no hit.
        frame = data + alpha.offset;
        // The nested frame has its own chunk word and header, read below like the image's. Its
        // size comes from its chunk, so it is known even when bufferSize is 0.
        frameSize = alpha.size;
        depth = 8;
    }
    RleImageHeader header;
    if (ComponentResult r = RleReadImageHeader(frame, frameSize, desc.height, &header); r != noErr) return r;
    const int32_t v = where.v - header.startLine;
    if (v < 0 || v >= header.lineCount) return noErr;
    const uint8_t* lines = frame + header.linesOffset;
    const size_t left = frameSize == kRleUnknownSize ? frameSize : frameSize - header.linesOffset;
    const int32_t h = where.h;
    const bool inside = h >= 0 && h < desc.width;
    const uint32_t line = static_cast<uint32_t>(v);
    switch (depth) {
        case 16:
            if (inside) *outHit = HitLine<2, false>(lines, left, desc.width, line, h);
            return noErr;
        case 24:
            if (inside) *outHit = HitLine<3, false>(lines, left, desc.width, line, h);
            return noErr;
        case 32:
            // Without an alpha map coverage alone decides; the alpha byte of the pixel isn't
            // looked at.
            if (inside) *outHit = HitLine<4, false>(lines, left, desc.width, line, h);
            return noErr;
        case 8:
            // The limit is in four-byte units, 4 for a width of 13. The answer is the pixel's own
            // value, so a covered pixel of value 0 is no hit.
            if (inside) *outHit = HitLine<4, true>(lines, left, RleUnitsPerLine(desc.width, 8), line, h);
            return noErr;
        default:
            return ErrCodecUnimplemented;
    }
}

ComponentResult RleHitTestWithFlags(RleInstance* in, ImageFormatHandle format, uint8_t* data, uint32_t bufferSize,
                                    uint32_t point, uint32_t* outHit, uint32_t) {
    if (outHit == nullptr) return ErrBadParameter;
    // Starting from 0 makes *outHit 0 even when the test fails before it writes an answer.
    uint8_t hit = 0;
    const ComponentResult r = RleHitTest(in, format, data, bufferSize, point, &hit);
    *outHit = hit != 0 ? 1 : 0;
    return r;
}
