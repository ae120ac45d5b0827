// Byte-order conversions of the framework: big-endian stored values to host
// order and back (each conversion is its own inverse).
#pragma once

#include "platform/geometry.h"

uint16_t ByteSwap16(uint16_t value);
uint32_t ByteSwap32(uint32_t value);
uint64_t ByteSwap64(uint64_t value);

// An 8-byte value in place: all eight bytes reversed.
void ByteSwap8ByteValue(void* value);

// Each of the nine 32-bit entries of the matrix in place.
void ByteSwapMatrix(TransformMatrix* matrix);
