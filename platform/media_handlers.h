// Media-handler requests: what the framework sends a track's media handler
// (initialise, idle, enable, rates and ranges, features, names, the
// descriptions' byte order), what a media handler sends the generic media
// handler it builds on (capabilities, lent samples), and the modifier input
// that one track's handler hands another's (deliver, queue, flush).
#pragma once

#include "platform/atoms.h"
#include "platform/components.h"
#include "platform/geometry.h"
#include "platform/idle_scheduler.h"
#include "platform/imaging.h"
#include "platform/movies.h"
#include "platform/tween.h"

inline constexpr OSType kMediaHandlerType = FourCharCode("mhlr");
inline constexpr OSType kGenericMediaHandlerSubType = FourCharCode("gnrc");
inline constexpr OSType kTweenMediaHandlerSubType = FourCharCode("twen");

enum : int16_t {
    MediaRequestReevaluate = 0x41,
    MediaRequestQueryFeature = 0x5C,
    MediaRequestInitialize = 0x501,
    MediaRequestSetCapabilities = 0x502,
    MediaRequestIdle = 0x503,
    MediaRequestEnable = 0x506,
    MediaRequestSetPlayRate = 0x507,
    MediaRequestGetIdleStatus = 0x508,
    MediaRequestContentChanged = 0x509,
    MediaRequestSetDestination = 0x50C,
    MediaRequestSetSize = 0x50D,
    MediaRequestSetClipRegion = 0x50E,
    MediaRequestSetTrackMatrix = 0x50F,
    MediaRequestGetStatusFlags = 0x510,
    MediaRequestSetDrawMode = 0x511,
    MediaRequestHasFeature = 0x51A,
    MediaRequestSetModeFlags = 0x51C,
    MediaRequestGetHandlerName = 0x51D,
    MediaRequestSetPlayRange = 0x520,
    MediaRequestRedrawRegion = 0x521,
    MediaRequestNextStep = 0x522,
    MediaRequestDeliverInput = 0x523,
    MediaRequestTrackLinksChanged = 0x525,
    MediaRequestLendSample = 0x526,
    MediaRequestReturnSample = 0x527,
    MediaRequestPropertiesChanged = 0x528,
    MediaRequestSetInputTable = 0x529,
    MediaRequestCompareSettings = 0x52D,
    MediaRequestSwapDescription = 0x53E,
    MediaRequestSwapDescriptionBack = 0x53F,
    MediaRequestQueueInput = 0x540,
    MediaRequestFlushInput = 0x541,
    MediaRequestGetIdleScheduler = 0x56C,
    MediaRequestSetIdleScheduler = 0x56D,
};

// In-flags of the idle request.
inline constexpr uint32_t kMediaIdleDrawThroughMatrix = 0x04;
inline constexpr uint32_t kMediaIdleInvalidateAll = 0x08;
inline constexpr uint32_t kMediaIdleJustBeforeEnd = 0x10;   // the time just before the play range's end
inline constexpr uint32_t kMediaIdleUpdateOnly = 0x20;
// Out-flags of the idle request.
inline constexpr uint32_t kMediaIdleDrew = 0x01;
inline constexpr uint32_t kMediaIdleWantsMore = 0x04;

// Flag of the next-step request: the time itself may be the answer.
inline constexpr int16_t kMediaNextStepTimeQualifies = 0x4000;

// Features and properties.
inline constexpr OSType kMediaFeatureAlwaysSynchronous = FourCharCode("alsy");
inline constexpr OSType kMediaFeatureStep = FourCharCode("step");
inline constexpr OSType kMediaPropertyClass = FourCharCode("mhlr");
inline constexpr OSType kMediaPropertyTweenInput = FourCharCode("twee");   // u8: takes queued tween input

