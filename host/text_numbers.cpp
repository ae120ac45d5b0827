#include "platform/text_numbers.h"

int32_t StringToNumber(const uint8_t* text) {
    if (text == nullptr) return 0;
    const int length = text[0];
    int i = 1;
    bool negative = false;
    if (i <= length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i <= length && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}
