// The sprite world compositor: worlds of sprites over a main offscreen,
// composed back to front by layer with each image decompressed by the
// library's image decompressors.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "host/codec_driver.h"
#include "host/graphics_importer.h"
#include "host/raster_canvas.h"
#include "platform/memory.h"
#include "platform/sprite_world.h"

namespace {

using host::Rgba8;
using host::RgbaCanvas;

// A sprite belongs to g_sprites, while its world lists it by token. Both sides refer to each other
// by token and look it up at each use, so neither keeps a pointer to an object that may be gone.
struct SpriteObject {
    uint32_t world = 0;
    uint64_t serial = 0;   // creation order: of two sprites in one layer the later one is in front
    TransformMatrix matrix{};
    Handle description = nullptr;   // the world's own copy
    const uint8_t* data = nullptr;  // borrowed
    // SpriteNew leaves this at 0, and an image other than raw pixels is not shown until the size
    // is set through kSpritePropertyImageDataSize.
    uint32_t dataSize = 0;
    // These stay 16 bits wide because SpriteGetProperty copies exactly two bytes of each.
    int16_t visible = 0, layer = 0, hitTestable = 1;
    SpriteGraphicsMode mode{kGraphicsModeCopy, {0, 0, 0}};
    // The decoded image and what it was decoded from.
    bool decoded = false;
    // Meaningful only while decoded is true.
    uint64_t imageKey = 0;
    std::shared_ptr<const RgbaCanvas> image;
};

// The offscreens and the destination port are borrowed: disposing of the world does not free them,
// and they are looked up again at each update.
struct WorldObject {
    GraphicsPort destination = GraphicsPort::None;
    Offscreen main = Offscreen::None, background = Offscreen::None;
    RGBColorRecord backgroundColor{0, 0, 0};
    uint32_t mode = kGraphicsModeDitherCopy;
    RGBColorRecord opColor{0, 0, 0};
    uint32_t flags = 0;
    TransformMatrix matrix{};
    // clip counts only while this is true. It is applied when the main offscreen is drawn to the
    // port, not while sprites are composed.
    bool hasClip = false;
    RectRecord clip{};
    // The area of the main offscreen to compose at the next update, in that offscreen's
    // coordinates. Empty means there is nothing to do.
    RectRecord invalid{0, 0, 0, 0};
    std::vector<uint32_t> sprites;
    // Decoded images by the key of their description and data, shared by
    // the sprites that show them; those no sprite shows go at each update.
    std::map<uint64_t, std::shared_ptr<const RgbaCanvas>> images;
};

// The maps own the objects through unique_ptr, so an object's address stays the same while others
// are added or removed.
std::map<uint32_t, std::unique_ptr<WorldObject>> g_worlds;
std::map<uint32_t, std::unique_ptr<SpriteObject>> g_sprites;
// Counted up before use, so the first tokens are 0x10000001 and 0x14000001. Tokens are not given
// out again when objects go.
uint32_t g_nextWorld = 0x10000000u, g_nextSprite = 0x14000000u;
uint64_t g_serial = 0;

WorldObject* FindWorld(SpriteWorld w) {
    auto it = g_worlds.find(static_cast<uint32_t>(w));
    return it == g_worlds.end() ? nullptr : it->second.get();
}
SpriteObject* FindSprite(Sprite s) {
    auto it = g_sprites.find(static_cast<uint32_t>(s));
    return it == g_sprites.end() ? nullptr : it->second.get();
}

RectRecord WholeBounds(const WorldObject& w) {
    const PixelMapRecord* map = OffscreenGetPixMap(w.main);
    return map == nullptr ? RectRecord{0, 0, 0, 0} : map->bounds;
}

void InvalidateAll(WorldObject& w) { w.invalid = WholeBounds(w); }

// Takes the hash so far and returns it carried on, so that several pieces chain into one key. The
// multiplication wraps at 64 bits by design of such hashes.
uint64_t Hash(uint64_t h, const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The image's key: its description and data bytes. Lent sample bytes are
// given back and others lent at the same address, so the address alone
// could name a picture that is gone.
uint64_t ImageKey(const SpriteObject& s) {
    uint64_t h = 1469598103934665603ull;
    if (s.description != nullptr && *s.description != nullptr) {
        h = Hash(h, *s.description, size_t(HandleGetSize(s.description)));
    }
    if (s.data != nullptr) h = Hash(h, s.data, s.dataSize);
    return Hash(h, &s.dataSize, sizeof s.dataSize);
}

// Answers null unless the handle holds at least a whole record, so callers may read its fields
// without a check of their own.
const ImageFormatRecord* DescriptionOf(const SpriteObject& s) {
    if (s.description == nullptr || *s.description == nullptr ||
        HandleGetSize(s.description) < static_cast<Size>(kImageFormatRecordSize)) {
        return nullptr;
    }
    return reinterpret_cast<const ImageFormatRecord*>(*s.description);
}

// The image's own rectangle with its corner at 0, 0, in the order top, left, bottom, right. An
// image without a usable size gets an empty one.
RectRecord ImageRect(const SpriteObject& s) {
    const ImageFormatRecord* d = DescriptionOf(s);
    if (d == nullptr || d->width <= 0 || d->height <= 0) return RectRecord{0, 0, 0, 0};
    return RectRecord{0, 0, d->height, d->width};
}

// Decodes the sprite's image into 8-bit RGBA when it changed (or takes the
// world's copy of the same picture); a sprite whose image cannot be decoded
// shows nothing.
// A 'raw ' image is the 32-bit pixels of an offscreen, row after row (what
// a video frame decoded into an offscreen is shown as); its size is that of
// the pixels, whatever the sprite's data size says.
bool IsRawPixels(const ImageFormatRecord* d) { return d->codecType == FourCharCode("raw ") && d->depth == 32; }

// Wraps the pixels without copying them. Rows follow each other without padding, so 320 pixels
// take 1280 bytes. The const_cast is for the record's field type; SpriteImage uses the map only to
// read from.
PixelMapRecord RawPixelMap(const ImageFormatRecord* d, const uint8_t* data) {
    PixelMapRecord map{};
    map.baseAddress = const_cast<uint8_t*>(data);
    map.rowBytes = uint32_t(d->width) * 4u | 0x80000000u;
    map.bounds = RectRecord{0, 0, d->height, d->width};
    map.pixelSize = 32;
    map.pixelFormat = 32;
    return map;
}

// Answers the sprite's picture as RGBA, or null when there is none to show. Raw pixels are read
// afresh, an unchanged key reuses the sprite's own image, a known key takes the world's copy, and
// anything else is decoded. The pointer is kept alive by s.image, so it holds until the sprite's
// image is replaced or the sprite is freed.
const RgbaCanvas* SpriteImage(WorldObject& w, SpriteObject& s) {
    const ImageFormatRecord* d = DescriptionOf(s);
    // The limit of 4096 a side keeps the pixel buffer below to 4096 * 4096 * 4 bytes, 64 MB at
    // most.
    if (d == nullptr || s.data == nullptr || d->width <= 0 || d->height <= 0 || d->width > 4096 || d->height > 4096) {
        return nullptr;
    }
    if (IsRawPixels(d)) {
        // The pixels change under the same address with every frame: read
        // them each time.
        auto image = std::make_shared<RgbaCanvas>();
        if (!host::ReadPixMapArea(RawPixelMap(d, s.data), nullptr, image.get()) || image->px.empty()) return nullptr;
        for (Rgba8& p : image->px) p.a = 255;
        // Clears the mark so that imageKey, left from an earlier compressed image, cannot match
        // later and pass these raw pixels off as that image.
        s.decoded = false;
        s.image = image;
        return s.image.get();
    }
    // Tested after the raw case, which does not use the data size.
    if (s.dataSize == 0) return nullptr;
    // The key reads the whole description and data on each call, so changed bytes at the same
    // address are noticed, at the cost of a pass over them.
    const uint64_t key = ImageKey(s);
    if (s.decoded && key == s.imageKey) return s.image.get();
    // The key is noted before decoding. If decoding fails, image stays null and the next call with
    // the same key answers null at once instead of trying again.
    s.decoded = true;
    s.imageKey = key;
    s.image.reset();
    if (auto it = w.images.find(key); it != w.images.end()) {
        s.image = it->second;
        return s.image.get();
    }
    const RectRecord rect{0, 0, d->height, d->width};
    std::vector<uint8_t> pixels(size_t(d->width) * size_t(d->height) * 4, 0);
    PixelMapRecord map{};
    map.baseAddress = pixels.data();
    map.rowBytes = uint32_t(d->width) * 4u | 0x80000000u;
    map.bounds = rect;
    map.pixelSize = 32;
    map.pixelFormat = 32;
    // Images without alpha of their own are opaque: start from opaque black.
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 0xFF;
    // Decompressors that write only their own indices (the BMP decompressor
    // for palette images) draw through the description's colour table.
    const bool indexed = d->depth <= 8 || (d->depth > 32 && d->depth <= 40);
    // The second way is tried only for indexed depths and only after the first failed: depth 8 or
    // 40 gets it, depth 24 does not.
    if (host::DecompressImage(s.description, s.data, s.dataSize, map) != 0 &&
        (!indexed || host::DrawImageData(s.description, s.data, s.dataSize, map) != 0)) {
        return nullptr;
    }
    auto image = std::make_shared<RgbaCanvas>();
    if (!host::ReadPixMapArea(map, nullptr, image.get()) || image->px.empty()) return nullptr;
    // Only depth 32 keeps the alpha that was decoded; at other depths each pixel is made opaque.
    if (d->depth != 32) {
        for (Rgba8& p : image->px) p.a = 255;
    }
    // Only a successful decode reaches the shared map.
    w.images[key] = image;
    s.image = image;
    return s.image.get();
}

// Draws one sprite into the canvas through its own matrix, limited to clip. The world's matrix
// plays no part here; DrawToPort applies it to the finished picture.
void DrawSprite(WorldObject& w, SpriteObject& s, const RectRecord& clip, RgbaCanvas* canvas) {
    if (s.visible == 0) return;
    const RgbaCanvas* image = SpriteImage(w, s);
    if (image == nullptr) return;
    host::DrawThroughMatrixOptions options;
    options.mode = s.mode.mode;
    // Colours have 16 bits a channel and the canvas 8, so the high byte is taken: 0x80FF becomes
    // 0x80.
    options.keyColor = {uint8_t(s.mode.opColor.red >> 8), uint8_t(s.mode.opColor.green >> 8),
                        uint8_t(s.mode.opColor.blue >> 8), 255};
    options.clip = clip;
    host::DrawCanvasThroughMatrix(*image, s.matrix, options, canvas);
}

// The world's sprites in drawing order: back (large layers) to front.
std::vector<SpriteObject*> DrawingOrder(const WorldObject& w) {
    std::vector<SpriteObject*> order;
    for (uint32_t token : w.sprites) {
        if (SpriteObject* s = FindSprite(static_cast<Sprite>(token)); s != nullptr) order.push_back(s);
    }
    std::stable_sort(order.begin(), order.end(), [](const SpriteObject* a, const SpriteObject* b) {
        // A sprite in layer 5 is drawn before one in layer -1, which therefore covers it.
        if (a->layer != b->layer) return a->layer > b->layer;
        return a->serial < b->serial;
    });
    return order;
}

Rgba8 ToRgba(const RGBColorRecord& c) { return Rgba8{uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8), 255}; }

// Draws the whole main offscreen to the destination through the world's matrix, mode and clip. It
// does nothing for a world without a destination or one flagged invisible.
void DrawToPort(WorldObject& w) {
    PixelMapRecord* map = OffscreenGetPixMap(w.main);
    if (map == nullptr || w.destination == GraphicsPort::None || (w.flags & kSpriteWorldInvisible) != 0) return;
    // The current port and the destination's op colour belong to the caller, so both are saved
    // here and put back after the drawing.
    const GraphicsPort saved = PortGetCurrent();
    PortSetCurrent(w.destination);
    RGBColorRecord savedOp;
    PortGetOpColor(w.destination, &savedOp);
    PortSetOpColor(w.destination, &w.opColor);
    Handle clip = w.hasClip ? RegionNewRect(&w.clip) : nullptr;
    PixMapDrawThroughMatrix(map, &map->bounds, &w.matrix, w.mode, clip, 0, 0, 0);
    RegionFree(clip);
    PortSetOpColor(w.destination, &savedOp);
    PortSetCurrent(saved);
}

// Takes the sprite off its world's list but does not free it. It finds the list entry through
// FindSprite, so it must run while the token is still in g_sprites.
void RemoveSpriteFromWorld(SpriteObject& s) {
    if (WorldObject* w = FindWorld(static_cast<SpriteWorld>(s.world)); w != nullptr) {
        for (auto it = w->sprites.begin(); it != w->sprites.end(); ++it) {
            if (FindSprite(static_cast<Sprite>(*it)) == &s) {
                // The erase invalidates the iterator, so the loop has to stop here.
                w->sprites.erase(it);
                break;
            }
        }
        InvalidateAll(*w);
    }
}

// Frees the sprite and its description copy, which nothing else releases because SpriteObject has
// no destructor. The world's list is left alone; the callers take care of it.
void FreeSprite(uint32_t token) {
    auto it = g_sprites.find(token);
    if (it == g_sprites.end()) return;
    HandleFree(it->second->description);
    g_sprites.erase(it);
}

// Whether a hit test with the flags finds the sprite at the point: a
// visible, hit-testable sprite (unless the flags let the others count too)
// whose mapped image bounds hold the point, and with the image-pixel flag
// only where its image shows a pixel (one not left out by the colour key,
// and not fully transparent in the alpha modes).
bool SpriteHit(WorldObject* w, SpriteObject& s, uint32_t flags, PointRecord point) {
    if (s.visible == 0 && (flags & kSpriteHitTestInvisible) == 0) return false;
    if (s.hitTestable == 0 && (flags & kSpriteHitTestAnySprite) == 0) return false;
    const RectRecord r = host::MappedBounds(ImageRect(s), s.matrix);
    // The right and bottom edges lie outside: bounds from 10 to 20 hold the points 10 to 19.
    if (!(point.h >= r.left && point.h < r.right && point.v >= r.top && point.v < r.bottom)) return false;
    if ((flags & kSpriteHitTestImagePixels) == 0) return true;
    const RgbaCanvas* image = w == nullptr ? nullptr : SpriteImage(*w, s);
    const Rgba8* p = image == nullptr ? nullptr : host::SourcePixelThroughMatrix(*image, s.matrix, point.h, point.v);
    if (p == nullptr) return false;
    // The key is compared by high bytes, as DrawSprite passes it on, so the test and the drawing
    // leave out the same colour.
    if (s.mode.mode == kGraphicsModeTransparent && p->r == uint8_t(s.mode.opColor.red >> 8) &&
        p->g == uint8_t(s.mode.opColor.green >> 8) && p->b == uint8_t(s.mode.opColor.blue >> 8)) {
        return false;
    }
    return !GraphicsModeIsAlpha(s.mode.mode) || p->a != 0;
}

}  // namespace

