// The renderer against an independent rasteriser: each shape is written out
// as SVG, rasterised by rsvg-convert and compared with what the renderer
// paints. Non-anti-aliased polygons must match exactly, curves within a
// one-pixel band around the boundary, anti-aliased output within coverage
// tolerances. A missing rsvg-convert fails them (see tests/support/outside_tools.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <png.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/curve/curve_test_support.h"
#include "tests/support/outside_tools.h"

namespace {

using namespace curve_test;

// Coverage 0-255 per pixel, row by row.
struct Coverage {
    int width = 0, height = 0;
    std::vector<int> value;
    int At(int x, int y) const { return value[static_cast<size_t>(y) * width + x]; }
};

std::string Number(Fixed v) {
    std::ostringstream s;
    s.precision(17);
    s << static_cast<double>(v) / 65536.0;
    return s.str();
}

struct FixedPoint {
    Fixed x, y;
    bool off;
};

Fixed Average(Fixed a, Fixed b) { return static_cast<Fixed>((int64_t{a} + b) >> 1); }

// SVG path data for one contour by the quadratic B-spline rule, always
// closed, with implied midpoints rounded down as the renderer makes them.
std::string ContourData(const Contour& contour) {
    std::vector<FixedPoint> p;
    for (const Point& q : contour) p.push_back({ToFixed(q.x), ToFixed(q.y), q.off});
    const size_t n = p.size();
    if (n < 2) return "";
    auto xy = [](Fixed x, Fixed y) { return Number(x) + " " + Number(y) + " "; };
    Fixed sx, sy;
    size_t i = 0;
    bool startIsLast = false;
    if (!p[0].off) {
        sx = p[0].x, sy = p[0].y, i = 1;
    } else if (!p[n - 1].off) {
        sx = p[n - 1].x, sy = p[n - 1].y, startIsLast = true;
    } else {
        sx = Average(p[n - 1].x, p[0].x), sy = Average(p[n - 1].y, p[0].y);
    }
    std::string d = "M " + xy(sx, sy);
    const size_t last = startIsLast ? n - 1 : n;
    while (i < last) {
        if (!p[i].off) {
            d += "L " + xy(p[i].x, p[i].y);
            ++i;
            continue;
        }
        const FixedPoint& c = p[i];
        if (i + 1 >= n || (startIsLast && i + 1 == n - 1)) {
            d += "Q " + xy(c.x, c.y) + xy(sx, sy);
            i = last;
        } else if (!p[i + 1].off) {
            d += "Q " + xy(c.x, c.y) + xy(p[i + 1].x, p[i + 1].y);
            i += 2;
        } else {
            d += "Q " + xy(c.x, c.y) + xy(Average(c.x, p[i + 1].x), Average(c.y, p[i + 1].y));
            i += 1;
        }
    }
    return d + "Z ";
}

std::string ShapeData(const Shape& shape) {
    std::string d;
    for (const Contour& c : shape) d += ContourData(c);
    return d;
}

struct SvgJob {
    int width, height;
    std::string pathData;
    bool evenOdd = true;
    bool crisp = true;
    const TransformMatrix* matrix = nullptr;
    double shiftX = 0;   // device-space shift applied after the matrix
    std::string paint;   // paint attributes in place of the fill (strokes)
};

std::optional<Coverage> ReadPngAlpha(const std::string& file);

std::optional<Coverage> Rasterise(const SvgJob& job) {
    static int counter = 0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string stem = (dir / ("curve_oracle_" + std::to_string(getpid()) + "_" + std::to_string(counter++))).string();
    std::string transform = "translate(" + std::to_string(job.shiftX) + " 0)";
    if (job.matrix != nullptr) {
        const auto& m = job.matrix->matrix;
        transform += " matrix(" + Number(m[0][0]) + " " + Number(m[0][1]) + " " + Number(m[1][0]) + " " +
                     Number(m[1][1]) + " " + Number(m[2][0]) + " " + Number(m[2][1]) + ")";
    }
    {
        std::ofstream svg(stem + ".svg");
        svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << job.width << "\" height=\"" << job.height
            << "\" viewBox=\"0 0 " << job.width << " " << job.height << "\">"
            << "<path transform=\"" << transform << "\" "
            << (job.paint.empty() ? std::string("fill=\"#000\" fill-rule=\"") + (job.evenOdd ? "evenodd" : "nonzero") + "\""
                                  : job.paint)
            << (job.crisp ? " shape-rendering=\"crispEdges\"" : "")
            << " d=\"" << job.pathData << "\"/></svg>\n";
    }
    const std::string command = "rsvg-convert -o " + stem + ".png " + stem + ".svg";
    std::optional<Coverage> result;
    if (std::system(command.c_str()) == 0) result = ReadPngAlpha(stem + ".png");
    std::filesystem::remove(stem + ".svg");
    std::filesystem::remove(stem + ".png");
    return result;
}

std::optional<Coverage> ReadPngAlpha(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
    Coverage c;
    c.width = static_cast<int>(image.width);
    c.height = static_cast<int>(image.height);
    for (size_t i = 0; i < pixels.size(); i += 4) c.value.push_back(pixels[i + 3]);
    return c;
}

// Black on white: coverage is how far the red channel fell from white.
Coverage Painted(const Destination& dest) {
    Coverage c;
    c.width = dest.width;
    c.height = dest.height;
    for (int y = 0; y < dest.height; ++y) {
        for (int x = 0; x < dest.width; ++x) c.value.push_back(255 - static_cast<int>((dest.Pixel32(x, y) >> 16) & 0xFF));
    }
    return c;
}

Coverage Threshold(const Coverage& in) {
    Coverage c = in;
    for (int& v : c.value) v = v >= 128 ? 255 : 0;
    return c;
}

// Pixels next to a pixel of a different value (4-neighbours).
std::vector<bool> Boundary(const Coverage& c) {
    std::vector<bool> b(c.value.size(), false);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const int v = c.At(x, y);
            const bool edge = (x > 0 && c.At(x - 1, y) != v) || (x + 1 < c.width && c.At(x + 1, y) != v) ||
                              (y > 0 && c.At(x, y - 1) != v) || (y + 1 < c.height && c.At(x, y + 1) != v);
            b[static_cast<size_t>(y) * c.width + x] = edge;
        }
    }
    return b;
}

