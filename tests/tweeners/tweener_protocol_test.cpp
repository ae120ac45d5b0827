// The request table and the calling pattern every tweener shares, over the
// five tweeners the library registers (the path tweener under each of its
// subtypes).
#include <gtest/gtest.h>

#include "host/component_registry.h"
#include "tests/tweeners/tween_test_support.h"

namespace {

using namespace tween_test;

const uint32_t kSubtypes[] = {FourCharCode("list"), FourCharCode("mtrx"), FourCharCode("poly"),
                              FourCharCode("spin"), FourCharCode("vzmt"), FourCharCode("vzmr"),
                              FourCharCode("vzpr"), FourCharCode("vzfp"), FourCharCode("vzxy"),
                              FourCharCode("vzyx")};

// Holds no state of its own; the parameter is the subtype, and the tests open their own Tweener
// with it.
class EveryTweener : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EveryTweener, AnswersItsTableAndNothingElse) {
    Tweener t(GetParam());
    ASSERT_EQ(t.openResult(), noErr);
    EXPECT_EQ(static_cast<uint32_t>(ComponentGetVersion(t.instance())), 0x00010011u);
    const struct {
        int16_t selector;
        int32_t canDo;
    } cases[] = {{-1, 1}, {-2, 1}, {-3, 1}, {-4, 1}, {-5, 0}, {-6, 0}, {-16, 0}, {0, 0},
                 {1, 1},  {2, 1},  {3, 1},  {4, 0},  {5, 0},  {0x100, 0}, {0x7FFF, 0}};
    // Selectors 1 to 3 are the tweener's own, with 0 and 4 checked as the nearest ones outside
    // them.
    for (const auto& c : cases) EXPECT_EQ(ComponentCanDo(t.instance(), c.selector), c.canDo) << c.selector;
    // Refused selectors are sent as well as asked about, so the can-do answer and the actual
    // dispatch have to agree.
    for (int16_t selector : {int16_t{-5}, int16_t{-6}, int16_t{0}, int16_t{4}, int16_t{0x100}, int16_t{0x7FFF}}) {
        EXPECT_EQ(ComponentSendRequest(t.instance(), selector), ErrUnimplementedSelector) << selector;
    }
}

TEST_P(EveryTweener, ResetBeforeAnySetUpAndTwiceAnswersZero) {
    Tweener t(GetParam());
    ASSERT_EQ(t.openResult(), noErr);
    EXPECT_EQ(t.Reset(), noErr);
    EXPECT_EQ(t.Reset(), noErr);
}

TEST_P(EveryTweener, ClosesWithoutResetAndLeavesNothingOpen) {
    LoadLibrary();
    // Counted after the library is loaded, so that instances opened by loading it don't pass for a
    // leak.
    const int before = host::OpenInstanceCount();
    {
        Tweener t(GetParam());
        ASSERT_EQ(t.openResult(), noErr);
        // The path tweener holds the path codec open.
        EXPECT_GE(host::OpenInstanceCount(), before + 1);
    }
    EXPECT_EQ(host::OpenInstanceCount(), before);
}

TEST_P(EveryTweener, RunRefusesANullRecord) {
    Tweener t(GetParam());
    ASSERT_EQ(t.openResult(), noErr);
    // No SetUp comes first, so the refusal has to come from the null record and not from any tween
    // data.
    EXPECT_EQ(ComponentSendRequest(t.instance(), TweenerRequestRun, static_cast<TweenEvalRecord*>(nullptr)),
              ErrBadParameter);
}

INSTANTIATE_TEST_SUITE_P(Registered, EveryTweener, ::testing::ValuesIn(kSubtypes),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             // Spells the subtype from its high byte down, so a case reads as
                             // RunRefusesANullRecord/spin. gtest wants names that are unique and
                             // made of letters, digits or underscores, which holds for these
                             // subtypes.
                             std::string name;
                             for (int shift = 24; shift >= 0; shift -= 8) name += char(info.param >> shift);
                             return name;
                         });

// One output call per run, with the seed 1 and zeros after the size, and
// the size of the value: a matrix 36, a point 8, a Fixed 4.
TEST(TweenerOutput, OneCallPerRunWithTheSizeOfItsValue) {
    struct Case {
        uint32_t subtype;
        Bytes data;
        uint32_t size;
    };
    // Both kinds answer a matrix: three rows of three 4-byte values, 36 bytes.
    const Case cases[] = {
        {FourCharCode("spin"), Big32s({0, 0x10000}), 36},
        {FourCharCode("poly"), Bytes(108, 0), 36},
    };
    for (const Case& c : cases) {
        Container box;
        // The tweener is opened with the same subtype that the atom carries, and one SetUp serves
        // the three runs below.
        const Atom tween = InsertTween(box, kAtomRoot, c.subtype, &c.data);
        Tweener t(c.subtype);
        ASSERT_EQ(t.openResult(), noErr);
        ASSERT_EQ(t.SetUp(box, tween), noErr);
        // Positions 0, 0.25 and 1.0: both ends and one point between them.
        for (Fixed p : {0, 0x4000, 0x10000}) {
            // A new Output for each run, because Capture adds to calls and a shared one would
            // count 2 on the second run.
            Output out;
            EXPECT_EQ(t.Run(p, &out), noErr);
            EXPECT_EQ(out.calls, 1);
            EXPECT_EQ(out.size, c.size);
            EXPECT_EQ(out.value.size(), c.size);
            EXPECT_EQ(out.seed, 1u);
            EXPECT_TRUE(out.restZero);
        }
    }
}

}  // namespace
