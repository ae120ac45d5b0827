// Files of any content opened through the graphics importers as BMP files:
// described, located and drawn into a 32-bit destination of exactly the
// picture's size by the base graphics importer and the BMP decompressor.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/graphics_import.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

// Larger pictures are described but not drawn, to keep each run short.
constexpr int64_t kMaxDrawnPixels = 1 << 20;

void RegisterOnce() { testsupport::RequireLibraryComponents(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    RegisterOnce();
    // An exact copy of the file, so that a read past it is caught.
    Handle data = nullptr, ref = nullptr;
    if (HandleFromBytes(input, &data, Size(size)) != noErr) return 0;
    if (HandleFromBytes(&data, &ref, sizeof data) != noErr) {
        HandleFree(data);
        return 0;
    }
    ComponentInstance importer = ComponentInstance::None;
    if (GraphicsImporterOpenForDataRef(ref, kDataRefTypeHandle, &importer, 0) == noErr) {
        GraphicsImporterSetFlags(importer, size > 0 && (input[size - 1] & 1) ? GraphicsImportFlagUseFileResolution : 0);
        uint32_t offset = 0, pixelBytes = 0;
        GraphicsImporterGetDataLocation(importer, &offset, &pixelBytes);
        if (offset > size || pixelBytes > size - offset) __builtin_trap();
        Handle description = nullptr;
        GraphicsImporterGetImageDescription(importer, &description);
        HandleFree(description);
        RectRecord bounds{};
        if (GraphicsImporterGetNaturalBounds(importer, &bounds) == noErr) {
            const int width = bounds.right - bounds.left;
            const int height = bounds.bottom - bounds.top;
            if (width <= 0 || height <= 0) __builtin_trap();
            if (int64_t(width) * height <= kMaxDrawnPixels) {
                std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
                PixelMapRecord map{};
                map.baseAddress = pixels.data();
                map.rowBytes = uint32_t(width) * 4;
                map.bounds = bounds;
                map.pixelSize = 32;
                map.pixelFormat = 32;
                GraphicsImporterSetDestination(importer, &map);
                GraphicsImporterDraw(importer);
            }
        }
        ComponentClose(importer);
    }
    HandleFree(ref);
    HandleFree(data);
    return 0;
}
