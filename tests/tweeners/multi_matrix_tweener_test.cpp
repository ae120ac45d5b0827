// The multi-matrix tweener: nested tweens made by the framework, run at
// the outer position and concatenated in order.
#include <gtest/gtest.h>

#include <cstring>

#include "host/effect_hooks.h"
#include "host/memory_hooks.h"
#include "tests/tweeners/tween_test_support.h"

namespace {

using namespace tween_test;

const uint32_t kMtrx = FourCharCode("mtrx");

// The start value followed by the end value, 36 bytes each; a matrix tween moves from the first to
// the second as the position goes from 0 to 0x10000.
Bytes MatrixPair(const TransformMatrix& from, const TransformMatrix& to) {
    Bytes b = MatrixBytes(from);
    const Bytes second = MatrixBytes(to);
    b.insert(b.end(), second.begin(), second.end());
    return b;
}

// A multi-matrix 'twen' at the root with an empty 'data' to add nested tweens to.
struct MultiTween {
    // Owns the atoms; tween and data name places inside this container and mean nothing without
    // it.
    Container box;
    Atom tween = 0;
    Atom data = 0;
    MultiTween() {
        tween = box.InsertParent(kAtomRoot, "twen");
        box.Insert(tween, "twnt", Big32s({kMtrx}));
        data = box.InsertParent(tween, "data");
    }
    // Nested tweens are concatenated in the order they are added, so the order of these calls is
    // part of what a test checks.
    Atom AddMatrix(const TransformMatrix& from, const TransformMatrix& to) {
        const Bytes pair = MatrixPair(from, to);
        return InsertTween(box, data, kTweenTypeMatrix, &pair);
    }
    // The payload is called data_ because data is the parent atom the nested tween goes under.
    Atom Add(uint32_t type, const Bytes& data_) { return InsertTween(box, data, type, &data_); }
};

// Compares all the bytes, so a difference in the lowest bit of one element fails; there is no
// rounding tolerance.
void ExpectMatrix(const TransformMatrix& got, const TransformMatrix& want) {
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << MatrixText(got) << " wanted " << MatrixText(want);
}

TEST(MultiMatrixTweener, ALaterMatrixActsAfterAnEarlierOne) {
    MultiTween multi;
    multi.AddMatrix(Identity(), Translation(F(100), F(20)));
    multi.AddMatrix(Identity(), Scale(F(3), F(5)));
    Tweener t(kMtrx);
    ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
    Output out;
    // 0x8000 is one half in 16.16 Fixed, so the scale from 1 to 3 stands at 2 and the one from 1
    // to 5 at 3.
    ASSERT_EQ(t.Run(0x8000, &out), noErr);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.size, 36u);
    // Translate by (50, 10), then scale by (2, 3): the translation is scaled.
    TransformMatrix want = Scale(F(2), F(3));
    // 50 x 2 = 100 and 10 x 3 = 30. In the opposite order the translation would stay at (50, 10),
    // so this row is what tells the two orders apart.
    want.matrix[2][0] = F(100);
    want.matrix[2][1] = F(30);
    ExpectMatrix(out.Matrix(), want);
}

TEST(MultiMatrixTweener, EqualsTheConcatenationOfItsNestedTweens) {
    MultiTween multi;
    std::vector<Atom> nested;
    nested.push_back(multi.AddMatrix(Translation(F(-5), F(3)), Translation(F(40), F(-8))));
    nested.push_back(multi.Add(FourCharCode("spin"), Big32s({static_cast<uint32_t>(F(0.125)), 0x10000})));
    TransformMatrix shear = Identity();
    shear.matrix[1][0] = F(0.5);
    nested.push_back(multi.AddMatrix(Scale(F(1.5), F(0.75)), shear));
    Bytes quads;
    // Three groups of nine numbers: a 0, then four corner points as x, y. The first two groups are
    // the same square of side 10, the third a distorted one.
    for (double v : std::initializer_list<double>{0, 0, 0, 10, 0, 10, 10, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0, 10,
                                                  0, 1, 1, 12, 0, 9, 11, -1, 9}) {
        PutBig32(quads, static_cast<uint32_t>(F(v)));
    }
    nested.push_back(multi.Add(FourCharCode("poly"), quads));
    Tweener t(kMtrx);
    ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
    // Both ends, two round fractions and 0xC123, where products are less likely to come out even
    // and rounding has to agree as well.
    for (Fixed p : {0, 0x3000, 0x8000, 0xC123, 0x10000}) {
        // The reference result: each nested tween is made on its own through the framework, run at
        // the same position and multiplied in, starting from the identity.
        TransformMatrix want = Identity();
        for (Atom a : nested) {
            FrameworkTween one(multi.box, a);
            ASSERT_EQ(one.newResult(), noErr);
            Output part;
            ASSERT_EQ(one.Run(p, &part), noErr);
            const TransformMatrix m = part.Matrix();
            // The product so far is the first operand and the new matrix the second, which makes
            // the later tween act after the earlier ones. The result goes back into the first
            // operand.
            MatrixConcat(&want, &m, &want);
        }
        Output out;
        ASSERT_EQ(t.Run(p, &out), noErr);
        SCOPED_TRACE(p);
        ExpectMatrix(out.Matrix(), want);
    }
}

