// Request entries, parameter unpacking and the shared one-line handlers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/frame.h"
#include "frame/shared_handlers.h"
#include "host/component_registry.h"

namespace {

using namespace frame;

struct Pixel {};

ComponentResult TakesNothing(void*) { return 1; }
ComponentResult TakesSelector(void*, int16_t) { return 1; }
ComponentResult TakesEndBand(void*, Pixel*, int16_t, uint32_t) { return 1; }
ComponentResult TakesAdjustQuality(void*, Pixel*, Pixel*, int16_t, Pixel*, Pixel*, Pixel*) { return 1; }
ComponentResult TakesByteAndInstance(void*, uint8_t, ComponentInstance, Fixed) { return 1; }

TEST(RequestBinding, LayoutWordComesFromTheSignature) {
    // The framework's own examples: a version handler, can-do, end band and adjust quality.
    EXPECT_EQ(RequestBinding<&TakesNothing>::layout, 0xF0u);
    EXPECT_EQ(RequestBinding<&TakesSelector>::layout, 0x2F0u);
    // Bits 8 and up hold two bits a parameter: 1 for one byte, 2 for two bytes, 3 for four bytes
    // or a pointer. Pointer, int16_t and uint32_t give 3, 2 and 3, so 3 + 2*4 + 3*16 = 0x3B stands
    // above the 0xF0 that all these words share.
    EXPECT_EQ(RequestBinding<&TakesEndBand>::layout, 0x3BF0u);
    EXPECT_EQ(RequestBinding<&TakesAdjustQuality>::layout, 0xFEFF0u);
    EXPECT_EQ(RequestBinding<&TakesByteAndInstance>::layout, 0x3DF0u);
    // A shared handler entered under a larger request carries that request's word.
    constexpr RequestEntry endBand = HL<&AnswerZero, 0x3BF0>;
    EXPECT_EQ(endBand.parameterLayout, 0x3BF0u);
}

// Values arrive in their declared types: small signed ones sign-extended,
// small unsigned ones cut to their width, pointers and tokens whole.
struct Seen {
    int16_t small = 0;
    uint8_t byte = 0;
    int32_t wide = 0;
    const char* text = nullptr;
    ComponentInstance instance{};
} g_seen;

// The storage comes from the first argument of Invoke and the other five from slots 0 to 4.
// Returning what the storage points to lets the test check that route as well.
ComponentResult Unpacks(int* storage, int16_t small, uint8_t byte, int32_t wide, const char* text,
                        ComponentInstance instance) {
    g_seen = {small, byte, wide, text, instance};
    return *storage;
}

int16_t AnswersShortCode(void*) { return -8969; }

TEST(RequestBinding, UnpacksEverySlotIntoItsDeclaredType) {
    int storage = 42;
    const char* text = "abc";
    ComponentParameters p{};
    // The size counts four bytes a parameter, so five take 20, even though a slot is wide enough
    // for a pointer.
    p.paramSize = 20;
    p.params[0] = ToParameterSlot(int16_t{-2});
    p.params[1] = 0x1FF;   // more than a byte: the handler sees the low byte
    // This needs more than 16 bits: cut to an int16_t it would come back as -4464.
    p.params[2] = ToParameterSlot(int32_t{-70000});
    p.params[3] = ToParameterSlot(text);
    p.params[4] = ToParameterSlot(static_cast<ComponentInstance>(0x80010005u));
    EXPECT_EQ(RequestBinding<&Unpacks>::Invoke(&storage, &p), 42);
    EXPECT_EQ(g_seen.small, -2);
    EXPECT_EQ(g_seen.byte, 0xFF);
    EXPECT_EQ(g_seen.wide, -70000);
    EXPECT_EQ(g_seen.text, text);
    EXPECT_EQ(g_seen.instance, static_cast<ComponentInstance>(0x80010005u));
}

TEST(RequestBinding, ShortResultCodesAreSignExtended) {
    ComponentParameters p{};
    // As an int16_t, -8969 has the bits 0xDCF7; widened without its sign it would read 56567.
    EXPECT_EQ(RequestBinding<&AnswersShortCode>::Invoke(nullptr, &p), -8969);
}

TEST(RequestBinding, BlockWithTooFewParametersIsRefused) {
    int storage = 0;
    ComponentParameters p{};
    p.paramSize = 16;   // four parameters where the handler takes five
    // The storage holds 0, which Unpacks would return, so the error shows that the handler was not
    // called.
    EXPECT_EQ(RequestBinding<&Unpacks>::Invoke(&storage, &p), ErrBadParameter);
}

// The index is the selector plus the table size, so -4 lands at 0 and -2 at 2. Selector -3 is not
// listed, and its place at index 1 is filled with Unimplemented.
constexpr auto kTestNegative = NegativeTable<4>({{-4, H<&TakesNothing>}, {-2, kAnswerZero}});
static_assert(kTestNegative[0].kind == EntryKind::Handler);
static_assert(kTestNegative[1].kind == EntryKind::Unimplemented);
static_assert(kTestNegative[2].kind == EntryKind::AnswerZero);
// The index is the selector less 0x200, so 0x202 lands at 2; the last argument fills the gaps.
constexpr auto kTestRange = RangeTable<3>(0x200, {{0x202, H<&TakesSelector>}}, kForward);
static_assert(kTestRange[0].kind == EntryKind::Forward && kTestRange[2].kind == EntryKind::Handler);

// A handler entry whose layout word is 0 is refused; no entry of the library
// has that form, so the table is made by hand.
TEST(FrameDispatch, HandlerWithZeroLayoutIsRefused) {
    const RequestEntry negative[1] = {RequestEntry{EntryKind::Handler, 0, &RequestBinding<&TakesNothing>::Invoke}};
    // With one negative entry, selector -1 is index 0. There are no ranges and no delegate, so
    // nothing else could answer the request.
    const ComponentFrame f{negative, 1, nullptr, 0, 8, DelegateWord::None};
    ComponentParameters p{};
    p.what = -1;
    EXPECT_EQ(FrameDispatch(f, &p, nullptr), ErrUnimplementedSelector);
    EXPECT_EQ(FrameCanDo(f, nullptr, -1), 1);   // can-do does not look at the word
}

TEST(FrameLookup, EmptyResultLeavesTheLayoutWordUntouched) {
    const RequestRange ranges[1] = {{3, kTestRange.data()}};
    const ComponentFrame f{kTestNegative.data(), 4, ranges, 1, 8, DelegateWord::None};
    // A marker value: if one of the three empty lookups wrote the word, it would no longer be
    // 0xABCD.
    uint32_t layout = 0xABCD;
    EXPECT_EQ(FrameLookupSelector(f, 3, &layout).kind, EntryKind::Forward);
    EXPECT_EQ(FrameLookupSelector(f, -5, &layout).kind, EntryKind::Forward);
    EXPECT_EQ(FrameLookupSelector(f, 0x100, &layout).kind, EntryKind::Forward);
    EXPECT_EQ(layout, 0xABCDu);
    // The table was built for 0x200, but the frame holds it as its first range, so it answers
    // selectors 0 to 2. Selector 2 finds the handler listed as 0x202, and 3 is already past the
    // end.
    EXPECT_EQ(FrameLookupSelector(f, 2, &layout).kind, EntryKind::Handler);
    EXPECT_EQ(layout, 0x2F0u);
}

TEST(FrameDispatch, NullStorageHasNoDelegate) {
    const RequestRange ranges[1] = {{3, kTestRange.data()}};
    const ComponentFrame f{kTestNegative.data(), 4, ranges, 1, 8, DelegateWord::Second};
    ComponentParameters p{};
    p.what = 0;
    // Entry 0 says forward, and the delegate would be read from the storage. With no storage the
    // request must end as unimplemented, without following the null pointer.
    EXPECT_EQ(FrameDispatch(f, &p, nullptr), ErrUnimplementedSelector);
    EXPECT_EQ(FrameCanDo(f, nullptr, 0), 0);
    // A delegate word of 0 is no delegate either.
    StorageWithBase storage{};
    EXPECT_EQ(FrameDispatch(f, &p, &storage), ErrUnimplementedSelector);
}

// A base that records the status and set-target requests it receives.
struct BaseLog {
    int16_t what = 0;
    uintptr_t argument = 0;
    ComponentResult answer = 0;
} g_base;

ComponentResult RecordingBase(ComponentParameters* p, void*) {
    // Open and close are answered without being recorded, so a test's chosen answer can't make
    // them fail and g_base holds only the request under test.
    if (p->what == ComponentRequestOpen || p->what == ComponentRequestClose) return 0;
    g_base.what = p->what;
    g_base.argument = p->params[0];
    return g_base.answer;
}

class SharedHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        host::ComponentRegistration r;
        r.description = {FourCharCode("tbas"), FourCharCode("rec "), 0, 0, 0};
        r.entry = &RecordingBase;
        component_ = host::RegisterComponent(r);
        ASSERT_EQ(ComponentOpen(component_, &base_), 0);
        g_base = {};
    }
    void TearDown() override { host::UnregisterComponent(component_); }
    Component component_{};
    ComponentInstance base_{};
};

