// The spin tweener: a rotation about the origin whose angle grows with the
// position at a given rate, wrapping every whole turn. Its data holds the
// start angle and the rate, both in turns (Fixed).
#include "frame/frame_values.h"
#include "platform/fixmath.h"
#include "platform/geometry.h"
#include "platform/memory.h"
#include "tweeners/tweener_protocol.h"

namespace {

using namespace frame;

constexpr Fixed k360Degrees = 360 << 16;

struct SpinTweenState {
    Fixed start;      // turns
    Fixed rate;       // turns per unit of position
    uint32_t unused;
    OSType subtype;
};

ComponentResult SpinReset(SpinTweenState* s) {
    if (s != nullptr) s->rate = 0;
    return noErr;
}

ComponentResult SpinOpen(void*, ComponentInstance self) {
    auto* s = static_cast<SpinTweenState*>(PtrAllocClear(sizeof(SpinTweenState)));
    if (s == nullptr) return MemLastError();
    ComponentSetStorage(self, s);
    s->subtype = tweener::OwnSubtype(self);
    return noErr;
}

ComponentResult SpinClose(SpinTweenState* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    SpinReset(s);
    PtrFree(s);
    return noErr;
}

ComponentResult SpinSetUp(SpinTweenState* s, AtomContainer container, Atom, Atom dataAtom) {
    uint8_t bytes[8];
    if (OSErr err = AtomCopyDataRange(container, dataAtom, 0, sizeof bytes, bytes, nullptr); err != noErr) {
        SpinReset(s);
        return err;
    }
    s->start = static_cast<Fixed>(LoadBigEndian32(bytes));
    s->rate = static_cast<Fixed>(LoadBigEndian32(bytes + 4));
    return noErr;
}

ComponentResult SpinRun(SpinTweenState* s, TweenEvalRecord* record) {
    if (record == nullptr) return ErrBadParameter;
    // Only the fraction of a turn counts: 0 <= turns < 1.0.
    const uint32_t sum = static_cast<uint32_t>(s->start) + static_cast<uint32_t>(FixedMultiply(record->position, s->rate));
    const Fixed turns = static_cast<Fixed>(sum & 0xFFFF);
    TransformMatrix m;
    MatrixSetIdentity(&m);
    MatrixRotate(&m, FixedMultiply(turns, k360Degrees), 0, 0);
    tweener::HandOut(record, &m, sizeof m);
    return noErr;
}

constexpr RequestRange kSpinRanges[] = {
    {tweener::kRangeEntries, tweener::kRangeEntriesOf<&SpinSetUp, &SpinRun, &SpinReset>.data()},
};
constexpr ComponentFrame kSpinFrame{tweener::kNegativeEntries<&SpinOpen, &SpinClose>.data(), 4, kSpinRanges, 1, 8,
                                    DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("SpinTweenComponentDispatch"), kSpinFrame));

}  // namespace

VMK_EXPORT ComponentResult SpinTweenComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kSpinFrame, params, storage);
}
