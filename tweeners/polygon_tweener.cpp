// The polygon tweener: distorts a shape. Its data holds three
// quadrilaterals (the shape's own, the one at the start, the one at the
// end); at a position it moves the corners from start to end and hands out
// the perspective matrix that maps the shape's own quadrilateral onto the
// moved one.
#include <cstring>

#include "frame/frame_values.h"
#include "platform/byte_order.h"
#include "platform/fixmath.h"
#include "platform/geometry.h"
#include "platform/memory.h"
#include "tweeners/tweener_protocol.h"

namespace {

using namespace frame;

// Three groups of nine words: a count word (not used), then four corners (x, y).
constexpr int kWords = 27;
constexpr int kGroupWords = 9;
constexpr Size kDataBytes = kWords * 4;

struct PolygonTweenState {
    uint32_t words[kWords];     // the data in host order
    TransformMatrix matrix;     // the output matrix
    OSType subtype;
};

ComponentResult PolygonReset(PolygonTweenState* s) {
    if (s != nullptr) MatrixSetIdentity(&s->matrix);
    return noErr;
}

ComponentResult PolygonOpen(void*, ComponentInstance self) {
    auto* s = static_cast<PolygonTweenState*>(PtrAllocClear(sizeof(PolygonTweenState)));
    if (s == nullptr) return MemLastError();
    ComponentSetStorage(self, s);
    s->subtype = tweener::OwnSubtype(self);
    MatrixSetIdentity(&s->matrix);
    return noErr;
}

ComponentResult PolygonClose(PolygonTweenState* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    PolygonReset(s);
    PtrFree(s);
    return noErr;
}

ComponentResult PolygonSetUp(PolygonTweenState* s, AtomContainer container, Atom, Atom dataAtom) {
    uint8_t bytes[kDataBytes];
    AtomContainerLock(container);
    const OSErr err = AtomCopyDataRange(container, dataAtom, 0, kDataBytes, bytes, nullptr);
    AtomContainerUnlock(container);
    if (err != noErr) return err;
    for (int i = 0; i < kWords; ++i) s->words[i] = LoadBigEndian32(bytes + 4 * i);
    return noErr;
}

void Corners(const uint32_t* group, FixedPointRecord out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = {static_cast<Fixed>(group[1 + 2 * i]), static_cast<Fixed>(group[2 + 2 * i])};
    }
}

ComponentResult PolygonRun(PolygonTweenState* s, TweenEvalRecord* record) {
    if (record == nullptr) return ErrBadParameter;
    FixedPointRecord source[4], start[4], end[4], moved[4];
    Corners(s->words, source);
    Corners(s->words + kGroupWords, start);
    Corners(s->words + 2 * kGroupWords, end);
    // Differences and sums wrap as 32-bit words do.
    auto step = [&](Fixed a, Fixed b) {
        const Fixed delta = static_cast<Fixed>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
        return static_cast<Fixed>(static_cast<uint32_t>(a) +
                                  static_cast<uint32_t>(FixedMultiply(delta, record->position)));
    };
    bool collapsed = true;
    for (int i = 0; i < 4; ++i) {
        moved[i] = {step(start[i].x, end[i].x), step(start[i].y, end[i].y)};
        collapsed = collapsed && moved[i].x == moved[0].x && moved[i].y == moved[0].y;
    }
    // Four corners in one point map nothing; the smallest square at the
    // origin keeps the matrix defined.
    if (collapsed) {
        moved[0] = {0, 0};
        moved[1] = {1, 0};
        moved[2] = {1, 1};
        moved[3] = {0, 1};
    }
    // A quadrilateral that maps onto no matrix leaves the previous one.
    MatrixFromQuadToQuad(source, moved, &s->matrix);
    tweener::HandOut(record, &s->matrix, sizeof s->matrix);
    return noErr;
}

constexpr RequestRange kPolygonRanges[] = {
    {tweener::kRangeEntries, tweener::kRangeEntriesOf<&PolygonSetUp, &PolygonRun, &PolygonReset>.data()},
};
constexpr ComponentFrame kPolygonFrame{tweener::kNegativeEntries<&PolygonOpen, &PolygonClose>.data(), 4,
                                       kPolygonRanges, 1, 8, DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("PolygonTweenComponentDispatch"), kPolygonFrame));

}  // namespace

VMK_EXPORT ComponentResult PolygonTweenComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kPolygonFrame, params, storage);
}
