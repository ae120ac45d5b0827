// The list tweener: which element a position picks, each value type put
// into host order, and lists whose elements are too short for their type.
#include <gtest/gtest.h>

#include <cstring>

#include "host/memory_hooks.h"
#include "platform/fixmath.h"
#include "tests/tweeners/tween_test_support.h"

namespace {

using namespace tween_test;

const uint32_t kList = FourCharCode("list");
const uint32_t kElement = FourCharCode("elem");

// A 'twen' whose 'data' holds 'type' (the element type), 'daty' and the
// elements in order.
struct ListTween {
    Container box;
    Atom tween = 0;
    Atom data = 0;
    ListTween(uint32_t valueType, const std::vector<Bytes>& elements, bool withType = true, bool withDaty = true) {
        tween = box.InsertParent(kAtomRoot, "twen");
        box.Insert(tween, "twnt", Big32s({kList}));
        data = box.InsertParent(tween, "data");
        if (withType) box.Insert(data, "type", Big32s({kElement}));
        if (withDaty) box.Insert(data, "daty", Big32s({valueType}));
        for (const Bytes& e : elements) box.Insert(data, kElement, e);
    }
};

std::vector<Bytes> FixedElements(std::initializer_list<double> values) {
    std::vector<Bytes> out;
    for (double v : values) out.push_back(Big32s({static_cast<uint32_t>(F(v))}));
    return out;
}

// The element handed out at each position, as the Fixed it holds; 0 when
// the run failed.
int32_t ValueAt(Tweener& t, Fixed position, ComponentResult* result = nullptr) {
    Output out;
    const ComponentResult r = t.Run(position, &out);
    if (result != nullptr) *result = r;
    if (r != noErr) {
        EXPECT_EQ(out.calls, 0);
        return 0;
    }
    EXPECT_EQ(out.calls, 1);
    return out.Word();
}

TEST(ListTweener, PicksTheElementThePositionFallsIn) {
    ListTween list(kTweenTypeFixed, FixedElements({1, 2, 3, 4}));
    Tweener t(kList);
    ASSERT_EQ(t.SetUp(list.box, list.tween), noErr);
    const struct {
        Fixed position;
        double value;
    } cases[] = {
        {0, 1},                 // index 0 counts as 1
        {0x4000, 1},            // 0.25 x 4 = 1.0 exactly
        {F(0.2501), 2},         // just past: the next element
        {0x8000, 2},
        {0x8001, 3},
        {0xC000, 3},
        {0x10000, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueAt(t, c.position), F(c.value)) << c.position;
}

TEST(ListTweener, TheLowestFractionBitAloneDoesNotCount) {
    // One element: x = p, so p = 1.0 + 1/65536 sets fraction bit 0 only and
    // still names element 1; p = 1.0 + 2/65536 sets bit 1 and names element 2.
    ListTween list(kTweenTypeFixed, FixedElements({7}));
    Tweener t(kList);
    ASSERT_EQ(t.SetUp(list.box, list.tween), noErr);
    EXPECT_EQ(ValueAt(t, 0x10001), F(7));
    ComponentResult r = noErr;
    ValueAt(t, 0x10002, &r);
    EXPECT_NE(r, noErr);
}

TEST(ListTweener, APositionBeyondTheListOrBeforeItNamesNoElement) {
    ListTween list(kTweenTypeFixed, FixedElements({1, 2}));
    Tweener t(kList);
    ASSERT_EQ(t.SetUp(list.box, list.tween), noErr);
    for (Fixed p : {Fixed{0x18000}, Fixed{0x7FFFFFFF}, Fixed{-0x20000}, kFixedMin}) {
        ComponentResult r = noErr;
        ValueAt(t, p, &r);
        EXPECT_NE(r, noErr) << p;
    }
    // Just below 0 rounds into the first element.
    EXPECT_EQ(ValueAt(t, -0x4000), F(1));
}

TEST(ListTweener, EveryValueTypeIsHandedOutInHostOrder) {
    float bigFloat = 4294967296.0f;
    uint8_t bigFloatBytes[4];
    std::memcpy(bigFloatBytes, &bigFloat, 4);
    float smallFloat = 1000.0f;
    uint8_t smallFloatBytes[4];
    std::memcpy(smallFloatBytes, &smallFloat, 4);
    const struct Case {
        uint32_t type;
        Bytes stored;
        Bytes host;
    } cases[] = {
        {kTweenTypeShort, {0x12, 0x34}, {0x34, 0x12}},
        {kTweenTypeLong, {0x12, 0x34, 0x56, 0x78}, {0x78, 0x56, 0x34, 0x12}},
        {kTweenTypeFixed, {0x00, 0x01, 0x00, 0x00}, {0x00, 0x00, 0x01, 0x00}},
        {kTweenTypePoint, {0x00, 0x01, 0x00, 0x02}, {0x01, 0x00, 0x02, 0x00}},
        {kTweenTypeRect, {0, 1, 0, 2, 0, 3, 0, 4}, {1, 0, 2, 0, 3, 0, 4, 0}},
        // A region of 12 bytes: the size word, the rectangle and one word.
        {kTweenTypeRegion, {0, 12, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5}, {12, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0}},
        // A size word below 10 converts only itself.
        {kTweenTypeRegion, {0, 4, 0, 1}, {4, 0, 0, 1}},
        // A size word beyond the element converts only itself.
        {kTweenTypeRegion, {0, 14, 0, 1, 0, 2, 0, 3, 0, 4}, {14, 0, 0, 1, 0, 2, 0, 3, 0, 4}},
        {kTweenTypeRgbColor, {0xFF, 0xFE, 0x00, 0x01, 0x80, 0x00}, {0xFE, 0xFF, 0x01, 0x00, 0x00, 0x80}},
        {kTweenType8Bytes, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {kTweenTypeFloat, {0xFF, 0xFF, 0xFF, 0xFF}, Bytes(bigFloatBytes, bigFloatBytes + 4)},
        {kTweenTypeFloat, {0x00, 0x00, 0x03, 0xE8}, Bytes(smallFloatBytes, smallFloatBytes + 4)},
        {kTweenType64Bits, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {kTweenTypeTwoLongs, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        // Bytes after the value are handed out as they stand.
        {kTweenTypeShort, {0x12, 0x34, 0xAA}, {0x34, 0x12, 0xAA}},
    };
    for (const Case& c : cases) {
        ListTween list(c.type, {c.stored});
        Tweener t(kList);
        ASSERT_EQ(t.SetUp(list.box, list.tween), noErr);
        Output out;
        ASSERT_EQ(t.Run(0x8000, &out), noErr) << c.type;
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.size, c.stored.size());
        EXPECT_EQ(out.value, c.host) << "type " << c.type;
    }
}

TEST(ListTweener, AMatrixElementIsTheSameAtEveryRun) {
    TransformMatrix m = Identity();
    m.matrix[0][1] = F(0.5);
    m.matrix[2][0] = F(-12.25);
    m.matrix[1][2] = 0x01000000;
    ListTween list(kTweenTypeMatrix, {MatrixBytes(Identity()), MatrixBytes(m)});
    Tweener t(kList);
    ASSERT_EQ(t.SetUp(list.box, list.tween), noErr);
    for (int run = 0; run < 2; ++run) {
        Output out;
        ASSERT_EQ(t.Run(0x10000, &out), noErr);
        EXPECT_EQ(std::memcmp(out.value.data(), &m, sizeof m), 0) << MatrixText(out.Matrix());
    }
}

TEST(ListTweener, AnElementTooShortForItsTypeIsRefused) {
    // Each type with one byte less than its value: the run answers -50 and
    // hands nothing out (the sanitizer runs watch that nothing is written
    // past the element's copy).
    const struct {
        uint32_t type;
        size_t size;
    } cases[] = {{1, 2}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {6, 2}, {7, 36}, {8, 6}, {9, 8}, {10, 4}, {11, 8}, {12, 8}};
    for (const auto& c : cases) {
        for (size_t size : {c.size - 1, size_t{0}}) {
            ListTween list(c.type, {Bytes(size, 0x5A)});
            Tweener t(kList);
            ASSERT_EQ(t.SetUp(list.box, list.tween), noErr);
            ComponentResult r = noErr;
            ValueAt(t, 0x10000, &r);
            EXPECT_EQ(r, ErrBadParameter) << "type " << c.type << " size " << size;
        }
    }
}

TEST(ListTweener, AValueTypeOutsideTheTableIsRefusedAtTheRun) {
    for (uint32_t type : {0u, 13u, 0xFFFFFFFFu}) {
        ListTween list(type, {Bytes(36, 0)});
        Tweener t(kList);
        ASSERT_EQ(t.SetUp(list.box, list.tween), noErr);
        ComponentResult r = noErr;
        ValueAt(t, 0, &r);
        EXPECT_EQ(r, ErrBadParameter) << type;
    }
}

TEST(ListTweener, SetUpNeedsTheTypeAndValueTypeWords) {
    ListTween noType(kTweenTypeFixed, FixedElements({1}), false, true);
    ListTween noDaty(kTweenTypeFixed, FixedElements({1}), true, false);
    for (ListTween* list : {&noType, &noDaty}) {
        Tweener t(kList);
        EXPECT_EQ(t.SetUp(list->box, list->tween), ErrBadParameter);
    }
    // A 'daty' word shorter than 4 bytes is the read's error.
    ListTween shortDaty(kTweenTypeFixed, FixedElements({1}), true, false);
    shortDaty.box.Insert(shortDaty.data, "daty", Bytes{0, 3});
    Tweener t(kList);
    EXPECT_NE(t.SetUp(shortDaty.box, shortDaty.tween), noErr);
    // No data atom at all.
    Container empty;
    const Atom tween = InsertTween(empty, kAtomRoot, kList, nullptr);
    Tweener u(kList);
    EXPECT_NE(u.SetUp(empty.get(), tween, 0), noErr);
    Output out;
    EXPECT_NE(u.Run(0, &out), noErr);
    EXPECT_EQ(out.calls, 0);
}

TEST(ListTweener, RunsFromItsOwnCopyAfterTheContainerIsGone) {
    Tweener t(kList);
    {
        ListTween list(kTweenTypeFixed, FixedElements({5, 6}));
        ASSERT_EQ(t.SetUp(list.box, list.tween), noErr);
    }
    EXPECT_EQ(ValueAt(t, 0x10000), F(6));
    // After reset there is no list.
    EXPECT_EQ(t.Reset(), noErr);
    ComponentResult r = noErr;
    ValueAt(t, 0x10000, &r);
    EXPECT_NE(r, noErr);
}

TEST(ListTweener, ASecondSetUpReplacesTheFirstAndNothingStaysBehind) {
    LoadLibrary();
    const int handles = host::LiveHandleCount();
    const int pointers = host::LivePointerCount();
    {
        ListTween first(kTweenTypeFixed, FixedElements({1, 2}));
        ListTween second(kTweenTypeFixed, FixedElements({9}));
        Tweener t(kList);
        ASSERT_EQ(t.SetUp(first.box, first.tween), noErr);
        ASSERT_EQ(t.SetUp(second.box, second.tween), noErr);
        EXPECT_EQ(ValueAt(t, 0x10000), F(9));
    }
    EXPECT_EQ(host::LiveHandleCount(), handles);
    EXPECT_EQ(host::LivePointerCount(), pointers);
}

TEST(ListTweener, TheFrameworkHandsItsValueOnThroughTheTweenServices) {
    ListTween list(kTweenTypePoint, {Bytes{0, 1, 0, 2}, Bytes{0xFF, 0xFF, 0, 9}});
    FrameworkTween tween(list.box, list.tween);
    ASSERT_EQ(tween.newResult(), noErr);
    Output out;
    ASSERT_EQ(tween.Run(0x10000, &out), noErr);
    ASSERT_EQ(out.value.size(), 4u);
    int16_t v[2];
    std::memcpy(v, out.value.data(), 4);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[1], 9);
}

}  // namespace
