// Pen stroking: every contour is offset by half the pen width to both
// sides, the offset lines get mitered or round joins at the corners, open
// contours get flat ends, and the result is a path of outlines that the
// edge builder fills with the non-zero rule. Everything is written in the
// caller's regions; nothing is allocated.
#include "codecs/vector/curve_stroke.h"

#include <algorithm>
#include <cstring>

#include "codecs/vector/curve_geometry.h"
#include "codecs/vector/curve_math.h"
#include "codecs/vector/curve_stream.h"
#include "common/byte_order.h"
#include "common/path_contours.h"

namespace {

// Converts the contours of a path into outlines of its pen stroke. CurveStrokePath() runs
// CurveStrokeContour() on each contour, which follows the segments and emits a vertex at each
// corner, curve control point and curve split. Each vertex is computed once from its incoming and
// outgoing legs and then written to side A and, if built, side B. The sides grow in their own
// regions as big-endian contours with control bits in front of the points, and an overflow in
// either one stops all further output. Finished sides are reversed, joined or kept apart, and
// copied to the result.
constexpr Fract kFractOne = 0x40000000;
constexpr Fixed kQuadFlatness = 0x1000;   // 1/16 unit
// Outlines declare points in steps larger than one vertex can use, so a single step always makes
// enough room and the committed points seldom move.
constexpr int kReserveStep = 64;
constexpr int kMostPointsAVertex = 4;
// Bounds the recursion of StrokeQuadPieces() when a curve does not become flat enough by itself.
constexpr int kMostSplitDepth = 24;

struct Direction {
    Fract x = 0, y = 0;
};

// One outline contour being written in its working region.
struct StrokeOutline {
    uint8_t* buffer;
    int32_t capacity;
    int32_t count;           // points committed
    int32_t declared;        // the count written at the head
    int32_t controlOffset;   // of the current point's control word
    int32_t pointOffset;     // of the next free point slot
    // Marks the last committed point in its control word; 0 before the first commit.
    uint32_t bitMask;
    uint32_t history;        // off-curve flags of the committed points, bit 0 the latest
    bool overflow;
};

// With bitMask 0 the first commit opens the first control word at offset 4, through the same path
// that later starts a new word every 32 points.
void StrokeOutlineInit(StrokeOutline* o, uint8_t* buffer, int32_t capacity) {
    *o = StrokeOutline{buffer, capacity, 0, 0, 0, 4, 0, 0, false};
    StoreBigEndian32(buffer, 0);
}

// Declares n points: the committed points move when the control words in
// front of them change size. A count beyond the capacity only marks the
// outline as overflowed.
void StrokeOutlineSetCount(StrokeOutline* o, int32_t n) {
    // Room is measured in declared points, not committed ones: with a capacity of 100, a vertex
    // that begins after 61 points needs 65, asks for 128 and overflows.
    if (n > o->capacity) {
        o->overflow = true;
        return;
    }
    const int64_t before = static_cast<int64_t>(PathControlBytesOfCount(static_cast<uint64_t>(o->declared)));
    const int64_t after = static_cast<int64_t>(PathControlBytesOfCount(static_cast<uint64_t>(n)));
    if (before != after) {
        // Only committed points are moved, so this must run before a new vertex's points are
        // written and before pointers to their slots are taken.
        std::memmove(o->buffer + 4 + after, o->buffer + 4 + before, 8 * static_cast<size_t>(o->count));
        o->pointOffset += static_cast<int32_t>(after - before);
    }
    o->declared = n;
    StoreBigEndian32(o->buffer, static_cast<uint32_t>(n));
}

Fixed ReadFixed(const uint8_t* p) { return LoadBigEndianSigned32(p); }

// Commits the point at the next free slot; `pending` counts it and the
// points of the same vertex written after it.
void StrokeOutlineCommit(StrokeOutline* o, bool offCurve, Fixed tolerance, int pending) {
    uint8_t* slot = o->buffer + o->pointOffset;
    // The two latest flags must read off-curve, then on-curve. This also guarantees that the two
    // slots before this one hold points.
    if (offCurve && (o->history & 3) == 2) {
        // The previous on-curve point lies where the quadratic rule would
        // imply one between its neighbours: it is dropped.
        const uint8_t* previous = slot - 8;
        const uint8_t* before = slot - 16;
        const Fixed dx = CurveWrapSub(ReadFixed(previous), CurveAverage(ReadFixed(before), ReadFixed(slot)));
        const Fixed dy = CurveWrapSub(ReadFixed(previous + 4), CurveAverage(ReadFixed(before + 4), ReadFixed(slot + 4)));
        if (std::abs(int64_t{dx}) <= tolerance && std::abs(int64_t{dy}) <= tolerance) {
            // The new point takes the dropped one's slot and the vertex's remaining points close
            // up behind it. Count and pointOffset therefore stay, and only the flag of that slot
            // changes to off-curve. Between neighbours at (0, 0) and (8, 0), an on-curve point at
            // (4, 0) goes away like this.
            std::memmove(slot - 8, slot, 8 * static_cast<size_t>(pending));
            uint8_t* word = o->buffer + o->controlOffset;
            StoreBigEndian32(word, LoadBigEndian32(word) | o->bitMask);
            o->history |= 1;
            return;
        }
    }
    ++o->count;
    o->pointOffset += 8;
    o->bitMask >>= 1;
    if (o->bitMask == 0) {
        o->controlOffset += 4;
        o->bitMask = 0x80000000u;
        // The word may still hold old point bytes from before the points moved, so it is cleared
        // when it is opened.
        StoreBigEndian32(o->buffer + o->controlOffset, 0);
    }
    o->history <<= 1;
    if (offCurve) {
        uint8_t* word = o->buffer + o->controlOffset;
        StoreBigEndian32(word, LoadBigEndian32(word) | o->bitMask);
        o->history |= 1;
    }
}

struct StrokeVertex {
    FixedPointRecord point;
    Fixed offset;           // half the pen width
    Fixed limit;            // the miter length
    Fixed mergeTolerance;
    Fixed inLength;
    Direction inDir;
    Fixed outLength;
    Direction outDir;
    // Write cursors into the two outlines; a null cursor means that side is not built.
    uint8_t* writeA;
    uint8_t* writeB;
    // The kinds the sides really used, which can differ from the kind asked for and from each
    // other.
    int16_t kindA, kindB;
};

// A point is one position, a cut is two on-curve points, and a round is four: on-curve, two
// off-curve, on-curve.
enum : int16_t { kVertexPoint = 0, kVertexCut = 1, kVertexRound = 2 };

Fixed Length(Fixed dx, Fixed dy) { return static_cast<Fixed>(std::min<uint32_t>(CurveHypot(dx, dy), 0x7FFFFFFF)); }

void SetOutgoing(StrokeVertex* v, Fixed dx, Fixed dy) {
    v->outLength = Length(dx, dy);
    // A leg of length zero keeps the earlier direction, so outDir stays usable and outLength alone
    // says that the leg is empty.
    if (v->outLength != 0) v->outDir = {CurveFracDiv(dx, v->outLength), CurveFracDiv(dy, v->outLength)};
}

void WritePoint(uint8_t*& cursor, Fixed x, Fixed y) {
    StoreBigEndian32(cursor, static_cast<uint32_t>(x));
    StoreBigEndian32(cursor + 4, static_cast<uint32_t>(y));
    cursor += 8;
}

// P + o + s x u, wrapping.
void WriteOffset(uint8_t*& cursor, const FixedPointRecord& p, Fixed ox, Fixed oy, Fixed s, const Direction& u) {
    WritePoint(cursor, CurveWrapAdd(CurveWrapAdd(p.x, ox), CurveFracMul(s, u.x)),
               CurveWrapAdd(CurveWrapAdd(p.y, oy), CurveFracMul(s, u.y)));
}

// Computes the points of the vertex on each side that is built, and the
// kind each side uses.
void StrokeVertexPoints(StrokeVertex* v, int16_t kind) {
    const Fixed w = v->offset;
    const Direction& u1 = v->inDir;
    const Direction& u2 = v->outDir;
    // The single-point form is then measured from the outgoing leg: an empty incoming leg has no
    // direction of its own to rely on, and next to a horizontal or vertical outgoing leg one
    // coordinate becomes the vertex's plus or minus w, without rounding from d.
    const bool degenerate = v->inLength == 0 || (v->outLength != 0 && (u2.x == 0 || u2.y == 0));
    const Fixed minLength = std::min(v->inLength, v->outLength);
    const Fract cosine = CurveWrapAdd(CurveFracMul(u1.x, u2.x), CurveFracMul(u1.y, u2.y));
    const Fract cross = CurveWrapSub(CurveFracMul(u2.x, u1.y), CurveFracMul(u1.x, u2.y));
    const Fixed absW = w < 0 ? CurveWrapNeg(w) : w;
    Fixed e = 0, r = 0;
    // A missing leg or a straight continuation needs no extension. This is also how the ends of
    // open contours come out flat.
    if (minLength == 0 || cosine >= kFractOne) {
        e = r = 0;
    } else if (cosine <= -kFractOne || (cosine < 0 && cross >= -0x8000 && cross <= 0x8000)) {
        // The legs double back, so the offset lines never meet. The largest e makes side A the
        // outer side and trips its limit, and r = |w| is the control distance for a half circle
        // drawn as two quadratics.
        e = 0x7FFFFFFF;
        r = absW;
    } else {
        const int32_t cosPlusOne = CurveWrapAdd(cosine, kFractOne);
        // e is the signed way from the end of the offset incoming leg to the point where both
        // offset lines meet, w times the tangent of half the turning angle. For w = 2, u1 = (1, 0)
        // and u2 = (0, 1), cross is -1 and e is -2: side A meets at P + (-2, 2), side B at P + (2,
        // -2).
        e = CurveMulDiv(w, cross, cosPlusOne);
        if (kind == kVertexRound) {
            const int32_t half = cosPlusOne >> 1;
            const int32_t denominator = CurveWrapAdd(static_cast<int32_t>(std::min<uint32_t>(CurveHypot(cross >> 1, half), 0x7FFFFFFF)), half);
            // This equals w times the tangent of a quarter of the turning angle, about 0.41 w at a
            // right angle. Two off-curve points at that distance imply an on-curve point in the
            // middle of the arc. Working with halves keeps the sum within the range of a Fract.
            r = CurveMulDiv(w, cross >> 1, denominator);
        }
    }
    const Fixed o1x = CurveWrapNeg(CurveFracMul(w, u1.y)), o1y = CurveFracMul(w, u1.x);
    const Fixed o2x = CurveWrapNeg(CurveFracMul(w, u2.y)), o2y = CurveFracMul(w, u2.x);
    const Fixed m = v->limit;
    const FixedPointRecord& p = v->point;

    // Side A, at P + o.
    if (v->writeA != nullptr) {
        int16_t k = kind;
        Fixed d = 0;
        if (k == kVertexRound) {
            // A positive e means side A is the outer side of the turn. The inner side gets no arc
            // and falls back to the cut rules.
            if (e <= 0) k = kVertexCut;
            else d = r;
        }
        if (k == kVertexCut) {
            // Beyond the miter length the corner is cut off at that distance, leaving two points.
            // On the inner side the meeting point may lie no further back than the shorter leg is
            // long. Within both limits one point is enough: e = 2 with a limit of 4 gives a single
            // point, with a limit of 1 two points.
            if (e > m) d = m;
            else if (int64_t{e} < -int64_t{minLength}) d = CurveWrapNeg(minLength);
            else k = kVertexPoint;
        }
        if (k == kVertexPoint) d = e;
        uint8_t*& out = v->writeA;
        if (k == kVertexPoint) {
            if (degenerate) WriteOffset(out, p, o2x, o2y, CurveWrapNeg(d), u2);
            else WriteOffset(out, p, o1x, o1y, d, u1);
        } else if (k == kVertexCut) {
            WriteOffset(out, p, o1x, o1y, d, u1);
            WriteOffset(out, p, o2x, o2y, CurveWrapNeg(d), u2);
        } else {
            WriteOffset(out, p, o1x, o1y, 0, u1);
            WriteOffset(out, p, o1x, o1y, d, u1);
            WriteOffset(out, p, o2x, o2y, CurveWrapNeg(d), u2);
            WriteOffset(out, p, o2x, o2y, 0, u2);
        }
        v->kindA = k;
    }
    // Side B, at P - o, mirrors side A with the extension's sign reversed.
    if (v->writeB != nullptr) {
        int16_t k = kind;
        Fixed d = 0;
        if (k == kVertexRound) {
            if (e >= 0) k = kVertexCut;
            else d = r;
        }
        if (k == kVertexCut) {
            if (int64_t{e} < -int64_t{m}) d = CurveWrapNeg(m);
            else if (e > minLength) d = minLength;
            else k = kVertexPoint;
        }
        if (k == kVertexPoint) d = e;
        const Fixed n1x = CurveWrapNeg(o1x), n1y = CurveWrapNeg(o1y), n2x = CurveWrapNeg(o2x), n2y = CurveWrapNeg(o2y);
        uint8_t*& out = v->writeB;
        if (k == kVertexPoint) {
            if (degenerate) WriteOffset(out, p, n2x, n2y, d, u2);
            else WriteOffset(out, p, n1x, n1y, CurveWrapNeg(d), u1);
        } else if (k == kVertexCut) {
            WriteOffset(out, p, n1x, n1y, CurveWrapNeg(d), u1);
            WriteOffset(out, p, n2x, n2y, d, u2);
        } else {
            WriteOffset(out, p, n1x, n1y, 0, u1);
            WriteOffset(out, p, n1x, n1y, CurveWrapNeg(d), u1);
            WriteOffset(out, p, n2x, n2y, d, u2);
            WriteOffset(out, p, n2x, n2y, 0, u2);
        }
        v->kindB = k;
    }
}

void CommitSide(StrokeOutline* o, int16_t asked, int16_t used, Fixed tolerance) {
    const int points = used == kVertexPoint ? 1 : used == kVertexCut ? 2 : 4;
    // Only a vertex asked for as a point is a curve's control point and thus off-curve; a cut that
    // shrank to one point remains an on-curve corner. The last argument counts down the points
    // already written but not yet committed, so that a merge can shift them all.
    StrokeOutlineCommit(o, asked == kVertexPoint, tolerance, points);
    if (used == kVertexPoint) return;
    StrokeOutlineCommit(o, used == kVertexRound, tolerance, points - 1);
    if (used == kVertexRound) {
        StrokeOutlineCommit(o, true, tolerance, 2);
        StrokeOutlineCommit(o, false, tolerance, 1);
    }
}

struct StrokeSides {
    StrokeOutline* a;
    StrokeOutline* b;   // 0 when side B is not built
};

bool Overflowed(const StrokeSides& s) { return s.a->overflow || (s.b != nullptr && s.b->overflow); }

void StrokeEmitVertex(StrokeVertex* v, const StrokeSides& s, int16_t kind) {
    if (Overflowed(s)) return;
    for (StrokeOutline* o : {s.a, s.b}) {
        if (o != nullptr && o->declared < o->count + kMostPointsAVertex) StrokeOutlineSetCount(o, o->declared + kReserveStep);
    }
    // No point is written past an outline's room.
    if (Overflowed(s)) return;
    // The cursors are taken only now, because reserving room can move the points and change
    // pointOffset.
    v->writeA = s.a->buffer + s.a->pointOffset;
    v->writeB = s.b != nullptr ? s.b->buffer + s.b->pointOffset : nullptr;
    StrokeVertexPoints(v, kind);
    CommitSide(s.a, kind, v->kindA, v->mergeTolerance);
    if (s.b != nullptr) CommitSide(s.b, kind, v->kindB, v->mergeTolerance);
}

// The vertex at the start of a leg towards next: the outgoing leg becomes
// the incoming one.
void StrokeSegmentStart(StrokeVertex* v, const FixedPointRecord& start, const FixedPointRecord& next) {
    v->point = start;
    v->inLength = v->outLength;
    v->inDir = v->outDir;
    SetOutgoing(v, CurveWrapSub(next.x, start.x), CurveWrapSub(next.y, start.y));
}

struct QuadPiece {
    FixedPointRecord p0, p1, p2;
    // Lengths of the two legs and of their vector difference; d2 is 0 when the control point lies
    // midway between the ends.
    Fixed d01, d12, d2;
};

FixedPointRecord Average(const FixedPointRecord& a, const FixedPointRecord& b) {
    return {CurveAverage(a.x, b.x), CurveAverage(a.y, b.y)};
}

void StrokeQuadSplit(const QuadPiece& q, QuadPiece* first, QuadPiece* second) {
    const FixedPointRecord mid01 = Average(q.p0, q.p1), mid12 = Average(q.p1, q.p2);
    // The midpoint of the two, rounded up.
    const FixedPointRecord m{CurveWrapAdd(CurveAverage(mid12.x, CurveWrapSub(mid01.x, 1)), 1),
                             CurveWrapAdd(CurveAverage(mid12.y, CurveWrapSub(mid01.y, 1)), 1)};
    // The inner legs of both halves are a quarter of the chord p0 to p2, the outer legs half the
    // old ones, and the difference a quarter of the old one. One square root thus serves both
    // halves.
    const Fixed chord = Length(CurveWrapSub(q.p2.x, q.p0.x), CurveWrapSub(q.p2.y, q.p0.y));
    const Fixed quarterChord = static_cast<Fixed>((int64_t{chord} + 2) >> 2);
    const Fixed d2 = static_cast<Fixed>((int64_t{q.d2} + 2) >> 2);
    *first = {q.p0, mid01, m, q.d01 >> 1, quarterChord, d2};
    *second = {m, mid12, q.p2, quarterChord, q.d12 >> 1, d2};
}

void StrokeQuadPieces(StrokeVertex* v, const StrokeSides& s, const QuadPiece& q, int depth) {
    const int64_t legs = int64_t{q.d01} + q.d12;
    const bool flat = legs <= kQuadFlatness;
    if (!flat && q.d2 > (legs >> 2) && depth < kMostSplitDepth) {
        QuadPiece first, second;
        StrokeQuadSplit(q, &first, &second);
        StrokeQuadPieces(v, s, first, depth + 1);
        StrokeSegmentStart(v, second.p0, second.p1);
        // The on-curve point between the halves is emitted after all of the first half and before
        // the second, which keeps the outline in path order.
        StrokeEmitVertex(v, s, kVertexCut);
        StrokeQuadPieces(v, s, second, depth + 1);
        return;
    }
    v->point = q.p1;
    v->inLength = v->outLength;
    v->inDir = v->outDir;
    v->outLength = q.d12;
    if (q.d12 != 0) {
        v->outDir = {CurveFracDiv(CurveWrapSub(q.p2.x, q.p1.x), q.d12), CurveFracDiv(CurveWrapSub(q.p2.y, q.p1.y), q.d12)};
    }
    // The control point is offset to where the offset legs meet and becomes the control point of
    // the offset curve. A piece of at most 1/16 unit gets a round join instead, since its legs can
    // turn sharply within almost no length.
    StrokeEmitVertex(v, s, flat ? kVertexRound : kVertexPoint);
}

void StrokeQuadratic(StrokeVertex* v, const StrokeSides& s, const FixedPointRecord& p0, const FixedPointRecord& p1,
                     const FixedPointRecord& p2) {
    const Fixed savedLimit = v->limit;
    // Within a curve no cut may extend further than half the pen width, whatever miter length the
    // path has; the caller's limit comes back before the next corner.
    v->limit = v->offset < 0 ? CurveWrapNeg(v->offset) : v->offset;
    const Fixed ax = CurveWrapSub(p1.x, p0.x), ay = CurveWrapSub(p1.y, p0.y);
    const Fixed bx = CurveWrapSub(p2.x, p1.x), by = CurveWrapSub(p2.y, p1.y);
    const QuadPiece piece{p0, p1, p2, v->outLength, Length(bx, by), Length(CurveWrapSub(bx, ax), CurveWrapSub(by, ay))};
    StrokeQuadPieces(v, s, piece, 0);
    v->limit = savedLimit;
    // The splits leave a direction computed from rounded points, so the next corner gets its
    // incoming leg from the curve's original last leg.
    SetOutgoing(v, bx, by);
}

}  // namespace