bool Near(const std::vector<bool>& mask, const Coverage& c, int x, int y, int distance) {
    for (int dy = -distance; dy <= distance; ++dy) {
        for (int dx = -distance; dx <= distance; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < c.width && ny < c.height && mask[static_cast<size_t>(ny) * c.width + nx]) return true;
        }
    }
    return false;
}

int BoundaryCount(const std::vector<bool>& b) {
    int n = 0;
    for (bool v : b) n += v;
    return n;
}

std::string DifferenceMap(const Coverage& ours, const Coverage& reference) {
    std::string s;
    for (int y = 0; y < ours.height; ++y) {
        for (int x = 0; x < ours.width; ++x) {
            const bool a = ours.At(x, y) >= 128, b = reference.At(x, y) >= 128;
            s += a == b ? (a ? '#' : '.') : (a ? '+' : '-');
        }
        s += '\n';
    }
    return s;
}

int Differences(const Coverage& a, const Coverage& b) {
    int n = 0;
    for (size_t i = 0; i < a.value.size(); ++i) n += (a.value[i] >= 128) != (b.value[i] >= 128);
    return n;
}

// Every differing pixel lies within one pixel of the reference boundary,
// and there are few of them for the boundary's length.
void ExpectWithinBoundaryBand(const Coverage& ours, const Coverage& reference, const std::string& name) {
    const std::vector<bool> boundary = Boundary(reference);
    int differing = 0;
    for (int y = 0; y < ours.height; ++y) {
        for (int x = 0; x < ours.width; ++x) {
            if ((ours.At(x, y) >= 128) == (reference.At(x, y) >= 128)) continue;
            ++differing;
            EXPECT_TRUE(Near(boundary, reference, x, y, 1)) << name << ": pixel " << x << "," << y << " off the boundary\n"
                                                           << DifferenceMap(ours, reference);
        }
    }
    // Boundary pixels come in pairs (inside and outside of each edge step).
    EXPECT_LE(differing, 2 + BoundaryCount(boundary) / 2 / 20) << name << "\n" << DifferenceMap(ours, reference);
}

// A rectangle of device pixels as SVG path data.
std::string RectData(double left, double top, double right, double bottom) {
    std::ostringstream s;
    s.precision(17);
    s << "M " << left << " " << top << " L " << right << " " << top << " L " << right << " " << bottom << " L " << left
      << " " << bottom << " Z";
    return s.str();
}

