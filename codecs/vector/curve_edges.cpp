// Edge building, merging, bounds, curve set-up and sorting.
#include "codecs/vector/curve_edges.h"

#include <algorithm>
#include <cstdlib>

#include "common/byte_order.h"
#include "common/path_contours.h"
#include "common/saturate.h"

namespace {

// Rounds a Fixed y to the nearest row, halves downward on the page: 2.25 gives 2 and 2.5 gives 3.
// An edge covers the rows from its rounded top up to but not including its rounded bottom, so two
// equal results mean it crosses no row centre. The sum is 64-bit because adding one half near the
// top of the Fixed range would overflow.
int16_t RoundedRow(Fixed y) { return static_cast<int16_t>((int64_t{y} + 0x8000) >> 16); }

// A curve is refused even when its ends share one x, since its control point may still bow it
// sideways.
bool IsVerticalLine(const EdgeRecord& e) { return e.isLine && e.x == e.x2; }

// Merges a vertical line into the previous record when both lie on one x
// and touch or overlap at one end; answers whether the line was absorbed.
bool MergeVertical(EdgeBuildState* state, Fixed x, Fixed top, Fixed bottom, int direction) {
    if (state->count == 0) return false;
    // Only the last stored record is tried, so merging joins lines that reach the builder one
    // after another.
    EdgeRecord& previous = state->edges[state->count - 1];
    if (!IsVerticalLine(previous) || previous.x != x) return false;
    bool merged = false;
    if (direction == previous.direction) {
        // Two lines travelling the same way join end to end: a downward 10..20 followed by a
        // downward 20..30 becomes 10..30. Upward lines meet at the other end, which the next
        // branch tests.
        if (direction > 0 && previous.bottom == top) {
            previous.bottom = bottom;
            merged = true;
        } else if (direction < 0 && bottom == previous.top) {
            previous.top = top;
            merged = true;
        }
    } else if ((direction > 0 && previous.top == top) || (direction < 0 && previous.bottom == bottom)) {
        // The overlap cancels; what is left keeps the longer one's direction.
        const int64_t newLength = int64_t{bottom} - top;
        const int64_t oldLength = int64_t{previous.bottom} - previous.top;
        if (direction > 0) {   // sharing the upper end
            // The previous line went up to the shared top and the new one comes back down. With
            // 10..30 upward and then 10..18 downward, 18..30 is left. The top can be written first
            // because the bottom is computed from values it does not touch.
            previous.top = std::min(bottom, previous.bottom);
            previous.bottom = std::max(bottom, previous.bottom);
        } else {               // sharing the lower end
            // The bottom must be set before the top, because it still needs the old previous.top.
            // With 10..30 downward and then 22..30 upward, 10..22 is left.
            previous.bottom = std::max(top, previous.top);
            previous.top = std::min(top, previous.top);
        }
        // On equal lengths the direction does not matter: top and bottom then coincide and the
        // record is removed below.
        if (newLength > oldLength) previous.direction = static_cast<int16_t>(direction);
        merged = true;
    }
    if (!merged) return false;
    // A line keeps its bottom point in x1, y1 and x2 as well, so these must follow the changed
    // bottom.
    previous.x1 = previous.x2 = previous.x;
    previous.y1 = previous.bottom;
    // What is left may cross no row centre and is then taken out again. The answer stays true,
    // since the new line has been used up and must not be appended; wanted is not lowered, so it
    // can exceed count.
    if (RoundedRow(previous.top) == RoundedRow(previous.bottom)) --state->count;
    return true;
}

// Counts the request before looking at the room, so the append that fails is included in wanted.
// The record handed out is cleared and belongs to the caller's edge buffer; a null answer means
// the buffer is full and overflow is now set.
EdgeRecord* Append(EdgeBuildState* state) {
    ++state->wanted;
    if (state->count >= state->capacity) {
        state->overflow = true;
        return nullptr;
    }
    EdgeRecord* e = &state->edges[state->count++];
    *e = EdgeRecord{};
    // A cleared next would be 0, which is the valid index of the first record.
    e->next = kCurveNoEdge;
    return e;
}

// Once the buffer is full nothing is stored or merged any more: each edge
// that would be stored is counted instead.
bool CountOnly(EdgeBuildState* state) {
    // The flag is set by Append, which has already counted the edge that failed. With room for 4,
    // the fifth edge makes wanted 5 there and the sixth makes it 6 here.
    if (!state->overflow) return false;
    ++state->wanted;
    return true;
}

// Expects p0 to be the upper point, with x already raised by one half. False means that no record
// was appended, which covers a line that was dropped, merged or only counted.
bool AddLine(FixedPointRecord p0, FixedPointRecord p1, EdgeBuildState* state, int direction) {
    // The row test comes first so that lines crossing no row centre, horizontal ones among them,
    // do not raise wanted. It also ensures that dy is positive in the divisions below.
    if (RoundedRow(p0.y) == RoundedRow(p1.y) || CountOnly(state)) return false;
    if (p0.x == p1.x) {
        if (MergeVertical(state, p0.x, p0.y, p1.y, direction)) return false;
    }
    EdgeRecord* e = Append(state);
    if (e == nullptr) return false;
    e->isLine = 1;
    e->direction = static_cast<int16_t>(direction);
    e->top = p0.y;
    e->bottom = p1.y;
    e->x1 = p1.x;
    e->y1 = p1.y;
    e->x2 = p1.x;
    if (p0.x == p1.x) {
        e->x = p0.x;
        e->slope = 0;
    } else {
        const int64_t dx = int64_t{p1.x} - p0.x, dy = int64_t{p1.y} - p0.y;
        // Distance from the top down to the first row centre strictly below it, from 1 to 0x10000.
        // A fraction of 0x4000 gives 0x4000; a top exactly on a centre, 0x8000, gives a whole row.
        const int32_t toCentre = (CurveWrapSub(0x7FFF, p0.y) & 0xFFFF) + 1;
        // Differences over 64 bits; the saturating quotients of 32-bit
        // Fixed values serve only coordinates the clip keeps small.
        const __int128 product = static_cast<__int128>(toCentre) * dx;
        // Moves x along the line to that first centre, rounding to nearest by adding half of dy
        // with the sign of the product. With dx 2.0, dy 4.0 and a centre 0.25 below the top, x
        // moves by 0.125.
        const int64_t offset = dy == 0 ? 0 : static_cast<int64_t>((product + (product < 0 ? -dy / 2 : dy / 2)) / dy);
        e->x = CurveLow32(int64_t{p0.x} + offset);
        const __int128 slope = (static_cast<__int128>(dx) * 65536 + (dx < 0 ? -dy / 2 : dy / 2)) / dy;
        // A nearly flat line can exceed the Fixed range: dx 1.0 over a dy of one unit, from 0x7FFF
        // to 0x8000, gives 2^32 before saturation.
        e->slope = SaturateToInt32(slope);
    }
    return true;
}

}  // namespace

