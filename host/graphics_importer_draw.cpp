// Drawing for the base graphics importer: the target describes the image and
// says where its pixel data lies; the base reads that data and has the
// decompressor of the description's codec type draw it.
//
// A decompressor draws pixels of the image's own kind: indices for depths up
// to 8 (and the grey depths), 5-5-5 for 16, A, R, G, B for 24 and 32. Into a
// destination of that kind (indices of the same depth and colour or grey
// kind, 16 or 32) the image is drawn directly, indices as they are. Into a
// destination of any other format of the protocol it is drawn into a pixel
// map of its own kind first, indices through the description's colour
// table, and converted (host/pixel_convert.h): indexed destinations get the
// nearest colours of their own table (or the default table of their format).
#include <cstring>

#include "common/image_description.h"
#include "host/codec_driver.h"
#include "host/graphics_importer_internal.h"
#include "host/pixel_convert.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace host::graphics_importer {
namespace {

struct ImageKind {
    int16_t pixelSize;   // of the pixel map the decompressor draws into
    bool indexed;
};

bool KindOfDepth(int16_t depth, ImageKind* out) {
    switch (depth) {
        case 1: case 2: case 4: case 8: *out = {depth, true}; return true;
        case 33: case 34: case 36: case 40: *out = {int16_t(depth - 32), true}; return true;
        case 16: *out = {16, false}; return true;
        case 24: case 32: *out = {32, false}; return true;
        default: return false;
    }
}

PixelFormat FormatOf(const PixelMapRecord& map) {
    return map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
}

// Frees what it holds at the end of the scope.
struct Held {
    ImageFormatHandle description = nullptr;
    Handle table = nullptr;
    uint8_t* data = nullptr;
    uint8_t* pixels = nullptr;
    ~Held() {
        HandleFree(description);
        ColorTableFree(table);
        PtrFree(data);
        PtrFree(pixels);
    }
};

}  // namespace

}  // namespace host::graphics_importer

namespace host {

ComponentResult DrawImageData(ImageFormatHandle description, const uint8_t* data, uint32_t size,
                              const PixelMapRecord& destination) {
    using namespace graphics_importer;
    ImageFormatRecord record;
    if (OSErr err = ReadImageDescription(description, &record); err != noErr) return err;
    ImageKind kind;
    if (!KindOfDepth(record.depth, &kind) || record.width <= 0 || record.height <= 0) return ErrCodecBadData;
    if (size == 0 || data == nullptr) return ErrCodecBadData;
    const PixelFormat destinationFormat = FormatOf(destination);
    const bool sameKind = destinationFormat == PixelFormat(kind.indexed ? record.depth : kind.pixelSize);
    if (sameKind) {
        DecompressOptions options;
        if (destination.bounds.top != 0 || destination.bounds.left != 0) {
            TransformMatrix m;
            MatrixSetIdentity(&m);
            MatrixTranslate(&m, Fixed(destination.bounds.left) << 16, Fixed(destination.bounds.top) << 16);
            options.matrix = m;
        }
        return DecompressImage(description, data, size, destination, options);
    }
    if (!IsConvertibleFormat(destinationFormat)) return ErrCodecUnsupportedDestination;
    if (destination.baseAddress == nullptr ||
        destination.pixelSize != int16_t(PixelFormatBitsPerPixel(destinationFormat)) ||
        destination.bounds.bottom - destination.bounds.top < record.height ||
        destination.bounds.right - destination.bounds.left < record.width ||
        PixMapGetRowBytes(&destination) < PackedRowBytes(destinationFormat, record.width)) {
        return ErrBadParameter;
    }

    // The image's own kind of pixel map, cleared to index or colour 0.
    Held held;
    PixelMapRecord image{};
    const uint32_t rowBytes = ((uint32_t(record.width) * uint32_t(kind.pixelSize) + 31) / 32) * 4;
    const uint64_t bytes = uint64_t(rowBytes) * uint64_t(record.height);
    if (bytes > 0x7FFFFFFF) return ErrOutOfMemory;
    held.pixels = static_cast<uint8_t*>(PtrAllocClear(Size(bytes)));
    if (held.pixels == nullptr) return MemLastError() != noErr ? MemLastError() : OSErr(ErrOutOfMemory);
    if (kind.indexed) {
        if (OSErr err = ImageDescGetColorTable(description, &held.table); err != noErr) return err;
    }
    image.baseAddress = held.pixels;
    image.rowBytes = rowBytes;
    image.bounds = {0, 0, record.height, record.width};
    image.pixelSize = kind.pixelSize;
    image.pixelFormat = PixelFormat(kind.pixelSize);
    image.colorTable = held.table;
    if (ComponentResult r = DecompressImage(description, data, size, image); r != noErr) return r;
    return ConvertPixelMap(image, destination, record.width, record.height);
}

}  // namespace host

namespace host::graphics_importer {

ComponentResult BaseImporterDraw(BaseImporterStorage* s) {
    if (!s->haveDestination) return ErrBadParameter;
    Held held;
    if (ComponentResult r = GraphicsImporterGetImageDescription(s->target, &held.description); r != noErr) {
        return r;
    }
    ImageFormatRecord record;
    if (OSErr err = ReadImageDescription(held.description, &record); err != noErr) return err;
    ImageKind kind;
    if (!KindOfDepth(record.depth, &kind) || record.width <= 0 || record.height <= 0) return ErrCodecBadData;

    uint32_t offset = 0, size = 0;
    if (ComponentResult r = GraphicsImporterGetDataLocation(s->target, &offset, &size); r != noErr) return r;
    if (size == 0) return ErrCodecBadData;
    held.data = static_cast<uint8_t*>(PtrAlloc(Size(size)));
    if (held.data == nullptr) return MemLastError() != noErr ? MemLastError() : OSErr(ErrOutOfMemory);
    if (OSErr err = ReadSource(s, held.data, offset, size); err != noErr) return err;
    return DrawImageData(held.description, held.data, size, s->destination);
}

}  // namespace host::graphics_importer
