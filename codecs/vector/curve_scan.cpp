// The scan converter: active edge list, spans and gaps, anti-aliasing ramps.
#include "codecs/vector/curve_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a linked list of edges, ordered by their tops, into horizontal pixel spans, sampling each
// row at its vertical centre. CurveScanConvert() prepares a shared SpanContext, has a filler
// selected for it and starts Converter::Run(), which unlinks finished edges, keeps the active ones
// in x order and steps them from row to row. Row() turns the active edges into spans, or into the
// gaps between them for an inverse fill, and Span() adds ramps and word masks before it calls the
// filler. The edge list is used up on the way.
constexpr Fixed kHalf = 0x8000;

// The shift rounds down, so an x of -0.25 lies in column -1.
int32_t IntegerX(const EdgeRecord& e) { return e.currentX >> 16; }

// A top exactly on a centre goes to the next row: 1.25 gives row 1 (centre 1.5), but 1.5 gives row
// 2. This matches the strict top < centre tests below. The 64-bit sum keeps a top near the largest
// Fixed from overflowing.
int32_t FirstCentreRow(Fixed top) {
    return static_cast<int32_t>((int64_t{top} + kHalf) >> 16);   // the row whose centre is the first below top
}

Fixed RowCentre(int32_t row) { return static_cast<Fixed>(int64_t{row} * 65536 + kHalf); }

bool IsVertical(const EdgeRecord& e) { return e.isLine && e.slope == 0; }

struct Converter {
    SpanContext ctx{};
    EdgeRecord* edges = nullptr;
    int32_t head = kCurveNoEdge;
    // Row() tests the winding sum through this mask: 1 keeps only its parity, 0xFFFF makes a sum
    // count as inside unless its low 16 bits are zero.
    uint32_t windingMask = 1;
    bool inverse = false;
    int32_t rowTop = 0, rowBottom = 0;          // rows that may be written
    int32_t boundsLeft = 0, boundsRight = 0;
    int32_t boundsTop = 0, boundsBottom = 0;
    int32_t clipLeftPixel = 0;

    // On false the context still describes the last accepted row, so the caller must not fill
    // anything.
    bool SetRow(int32_t row) {
        if (row < rowTop || row >= rowBottom) return false;
        if ((ctx.skipEvenRows && (row & 1) == 0) || (ctx.skipOddRows && (row & 1) != 0)) return false;
        ctx.row = row;
        ctx.rowAddress = baseAddress + static_cast<ptrdiff_t>(row) * static_cast<ptrdiff_t>(ctx.rowBytes);
        return true;
    }

    uint8_t* baseAddress = nullptr;

