// The multi-matrix tweener: combines matrix tweens. Its data atom holds
// nested 'twen' atoms, each made into a tween by the framework; a run
// evaluates them all at the same position and concatenates the matrices
// they yield, in order (a later matrix acts after an earlier one).
#include <cstring>

#include "frame/frame_values.h"
#include "platform/geometry.h"
#include "platform/memory.h"
#include "tweeners/tweener_protocol.h"

namespace {

using namespace frame;

constexpr AtomType kMultiDataType = FourCharCode("data");
// The nested tweens run over positions 0 .. 1.0 as offsets, so a nested
// position is the outer one.
constexpr TimeValue kNestedDuration = 0x10000;

struct MultiMatrixTweenState {
    AtomContainer copy;     // the private copy of the data atom
    int16_t count;          // nested tweens
    Handle tweens;          // count Tween tokens, zeroed
    Handle value;           // what a nested run writes
    OSType subtype;
};

ComponentResult MultiReset(MultiMatrixTweenState* s) {
    if (s == nullptr) return noErr;
    // The tweens go before the copy they were made from.
    if (s->tweens != nullptr) {
        const Size slots = HandleGetSize(s->tweens) / static_cast<Size>(sizeof(Tween));
        for (Size i = 0; i < slots; ++i) {
            Tween t;
            std::memcpy(&t, *s->tweens + i * sizeof(Tween), sizeof t);
            TweenDispose(t);
        }
        HandleFree(s->tweens);
        s->tweens = nullptr;
    }
    AtomContainerFree(s->copy);
    s->copy = nullptr;
    HandleFree(s->value);
    s->value = nullptr;
    s->count = 0;
    return noErr;
}

ComponentResult MultiOpen(void*, ComponentInstance self) {
    auto* s = static_cast<MultiMatrixTweenState*>(PtrAllocClear(sizeof(MultiMatrixTweenState)));
    if (s == nullptr) return MemLastError();
    ComponentSetStorage(self, s);
    s->subtype = tweener::OwnSubtype(self);
    return noErr;
}

ComponentResult MultiClose(MultiMatrixTweenState* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    MultiReset(s);
    PtrFree(s);
    return noErr;
}

ComponentResult MultiSetUp(MultiMatrixTweenState* s, AtomContainer container, Atom, Atom dataAtom) {
    MultiReset(s);
    if (OSErr err = AtomCopyToNewContainer(container, dataAtom, &s->copy); err != noErr) {
        s->copy = nullptr;
        MultiReset(s);
        return err;
    }
    const Atom data = AtomFindChildByIndex(s->copy, kAtomRoot, kMultiDataType, 1, nullptr);
    if (data == 0) {
        MultiReset(s);
        return ErrBadParameter;
    }
    const int16_t count = AtomCountChildrenOfType(s->copy, data, kTweenAtomType);
    s->tweens = HandleAllocClear(static_cast<Size>(count * sizeof(Tween)));
    s->value = HandleAlloc(0);
    if (s->tweens == nullptr || s->value == nullptr) {
        MultiReset(s);
        return ErrOutOfMemory;
    }
    s->count = count;
    for (int16_t i = 1; i <= count; ++i) {
        const Atom child = AtomFindChildByIndex(s->copy, data, kTweenAtomType, i, nullptr);
        Tween t = Tween::None;
        if (OSErr err = TweenNew(&t, s->copy, child, kNestedDuration); err != noErr) {
            MultiReset(s);
            return err;
        }
        std::memcpy(*s->tweens + (i - 1) * sizeof(Tween), &t, sizeof t);
    }
    return noErr;
}

ComponentResult MultiRun(MultiMatrixTweenState* s, TweenEvalRecord* record) {
    if (record == nullptr) return ErrBadParameter;
    if (record->version == 2 && (record->flags & kTweenFlagWantsChange) != 0) return ErrCodecUnimplemented;
    TransformMatrix m;
    MatrixSetIdentity(&m);
    for (int16_t i = 0; i < s->count; ++i) {
        Tween t;
        std::memcpy(&t, *s->tweens + i * sizeof(Tween), sizeof t);
        // A nested run that fails reports no size; the size of the run
        // before must not make its matrix count twice.
        Size size = 0;
        TweenRun(t, record->position, s->value, &size, nullptr, nullptr);
        if (size == static_cast<Size>(sizeof(TransformMatrix)) && HandleGetSize(s->value) >= size) {
            HandleLock(s->value);
            TransformMatrix nested;
            std::memcpy(&nested, *s->value, sizeof nested);
            MatrixConcat(&m, &nested, &m);
            HandleUnlock(s->value);
        }
    }
    tweener::HandOut(record, &m, sizeof m);
    return noErr;
}

constexpr RequestRange kMultiRanges[] = {
    {tweener::kRangeEntries, tweener::kRangeEntriesOf<&MultiSetUp, &MultiRun, &MultiReset>.data()},
};
constexpr ComponentFrame kMultiFrame{tweener::kNegativeEntries<&MultiOpen, &MultiClose>.data(), 4, kMultiRanges, 1,
                                     8, DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("MultiMatrixTweenComponentDispatch"), kMultiFrame));

}  // namespace

VMK_EXPORT ComponentResult MultiMatrixTweenComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kMultiFrame, params, storage);
}