// What the framework hands a media handler at initialise (host order; the
// framework's 32-bit words widened where they hold a pointer, field order
// kept).
struct MediaInitRecord {
    uint16_t reserved0;
    Movie movie;                  // +2
    Track track;                  // +6
    Media media;                  // +10
    uint8_t reserved14[24];
    TimeBase timeBase;            // +38: the movie's time base
    uint16_t reserved42;
    Fixed width;                  // +44
    Fixed height;                 // +48
    TransformMatrix matrix;       // +52: the track's matrix
    uint32_t port;                // +88: the destination port (a token)
    uint32_t device;              // +92: the destination device (a token)
    uint32_t reserved96;
    AtomContainer inputTable;     // +100: the track's input table, not the handler's to free
};

// ---- Modifier input --------------------------------------------------------------

// Called by the receiver as proc(0, 3, refcon) once it no longer needs a value.
using InputCompletionProc = ComponentResult (*)(uintptr_t zero, int32_t three, void* refcon);
struct InputCompletion {
    InputCompletionProc proc;
    void* refcon;
};
inline constexpr int32_t kInputCompletionDone = 3;

// The value pointer of a deliver-input request: a value, none (the input has
// no value any more), or nothing to do.
inline const void* const kInputValueNone = nullptr;
inline const void* const kInputValueNothing = reinterpret_cast<const void*>(~uintptr_t{0});

// One tween queued for a target (28 bytes, host order).
struct QueuedInputRecord {
    Tween tween;                 // +0: made with TweenNew
    int32_t sampleStart;         // +4: the tween sample's start, movie time
    int32_t sampleEnd;           // +8: its end, movie time
    int32_t tweenStart;          // +12: the tween's start, movie time
    int32_t tweenEnd;            // +16: its end, movie time
    int32_t startInSample;       // +20: the tween's start within the sample, media units
    int32_t endInSample;         // +24: its end within the sample, media units
};
static_assert(sizeof(QueuedInputRecord) == 28);

// Receiver's input table: root 'in' atoms, ID = input index.
inline constexpr AtomType kInputAtomType = 0x696E;             // 'in'
inline constexpr AtomType kInputKindAtomType = 0x7479;         // 'ty': big-endian kind
inline constexpr AtomType kInputObjectAtomType = FourCharCode("obid");
inline constexpr AtomType kInputImageIndexAtomType = 100;
inline constexpr AtomType kInputTweenIdAtomType = FourCharCode("subi");
inline constexpr OSType kTrackReferenceModifier = FourCharCode("ssrc");

// Kinds of input value.
enum InputValueKind : uint32_t {
    kInputKindMatrix = 6,          // TransformMatrix, 36 bytes
    kInputKindGraphicsMode = 7,    // u32 mode, op colour 3 x u16
    kInputKindImageIndex = 11,     // i16
    kInputKindLayer = 12,          // i16
    kInputKindVisibility = 13,     // the value's first byte
    kInputKindHitTestable = 15,    // i16
    kInputKindEvent = FourCharCode("evnt"),
    kInputKindVideo = FourCharCode("vide"),
};

// ---- Senders ---------------------------------------------------------------------

