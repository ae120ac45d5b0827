// The modifier input protocol as both sides read it: a receiving track's
// input table ('in' atoms named by input index, with the kind of value, the
// object it is for and the tween that feeds it), the checks a receiver
// makes of a deliver-input request before it uses the value, and the
// completion it calls when it is done with one.
//
// Shared by the tween media handler (the sender) and any media handler that
// takes modifier input (the receiver).
#pragma once

#include "platform/media_handlers.h"

namespace modifier_input {

// The most inputs a receiver keeps (its count is 16-bit).
inline constexpr int32_t kMaxInputIndex = 32767;

// What an 'in' atom says about one input.
struct InputEntry {
    uint32_t kind = 0;       // 'ty'
    uint32_t target = 0;     // 'obid' (the sprite ID), or for 'vide' the type-100 image index
    bool hasTarget = false;
    int32_t tweenId = 1;     // 'subi', 1 without one
};

// The tween ID of an 'in' atom: its 'subi', 1 without one; -50 for a
// 'subi' that is not 4 bytes.
OSErr ReadTweenId(AtomContainer table, Atom input, int32_t* outTweenId);

// The entry of input `index`: ErrAtomNotFound without an 'in' atom of that
// ID or without its 'ty'; -50 for a child of the wrong size.
OSErr ReadInputEntry(AtomContainer table, int32_t index, InputEntry* out);

// A deliver-input request's index: -50 for 0, a negative one, or one above
// kMaxInputIndex (an index counts from 1 and names entry index - 1).
ComponentResult CheckInputIndex(int32_t index);

// Bytes a value of the kind must have (36 for a matrix, 10 for a graphics
// mode, 2 for the 16-bit kinds, 4 for an event); 0 for kinds whose size the
// receiver does not read itself.
uint32_t StoredValueSize(uint32_t kind);
// -50 when a value is shorter than its kind needs.
ComponentResult CheckValueSize(uint32_t kind, uint32_t size);

// The receiver is done with a value: completion(0, 3, reference), when given.
void CompleteInput(const InputCompletion* completion);

}  // namespace modifier_input
