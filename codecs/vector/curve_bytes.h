// Big-endian reads and writes of the vector formats' fields.
#pragma once

#include <cstdint>

// Converts between big-endian bytes and 16- or 32-bit values one byte at a time, so neither the
// pointer's alignment nor the host's byte order matters. Nothing checks lengths: the caller must
// have 2 or 4 bytes there.
inline uint32_t CurveReadU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline int32_t CurveReadI32(const uint8_t* p) { return static_cast<int32_t>(CurveReadU32(p)); }
inline uint16_t CurveReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline void CurveWriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void CurveWriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
