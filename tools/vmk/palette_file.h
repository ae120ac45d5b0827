// Palettes for the vmk commands: read from a paletted PNG or a raw file of
// R, G, B byte triples, and turned into the framework's colour tables and
// back.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "tools/vmk/png_io.h"

namespace vmk {

// 1 to 256 colours. False with a one-line reason in *error.
bool ReadPaletteFile(const std::string& path, std::vector<PaletteEntry>* out, std::string* error);

// A new colour table handle with the colours (8-bit channels widened to 16
// bits by repeating the byte) and a fresh seed; the caller frees it.
OSErr NewColorTableFromPalette(const std::vector<PaletteEntry>& palette, Handle* out);

// The colours of a colour table handle (the top byte of each channel); an
// unreadable table gives none.
void ColorTableToPalette(Handle table, std::vector<PaletteEntry>* out);

}  // namespace vmk
