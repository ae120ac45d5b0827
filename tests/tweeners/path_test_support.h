// Vector streams and path records for the path tweener tests, written
// here byte by byte, and an independent model of a path made of lines and
// quadratic segments measured by numerical integration.
#pragma once

#include <vector>

#include "tests/tweeners/tween_test_support.h"

namespace tween_test {

struct PathPoint {
    double x, y;
    bool onCurve = true;
};
using Contour = std::vector<PathPoint>;

// contour count; per contour n, (n + 31) / 32 control words (bit set = off
// the curve, from the most significant bit of the first word), n points.
Bytes PathRecordBytes(const std::vector<Contour>& contours);
// One stream atom {size + 8, type} and its data.
Bytes StreamAtom(uint32_t type, const Bytes& data);
Bytes StreamAtom(const char (&type)[5], const Bytes& data);
// A stream holding the path after a colour atom, ended by 'zero'.
Bytes PathStream(const std::vector<Contour>& contours);
Bytes Join(std::initializer_list<Bytes> parts);

// An open path of segments: lines and quadratics, each from the end of the
// one before.
class SegmentPath {
public:
    explicit SegmentPath(double x, double y) : start_{x, y} {}
    SegmentPath& LineTo(double x, double y);
    SegmentPath& QuadTo(double cx, double cy, double x, double y);
    // The contour that the path codec walks into exactly these segments.
    Contour AsContour() const;
    double Length() const;
    // The point and unit tangent at an arc length from the start.
    void At(double distance, PathPoint* point, PathPoint* tangent) const;
    // The arc lengths at which segments meet.
    std::vector<double> Joints() const;

private:
    struct Segment {
        PathPoint p0, control, p1;
        bool quadratic;
        double length;
    };
    PathPoint start_;
    std::vector<Segment> segments_;
};

}  // namespace tween_test
