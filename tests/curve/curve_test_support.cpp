/*
 * Turns plain shapes into big-endian path records and atom streams, and runs the renderer on them
 * over a pixel buffer surrounded by guard bytes. A shape passes through PathBytes into Draw, which
 * obtains a work buffer for that path, copies the options into a render record, renders and frees
 * the buffer. The destination then holds the result, to be read back pixel by pixel or searched
 * for writes outside its rows.
 */
#include "tests/curve/curve_test_support.h"

#include <cmath>
#include <cstring>

#include "platform/memory.h"

namespace curve_test {

// Rounds to the nearest 1/65536 instead of truncating: 0.02 is 1310.72 units and becomes 1311.
Fixed ToFixed(double v) { return static_cast<Fixed>(std::llround(v * 65536.0)); }

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Layout: the contour count, then for each contour its point count, its control bits and its x, y
// pairs. An empty contour is just a zero count.
std::vector<uint8_t> PathBytes(const Shape& shape) {
    std::vector<uint8_t> out;
    AppendU32(out, static_cast<uint32_t>(shape.size()));
    for (const Contour& contour : shape) {
        const size_t n = contour.size();
        AppendU32(out, static_cast<uint32_t>(n));
        for (size_t w = 0; w < (n + 31) / 32; ++w) {
            uint32_t word = 0;
            for (size_t k = 0; k < 32 && w * 32 + k < n; ++k) {
                // Point 0 takes the highest bit, so point 33 sets 0x40000000 in the second word.
                // Unused low bits of the last word stay zero.
                if (contour[w * 32 + k].off) word |= 0x80000000u >> k;
            }
            AppendU32(out, word);
        }
        for (const Point& p : contour) {
            AppendU32(out, static_cast<uint32_t>(ToFixed(p.x)));
            AppendU32(out, static_cast<uint32_t>(ToFixed(p.y)));
        }
    }
    return out;
}

// The size field counts the 8-byte header and the data but not the padding: 5 data bytes give size
// 13 and occupy 16 bytes.
StreamBuilder& StreamBuilder::Atom(const char (&type)[5], const std::vector<uint8_t>& data) {
    AppendU32(bytes_, static_cast<uint32_t>(8 + data.size()));
    AppendU32(bytes_, FourCharCode(type));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    while (bytes_.size() % 4) bytes_.push_back(0);
    return *this;
}

StreamBuilder& StreamBuilder::Word(const char (&type)[5], uint32_t value) {
    std::vector<uint8_t> data;
    AppendU32(data, value);
    return Atom(type, data);
}

StreamBuilder& StreamBuilder::Color(uint16_t a, uint16_t r, uint16_t g, uint16_t b) {
    std::vector<uint8_t> data = {uint8_t(a >> 8), uint8_t(a), uint8_t(r >> 8), uint8_t(r),
                                 uint8_t(g >> 8), uint8_t(g), uint8_t(b >> 8), uint8_t(b)};
    return Atom("argb", data);
}

// The zero size is what stops a reader; atoms appended after it stay in the bytes but are not
// reached.
StreamBuilder& StreamBuilder::End() {
    AppendU32(bytes_, 0);
    AppendU32(bytes_, FourCharCode("zero"));
    return *this;
}

Destination::Destination(int w, int h, int size, uint32_t fmt, uint8_t fill)
    : width(w), height(h), pixelSize(size), format(fmt) {
    // The pixel size is in bits, so a row that ends within a byte is rounded up to a whole one.
    rowBytesUsed_ = (w * size + 7) / 8;
    rowStride_ = rowBytesUsed_ + 2 * kGuard;
    // The guard pattern covers everything first; the loop below then overwrites just the image
    // rows, leaving the guards around them.
    storage_.assign(static_cast<size_t>(rowStride_) * (h + 2 * kGuard), kGuardByte);
    for (int y = 0; y < h; ++y) std::memset(Base() + static_cast<size_t>(y) * rowStride_, fill, rowBytesUsed_);
}

bool Destination::GuardsIntact() const {
    for (int y = -kGuard; y < height + kGuard; ++y) {
        // The signed cast matters because y starts at -kGuard, above the first image row.
        const uint8_t* row = Base() + static_cast<ptrdiff_t>(y) * rowStride_;
        for (int x = -kGuard; x < rowBytesUsed_ + kGuard; ++x) {
            const bool inside = y >= 0 && y < height && x >= 0 && x < rowBytesUsed_;
            if (!inside && row[x] != kGuardByte) return false;
        }
    }
    return true;
}

uint32_t Destination::Pixel32(int x, int y) const {
    const uint8_t* p = Base() + static_cast<size_t>(y) * rowStride_ + 4 * x;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint16_t Destination::Pixel16(int x, int y) const {
    const uint8_t* p = Base() + static_cast<size_t>(y) * rowStride_ + 2 * x;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void Draw(Destination& dest, const std::vector<uint8_t>& path, const DrawOptions& o) {
    // Without a work buffer nothing is drawn and the destination keeps its fill.
    RenderWorkBuffer* buffer = CurveEnsureRenderBuffer(nullptr, path.data(), path.size(), o.fill);
    if (buffer == nullptr) return;
    // The record stores this local's address, so it has to live until rendering is done.
    const RectRecord rect = dest.Rect();
    PathRenderRecord r{};
    r.workBuffer = buffer;
    r.path = path.data();
    r.fillType = o.fill;
    r.matrix = o.matrix;
    r.clip = o.clip;
    r.color = o.color;
    r.antiAlias = o.antiAlias;
    r.gradientType = o.gradientType;
    r.ramp = o.ramp.empty() ? nullptr : o.ramp.data();
    r.angleOrRadius = o.angleOrRadius;
    r.centerX = o.centerX;
    r.centerY = o.centerY;
    r.skipOddRows = o.skipOddRows;
    r.colorTransform = o.colorTransform;
    r.penWidth = o.penWidth;
    r.miterLimit = o.miterLimit;
    r.joinStyle = o.joinStyle;
    r.baseAddress = dest.Base();
    r.destinationRect = &rect;
    r.rowBytes = dest.RowBytes();
    r.pixelSize = static_cast<uint32_t>(dest.pixelSize);
    r.pixelFormat = dest.format;
    CurveRenderPath(&r, {path.size(), static_cast<uint32_t>(o.ramp.size()), nullptr});
    CurveFreeRenderBuffer(buffer);
}

void Draw(Destination& dest, const Shape& shape, const DrawOptions& options) { Draw(dest, PathBytes(shape), options); }

int CountPainted(const Destination& dest, uint32_t background) {
    int n = 0;
    for (int y = 0; y < dest.height; ++y) {
        for (int x = 0; x < dest.width; ++x) n += dest.Pixel32(x, y) != background;
    }
    return n;
}

// Each entry needs five values and gives 12 bytes. Channels are written as 16-bit integers without
// scaling, while the position becomes fixed point.
std::vector<uint8_t> RampBytes(const std::vector<std::vector<double>>& entries) {
    std::vector<uint8_t> out;
    for (const auto& e : entries) {
        for (int i = 0; i < 4; ++i) {
            const uint16_t v = static_cast<uint16_t>(e[i]);
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v));
        }
        AppendU32(out, static_cast<uint32_t>(ToFixed(e[4])));
    }
    return out;
}

TransformMatrix Matrix(double a, double b, double c, double d, double tx, double ty) {
    TransformMatrix m{};
    m.matrix[0][0] = ToFixed(a);
    m.matrix[0][1] = ToFixed(b);
    m.matrix[1][0] = ToFixed(c);
    m.matrix[1][1] = ToFixed(d);
    // Translation goes in the bottom row; the first two rows keep the zero third column from the
    // initializer.
    m.matrix[2][0] = ToFixed(tx);
    m.matrix[2][1] = ToFixed(ty);
    m.matrix[2][2] = 0x40000000;
    return m;
}

}  // namespace curve_test