// True for modes 256 to 261 except 259. SpriteHit uses it to decide whether a pixel with alpha 0
// counts as a hole.
bool GraphicsModeIsAlpha(uint32_t mode) {
    return mode == 256 || mode == 257 || mode == 258 || mode == 260 || mode == 261;
}

// Both offscreens are checked before anything is made, and a refused call does not write to out.
// Without a background colour the world keeps black.
OSErr SpriteWorldNew(SpriteWorld* out, GraphicsPort destination, Offscreen mainOffscreen,
                     const RGBColorRecord* backgroundColor, Offscreen backgroundOffscreen) {
    if (out == nullptr || OffscreenGetPixMap(mainOffscreen) == nullptr) return ErrBadParameter;
    if (backgroundOffscreen != Offscreen::None && OffscreenGetPixMap(backgroundOffscreen) == nullptr) {
        return ErrBadParameter;
    }
    auto w = std::make_unique<WorldObject>();
    w->destination = destination;
    w->main = mainOffscreen;
    w->background = backgroundOffscreen;
    if (backgroundColor != nullptr) w->backgroundColor = *backgroundColor;
    MatrixSetIdentity(&w->matrix);
    // Marks everything, so the first update composes the full picture.
    InvalidateAll(*w);
    const uint32_t token = ++g_nextWorld;
    g_worlds[token] = std::move(w);
    *out = static_cast<SpriteWorld>(token);
    return 0;
}

