// The decompress loops: one for each source depth, destination format and
// drawing variant that the decoder selection names. Each is the shared walk
// of animation_walk.h with a drawer made for it here, so the inner copy of a
// literal or a run never tests the format.
#pragma once

#include <span>

#include "codecs/raster/animation/animation_instance.h"

enum class RleSource : uint8_t {
    Words1,   // 1-bit word codes
    Copy,     // 2-, 4- and 8-bit units copied as they are
    Index8,   // 8-bit indexes through the translation table
    Rgb16,
    Rgb24,
    Argb32,
};

enum class RleDestination : uint8_t {
    Any,      // the copy loops draw into any destination
    Index8,
    Rgb555BigEndian,   // 16
    Rgb555LittleEndian,   // 'L555'
    Rgb565LittleEndian,   // 'L565'
    Argb,     // 32
    Bgra,
    Abgr,
    Rgba,
};

enum class RleVariant : uint8_t {
    Plain,
    Masked,
    Doubled,
    Dithered,
    MaskedDithered,
    DoubledDithered,
    Translated,
    Alpha,                      // transfer mode 0x100
    AlphaPremultipliedWhite,    // 0x101
    AlphaPremultipliedBlack,    // 0x102
};

struct RleLoop {
    RleSource source;
    RleDestination destination;
    RleVariant variant;
    RleDecompressLoop run;
    bool doubles;   // draws each source pixel as a 2 x 2 block
};

// The loops of each family (one source file each).
std::span<const RleLoop> RleWordAndCopyLoops();
std::span<const RleLoop> Rle16Loops();
std::span<const RleLoop> Rle24Loops();
std::span<const RleLoop> Rle32Loops();

// The loop drawing source into destination with the variant, or 0.
const RleLoop* RleFindLoop(RleSource source, RleDestination destination, RleVariant variant);

// The destination kind of a pixel format (Any for one no loop names).
RleDestination RleDestinationOf(PixelFormat format);

// The line-skip walkers: pass over the instance's line count of lines of
// 2-, 3- or 4-byte units (limit: the width in pixels for 16-32 bits, the
// units per line for 8 bits and the alpha map) or of 1-bit control words.
void RleSkipLines2(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable);
void RleSkipLines3(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable);
void RleSkipLines4(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable);
void RleSkipLines1(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable);