// Works on a copy, so the caller's points stay as they are. A line finds its direction from its
// own y order and ignores the argument; a curve must arrive top point first, because it is stored
// as given.
bool CurveAddEdge(const FixedPointRecord* points, EdgeBuildState* state, bool isLine, int direction) {
    FixedPointRecord p[3];
    const int count = isLine ? 2 : 3;
    // Adding one half to x turns a later shift by 16 into the choice of the first pixel to fill:
    // 3.25 becomes 3.75 and gives pixel 3, while 3.5 becomes 4.0 and gives pixel 4.
    for (int i = 0; i < count; ++i) p[i] = FixedPointRecord{CurveWrapAdd(points[i].x, 0x8000), points[i].y};
    if (isLine) {
        if (p[0].y <= p[1].y) return AddLine(p[0], p[1], state, +1);
        return AddLine(p[1], p[0], state, -1);
    }
    // A curve that stays within one pixel column, or whose control point coincides with its end,
    // is stored as the cheaper straight line between its ends. That line can then also merge with
    // a vertical neighbour.
    const bool sameColumn = (p[0].x >> 16) == (p[1].x >> 16) && (p[1].x >> 16) == (p[2].x >> 16);
    if ((p[1].x == p[2].x && p[1].y == p[2].y) || sameColumn) return AddLine(p[0], p[2], state, direction);
    // Since the piece is monotonic in y, its two ends alone tell whether it crosses a row centre.
    if (RoundedRow(p[0].y) == RoundedRow(p[2].y) || CountOnly(state)) return false;
    EdgeRecord* e = Append(state);
    if (e == nullptr) return false;
    e->isLine = 0;
    e->direction = static_cast<int16_t>(direction);
    // Only the raw points are stored here; CurveSortEdges later derives the forward differences
    // and the x at the first centre.
    e->x = p[0].x;
    e->top = p[0].y;
    e->x1 = p[1].x;
    e->y1 = p[1].y;
    e->x2 = p[2].x;
    e->bottom = p[2].y;
    return true;
}

