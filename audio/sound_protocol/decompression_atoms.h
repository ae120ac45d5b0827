// The walk over a 'wave' decompression atom list that every sound
// decompressor of the library shares. Atom payloads are read with the
// byte-order helpers of common/byte_order.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_order.h"
#include "platform/sound.h"

namespace sound {

// The set-info request hands a decompressor nothing but a pointer to the
// list, so the walk also stops at this many bytes: a list is never longer.
inline constexpr size_t kMaxDecompressionAtomListBytes = 65536;

// One atom of the list: its type and payload (the bytes after its header,
// within its own size).
struct DecompressionAtom {
    OSType type;
    const uint8_t* payload;
    uint32_t payloadSize;
};

// Called for every atom but the terminator, in order; a nonzero answer
// stops the walk with that answer.
using DecompressionAtomVisitor = ComponentResult (*)(void* context, const DecompressionAtom& atom);

// Walks the atoms at `list`, reading nothing at or beyond `limit` bytes:
// - an atom whose size is below 8, or whose header or size runs past the
//   limit, stops the walk with ErrBadAtomSize;
// - a 'frma' atom that names another format than `ownFormat` stops it with
//   ErrFormatMismatch; one too short to name a format is handed to the
//   visitor like any other atom, which decides what that means;
// - type 0 ends the list (answer 0).
// A walk that reaches the limit without a terminator answers ErrBadAtomSize.
ComponentResult WalkDecompressionAtoms(const uint8_t* list, size_t limit, OSType ownFormat,
                                       DecompressionAtomVisitor visit, void* context);

}  // namespace sound