void SpriteWorldDisposeAllSprites(SpriteWorld world) {
    WorldObject* w = FindWorld(world);
    if (w == nullptr) return;
    // Frees by token and clears the list afterwards. SpriteDispose would erase from the list
    // during this walk.
    for (uint32_t token : w->sprites) FreeSprite(token);
    w->sprites.clear();
    InvalidateAll(*w);
}

void SpriteWorldDispose(SpriteWorld world) {
    if (FindWorld(world) == nullptr) return;
    // The sprites have to go first: once the world is erased, its list of them is gone too.
    SpriteWorldDisposeAllSprites(world);
    g_worlds.erase(static_cast<uint32_t>(world));
}

// Mode and op colour affect just the drawing to the port, so nothing is invalidated. They show
// with the next update that draws, and a redraw-only update is enough.
OSErr SpriteWorldSetGraphicsMode(SpriteWorld world, uint32_t mode, const RGBColorRecord* opColor) {
    WorldObject* w = FindWorld(world);
    if (w == nullptr) return ErrBadParameter;
    w->mode = mode;
    if (opColor != nullptr) w->opColor = *opColor;
    return 0;
}

OSErr SpriteWorldSetFlags(SpriteWorld world, uint32_t bits, uint32_t mask) {
    WorldObject* w = FindWorld(world);
    if (w == nullptr) return ErrBadParameter;
    // Only the bits in mask change: flags 0101 with bits 0010 and mask 0011 become 0110.
    w->flags = (w->flags & ~mask) | (bits & mask);
    return 0;
}

