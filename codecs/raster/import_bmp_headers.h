// Reading the headers of a BMP file for the BMP graphics importer: the
// 14-byte file header, the info header (the 12-byte core header, or the
// 40-byte layout and its longer and shorter variants), the bit-field masks,
// the palette as a colour table, and where the pixel data lies.
#pragma once

#include "platform/components.h"

namespace import_bmp {

inline constexpr int kFileHeaderBytes = 14;
inline constexpr int kInfoHeaderBytes = 40;
inline constexpr int kCoreHeaderBytes = 12;

// What the headers say, with the raw header bytes as read.
struct BmpFileFacts {
    uint8_t fileHeader[kFileHeaderBytes];
    uint8_t infoHeader[kInfoHeaderBytes];   // bytes beyond the header's size are 0
    uint32_t headerSize;         // as stored
    bool coreHeader;             // the 12-byte layout
    int32_t width;               // as stored (signed in the 40-byte layout)
    int32_t height;              // negative: rows stored top-down
    uint16_t bitCount;
    uint32_t compression;        // 0-3
    int32_t xPixelsPerMetre;     // 0 when the header has no such field
    int32_t yPixelsPerMetre;
    uint32_t masks[4];           // red, green, blue, fourth (compression 3)
    uint32_t colors;             // palette entries
    Handle colorTable;           // from the palette; 0 without one; the caller frees it
    uint32_t pixelOffset;        // of the pixel data in the data source
    uint32_t pixelSize;          // bytes from there to the end of the data
};

// Reads the headers of the data `base` holds, reading through `target`
// (which passes reads on to the base). ErrCodecBadData when the data is not
// a BMP file the decompressor can describe; read errors unchanged.
OSErr ReadBmpHeaders(ComponentInstance base, ComponentInstance target, BmpFileFacts* out);

}  // namespace import_bmp
