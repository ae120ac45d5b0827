// Shared pieces of the image services: colour tables as plain colour lists,
// the default tables, nearest-colour search and what the current destination
// looks like to the colour services. Only the host/imaging_*.cpp files and
// the pixel converter (host/pixel_convert.cpp) include this.
#pragma once

#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "platform/imaging.h"

namespace host::imaging {

using Palette = std::vector<RGBColorRecord>;

// A colour table taken apart.
struct ColorTableContents {
    uint32_t seed = 0;
    uint16_t flags = 0;
    Palette colors;
};

// Reads a colour table handle. False when the handle is not a live one or
// holds fewer bytes than its count claims.
bool ReadColorTable(Handle table, ColorTableContents* out);
// A new colour table handle (entry values 0, 1, 2, ...). Sets MemLastError.
OSErr NewColorTable(const ColorTableContents& contents, Handle* out);

// The colours of a default table id (empty for any other id).
const Palette& DefaultPalette(int32_t id);

// Squared distance of two colours in 16-bit components.
inline uint64_t ColorDistance(const RGBColorRecord& a, int32_t r, int32_t g, int32_t b) {
    const int64_t dr = int64_t(a.red) - r;
    const int64_t dg = int64_t(a.green) - g;
    const int64_t db = int64_t(a.blue) - b;
    return uint64_t(dr * dr + dg * dg + db * db);
}

// The index of the palette colour nearest to (r, g, b), among the first
// `limit` colours: the smallest squared distance in 16-bit components, the
// preferred index on a tie with it, else the lowest index. 0 for an empty
// palette.
uint32_t NearestIndex(const Palette& palette, size_t limit, int32_t r, int32_t g, int32_t b,
                      int64_t preferred = -1);

// How the colour services see the current destination.
enum class DestinationKind { Indexed, Rgb555, Rgb32 };
struct DestinationView {
    PixelFormat format = kPixelDepth32;   // the format, or the pixel size when it is 0
    DestinationKind kind = DestinationKind::Rgb32;
    Palette palette;           // indexed: the destination's table, or the default of its depth
    size_t paletteLimit = 0;   // indexed: the indices a pixel can hold
    uint32_t tableSeed = 0;    // indexed: the table's seed
    bool tableMalformed = false;   // the pixel map's table could not be read (defaults used)
};
DestinationView ViewCurrentDestination();

// Bits per pixel of an indexed format code (1, 2, 4, 8, 33, 34, 36, 40), else 0.
inline uint32_t IndexedBits(PixelFormat f) {
    switch (f) {
        case 1: case 2: case 4: case 8: return f;
        case 33: case 34: case 36: case 40: return f - 32;
        default: return 0;
    }
}

}  // namespace host::imaging
