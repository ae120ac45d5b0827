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
};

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
