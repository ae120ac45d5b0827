// The framework's own drawing: pixel maps read into and written from 8-bit
// RGBA canvases, and one canvas drawn into another through a matrix. The
// offscreen services, PixMapDrawThroughMatrix and the sprite world compositor
// share it.
#pragma once

#include <vector>

#include "host/pixel_convert.h"
#include "platform/geometry.h"
#include "platform/image_codec.h"

namespace host {

// Pixels in the coordinates of a rectangle: pixel (x, y) of the rectangle is
// px[(y - bounds.top) * width + (x - bounds.left)].
struct RgbaCanvas {
    RectRecord bounds{};
    std::vector<Rgba8> px;
    int Width() const { return bounds.right - bounds.left; }
    int Height() const { return bounds.bottom - bounds.top; }
    Rgba8& At(int x, int y) { return px[size_t(y - bounds.top) * size_t(Width()) + size_t(x - bounds.left)]; }
    const Rgba8& At(int x, int y) const {
        return px[size_t(y - bounds.top) * size_t(Width()) + size_t(x - bounds.left)];
    }
    void Reset(const RectRecord& r, Rgba8 fill) {
        bounds = r;
        px.assign(size_t(Width() > 0 ? Width() : 0) * size_t(Height() > 0 ? Height() : 0), fill);
    }
};

// The area `area` (in the pixel map's coordinates, clipped to its bounds) of
// a pixel map, or its whole bounds without one.
bool ReadPixMapArea(const PixelMapRecord& map, const RectRecord* area, RgbaCanvas* out);
// Writes the canvas's pixels that lie inside `area` (0 = all of it) and the
// pixel map's bounds back into the pixel map.
bool WritePixMapArea(const RgbaCanvas& canvas, const RectRecord* area, PixelMapRecord* map);

struct DrawThroughMatrixOptions {
    uint32_t mode = 0;      // 36 colour key, alpha modes blend, others copy
    Rgba8 keyColor{};       // the op colour for mode 36
    RectRecord clip{};      // in destination coordinates; the drawing stays inside
};

// Draws src (in its own coordinates) into dst through the matrix: every
// destination pixel whose centre maps back inside src takes the source pixel
// it lands on. Answers whether any destination pixel was touched.
bool DrawCanvasThroughMatrix(const RgbaCanvas& src, const TransformMatrix& matrix,
                             const DrawThroughMatrixOptions& options, RgbaCanvas* dst);

// The pixel of src that destination pixel (x, y) takes when src is drawn
// through the matrix; null where it takes none.
const Rgba8* SourcePixelThroughMatrix(const RgbaCanvas& src, const TransformMatrix& matrix, int x, int y);

// The box of destination pixels the source rectangle covers through the
// matrix (empty when the matrix cannot map it).
RectRecord MappedBounds(const RectRecord& source, const TransformMatrix& matrix);

bool RectsIntersect(const RectRecord& a, const RectRecord& b, RectRecord* out);
RectRecord RectUnion(const RectRecord& a, const RectRecord& b);

}  // namespace host