uint32_t SpriteWorldGetFlags(SpriteWorld world) {
    const WorldObject* w = FindWorld(world);
    return w == nullptr ? 0 : w->flags;
}

OSErr SpriteWorldSetMatrix(SpriteWorld world, const TransformMatrix* matrix) {
    WorldObject* w = FindWorld(world);
    if (w == nullptr || matrix == nullptr) return ErrBadParameter;
    w->matrix = *matrix;
    // The composed picture does not depend on this matrix, but an update with an empty invalid
    // area returns before it draws to the port.
    InvalidateAll(*w);
    return 0;
}

OSErr SpriteWorldSetClip(SpriteWorld world, Handle region) {
    WorldObject* w = FindWorld(world);
    if (w == nullptr) return ErrBadParameter;
    // Only the region's bounding rectangle is kept, so its shape is lost. When RegionGetBounds
    // answers false, the world has no clip.
    w->hasClip = RegionGetBounds(region, &w->clip);
    return 0;
}

OSErr SpriteWorldInvalidate(SpriteWorld world, const RectRecord* rect) {
    WorldObject* w = FindWorld(world);
    if (w == nullptr) return ErrBadParameter;
    // Areas add up to one rectangle around them all, which may take in parts that nobody named. A
    // null rect means the whole offscreen.
    w->invalid = host::RectUnion(w->invalid, rect == nullptr ? WholeBounds(*w) : *rect);
    return 0;
}

