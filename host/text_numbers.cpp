/*
 * Converts between integers and counted strings, compares byte strings without regard to ASCII
 * case and produces a repeatable pseudo-random sequence. The strings written here hold their
 * length in byte 0 and their characters from byte 1. TextCompare unpacks its lengths and leaves
 * the work to TextCompareWithTable. The one lasting state is the random seed, which RandomNumber
 * advances and SetRandomSeed replaces.
 */
#include "platform/text_numbers.h"

#include <cstring>

#include "host/decimal_digits.h"
#include "host/text_hooks.h"

int32_t StringToNumber(const uint8_t* text) {
    if (text == nullptr) return 0;
    const host::DecimalDigits digits = host::ReadDecimalDigits(text, false);
    // The sign is applied in unsigned arithmetic, which wraps instead of overflowing: 5 with a
    // minus becomes 0xFFFFFFFB, read back as -5.
    return static_cast<int32_t>(digits.negative ? 0u - digits.low32 : digits.low32);
}

void NumberToString(int32_t value, uint8_t* outText) {
    if (outText == nullptr) return;
    char digits[12];
    int count = 0;
    // Work on the magnitude as unsigned so the lowest value has one too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Digits come out lowest first and are copied back in reverse: -305 collects 5, 0, 3. The body
    // runs once even for 0, which yields one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (value < 0) outText[++length] = '-';
    while (count > 0) outText[++length] = static_cast<uint8_t>(digits[--count]);
    outText[0] = static_cast<uint8_t>(length);
}

void TextCToPascal(char* text) {
    if (text == nullptr) return;
    size_t length = std::strlen(text);
    if (length > 255) length = 255;
    // The ranges overlap, so this must be memmove. The last character may land on the terminating
    // zero; the length byte replaces it.
    std::memmove(text + 1, text, length);
    text[0] = static_cast<char>(length);
}

namespace {
uint8_t Folded(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
}  // namespace

int16_t TextCompareWithTable(const void* a, const void* b, int32_t lengthA, int32_t lengthB, const void*) {
    if (lengthA < 0) lengthA = 0;
    if (lengthB < 0) lengthB = 0;
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    const int32_t common = lengthA < lengthB ? lengthA : lengthB;
    for (int32_t i = 0; i < common; ++i) {
        const uint8_t p = Folded(x[i]), q = Folded(y[i]);
        if (p != q) return p < q ? -1 : 1;
    }
    if (lengthA == lengthB) return 0;
    return lengthA < lengthB ? -1 : 1;
}

// The high half of lengths belongs to a, the low half to b: 0x00030002 means 3 and 2 bytes.
int16_t TextCompare(const void* a, const void* b, uint32_t lengths) {
    return TextCompareWithTable(a, b, static_cast<int32_t>(lengths >> 16), static_cast<int32_t>(lengths & 0xFFFF),
                                nullptr);
}

namespace {
uint32_t g_randomSeed = 1;
}  // namespace

int16_t RandomNumber() {
    // A 32-bit linear congruential step; the high half is the answer, its
    // low bits being the weakest.
    g_randomSeed = g_randomSeed * 1103515245u + 12345u;
    return static_cast<int16_t>(g_randomSeed >> 16);
}

namespace host {
void SetRandomSeed(uint32_t seed) { g_randomSeed = seed; }
}  // namespace host
