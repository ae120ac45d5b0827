// Reading the headers of a BMP file. Every field is little-endian.
//
// Info header layouts, by the size s stored in its first four bytes:
//   12        the core header: u16 width, u16 height, u16 planes, u16 bit
//             count; no compression; palette entries of 3 bytes (B, G, R).
//   16 .. 39  the 40-byte layout cut short: fields the header does not reach
//             read as 0; palette entries of 4 bytes.
//   40 and up i32 width, i32 height (negative: rows stored top-down), u16
//             planes, u16 bit count, u32 compression, u32 image size, i32 x
//             and y pixels per metre, u32 colours used, u32 important
//             colours; palette entries of 4 bytes (B, G, R, unused). With
//             bit fields (compression 3) the masks follow the first 40
//             bytes: three of them after a header of exactly 40 bytes,
//             which then counts as 52, four inside longer headers.
// Other sizes are not BMP files.
#include "codecs/raster/import_bmp_headers.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "platform/graphics_import.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace import_bmp {
namespace {

constexpr uint32_t kMaxPaletteColors = 256;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;

OSErr Read(ComponentInstance target, void* buffer, uint64_t offset, uint32_t count) {
    if (offset > kMaxOffset) return ErrCodecBadData;
    return OSErr(GraphicsImporterReadData(target, buffer, uint32_t(offset), count));
}

uint32_t DefaultColors(uint16_t bitCount) {
    switch (bitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

// Reads the palette at `position` into a new colour table.
OSErr ReadPalette(ComponentInstance target, uint64_t position, uint32_t colors, uint32_t entryBytes,
                  Handle* outTable) {
    const Size paletteBytes = Size(colors * entryBytes);
    Handle palette = HandleAlloc(paletteBytes);
    Handle table = HandleAllocClear(Size(colors) * 8 + 8);
    if (palette == nullptr || table == nullptr) {
        HandleFree(palette);
        HandleFree(table);
        return ErrOutOfMemory;
    }
    HandleLock(palette);
    const OSErr err = Read(target, *palette, position, uint32_t(paletteBytes));
    if (err != noErr) {
        HandleFree(palette);
        HandleFree(table);
        return err;
    }
    const uint32_t seed = ColorTableSeedNew();
    const uint16_t flags = 0;
    const uint16_t countMinusOne = uint16_t(colors - 1);
    std::memcpy(*table + ColorTableOffsets::kSeed, &seed, sizeof seed);
    std::memcpy(*table + ColorTableOffsets::kFlags, &flags, sizeof flags);
    std::memcpy(*table + ColorTableOffsets::kCountMinusOne, &countMinusOne, sizeof countMinusOne);
    for (uint32_t i = 0; i < colors; ++i) {
        const uint8_t* bgr = *palette + i * entryBytes;
        const uint16_t entry[4] = {uint16_t(i), uint16_t(bgr[2] * 257), uint16_t(bgr[1] * 257), uint16_t(bgr[0] * 257)};
        std::memcpy(*table + ColorTableOffsets::kEntries + i * ColorTableOffsets::kEntrySize, entry, sizeof entry);
    }
    HandleFree(palette);
    *outTable = table;
    return noErr;
}

}  // namespace

OSErr ReadBmpHeaders(ComponentInstance base, ComponentInstance target, BmpFileFacts* out) {
    std::memset(out, 0, sizeof *out);
    uint32_t start = 0, total = 0;
    if (ComponentResult r = GraphicsImporterGetDataLocation(base, &start, &total); r != noErr) return OSErr(r);
    if (OSErr err = Read(target, out->fileHeader, start, kFileHeaderBytes); err != noErr) return err;
    if (out->fileHeader[0] != 'B' || out->fileHeader[1] != 'M') return ErrCodecBadData;

    const uint64_t infoStart = uint64_t(start) + kFileHeaderBytes;
    uint8_t sizeBytes[2];
    if (OSErr err = Read(target, sizeBytes, infoStart, sizeof sizeBytes); err != noErr) return err;
    const uint32_t s = LoadLittleEndian16(sizeBytes);
    out->headerSize = s;
    out->coreHeader = s == kCoreHeaderBytes;
    if (!out->coreHeader && s < 16) return ErrCodecBadData;
    const uint32_t headerBytes = out->coreHeader ? kCoreHeaderBytes : std::min<uint32_t>(s, kInfoHeaderBytes);
    if (OSErr err = Read(target, out->infoHeader, infoStart, headerBytes); err != noErr) return err;

    const uint8_t* info = out->infoHeader;
    uint32_t colorsUsed = 0;
    if (out->coreHeader) {
        // The core header's sizes are unsigned.
        out->width = LoadLittleEndian16(info + 4);
        out->height = LoadLittleEndian16(info + 6);
        out->bitCount = LoadLittleEndian16(info + 10);
    } else {
        out->width = int32_t(LoadLittleEndian32(info + 4));
        out->height = int32_t(LoadLittleEndian32(info + 8));
        out->bitCount = LoadLittleEndian16(info + 14);
        out->compression = LoadLittleEndian32(info + 16);
        out->xPixelsPerMetre = int32_t(LoadLittleEndian32(info + 24));
        out->yPixelsPerMetre = int32_t(LoadLittleEndian32(info + 28));
        colorsUsed = LoadLittleEndian32(info + 32);
    }
    if (out->compression > 3) return ErrCodecBadData;

    uint64_t position = infoStart + s;
    if (out->compression == 3) {
        // Headers shorter than 40 bytes have no bit fields.
        if (s < kInfoHeaderBytes) return ErrCodecBadData;
        const uint32_t maskBytes = s == kInfoHeaderBytes ? 12 : std::min<uint32_t>(16, s - kInfoHeaderBytes) & ~3u;
        uint8_t masks[16] = {};
        if (OSErr err = Read(target, masks, infoStart + kInfoHeaderBytes, maskBytes); err != noErr) return err;
        for (int i = 0; i < 4; ++i) out->masks[i] = LoadLittleEndian32(masks + 4 * i);
        if (s == kInfoHeaderBytes) position = infoStart + 52;
    }

    out->colors = colorsUsed >= 1 && colorsUsed <= kMaxPaletteColors ? colorsUsed : DefaultColors(out->bitCount);
    if (out->colors != 0) {
        const uint32_t entryBytes = out->coreHeader ? 3 : 4;
        if (OSErr err = ReadPalette(target, position, out->colors, entryBytes, &out->colorTable); err != noErr) {
            return err;
        }
        position += uint64_t(out->colors) * entryBytes;
    }

    const uint32_t dataOffset = LoadLittleEndian32(out->fileHeader + 10);
    const uint64_t pixelOffset = dataOffset != 0 ? uint64_t(start) + dataOffset : position;
    const uint64_t end = uint64_t(start) + total;
    // Pixel data that would begin after the end of the data.
    if (pixelOffset > end || pixelOffset > kMaxOffset) {
        ColorTableFree(out->colorTable);
        out->colorTable = nullptr;
        return ErrCodecBadData;
    }
    out->pixelOffset = uint32_t(pixelOffset);
    out->pixelSize = uint32_t(end - pixelOffset);
    return noErr;
}

}  // namespace import_bmp