// Composes the invalid area into the main offscreen and then draws that to the port, unless the
// flags ask for only one of the two. outLocalFlags reports kSpriteWorldDidDraw when either was
// done, and 0 when nothing was invalid.
OSErr SpriteWorldUpdate(SpriteWorld world, uint32_t flags, uint32_t* outLocalFlags) {
    if (outLocalFlags != nullptr) *outLocalFlags = 0;
    WorldObject* w = FindWorld(world);
    if (w == nullptr) return ErrBadParameter;
    PixelMapRecord* mainMap = OffscreenGetPixMap(w->main);
    if (mainMap == nullptr) return ErrBadParameter;
    // The main offscreen is shown as it stands; the invalid area is kept for a later update.
    if ((flags & kSpriteWorldUpdateRedrawOnly) != 0) {
        DrawToPort(*w);
        if (outLocalFlags != nullptr) *outLocalFlags = kSpriteWorldDidDraw;
        return 0;
    }
    RectRecord area;
    // The invalid area can reach beyond the offscreen, so it is cut to the bounds. With nothing
    // left the call succeeds without drawing.
    if (!host::RectsIntersect(w->invalid, mainMap->bounds, &area)) return 0;
    const std::vector<SpriteObject*> order = DrawingOrder(*w);
    RgbaCanvas canvas;
    PixelMapRecord* backgroundMap = OffscreenGetPixMap(w->background);
    if (backgroundMap != nullptr) {
        // Background sprites are composed into the background offscreen
        // over the background colour; the main offscreen starts from it.
        RgbaCanvas back;
        back.Reset(backgroundMap->bounds, ToRgba(w->backgroundColor));
        for (SpriteObject* s : order) {
            if (s->layer == kBackgroundSpriteLayer) DrawSprite(*w, *s, backgroundMap->bounds, &back);
        }
        host::WritePixMapArea(back, nullptr, backgroundMap);
        // Read back so that the main picture starts from what the background offscreen now holds,
        // not from the canvas written to it.
        host::ReadPixMapArea(*backgroundMap, nullptr, &back);
        canvas.Reset(mainMap->bounds, ToRgba(w->backgroundColor));
        RectRecord common;
        // The two offscreens may differ in size; where the background does not reach, the main
        // canvas keeps the background colour.
        if (host::RectsIntersect(back.bounds, canvas.bounds, &common)) {
            for (int y = common.top; y < common.bottom; ++y) {
                for (int x = common.left; x < common.right; ++x) canvas.At(x, y) = back.At(x, y);
            }
        }
    } else {
        canvas.Reset(mainMap->bounds, ToRgba(w->backgroundColor));
    }
    for (SpriteObject* s : order) {
        // These sprites are already in the background copied above.
        if (backgroundMap != nullptr && s->layer == kBackgroundSpriteLayer) continue;
        DrawSprite(*w, *s, area, &canvas);
    }
    host::WritePixMapArea(canvas, &area, mainMap);
    w->invalid = RectRecord{0, 0, 0, 0};
    for (auto it = w->images.begin(); it != w->images.end();) {
        // A count of 1 means that only this map still holds the image; one sprite showing it makes
        // the count 2. erase answers the next iterator, which keeps the walk valid.
        it = it->second.use_count() == 1 ? w->images.erase(it) : std::next(it);
    }
    if ((flags & kSpriteWorldUpdateComposeOnly) == 0) DrawToPort(*w);
    if (outLocalFlags != nullptr) *outLocalFlags = kSpriteWorldDidDraw;
    return 0;
}