struct OracleShape {
    const char* name;
    Shape shape;
    int fill;
    bool curved;
    std::optional<TransformMatrix> matrix;
    double boundsLeft = 0, boundsTop = 0, boundsRight = 0, boundsBottom = 0;   // device bounds, inverse fills only
};

Contour Polygon(std::initializer_list<Point> points) { return Contour(points); }

// Vertices are chosen so that no edge passes within 1/64 pixel of a pixel
// centre (the reference keeps coordinates to 1/256 pixel), and that edges
// the star's edges cross in the upper half of a row (where edges cross
// between a row's centre and its bottom, the reference may order them as at
// the bottom and paint the pixel between them).
std::vector<OracleShape> Shapes() {
    std::vector<OracleShape> s;
    s.push_back({"triangle", {Polygon({{2.96875, 2.375}, {40.625, 9.40625}, {13.0, 37.5625}})}, 3, false, {}});
    s.push_back({"concave", {Polygon({{2.09375, 2.1875}, {38.3125, 4.0}, {20.28125, 18.09375}, {35.9375, 36.625},
                                      {4.28125, 32.90625}})},
                 4, false, {}});
    // A pentagram: its centre is covered twice, so the rules differ there.
    const Contour star = Polygon({{3.1875, 22.46875}, {34.0625, 9.25}, {16.875, 38.09375}, {13.84375, 4.65625},
                                  {35.9375, 29.9375}});
    s.push_back({"pentagram even-odd", {star}, 3, false, {}});
    s.push_back({"pentagram winding", {star}, 4, false, {}});
    // A bow tie and a doubly wound loop.
    const Contour bow = Polygon({{1.59375, 4.5625}, {39.625, 36.15625}, {40.375, 4.09375}, {3.5625, 35.875}});
    s.push_back({"bow tie even-odd", {bow}, 3, false, {}});
    s.push_back({"bow tie winding", {bow}, 4, false, {}});
    const Shape nested = {Polygon({{2.1875, 2.1875}, {40.0625, 2.1875}, {40.0625, 40.0625}, {2.1875, 40.0625}}),
                          Polygon({{10.3125, 10.3125}, {30.0625, 10.3125}, {30.0625, 30.0625}, {10.3125, 30.0625}}),
                          Polygon({{15.4375, 25.1875}, {25.0625, 25.1875}, {25.0625, 15.4375}, {15.4375, 15.4375}})};
    s.push_back({"nested even-odd", nested, 3, false, {}});
    s.push_back({"nested winding", nested, 4, false, {}});
    // Curves: a circle of four quadratic arcs given by off-curve points
    // only, a lens, and an S with an on-curve start.
    s.push_back({"circle of off-curve points",
                 {Polygon({{20.1875, 3.0625, true}, {38.3125, 3.0625, true}, {38.3125, 38.4375, true},
                           {2.0625, 38.4375, true}, {2.0625, 3.0625, true}})},
                 4, true, {}});
    s.push_back({"lens", {Polygon({{2.3125, 20.1875}, {21.0625, -14.4375, true}, {40.1875, 20.3125},
                                   {21.4375, 52.0625, true}})},
                 3, true, {}});
    s.push_back({"s curve", {Polygon({{3.1875, 5.0625}, {38.3125, 2.1875, true}, {20.0625, 20.4375},
                                      {2.4375, 38.3125, true}, {39.0625, 36.1875}, {39.0625, 39.3125},
                                      {3.1875, 39.3125}})},
                 4, true, {}});
    s.push_back({"overlapping lenses winding",
                 {Polygon({{1.0625, 20.1875}, {13.0625, -4.3125, true}, {25.1875, 21.0625}}),
                  Polygon({{7.3125, 21.0625}, {19.4375, -4.3125, true}, {31.0625, 20.1875}})},
                 4, true, {}});
    // Inverse fills: the path's bounds with the path taken out.
    s.push_back({"inverse even-odd",
                 {Polygon({{4.0625, 4.0625}, {36.0625, 4.0625}, {36.0625, 36.0625}, {4.0625, 36.0625}}),
                  Polygon({{12.3125, 10.6875}, {28.4375, 20.3125}, {12.3125, 30.4375}})},
                 5, false, {}, 4.0625, 4.0625, 36.0625, 36.0625});
    s.push_back({"inverse winding", {star}, 6, false, {}, 3.1875, 4.65625, 35.9375, 38.09375});
    // Transformed: scale with translation, a mirror, a rotation and a shear.
    const Contour arrow = Polygon({{1.0625, 1.3125}, {15.375, 6.0}, {1.5, 14.34375}, {5.09375, 6.3125}});
    s.push_back({"scaled", {arrow}, 3, false, Matrix(2.5, 0, 0, 2, 3, 4)});
    s.push_back({"mirrored", {arrow}, 4, false, Matrix(-2, 0, 0, 2, 41, 5)});
    s.push_back({"rotated", {arrow}, 4, false, Matrix(0, 2, -2, 0, 40, 2)});
    s.push_back({"sheared", {Polygon({{2.125, 2.09375}, {38.28125, 4.09375}, {20.21875, 18.09375}, {35.84375, 36.71875},
                                          {4.375, 32.8125}})},
                 3, false, Matrix(0.75, 0.125, 0.25, 0.75, 3.03125, 2.09375)});
    s.push_back({"curve under rotation", {Polygon({{20.1875, 3.0625, true}, {38.3125, 3.0625, true},
                                                  {38.3125, 38.4375, true}, {2.0625, 38.4375, true},
                                                  {2.0625, 3.0625, true}})},
                 3, true, Matrix(0.6, 0.8, -0.8, 0.6, 26, -6)});
    return s;
}

