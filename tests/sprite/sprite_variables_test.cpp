// Track variables through the sprite requests: numbers and texts, each read
// as the other kind, the key frame's initial values and the current-sample
// query.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "media/sprite/sprite_requests.h"
#include "platform/memory.h"
#include "tests/sprite/sprite_test_support.h"
#include "tests/support/outside_tools.h"

namespace {

using namespace sprite_test;

// Drives the set and get requests for number and text variables through a sprite player and checks
// the value and the result code of each answer. The fixture's movie has one key frame and two
// override samples; the player is built from it, so the movie must stay declared first. SetNumber
// and SetText hand the result code back to the test, while Number and Text check it themselves and
// return what was read. The key frame test builds its own movie, because its variables come from
// sample data instead of requests.
class Variables : public testing::Test {
protected:
    Variables()
        : movie(4, 4, {{WriteKeyFrame({}, {}), true}, {WriteOverride({}), false}, {WriteOverride({}), false}}),
          player(movie) {}
    ComponentResult SetNumber(uint32_t id, float v) { return player.Send(SpriteRequestSetNumberVariable, id, &v); }
    ComponentResult SetText(uint32_t id, const char* t) { return player.Send(SpriteRequestSetTextVariable, id, t); }
    std::string Text(uint32_t id, ComponentResult expected = 0) {
        Handle h = reinterpret_cast<Handle>(1);
        EXPECT_EQ(player.Send(SpriteRequestGetTextVariable, id, &h), expected);
        if (h == nullptr) return "<none>";
        // The length comes from the handle and not from a search for the zero, so a second
        // terminator would stay in the returned text and fail the comparison.
        const std::string text(reinterpret_cast<const char*>(*h), size_t(HandleGetSize(h)));
        HandleFree(h);
        // The text and its terminating zero.
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\0');
        return text.substr(0, text.size() - 1);
    }
    float Number(uint32_t id, ComponentResult expected = 0) {
        // Starts at a value no test expects: a request that answers without writing would leave 99
        // here, and the callers expecting 0.0 would fail.
        float v = 99.0f;
        EXPECT_EQ(player.Send(SpriteRequestGetNumberVariable, id, &v), expected);
        return v;
    }
    SpriteMovie movie;
    SpritePlayer player;
};

// Numbers read as text: integral values as integers, the others as "%5.3f"
// writes them in the C locale.
TEST_F(Variables, NumbersReadAsText) {
    // Both ends of the int range take the decimal form: 2147483648 does not fit an int, and
    // -2147483648 fits but its magnitude is not below the limit, so it reads "-2147483648.000".
    // 1e-7 is not integral and reads "0.000".
    const float cases[] = {3.0f, 2.5f, -7.0f, 0.25f, 0.0f, -0.5f, 12345.678f, 1e10f, 2147483648.0f,
                           -2147483648.0f, 1e-7f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float v : cases) {
        ASSERT_EQ(SetNumber(7, v), 0);
        char expected[64];
        // The range is tested before the cast below, since converting a float outside int's range
        // is undefined.
        if (std::isfinite(v) && std::fabs(v) < 2147483648.0f && std::trunc(v) == v) {
            std::snprintf(expected, sizeof expected, "%d", int(v));
        } else {
            std::snprintf(expected, sizeof expected, "%5.3f", double(v));
        }
        EXPECT_EQ(Text(7), expected) << v;
    }
    // A literal expectation, independent of the snprintf that builds those in the loop.
    ASSERT_EQ(SetNumber(7, 2.5f), 0);
    EXPECT_EQ(Text(7), "2.500");
}

TEST_F(Variables, TextsReadAsNumbers) {
    // The leading part that parses counts: "  -3.25xyz" gives -3.25, while "abc" has no such part
    // and gives 0. Exponents out of range end as infinity or 0 and still answer result 0.
    const std::pair<const char*, float> cases[] = {
        {"12.5", 12.5f}, {"abc", 0.0f}, {"", 0.0f},  {"  -3.25xyz", -3.25f}, {"+4", 4.0f},
        {"1e3", 1000.0f}, {"1e400", std::numeric_limits<float>::infinity()}, {"1e-400", 0.0f}, {".5", 0.5f}};
    for (const auto& [text, expected] : cases) {
        ASSERT_EQ(SetText(3, text), 0);
        EXPECT_EQ(Number(3), expected) << text;
        // Reading as a number must not convert what is stored: "1e3" still reads back as "1e3".
        EXPECT_EQ(Text(3), text);
    }
}

// The process's locale does not change what the variables read and write.
TEST_F(Variables, ConversionsIgnoreTheLocale) {
    const char* was = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string it returned.
    const std::string saved = was != nullptr ? was : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
        if (testsupport::RunningUnderCi()) FAIL() << "no locale with a decimal comma (scripts/setup.sh installs them)";
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    ASSERT_EQ(SetNumber(1, 2.5f), 0);
    ASSERT_EQ(SetText(2, "12.5"), 0);
    // Both answers are fetched while the comma locale is active and compared after it is restored.
    // A conversion that followed the locale would write "2,500" and stop reading "12.5" at the
    // point, giving 12.
    const std::string text = Text(1);
    const float number = Number(2);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "2.500");
    EXPECT_EQ(number, 12.5f);
}