    // Writes one span of pixel columns [x0, x1) of the current row; the
    // edges give the anti-aliasing ramps (0: a side of the bounds).
    void Span(int32_t x0, int32_t x1, const EdgeRecord* left, const EdgeRecord* right, Fixed centre, Fixed nextEvent,
              bool /*gap*/) {
        if (x0 >= x1) return;
        if (ctx.antiAlias) {
            // The two sides mark "no ramp" differently: -1 on the left, where 0 is a valid spread,
            // and 0 on the right, where CurveEdgeSpread() always counts the edge's own pixel.
            int32_t ls = left ? CurveEdgeSpread(*left, centre, nextEvent, CurveEdgeSide::Left) : -1;
            int32_t rs = right ? CurveEdgeSpread(*right, centre, nextEvent, CurveEdgeSide::Right) : 0;
            const int32_t width = x1 - x0;
            // A ramp may reach neither past the bounds nor further than the span is wide. The
            // right limit is one larger because the right spread includes column x1 itself.
            if (ls >= 0) ls = std::max(0, std::min({ls, x0 - boundsLeft, width}));
            rs = std::max(0, std::min({rs, boundsRight - x1 + 1, width}));
            if (x1 <= clipLeftPixel) rs = 0;
            if (x0 <= clipLeftPixel) ls = -1;
            Fixed lc = 0x10000, rc = 0;
            // Coverage is the part of the edge's pixel inside the span: a left edge at 5.25 covers
            // 0.75 of column 5 (0xC000), a right edge at 9.25 covers 0.25 of column 9 (0x4000).
            if (left) {
                // A gap starts at a span's end edge: the part of that pixel
                // the span leaves uncovered is the same complement.
                lc = 0x10000 - (left->currentX & 0xFFFF);
                if (ls > 1 && lc < kHalf) lc += kHalf;
            }
            if (right) {
                rc = right->currentX & 0xFFFF;
                if (rs > 1 && rc < kHalf) rc += kHalf;
            }
            ctx.leftSpread = static_cast<int16_t>(ls);
            ctx.rightSpread = static_cast<int16_t>(rs);
            ctx.leftCoverage = lc;
            ctx.rightCoverage = rc;
        }
        // Clip to the destination just before filling.
        const int32_t cx0 = std::max(x0, ctx.clipLeft);
        const int32_t cx1 = std::min(x1, ctx.clipRight);
        if (cx0 >= cx1) return;
        // A side cut off by the destination no longer ends at its edge, so it loses its ramp.
        if (cx0 != x0) ctx.leftSpread = -1;
        if (cx1 != x1) ctx.rightSpread = 0;
        ctx.spanLeft = cx0;
        ctx.spanRight = cx1;
        const uint32_t shift = ctx.log2BitsPerPixel;
        const uint64_t startBit = static_cast<uint64_t>(cx0) << shift;
        const uint64_t endBit = static_cast<uint64_t>(cx1) << shift;
        const uint64_t startWord = startBit >> 5, endWord = endBit >> 5;
        // With 8-bit pixels, columns [1, 6) are bits 8 to 48: firstMask is 0x00FFFFFF, lastMask
        // 0xFFFF0000 and middleWords -1, as no whole word lies between. Columns [1, 3) stay in one
        // word, where the two masks combine to 0x00FFFF00.
        uint32_t firstMask = 0xFFFFFFFFu >> (startBit & 31);
        uint32_t lastMask = (endBit & 31) == 0 ? 0 : ~(0xFFFFFFFFu >> (endBit & 31));
        if (startWord == endWord) {
            firstMask &= lastMask;
            lastMask = 0;
        }
        ctx.firstMask = firstMask;
        ctx.lastMask = lastMask;
        ctx.middleWords = static_cast<int32_t>(static_cast<int64_t>(endWord) - static_cast<int64_t>(startWord) - 2);
        ctx.firstWordIndex = static_cast<uint32_t>(startWord);
        ctx.wordAddress = ctx.rowAddress + 4 * startWord;
        if (ctx.middleWords > 0 || ctx.firstMask != 0) ctx.filler(&ctx, 0);
    }

    // Paints the rows an inverse fill covers completely, over the full width of the bounds. The
    // range is clamped to the bounds, so an empty or reversed one draws nothing.
    void FullRows(int32_t from, int32_t to) {
        to = std::min(to, boundsBottom);
        for (int32_t row = std::max(from, boundsTop); row < to; ++row) {
            if (row >= rowBottom) return;
            if (!SetRow(row)) continue;
            ctx.leftSpread = -1;
            ctx.rightSpread = 0;
            Span(boundsLeft, boundsRight, nullptr, nullptr, RowCentre(row), RowCentre(row), true);
        }
    }

