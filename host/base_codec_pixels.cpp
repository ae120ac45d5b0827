// The base image decompressor's frame plan and the pixel copies between the
// destination and its scratch map.
#include <algorithm>
#include <cstring>

#include "host/base_codec_internal.h"
#include "platform/imaging.h"

namespace host::base_codec {
namespace {

// Plans how a frame reaches the destination and moves its pixels to and from the scratch map.
// PlanFrame settles the scales, the rectangles and whether a scratch map is needed.
// FillScratchFromDestination and CopyScratchToDestination then follow that plan, so the scratch
// plane must be laid out with the plan's own scratchBounds. The helpers turn coordinates into byte
// and bit positions relative to each plane's bounds. No pixel is converted on the way, so both
// planes of a copy need the same pixel size. No state is kept between calls.
constexpr int32_t kCoordinateMax = 32767;

int32_t WidthOf(const RectRecord& r) { return r.right - r.left; }
int32_t HeightOf(const RectRecord& r) { return r.bottom - r.top; }
bool IsEmpty(const RectRecord& r) { return r.bottom <= r.top || r.right <= r.left; }

// Right and bottom edges are exclusive, so rectangles sharing an edge still count as contained.
bool Contains(const RectRecord& outer, const RectRecord& inner) {
    return inner.top >= outer.top && inner.left >= outer.left && inner.bottom <= outer.bottom &&
           inner.right <= outer.right;
}

RectRecord Intersection(const RectRecord& a, const RectRecord& b) {
    RectRecord r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                 std::min(a.right, b.right)};
    // Rectangles that do not meet come out inverted: columns 0 to 4 and 6 to 9 give left 6 and
    // right 4. Zeroing gives every empty result the same form.
    if (IsEmpty(r)) r = {0, 0, 0, 0};
    return r;
}

bool KnownPixelSize(int size) {
    return size == 1 || size == 2 || size == 4 || size == 8 || size == 16 || size == 24 || size == 32;
}

uint8_t* RowOf(const PixelPlane& p, int32_t y) {
    // Rows count from bounds.top, and the caller must keep y inside the bounds, as nothing here
    // checks it. The product is formed in 64 bits.
    return p.base + static_cast<int64_t>(y - p.bounds.top) * p.rowBytes;
}

int64_t BitOffsetOf(const PixelPlane& p, int32_t x) {
    return static_cast<int64_t>(x - p.bounds.left) * p.pixelSize;
}

// Pixels of 1, 2 and 4 bits lie most significant bits first.
uint32_t ReadPackedPixel(const PixelPlane& p, int32_t x, int32_t y) {
    const int64_t bit = BitOffsetOf(p, x);
    // A pixel of 1, 2 or 4 bits never straddles two bytes. At 2 bits, the pixel 5 columns in
    // starts at bit 10, which is byte 1 with shift 8 - 2 - 2 = 4.
    const int shift = 8 - p.pixelSize - static_cast<int>(bit & 7);
    return (RowOf(p, y)[bit >> 3] >> shift) & ((1u << p.pixelSize) - 1);
}

void WritePackedPixel(const PixelPlane& p, int32_t x, int32_t y, uint32_t value) {
    const int64_t bit = BitOffsetOf(p, x);
    const int shift = 8 - p.pixelSize - static_cast<int>(bit & 7);
    const uint8_t mask = static_cast<uint8_t>(((1u << p.pixelSize) - 1) << shift);
    uint8_t& byte = RowOf(p, y)[bit >> 3];
    // Only this pixel's bits change, so its neighbours in the byte survive; masking the value
    // keeps stray high bits out of them.
    byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

void CopyPixel(const PixelPlane& from, int32_t fx, int32_t fy, const PixelPlane& to, int32_t tx, int32_t ty) {
    // The target's pixel size selects the path and the byte count for both planes.
    if (to.pixelSize >= 8) {
        const int bytes = to.pixelSize / 8;
        std::memcpy(RowOf(to, ty) + BitOffsetOf(to, tx) / 8, RowOf(from, fy) + BitOffsetOf(from, fx) / 8, bytes);
    } else {
        WritePackedPixel(to, tx, ty, ReadPackedPixel(from, fx, fy));
    }
}

// Copies pixels [left, right) of one row between planes of whole-byte pixels.
void CopyRowSpan(const PixelPlane& from, int32_t fy, const PixelPlane& to, int32_t ty, int32_t left, int32_t right) {
    // The same left and right apply to both planes, so this serves only copies at scale 1.
    const int bytes = to.pixelSize / 8;
    std::memcpy(RowOf(to, ty) + BitOffsetOf(to, left) / 8, RowOf(from, fy) + BitOffsetOf(from, left) / 8,
                static_cast<size_t>(right - left) * bytes);
}

bool MaskAllows(const MaskBitmapRecord& mask, int32_t x, int32_t y) {
    // Outside the mask's bounds nothing may be written, so a mask smaller than the frame also
    // clips it.
    if (y < mask.bounds.top || y >= mask.bounds.bottom || x < mask.bounds.left || x >= mask.bounds.right) {
        return false;
    }
    const int32_t column = x - mask.bounds.left;
    const uint8_t byte = mask.baseAddress[static_cast<int64_t>(y - mask.bounds.top) * mask.rowBytes + column / 8];
    // The leftmost pixel is the top bit: column 10 is in byte 1 at bit 7 - 2 = 5.
    return ((byte >> (7 - column % 8)) & 1) != 0;
}

// The first of the f destination coordinates a scratch coordinate covers
// that lies in [low, high); false when none does.
bool FirstCovered(int32_t origin, int32_t scratchCoordinate, int scale, int32_t low, int32_t high, int32_t* out) {
    const int32_t first = origin + (scratchCoordinate - origin) * scale;
    // With origin 10 and scale 2, scratch coordinate 12 covers 14 and 15. If low is 15 the answer
    // is 15; if high is 14 there is none.
    const int32_t value = std::max(first, low);
    if (value >= std::min(first + scale, high)) return false;
    *out = value;
    return true;
}

}  // namespace

PixelPlane PlaneOf(const PixelMapRecord& map) {
    return PixelPlane{map.baseAddress, PixMapGetRowBytes(&map), map.bounds, map.pixelSize};
}

ComponentResult CheckDestination(const PixelMapRecord& destination) {
    if (!KnownPixelSize(destination.pixelSize)) return ErrCodecUnsupportedDestination;
    if (destination.baseAddress == nullptr || IsEmpty(destination.bounds)) return ErrBadParameter;
    // A partly used last byte counts whole: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
    const int64_t rowNeeds = (static_cast<int64_t>(WidthOf(destination.bounds)) * destination.pixelSize + 7) / 8;
    if (PixMapGetRowBytes(&destination) < rowNeeds) return ErrBadParameter;
    // A four-character format must describe pixels of the map's size.
    const uint32_t bits = PixelFormatBitsPerPixel(destination.pixelFormat);
    // A format field of 0, or a code whose bit count comes back as 0, is accepted on the map's
    // pixel size alone.
    if (destination.pixelFormat != 0 && bits != 0 && bits != static_cast<uint32_t>(destination.pixelSize)) {
        return ErrBadParameter;
    }
    return noErr;
}

ComponentResult PlanFrame(const DecompressRequestRecord& request, int imageWidth, int imageHeight,
                          const CodecCapabilityRecord& capabilities, bool codecDraws2x, FramePlan* plan) {
    const RectRecord& rect = request.destinationRect;
    if (IsEmpty(rect)) return ErrBadParameter;
    const bool wants2x = (request.matrixFlags & kMatrixFlagExact2x) != 0;
    FramePlan p{};
    // At most one of the two scales is 2, so the image is never doubled by both the codec and the
    // base.
    p.codecScale = wants2x && codecDraws2x ? 2 : 1;
    p.baseScale = wants2x && !codecDraws2x ? 2 : 1;
    p.originTop = rect.top;
    p.originLeft = rect.left;

    // What the codec is told to fill: the destination rectangle, at 1x when
    // the base doubles.
    const int32_t workingWidth = (WidthOf(rect) + p.baseScale - 1) / p.baseScale;
    // Both sizes round up so that an odd last row or column still has a source pixel: 5 columns
    // doubled by the base need 3. For a non-empty rectangle the result is never larger than the
    // rectangle, so the casts below cannot overflow.
    const int32_t workingHeight = (HeightOf(rect) + p.baseScale - 1) / p.baseScale;
    p.workingRect = {rect.top, rect.left, static_cast<int16_t>(rect.top + workingHeight),
                     static_cast<int16_t>(rect.left + workingWidth)};

    // What the codec may write: the padded image at its scale, and never less
    // than the rectangle it is given.
    const int32_t extraColumns = std::max<int32_t>(capabilities.extendWidth, 0);
    // Negative padding counts as none, so it cannot shrink the drawn area.
    const int32_t extraRows = std::max<int32_t>(capabilities.extendHeight, 0);
    const int32_t drawnWidth = p.codecScale * (imageWidth + extraColumns);
    const int32_t drawnHeight = p.codecScale * (imageHeight + extraRows);
    const int32_t areaWidth = std::max(drawnWidth, workingWidth);
    const int32_t areaHeight = std::max(drawnHeight, workingHeight);
    // This must come before the casts below, which would wrap: left 32000 with an area 800 wide
    // ends at 32800 and is refused.
    if (rect.left + areaWidth > kCoordinateMax || rect.top + areaHeight > kCoordinateMax) return ErrBadParameter;
    p.scratchBounds = {rect.top, rect.left, static_cast<int16_t>(rect.top + areaHeight),
                       static_cast<int16_t>(rect.left + areaWidth)};

    const PixelMapRecord& destination = request.destination;
    // An empty result is not an error; the copies then return without touching a pixel.
    p.visible = Intersection(rect, destination.bounds);
    // Packed pixels may start inside a byte: at 1 bit, a rectangle 3 columns in has bit offset 3
    // and so goes through the scratch map.
    const bool byteAligned = BitOffsetOf(PlaneOf(destination), rect.left) % 8 == 0;
    // The codec draws straight into the destination only when everything it
    // may write is the rectangle and the rectangle lies in the destination.
    const bool direct = p.baseScale == 1 && extraColumns == 0 && extraRows == 0 && drawnWidth <= WidthOf(rect) &&
                        drawnHeight <= HeightOf(rect) && Contains(destination.bounds, rect) && byteAligned;
    p.useScratch = !direct;
    *plan = p;
    return noErr;
}

void FillScratchFromDestination(const PixelPlane& destination, const PixelPlane& scratch, const FramePlan& plan) {
    const RectRecord& visible = plan.visible;
    if (IsEmpty(visible)) return;
    const int f = plan.baseScale;
    // At scale 1 both planes use the same coordinates, so whole-byte pixels move a row at a time.
    // The visible area lies within the destination rectangle, which the planned scratch bounds
    // cover.
    if (f == 1 && scratch.pixelSize >= 8) {
        for (int32_t y = visible.top; y < visible.bottom; ++y) {
            CopyRowSpan(destination, y, scratch, y, visible.left, visible.right);
        }
        return;
    }
    for (int32_t sy = scratch.bounds.top; sy < scratch.bounds.bottom; ++sy) {
        int32_t y;
        // Scratch rows that cover no visible destination row, padding among them, keep what they
        // held.
        if (!FirstCovered(plan.originTop, sy, f, visible.top, visible.bottom, &y)) continue;
        for (int32_t sx = scratch.bounds.left; sx < scratch.bounds.right; ++sx) {
            int32_t x;
            if (!FirstCovered(plan.originLeft, sx, f, visible.left, visible.right, &x)) continue;
            CopyPixel(destination, x, y, scratch, sx, sy);
        }
    }
}

void CopyScratchToDestination(const PixelPlane& scratch, const PixelPlane& destination, const FramePlan& plan,
                              const MaskBitmapRecord* mask) {
    const RectRecord& visible = plan.visible;
    if (IsEmpty(visible)) return;
    const int f = plan.baseScale;
    // A mask decides pixel by pixel, so it rules out whole-row copies just as doubling and packed
    // pixels do.
    if (f == 1 && mask == nullptr && destination.pixelSize >= 8) {
        for (int32_t y = visible.top; y < visible.bottom; ++y) {
            CopyRowSpan(scratch, y, destination, y, visible.left, visible.right);
        }
        return;
    }
    for (int32_t y = visible.top; y < visible.bottom; ++y) {
        // The visible area never starts before the origin, so the division rounds down: with
        // origin 10 and doubling, rows 14 and 15 both read scratch row 12.
        const int32_t sy = plan.originTop + (y - plan.originTop) / f;
        for (int32_t x = visible.left; x < visible.right; ++x) {
            if (mask != nullptr && !MaskAllows(*mask, x, y)) continue;
            CopyPixel(scratch, plan.originLeft + (x - plan.originLeft) / f, sy, destination, x, y);
        }
    }
}

}  // namespace host::base_codec
