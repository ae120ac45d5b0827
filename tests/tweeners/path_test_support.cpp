/*
 * Serialises contours into big-endian path records and wraps them in a vector stream, and models
 * the same path numerically so that tests have figures to compare with. A path is built segment by
 * segment, each starting where the last one ended, and its length is measured as it is added.
 * AsContour turns the segments into points for the byte writers, while Length, Joints and At
 * answer from the stored lengths.
 */
#include "tests/tweeners/path_test_support.h"

#include <cmath>

namespace tween_test {

Bytes PathRecordBytes(const std::vector<Contour>& contours) {
    Bytes b;
    PutBig32(b, static_cast<uint32_t>(contours.size()));
    for (const Contour& c : contours) {
        PutBig32(b, static_cast<uint32_t>(c.size()));
        // One bit per point, rounded up to whole words: 32 points take one word, 33 take two, and
        // the last of those is the top bit of the second word. An empty contour has none.
        std::vector<uint32_t> words((c.size() + 31) / 32, 0);
        for (size_t i = 0; i < c.size(); ++i) {
            if (!c[i].onCurve) words[i / 32] |= 0x80000000u >> (i % 32);
        }
        for (uint32_t w : words) PutBig32(b, w);
        for (const PathPoint& p : c) {
            PutBig32(b, static_cast<uint32_t>(F(p.x)));
            PutBig32(b, static_cast<uint32_t>(F(p.y)));
        }
    }
    return b;
}

Bytes StreamAtom(uint32_t type, const Bytes& data) {
    Bytes b;
    PutBig32(b, static_cast<uint32_t>(data.size() + 8));
    PutBig32(b, type);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
Bytes StreamAtom(const char (&type)[5], const Bytes& data) { return StreamAtom(FourCharCode(type), data); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes PathStream(const std::vector<Contour>& contours) {
    // The end marker is written as raw words because its size field is 0, while StreamAtom would
    // put 8 there for an atom without data.
    return Join({StreamAtom("argb", Bytes{0xFF, 0xFF, 0, 0, 0x80, 0, 0, 0}),
                 StreamAtom("path", PathRecordBytes(contours)), Big32s({0, FourCharCode("zero")})});
}

namespace {

PathPoint Eval(const PathPoint& a, const PathPoint& c, const PathPoint& b, double t) {
    const double u = 1 - t;
    return {u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y};
}
PathPoint Derivative(const PathPoint& a, const PathPoint& c, const PathPoint& b, double t) {
    return {2 * (1 - t) * (c.x - a.x) + 2 * t * (b.x - c.x), 2 * (1 - t) * (c.y - a.y) + 2 * t * (b.y - c.y)};
}
double Speed(const PathPoint& a, const PathPoint& c, const PathPoint& b, double t) {
    const PathPoint d = Derivative(a, c, b, t);
    return std::hypot(d.x, d.y);
}
// Simpson's rule over [0, t] with many panels.
double ArcLength(const PathPoint& a, const PathPoint& c, const PathPoint& b, double t) {
    // Must stay even: Simpson's rule takes panels in pairs, with weights 4 and 2 alternating
    // between the two ends.
    constexpr int kPanels = 2000;
    const double h = t / kPanels;
    double sum = Speed(a, c, b, 0) + Speed(a, c, b, t);
    for (int i = 1; i < kPanels; ++i) sum += (i % 2 == 1 ? 4 : 2) * Speed(a, c, b, i * h);
    return sum * h / 3;
}

}  // namespace

SegmentPath& SegmentPath::LineTo(double x, double y) {
    const PathPoint p0 = segments_.empty() ? start_ : segments_.back().p1;
    // A line has no control point; p0 fills the slot, and the false flag keeps it from being read.
    segments_.push_back({p0, p0, {x, y}, false, std::hypot(x - p0.x, y - p0.y)});
    return *this;
}

SegmentPath& SegmentPath::QuadTo(double cx, double cy, double x, double y) {
    const PathPoint p0 = segments_.empty() ? start_ : segments_.back().p1;
    Segment s{p0, {cx, cy}, {x, y}, true, 0};
    s.length = ArcLength(s.p0, s.control, s.p1, 1);
    segments_.push_back(s);
    return *this;
}

Contour SegmentPath::AsContour() const {
    // Both ends on the curve: the codec walks the contour open.
    Contour c{start_};
    for (const Segment& s : segments_) {
        if (s.quadratic) c.push_back({s.control.x, s.control.y, false});
        c.push_back(s.p1);
    }
    return c;
}

double SegmentPath::Length() const {
    double sum = 0;
    for (const Segment& s : segments_) sum += s.length;
    return sum;
}

std::vector<double> SegmentPath::Joints() const {
    std::vector<double> out;
    double sum = 0;
    // Running totals, so the last entry is the end of the path: lengths 3 and 4 give 3 and 7.
    for (const Segment& s : segments_) out.push_back(sum += s.length);
    return out;
}

void SegmentPath::At(double distance, PathPoint* point, PathPoint* tangent) const {
    for (size_t i = 0; i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        // A distance exactly on a joint stays with the earlier segment and gets its tangent. The
        // last segment takes whatever is left, so beyond the end a line is extended, while the
        // search on a quadratic stops at its end point.
        if (distance > s.length && i + 1 < segments_.size()) {
            distance -= s.length;
            continue;
        }
        if (!s.quadratic) {
            const double t = s.length > 0 ? distance / s.length : 0;
            *point = {s.p0.x + (s.p1.x - s.p0.x) * t, s.p0.y + (s.p1.y - s.p0.y) * t};
            *tangent = {(s.p1.x - s.p0.x) / s.length, (s.p1.y - s.p0.y) / s.length};
            return;
        }
        double low = 0, high = 1;
        // Arc length has no simple inverse, so t is found by bisection, which works because the
        // length never shrinks as t grows. Fifty halvings narrow t to about 1e-15.
        for (int k = 0; k < 50; ++k) {
            const double mid = (low + high) / 2;
            (ArcLength(s.p0, s.control, s.p1, mid) < distance ? low : high) = mid;
        }
        const double t = (low + high) / 2;
        *point = Eval(s.p0, s.control, s.p1, t);
        const PathPoint d = Derivative(s.p0, s.control, s.p1, t);
        const double m = std::hypot(d.x, d.y);
        *tangent = {d.x / m, d.y / m};
        return;
    }
    *point = start_;
    *tangent = {1, 0};
}

}  // namespace tween_test
