// Packing and unpacking of the 16-bit pixel forms: 5-5-5 (bit 15 not colour)
// and 5-6-5. Widening 5-5-5 to 5-6-5 repeats green's lowest bit as the new
// lowest bit, so that full green stays full and black stays black;
// narrowing drops that bit again.
#pragma once

#include <cstdint>

// The 5-5-5 value of 8-bit channels: the top five bits of each.
inline uint16_t Pack555(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
}

// The 5-6-5 value of 8-bit channels: the top five (green: six) bits of each.
inline uint16_t Pack565(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

// A 5-bit channel as 8 bits, its top bits repeated below: 31 -> 255, 0 -> 0.
inline uint8_t Expand5To8(uint32_t c5) { return static_cast<uint8_t>((c5 << 3) | (c5 >> 2)); }
// A 6-bit channel as 8 bits: 63 -> 255, 0 -> 0.
inline uint8_t Expand6To8(uint32_t c6) { return static_cast<uint8_t>((c6 << 2) | (c6 >> 4)); }

// 5-5-5 to 5-6-5; bit 15 of the 5-5-5 value is ignored. Red and green move
// up one place; blue stays, and the old lowest green bit (bit 5) stays where
// it is as the new one.
inline uint16_t Widen555To565(uint32_t v555) {
    return static_cast<uint16_t>(((v555 << 1) & 0xFFC0) | (v555 & 0x3F));
}

// 5-6-5 to 5-5-5 (bit 15 clear): green loses its lowest bit.
inline uint16_t Narrow565To555(uint32_t v565) {
    return static_cast<uint16_t>((((v565 >> 11) & 31) << 10) | (((v565 >> 6) & 31) << 5) | (v565 & 31));
}