TEST(MultiMatrixTweener, NestedValuesThatAreNoMatrixAreSkipped) {
    MultiTween multi;
    multi.AddMatrix(Identity(), Translation(F(10), 0));
    // A Fixed value has 4 bytes and a rectangle 8, neither the 36 of a matrix. They sit between
    // the two translations, so the run must carry on past them to reach the second.
    multi.Add(kTweenTypeFixed, Big32s({0, 0x10000}));
    multi.Add(kTweenTypeRect, Bytes(16, 1));
    multi.AddMatrix(Identity(), Translation(0, F(6)));
    Tweener t(kMtrx);
    ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
    Output out;
    ASSERT_EQ(t.Run(0x10000, &out), noErr);
    ExpectMatrix(out.Matrix(), Translation(F(10), F(6)));
}

TEST(MultiMatrixTweener, ANestedRunThatFailsAddsNothing) {
    // The list tween's value type 13 makes each of its runs fail: the
    // translation before it must count once, not again with the size its
    // run left behind.
    MultiTween multi;
    multi.AddMatrix(Identity(), Translation(F(7), F(1)));
    const Atom list = multi.box.InsertParent(multi.data, "twen");
    multi.box.Insert(list, "twnt", Big32s({FourCharCode("list")}));
    const Atom listData = multi.box.InsertParent(list, "data");
    multi.box.Insert(listData, "type", Big32s({FourCharCode("elem")}));
    multi.box.Insert(listData, "daty", Big32s({13}));
    // The element is a complete 36-byte matrix, so the value type is what makes the run fail, not
    // the size. A scale of 2 that slipped in would show in the result.
    multi.box.Insert(listData, "elem", MatrixBytes(Scale(F(2), F(2))));
    Tweener t(kMtrx);
    ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
    Output out;
    ASSERT_EQ(t.Run(0x10000, &out), noErr);
    ExpectMatrix(out.Matrix(), Translation(F(7), F(1)));
}

// The product starts as the identity, so a run with nothing to multiply still succeeds and hands
// out a usable matrix.
TEST(MultiMatrixTweener, NoNestedTweensGiveTheIdentity) {
    MultiTween multi;
    Tweener t(kMtrx);
    ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
    Output out;
    ASSERT_EQ(t.Run(0x4000, &out), noErr);
    ExpectMatrix(out.Matrix(), Identity());
}

TEST(MultiMatrixTweener, NestsInItself) {
    MultiTween multi;
    multi.AddMatrix(Identity(), Translation(F(4), 0));
    const Atom inner = multi.box.InsertParent(multi.data, "twen");
    multi.box.Insert(inner, "twnt", Big32s({kMtrx}));
    const Atom innerData = multi.box.InsertParent(inner, "data");
    const Bytes pair = MatrixPair(Identity(), Scale(F(3), F(3)));
    InsertTween(multi.box, innerData, kTweenTypeMatrix, &pair);
    Tweener t(kMtrx);
    ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
    Output out;
    ASSERT_EQ(t.Run(0x10000, &out), noErr);
    TransformMatrix want = Scale(F(3), F(3));
    // The inner tween's product counts as one matrix of the outer list: the translation by 4 comes
    // first and is then scaled by 3, giving 12.
    want.matrix[2][0] = F(12);
    ExpectMatrix(out.Matrix(), want);
}

TEST(MultiMatrixTweener, TheChangeFromThePreviousValueIsNotOffered) {
    MultiTween multi;
    multi.AddMatrix(Identity(), Translation(F(1), 0));
    Tweener t(kMtrx);
    ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
    const struct {
        uint32_t version;
        uint8_t flags;
        // Only bit 0 of the flags asks for the change, and only from version 2: flags 1 and 0xFF
        // are refused, 2 is accepted, and in a version 1 record the flags are not looked at.
        ComponentResult result;
    } cases[] = {{2, 1, ErrCodecUnimplemented}, {2, 0xFF, ErrCodecUnimplemented}, {2, 0, noErr},
                 {2, 2, noErr}, {1, 1, noErr}};
    for (const auto& c : cases) {
        Output out;
        // The record is filled in by hand and sent straight to the component, so that version and
        // flags can be set for each case.
        Record r = MakeRecord(&out, 0x10000);
        r.record.version = c.version;
        r.record.flags = c.flags;
        EXPECT_EQ(ComponentSendRequest(t.instance(), TweenerRequestRun, &r.record), c.result);
        EXPECT_EQ(out.calls, c.result == noErr ? 1 : 0);
    }
}