const uint8_t* CurveSkipContour(const uint8_t* contour) { return contour + CurveContourByteSize(contour); }

// Swaps flags and points from both ends inwards, so each point keeps its own flag and the middle
// one of an odd count stays in place.
void CurveReverseContour(uint8_t* contour) {
    const uint32_t n = LoadBigEndian32(contour);
    if (n < 2) return;
    uint8_t* bits = contour + 4;
    auto bitAt = [&](uint32_t i) { return (bits[i >> 3] >> (7 - (i & 7))) & 1; };
    auto setBit = [&](uint32_t i, int value) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (i & 7));
        bits[i >> 3] = static_cast<uint8_t>(value ? bits[i >> 3] | mask : bits[i >> 3] & ~mask);
    };
    for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
        const int a = bitAt(i), b = bitAt(j);
        setBit(i, b);
        setBit(j, a);
    }
    uint8_t* points = contour + 4 + PathControlBytesOfCount(n);
    for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
        uint8_t t[8];
        std::memcpy(t, points + 8 * size_t{i}, 8);
        std::memcpy(points + 8 * size_t{i}, points + 8 * size_t{j}, 8);
        std::memcpy(points + 8 * size_t{j}, t, 8);
    }
}

bool CurveAppendContour(uint8_t* destination, size_t destinationBytes, const uint8_t* source) {
    const uint32_t a = LoadBigEndian32(destination), b = LoadBigEndian32(source);
    const int64_t total = int64_t{a} + b;
    // The size is checked before anything is written, so a refused append leaves the destination
    // as it was.
    if (total > UINT32_MAX || CurveContourByteSizeOfCount(static_cast<uint32_t>(total)) > destinationBytes) return false;
    const int64_t before = static_cast<int64_t>(PathControlBytesOfCount(a));
    const int64_t after = static_cast<int64_t>(PathControlBytesOfCount(static_cast<uint64_t>(total)));
    uint8_t* points = destination + 4 + after;
    // Existing points move up first: the longer run of control words takes over the space where
    // they began, and writing the bits earlier would overwrite them.
    if (before != after) std::memmove(points, destination + 4 + before, 8 * size_t{a});
    std::memmove(points + 8 * size_t{a}, source + 4 + PathControlBytesOfCount(b), 8 * size_t{b});
    CurveMoveBits(source + 4, 0, destination + 4, a, b);
    StoreBigEndian32(destination, static_cast<uint32_t>(total));
    return true;
}

