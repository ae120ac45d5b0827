// The movie services the sprite media handler uses beyond the movie model:
// the media's property atoms, the display device, the movie's colour table,
// the device list and the event clock.
#include <algorithm>
#include <cstring>
#include <map>

#include "host/movie_model_internal.h"
#include "host/sprite_hooks.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/ticks.h"

namespace {

// One 32-bit display unless a test or tool says otherwise.
PixelMapRecord MakeDisplayMap() {
    PixelMapRecord m{};
    m.pixelSize = 32;
    m.pixelFormat = 32;
    m.bounds = RectRecord{0, 0, 768, 1024};
    return m;
}
const PixelMapRecord g_displayMap = MakeDisplayMap();
const GraphicsDeviceRecord g_display{nullptr, &g_displayMap};
int16_t g_displayDepth = 32;
GraphicsDevice g_displayDevice = &g_display;
GraphicsDevice g_deviceList = &g_display;


OSErr CopyOut(const std::vector<uint8_t>& bytes, Handle* out) {
    return HandleFromBytes(bytes.data(), out, static_cast<Size>(bytes.size()));
}

// The bytes of a handle kept by value; a null or empty handle keeps none.
void StoreBytes(Handle h, std::vector<uint8_t>* out) {
    if (h == nullptr || *h == nullptr) {
        out->clear();
        return;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*h);
    out->assign(p, p + HandleGetSize(h));
}

}  // namespace

OSErr MediaGetPropertyAtom(Media media, AtomContainer* out) {
    if (out == nullptr) return ErrBadParameter;
    *out = nullptr;
    const host::MediaObject* m = host::FindMedia(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (m->propertyAtoms.empty()) return 0;
    return CopyOut(m->propertyAtoms, out);
}

OSErr MediaSetPropertyAtom(Media media, AtomContainer container) {
    host::MediaObject* m = host::FindMedia(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    StoreBytes(container, &m->propertyAtoms);
    return 0;
}

int16_t TrackGetDisplayDevice(Movie, Track, GraphicsDevice* outDevice) {
    if (outDevice != nullptr) *outDevice = g_displayDevice;
    return g_displayDepth;
}

OSErr MovieGetColorTable(Movie movie, Handle* outTable) {
    if (outTable == nullptr) return ErrBadParameter;
    *outTable = nullptr;
    const host::MovieObject* m = host::FindMovie(movie);
    if (m == nullptr || m->colorTable.empty()) return 0;
    return CopyOut(m->colorTable, outTable);
}

OSErr MovieSetColorTable(Movie movie, Handle table) {
    host::MovieObject* m = host::FindMovie(movie);
    if (m == nullptr) return ErrInvalidMovieObject;
    StoreBytes(table, &m->colorTable);
    return 0;
}

GraphicsDevice GraphicsDeviceListFirst() { return g_deviceList; }

uint32_t EventTicksNow() { return TicksNow(); }

namespace host {

void SetDisplayDevice(int16_t depth, GraphicsDevice device) {
    g_displayDepth = depth;
    g_displayDevice = device;
}
void SetGraphicsDeviceList(GraphicsDevice first) { g_deviceList = first; }
void ResetDisplayDevices() {
    g_displayDepth = 32;
    g_displayDevice = &g_display;
    g_deviceList = &g_display;
}

}  // namespace host

