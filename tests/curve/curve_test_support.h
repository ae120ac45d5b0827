// Builders of path records and vector streams, and a destination buffer
// with guard bytes around it, for the renderer's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/vector/curve_render.h"

namespace curve_test {

struct Point {
    double x, y;
    bool off = false;   // off-curve (control) point
};
using Contour = std::vector<Point>;
using Shape = std::vector<Contour>;

Fixed ToFixed(double v);
void AppendU32(std::vector<uint8_t>& out, uint32_t v);
std::vector<uint8_t> PathBytes(const Shape& shape);

// A stream of atoms.
class StreamBuilder {
public:
    StreamBuilder& Atom(const char (&type)[5], const std::vector<uint8_t>& data);
    StreamBuilder& Word(const char (&type)[5], uint32_t value);
    StreamBuilder& Color(uint16_t a, uint16_t r, uint16_t g, uint16_t b);
    StreamBuilder& Path(const Shape& shape) { return Atom("path", PathBytes(shape)); }
    StreamBuilder& End();
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// A destination of width x height pixels with kGuard guard bytes on every
// side of every row and above and below, all set to a pattern.
class Destination {
public:
    static constexpr int kGuard = 64;
    Destination(int width, int height, int pixelSize, uint32_t format, uint8_t fill = 0);
    uint8_t* Base() { return storage_.data() + kGuard * rowStride_ + kGuard; }
    const uint8_t* Base() const { return storage_.data() + kGuard * rowStride_ + kGuard; }
    uint32_t RowBytes() const { return static_cast<uint32_t>(rowStride_); }
    bool GuardsIntact() const;
    uint32_t Pixel32(int x, int y) const;   // bytes as stored, first byte most significant
    uint16_t Pixel16(int x, int y) const;
    uint8_t Byte(int x, int y) const { return Base()[static_cast<size_t>(y) * rowStride_ + x]; }
    int width, height, pixelSize;
    uint32_t format;
    RectRecord Rect() const { return RectRecord{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)}; }

private:
    int rowBytesUsed_;
    int rowStride_;
    std::vector<uint8_t> storage_;
};

inline constexpr uint8_t kGuardByte = 0xA5;

// Draws one path with the given state; the work buffer is made and freed here.
struct DrawOptions {
    int32_t fill = 3;
    uint32_t color = 0xFF000000u;
    bool antiAlias = false;
    const TransformMatrix* matrix = nullptr;
    const FixedRectRecord* clip = nullptr;
    uint32_t gradientType = 0;
    std::vector<uint8_t> ramp;
    Fixed angleOrRadius = 0;
    Fixed centerX = 0, centerY = 0;
    uint8_t skipOddRows = 0;
    const uint8_t* colorTransform = nullptr;
    Fixed penWidth = 0x10000;
    Fixed miterLimit = 0x10000;
    uint32_t joinStyle = 0;
};
void Draw(Destination& dest, const std::vector<uint8_t>& path, const DrawOptions& options);
void Draw(Destination& dest, const Shape& shape, const DrawOptions& options);

// Pixels of a 32-bit ARGB destination whose colour is not the background.
int CountPainted(const Destination& dest, uint32_t background);

std::vector<uint8_t> RampBytes(const std::vector<std::vector<double>>& entries);   // {a, r, g, b, position}

TransformMatrix Matrix(double a, double b, double c, double d, double tx, double ty);

}  // namespace curve_test