inline ComponentResult MediaHandlerInitialize(ComponentInstance h, MediaInitRecord* record) {
    return ComponentSendRequest(h, MediaRequestInitialize, record);
}
inline ComponentResult MediaHandlerSetCapabilities(ComponentInstance h, uint32_t bits, uint32_t mask) {
    return ComponentSendRequest(h, MediaRequestSetCapabilities, bits, mask);
}
inline ComponentResult MediaHandlerIdle(ComponentInstance h, TimeValue time, uint32_t inFlags, uint32_t* outFlags,
                                        const TimeValueRecord* timeRecord) {
    return ComponentSendRequest(h, MediaRequestIdle, time, inFlags, outFlags, timeRecord);
}
inline ComponentResult MediaHandlerEnable(ComponentInstance h, uint8_t enable) {
    return ComponentSendRequest(h, MediaRequestEnable, enable);
}
inline ComponentResult MediaHandlerSetPlayRate(ComponentInstance h, Fixed rate) {
    return ComponentSendRequest(h, MediaRequestSetPlayRate, rate);
}
inline ComponentResult MediaHandlerContentChanged(ComponentInstance h) {
    return ComponentSendRequest(h, MediaRequestContentChanged);
}
inline ComponentResult MediaHandlerSetDrawMode(ComponentInstance h, int32_t mode, const RGBColorRecord* opColor) {
    return ComponentSendRequest(h, MediaRequestSetDrawMode, mode, opColor);
}
inline ComponentResult MediaHandlerHasFeature(ComponentInstance h, OSType feature, uint8_t* outHas) {
    return ComponentSendRequest(h, MediaRequestHasFeature, feature, outHas);
}
inline ComponentResult MediaHandlerQueryFeature(ComponentInstance h, OSType feature, uint32_t word, uint8_t* out) {
    return ComponentSendRequest(h, MediaRequestQueryFeature, feature, word, out);
}
inline ComponentResult MediaHandlerGetHandlerName(ComponentInstance h, uint8_t* outName, uint32_t word,
                                                  int32_t* outNumber) {
    return ComponentSendRequest(h, MediaRequestGetHandlerName, outName, word, outNumber);
}
inline ComponentResult MediaHandlerSetPlayRange(ComponentInstance h, TimeValue start, TimeValue duration) {
    return ComponentSendRequest(h, MediaRequestSetPlayRange, start, duration);
}
inline ComponentResult MediaHandlerNextStep(ComponentInstance h, int16_t flags, TimeValue time, TimeValue* outTime,
                                            Fixed rate) {
    return ComponentSendRequest(h, MediaRequestNextStep, flags, time, outTime, rate);
}
inline ComponentResult MediaHandlerTrackLinksChanged(ComponentInstance h) {
    return ComponentSendRequest(h, MediaRequestTrackLinksChanged);
}
inline ComponentResult MediaHandlerSwapDescription(ComponentInstance h, Handle description) {
    return ComponentSendRequest(h, MediaRequestSwapDescription, description);
}
inline ComponentResult MediaHandlerSetIdleScheduler(ComponentInstance h, IdleScheduler scheduler) {
    return ComponentSendRequest(h, MediaRequestSetIdleScheduler, scheduler);
}
inline ComponentResult MediaHandlerGetIdleScheduler(ComponentInstance h, IdleScheduler* outScheduler) {
    return ComponentSendRequest(h, MediaRequestGetIdleScheduler, outScheduler);
}
// Lends the bytes of sample `number` (from 1): the pointer stays valid until
// the sample is returned as often as it was lent.
inline ComponentResult MediaHandlerLendSample(ComponentInstance h, int32_t number, Ptr* outData, Size* outSize,
                                              int32_t* outDescriptionIndex) {
    return ComponentSendRequest(h, MediaRequestLendSample, number, outData, outSize, outDescriptionIndex);
}
inline ComponentResult MediaHandlerReturnSample(ComponentInstance h, int32_t number) {
    return ComponentSendRequest(h, MediaRequestReturnSample, number);
}
inline ComponentResult MediaHandlerDeliverInput(ComponentInstance h, int32_t inputIndex, uint32_t seed,
                                                Handle description, const void* value, uint32_t size,
                                                const InputCompletion* completion, uintptr_t reserved1,
                                                uintptr_t reserved2) {
    return ComponentSendRequest(h, MediaRequestDeliverInput, inputIndex, seed, description, value, size, completion,
                                reserved1, reserved2);
}
inline ComponentResult MediaHandlerQueueInput(ComponentInstance h, int32_t inputIndex,
                                              const QueuedInputRecord* record, const InputCompletion* completion) {
    return ComponentSendRequest(h, MediaRequestQueueInput, inputIndex, uintptr_t{0}, uintptr_t{0}, record,
                                uint32_t{sizeof(QueuedInputRecord)}, completion, uintptr_t{0}, uintptr_t{0},
                                uintptr_t{0});
}
inline ComponentResult MediaHandlerFlushInput(ComponentInstance h, int32_t inputIndex) {
    return ComponentSendRequest(h, MediaRequestFlushInput, inputIndex);
}
