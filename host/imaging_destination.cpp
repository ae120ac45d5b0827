// The current graphics destination of the stand-in framework, its graphics
// device, and how the colour services read it.
#include "host/current_destination.h"
#include "host/imaging_internal.h"

namespace host {
namespace {
const PixelMapRecord* currentDestination = nullptr;
}  // namespace

void SetCurrentDestination(const PixelMapRecord* destination) { currentDestination = destination; }

const PixelMapRecord* CurrentDestination() { return currentDestination; }

}  // namespace host

namespace host::imaging {

DestinationView ViewCurrentDestination() {
    DestinationView view;
    const PixelMapRecord* map = host::CurrentDestination();
    if (map == nullptr) return view;   // 32-bit direct colour
    view.format = map->pixelFormat != 0 ? map->pixelFormat
                                        : PixelFormat(map->pixelSize > 0 ? map->pixelSize : 0);
    if (const uint32_t bits = IndexedBits(view.format); bits != 0) {
        view.kind = DestinationKind::Indexed;
        view.paletteLimit = size_t(1) << bits;
        ColorTableContents table;
        if (map->colorTable != nullptr && ReadColorTable(map->colorTable, &table)) {
            view.palette = std::move(table.colors);
            view.tableSeed = table.seed;
        } else {
            view.tableMalformed = map->colorTable != nullptr;
            view.palette = DefaultPalette(int32_t(view.format));
            view.tableSeed = view.format;
        }
    } else if (view.format == kPixelDepth16 || view.format == kPixelFormatL555 ||
               view.format == kPixelFormatL565) {
        view.kind = DestinationKind::Rgb555;
    }
    return view;
}

}  // namespace host::imaging

GraphicsDevice GraphicsDeviceGetCurrent() {
    // One device, showing whatever is current; with nothing current a 32-bit
    // pixel map without pixels.
    static PixelMapRecord directColorMap = [] {
        PixelMapRecord m{};
        m.pixelSize = 32;
        m.pixelFormat = kPixelDepth32;
        return m;
    }();
    static GraphicsDeviceRecord device{};
    const PixelMapRecord* current = host::CurrentDestination();
    device.pixelMap = current != nullptr ? current : &directColorMap;
    return &device;
}