OSErr SpriteWorldFindSpriteAt(SpriteWorld world, uint32_t flags, PointRecord point, Sprite* outSprite) {
    WorldObject* w = FindWorld(world);
    if (w == nullptr || outSprite == nullptr) return ErrBadParameter;
    *outSprite = Sprite::None;
    const std::vector<SpriteObject*> order = DrawingOrder(*w);
    // Goes through the drawing order backwards, so the frontmost sprite that is hit wins. A miss
    // is no error: the answer is 0 with None.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!SpriteHit(w, **it, flags, point)) continue;
        // A SpriteObject does not know its own token, so the token is found by the object's
        // address.
        for (const auto& [token, object] : g_sprites) {
            if (object.get() == *it) *outSprite = static_cast<Sprite>(token);
        }
        return 0;
    }
    return 0;
}

int32_t LiveSpriteWorldCount() { return static_cast<int32_t>(g_worlds.size()); }
int32_t LiveSpriteCount() { return static_cast<int32_t>(g_sprites.size()); }

// Adds a sprite to an existing world. The description is duplicated, but data is borrowed and must
// outlive its use by the sprite. A null matrix means identity.
OSErr SpriteNew(Sprite* out, SpriteWorld world, ImageFormatHandle description, const void* data,
                const TransformMatrix* matrix, uint8_t visible, int16_t layer) {
    if (out == nullptr) return ErrBadParameter;
    *out = Sprite::None;
    WorldObject* w = FindWorld(world);
    if (w == nullptr) return ErrBadParameter;
    auto s = std::make_unique<SpriteObject>();
    s->world = static_cast<uint32_t>(world);
    s->serial = ++g_serial;
    if (matrix != nullptr) {
        s->matrix = *matrix;
    } else {
        MatrixSetIdentity(&s->matrix);
    }
    if (description != nullptr) {
        s->description = description;
        // The call swaps the caller's handle for a copy. If it fails, the new object is dropped
        // without freeing any handle, so the caller's stays as it was.
        if (HandleDuplicateInPlace(&s->description) != 0) return ErrOutOfMemory;
    }
    s->data = static_cast<const uint8_t*>(data);
    s->visible = visible != 0;
    s->layer = layer;
    const uint32_t token = ++g_nextSprite;
    g_sprites[token] = std::move(s);
    w->sprites.push_back(token);
    InvalidateAll(*w);
    *out = static_cast<Sprite>(token);
    return 0;
}

void SpriteDispose(Sprite sprite) {
    SpriteObject* s = FindSprite(sprite);
    if (s == nullptr) return;
    // Has to come before FreeSprite, since the list entry is found through the token that
    // FreeSprite erases.
    RemoveSpriteFromWorld(*s);
    FreeSprite(static_cast<uint32_t>(sprite));
}