constexpr int kSize = 44;

TEST(CurveOracle, NonAntiAliasedShapesMatchTheReference) {
    VMK_REQUIRE_TOOL("rsvg-convert");
    for (const OracleShape& shape : Shapes()) {
        Destination dest(kSize, kSize, 32, 32, 0xFF);
        const TransformMatrix* matrix = shape.matrix ? &*shape.matrix : nullptr;
        Draw(dest, shape.shape, {.fill = shape.fill, .matrix = matrix});
        ASSERT_TRUE(dest.GuardsIntact()) << shape.name;
        const Coverage ours = Painted(dest);
        const bool evenOdd = shape.fill == 3 || shape.fill == 5;
        std::optional<Coverage> reference =
            Rasterise({kSize, kSize, ShapeData(shape.shape), evenOdd, true, matrix});
        ASSERT_TRUE(reference) << shape.name;
        *reference = Threshold(*reference);
        if (shape.fill >= 5) {
            // Bounds painted, the path left out.
            std::optional<Coverage> bounds = Rasterise(
                {kSize, kSize, RectData(shape.boundsLeft, shape.boundsTop, shape.boundsRight, shape.boundsBottom)});
            ASSERT_TRUE(bounds) << shape.name;
            for (size_t i = 0; i < reference->value.size(); ++i) {
                reference->value[i] = bounds->value[i] >= 128 && reference->value[i] == 0 ? 255 : 0;
            }
        }
        if (shape.curved) {
            ExpectWithinBoundaryBand(ours, *reference, shape.name);
        } else {
            EXPECT_EQ(Differences(ours, *reference), 0) << shape.name << "\n" << DifferenceMap(ours, *reference);
        }
    }
}

// The renderer's coverage sits half a pixel to the right and samples each
// row at its centre, so it is compared with the exact-area reference moved
// right by half a pixel, on shapes whose horizontal edges lie on whole rows.
TEST(CurveOracle, AntiAliasedShapesAgreeWithinTolerance) {
    VMK_REQUIRE_TOOL("rsvg-convert");
    struct AaShape {
        const char* name;
        Shape shape;
        int fill;
    };
    const std::vector<AaShape> shapes = {
        {"slanted quadrilateral", {Polygon({{4.3, 3}, {30.7, 3}, {39.1, 38}, {9.6, 38}})}, 3},
        {"triangle", {Polygon({{3.2, 2}, {40.5, 40}, {12.8, 40}})}, 4},
        {"hourglass", {Polygon({{2.3, 4}, {40.1, 4}, {3.2, 36}, {40.3, 36}})}, 3},
        {"circle", {Polygon({{20.2, 3, true}, {38.3, 3, true}, {38.3, 38, true}, {2.1, 38, true}, {2.1, 3, true}})},
         4},
    };
    for (const AaShape& shape : shapes) {
        Destination dest(kSize, kSize, 32, 32, 0xFF);
        Draw(dest, shape.shape, {.fill = shape.fill, .antiAlias = true});
        ASSERT_TRUE(dest.GuardsIntact()) << shape.name;
        const Coverage ours = Painted(dest);
        std::optional<Coverage> reference =
            Rasterise({kSize, kSize, ShapeData(shape.shape), shape.fill == 3, false, nullptr, 0.5});
        ASSERT_TRUE(reference) << shape.name;
        const std::vector<bool> boundary = Boundary(Threshold(*reference));
        long oursTotal = 0, referenceTotal = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const int a = ours.At(x, y), b = reference->At(x, y);
                oursTotal += a;
                referenceTotal += b;
                // Partly covered pixels of the reference count as boundary too.
                const bool nearEdge = Near(boundary, ours, x, y, 2) || (b != 0 && b != 255);
                if (!nearEdge) {
                    EXPECT_EQ(a, b) << shape.name << " at " << x << "," << y;
                } else {
                    EXPECT_LE(std::abs(a - b), 128) << shape.name << " at " << x << "," << y;
                }
            }
        }
        const double boundaryLength = BoundaryCount(boundary) / 2.0;
        EXPECT_LE(std::abs(oursTotal - referenceTotal) / 255.0, 0.25 * boundaryLength) << shape.name;
    }
}

