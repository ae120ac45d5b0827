// Loads and stores of 16-, 24- and 32-bit fields at any address, in a stated
// byte order: big-endian (frames, atoms, path records), little-endian (the
// framework's records, file headers) or the machine's own (tables the
// framework builds in memory). Every byte format of the library is read and
// written through these, never by casting a struct over its bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline uint16_t SwapBytes16(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }
inline uint32_t SwapBytes32(uint32_t v) { return __builtin_bswap32(v); }

// ---- Big-endian -------------------------------------------------------------

inline uint16_t LoadBigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBigEndian24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
}
inline uint32_t LoadBigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline int16_t LoadBigEndianSigned16(const uint8_t* p) { return static_cast<int16_t>(LoadBigEndian16(p)); }
inline int32_t LoadBigEndianSigned32(const uint8_t* p) { return static_cast<int32_t>(LoadBigEndian32(p)); }

inline void StoreBigEndian16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void StoreBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// ---- Little-endian ------------------------------------------------------------

inline uint16_t LoadLittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLittleEndian32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline int16_t LoadLittleEndianSigned16(const uint8_t* p) { return static_cast<int16_t>(LoadLittleEndian16(p)); }
inline int32_t LoadLittleEndianSigned32(const uint8_t* p) { return static_cast<int32_t>(LoadLittleEndian32(p)); }

inline void StoreLittleEndian16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLittleEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// ---- The machine's own order ---------------------------------------------------

inline uint16_t LoadNative16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t LoadNative32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreNative16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void StoreNative32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// ---- Values kept in memory order ------------------------------------------------
// The 16-bit value whose bytes in memory are v in big- (or little-) endian
// order: a pixel loop computes a pixel once this way and then stores it with
// one plain copy.

inline uint16_t InBigEndianOrder16(uint16_t v) {
    return std::endian::native == std::endian::little ? SwapBytes16(v) : v;
}
inline uint16_t InLittleEndianOrder16(uint16_t v) {
    return std::endian::native == std::endian::little ? v : SwapBytes16(v);
}
