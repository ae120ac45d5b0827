// Drawing for the base graphics importer: the target describes the image and
// says where its pixel data lies; the base reads that data and has the
// decompressor of the description's codec type draw it.
//
// A decompressor draws pixels of the image's own kind: indices for depths up
// to 8 (and the grey depths), 5-5-5 for 16, A, R, G, B for 24 and 32. Into a
// destination of that kind the image is drawn directly; into a 32-bit
// A, R, G, B destination of another kind it is drawn into a pixel map of its
// own kind first and converted, indices through the description's colour
// table and 5-bit channels widened as (c << 3) | (c >> 2), alpha 0xFF.
#include <cstring>

#include "host/codec_driver.h"
#include "host/graphics_importer_internal.h"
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

// The colours of a colour table, 0x00RRGGBB a pixel value; values beyond the
// table are black.
void TableColors(Handle table, uint32_t (&colors)[256]) {
    std::memset(colors, 0, sizeof colors);
    if (table == nullptr || *table == nullptr) return;
    const Size size = HandleGetSize(table);
    if (size < kColorTableHeaderSize) return;
    uint16_t countMinusOne;
    std::memcpy(&countMinusOne, *table + ColorTableOffsets::kCountMinusOne, sizeof countMinusOne);
    uint32_t count = countMinusOne == 0xFFFF ? 0 : uint32_t(countMinusOne) + 1;
    if (count > 256) count = 256;
    for (uint32_t i = 0; i < count; ++i) {
        const Size at = kColorTableHeaderSize + Size(i) * ColorTableOffsets::kEntrySize;
        if (at + ColorTableOffsets::kEntrySize > size) break;
        uint16_t rgb[3];
        std::memcpy(rgb, *table + at + 2, sizeof rgb);
        colors[i] = uint32_t(rgb[0] >> 8) << 16 | uint32_t(rgb[1] >> 8) << 8 | uint32_t(rgb[2] >> 8);
    }
}

uint8_t Widen5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }

// Converts the image's pixel map into the 32-bit destination at its top-left.
void ConvertInto(const PixelMapRecord& from, const ImageKind& kind, Handle table, const PixelMapRecord& to) {
    uint32_t colors[256];
    if (kind.indexed) TableColors(table, colors);
    const int width = from.bounds.right - from.bounds.left;
    const int height = from.bounds.bottom - from.bounds.top;
    const uint32_t fromRow = PixMapGetRowBytes(&from);
    const uint32_t toRow = PixMapGetRowBytes(&to);
    const int bits = kind.pixelSize;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = from.baseAddress + size_t(y) * fromRow;
        uint8_t* out = to.baseAddress + size_t(y) * toRow;
        for (int x = 0; x < width; ++x, out += 4) {
            uint32_t rgb;
            if (kind.indexed) {
                const int bit = x * bits;
                const uint32_t index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                rgb = colors[index];
            } else {
                const uint32_t v = uint32_t(in[2 * x]) << 8 | in[2 * x + 1];
                rgb = uint32_t(Widen5((v >> 10) & 0x1F)) << 16 | uint32_t(Widen5((v >> 5) & 0x1F)) << 8 |
                      Widen5(v & 0x1F);
            }
            out[0] = 0xFF;
            out[1] = uint8_t(rgb >> 16);
            out[2] = uint8_t(rgb >> 8);
            out[3] = uint8_t(rgb);
        }
    }
}

}  // namespace

ComponentResult BaseImporterDraw(BaseImporterStorage* s) {
    if (!s->haveDestination) return ErrBadParameter;
    const PixelMapRecord& destination = s->destination;
    Held held;
    if (ComponentResult r = GraphicsImporterGetImageDescription(s->target, &held.description); r != noErr) {
        return r;
    }
    if (held.description == nullptr || *held.description == nullptr ||
        HandleGetSize(held.description) < kImageFormatRecordSize) {
        return ErrBadParameter;
    }
    ImageFormatRecord record;
    std::memcpy(&record, *held.description, sizeof record);
    ImageKind kind;
    if (!KindOfDepth(record.depth, &kind) || record.width <= 0 || record.height <= 0) return ErrCodecBadData;

    uint32_t offset = 0, size = 0;
    if (ComponentResult r = GraphicsImporterGetDataLocation(s->target, &offset, &size); r != noErr) return r;
    if (size == 0) return ErrCodecBadData;
    held.data = static_cast<uint8_t*>(PtrAlloc(Size(size)));
    if (held.data == nullptr) return MemLastError() != noErr ? MemLastError() : OSErr(ErrOutOfMemory);
    if (OSErr err = ReadSource(s, held.data, offset, size); err != noErr) return err;

    const PixelFormat destinationFormat = FormatOf(destination);
    const bool sameKind = kind.indexed ? (destination.pixelSize == kind.pixelSize)
                                       : destinationFormat == PixelFormat(kind.pixelSize);
    if (sameKind) {
        DecompressOptions options;
        if (destination.bounds.top != 0 || destination.bounds.left != 0) {
            TransformMatrix m;
            MatrixSetIdentity(&m);
            MatrixTranslate(&m, Fixed(destination.bounds.left) << 16, Fixed(destination.bounds.top) << 16);
            options.matrix = m;
        }
        return DecompressImage(held.description, held.data, size, destination, options);
    }
    if (destinationFormat != kPixelDepth32 || destination.pixelSize != 32 || destination.baseAddress == nullptr) {
        return ErrCodecUnsupportedDestination;
    }
    if (destination.bounds.bottom - destination.bounds.top < record.height ||
        destination.bounds.right - destination.bounds.left < record.width ||
        PixMapGetRowBytes(&destination) < uint32_t(record.width) * 4) {
        return ErrBadParameter;
    }

    // The image's own kind of pixel map, cleared to index or colour 0.
    PixelMapRecord image{};
    const uint32_t rowBytes = ((uint32_t(record.width) * uint32_t(kind.pixelSize) + 31) / 32) * 4;
    const uint64_t bytes = uint64_t(rowBytes) * uint64_t(record.height);
    if (bytes > 0x7FFFFFFF) return ErrOutOfMemory;
    held.pixels = static_cast<uint8_t*>(PtrAllocClear(Size(bytes)));
    if (held.pixels == nullptr) return MemLastError() != noErr ? MemLastError() : OSErr(ErrOutOfMemory);
    if (kind.indexed) {
        if (OSErr err = ImageDescGetColorTable(held.description, &held.table); err != noErr) return err;
    }
    image.baseAddress = held.pixels;
    image.rowBytes = rowBytes;
    image.bounds = {0, 0, record.height, record.width};
    image.pixelSize = kind.pixelSize;
    image.pixelFormat = PixelFormat(kind.pixelSize);
    image.colorTable = held.table;
    if (ComponentResult r = DecompressImage(held.description, held.data, size, image); r != noErr) return r;
    ConvertInto(image, kind, held.table, destination);
    return noErr;
}

}  // namespace host::graphics_importer
