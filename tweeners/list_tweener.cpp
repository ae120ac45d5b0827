// The list tweener: steps through a list of values. Its data atom holds a
// 'type' child (the element atoms' type), a 'daty' child (their value type)
// and the element atoms; at a position p it hands out, in host byte order,
// the element that p falls in.
#include <cstring>

#include "frame/frame_values.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "tweeners/tweener_protocol.h"

namespace {

using namespace frame;

constexpr AtomType kListDataType = FourCharCode("data");
constexpr AtomType kElementTypeType = FourCharCode("type");
constexpr AtomType kValueTypeType = FourCharCode("daty");

struct ListTweenState {
    AtomContainer copy;       // the private copy of the data atom, locked until reset
    Fixed countFixed;         // the element count as Fixed
    int32_t count;
    Atom dataAtom;            // 'data' inside the copy
    AtomType elementType;
    uint32_t valueType;
    OSType subtype;
};

ComponentResult ListReset(ListTweenState* s) {
    if (s == nullptr) return noErr;
    if (s->copy != nullptr) {
        AtomContainerUnlock(s->copy);
        AtomContainerFree(s->copy);
    }
    s->copy = nullptr;
    s->countFixed = 0;
    s->count = 0;
    s->dataAtom = 0;
    s->elementType = 0;
    return noErr;
}

ComponentResult ListOpen(void*, ComponentInstance self) {
    auto* s = static_cast<ListTweenState*>(PtrAllocClear(sizeof(ListTweenState)));
    if (s == nullptr) return MemLastError();
    ComponentSetStorage(self, s);
    s->subtype = tweener::OwnSubtype(self);
    return noErr;
}

ComponentResult ListClose(ListTweenState* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    ListReset(s);
    PtrFree(s);
    return noErr;
}

OSErr ReadWord(AtomContainer container, Atom parent, AtomType type, uint32_t* out) {
    const Atom atom = AtomFindChildByIndex(container, parent, type, 1, nullptr);
    if (atom == 0) return static_cast<OSErr>(ErrBadParameter);
    uint8_t bytes[4];
    if (OSErr err = AtomCopyDataRange(container, atom, 0, 4, bytes, nullptr); err != noErr) return err;
    *out = LoadBigEndian32(bytes);
    return noErr;
}

ComponentResult ListSetUp(ListTweenState* s, AtomContainer container, Atom, Atom dataAtom) {
    // A second set up starts afresh rather than losing the first copy.
    ListReset(s);
    if (OSErr err = AtomCopyToNewContainer(container, dataAtom, &s->copy); err != noErr) {
        s->copy = nullptr;
        return err;
    }
    AtomContainerLock(s->copy);
    s->dataAtom = AtomFindChildByIndex(s->copy, kAtomRoot, kListDataType, 1, nullptr);
    if (s->dataAtom == 0) return ErrBadParameter;
    uint32_t elementType = 0;
    if (OSErr err = ReadWord(s->copy, s->dataAtom, kElementTypeType, &elementType); err != noErr) return err;
    if (OSErr err = ReadWord(s->copy, s->dataAtom, kValueTypeType, &s->valueType); err != noErr) return err;
    s->elementType = elementType;
    s->count = AtomCountChildrenOfType(s->copy, s->dataAtom, s->elementType);
    // A parent holds at most 32767 children, so the count fits a Fixed.
    s->countFixed = static_cast<Fixed>(static_cast<uint32_t>(s->count) << 16);
    return noErr;
}

// The element a position falls in: the integer part of position x count,
// one more when any of fraction bits 1 to 15 are set; 0 counts as 1.
int32_t ElementIndex(Fixed position, Fixed countFixed) {
    const Fixed x = FixedMultiply(position, countFixed);
    int32_t index = x >> 16;
    if ((x & 0xFFFE) != 0) ++index;
    return index == 0 ? 1 : index;
}

ComponentResult ListRun(ListTweenState* s, TweenEvalRecord* record) {
    if (record == nullptr) return ErrBadParameter;
    const int32_t index = ElementIndex(record->position, s->countFixed);
    // Atoms are indexed by 16 bits; an index beyond names no element.
    const Atom element = index >= 1 && index <= INT16_MAX
                             ? AtomFindChildByIndex(s->copy, s->dataAtom, s->elementType, static_cast<int16_t>(index),
                                                    nullptr)
                             : 0;
    if (s->copy == nullptr || element == 0) return ErrAtomNotFound;
    Size size = 0;
    Ptr data = nullptr;
    if (OSErr err = AtomGetDataPointer(s->copy, element, &size, &data); err != noErr) return err;
    // The conversion works in place on a buffer of the element's size: an
    // element too short for one value of its type is refused rather than
    // converted past its end.
    const uint32_t needed = tweener::ValueTypeMinimumSize(s->valueType);
    if (needed == 0 || static_cast<uint32_t>(size) < needed) return ErrBadParameter;
    auto* buffer = static_cast<uint8_t*>(PtrAlloc(size));
    if (buffer == nullptr) return MemLastError();
    std::memcpy(buffer, data, static_cast<size_t>(size));
    const OSErr err = tweener::ConvertValueToHost(s->valueType, buffer, static_cast<uint32_t>(size));
    if (err == noErr) tweener::HandOut(record, buffer, static_cast<uint32_t>(size));
    PtrFree(buffer);
    return err;
}

constexpr RequestRange kListRanges[] = {
    {tweener::kRangeEntries, tweener::kRangeEntriesOf<&ListSetUp, &ListRun, &ListReset>.data()},
};
constexpr ComponentFrame kListFrame{tweener::kNegativeEntries<&ListOpen, &ListClose>.data(), 4, kListRanges, 1, 8,
                                    DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("ListTweenComponentDispatch"), kListFrame));

}  // namespace

VMK_EXPORT ComponentResult ListTweenComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kListFrame, params, storage);
}