// Needs at least one edge, because with none the starting extremes would be written as bounds.
// CurveBuildEdges leaves on an empty list before calling it.
void CurveEdgeBounds(EdgeListHeader* header, uint32_t count) {
    const EdgeRecord* edges = CurveHeaderEdges(header);
    Fixed minX = INT32_MAX, maxX = INT32_MIN, minTop = INT32_MAX, maxBottom = INT32_MIN;
    for (uint32_t i = 0; i < count; ++i) {
        const EdgeRecord& e = edges[i];
        // Control points are included because a quadratic lies within the hull of its three
        // points. The box may be wider than the curve but does not cut it.
        minX = std::min({minX, e.x, e.x1, e.x2});
        maxX = std::max({maxX, e.x, e.x1, e.x2});
        minTop = std::min(minTop, e.top);
        maxBottom = std::max(maxBottom, e.bottom);
    }
    header->left = static_cast<int16_t>(minX >> 16);
    header->right = static_cast<int16_t>(maxX >> 16);
    header->top = RoundedRow(minTop);
    header->bottom = RoundedRow(maxBottom);
}

namespace {

// Carries each segment through the same stages: an optional clip in path space, Map, an optional
// clip in device space, the split into y-monotonic pieces for curves, and CurveAddEdge. The
// context is only read; what is produced gathers in state.
struct Builder {
    const EdgeBuildContext* context;
    EdgeBuildState state;

    // Path space to device space; false when the transform failed, and the
    // piece is then dropped rather than drawn untransformed.
    bool Map(FixedPointRecord* points, int count) const {
        const EdgeBuildContext& c = *context;
        for (int i = 0; i < count; ++i) {
            if (!c.scaled) {
                points[i] = {CurveWrapAdd(points[i].x, c.tx), CurveWrapAdd(points[i].y, c.ty)};
            } else if (!c.general) {
                // When both scaled and general are set, the loop leaves the points alone and the
                // matrix below does the whole mapping.
                points[i] = {CurveWrapAdd(CurveFixMul(points[i].x, c.sx), c.tx),
                             CurveWrapAdd(CurveFixMul(points[i].y, c.sy), c.ty)};
            }
        }
        if (c.general && CurveTransformPoints(c.kind, c.matrix, points, count) != 0) return false;
        return true;
    }

    void DeviceLine(FixedPointRecord a, FixedPointRecord b) {
        const FixedPointRecord line[2] = {a, b};
        // The direction 0 is a filler value, since CurveAddEdge works out the direction of a line
        // from its points.
        CurveAddEdge(line, &state, true, 0);
    }

    void DeviceCurve(const FixedPointRecord q[3]) {
        FixedPointRecord first[3], second[3];
        // Scan conversion steps a curve downward only, so a curve that turns in y is cut at the
        // turn. End heights 0 and 0 with a control height of 10 turn at 5, giving one piece down
        // and one back up.
        if (CurveSplitAtYExtreme(q, first, second)) {
            AddMonotonic(first);
            AddMonotonic(second);
        } else {
            AddMonotonic(q);
        }
    }

    // Each monotonic piece takes the direction of its own travel.
    void AddMonotonic(const FixedPointRecord q[3]) {
        if (q[0].y <= q[2].y) {
            CurveAddEdge(q, &state, false, +1);
        } else {
            // Swapping the end points traces the same quadratic backwards, which gives the
            // top-first order that CurveAddEdge needs; the direction -1 records the original
            // travel.
            const FixedPointRecord reversed[3] = {q[2], q[1], q[0]};
            CurveAddEdge(reversed, &state, false, -1);
        }
    }

