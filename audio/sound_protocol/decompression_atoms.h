// The walk over a 'wave' decompression atom list that every sound
// decompressor of the library shares, and the byte-order helpers the
// decompressors use on atom payloads.
#pragma once

#include <cstddef>
#include <cstdint>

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

inline uint32_t LoadBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t LoadBigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadLittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t LoadLittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline void StoreBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void StoreBigEndian16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void StoreLittleEndian32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void StoreLittleEndian16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace sound