TEST_F(Variables, KindsReplaceEachOther) {
    // Before any variable: numbers answer 0 with 0.0, texts -2101.
    EXPECT_EQ(Number(5), 0.0f);
    EXPECT_EQ(Text(5, ErrAtomNotFound), "<none>");
    ASSERT_EQ(SetText(5, "hello"), 0);
    EXPECT_EQ(Number(5), 0.0f);
    ASSERT_EQ(SetNumber(5, 1.5f), 0);   // the text goes
    EXPECT_EQ(Text(5), "1.500");
    ASSERT_EQ(SetText(5, "again"), 0);
    EXPECT_EQ(Text(5), "again");
    // Now that a variable exists, an unknown ID answers ErrAtomNotFound, unlike the first read of
    // ID 5 above, but 0.0 is still written.
    EXPECT_EQ(Number(6, ErrAtomNotFound), 0.0f);
    EXPECT_EQ(Text(6, ErrAtomNotFound), "<none>");
    // ID 0 and missing pointers are refused by all four.
    float v = 1.0f;
    Handle h = nullptr;
    EXPECT_EQ(player.Send(SpriteRequestSetNumberVariable, 0u, &v), ErrBadParameter);
    EXPECT_EQ(player.Send(SpriteRequestGetNumberVariable, 0u, &v), ErrBadParameter);
    EXPECT_EQ(player.Send(SpriteRequestSetTextVariable, 0u, "x"), ErrBadParameter);
    EXPECT_EQ(player.Send(SpriteRequestGetTextVariable, 0u, &h), ErrBadParameter);
    EXPECT_EQ(player.Send(SpriteRequestSetNumberVariable, 1u, static_cast<float*>(nullptr)), ErrBadParameter);
    EXPECT_EQ(player.Send(SpriteRequestSetTextVariable, 1u, static_cast<const char*>(nullptr)), ErrBadParameter);
    EXPECT_EQ(player.Send(SpriteRequestGetTextVariable, 1u, static_cast<Handle*>(nullptr)), ErrBadParameter);
}

TEST_F(Variables, CurrentSampleIsTheOneOfTheLastIdle) {
    uint32_t sample = 99;
    EXPECT_EQ(player.Send(SpriteRequestCurrentSample, &sample), 0);
    EXPECT_EQ(sample, 0u);
    // Samples count from 1, and 0 means no idle yet. The order goes back from the third sample to
    // the second, so the answers must be 1, 3, 2 and not the highest sample reached.
    for (int k : {0, 2, 1}) {
        ASSERT_EQ(player.Idle(movie.starts[size_t(k)]), 0);
        EXPECT_EQ(player.Send(SpriteRequestCurrentSample, &sample), 0);
        EXPECT_EQ(sample, uint32_t(k + 1));
    }
    EXPECT_EQ(player.Send(SpriteRequestCurrentSample, static_cast<uint32_t*>(nullptr)), ErrBadParameter);
}

// The key frame's 'vars': texts bounded by their atom even without their
// terminating zero, numbers big-endian.
TEST(KeyFrameVariables, SetTheVariablesWhenTheKeyFrameIsBuilt) {
    // Qualified because this file's fixture has the same name and hides the sample writer's type.
    sprite_test::Variables vars;
    // Text 2 has no terminating zero and text 3 has no bytes at all. The entry with ID 0, which
    // the set requests refuse, must not make the key frame fail.
    vars.texts = {{1, Text("terminated")}, {2, Bytes{'n', 'o', ' ', 'e', 'n', 'd'}}, {3, Bytes{}}, {0, Text("zero")}};
    vars.numbers = {{4, 6.25f}, {5, -2.0f}};
    SpriteMovie movie(4, 4, {{WriteKeyFrame({}, {}, false, vars), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    const auto text = [&](uint32_t id) {
        Handle h = nullptr;
        EXPECT_EQ(player.Send(SpriteRequestGetTextVariable, id, &h), 0) << id;
        // Reads up to the first zero, so "no end" matches only if the request terminated the text
        // itself.
        std::string t = h == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(*h));
        HandleFree(h);
        return t;
    };
    EXPECT_EQ(text(1), "terminated");
    EXPECT_EQ(text(2), "no end");
    EXPECT_EQ(text(3), "");
    EXPECT_EQ(text(4), "6.250");
    EXPECT_EQ(text(5), "-2");
    float v = 0;
    EXPECT_EQ(player.Send(SpriteRequestGetNumberVariable, 4u, &v), 0);
    EXPECT_EQ(v, 6.25f);
}

}  // namespace