// Returns the position after the contour, or null if a side ran out of room. Fewer than two points
// leave both regions as empty contours, which counts as success.
const uint8_t* CurveStrokeContour(const uint8_t* contour, Fixed w, bool buildB, bool closed, bool round,
                                  Fixed miterLength, uint8_t* regionA, uint8_t* regionB, int32_t capacity) {
    const uint8_t* after = CurveSkipContour(contour);
    StrokeOutline a, b;
    StrokeOutlineInit(&a, regionA, capacity);
    StrokeOutlineInit(&b, regionB, capacity);
    const uint32_t n = LoadBigEndian32(contour);
    if (n < 2) return after;
    // A closed contour of two points runs there and back: side A alone
    // encloses the stroke.
    const StrokeSides sides{&a, (closed && n == 2) || !buildB ? nullptr : &b};
    StrokeVertex v{};
    v.offset = w;
    v.limit = miterLength;
    // An eighth of the half pen width, rounded: for w = 4.0 an implied point may be off by 0.5 in
    // x and in y and still be merged.
    v.mergeTolerance = static_cast<Fixed>(((w < 0 ? -int64_t{w} : int64_t{w}) + 4) >> 3);
    const int16_t joinKind = round ? kVertexRound : kVertexCut;

    ContourIterator it;
    CurveContourBegin(&it, contour, true, closed);
    bool first = true;
    FixedPointRecord firstPoint{}, lastEnd{};
    Fixed firstLength = 0;
    Direction firstDir;
    while (CurveNextSegment(&it)) {
        if (first && !closed) v.outLength = 0;
        StrokeSegmentStart(&v, it.start, it.next);
        // The first corner of a closed contour needs the last leg as its incoming one, which is
        // not known yet. Its point and first leg are kept, and the corner is emitted after the
        // loop, so the outline starts at the next vertex.
        if (first && closed) {
            firstPoint = it.start;
            firstLength = v.outLength;
            firstDir = v.outDir;
        } else {
            StrokeEmitVertex(&v, sides, joinKind);
        }
        first = false;
        if (it.isCurve) {
            StrokeQuadratic(&v, sides, it.start, it.next, it.end);
            lastEnd = it.end;
        } else {
            lastEnd = it.next;
        }
    }
    if (!first) {
        v.inLength = v.outLength;
        v.inDir = v.outDir;
        if (closed) {
            v.point = firstPoint;
            v.outLength = firstLength;
            v.outDir = firstDir;
            StrokeEmitVertex(&v, sides, joinKind);
        } else {
            v.point = lastEnd;
            // An outgoing length of zero turns the extension off, and both sides stop level with
            // the last point.
            v.outLength = 0;
            StrokeEmitVertex(&v, sides, kVertexCut);
        }
    }
    for (StrokeOutline* o : {sides.a, sides.b}) {
        // Lowers the declared count to the points really committed, which also pulls the points
        // down over control words that are not needed.
        if (o != nullptr && !o->overflow) StrokeOutlineSetCount(o, o->count);
    }
    return Overflowed(sides) ? nullptr : after;
}