    // Walks the active edges from left to right and sums their directions; a span opens when the
    // masked sum leaves zero and closes when it returns there. Directions +1, +1, -1, -1 give one
    // span from the first to the fourth edge with mask 0xFFFF, but two spans, first to second and
    // third to fourth, with mask 1.
    void Row(int32_t row, Fixed centre, Fixed nextEvent) {
        if (!SetRow(row)) return;
        int32_t w = 0;
        const EdgeRecord* start = nullptr;
        const EdgeRecord* previousEnd = nullptr;
        int32_t gapLeft = boundsLeft;
        for (int32_t i = head; i != kCurveNoEdge && edges[i].top < centre; i = edges[i].next) {
            const EdgeRecord& e = edges[i];
            // An edge counts for centres with top < centre <= bottom. Where one edge ends and
            // another starts exactly on a centre, only the ending one counts, so the crossing is
            // not taken twice.
            if (e.bottom < centre) continue;
            if ((static_cast<uint32_t>(w) & windingMask) == 0) {
                start = &e;
                w = e.direction;
                continue;
            }
            w += e.direction;
            if ((static_cast<uint32_t>(w) & windingMask) != 0) continue;
            // An inverse fill draws from the end of the last span to the start of this one, so the
            // gap's left edge is a span's end and its right edge a span's start.
            if (inverse) {
                Span(gapLeft, IntegerX(*start), previousEnd, start, centre, nextEvent, true);
                gapLeft = IntegerX(e);
                previousEnd = &e;
            } else {
                Span(IntegerX(*start), IntegerX(e), start, &e, centre, nextEvent, false);
            }
        }
        if (inverse) Span(gapLeft, boundsRight, previousEnd, nullptr, centre, nextEvent, true);
    }

    // Insertion by integer x over the active part of the list only: the
    // edges not started yet stay in their order behind it.
    void Resort(Fixed centre) {
        int32_t* link = &head;
        int32_t previous = kCurveNoEdge;
        while (*link != kCurveNoEdge && edges[*link].top < centre) {
            const int32_t index = *link;
            EdgeRecord& e = edges[index];
            if (previous != kCurveNoEdge && IntegerX(e) < IntegerX(edges[previous])) {
                *link = e.next;
                // The edge lands at or before the place of previous, which has a greater x, so
                // link still leads to the unvisited rest and neither variable moves.
                CurveReinsertEdge(edges, index, &head);
                continue;
            }
            previous = index;
            link = &e.next;
        }
    }

    void Run() {
        if (head == kCurveNoEdge) return;
        // The first edge must have the smallest top, since everything above this row is taken to
        // be free of edges.
        int32_t row = FirstCentreRow(edges[head].top);
        if (inverse) {
            FullRows(boundsTop, row);
        }
        // Rows above rowTop are walked as well: SetRow() refuses to draw them, but the edges must
        // still be stepped to arrive at the right x.
        while (row < rowBottom) {
            Fixed centre = RowCentre(row);
            // Drop finished edges, find the next event, keep x order.
            int32_t active = 0;
            Fixed leastBottom = INT32_MAX;
            bool allVertical = true;
            int32_t* link = &head;
            int32_t previous = kCurveNoEdge;
            while (*link != kCurveNoEdge && edges[*link].top < centre) {
                const int32_t index = *link;
                EdgeRecord& e = edges[index];
                if (e.bottom < centre) {
                    *link = e.next;
                    continue;
                }
                ++active;
                leastBottom = std::min(leastBottom, e.bottom);
                allVertical = allVertical && IsVertical(e);
                if (previous != kCurveNoEdge && IntegerX(e) < IntegerX(edges[previous])) {
                    *link = e.next;
                    CurveReinsertEdge(edges, index, &head);
                    continue;
                }
                previous = index;
                link = &e.next;
            }
            const int32_t notStarted = *link;
            // Up to this y no edge starts or ends, so the inner loop can run row after row without
            // looking at the list's membership again.
            const Fixed nextEvent = notStarted != kCurveNoEdge ? std::min(leastBottom, edges[notStarted].top) : leastBottom;
            if (active == 0) {
                if (notStarted == kCurveNoEdge) {
                    if (inverse) FullRows(row, boundsBottom);
                    break;
                }
                // The waiting edge has top >= centre, so its first row is at least row + 1 and the
                // empty rows between are jumped over.
                const int32_t nextRow = FirstCentreRow(edges[notStarted].top);
                if (inverse) FullRows(row, nextRow);
                row = std::max(nextRow, row + 1);
                continue;
            }
            for (;;) {
                Row(row, centre, nextEvent);
                const Fixed oldCentre = centre;
                ++row;
                centre = RowCentre(row);
                // When the active edges are all vertical lines, no x changes, so both the stepping
                // and the later sorting can be skipped.
                if (!allVertical) {
                    for (int32_t i = head; i != kCurveNoEdge && edges[i].top < oldCentre; i = edges[i].next) {
                        EdgeRecord& e = edges[i];
                        if (e.bottom < oldCentre) continue;
                        e.previousX = e.currentX;
                        // A curve moves by its current slope as long as its present piece reaches
                        // the new centre; past that, CurveStepCurveTo() supplies the x. Edges not
                        // yet started at oldCentre are left alone.
                        if (e.isLine || CurveWrapShl(e.accumY, e.shift) >= centre) {
                            e.currentX = CurveWrapAdd(e.currentX, e.slope);
                        } else {
                            e.currentX = CurveStepCurveTo(&e, centre);
                        }
                    }
                }
                // An edge that ended above the new centre, or one that starts above it, sends
                // control back to the outer loop, which updates the list before the row is drawn.
                if (nextEvent < centre || row >= rowBottom) break;
                if (!allVertical) Resort(centre);
            }
        }
        header->firstEdge = kCurveNoEdge;
    }

