// The sprite world: choosing its depth and pixel format, making its
// offscreens, giving it its matrix, tearing its sprites down, dropping it
// and building it again from the current samples.
#include <cstring>

#include "media/sprite/sprite_handler.h"
#include "media/sprite/sprite_objects.h"

namespace sprt {
namespace {

// Joins bytes 6 and 7, high byte first: 0 and 255 give 255. A missing or short table gives 0xFFFF,
// which matches neither the 255 nor the 0 that ChooseWorldDepth looks for, so such a table is not
// used.
uint16_t ColorTableSizeField(Handle table) {
    if (table == nullptr || *table == nullptr || HandleGetSize(table) < 8) return 0xFFFF;
    return static_cast<uint16_t>(((*table)[6] << 8) | (*table)[7]);
}

// The four bytes are taken as they lie in memory, without swapping. A missing or short table gives
// 0.
uint32_t ColorTableSeed(Handle table) {
    if (table == nullptr || *table == nullptr || HandleGetSize(table) < 4) return 0;
    uint32_t seed;
    std::memcpy(&seed, *table, 4);
    return seed;
}

// Every failure is reported as out of memory, the one error that makes ChooseWorldDepth try again
// at a lower depth. On success the pixels are left locked.
OSErr NewLockedOffscreen(Offscreen* out, PixelFormat format, const RectRecord& rect, Handle table) {
    if (OffscreenNew(out, format, &rect, table, nullptr, 0x1000) != 0 || *out == Offscreen::None) {
        *out = Offscreen::None;
        return ErrOutOfMemory;
    }
    PixMapLockPixels(OffscreenGetPixMap(*out));
    return 0;
}

// An offscreen that already exists is reused without checking its depth or size, so the caller
// must drop the old ones before asking for others. After a failure, whatever was made stays in the
// state for DropWorld to free.
OSErr CreateOffscreens(SpriteHandlerState* s, Handle table, const RectRecord& rect, PixelFormat format) {
    if (s->backgroundSprites) {
        if (s->background == Offscreen::None) {
            if (OSErr e = NewLockedOffscreen(&s->background, format, rect, table); e != 0) return e;
        }
    } else if (s->background != Offscreen::None) {
        OffscreenFree(s->background);
        s->background = Offscreen::None;
    }
    if (s->mainOffscreen == Offscreen::None) {
        if (OSErr e = NewLockedOffscreen(&s->mainOffscreen, format, rect, table); e != 0) return e;
    }
    if (OSErr e = SpriteWorldNew(&s->world, s->port, s->mainOffscreen, &s->backgroundColor, s->background); e != 0) {
        s->world = SpriteWorld::None;
        return e;
    }
    SpriteWorldSetGraphicsMode(s->world, s->trackMode, &s->trackOpColor);
    // Each call passes the bit's value and then a mask of the bits to change, so the other flags
    // keep their state.
    SpriteWorldSetFlags(s->world, s->worldFlag4 ? 4 : 0, 4);
    SpriteWorldSetFlags(s->world, s->worldFlag8 ? 8 : 0, 8);
    SpriteWorldSetFlags(s->world, s->visible ? 0 : kSpriteWorldInvisible, kSpriteWorldInvisible);
    SpriteWorldSetFlags(s->world, 32, 32);
    return 0;
}

// Never answers less than 8: screens of 4 and 16 bits give 16, no screens give 8. The guard ends
// the walk after 64 devices even if the list loops.
int16_t LargestDevicePixelSize() {
    int16_t largest = 8;
    int guard = 0;
    for (GraphicsDevice d = GraphicsDeviceListFirst(); d != nullptr && guard < 64; d = d->next, ++guard) {
        if (d->pixelMap != nullptr && d->pixelMap->pixelSize > largest) largest = d->pixelMap->pixelSize;
    }
    return largest;
}

}  // namespace

bool NeedsAlphaWorld(SpriteHandlerState* s) {
    if (GraphicsModeIsAlpha(s->trackMode)) return true;
    // Sprite records count from 1; entry 0 is not a sprite. A sprite whose mode cannot be read
    // does not ask for alpha.
    for (int16_t i = 1; s->sprites != nullptr && i <= s->spriteCount; ++i) {
        SpriteGraphicsMode mode{};
        if (SpriteGetProperty(Records(s)[i].sprite, kSpritePropertyGraphicsMode, &mode) == 0 &&
            GraphicsModeIsAlpha(mode.mode)) {
            return true;
        }
    }
    return false;
}

// Follows the choice in ChooseWorldDepth: in mode 0 alpha overrides the offscreen depth, while in
// mode 1 a depth of 16 is taken as it stands and only 0 leaves room for alpha to pick 32.
bool DepthModeAllows32(const SpriteHandlerState* s) {
    if (s->depthMode == 0) return true;
    if (s->depthMode == 1) return s->offscreenDepth == 0 || s->offscreenDepth == 32;
    return false;
}

OSErr ChooseWorldDepth(SpriteHandlerState* s) {
    if (!s->key.lent) return ErrBadParameter;
    GraphicsDevice device = nullptr;
    const int16_t displayDepth = TrackGetDisplayDevice(s->movie, s->track, &device);
    Handle movieTable = nullptr;
    MovieGetColorTable(s->movie, &movieTable);
    const bool alpha = NeedsAlphaWorld(s);
    int32_t d;
    if (s->depthMode == 0) {
        // In this mode 8 counts as no preference. Without alpha it becomes 0 and then the deepest
        // screen's depth, whereas mode 1 would keep the 8.
        d = s->offscreenDepth == 8 ? 0 : s->offscreenDepth;
        if (alpha) d = 32;
    } else if (s->depthMode == 1) {
        d = s->offscreenDepth;
    } else {
        d = displayDepth;
    }
    if (d == 0) d = alpha ? 32 : LargestDevicePixelSize();
    RectRecord rect{0, 0, FixedToShort(s->height), FixedToShort(s->width)};
    // With scaled sprites the offscreen gets the size after the track matrix: a 100 by 100 track
    // doubled needs 200 by 200. Otherwise it keeps the track's own size.
    if (!RectIsEmpty(&rect) && s->scaleSprites) MatrixMapRect(&s->trackMatrix, &rect);
    // An empty track, or one its matrix squeezes to nothing, still gets a pixel.
    if (RectIsEmpty(&rect)) rect = RectRecord{0, 0, 1, 1};
    OSErr e = 0;
    Handle table = movieTable;
    // Each pass tries one depth. Running out of memory steps down from 32 to 16 to 8; another
    // error, or a failure at 8, ends the loop.
    for (;;) {
        PixelFormat format;
        Handle used = nullptr;
        if (d == 8) {
            s->worldDepth = 8;
            format = 8;
            // The size field is one less than the number of entries, so 255 means a full table of
            // 256 for 8-bit pixels.
            if (ColorTableSizeField(table) == 255) used = table;
        } else if (d == 24 || d == 32) {
            s->worldDepth = 32;
            if (ColorTableSizeField(table) == 0) used = table;
            const PixelMapRecord* map = device == nullptr ? nullptr : device->pixelMap;
            const uint32_t displayFormat = map == nullptr ? 0 : (map->pixelFormat != 0 ? map->pixelFormat : map->pixelSize);
            format = displayFormat == 24 || displayFormat == FourCharCode("24BG") || displayFormat == FourCharCode("BGRA")
                         ? FourCharCode("BGRA")
                         : 32;
        } else {
            // Any other depth lands here too: a display depth of 4 gives a 16-bit world.
            s->worldDepth = 16;
            format = 16;
            if (ColorTableSizeField(table) == 0) used = table;
        }
        const PixelMapRecord* map = device == nullptr ? nullptr : device->pixelMap;
        s->worldSeed = used != nullptr ? ColorTableSeed(used) : map != nullptr ? ColorTableSeed(map->colorTable) : 0;
        e = CreateOffscreens(s, used, rect, format);
        if (e == 0) {
            SetWorldMatrix(s);
            SpriteWorldSetClip(s->world, s->clip);
            break;
        }
        // Frees the offscreens of the failed try, which CreateOffscreens would otherwise reuse at
        // the old depth. The movie's table is given up as well, while movieTable still holds it
        // for the free below.
        DropWorld(s);
        table = nullptr;
        if (e != ErrOutOfMemory || s->worldDepth == 8) break;
        d = s->worldDepth == 32 ? 16 : 8;
    }
    ColorTableFree(movieTable);
    return e;
}

void SetWorldMatrix(SpriteHandlerState* s) {
    if (s->world == SpriteWorld::None) return;
    const PixelMapRecord* map = OffscreenGetPixMap(s->mainOffscreen);
    // With scaled sprites the world only shifts to the pixel map's corner and each sprite's stored
    // matrix is set again. Otherwise the world itself carries the whole track matrix.
    if (s->scaleSprites && map != nullptr) {
        TransformMatrix m;
        MatrixSetIdentity(&m);
        // The shift turns whole pixels into 16.16 fixed point: 10 becomes 0x000A0000.
        MatrixTranslate(&m, map->bounds.left << 16, map->bounds.top << 16);
        SpriteWorldSetMatrix(s->world, &m);
        for (int16_t i = 1; i <= s->spriteCount; ++i) {
            // A local copy, so the pointer handed on does not lead into the state's matrix block.
            const TransformMatrix stored = Matrices(s)[i];
            SetSpriteValue(s, Records(s)[i].id, kPropMatrix, reinterpret_cast<uintptr_t>(&stored), false);
        }
    } else {
        SpriteWorldSetMatrix(s->world, &s->trackMatrix);
    }
}

void FreeImages(SpriteHandlerState* s) {
    if (s->images != nullptr) {
        // The count comes from the handle's size, not from imageCount, so every entry in the block
        // is released before the block goes.
        const Size count = HandleGetSize(s->images) / static_cast<Size>(sizeof(SpriteImageEntry));
        for (Size i = 0; i < count; ++i) ReleaseImageEntry(&Images(s)[i]);
        HandleFree(s->images);
        s->images = nullptr;
    }
    s->imageCount = 0;
    s->loadsPending = 0;
}

// Empties the world but leaves it and its offscreens standing; DropWorld removes those.
void TearDownWorld(SpriteHandlerState* s, uint32_t flags) {
    if ((flags & 1) == 0) ReleaseObjectTokens(s);   // flag 1 keeps them for a rebuild
    if (s->world != SpriteWorld::None) SpriteWorldDisposeAllSprites(s->world);
    s->spriteCount = 0;
    // Shrinks to one record rather than none, because sprites are numbered from 1 and entry 0
    // stays.
    if (s->sprites != nullptr) HandleSetSize(s->sprites, static_cast<Size>(sizeof(SpriteRecord)));
    if (s->matrices != nullptr) HandleSetSize(s->matrices, static_cast<Size>(sizeof(TransformMatrix)));
    FreeImages(s);
    ForgetSpriteReferences(s, 0);
    IdleSoon(s);
}

void DropWorld(SpriteHandlerState* s) {
    if (s->world != SpriteWorld::None) {
        // The sprites go first, then the world, then the offscreens it was made on. Object tokens
        // are kept so that a rebuild can use them.
        TearDownWorld(s, 1);
        SpriteWorldDispose(s->world);
        s->world = SpriteWorld::None;
    }
    OffscreenFree(s->background);
    OffscreenFree(s->mainOffscreen);
    s->background = s->mainOffscreen = Offscreen::None;
    IdleSoon(s);
}

OSErr RebuildWorld(SpriteHandlerState* s) {
    if (!s->key.lent) return 0;   // nothing to show until a key frame is current
    // Must be set before ChooseWorldDepth, since CreateOffscreens reads it to decide whether to
    // make a background offscreen.
    s->backgroundSprites = KeyFrameHasBackgroundSprites(s);
    if (s->world != SpriteWorld::None) DropWorld(s);
    OSErr e = ChooseWorldDepth(s);
    if (e == 0) e = BuildFromKeyFrame(s);
    if (e == 0) ReAddKeptSprites(s);
    // The key frame alone does not show a later sample. Format 2 needs just the current override,
    // while format 4 replays the range: with key sample 10 and current 13, samples 11 to 13.
    if (e == 0 && s->currentSample != s->keySample && s->override.lent) {
        if (s->sampleFormat == 2) {
            e = PutCurrentOverride(s);
        } else if (s->sampleFormat == 4) {
            const int32_t current = s->currentSample;
            const TimeValue time = s->lastTime;
            e = PutOverrideRange(s, s->keySample + 1, current, time);
        }
    }
    if (e == 0) e = PutRecordedOverrides(s);
    // A failure at any step leaves no world at all instead of a half-built one.
    if (e != 0) DropWorld(s);
    IdleSoon(s);
    return e;
}

OSErr RebuildAtDepth(SpriteHandlerState* s, uint16_t depth) {
    if (s->worldDepth == depth && s->world != SpriteWorld::None) return 0;
    const uint16_t saved = s->offscreenDepth;
    // Lent to ChooseWorldDepth for this one rebuild and put back on success and failure alike, so
    // the state keeps the media's own setting.
    s->offscreenDepth = depth;
    DropWorld(s);
    const OSErr e = RebuildWorld(s);
    // RebuildWorld also answers 0 when no key frame is lent, so success does not prove there is a
    // world.
    if (e == 0 && s->world != SpriteWorld::None) {
        SetWorldMatrix(s);
        SpriteWorldInvalidate(s->world, nullptr);
    }
    s->offscreenDepth = saved;
    return e;
}

}  // namespace sprt
