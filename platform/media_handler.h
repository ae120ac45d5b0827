// What a media handler gets from the framework: the initialise record, the
// requests it sends to its base media handler ('mhlr'/'gnrc'), the media's
// property atoms, key-sample search, track flags and display devices, and
// the idle scheduler that decides when the handler next gets time.
#pragma once

#include "platform/atoms.h"
#include "platform/components.h"
#include "platform/geometry.h"
#include "platform/imaging.h"
#include "platform/movies.h"
#include "platform/offscreens.h"

inline constexpr OSType kMediaHandlerType = FourCharCode("mhlr");
inline constexpr OSType kBaseMediaHandlerSubtype = FourCharCode("gnrc");

// Media-handler requests.
enum : int16_t {
    MediaRequestInitialize = 0x501,
    MediaRequestSetCapabilities = 0x502,
    MediaRequestIdle = 0x503,
    MediaRequestEnable = 0x506,
    MediaRequestGetIdleStatus = 0x508,
    MediaRequestSetDestination = 0x50C,
    MediaRequestSetSize = 0x50D,
    MediaRequestSetClipRegion = 0x50E,
    MediaRequestSetTrackMatrix = 0x50F,
    MediaRequestGetStatusFlags = 0x510,
    MediaRequestSetDrawMode = 0x511,
    MediaRequestHasFeature = 0x51A,
    MediaRequestSetModeFlags = 0x51C,
    MediaRequestGetHandlerName = 0x51D,
    MediaRequestRedrawRegion = 0x521,
    MediaRequestDeliverInput = 0x523,
    MediaRequestLendSample = 0x526,
    MediaRequestReturnSample = 0x527,
    MediaRequestPropertiesChanged = 0x528,
    MediaRequestSetInputTable = 0x529,
    MediaRequestCompareSettings = 0x52D,
    MediaRequestSwapDescription = 0x53E,
    MediaRequestSwapDescriptionBack = 0x53F,
    MediaRequestGetSetting = 0x565,
    MediaRequestSetSetting = 0x566,
    MediaRequestGetIdleScheduler = 0x56C,
    MediaRequestSetIdleScheduler = 0x56D,
};

// Idle flags in and out.
enum : uint32_t {
    kMediaIdleInvalidateWorld = 0x08,
    kMediaIdleThroughTrackMatrix = 0x04,
    kMediaIdleTimeFromRecord = 0x10,
    kMediaIdleUpdateOnly = 0x20,
    kMediaIdleNoDraw = 0x800,
    kMediaIdleNoEvents = 0x1000,
    kMediaIdleOutDrew = 0x01,
    kMediaIdleOutAgainNow = 0x04,
    kMediaIdleOutEventsQueued = 0x20,
};

// The initialise record, in the framework's field order with pointer-wide
// object words.
struct MediaInitRecord {
    uint16_t reserved0;
    Movie movie;                 // +2
    Track track;                 // +6
    Media media;                 // +10
    uint8_t reserved1[24];
    TimeBase timeBase;           // +38
    uint16_t reserved2;
    Fixed width;                 // +44
    Fixed height;                // +48
    TransformMatrix matrix;      // +52
    GraphicsPort port;           // +88
    GraphicsDevice device;       // +92
    uint32_t reserved3;
    AtomContainer inputTable;    // +100
};

// ---- Requests to the base media handler ------------------------------------------
inline ComponentResult MediaHandlerInitialize(ComponentInstance base, MediaInitRecord* record) {
    return ComponentSendRequest(base, MediaRequestInitialize, record);
}
inline ComponentResult MediaHandlerSetCapabilities(ComponentInstance base, uint32_t bits, uint32_t mask) {
    return ComponentSendRequest(base, MediaRequestSetCapabilities, bits, mask);
}
inline ComponentResult MediaHandlerSetDrawMode(ComponentInstance base, uint32_t mode, const RGBColorRecord* op) {
    return ComponentSendRequest(base, MediaRequestSetDrawMode, mode, op);
}
inline ComponentResult MediaHandlerHasFeature(ComponentInstance base, OSType feature, uint8_t* outHas) {
    return ComponentSendRequest(base, MediaRequestHasFeature, feature, outHas);
}
// Lends the bytes of sample `number` (from 1): the pointer stays valid and
// the bytes unchanged until the sample is given back.
inline ComponentResult MediaHandlerLendSample(ComponentInstance base, int32_t number, const uint8_t** outData,
                                              uint32_t* outSize, int32_t* outDescriptionIndex) {
    return ComponentSendRequest(base, MediaRequestLendSample, number, outData, outSize, outDescriptionIndex);
}
inline ComponentResult MediaHandlerReturnSample(ComponentInstance base, int32_t number) {
    return ComponentSendRequest(base, MediaRequestReturnSample, number);
}

// ---- Media properties and samples -------------------------------------------------
// A copy of the media's property atom container, which the caller frees;
// *out = 0 when the media has none.
OSErr MediaGetPropertyAtom(Media media, AtomContainer* out);
// Keeps a copy of the container (0 removes it).
OSErr MediaSetPropertyAtom(Media media, AtomContainer container);

inline constexpr int32_t kNextTimeMediaSample = 0x1;
inline constexpr int32_t kNextTimeSyncSample = 0x8;
inline constexpr int32_t kNextTimeEdgeOK = 0x4000;
// With kNextTimeSyncSample and kNextTimeEdgeOK and a negative rate: the start
// of the key sample at or before the time. With kNextTimeMediaSample and a
// positive rate: the start of the sample after the one at the time. -1 when
// there is none.
OSErr MediaNextSampleTime(Media media, int32_t flags, TimeValue time, Fixed rate, TimeValue* outTime,
                          TimeValue* outDuration);
// Whether sample `number` is a key sample.
bool MediaSampleIsKey(Media media, int32_t number);

// ---- Tracks, movies and displays -----------------------------------------------------
void TrackSetFlagsMasked(Track track, uint32_t flags, uint32_t mask);
uint32_t TrackGetFlags(Track track);
// The device the track is shown on and the display's depth.
int16_t TrackGetDisplayDevice(Movie movie, Track track, GraphicsDevice* outDevice);
// A copy of the movie's colour table, or 0.
OSErr MovieGetColorTable(Movie movie, Handle* outTable);
OSErr MovieSetColorTable(Movie movie, Handle table);
// The first of the framework's graphics devices; each links to the next.
GraphicsDevice GraphicsDeviceListFirst();
// The record's time in the new scale (truncated).
void TimeRecordConvertScale(TimeValueRecord* record, TimeScale scale);

// ---- Idle scheduling ------------------------------------------------------------------
enum class IdleScheduler : uint32_t { None = 0 };
void IdleSchedulerSetNever(IdleScheduler scheduler);
void IdleSchedulerSetNow(IdleScheduler scheduler);
void IdleSchedulerSetDelay(IdleScheduler scheduler, uint32_t delay, uint32_t scale);

// The event clock: 60 ticks a second (the same clock as TicksNow).
uint32_t EventTicksNow();

// The number a length-prefixed decimal text spells (an optional sign, then
// digits; 0 for none).
int32_t StringToNumber(const uint8_t* text);
