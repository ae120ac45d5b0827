// The sprite requests of the sprite media handler and the record that adds
// a sprite, as callers build them.
#pragma once

#include <cstring>

#include "platform/geometry.h"
#include "platform/imaging.h"
#include "platform/movies.h"

enum : int16_t {
    SpriteRequestSetSpriteValue16 = 0x101,
    SpriteRequestGetSpriteValue16 = 0x102,
    SpriteRequestSetSpriteValue = 0x10A,
    SpriteRequestGetSpriteValue = 0x10B,
    SpriteRequestAddSprite = 0x114,
    SpriteRequestRemoveSprite = 0x115,
    // Hit tests, targets, queries and events.
    SpriteRequestSpriteAtPoint16 = 0x103,
    SpriteRequestSpriteCount = 0x104,
    SpriteRequestSpriteName = 0x108,
    SpriteRequestSpriteAtPoint = 0x10C,
    SpriteRequestPointInSprite = 0x10D,
    SpriteRequestSpriteIDOfIndex = 0x10E,
    SpriteRequestIndexOfSpriteID = 0x10F,
    SpriteRequestFindEventActions = 0x110,
    MediaRequestFindTargetAt = 0x546,
    MediaRequestTargetContains = 0x547,
    MediaRequestGetEventActions = 0x548,
    MediaRequestSetEventCallback = 0x54B,
    MediaRequestResolveTarget = 0x552,
    MediaRequestDeliverEvents = 0x55D,
    MediaRequestSelectTarget = 0x569,
    MediaRequestHasTargets = 0x56A,
    MediaRequestStepTarget = 0x56B,
    // Images, shared images, track variables and the sample query.
    SpriteRequestImageCount = 0x105,
    SpriteRequestCopyImageDescription = 0x106,
    SpriteRequestCurrentSample = 0x107,
    SpriteRequestImageName = 0x109,
    SpriteRequestSetNumberVariable = 0x111,
    SpriteRequestGetNumberVariable = 0x112,
    SpriteRequestImageInfo = 0x113,
    SpriteRequestSetTextVariable = 0x116,
    SpriteRequestGetTextVariable = 0x117,
    SpriteRequestAddSharedImage = 0x11B,
    SpriteRequestRemoveSharedImage = 0x11C,
    SpriteRequestImageIDOfIndex = 0x11D,
    SpriteRequestIndexOfImageID = 0x11E,
};

// Kinds of SpriteRequestImageInfo.
inline constexpr uint32_t kSpriteImageRegistration = 1000;   // two Fixed, x then y
inline constexpr uint32_t kSpriteImageGroup = 1001;          // u32

// Points travel in one parameter word: the PointRecord's four bytes.
inline uint32_t PointWord(PointRecord p) {
    uint32_t word;
    static_assert(sizeof word == sizeof p);
    std::memcpy(&word, &p, sizeof word);
    return word;
}
inline PointRecord PointOfWord(uint32_t word) {
    PointRecord p;
    std::memcpy(&p, &word, sizeof p);
    return p;
}

// An event of a sprite track (host order), as it is queued, handed to the
// event callback and passed back with the request for its actions.
struct SpriteEventRecord {
    uint32_t reserved0;
    uint32_t code;            // 'fram', 'idle', 'list', 'clik', 'cend', 'entr', 'exit', 'trig', 'key ', ...
    uint8_t reserved8[24];
    uint32_t spriteId;        // 0 for the track's own events
};
static_assert(sizeof(SpriteEventRecord) == 36);

// The event callback: procedure(reference, track, sprite ID, record).
using SpriteEventProc = ComponentResult (*)(void* refcon, Track track, uint32_t spriteId,
                                            const SpriteEventRecord* event);

// The record (host byte order) passed with the add-sprite request.
#pragma pack(push, 2)
struct NewSpriteRecord {
    uint32_t reserved;
    uint32_t id;
    int16_t imageIndex;
    TransformMatrix matrix;
    uint8_t visible;
    uint8_t unused;
    int16_t layer;
    uint32_t graphicsMode;
    RGBColorRecord opColor;
    uint32_t actionSprite;
};
#pragma pack(pop)
static_assert(sizeof(NewSpriteRecord) == 64);