TEST(MultiMatrixTweener, AFailedSetUpLeavesNothingBehind) {
    // Loading comes before the counts are taken, so that whatever the library keeps alive itself
    // is part of the baseline.
    LoadLibrary();
    const int tweens = host::LiveTweenCount();
    const int handles = host::LiveHandleCount();
    const int pointers = host::LivePointerCount();
    {
        MultiTween multi;
        // Two valid tweens precede the broken one, so the set-up has something to undo when it
        // fails.
        multi.AddMatrix(Identity(), Translation(F(1), 0));
        multi.Add(FourCharCode("spin"), Big32s({0, 0}));
        // A nested tween without its value type.
        const Atom bad = multi.box.InsertParent(multi.data, "twen");
        multi.box.Insert(bad, "data", Bytes(8, 0));
        Tweener t(kMtrx);
        EXPECT_NE(t.SetUp(multi.box, multi.tween), noErr);
        // Checked while the component is still open: the failed set-up itself must dispose of the
        // nested tweens, not leave them to the close.
        EXPECT_EQ(host::LiveTweenCount(), tweens);
        // A data atom the copy cannot find 'data' in: the whole container
        // is copied when no data atom is named.
        EXPECT_EQ(t.SetUp(multi.box.get(), multi.tween, 0), ErrBadParameter);
        // After a failed set-up the component holds no nested tweens, and a run answers with the
        // identity instead of an error.
        Output out;
        ASSERT_EQ(t.Run(0x8000, &out), noErr);
        ExpectMatrix(out.Matrix(), Identity());
    }
    EXPECT_EQ(host::LiveTweenCount(), tweens);
    EXPECT_EQ(host::LiveHandleCount(), handles);
    EXPECT_EQ(host::LivePointerCount(), pointers);
}

TEST(MultiMatrixTweener, ResetAndCloseDisposeOfTheNestedTweens) {
    LoadLibrary();
    MultiTween multi;
    multi.AddMatrix(Identity(), Translation(F(1), 0));
    multi.Add(FourCharCode("spin"), Big32s({0, 0x10000}));
    // Taken after the container is built, because it outlives the inner block and its own handles
    // must not count as a leak.
    const int tweens = host::LiveTweenCount();
    const int handles = host::LiveHandleCount();
    {
        Tweener t(kMtrx);
        ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
        EXPECT_EQ(host::LiveTweenCount(), tweens + 2);
        // Set up again: the first nested tweens go.
        ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
        EXPECT_EQ(host::LiveTweenCount(), tweens + 2);
        EXPECT_EQ(t.Reset(), noErr);
        EXPECT_EQ(host::LiveTweenCount(), tweens);
        // Leaves two nested tweens alive on purpose, so that closing the component at the end of
        // the block has to dispose of them.
        ASSERT_EQ(t.SetUp(multi.box, multi.tween), noErr);
    }
    EXPECT_EQ(host::LiveTweenCount(), tweens);
    EXPECT_EQ(host::LiveHandleCount(), handles);
}

TEST(MultiMatrixTweener, RunsThroughTheTweenServices) {
    MultiTween multi;
    multi.AddMatrix(Identity(), Translation(F(8), F(8)));
    multi.Add(FourCharCode("spin"), Big32s({0, 0x10000}));
    FrameworkTween tween(multi.box, multi.tween);
    ASSERT_EQ(tween.newResult(), noErr);
    Output out;
    ASSERT_EQ(tween.Run(0x4000, &out), noErr);
    // Translate by (2, 2), then a quarter turn: (2, 2) goes to (-2, 2).
    TransformMatrix want = Identity();
    want.matrix[0][0] = 0;
    want.matrix[0][1] = 0x10000;
    // Points are row vectors: x' = 2 x 0 + 2 x -1 = -2 and y' = 2 x 1 + 2 x 0 = 2. The spin's
    // second word, 0x10000, is one full turn over the whole range, hence a quarter turn at 0x4000.
    want.matrix[1][0] = -0x10000;
    want.matrix[1][1] = 0;
    want.matrix[2][0] = F(-2);
    want.matrix[2][1] = F(2);
    ExpectMatrix(out.Matrix(), want);
}

}  // namespace
