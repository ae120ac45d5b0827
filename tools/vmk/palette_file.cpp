// Palette files and colour tables.
#include "tools/vmk/palette_file.h"

#include <cstring>

#include "host/pixel_convert.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tools/vmk/command_support.h"

namespace vmk {

// The kind of file is decided by its first eight bytes, not by its extension, so a PNG under any
// name is recognised. *out is cleared first and stays empty on every failure, so a caller never
// sees half a palette.
bool ReadPaletteFile(const std::string& path, std::vector<PaletteEntry>* out, std::string* error) {
    out->clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
        // ReadPng opens the path again by itself; the bytes read above serve the signature test
        // and the raw form.
        PngImage image;
        if (!ReadPng(path, &image, error)) return false;
        if (image.kind != PngKind::Paletted) {
            *error = path + ": not a paletted PNG";
            return false;
        }
        *out = image.palette;
        return true;
    }
    // A raw palette has no header, so its length is the one check possible: 48 bytes give 16
    // colours, 768 bytes the full 256.
    if (bytes.empty() || bytes.size() % 3 != 0 || bytes.size() > 3 * 256) {
        *error = path + ": a raw palette is 1 to 256 R, G, B byte triples (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    for (size_t i = 0; i < bytes.size(); i += 3) out->push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    return true;
}

// *out stays null until the table is filled, so on an error there is nothing for the caller to
// free.
OSErr NewColorTableFromPalette(const std::vector<PaletteEntry>& palette, Handle* out) {
    *out = nullptr;
    if (palette.empty() || palette.size() > 256) return OSErr(ErrBadParameter);
    const Size size = kColorTableHeaderSize + Size(palette.size()) * ColorTableOffsets::kEntrySize;
    Handle h = HandleAllocClear(size);
    if (h == nullptr) return MemLastError();
    const uint32_t seed = ColorTableSeedNew();
    const uint16_t flags = 0;
    // The table stores its count less one, so 256 colours are stored as 255. An empty palette
    // would wrap to 65535, which the check at the top rules out.
    const uint16_t countMinusOne = uint16_t(palette.size() - 1);
    std::memcpy(*h + ColorTableOffsets::kSeed, &seed, sizeof seed);
    std::memcpy(*h + ColorTableOffsets::kFlags, &flags, sizeof flags);
    std::memcpy(*h + ColorTableOffsets::kCountMinusOne, &countMinusOne, sizeof countMinusOne);
    for (size_t i = 0; i < palette.size(); ++i) {
        // Multiplying by 257 repeats the byte in both halves of the word: 0x80 becomes 0x8080 and
        // 255 becomes 65535. The first word is the entry's index.
        const uint16_t entry[4] = {uint16_t(i), uint16_t(palette[i][0] * 257), uint16_t(palette[i][1] * 257),
                                   uint16_t(palette[i][2] * 257)};
        std::memcpy(*h + ColorTableOffsets::kEntries + Size(i) * ColorTableOffsets::kEntrySize, entry, sizeof entry);
    }
    *out = h;
    return 0;
}

void ColorTableToPalette(Handle table, std::vector<PaletteEntry>* out) {
    out->clear();
    for (const host::Rgba8& c : host::ColorTableColors(table)) out->push_back({c.r, c.g, c.b});
}

}  // namespace vmk
