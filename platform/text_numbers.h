// The framework's conversion of a length-prefixed decimal text to a number.
#pragma once

#include "platform/types.h"

// An optional sign and decimal digits; conversion stops at the first other
// character. Values beyond 32 bits keep their low 32 bits.
int32_t StringToNumber(const uint8_t* text);
