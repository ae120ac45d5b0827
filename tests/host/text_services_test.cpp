// The small text services: decimal texts, the two text forms, comparison
// and the random sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/text_hooks.h"
#include "platform/text_numbers.h"
#include "platform/user_data.h"

namespace {

// Takes the length from the first byte, so the text needs no terminating zero.
std::string Pascal(const uint8_t* text) { return std::string(reinterpret_cast<const char*>(text + 1), text[0]); }

TEST(TextServicesTest, NumberToStringWritesDecimal) {
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {1234567890, "1234567890"},
                 {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (const Case& c : cases) {
        uint8_t text[16];
        // The fill makes a stray write visible. "-7" takes bytes 0 to 2, so text[3] must still be
        // 0xAA.
        std::memset(text, 0xAA, sizeof text);
        NumberToString(c.value, text);
        EXPECT_EQ(Pascal(text), c.text);
        EXPECT_EQ(text[text[0] + 1], 0xAA) << "wrote past the text";
    }
}

TEST(TextServicesTest, TextFormsConvertInPlace) {
    char text[300] = "2.500";
    TextCToPascal(text);
    EXPECT_EQ(Pascal(reinterpret_cast<uint8_t*>(text)), "2.500");
    TextPascalToC(reinterpret_cast<uint8_t*>(text));
    EXPECT_STREQ(text, "2.500");

    // 299 characters do not fit the one length byte, which holds 255 at most.
    std::memset(text, 'x', 299);
    text[299] = 0;
    TextCToPascal(text);
    EXPECT_EQ(static_cast<uint8_t>(text[0]), 255);   // longer texts keep 255 bytes
}

TEST(TextServicesTest, ComparisonIgnoresCaseAndOrdersByLength) {
    struct Case {
        const char* a;
        const char* b;
        int16_t answer;
    } cases[] = {{"Ball", "ball", 0}, {"ball", "bat", -1}, {"bat", "ball", 1}, {"ball", "balls", -1},
                 {"", "", 0}, {"", "a", -1}, {"sprite 2", "SPRITE 2", 0}};
    for (const Case& c : cases) {
        const uint32_t la = static_cast<uint32_t>(std::strlen(c.a)), lb = static_cast<uint32_t>(std::strlen(c.b));
        // The two lengths share one argument, the first in the upper half: "ball" and "bat" give
        // 0x00040003. Length decides only when one text starts the other, so the longer "ball"
        // still comes before "bat".
        EXPECT_EQ(TextCompare(c.a, c.b, la << 16 | lb), c.answer) << c.a << " / " << c.b;
        EXPECT_EQ(TextCompareWithTable(c.a, c.b, static_cast<int32_t>(la), static_cast<int32_t>(lb), nullptr),
                  c.answer);
    }
    // Only the given bytes count.
    EXPECT_EQ(TextCompare("abcX", "abcY", 3u << 16 | 3u), 0);
}

TEST(TextServicesTest, RandomSequenceRepeatsFromItsSeedAndSpreads) {
    host::SetRandomSeed(99);
    int16_t first[8];
    for (int16_t& v : first) v = RandomNumber();
    host::SetRandomSeed(99);
    for (int16_t v : first) EXPECT_EQ(RandomNumber(), v);
    // Both signs and many values turn up.
    int negative = 0, distinct = 0;
    // Indexed by the number as unsigned, so negative ones land in the upper half: -1 marks place
    // 65535.
    bool seen[65536] = {};
    for (int i = 0; i < 4096; ++i) {
        const int16_t v = RandomNumber();
        negative += v < 0;
        if (!seen[static_cast<uint16_t>(v)]) ++distinct, seen[static_cast<uint16_t>(v)] = true;
    }
    // The bounds are loose on purpose: an even spread over 4096 draws gives about 2048 negative
    // and 3970 distinct numbers. The fixed seed makes the counts the same on every run.
    EXPECT_GT(negative, 1500);
    EXPECT_LT(negative, 2600);
    EXPECT_GT(distinct, 3500);
}

}  // namespace