    EdgeListHeader* header = nullptr;
};

// Any other depth returns false, and CurveScanConvert() then draws nothing.
bool DepthShift(uint32_t pixelSize, uint32_t* log2) {
    switch (pixelSize) {
        case 1: *log2 = 0; return true;
        case 2: *log2 = 1; return true;
        case 4: *log2 = 2; return true;
        case 8: *log2 = 3; return true;
        case 16: *log2 = 4; return true;
        case 32: *log2 = 5; return true;
        default: return false;
    }
}

}  // namespace

// Run() and Resort() call this only for an edge with a greater integer x ahead of it, so the walk
// stops within the active part of the list.
void CurveReinsertEdge(EdgeRecord* edges, int32_t edge, int32_t* listHead) {
    const int32_t x = IntegerX(edges[edge]);
    int32_t* link = listHead;
    while (*link != kCurveNoEdge && IntegerX(edges[*link]) < x) link = &edges[*link].next;
    edges[edge].next = *link;
    *link = edge;
}

int32_t CurveEdgeSpread(const EdgeRecord& edge, Fixed centre, Fixed nextEvent, CurveEdgeSide side) {
    // An edge leans out when the span widens downwards on its side. Its ramp then covers the way
    // from the centre to the row's bottom; otherwise it covers the way from the previous row's x.
    const bool leansOut = side == CurveEdgeSide::Left ? edge.slope < 0 : edge.slope > 0;
    // A left line moving -3.0 a row gives a half slope of -1.5, which rounds to 2 pixels; a right
    // line moving +3.0 gives 2 and the extra one, so 3.
    const int64_t halfSlope = (int64_t{edge.slope} + 1) >> 1;
    int64_t distance;
    const Fixed rowBottom = CurveWrapAdd(centre, kHalf);
    if (leansOut) {
        if (edge.isLine || CurveWrapShl(edge.accumY, edge.shift) >= rowBottom) {
            distance = halfSlope;
        } else {
            // Stepping changes the edge's state, so a copy is stepped and the real edge stays at
            // this row.
            EdgeRecord copy = edge;
            distance = int64_t{edge.currentX} - CurveStepCurveTo(&copy, rowBottom);
        }
    } else {
        distance = int64_t{edge.previousX} - edge.currentX;
        if (distance == 0) distance = halfSlope;
    }
    int64_t pixels = (std::llabs(distance) + kHalf) >> 16;
    // When an edge starts or ends within the next row, a spread above 4 is cut to 2.
    if (pixels > 4 && int64_t{centre} + 0x10000 >= nextEvent) pixels = 2;
    if (side == CurveEdgeSide::Right) pixels += 1;
    // The cap keeps the result within the int16_t spread fields of the context.
    return static_cast<int32_t>(std::min<int64_t>(pixels, 0x7FFF));
}