    // A line in path space, already clipped there when asked.
    void PathSpaceLine(FixedPointRecord a, FixedPointRecord b) {
        FixedPointRecord points[2] = {a, b};
        if (!Map(points, 2)) return;
        if (context->general && context->clipInDeviceSpace) {
            FixedPointRecord pieces[kCurveClipSegmentMaxPoints];
            const int segments = CurveClipSegment(points, pieces, *context->deviceRect);
            // The answer counts segments, so n segments use n + 1 points, and zero emits nothing.
            for (int i = 0; i < segments; ++i) DeviceLine(pieces[i], pieces[i + 1]);
        } else {
            DeviceLine(points[0], points[1]);
        }
    }

    void Line(FixedPointRecord a, FixedPointRecord b) {
        if (context->clipInPathSpace) {
            const FixedPointRecord line[2] = {a, b};
            FixedPointRecord pieces[kCurveClipSegmentMaxPoints];
            const int segments = CurveClipSegment(line, pieces, *context->pathClip);
            for (int i = 0; i < segments; ++i) PathSpaceLine(pieces[i], pieces[i + 1]);
        } else {
            PathSpaceLine(a, b);
        }
    }

    void PathSpaceCurve(const FixedPointRecord in[3]) {
        FixedPointRecord q[3] = {in[0], in[1], in[2]};
        if (!Map(q, 3)) return;
        if (context->general && context->clipInDeviceSpace) {
            // The pieces clipped here are marked as device space and go straight to DeviceCurve or
            // DeviceLine, so they are neither mapped nor clipped a second time.
            EmitPieces(q, *context->deviceRect, true);
        } else {
            DeviceCurve(q);
        }
    }

    // Walks the points of a clipped quadratic: lines and quadratics.
    void EmitPieces(const FixedPointRecord q[3], const FixedRectRecord& rect, bool deviceSpace) {
        FixedPointRecord points[kCurveClipQuadraticMaxPoints];
        uint32_t mask = 0;
        const int count = CurveClipQuadratic(points, q, rect, &mask);
        int i = 0;
        while (i + 1 < count) {
            // The mask holds one bit per point from the top bit down, set for a control point.
            // With 0x40000000, point 1 is a control, so points 0 to 2 form one quadratic and point
            // 2 starts the next piece. The count test keeps the read of points[i + 2] within the
            // result.
            const bool off = (mask & (0x80000000u >> (i + 1))) != 0;
            if (off && i + 2 < count) {
                const FixedPointRecord piece[3] = {points[i], points[i + 1], points[i + 2]};
                if (deviceSpace) {
                    DeviceCurve(piece);
                } else {
                    PathSpaceCurve(piece);
                }
                i += 2;
            } else {
                if (deviceSpace) {
                    DeviceLine(points[i], points[i + 1]);
                } else {
                    PathSpaceLine(points[i], points[i + 1]);
                }
                i += 1;
            }
        }
    }

    void Quadratic(const FixedPointRecord q[3]) {
        if (context->clipInPathSpace) {
            EmitPieces(q, *context->pathClip, false);
        } else {
            PathSpaceCurve(q);
        }
    }
};

}  // namespace

