/*
 * Moves pixels between pixel maps and RGBA canvases and draws one canvas into another through a
 * matrix. Reading and writing convert a whole map row into a temporary row and touch only the
 * clipped columns. Drawing works backwards: the source bounds are mapped forward to find the
 * destination pixels to visit, then the centre of each goes through the inverse matrix to pick one
 * source pixel. Rectangles exclude their right and bottom edges, and nothing is kept between
 * calls.
 */
#include "host/raster_canvas.h"

#include <algorithm>
#include <cmath>

#include "host/geometry_internal.h"
#include "platform/imaging.h"

namespace host {
namespace {

// A zero pixelFormat falls back on the depth, so a map with pixelFormat 0 and pixelSize 8 is
// treated as format 8.
PixelFormat FormatOf(const PixelMapRecord& map) {
    return map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
}

// Empty for formats without index bits. For indexed ones the map's own table wins, and the default
// colours stand in when it yields none.
std::vector<Rgba8> ColorsOf(const PixelMapRecord& map) {
    const PixelFormat format = FormatOf(map);
    if (IndexBitsOf(format) == 0) return {};
    std::vector<Rgba8> colors = ColorTableColors(map.colorTable);
    return colors.empty() ? DefaultColors(format) : colors;
}

// The order matters: PackedRowBytes is reached only with a positive width and a convertible
// format. Rows must hold the full packed width because the callers convert entire rows.
bool Valid(const PixelMapRecord& map) {
    const int width = map.bounds.right - map.bounds.left;
    return map.baseAddress != nullptr && width > 0 && map.bounds.bottom > map.bounds.top &&
           IsConvertibleFormat(FormatOf(map)) && PixMapGetRowBytes(&map) >= PackedRowBytes(FormatOf(map), width);
}

}  // namespace

bool RectsIntersect(const RectRecord& a, const RectRecord& b, RectRecord* out) {
    // Built apart from *out, since callers pass the same rectangle as input and output. Rectangles
    // that merely share an edge, such as right 10 against left 10, do not intersect.
    RectRecord r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                 std::min(a.right, b.right)};
    if (r.bottom <= r.top || r.right <= r.left) {
        *out = RectRecord{0, 0, 0, 0};
        return false;
    }
    *out = r;
    return true;
}

RectRecord RectUnion(const RectRecord& a, const RectRecord& b) {
    // An empty rectangle must not stretch the result with its corners, so the other one is
    // returned unchanged.
    if (a.bottom <= a.top || a.right <= a.left) return b;
    if (b.bottom <= b.top || b.right <= b.left) return a;
    return RectRecord{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                      std::max(a.right, b.right)};
}

bool ReadPixMapArea(const PixelMapRecord& map, const RectRecord* area, RgbaCanvas* out) {
    if (out == nullptr || !Valid(map)) return false;
    RectRecord r = map.bounds;
    // An area outside the map is a success with an empty canvas; false is kept for a null canvas
    // or an unusable map.
    if (area != nullptr && !RectsIntersect(*area, map.bounds, &r)) {
        out->Reset(RectRecord{0, 0, 0, 0}, {});
        return true;
    }
    out->Reset(r, {});
    const PixelFormat format = FormatOf(map);
    const std::vector<Rgba8> colors = ColorsOf(map);
    const int mapWidth = map.bounds.right - map.bounds.left;
    // Conversion starts at the line's first pixel, so the row spans the whole map. With map left
    // 10 and an area from 12 to 15, entries 2 to 4 are copied.
    std::vector<Rgba8> row(static_cast<size_t>(mapWidth));
    const uint32_t rowBytes = PixMapGetRowBytes(&map);
    for (int y = r.top; y < r.bottom; ++y) {
        ReadPixelRow(map.baseAddress + size_t(y - map.bounds.top) * rowBytes, format, mapWidth, colors, row.data());
        std::copy(row.begin() + (r.left - map.bounds.left), row.begin() + (r.right - map.bounds.left),
                  out->px.begin() + ptrdiff_t(y - r.top) * out->Width());
    }
    return true;
}

bool WritePixMapArea(const RgbaCanvas& canvas, const RectRecord* area, PixelMapRecord* map) {
    if (map == nullptr || !Valid(*map)) return false;
    RectRecord r;
    // Having nothing to write counts as success, here and for an area that misses the overlap.
    if (!RectsIntersect(canvas.bounds, map->bounds, &r)) return true;
    if (area != nullptr && !RectsIntersect(*area, r, &r)) return true;
    const PixelFormat format = FormatOf(*map);
    const std::vector<Rgba8> colors = ColorsOf(*map);
    const int mapWidth = map->bounds.right - map->bounds.left;
    const uint32_t rowBytes = PixMapGetRowBytes(map);
    std::vector<Rgba8> row(static_cast<size_t>(mapWidth));
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* line = map->baseAddress + size_t(y - map->bounds.top) * rowBytes;
        // Read the row first so that the pixels outside the area, and the
        // other indices of a shared byte, stay as they are.
        ReadPixelRow(line, format, mapWidth, colors, row.data());
        for (int x = r.left; x < r.right; ++x) row[size_t(x - map->bounds.left)] = canvas.At(x, y);
        WritePixelRow(row.data(), mapWidth, format, colors, line);
    }
    return true;
}

