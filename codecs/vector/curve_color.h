// The colour library under the colour transform: colour values that name
// their space by a numeric code, packing into pixel words, and conversion
// between any two supported codes through the RGB, CMYK and XYZ families.
// Components are 16-bit fractions (65535 = 1.0) unless a space says
// otherwise.
#pragma once

#include <cstdint>

#include "platform/types.h"

enum : uint32_t {
    kColorCodeNone = 0,
    kColorCodeRgb = 1,
    kColorCodeCmyk = 2,
    kColorCodeHsv = 3,
    kColorCodeHls = 4,
    kColorCodeYxy = 5,
    kColorCodeXyz = 6,
    kColorCodeLuv = 7,
    kColorCodeLab = 8,
    kColorCodeYiq = 9,
    kColorCodeGray = 10,
    kColorCodeIndexed = 11,
    kColorFlagAlpha = 0x80,
    kColorCodeRgbAlpha = 0x81,
    kColorCodeGrayAlpha = 0x8A,
    kColorCodePacked16 = 0x0501,   // 16-bit pixels: red bits 14-10, green 9-5, blue 4-0
    kColorCodePacked32 = 0x0801,   // 32-bit pixels: red bits 23-16, green 15-8, blue 7-0
};

// A colour in the space its code names. A packed code keeps its pixel in
// `packed`; the indexed code keeps its 1-based index in components[0] and
// its colour table in `table` (a handle: u16, u16, u16 entry code, i16
// entry count, then the entries from +8, or +10 for entry code 0, each of
// ColorWordCount (entry code) u16 words, host order).
struct ColorValue {
    uint32_t code;
    uint32_t reserved;
    uint16_t components[4];
    uint32_t packed;
    Handle table;
};

// Words of a code: as its space has components (plus one with the alpha
// flag); 1 or 2 for packed codes; 0 for a code that has no conversion.
int ColorWordCount(uint32_t code);
// True for the codes that convert: 1-11, 0x81, 0x8A and the two packed
// pixel codes.
bool ColorCodeSupported(uint32_t code);

// Packing of the packed pixel codes (others pack to 0 and unpack to 0).
uint32_t ColorPack(uint32_t code, const uint16_t components[4]);
uint32_t ColorUnpack(uint32_t code, uint32_t packed, uint16_t components[4]);

// floor(a x 65536 / b) for a < b; 0xFFFF when a >= b (b = 0 included).
uint16_t ColorFraction(uint32_t a, uint32_t b);

// Converts the value in place into the target code; `parameter` is the
// colour table for the indexed target. False, the value unchanged, for an
// unsupported code or an index outside its table.
bool CurveColorConvert(ColorValue* value, uint32_t target, Handle parameter);

// The single-space converters, between a space and its family's base.
void ColorRgbToHsv(const uint16_t rgb[3], uint16_t hsv[3]);
void ColorHsvToRgb(const uint16_t hsv[3], uint16_t rgb[3]);
void ColorRgbToHls(const uint16_t rgb[3], uint16_t hls[3]);
void ColorHlsToRgb(const uint16_t hls[3], uint16_t rgb[3]);
void ColorRgbToCmyk(const uint16_t rgb[3], uint16_t cmyk[4]);
void ColorCmykToRgb(const uint16_t cmyk[4], uint16_t rgb[3]);
uint16_t ColorRgbToGray(const uint16_t rgb[3]);
void ColorXyzToYxy(const uint16_t xyz[3], uint16_t yxy[3]);
void ColorYxyToXyz(const uint16_t yxy[3], uint16_t xyz[3]);
void ColorXyzToLab(const uint16_t xyz[3], uint16_t lab[3]);
void ColorLabToXyz(const uint16_t lab[3], uint16_t xyz[3]);
void ColorXyzToLuv(const uint16_t xyz[3], uint16_t luv[3]);
void ColorLuvToXyz(const uint16_t luv[3], uint16_t xyz[3]);
void ColorXyzToYiq(const uint16_t xyz[3], uint16_t yiq[3]);
void ColorYiqToXyz(const uint16_t yiq[3], uint16_t xyz[3]);
int32_t ColorGammaDecode(int32_t x);
int32_t ColorGammaEncode(int32_t x);
