// The sprite requests of the sprite media handler and the record that adds
// a sprite, as callers build them.
#pragma once

#include "platform/geometry.h"
#include "platform/imaging.h"

enum : int16_t {
    SpriteRequestSetSpriteValue16 = 0x101,
    SpriteRequestGetSpriteValue16 = 0x102,
    SpriteRequestSetSpriteValue = 0x10A,
    SpriteRequestGetSpriteValue = 0x10B,
    SpriteRequestAddSprite = 0x114,
    SpriteRequestRemoveSprite = 0x115,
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
