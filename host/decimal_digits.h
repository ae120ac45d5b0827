// The decimal number a length-prefixed text starts with, read once for the
// framework's two conversions (the text service's, which keeps the low 32
// bits, and the user-data one, which skips blanks and saturates).
#pragma once

#include <cstdint>

namespace host {

struct DecimalDigits {
    bool negative = false;
    uint32_t low32 = 0;     // the magnitude's low 32 bits
    bool beyond32 = false;  // the magnitude needs more than 32 bits
};

// An optional '+' or '-' and the digits after it, up to the first other
// character or the end of the text; with skipBlanks, spaces and tabs before
// the sign are passed over.
inline DecimalDigits ReadDecimalDigits(const uint8_t* text, bool skipBlanks) {
    DecimalDigits digits;
    const int length = text[0];
    int i = 1;
    if (skipBlanks) {
        while (i <= length && (text[i] == ' ' || text[i] == '\t')) ++i;
    }
    if (i <= length && (text[i] == '+' || text[i] == '-')) digits.negative = text[i++] == '-';
    for (; i <= length && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t next = uint64_t{digits.low32} * 10 + uint32_t(text[i] - '0');
        digits.beyond32 = digits.beyond32 || next > UINT32_MAX;
        digits.low32 = static_cast<uint32_t>(next);
    }
    return digits;
}

}  // namespace host