TEST_F(SharedHandlers, StatusGoesToTheBaseWithItsArgument) {
    g_base.answer = -8960;
    StorageWithBase second{ComponentInstance::None, base_};
    EXPECT_EQ(ForwardStatusToBase(&second, 0xCAFEF00D), -8960);
    EXPECT_EQ(g_base.what, 7);
    // The top bit is set, so a status word widened with its sign would not compare equal here.
    EXPECT_EQ(g_base.argument, 0xCAFEF00Du);

    // This also sets the answer back to 0, which is what the next call must pass on.
    g_base = {};
    StorageWithTarget third{ComponentInstance::None, ComponentInstance::None, base_};
    EXPECT_EQ(ForwardStatusToBaseTargeted(&third, 5), 0);
    EXPECT_EQ(g_base.what, 7);
    EXPECT_EQ(g_base.argument, 5u);
}

TEST_F(SharedHandlers, SetTargetKeepsTheTargetAndAnswersZeroWhateverTheBaseSaid) {
    g_base.answer = ErrUnimplementedSelector;
    StorageWithTarget s{ComponentInstance::None, ComponentInstance::None, base_};
    const auto target = static_cast<ComponentInstance>(0x80000042u);
    EXPECT_EQ(SetTargetAndForward(&s, target), 0);
    EXPECT_EQ(s.target, target);
    EXPECT_EQ(g_base.what, ComponentRequestSetTarget);
    EXPECT_EQ(g_base.argument, 0x80000042u);
}

TEST(SharedHandlerAnswers, Constants) {
    EXPECT_EQ(AnswerZero(nullptr), 0);
    EXPECT_EQ(AnswerCodecUnimplemented(nullptr), -8962);
    EXPECT_EQ(AnswerCodecGeneric(nullptr), -8960);
    EXPECT_EQ(ImporterAndH261Version(nullptr), 0x00030013);
    EXPECT_EQ(TweenerVersion(nullptr), 0x00010011);
    EXPECT_EQ(VectorAndEffectVersion(nullptr), 0x0003001A);
}

}  // namespace