// Depending on the property, value is a number or an address to copy from or to keep. Refused
// calls return before the world is invalidated and leave the sprite unchanged.
OSErr SpriteSetProperty(Sprite sprite, uint32_t property, uintptr_t value) {
    SpriteObject* s = FindSprite(sprite);
    if (s == nullptr) return ErrBadParameter;
    switch (property) {
        case kSpritePropertyMatrix:
            if (value == 0) return ErrBadParameter;
            std::memcpy(&s->matrix, reinterpret_cast<const void*>(value), sizeof s->matrix);
            break;
        case kSpritePropertyImageDescription: {
            Handle copy = reinterpret_cast<Handle>(value);
            // The new description is copied before the old one is freed, so a failed copy keeps
            // the old, and the sprite's own handle may be passed in.
            if (copy != nullptr && HandleDuplicateInPlace(&copy) != 0) return ErrOutOfMemory;
            HandleFree(s->description);
            s->description = copy;
            break;
        }
        // Just the address is kept; the bytes have to stay in place while the sprite uses them.
        case kSpritePropertyImageData: s->data = reinterpret_cast<const uint8_t*>(value); break;
        // Only the low 16 bits count: 0x10000 hides the sprite.
        case kSpritePropertyVisible: s->visible = static_cast<int16_t>(value) != 0; break;
        case kSpritePropertyLayer: s->layer = static_cast<int16_t>(value); break;
        case kSpritePropertyGraphicsMode:
            if (value == 0) return ErrBadParameter;
            std::memcpy(&s->mode, reinterpret_cast<const void*>(value), sizeof s->mode);
            break;
        case kSpritePropertyImageDataSize: s->dataSize = static_cast<uint32_t>(value); break;
        case kSpritePropertyHitTestable: s->hitTestable = static_cast<int16_t>(value) != 0; break;
        default: return ErrBadParameter;
    }
    if (WorldObject* w = FindWorld(static_cast<SpriteWorld>(s->world)); w != nullptr) InvalidateAll(*w);
    return 0;
}

// Copies the property's bytes to outValue, which must have room for that property's type: two
// bytes for visible, layer and hit-testable, four for the data size.
OSErr SpriteGetProperty(Sprite sprite, uint32_t property, void* outValue) {
    const SpriteObject* s = FindSprite(sprite);
    if (s == nullptr || outValue == nullptr) return ErrBadParameter;
    switch (property) {
        case kSpritePropertyMatrix: std::memcpy(outValue, &s->matrix, sizeof s->matrix); return 0;
        // This is the sprite's own handle, not a copy. The sprite keeps it and frees it when the
        // description is replaced or the sprite is disposed of.
        case kSpritePropertyImageDescription: std::memcpy(outValue, &s->description, sizeof(Handle)); return 0;
        case kSpritePropertyImageData: std::memcpy(outValue, &s->data, sizeof s->data); return 0;
        case kSpritePropertyVisible: std::memcpy(outValue, &s->visible, 2); return 0;
        case kSpritePropertyLayer: std::memcpy(outValue, &s->layer, 2); return 0;
        case kSpritePropertyGraphicsMode: std::memcpy(outValue, &s->mode, sizeof s->mode); return 0;
        case kSpritePropertyImageDataSize: std::memcpy(outValue, &s->dataSize, 4); return 0;
        case kSpritePropertyHitTestable: std::memcpy(outValue, &s->hitTestable, 2); return 0;
        default: return ErrBadParameter;
    }
}

// Tests this sprite alone, with the rules of SpriteHit; whether another sprite covers the point is
// not considered.
OSErr SpriteContainsPoint(Sprite sprite, uint32_t flags, PointRecord point, uint8_t* outInside) {
    SpriteObject* s = FindSprite(sprite);
    if (s == nullptr || outInside == nullptr) return ErrBadParameter;
    *outInside = SpriteHit(FindWorld(static_cast<SpriteWorld>(s->world)), *s, flags, point);
    return 0;
}

// Marks the sprite's whole world, not just the sprite's bounds. Changed pixel data at an unchanged
// address needs such a call before an update composes it.
OSErr SpriteInvalidate(Sprite sprite) {
    SpriteObject* s = FindSprite(sprite);
    if (s == nullptr) return ErrBadParameter;
    if (WorldObject* w = FindWorld(static_cast<SpriteWorld>(s->world)); w != nullptr) InvalidateAll(*w);
    return 0;
}
