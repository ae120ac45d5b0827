// Reading the path tweener's data: the vector stream that holds the path,
// and the bounds of the path record found in it. Both work on bytes of
// outside data and never read past the length they are given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace tweener {

inline constexpr OSErr ErrBadPathData = -2008;

// Walks the stream's atoms ({u32 big-endian size including the 8-byte
// header, u32 type}, each next atom at the previous one's start + its size)
// to the first 'path' atom and gives its data (after the header) and that
// data's length. -2008 when the stream ends first, or at a 'zero' atom, an
// atom shorter than its header or an atom that runs past the stream.
OSErr FindPathAtom(const uint8_t* stream, size_t length, const uint8_t** pathData, size_t* pathLength);

// Whether the bytes hold a whole path record with at least one contour, the
// first of which has points: contour count, then per contour a point count
// n, (n + 31) / 32 control words and n points of 8 bytes, all within length.
bool PathRecordFits(const uint8_t* path, size_t length);

}  // namespace tweener
