// Basic types shared by the library and the framework services it calls.
//
// The framework is a 32-bit system; we run natively on LP64. Numbers keep
// their widths; pointers, handles and procedures are pointer-sized. Opaque
// framework objects (components, instances) are 32-bit tokens issued by the
// platform layer, so they fit the 32-bit words that storage records and
// stored data keep them in, and a stale or forged token is an error rather
// than a crash.
#pragma once

#include <cstddef>
#include <cstdint>

using OSErr = int16_t;             // 16-bit framework result code
using ComponentResult = int32_t;   // 32-bit request result; 16-bit codes sign-extended
using FourCC = uint32_t;           // 'L555' == 0x4C353535, most significant byte first
using OSType = FourCC;
using Size = int32_t;              // byte counts, as the framework keeps them
using Fixed = int32_t;             // signed 16.16
using Fract = int32_t;             // signed 2.30
using Ptr = void*;                 // fixed block
using Handle = uint8_t**;          // relocatable block: *h are the bytes, which may move while unlocked

// Builds a four-character code from its characters, first character in the
// most significant byte.
constexpr FourCC FourCharCode(const char (&s)[5]) {
    return (FourCC(uint8_t(s[0])) << 24) | (FourCC(uint8_t(s[1])) << 16) |
           (FourCC(uint8_t(s[2])) << 8) | FourCC(uint8_t(s[3]));
}

// A registered component and an open instance of one: 32-bit tokens, 0 = none.
enum class Component : uint32_t { None = 0 };
enum class ComponentInstance : uint32_t { None = 0 };

constexpr uint32_t TokenValue(Component c) { return static_cast<uint32_t>(c); }
constexpr uint32_t TokenValue(ComponentInstance c) { return static_cast<uint32_t>(c); }

// Result codes shared by every subsystem.
inline constexpr ComponentResult noErr = 0;
inline constexpr ComponentResult ErrBadParameter = -50;
inline constexpr ComponentResult ErrOutOfMemory = -108;
inline constexpr ComponentResult ErrUnimplementedSelector = static_cast<int32_t>(0x80008002u);
inline constexpr ComponentResult ErrBaseNotOpened = -2004;
inline constexpr ComponentResult ErrAtomNotFound = -2101;
inline constexpr ComponentResult ErrAtomNotLeaf = -2102;
inline constexpr ComponentResult ErrDataNotAvailable = -2149;
inline constexpr ComponentResult ErrUnknownProperty = -2195;
inline constexpr ComponentResult ErrCodecGeneric = -8960;
inline constexpr ComponentResult ErrCodecUnimplemented = -8962;
inline constexpr ComponentResult ErrCodecDataProcFailed = -8966;
inline constexpr ComponentResult ErrCodecBadData = -8969;

// Codes the framework answers that carry no name of the library's own; the
// platform layer chooses them.
inline constexpr ComponentResult ErrBadComponentInstance = -3002;  // unknown, closed or forged instance
inline constexpr OSErr ErrComponentNotFound = -3000;   // nothing registered matches
inline constexpr OSErr ErrResourceNotFound = -192;
inline constexpr OSErr ErrResourceFileNotOpen = -193;
inline constexpr OSErr ErrNoMoreComponents = -3001;    // registry full
