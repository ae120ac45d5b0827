// The Blit decompressor's pixel work: which pixels a frame updates (the
// whole picture, or the dirty tiles of a tile mask) and what each updated
// pixel row receives (a copy, a translation of 8-bit indices, a B, G, R
// repacking, the 8-bit overlay, or a solid fill).
//
// A frame's way from the decompress request to pixels, in order:
//  1. Open: BlitOpen (blit.cpp).
//  2. Prepare: BlitPrepare (blit.cpp) reads the source pixel format from
//     the description's 'pxfm' extension (ReadSourceFormat) and names the
//     destination formats it draws (AnnouncedFormat).
//  3. Draw: BlitDraw (blit.cpp) reads the image description, checks the
//     destination rectangle (CheckDestination) and, when the side data
//     changed, finds the 'mask' and 'back' sources (ScanSources); for
//     index sources it brings the colour translation up to date
//     (UpdateTranslation).
//  4. What each row receives: a solid frame fills (ComputeFill); otherwise
//     the work is chosen from the two formats (DeepWork: copy, 8-bit
//     translation to 16 or 32 bits, B, G, R repacking, the overlay), and
//     every row it reads is checked against the frame's bytes
//     (BlitSourceBytesPerRow, blit_draw.cpp).
//  5. Which pixels: the whole picture, BlitDrawWholeFrame, or only the
//     dirty tiles of a usable tile mask, BlitDrawDirtyTiles (blit_draw.cpp);
//     each updated span is drawn by DrawSpan (blit_draw.cpp), with
//     Translate16 / Translate32 for index sources.
#pragma once

#include "platform/image_codec.h"

// How each updated span of pixels is drawn.
enum class BlitWork : uint8_t {
    Copy,          // the source's bytes, destination bytes per pixel of them
    Copy16,        // the source's bytes, 2 a pixel, whatever the pixel sizes
    Translate16,   // 8-bit indices through the translation table into 16-bit pixels
    Translate32,   // ... into 32-bit pixels
    BgraTo24,      // 'BGRA' pixels repacked as '24BG'
    Overlay,       // 8-bit: the back's byte where it is not 0, else the frame's
    Fill,          // the fill pattern
};

struct BlitDrawing {
    uint8_t* destination;           // the picture's top-left pixel
    uint32_t destinationRowBytes;
    int32_t destinationBytesPerPixel;
    PixelFormat destinationFormat;  // its format code (the pixel size when the map names none)
    const uint8_t* source;          // the frame's top row
    uint32_t sourceRowBytes;
    const uint8_t* back;            // the overlay's top row (Overlay)
    uint32_t backRowBytes;
    int32_t width;
    int32_t height;
    const uint8_t* translation;     // the table's 256 four-byte entries (Translate16, Translate32)
    uint8_t fillPattern[4];         // the bytes a fill repeats, from each span's first byte
    int32_t fillPeriod;             // 4, or 3 for a '24BG' destination
    BlitWork work;
};

// The dirty-tile mask: one 32-bit word (host order) a row of tiles from the
// top, bit 31 the leftmost tile.
struct BlitTiles {
    const uint8_t* words;
    int32_t tileSize;   // T, a multiple of 16
    int32_t tileRows;   // words usable (already limited to the data there is)
};

// The bytes of one source pixel row that the work reads.
int64_t BlitSourceBytesPerRow(const BlitDrawing& drawing);

// Draws every pixel row of the picture.
void BlitDrawWholeFrame(const BlitDrawing& drawing);

// Draws the dirty tiles: tile rows beyond the picture and tile bits beyond
// its width are ignored; the last tile column is narrower by the padding
// and the last tile row shorter by what the picture lacks.
void BlitDrawDirtyTiles(const BlitDrawing& drawing, const BlitTiles& tiles);
