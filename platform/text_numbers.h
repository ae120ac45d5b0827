// The framework's small text and number services: decimal conversions,
// length-prefixed and zero-terminated texts, text comparison and the
// 16-bit random number.
#pragma once

#include "platform/types.h"

// An optional sign and decimal digits; conversion stops at the first other
// character. Values beyond 32 bits keep their low 32 bits.
int32_t StringToNumber(const uint8_t* text);

// The number in decimal as a length-prefixed text (at most 12 bytes with
// the length byte: a sign and ten digits).
void NumberToString(int32_t value, uint8_t* outText);

// Turns a zero-terminated text into a length-prefixed one in place; texts
// longer than 255 bytes keep their first 255.
void TextCToPascal(char* text);

// Compares two texts of the given byte counts, letters without regard to
// case (ASCII): 0 when equal, -1 when a sorts first, 1 when b does. The
// lengths are packed as length a << 16 | length b.
int16_t TextCompare(const void* a, const void* b, uint32_t lengths);
// The same with the lengths apart; the table 0 is the default (the only one).
int16_t TextCompareWithTable(const void* a, const void* b, int32_t lengthA, int32_t lengthB, const void* table);

// The framework's pseudo-random numbers: each call answers the next 16-bit
// value of one sequence.
int16_t RandomNumber();
