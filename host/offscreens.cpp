// Offscreens with their ports, regions, descriptions of pixel maps and
// drawing a pixel map into the current port through a matrix.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "host/imaging_hooks.h"
#include "host/raster_canvas.h"
#include "host/sprite_hooks.h"
#include "platform/byte_order.h"
#include "platform/memory.h"
#include "platform/offscreens.h"

namespace {

// Holds offscreen pixel buffers under tokens and draws into the one chosen as the current port; a
// port is simply an offscreen's token. Painting and image drawing work on RGBA canvases, which
// WritePixMapArea turns into the offscreen's own pixel format. PortSetCurrent must therefore name
// a live offscreen first: without one, PortPaintRect does nothing and PixMapDrawThroughMatrix
// fails. Regions and image descriptions are built as plain handles that belong to the caller.
struct OffscreenObject {
    PixelMapRecord map{};
    // The map's baseAddress points into this vector, so it must not be resized once OffscreenNew
    // has filled the map.
    std::vector<uint8_t> pixels;
    RGBColorRecord back{0xFFFF, 0xFFFF, 0xFFFF};
    RGBColorRecord op{0, 0, 0};
    RGBColorRecord fore{0, 0, 0};
};

// Each object sits behind its own pointer, so the address that OffscreenGetPixMap gives out stays
// good until that offscreen is freed.
std::map<uint32_t, std::unique_ptr<OffscreenObject>> g_offscreens;
uint32_t g_nextOffscreen = 0x0C000000u;
GraphicsPort g_currentPort = GraphicsPort::None;
int g_depthLimit = 0;

OffscreenObject* Find(Offscreen o) {
    auto it = g_offscreens.find(static_cast<uint32_t>(o));
    return it == g_offscreens.end() ? nullptr : it->second.get();
}

}  // namespace

namespace host {
void SetOffscreenDepthLimit(int bitsPerPixel) { g_depthLimit = bitsPerPixel; }
}  // namespace host

OSErr OffscreenNew(Offscreen* out, PixelFormat depthOrFormat, const RectRecord* rect, Handle colorTable,
                   GraphicsDevice, uint32_t) {
    if (out == nullptr || RectIsEmpty(rect)) return ErrBadParameter;
    PixelFormat format = depthOrFormat;
    int16_t bits = 0;
    switch (depthOrFormat) {
        case 8: bits = 8; break;
        case 16: bits = 16; break;
        case 24:
        // Depth 24 is stored as 32, so the map reports 32 bits whichever of the two was asked for.
        case 32: format = 32, bits = 32; break;
        case FourCharCode("24BG"):
        case FourCharCode("BGRA"): format = FourCharCode("BGRA"), bits = 32; break;
        default: return ErrBadParameter;
    }
    // A limit of 0 means none. With a limit of 16, a 32-bit request fails as if memory had run
    // out, while 8 and 16 still work.
    if (g_depthLimit != 0 && bits > g_depthLimit) return ErrOutOfMemory;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    // Rounds each row up to a multiple of 4 bytes: 5 pixels of 16 bits take 10 bytes, so the row
    // gets 12.
    const uint64_t rowBytes = (uint64_t(width) * uint64_t(bits) / 8 + 3) & ~uint64_t(3);
    // Computed in 64 bits so that a huge rectangle cannot wrap to a small size; more than
    // 268435456 bytes is refused.
    if (rowBytes * uint64_t(height) > (uint64_t(1) << 28)) return ErrOutOfMemory;
    auto o = std::make_unique<OffscreenObject>();
    o->pixels.assign(size_t(rowBytes) * size_t(height), 0);
    o->map.baseAddress = o->pixels.data();
    // The top bit is set beside the byte count, so code that reads rowBytes has to mask it off: a
    // row of 400 bytes is stored as 0x80000190.
    o->map.rowBytes = static_cast<uint32_t>(rowBytes) | 0x80000000u;
    o->map.bounds = *rect;
    o->map.pixelSize = bits;
    o->map.pixelFormat = format;
    if (bits == 8) {
        Handle table = nullptr;
        if (colorTable != nullptr) {
            table = colorTable;
            // The offscreen needs a table of its own, because OffscreenFree frees the map's table
            // and the caller's must not go with it.
            if (HandleDuplicateInPlace(&table) != 0) return ErrOutOfMemory;
        } else if (host::NewDefaultColorTable(8, &table) != 0) {
            return ErrOutOfMemory;
        }
        o->map.colorTable = table;
    }
    // Cleared to white, as a new port is.
    host::RgbaCanvas white;
    white.Reset(*rect, host::Rgba8{255, 255, 255, 255});
    // Comes after the map is complete, since the write goes by its format, row size and colour
    // table.
    host::WritePixMapArea(white, nullptr, &o->map);
    const uint32_t token = ++g_nextOffscreen;
    // Registered last, so a failure above leaves no token behind.
    g_offscreens[token] = std::move(o);
    *out = static_cast<Offscreen>(token);
    return 0;
}

