// Reading and writing PNG pictures through libpng, as 8-bit samples.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vmk {

enum class PngKind { Grey, GreyAlpha, Rgb, Rgba, Paletted };

// Bytes a pixel of the kind takes in PngImage::pixels.
int PngChannels(PngKind kind);

using PaletteEntry = std::array<uint8_t, 3>;   // R, G, B

struct PngImage {
    int width = 0;
    int height = 0;
    PngKind kind = PngKind::Rgb;
    // Rows top-down without padding; PngChannels(kind) bytes a pixel (one
    // palette index a pixel for Paletted).
    std::vector<uint8_t> pixels;
    std::vector<PaletteEntry> palette;   // Paletted only
};

// The largest width or height either direction takes: an image description
// keeps them in 16 bits.
inline constexpr int kMaxPngSide = 32767;

// Reads a PNG of any kind and bit depth: samples of 16 bits are cut to 8,
// those below 8 bits widened (grey) or unpacked to one index a byte
// (paletted); interlaced pictures are read whole. A transparency chunk is
// not applied. False with a one-line reason in *error.
bool ReadPng(const std::string& path, PngImage* out, std::string* error);

// Writes the picture as an 8-bit PNG of its kind (a paletted one with its
// palette). False with a one-line reason in *error.
bool WritePng(const std::string& path, const PngImage& image, std::string* error);

}  // namespace vmk
