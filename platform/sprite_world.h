// Framework sprite worlds: a main offscreen into which sprites are composed,
// an optional background offscreen and the port the composed picture goes
// to.
//
// Composing fills the invalid area of the main offscreen from the background
// offscreen (background sprites drawn into it over the background colour) or
// from the background colour, then draws the visible sprites from back to
// front: larger layers behind smaller ones, sprites of one layer in the
// order they were made. Layer 32767 marks background sprites, which go into
// the background offscreen when the world has one. Each sprite's image is
// decompressed by the image decompressor of its description's codec type
// and kept until its description or data change. A sprite's pixels land
// where its matrix maps them (nearest sampling of the pixel centres).
#pragma once

#include "platform/offscreens.h"

enum class SpriteWorld : uint32_t { None = 0 };
enum class Sprite : uint32_t { None = 0 };

inline constexpr int16_t kBackgroundSpriteLayer = 32767;

// Sprite properties.
enum : uint32_t {
    kSpritePropertyMatrix = 1,           // const TransformMatrix*
    kSpritePropertyImageDescription = 2, // ImageFormatHandle or 0 (the world keeps a copy)
    kSpritePropertyImageData = 3,        // const uint8_t* (borrowed)
    kSpritePropertyVisible = 4,          // 0 or 1
    kSpritePropertyLayer = 5,            // i16
    kSpritePropertyGraphicsMode = 6,     // const SpriteGraphicsMode*
    kSpritePropertyImageDataSize = 7,    // u32
    kSpritePropertyHitTestable = 9,      // 0 or 1
};

#pragma pack(push, 2)
struct SpriteGraphicsMode {
    uint32_t mode;
    RGBColorRecord opColor;
};
#pragma pack(pop)
static_assert(sizeof(SpriteGraphicsMode) == 10);

// Graphics modes the compositor knows: copy, colour-keyed transparent
// (pixels equal to the op colour are left out) and straight alpha.
inline constexpr uint32_t kGraphicsModeCopy = 0;
inline constexpr uint32_t kGraphicsModeDitherCopy = 64;
inline constexpr uint32_t kGraphicsModeTransparent = 36;
inline constexpr uint32_t kGraphicsModeStraightAlpha = 256;
bool GraphicsModeIsAlpha(uint32_t mode);   // 256, 257, 258, 260, 261

// World flags: 16 = the world is not drawn to its port. The others are kept
// for whoever asks.
inline constexpr uint32_t kSpriteWorldInvisible = 16;

// Update flags in: 0 = compose and draw to the port, 1 = compose only,
// 2 = draw what is composed to the port again. Local flags out: 1 =
// something was composed or drawn.
inline constexpr uint32_t kSpriteWorldUpdateComposeOnly = 1;
inline constexpr uint32_t kSpriteWorldUpdateRedrawOnly = 2;
inline constexpr uint32_t kSpriteWorldDidDraw = 1;

OSErr SpriteWorldNew(SpriteWorld* out, GraphicsPort destination, Offscreen mainOffscreen,
                     const RGBColorRecord* backgroundColor, Offscreen backgroundOffscreen);
void SpriteWorldDispose(SpriteWorld world);   // its sprites too; not its offscreens
void SpriteWorldDisposeAllSprites(SpriteWorld world);
OSErr SpriteWorldSetGraphicsMode(SpriteWorld world, uint32_t mode, const RGBColorRecord* opColor);
OSErr SpriteWorldSetFlags(SpriteWorld world, uint32_t bits, uint32_t mask);
// The matrix from the main offscreen to the destination port.
OSErr SpriteWorldSetMatrix(SpriteWorld world, const TransformMatrix* matrix);
// The world keeps a copy of the region's box (0 = no clip).
OSErr SpriteWorldSetClip(SpriteWorld world, Handle region);
// Adds the rectangle (0 = the whole main offscreen) to the invalid area.
OSErr SpriteWorldInvalidate(SpriteWorld world, const RectRecord* rect);
OSErr SpriteWorldUpdate(SpriteWorld world, uint32_t flags, uint32_t* outLocalFlags);
// Hit-test flags. Without any, a sprite is hit when it is visible and
// hit-testable and its image's bounds, mapped through its matrix, hold the
// point (in the main offscreen's coordinates). The other bits are not used.
inline constexpr uint32_t kSpriteHitTestInvisible = 4;     // invisible sprites count too
inline constexpr uint32_t kSpriteHitTestAnySprite = 16;    // sprites that are not hit-testable count too
inline constexpr uint32_t kSpriteHitTestImagePixels = 32;  // only where the image shows a pixel

// The front-most sprite the hit test with the flags finds at the point;
// None when there is none.
OSErr SpriteWorldFindSpriteAt(SpriteWorld world, uint32_t flags, PointRecord point, Sprite* outSprite);
uint32_t SpriteWorldGetFlags(SpriteWorld world);
int32_t LiveSpriteWorldCount();
int32_t LiveSpriteCount();

// A new sprite (hit-testable, graphics mode copy); -108 without memory.
OSErr SpriteNew(Sprite* out, SpriteWorld world, ImageFormatHandle description, const void* data,
                const TransformMatrix* matrix, uint8_t visible, int16_t layer);
void SpriteDispose(Sprite sprite);
// Values as listed above; -50 for another property or a null pointer.
OSErr SpriteSetProperty(Sprite sprite, uint32_t property, uintptr_t value);
// Writes the value: 1 a TransformMatrix, 2 an ImageFormatHandle (the
// world's copy, 0 = none), 3 a pointer, 4, 5 and 9 an i16, 6 a
// SpriteGraphicsMode, 7 a u32.
OSErr SpriteGetProperty(Sprite sprite, uint32_t property, void* outValue);
// Whether the hit test with the flags finds this sprite at the point.
OSErr SpriteContainsPoint(Sprite sprite, uint32_t flags, PointRecord point, uint8_t* outInside);
OSErr SpriteInvalidate(Sprite sprite);