EdgeListHeader* CurveBuildEdges(const EdgeBuildContext* context, uint64_t* wantedRecords) {
    const EdgeBuildContext& c = *context;
    EdgeListHeader* header = c.header;
    // A negative capacity becomes zero, so that the first append reports overflow instead of
    // writing.
    Builder builder{context, EdgeBuildState{CurveHeaderEdges(header), 0,
                                            static_cast<uint32_t>(std::max(c.capacity, 0)), false, 0}};
    const FixedRectRecord& area = *c.deviceRect;
    if (c.fill == kCurveFillInverseEvenOdd) {
        // The inverse-fill area is in device space already.
        builder.DeviceLine({area.left, area.top}, {area.left, area.bottom});
        // The two sides of the area act as ordinary edges. Under even-odd counting the row is then
        // inside from the left side on, and each crossing of the path toggles it.
        builder.DeviceLine({area.right, area.top}, {area.right, area.bottom});
    }
    PathContours contours(c.path, kUnboundedPath);
    for (PathContour contour; contours.Next(&contour);) {
        ContourIterator it;
        CurveContourBegin(&it, contour.record, true, true);
        // Two points or fewer enclose no area, and a contour that cannot show within pathClip is
        // skipped before any of its segments is walked.
        if (contour.pointCount > 2 && CurveContourMayShow(*c.pathClip, contour.points, contour.pointCount)) {
            while (CurveNextSegment(&it)) {
                if (it.isCurve) {
                    const FixedPointRecord q[3] = {it.start, it.next, it.end};
                    builder.Quadratic(q);
                } else {
                    builder.Line(it.start, it.next);
                }
            }
        }
    }
    const uint32_t count = builder.state.count;
    // Tested before the empty list, because a buffer with no room ends with count 0 and must still
    // report how many records are wanted.
    if (builder.state.overflow) {
        if (wantedRecords != nullptr) *wantedRecords = builder.state.wanted;
        return nullptr;
    }
    if (count == 0) return nullptr;
    header->edgeCount = count;
    CurveIntRect bounds;
    if (c.fill == kCurveFillInverseEvenOdd || c.fill == kCurveFillInverseWinding) {
        CurveRoundRect(&bounds, area);
    } else if (c.clipInPathSpace || c.clipInDeviceSpace || c.general || c.hasGradient) {
        // Clipping, a general matrix or a gradient take the bounds from the edges themselves; the
        // remaining case below maps the clip rectangle with the same scale and offset that Map
        // applies.
        CurveEdgeBounds(header, count);
        bounds = {header->left, header->top, header->right, header->bottom};
    } else {
        const FixedRectRecord& clip = *c.pathClip;
        FixedRectRecord mapped;
        if (c.scaled) {
            mapped = {CurveWrapAdd(CurveFixMul(clip.left, c.sx), c.tx), CurveWrapAdd(CurveFixMul(clip.top, c.sy), c.ty),
                      CurveWrapAdd(CurveFixMul(clip.right, c.sx), c.tx),
                      CurveWrapAdd(CurveFixMul(clip.bottom, c.sy), c.ty)};
        } else {
            mapped = {CurveWrapAdd(clip.left, c.tx), CurveWrapAdd(clip.top, c.ty), CurveWrapAdd(clip.right, c.tx),
                      CurveWrapAdd(clip.bottom, c.ty)};
        }
        CurveRoundRect(&bounds, mapped);
        // A negative scale swaps the sides: with sx -1, left 10 and right 20 become -10 and -20,
        // which the emptiness test below would reject.
        CurveNormalizeRect(&bounds);
    }
    if (bounds.left >= bounds.right || bounds.top >= bounds.bottom) return nullptr;
    header->left = bounds.left;
    header->top = bounds.top;
    header->right = bounds.right;
    header->bottom = bounds.bottom;
    // The bit is added with OR so that flags already in the header survive.
    if (c.fill == kCurveFillWinding || c.fill == kCurveFillInverseWinding) header->flags |= kCurveEdgeFlagWinding;
    header->reserved0 = 0;
    return header;
}

namespace {

// Gives the first row centre strictly below top: 2.25 gives 2.5, and 2.5 gives 3.5. This must
// agree with the distance used in AddLine, so that lines and curves start on the same row.
Fixed FirstCentre(Fixed top) {
    return static_cast<Fixed>(((static_cast<uint32_t>(top) + 0x8000u) & ~0xFFFFu) | 0x8000u);
}

void SetUpCurve(EdgeRecord& e) {
    // Drops to 1/16 pixel, which leaves headroom for the factor 2^(2 x level) in the differences.
    const int32_t x0 = e.x >> 12, y0 = e.top >> 12, x1 = e.x1 >> 12, y1 = e.y1 >> 12;
    const int32_t x2 = e.x2 >> 12, y2 = e.bottom >> 12;
    const int32_t ddx = x0 - 2 * x1 + x2, ddy = y0 - 2 * y1 + y2;
    int64_t s = int64_t{std::abs(ddx)} + std::max(std::abs(ddx), std::abs(ddy)) + std::abs(ddy);
    int level = 1;
    // Each level halves the step, which cuts the distance between chord and curve to a quarter,
    // hence the shift by 2. An s of 400 falls to 100 and then 25, giving level 3 and 8 steps.
    while (s > 85 && level < kCurveMaxCurveLevel) {
        s >>= 2;
        ++level;
    }
    // With x 0, 16, 64 and level 1, ddx is 32, the first step is 32 + 64 = 96 and the second 96 +
    // 64 = 160. The sum 256 shifted by 10 is 4.0, which is 64 sixteenths.
    e.initialDx = CurveWrapSub(ddx, CurveWrapShl(x0 - x1, static_cast<unsigned>(level + 1)));
    e.initialDy = CurveWrapSub(ddy, CurveWrapShl(y0 - y1, static_cast<unsigned>(level + 1)));
    e.secondDx = CurveWrapShl(ddx, 1);
    e.secondDy = CurveWrapShl(ddy, 1);
    e.accumX = CurveWrapShl(x0, static_cast<unsigned>(2 * level));
    e.accumY = CurveWrapShl(y0, static_cast<unsigned>(2 * level));
    e.stepDx = e.initialDx;
    e.stepDy = e.initialDy;
    e.shift = static_cast<uint16_t>(12 - 2 * level);
    e.stepsLeft = static_cast<uint8_t>(1 << level);
    // Must come last, since it already uses up steps and reads the shift and the differences set
    // above.
    e.currentX = CurveStepCurveTo(&e, FirstCentre(e.top));
}

}  // namespace