// The path comes without a length, so its contours must already be known to fit their data. Each
// region must hold 16 bytes for every point of capacity. Failure returns null with a result size
// of 0, though the result region may hold outlines written before it.
const uint8_t* CurveStrokePath(Fixed miterLimit, const uint8_t* path, uint8_t* regionA, uint8_t* regionB,
                               int32_t capacity, uint8_t* resultRegion, size_t resultBytes, int32_t fillType,
                               Fixed penWidth, uint32_t joinStyle, size_t* resultSize) {
    *resultSize = 0;
    if (path == nullptr || capacity <= 0 || resultBytes < 4) return nullptr;
    Fixed miterLength;
    if (CurveFixMulOverflows(penWidth, miterLimit, &miterLength)) miterLength = 0x7FFFFFFF;
    // The sign is dropped; INT32_MIN has no positive counterpart and becomes the largest value.
    if (miterLength < 0) miterLength = miterLength == INT32_MIN ? 0x7FFFFFFF : -miterLength;
    const Fixed w = penWidth >> 1;
    const bool closed = fillType >= kCurveFillStrokeClosed;
    const bool round = (joinStyle & 1) != 0;
    const size_t regionBytes = 16 * static_cast<size_t>(capacity);

    StoreBigEndian32(resultRegion, 0);
    const uint32_t contours = LoadBigEndian32(path);
    if (contours == 0) return nullptr;
    uint32_t written = 0;
    size_t used = 4;
    const uint8_t* contour = path + 4;
    for (uint32_t c = 0; c < contours; ++c) {
        contour = CurveStrokeContour(contour, w, true, closed, round, miterLength, regionA, regionB, capacity);
        if (contour == nullptr) return nullptr;
        // Side A now runs against side B. For a closed contour this gives the two outlines
        // opposite directions, so the non-zero rule leaves the inside of the ring empty; for an
        // open one, A backwards followed by B forms a single loop around the stroke.
        CurveReverseContour(regionA);
        const uint8_t* pieces[2] = {regionA, regionB};
        int pieceCount = 2;
        if (!closed) {
            if (!CurveAppendContour(regionA, regionBytes, regionB)) return nullptr;
            pieceCount = 1;
        }
        for (int i = 0; i < pieceCount; ++i) {
            const size_t bytes = static_cast<size_t>(CurveContourByteSize(pieces[i]));
            // The outlines must fit the result region.
            if (bytes > resultBytes - used) return nullptr;
            std::memcpy(resultRegion + used, pieces[i], bytes);
            used += bytes;
            ++written;
        }
        // Updated after each source contour, so the count at the head matches the outlines copied
        // so far.
        StoreBigEndian32(resultRegion, written);
    }
    if (written == 0) return nullptr;
    *resultSize = used;
    return resultRegion;
}
