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

std::map<uint32_t, std::vector<uint8_t>> g_mediaProperties;   // by media token
std::map<uint32_t, std::vector<uint8_t>> g_movieColorTables;   // by movie token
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

}  // namespace

OSErr MediaGetPropertyAtom(Media media, AtomContainer* out) {
    if (out == nullptr) return ErrBadParameter;
    *out = nullptr;
    if (host::FindMedia(media) == nullptr) return ErrInvalidMovieObject;
    auto it = g_mediaProperties.find(static_cast<uint32_t>(media));
    if (it == g_mediaProperties.end()) return 0;
    return CopyOut(it->second, out);
}

OSErr MediaSetPropertyAtom(Media media, AtomContainer container) {
    if (host::FindMedia(media) == nullptr) return ErrInvalidMovieObject;
    if (container == nullptr || *container == nullptr) {
        g_mediaProperties.erase(static_cast<uint32_t>(media));
        return 0;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*container);
    g_mediaProperties[static_cast<uint32_t>(media)].assign(p, p + HandleGetSize(container));
    return 0;
}

int16_t TrackGetDisplayDevice(Movie, Track, GraphicsDevice* outDevice) {
    if (outDevice != nullptr) *outDevice = g_displayDevice;
    return g_displayDepth;
}

OSErr MovieGetColorTable(Movie movie, Handle* outTable) {
    if (outTable == nullptr) return ErrBadParameter;
    *outTable = nullptr;
    auto it = g_movieColorTables.find(static_cast<uint32_t>(movie));
    if (it == g_movieColorTables.end()) return 0;
    return CopyOut(it->second, outTable);
}

OSErr MovieSetColorTable(Movie movie, Handle table) {
    if (host::FindMovie(movie) == nullptr) return ErrInvalidMovieObject;
    if (table == nullptr || *table == nullptr) {
        g_movieColorTables.erase(static_cast<uint32_t>(movie));
        return 0;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*table);
    g_movieColorTables[static_cast<uint32_t>(movie)].assign(p, p + HandleGetSize(table));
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

