// Framework image services: image descriptions and their extensions, colour
// tables, colour translation tables and inverse tables, colour values for
// the current destination, pixel maps, pixel formats, codec information and
// frame completion.
//
// "The current destination" is the pixel map the framework is drawing into
// (see host/current_destination.h); with none, a 32-bit direct-colour one.
#pragma once

#include "platform/image_codec.h"

// ---- Result codes of our own ----------------------------------------------------

inline constexpr OSErr ErrImageExtensionNotFound = -3010;   // no extension of that type and index
inline constexpr OSErr ErrImageDescriptionMalformed = -3011; // sizes in the record do not fit its handle
inline constexpr OSErr ErrNoColorTable = -3012;   // a description without a table and no default for its depth

// ---- Colours -----------------------------------------------------------------

// A colour of 16-bit components (65535 = full intensity).
struct RGBColorRecord {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

// ---- Image descriptions ---------------------------------------------------------

// Extensions follow the 86 bytes of the record as atoms {u32 big-endian size
// including the 8-byte header, u32 big-endian type, data}; the record's size
// field (+0, host order) counts them.

// Copies the data of the index-th (from 1) extension of that type into a new
// handle the caller frees. *outData is 0 on any failure: -50 for a missing
// argument or an index below 1, ErrImageExtensionNotFound when there is no
// such extension, ErrImageDescriptionMalformed when the record's sizes do not
// fit its handle, -108.
OSErr ImageDescGetExtension(ImageFormatHandle record, Handle* outData, OSType type, int32_t index);
// Appends the handle's bytes as an extension of that type and grows the
// size field. On failure the record is unchanged.
OSErr ImageDescAddExtension(ImageFormatHandle record, Handle data, OSType type);

// ---- Colour tables -------------------------------------------------------------------

// A colour table is a handle in host byte order (the framework's in-memory
// structure): {u32 seed, u16 flags, u16 count - 1, then count entries
// {u16 value, u16 red, u16 green, u16 blue}}. Entry i is the colour of pixel
// value i (the value field is carried, not consulted). A count - 1 of 0xFFFF
// is an empty table.
namespace ColorTableOffsets {
inline constexpr int kSeed = 0;
inline constexpr int kFlags = 4;
inline constexpr int kCountMinusOne = 6;
inline constexpr int kEntries = 8;
inline constexpr int kEntrySize = 8;   // value, red, green, blue
}  // namespace ColorTableOffsets
inline constexpr int kColorTableHeaderSize = 8;

// Seeds below this are the ids of the default tables (which are their seeds);
// ColorTableSeedNew answers seeds from here on.
inline constexpr uint32_t kFirstColorTableSeed = 1024;

// Default tables: 1, 2, 4, 8 (colour) and 33, 34, 36, 40 (grey, white at
// index 0 to black at the last index). The id of a default table, and its
// seed, is its depth code.
inline constexpr bool IsDefaultColorTableId(int32_t id) {
    return id == 1 || id == 2 || id == 4 || id == 8 || id == 33 || id == 34 || id == 36 || id == 40;
}

// The attached table is the extension of this type; its data is the table
// in big-endian order, like every extension's data.
inline constexpr OSType kImageExtensionColorTable = FourCharCode("clut");

// A new handle with a copy of the attached table or, with none, the default
// table named by the record's colour table id when that is a default id,
// else the default table of the record's depth. ErrNoColorTable for a deeper
// record without a table; -50, -108, ErrImageDescriptionMalformed.
OSErr ImageDescGetColorTable(ImageFormatHandle record, Handle* outTable);
// Attaches a copy of the table (replacing one attached before) and sets the
// record's colour table id to 0. A copy whose seed lies below
// kFirstColorTableSeed is given a new seed, so that no attached table carries
// the seed of a default table or of another description's table.
OSErr ImageDescSetColorTable(ImageFormatHandle record, Handle table);

void ColorTableFree(Handle table);   // 0 is accepted
uint32_t ColorTableSeedNew();

// ---- Colour translation tables -----------------------------------------------------

// A translation table is a handle, host byte order: a 12-byte header
// {u32 destination pixel format, u32 destination table seed (0 for direct
// destinations), u32 entry count} and then 4-byte entries.
//
// From a source colour table: 256 entries, entry i the destination pixel for
// source index i (indices beyond the source table: the index itself for
// indexed destinations, black for direct ones):
//   1, 2, 4, 8, 33-40: the nearest destination index in each of the 4 bytes;
//   16, 'L555', 'L565': the 15-bit 5-5-5 value in both 16-bit halves;
//   every other format: 0x00RRGGBB.
// Without a source table (direct colour into an indexed destination): 16384
// entries keyed (red >> 11) << 9 | (green >> 11) << 4 | (blue >> 12), byte 0
// the nearest index and bytes 0-3 four dither candidates whose mean is the
// colour (see host/imaging_translation.cpp).
inline constexpr int kTranslationTableHeaderSize = 12;
inline constexpr int kTranslationEntriesPerIndex = 256;
inline constexpr int kInverseTableEntries = 16384;
// Out flag: the table is not the identity (for indexed destinations: some
// source index maps to another destination index).
inline constexpr uint32_t kTranslationNeeded = 0x8000;

inline constexpr uint32_t InverseTableKey(uint16_t red, uint16_t green, uint16_t blue) {
    return (uint32_t(red >> 11) << 9) | (uint32_t(green >> 11) << 4) | uint32_t(blue >> 12);
}

// Builds, or rebuilds in *translation, the table for the current destination.
// The two reserved arguments are 0. On failure an existing *translation is
// freed and set to 0 (it no longer describes the destination), and
// *outFlags, when given, is 0. -50 for a missing handle pointer, a malformed
// source table, or no source table for a direct-colour destination; -108.
OSErr ColorTranslationTableMake(Handle sourceTable, uint32_t reserved1, Handle* translation,
                                uint32_t reserved2, uint32_t* outFlags);
OSErr ColorTranslationTableLock(Handle translation, int16_t lock);   // 1 lock, 0 unlock
void ColorTranslationTableFree(Handle translation);                 // 0 is accepted

// The colour's pixel value for the current destination: 0x00RRGGBB for 32-
// and 24-bit formats, the 15-bit 5-5-5 value for 16-bit formats ('L565'
// included), the nearest index of the destination's table for indexed ones.
uint32_t ColorToIndex(const RGBColorRecord* color);

// ---- Graphics devices ------------------------------------------------------------------

// A graphics device: a link to the next one and the pixel map it shows.
struct GraphicsDeviceRecord {
    const GraphicsDeviceRecord* next;
    const PixelMapRecord* pixelMap;   // its colorTable is 0 when none was given
};
using GraphicsDevice = const GraphicsDeviceRecord*;

// The device of the current destination (never 0).
GraphicsDevice GraphicsDeviceGetCurrent();

// ---- Pixel maps and pixel formats ----------------------------------------------------------

// Our row-bytes field is 32 bits wide; its top two bits are flag bits (the
// framework's 16-bit field keeps them in bits 15-14).
inline constexpr uint32_t kPixMapRowBytesFlags = 0xC0000000u;
uint32_t PixMapGetRowBytes(const PixelMapRecord* pixelMap);   // 0 for none

// Bits per pixel of a format: depth codes as they are, 33-40 less 32,
// 'L555', 'L565', 'yuvs', 'yuvu' 16, '24BG' 24, 'BGRA', 'ABGR', 'RGBA' 32,
// anything else 0.
uint32_t PixelFormatBitsPerPixel(PixelFormat format);

// Appends the formats of one depth at *cursor and advances it (no
// terminator): 8: 8; 16: 16, 'L555', 'L565'; 32: 32, 'BGRA', 'ABGR', 'RGBA'.
// A hint that is one of them comes first and is not repeated; any other
// hint (0 among them) is ignored. Other depths append nothing.
void PixelFormatListAddDepth(int16_t depth, uint32_t** cursor, PixelFormat hint);

// ---- Codecs and sequences ---------------------------------------------------------------------

// Opens ('imdc', codecType), asks it for its information (request 0) and
// closes it. The out record is written only on success (cleared first, so a
// codec that answers 0 without writing gives an empty record). The error of
// the open or of the codec is returned; a codec that refuses the request
// (0x80008002) answers ErrCodecUnimplemented. The third argument is 0 (any
// codec of the type).
OSErr CodecGetInfo(CodecInfoRecord* outInfo, OSType codecType, uint32_t codec);

// Tells the caller that a frame of the sequence is done: calls the record's
// procedure (result, flags, reference value) now. A missing record or
// procedure is accepted.
OSErr SequenceFrameComplete(uint32_t sequence, OSErr result, int16_t flags,
                            const CompletionProcRecord* completion);

// ---- Image description properties ------------------------------------------------
// Sets a property of a description: kept as an extension of the property's
// id holding its bytes (a property set again replaces the one before). The
// class names the property family ('idsc'); -50 for a missing argument or a
// negative size.
OSErr ImageDescSetProperty(ImageFormatHandle record, OSType propertyClass, OSType propertyId, Size size,
                           const void* value);
