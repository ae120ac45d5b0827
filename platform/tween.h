// Framework tween services: a tween made from a tween atom ('twen' with its
// 'twnt' value type and 'data'), run at an offset into its duration, and
// disposed of.
//
// The framework computes the twelve value types below itself. A tween of
// any other type is handed to the tweener component registered as
// ('twen', that type), which the services open at TweenNew and drive with
// the three tweener requests.
#pragma once

#include "platform/atoms.h"
#include "platform/components.h"

// A tween: a 32-bit token of the framework's, 0 = none.
enum class Tween : uint32_t { None = 0 };
constexpr uint32_t TokenValue(Tween t) { return static_cast<uint32_t>(t); }

using TimeValue = int32_t;

// Value types of the framework's own tweens.
enum TweenValueType : uint32_t {
    kTweenTypeShort = 1,          // one i16
    kTweenTypeLong = 2,           // one i32
    kTweenTypeFixed = 3,          // one Fixed
    kTweenTypePoint = 4,          // two i16
    kTweenTypeRect = 5,           // four i16
    kTweenTypeRegion = 6,         // u16 byte size, then i16 words
    kTweenTypeMatrix = 7,         // TransformMatrix, 36 bytes
    kTweenTypeRgbColor = 8,       // three u16
    kTweenType8Bytes = 9,         // an 8-byte value
    kTweenTypeFloat = 10,         // stored as a u32 integer, handed out as a 32-bit float
    kTweenType64Bits = 11,        // one i64
    kTweenTypeTwoLongs = 12,      // two i32
};

inline constexpr OSType kTweenAtomType = FourCharCode("twen");
inline constexpr OSType kTweenTypeAtomType = FourCharCode("twnt");
inline constexpr OSType kTweenDataAtomType = FourCharCode("data");
inline constexpr OSType kTweenerComponentType = FourCharCode("twen");

struct TweenEvalRecord;

// Receives a tween's value, valid only during the call; tweeners pass
// (record, value, size, 1, 0, 0, 0, 0) and ignore the answer.
using TweenOutputProc = OSErr (*)(TweenEvalRecord* record, const void* value, uint32_t size, uint32_t seed,
                                  Handle description, void* completion, uintptr_t reserved1, uintptr_t reserved2);

// The record a tweener's run request carries.
struct TweenEvalRecord {
    uint32_t version;             // 0x00: 1, or 2 with the flags byte
    uint8_t reserved4[12];        // 0x04
    Fixed position;               // 0x10: 0 at the start, 1.0 at the end
    TweenOutputProc outputProc;   // 0x14
    uintptr_t callerWords[2];     // 0x18, 0x1C: the caller's own (kept as given)
    uint8_t reserved20[4];        // 0x20
    uint8_t flags;                // 0x24 (version 2): bit 0 asks for the change from the previous value
};
inline constexpr uint8_t kTweenFlagWantsChange = 0x1;

// Requests of the tweener protocol.
enum : int16_t {
    TweenerRequestSetUp = 1,   // (container, 'twen' atom, 'data' atom)
    TweenerRequestRun = 2,     // (TweenEvalRecord*)
    TweenerRequestReset = 3,
};

// Our codes for what the framework leaves open.
inline constexpr OSErr ErrBadTween = -3200;          // unknown or disposed tween token
inline constexpr OSErr ErrTweenDataBad = -3201;      // 'twnt' or 'data' missing, or 'data' of the wrong size

// Makes a tween from a 'twen' atom of the container, to run over duration
// (offsets 0 .. duration). Framework types keep their start and end values
// (converted to host order); a tweener keeps what its set-up takes, so the
// container may go away afterwards. *outTween is None on failure.
OSErr TweenNew(Tween* outTween, AtomContainer container, Atom tweenAtom, TimeValue duration);

// Runs the tween at offset: the position is offset / duration as a Fixed,
// kept within 0 .. 1.0. The value goes into valueHandle (resized to the
// value) when one is given, its size into *outSize when given, and to proc
// with record when a procedure is given; record's position and procedure
// are filled in, its other words kept. Framework types interpolate each
// component linearly: start + (end - start) x position, rounded to nearest.
OSErr TweenRun(Tween tween, TimeValue offset, Handle valueHandle, Size* outSize, TweenOutputProc proc,
               TweenEvalRecord* record);

// Resets and closes the tweener, if any, and forgets the tween; None is accepted.
OSErr TweenDispose(Tween tween);
