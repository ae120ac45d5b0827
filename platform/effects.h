// Effects: the requests between generic effect playback and an effect, the
// records that travel with them, the timed-frame queue of an effect source
// and the requests of the framework's blend blitter.
#pragma once

#include "platform/image_codec.h"
#include "platform/time_base.h"

// ---- Effect requests -------------------------------------------------------

enum : int16_t {
    EffectRequestSetUp = 0x300,                  // (DecompressRequestRecord*)
    EffectRequestBeginFrame = 0x301,             // (DecompressRequestRecord*, EffectFrameRecord*)
    EffectRequestRenderFrame = 0x302,            // (EffectFrameRecord*)
    EffectRequestSetSourceDescription = 0x303,   // (EffectSourceRecord*, ImageFormatHandle)
    EffectRequestCancelFrame = 0x304,            // (EffectFrameRecord*)
    EffectRequestGetSpeed = 0x305,               // (u32, Fixed* frames a second)
};

inline constexpr ComponentResult ErrCacheFull = -203;
inline constexpr ComponentResult ErrNoEffectSources = -2060;
inline constexpr ComponentResult ErrEffectSourceNotFound = -2061;
inline constexpr ComponentResult ErrEffectFrameRefused = -8975;

inline constexpr OSType kEffectSourceAtomType = FourCharCode("src ");
inline constexpr OSType kEffectWhatAtomType = FourCharCode("what");
inline constexpr OSType kEffectPlaybackSubType = FourCharCode("geff");

// ---- Timed frames of an effect source -----------------------------------------

// One queued frame of a source.
struct SourceFrameEntry {
    SourceFrameEntry* next;           // +0 (0 ends)
    uint32_t word4;                   // +4 (copied)
    ImageFormatHandle description;    // +8
    uint8_t* data;                    // +12
    uint32_t dataSize;                // +16
    uint32_t reserved20;              // +20
    int32_t startTime;                // +24
    uint32_t duration;                // +28
    uint32_t word32;                  // +32 (copied)
};

struct SourceFrameQueue {
    uint32_t reserved0;               // +0
    uint32_t reserved4;               // +4
    SourceFrameEntry* first;          // +8
};

// ---- Records of the effect requests ------------------------------------------------

// One 'src ' atom of an effect description, at any depth.
struct EffectSourceRecord {
    OSType effectType;                // +0 0 = a leaf source, else the nested effect's 'what'
    int32_t parentAtom;               // +4 the atom whose 'src ' children produced this record
    DecompressSourceRecord* source;   // +8 leaf: the side-data entry it names
    EffectSourceRecord* firstChild;   // +8 nested: the first record of its own sources
    EffectSourceRecord* next;         // +12 next record of the same level (0 ends)
    int32_t frameStart;               // +16 start time of the queued frame in use, -1 = none
    uint32_t frameDuration;           // +20
    uint32_t frameWord;               // +24 last word of the queued frame in use
    ImageFormatHandle keptDescription;   // +28 the form an effect asked for (0 = none)
};

// The frame an effect is asked to begin, draw or cancel.
struct EffectFrameRecord {
    int64_t frameTime;                // 0x00 in the time scale below
    uint32_t timeScale;               // 0x08
    TimeBase timeBase;                // 0x0C
    uint32_t duration;                // 0x10
    Fixed rate;                       // 0x14 below 0 = playing backwards
    uint32_t timeSize;                // 0x18 56
    uint32_t frameNumber;             // 0x1C
    uint32_t flags;                   // 0x20 1
    int64_t effectStart;              // 0x24
    uint32_t effectDuration;          // 0x2C
    uint32_t scaleOver30;             // 0x30
    uint8_t taken;                    // 0x34 set by the effect that takes the frame
    EffectSourceRecord* firstSource;  // 0x38
    void* effectWord;                 // 0x3C the effect's own
};

// ---- The blend blitter 'blit'/'blnd' ------------------------------------------------

inline constexpr OSType kBlitterType = FourCharCode("blit");
inline constexpr OSType kBlendBlitterSubType = FourCharCode("blnd");

enum : int16_t {
    BlitterRequestSetUp = 0,            // (DecompressRequestRecord* of the preparation)
    BlitterRequestSetSource = 1,        // (i32 index 0 or 1, EffectSourceRecord* or 0): > 0 = not now
    BlitterRequestSetDestination = 2,   // (PixelMapRecord*, RectRecord*)
    BlitterRequestBlend = 3,
    BlitterRequestSetLevel = 0x80,      // (i32 level 0 .. 255: 0 = first source, 255 = second)
};

inline ComponentResult BlitterSetUp(ComponentInstance blitter, DecompressRequestRecord* request) {
    return ComponentSendRequest(blitter, BlitterRequestSetUp, request);
}