void OffscreenFree(Offscreen offscreen) {
    auto it = g_offscreens.find(static_cast<uint32_t>(offscreen));
    if (it == g_offscreens.end()) return;
    // The map holds the table as a bare handle, so it must be freed by hand before the entry goes;
    // the pixels go with the object.
    HandleFree(it->second->map.colorTable);
    g_offscreens.erase(it);
    // Keeps the current port from naming an offscreen that no longer exists.
    if (g_currentPort == offscreen) g_currentPort = GraphicsPort::None;
}

PixelMapRecord* OffscreenGetPixMap(Offscreen offscreen) {
    OffscreenObject* o = Find(offscreen);
    return o == nullptr ? nullptr : &o->map;
}

bool PixMapLockPixels(PixelMapRecord* pixelMap) { return pixelMap != nullptr; }

int32_t LiveOffscreenCount() { return static_cast<int32_t>(g_offscreens.size()); }

// ---- Ports --------------------------------------------------------------------------
GraphicsPort PortGetCurrent() { return g_currentPort; }
// An unknown token leaves no current port, instead of keeping the former one.
void PortSetCurrent(GraphicsPort port) { g_currentPort = Find(port) != nullptr ? port : GraphicsPort::None; }
bool PortIsColor(GraphicsPort port) {
    const OffscreenObject* o = Find(port);
    // An 8-bit port does not count as colour, even though it has a colour table.
    return o != nullptr && o->map.pixelSize > 8;
}
void PortGetBackColor(GraphicsPort port, RGBColorRecord* out) {
    if (const OffscreenObject* o = Find(port); o != nullptr && out != nullptr) *out = o->back;
}
void PortSetBackColor(GraphicsPort port, const RGBColorRecord* color) {
    if (OffscreenObject* o = Find(port); o != nullptr && color != nullptr) o->back = *color;
}
void PortGetOpColor(GraphicsPort port, RGBColorRecord* out) {
    if (const OffscreenObject* o = Find(port); o != nullptr && out != nullptr) *out = o->op;
}
void PortSetOpColor(GraphicsPort port, const RGBColorRecord* color) {
    if (OffscreenObject* o = Find(port); o != nullptr && color != nullptr) o->op = *color;
}
void PortSetForeColor(GraphicsPort port, const RGBColorRecord* color) {
    if (OffscreenObject* o = Find(port); o != nullptr && color != nullptr) o->fore = *color;
}
void PortPaintRect(const RectRecord* rect) {
    OffscreenObject* o = Find(g_currentPort);
    if (o == nullptr || rect == nullptr) return;
    host::RgbaCanvas canvas;
    // Port colours have 16 bits a channel and the canvas 8, so only the high byte is kept: 0x80FF
    // becomes 0x80.
    const host::Rgba8 c{uint8_t(o->fore.red >> 8), uint8_t(o->fore.green >> 8), uint8_t(o->fore.blue >> 8), 255};
    RectRecord r;
    // Cuts the rectangle to the port, so the canvas covers only pixels that exist; with no overlap
    // nothing is painted.
    if (!host::RectsIntersect(*rect, o->map.bounds, &r)) return;
    canvas.Reset(r, c);
    host::WritePixMapArea(canvas, nullptr, &o->map);
}

// ---- Regions --------------------------------------------------------------------------
Handle RegionNewRect(const RectRecord* rect) {
    if (rect == nullptr) return nullptr;
    Handle h = HandleAllocClear(10);
    if (h == nullptr) return nullptr;
    uint8_t* p = reinterpret_cast<uint8_t*>(*h);
    const uint16_t words[5] = {10, uint16_t(rect->top), uint16_t(rect->left), uint16_t(rect->bottom),
                               uint16_t(rect->right)};
    // Writes the high byte first whatever the machine's byte order, which is how RegionGetBounds
    // reads it back. A left edge of -2 is stored as FF FE.
    for (int i = 0; i < 5; ++i) p[2 * i] = uint8_t(words[i] >> 8), p[2 * i + 1] = uint8_t(words[i]);
    return h;
}

void RegionFree(Handle region) { HandleFree(region); }