Fixed CurveStepCurveTo(EdgeRecord* edge, Fixed y) {
    EdgeRecord& e = *edge;
    const unsigned shift = e.shift;
    // The state only moves forward, so calls for one edge must ask for y values that do not
    // decrease.
    while (CurveWrapShl(e.accumY, shift) < y && e.stepsLeft > 0) {
        e.accumX = CurveWrapAdd(e.accumX, e.stepDx);
        e.accumY = CurveWrapAdd(e.accumY, e.stepDy);
        e.stepDx = CurveWrapAdd(e.stepDx, e.secondDx);
        e.stepDy = CurveWrapAdd(e.stepDy, e.secondDy);
        --e.stepsLeft;
    }
    // The step just taken runs from (accum - step) to accum.
    const int32_t dx = CurveWrapSub(e.stepDx, e.secondDx);
    const int32_t dy = CurveWrapSub(e.stepDy, e.secondDy);
    // A step without height has no usable slope, so the x at its end is taken and the division is
    // avoided.
    if (dy <= 0) {
        e.slope = 0;
        return CurveWrapShl(e.accumX, shift);
    }
    const Fixed startX = CurveWrapShl(CurveWrapSub(e.accumX, dx), shift);
    const Fixed startY = CurveWrapShl(CurveWrapSub(e.accumY, dy), shift);
    e.slope = CurveFixDiv(dx, dy);
    // Interpolates along the chord of the last step: with x from 4 to 6 and y from 10 to 11, y
    // 10.5 gives 5 and the slope is 2. When the steps have run out, the same chord is extended to
    // y.
    return CurveWrapAdd(startX, CurveMulDiv(CurveWrapSub(y, startY), dx, dy));
}

void CurveSortEdges(EdgeListHeader* header, int32_t* indexScratch) {
    EdgeRecord* edges = CurveHeaderEdges(header);
    const uint32_t count = header->edgeCount;
    for (uint32_t i = 0; i < count; ++i) {
        EdgeRecord& e = edges[i];
        // The set-up leaves top, x and x2 alone, so doing it before the sort does not affect the
        // sort keys.
        if (!e.isLine) SetUpCurve(e);
        else e.currentX = e.x;
        e.previousX = e.currentX;
        indexScratch[i] = static_cast<int32_t>(i);
    }
    // Indices are sorted instead of the 80-byte records, which stay in place. Edges equal in all
    // three keys come out in no fixed order.
    std::sort(indexScratch, indexScratch + count, [edges](int32_t a, int32_t b) {
        const EdgeRecord& ea = edges[a];
        const EdgeRecord& eb = edges[b];
        if (ea.top != eb.top) return ea.top < eb.top;
        if (ea.x != eb.x) return ea.x < eb.x;
        return ea.x2 < eb.x2;
    });
    for (uint32_t i = 0; i < count; ++i) {
        edges[indexScratch[i]].next = i + 1 < count ? indexScratch[i + 1] : kCurveNoEdge;
    }
    // An empty list gets the end mark as its head, so a walk stops at once.
    header->firstEdge = count > 0 ? indexScratch[0] : kCurveNoEdge;
}