// Strokes: butt ends, miter joins at angles the reference does not bevel
// either, round joins (two quadratic arcs here), and quadratics offset by
// approximation; compared within a one-pixel band. Offset edges keep clear
// of pixel centres.
TEST(CurveOracle, StrokesMatchTheReferenceWithinABand) {
    VMK_REQUIRE_TOOL("rsvg-convert");
    struct StrokeShape {
        const char* name;
        Shape shape;
        std::string data;
        int fill;
        double pen;
        uint32_t join;
    };
    const std::vector<StrokeShape> shapes = {
        {"open zigzag, miter", {Polygon({{4.25, 6.25}, {36.25, 6.25}, {36.25, 20.25}, {8.25, 20.25}, {8.25, 36.25}})},
         "M 4.25 6.25 L 36.25 6.25 L 36.25 20.25 L 8.25 20.25 L 8.25 36.25", 0, 4, 0},
        {"open zigzag, round", {Polygon({{4.25, 6.25}, {36.25, 6.25}, {36.25, 20.25}, {8.25, 20.25}, {8.25, 36.25}})},
         "M 4.25 6.25 L 36.25 6.25 L 36.25 20.25 L 8.25 20.25 L 8.25 36.25", 0, 4, 1},
        {"closed rectangle, miter", {Polygon({{6.5, 6.5}, {36.5, 6.5}, {36.5, 34.5}, {6.5, 34.5}})},
         "M 6.5 6.5 L 36.5 6.5 L 36.5 34.5 L 6.5 34.5 Z", 2, 5, 0},
        {"closed triangle, miter", {Polygon({{8.25, 34.75}, {22.25, 10.5}, {36.25, 34.75}})},
         "M 8.25 34.75 L 22.25 10.5 L 36.25 34.75 Z", 2, 3, 0},
        {"closed slanted, round", {Polygon({{5.5, 20.5}, {21.5, 4.5}, {38.5, 21.5}, {22.5, 38.5}})},
         "M 5.5 20.5 L 21.5 4.5 L 38.5 21.5 L 22.5 38.5 Z", 2, 4, 1},
        {"open quadratic", {Polygon({{4.5, 36.5}, {20.5, 2.5, true}, {38.5, 36.5}})}, "M 4.5 36.5 Q 20.5 2.5 38.5 36.5",
         0, 4, 0},
    };
    for (const StrokeShape& shape : shapes) {
        Destination dest(kSize, kSize, 32, 32, 0xFF);
        Draw(dest, shape.shape, {.fill = shape.fill, .penWidth = ToFixed(shape.pen), .joinStyle = shape.join});
        ASSERT_TRUE(dest.GuardsIntact()) << shape.name;
        SvgJob job{kSize, kSize, shape.data};
        job.paint = "fill=\"none\" stroke=\"#000\" stroke-width=\"" + std::to_string(shape.pen) +
                    "\" stroke-linecap=\"butt\" stroke-linejoin=\"" + (shape.join ? "round" : "miter") + "\"";
        std::optional<Coverage> reference = Rasterise(job);
        ASSERT_TRUE(reference) << shape.name;
        ExpectWithinBoundaryBand(Painted(dest), Threshold(*reference), shape.name);
    }
}

}  // namespace