RectRecord MappedBounds(const RectRecord& source, const TransformMatrix& matrix) {
    RectRecord r = source;
    if (!MatrixMapRect(&matrix, &r)) {
        // A perspective matrix: bound the four mapped corners.
        FixedPointRecord corners[4] = {{source.left << 16, source.top << 16},
                                       {source.right << 16, source.top << 16},
                                       {source.right << 16, source.bottom << 16},
                                       {source.left << 16, source.bottom << 16}};
        if (!MatrixMapPoints(&matrix, corners, 4)) return RectRecord{0, 0, 0, 0};
        Fixed minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
        // The matrix may flip or turn the rectangle, so any corner can supply any extreme.
        for (const FixedPointRecord& c : corners) {
            minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
            minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
        }
        // Minimums round down and maximums up so that partly covered pixels stay inside: 1.25 is
        // 0x14000, which gives 1 as a minimum and 2 as a maximum.
        r = RectRecord{static_cast<int16_t>(minY >> 16), static_cast<int16_t>(minX >> 16),
                       static_cast<int16_t>((maxY + 0xFFFF) >> 16), static_cast<int16_t>((maxX + 0xFFFF) >> 16)};
    }
    return r;
}

namespace {

// The inverse of a matrix in double precision, through which destination
// pixel centres map back to source positions.
struct BackMapping {
    double inv[3][3];
    bool Make(const TransformMatrix& matrix) {
        double det;
        // The determinant is not needed: a common scale factor in inv appears in both the
        // numerators and w, and cancels in the division.
        return host::MatrixAdjugate(matrix, inv, &det);
    }
    // The source pixel under destination pixel (x, y), when it lies in src.
    const Rgba8* SourcePixel(const RgbaCanvas& src, int x, int y) const {
        // Sampling at the centre picks the source pixel evenly: under a doubling matrix,
        // destination x 3 becomes 3.5, maps back to 1.75 and takes source column 1.
        const double px = x + 0.5, py = y + 0.5;
        const double w = inv[0][2] * px + inv[1][2] * py + inv[2][2];
        if (w == 0.0) return nullptr;
        const double sx = (inv[0][0] * px + inv[1][0] * py + inv[2][0]) / w;
        const double sy = (inv[0][1] * px + inv[1][1] * py + inv[2][1]) / w;
        // Floor rather than truncation, so that -0.5 becomes -1 and falls outside a source
        // starting at 0.
        const double fx = std::floor(sx), fy = std::floor(sy);
        // Tested in double before the casts, because converting an out-of-range value to int is
        // undefined. The negated form also rejects NaN.
        if (!(fx >= src.bounds.left && fx < src.bounds.right && fy >= src.bounds.top && fy < src.bounds.bottom)) {
            return nullptr;
        }
        return &src.At(static_cast<int>(fx), static_cast<int>(fy));
    }
};

}  // namespace

// The result points into src.px and lasts only as long as those pixels stay in place. Each call
// inverts the matrix anew, whereas DrawCanvasThroughMatrix does so once for all its pixels.
const Rgba8* SourcePixelThroughMatrix(const RgbaCanvas& src, const TransformMatrix& matrix, int x, int y) {
    BackMapping back;
    if (src.Width() <= 0 || src.Height() <= 0 || !back.Make(matrix)) return nullptr;
    return back.SourcePixel(src, x, y);
}

bool DrawCanvasThroughMatrix(const RgbaCanvas& src, const TransformMatrix& matrix,
                             const DrawThroughMatrixOptions& options, RgbaCanvas* dst) {
    if (dst == nullptr || src.Width() <= 0 || src.Height() <= 0) return false;
    RectRecord area = MappedBounds(src.bounds, matrix);
    // At does no bounds check, so the area is clipped to dst before any access. The default clip
    // is empty and draws nothing; callers have to set it.
    if (!RectsIntersect(area, dst->bounds, &area) || !RectsIntersect(area, options.clip, &area)) return false;
    BackMapping back;
    if (!back.Make(matrix)) return false;
    const bool alpha = options.mode == 256 || options.mode == 257 || options.mode == 258 || options.mode == 260 ||
                       options.mode == 261;
    const bool keyed = options.mode == 36;
    bool touched = false;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const Rgba8* source = back.SourcePixel(src, x, y);
            if (source == nullptr) continue;
            const Rgba8 s = *source;
            Rgba8& d = dst->At(x, y);
            // The key is compared without alpha, and a skipped pixel does not count as touched.
            if (keyed && s.r == options.keyColor.r && s.g == options.keyColor.g && s.b == options.keyColor.b) continue;
            if (alpha) {
                const auto mix = [&](uint8_t a, uint8_t b) {
                    // Adding 127 rounds to nearest: source 200 over 100 with alpha 128 gives
                    // (25600 + 12700 + 127) / 255 = 150.
                    return static_cast<uint8_t>((a * s.a + b * (255 - s.a) + 127) / 255);
                };
                // The result is opaque whatever the source alpha. Even alpha 0, which keeps the
                // old colour, sets alpha to 255 and counts as touched.
                d = Rgba8{mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), 255};
            } else {
                d = Rgba8{s.r, s.g, s.b, 255};
            }
            touched = true;
        }
    }
    return touched;
}

}  // namespace host
