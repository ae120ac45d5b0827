// StringToNumber: the decimal number a length-prefixed string starts with.
#include <gtest/gtest.h>

#include <string>

#include "platform/user_data.h"

namespace {

// Builds the length-prefixed form, so text may have at most 255 characters. n starts at 12345 so
// that a result of 0 shows the call wrote it.
int32_t Number(const std::string& text) {
    uint8_t pascal[256] = {static_cast<uint8_t>(text.size())};
    text.copy(reinterpret_cast<char*>(pascal + 1), 255);
    int32_t n = 12345;
    StringToNumber(pascal, &n);
    return n;
}

TEST(StringToNumberTest, SignDigitsAndWhatEndsThem) {
    // Numbers out of range stop at the nearest limit: 2147483648 gives 2147483647. The lowest
    // value is spelled as a subtraction because 2147483648 does not fit an int.
    struct Case {
        const char* text;
        int32_t number;
    } cases[] = {
        {"0", 0}, {"42", 42}, {"-3", -3}, {"+7", 7}, {"  \t19", 19}, {"40%", 40}, {"12abc34", 12},
        {"", 0}, {"abc", 0}, {"-", 0}, {"--5", 0}, {" - 5", 0}, {"007", 7},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1}, {"99999999999999999999", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(Number(c.text), c.number) << '"' << c.text << '"';
}

TEST(StringToNumberTest, ReadsNoFurtherThanTheLengthByte) {
    // The length byte says 2, so the '3' behind it must not be read.
    const uint8_t text[] = {2, '1', '2', '3'};
    int32_t n = 0;
    StringToNumber(text, &n);
    EXPECT_EQ(n, 12);
    StringToNumber(nullptr, &n);
    EXPECT_EQ(n, 0);
    StringToNumber(text, nullptr);   // nothing to write to: nothing happens
}

}  // namespace
