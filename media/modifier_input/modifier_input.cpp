/*
 * Reads one input's entry from a receiving track's input table and checks what a sender delivers
 * for it. ReadInputEntry finds the input by ID, then takes its kind, its target and its tween ID
 * as big-endian words through ReadWord, which reports a missing child separately from an
 * unreadable one. The checks hold no state, and a receiver calls CompleteInput once it has
 * finished with a value.
 */
#include "media/modifier_input/modifier_input.h"

#include "common/byte_order.h"

namespace modifier_input {
namespace {

// A child leaf of exactly 4 bytes: *found false without one.
OSErr ReadWord(AtomContainer table, Atom parent, AtomType type, uint32_t* out, bool* found) {
    *found = false;
    const Atom atom = AtomFindChildByIndex(table, parent, type, 1, nullptr);
    if (atom == 0) return 0;
    uint8_t word[4];
    if (AtomCopyDataRange(table, atom, 0, 4, word, nullptr) != 0) return static_cast<OSErr>(ErrBadParameter);
    *out = LoadBigEndian32(word);
    *found = true;
    return 0;
}

}  // namespace

OSErr ReadTweenId(AtomContainer table, Atom input, int32_t* outTweenId) {
    uint32_t id = 1;
    bool found = false;
    if (OSErr e = ReadWord(table, input, kInputTweenIdAtomType, &id, &found); e != 0) return e;
    *outTweenId = found ? static_cast<int32_t>(id) : 1;
    return 0;
}

OSErr ReadInputEntry(AtomContainer table, int32_t index, InputEntry* out) {
    if (out == nullptr) return static_cast<OSErr>(ErrBadParameter);
    const Atom input = AtomFindChildByID(table, kAtomRoot, kInputAtomType, index, nullptr);
    if (input == 0) return static_cast<OSErr>(ErrAtomNotFound);
    InputEntry entry;
    bool found = false;
    if (OSErr e = ReadWord(table, input, kInputKindAtomType, &entry.kind, &found); e != 0) return e;
    if (!found) return static_cast<OSErr>(ErrAtomNotFound);
    // The kind decides which child names the target, so it has to be read first; a missing target
    // is no error and just leaves hasTarget false.
    const AtomType targetType = entry.kind == kInputKindVideo ? kInputImageIndexAtomType : kInputObjectAtomType;
    if (OSErr e = ReadWord(table, input, targetType, &entry.target, &entry.hasTarget); e != 0) return e;
    if (OSErr e = ReadTweenId(table, input, &entry.tweenId); e != 0) return e;
    *out = entry;
    return 0;
}

ComponentResult CheckInputIndex(int32_t index) {
    return index <= 0 || index > kMaxInputIndex ? ErrBadParameter : noErr;
}

uint32_t StoredValueSize(uint32_t kind) {
    switch (kind) {
        case kInputKindMatrix: return 36;
        case kInputKindGraphicsMode: return 10;
        case kInputKindImageIndex:
        case kInputKindLayer:
        case kInputKindVisibility:
        case kInputKindHitTestable: return 2;
        case kInputKindEvent: return 4;
        default: return 0;
    }
}

ComponentResult CheckValueSize(uint32_t kind, uint32_t size) {
    // A longer value passes, and kinds with a stored size of 0 accept any size: a matrix of 35
    // bytes fails, 36 or 40 pass.
    return size < StoredValueSize(kind) ? ErrBadParameter : noErr;
}

void CompleteInput(const InputCompletion* completion) {
    if (completion != nullptr && completion->proc != nullptr) {
        completion->proc(0, kInputCompletionDone, completion->refcon);
    }
}

}  // namespace modifier_input