bool RegionGetBounds(Handle region, RectRecord* out) {
    if (region == nullptr || *region == nullptr || out == nullptr || HandleGetSize(region) < 10) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*region);
    // The cast to a signed 16-bit value brings negative edges back: FF FE reads as -2.
    const auto word = [&](int i) { return static_cast<int16_t>((p[2 * i] << 8) | p[2 * i + 1]); };
    // The first word is the region's own size. Larger values pass, and then only the bounds are
    // read.
    if (static_cast<uint16_t>(word(0)) < 10) return false;
    *out = RectRecord{word(1), word(2), word(3), word(4)};
    return true;
}

// ---- Images ---------------------------------------------------------------------------
OSErr ImageDescFromPixMap(const PixelMapRecord* pixelMap, ImageFormatHandle* out) {
    if (pixelMap == nullptr || out == nullptr) return ErrBadParameter;
    Handle h = HandleAllocClear(kImageFormatRecordSize);
    if (h == nullptr) return ErrOutOfMemory;
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = FourCharCode("raw ");
    r.width = static_cast<int16_t>(pixelMap->bounds.right - pixelMap->bounds.left);
    r.height = static_cast<int16_t>(pixelMap->bounds.bottom - pixelMap->bounds.top);
    // Fixed point with 16 fraction bits, so this is 72.0.
    r.horizontalResolution = r.verticalResolution = 72 << 16;
    r.frameCount = 1;
    r.depth = pixelMap->pixelSize;
    r.colorTableId = -1;
    std::memcpy(*h, &r, sizeof r);
    // Only maps of 8 bits or less carry their table into the description; deeper ones keep
    // colorTableId at -1.
    if (pixelMap->pixelSize <= 8 && pixelMap->colorTable != nullptr) {
        if (OSErr e = ImageDescSetColorTable(h, pixelMap->colorTable); e != 0) {
            // The caller receives no handle on failure, so it has to be freed here.
            HandleFree(h);
            return e;
        }
    }
    *out = h;
    return 0;
}

OSErr PixMapDrawThroughMatrix(const PixelMapRecord* pixelMap, const RectRecord* bounds, const TransformMatrix* matrix,
                              uint32_t graphicsMode, Handle clip, uint32_t, uint32_t, uint32_t) {
    OffscreenObject* port = Find(g_currentPort);
    if (pixelMap == nullptr || port == nullptr) return ErrBadParameter;
    host::RgbaCanvas src;
    // The source is copied out before the port is touched, so drawing a port's map onto itself
    // reads the old pixels.
    if (!host::ReadPixMapArea(*pixelMap, bounds, &src)) return ErrBadParameter;
    TransformMatrix m;
    if (matrix != nullptr) {
        m = *matrix;
    } else {
        MatrixSetIdentity(&m);
    }
    host::RgbaCanvas dst;
    host::ReadPixMapArea(port->map, nullptr, &dst);
    host::DrawThroughMatrixOptions options;
    options.mode = graphicsMode;
    // The port's op colour serves as the key colour, so PortSetOpColor must come before a draw
    // whose mode uses it.
    options.keyColor = {uint8_t(port->op.red >> 8), uint8_t(port->op.green >> 8), uint8_t(port->op.blue >> 8), 255};
    options.clip = port->map.bounds;
    RectRecord clipBox;
    // The clip can only narrow the port's bounds. A null or malformed region is ignored, and the
    // draw then covers the whole port.
    if (RegionGetBounds(clip, &clipBox)) host::RectsIntersect(options.clip, clipBox, &options.clip);
    // The port is written back only when the draw reports success; otherwise its pixels stay as
    // they were and the call still answers 0.
    if (host::DrawCanvasThroughMatrix(src, m, options, &dst)) host::WritePixMapArea(dst, nullptr, &port->map);
    return 0;
}

// Reverses the listed fields in place, so a second call restores the first state. Callers must
// keep track of which order the description is in.
void ByteSwapImageDesc(ImageFormatHandle description) {
    if (description == nullptr || *description == nullptr) return;
    const Size size = HandleGetSize(description);
    uint8_t* p = *description;
    const auto swap32 = [&](int at) {
        // A field that does not fit wholly in the handle is left alone, so a short description is
        // swapped only as far as it reaches.
        if (at + 4 <= size) std::swap(p[at], p[at + 3]), std::swap(p[at + 1], p[at + 2]);
    };
    const auto swap16 = [&](int at) {
        if (at + 2 <= size) std::swap(p[at], p[at + 1]);
    };
    // These are byte offsets into the record: 12 34 56 78 at one of them becomes 78 56 34 12.
    // Bytes outside both lists keep their order.
    for (int at : {0, 4, 20, 24, 28, 36, 40, 44}) swap32(at);
    for (int at : {32, 34, 48, 82, 84}) swap16(at);
}