void CurveScanConvert(const CurveScanParams& p) {
    EdgeListHeader* header = p.header;
    if (header == nullptr || p.baseAddress == nullptr) return;
    Converter c;
    uint32_t log2 = 0;
    if (!DepthShift(p.pixelSize, &log2)) return;
    const RectRecord& dest = p.destinationRect;
    if (dest.left >= dest.right || dest.top >= dest.bottom) return;
    c.header = header;
    c.edges = CurveHeaderEdges(header);
    c.head = header->firstEdge;
    c.baseAddress = p.baseAddress;
    c.windingMask = (header->flags & kCurveEdgeFlagWinding) ? 0xFFFF : 1;
    c.inverse = header->fillType == static_cast<uint32_t>(kCurveFillInverseWinding);
    c.rowTop = dest.top;
    c.rowBottom = dest.bottom;
    c.boundsLeft = header->left;
    c.boundsRight = header->right;
    c.boundsTop = header->top;
    c.boundsBottom = header->bottom;
    c.clipLeftPixel = p.clipLeft;

    SpanContext& ctx = c.ctx;
    ctx.bounds = header;
    ctx.skipEvenRows = p.skipEvenRows;
    ctx.skipOddRows = p.skipOddRows;
    ctx.pixelFormat = p.pixelFormat;
    ctx.rowBytes = p.rowBytes;
    ctx.pixelSize = p.pixelSize;
    ctx.bitsPerPixel = p.pixelSize;
    ctx.log2BitsPerPixel = log2;
    ctx.pixelsPerWord = 32 >> log2;
    ctx.deviceColorTable = p.deviceColorTable;
    ctx.deviceColorCount = CurveColorTableCount(p.deviceColorTable);
    ctx.inverseTable = p.inverseTable;
    ctx.clipLeft = dest.left;
    ctx.clipRight = dest.right;
    ctx.transfer = p.transfer;
    ctx.boxLeft = p.pathBounds.left >> 16;
    ctx.boxTop = p.pathBounds.top >> 16;
    ctx.boxRight = p.pathBounds.right >> 16;
    ctx.boxBottom = p.pathBounds.bottom >> 16;
    ctx.centerX = p.centerX;
    ctx.centerY = p.centerY;
    ctx.gradientType = p.gradientType;
    ctx.row = c.head != kCurveNoEdge ? FirstCentreRow(c.edges[c.head].top) : dest.top;

    if (p.colorTransform != nullptr && p.transfer != nullptr) {
        uint32_t flags;
        // The flags follow the 320-byte block and are read in native byte order; without bit 0x20
        // the context keeps a null transform.
        std::memcpy(&flags, p.colorTransform + 320, sizeof flags);
        if (flags & 0x20) {
            ctx.colorTransform = p.colorTransform;
            for (auto& entry : ctx.transferCache) entry = CurveTransferCacheEntry{};
            ctx.transferNext = 0;
        }
    }
    float angleOrRadius = 0.0f;
    const uint8_t* ramp = p.rampCount > 0 ? p.ramp : nullptr;
    if (ramp != nullptr) {
        Fixed a = p.angleOrRadius;
        // Values less than 0.5 away from 0 or 180 are moved off them before the subtraction from
        // 180: 0 becomes 0.5 and yields 179.5, while 180 becomes 179.5 and yields 0.5.
        if (p.gradientType == 0) {
            if (static_cast<uint32_t>(a) <= 0x7FFF) {
                a = 0x8000;
            } else if (a > -0x8000 && a <= 0) {
                a = -0x8000;
            } else if (a > 0xB38000 && a < 0xB48000) {
                a = 0xB38000;
            }
            a = CurveWrapSub(0xB40000, a);
        }
        angleOrRadius = static_cast<float>(FixedToDouble(a));
    }
    CurveSelectSpanFiller(p.gradientType, &ctx, p.pixelValue, (header->flags & kCurveEdgeFlagAntiAlias) != 0, ramp,
                          p.rampCount, angleOrRadius, p.baseAddress);
    if (ctx.filler == nullptr) return;
    c.Run();
    header->firstEdge = kCurveNoEdge;
}
