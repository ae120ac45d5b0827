// The generic rules of the frame, run over the frame values of every one of
// the 24 components: a test component is built per row with that row's
// negative count, ranges, range width, delegate word and version, and the
// selectors at every boundary are sent to it through the framework.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame/frame_values.h"
#include "host/component_registry.h"

namespace {

using namespace frame;

// Builds one synthetic component per table row and checks how selectors are routed to handlers,
// refusals, zero answers or the delegate. The rows are built and registered once per suite, and
// each test opens the component its parameter selects and sends it boundary selectors. Every
// handler answers a distinct constant, so a result tells which entry was reached. Rows, delegate
// record and the delegate switch are globals shared by all tests, so a test that depends on one
// sets it first.
constexpr ComponentResult kProbeFirst = 0x1111;
constexpr ComponentResult kProbeLast = 0x3333;
constexpr ComponentResult kFirstNegative = 0x2222;
constexpr ComponentResult kDelegateAnswer = 0x7777;

// The delegate: records the block it was given and answers kDelegateAnswer;
// it can do every selector.
struct DelegateRecord {
    // Kept to compare addresses with the caller's block; the copy beside it preserves the contents
    // as they were during the call.
    ComponentParameters* block = nullptr;
    ComponentParameters copy{};
    int calls = 0;
} g_delegate;

// Open, close and can-do are answered before anything is recorded, so the call count covers
// forwarded requests alone.
ComponentResult RecordingDelegate(ComponentParameters* p, void*) {
    if (p->what == ComponentRequestOpen || p->what == ComponentRequestClose) return 0;
    if (p->what == ComponentRequestCanDo) return 1;
    g_delegate.block = p;
    g_delegate.copy = *p;
    ++g_delegate.calls;
    return kDelegateAnswer;
}

// Whether the test components open their delegate at open.
bool g_openDelegate = true;

// The frame points into the negative and ranges vectors, and each range points into its own entry
// vector. Resizing any of them after the row is built would leave the frame with dangling
// pointers.
struct RowComponent {
    const ComponentFrameValues* values = nullptr;
    std::vector<RequestEntry> negative;
    std::vector<std::vector<RequestEntry>> rangeEntries;
    std::vector<RequestRange> ranges;
    ComponentFrame frame{};
};
RowComponent g_rows[kComponentCount];

// The frame's delegate word is used as an index into this array, so the delegate's instance sits
// where the row's frame values place it.
struct TestStorage {
    ComponentInstance words[3];
};

ComponentResult ProbeFirst(void*) { return kProbeFirst; }
ComponentResult ProbeLast(void*) { return kProbeLast; }
ComponentResult FirstNegative(void*) { return kFirstNegative; }

// Handlers receive no row number at run time, so it is a template argument and each row gets its
// own instantiation.
template <int Row>
ComponentResult RowOpen(void*, ComponentInstance self) {
    auto* s = static_cast<TestStorage*>(std::calloc(1, sizeof(TestStorage)));
    if (s == nullptr) return ErrOutOfMemory;
    const RowComponent& row = g_rows[Row];
    // The component's own instance goes in word 0 unless the row keeps its delegate there.
    if (row.frame.delegate != DelegateWord::First) s->words[0] = self;
    if (row.frame.delegate != DelegateWord::None && g_openDelegate) {
        OSErr err = ComponentOpenDefaultOut(FourCharCode("tdlg"), FourCharCode("rec "),
                                            &s->words[static_cast<int>(row.frame.delegate)]);
        if (err != 0) {
            // Storage is not yet attached to the instance at this point, so a failed delegate open
            // has to free it here.
            std::free(s);
            return err;
        }
    }
    ComponentSetStorage(self, s);
    return 0;
}

// Accepts null storage, as after an open that failed before attaching any. The delegate is closed
// before the storage holding its instance is freed.
template <int Row>
ComponentResult RowClose(TestStorage* s, ComponentInstance) {
    if (s == nullptr) return 0;
    DelegateWord d = g_rows[Row].frame.delegate;
    if (d != DelegateWord::None && s->words[static_cast<int>(d)] != ComponentInstance::None) {
        ComponentClose(s->words[static_cast<int>(d)]);
    }
    std::free(s);
    return 0;
}

template <int Row>
ComponentResult RowCanDo(TestStorage* s, int16_t selector) {
    return FrameCanDo(g_rows[Row].frame, s, selector);
}

template <int Row>
ComponentResult RowVersion(void*) {
    return static_cast<ComponentResult>(g_rows[Row].values->version);
}

// An entry point is a plain function pointer with no room for context, so the row's frame is
// chosen at compile time.
template <int Row>
ComponentResult RowEntry(ComponentParameters* p, void* storage) {
    return FrameDispatch(g_rows[Row].frame, p, storage);
}

// Negative entries: open, close, can-do and version where the row has them;
// the lowest entry a probe (unless it is one of those); the rest alternate
// between refusing, answering 0 and forwarding.
template <int Row>
void BuildRow() {
    RowComponent& row = g_rows[Row];
    row.values = &kComponentFrameValues[Row];
    const int n = row.values->negativeCount;
    row.negative.assign(n, kUnimplemented);
    const RequestEntry cycle[] = {kUnimplemented, kAnswerZero, kForward};
    // Index 0 refuses, 1 answers zero, 2 forwards, 3 refuses again, and so on; the handlers
    // assigned below overwrite some of these.
    for (int i = 0; i < n; ++i) row.negative[i] = cycle[i % 3];
    // Selector -s lives at index n - s, so open, at -1, is the last entry. The four fixed handlers
    // need n to be at least 4.
    row.negative[n - 1] = H<&RowOpen<Row>>;
    row.negative[n - 2] = H<&RowClose<Row>>;
    row.negative[n - 3] = H<&RowCanDo<Row>>;
    row.negative[n - 4] = H<&RowVersion<Row>>;
    // With exactly four entries index 0 already holds the version handler, which must stay; the
    // lowest-selector test expects the version in that case.
    if (n > 4) row.negative[0] = H<&FirstNegative>;

    const int r = row.values->RangeCount();
    row.rangeEntries.assign(r, {});
    row.ranges.assign(r, RequestRange{0, nullptr});
    for (int k = 0; k < r; ++k) {
        int count = row.values->RangeEntryCount(k);
        // A range without entries keeps its zero count and null pointer from the assignment above.
        if (count == 0) continue;
        std::vector<RequestEntry>& e = row.rangeEntries[k];
        // A range needs at least four entries: with three, the last probe would replace the
        // answer-zero entry at index 2 that the tests look for.
        e.assign(count, kForward);
        e[0] = H<&ProbeFirst>;
        e[1] = kUnimplemented;
        e[2] = kAnswerZero;
        e[count - 1] = H<&ProbeLast>;
        // The outer vector already has its final size, so this pointer stays valid while later
        // ranges are filled.
        row.ranges[k] = RequestRange{static_cast<int16_t>(count), e.data()};
    }
    // Comes last because it captures raw pointers to the vectors' contents.
    row.frame = ComponentFrame{row.negative.data(), static_cast<int16_t>(n), row.ranges.data(),
                               static_cast<int16_t>(r), row.values->rangeShift, row.values->delegate};
}

template <int... Rows>
void BuildRows(std::integer_sequence<int, Rows...>) {
    (BuildRow<Rows>(), ...);
}

// Element i is the entry point of row i, which lets registration pair it with the same row of the
// value table.
template <int... Rows>
std::vector<ComponentEntryPoint> EntryPoints(std::integer_sequence<int, Rows...>) {
    return {&RowEntry<Rows>...};
}

class FrameConformance : public ::testing::TestWithParam<int> {
protected:
    // The derived suites inherit this, so it runs again for each of them: rows are rebuilt and
    // components registered anew after the previous suite has unregistered its own.
    static void SetUpTestSuite() {
        BuildRows(std::make_integer_sequence<int, kComponentCount>{});
        host::ComponentRegistration d;
        d.description = {FourCharCode("tdlg"), FourCharCode("rec "), 0, 0, 0};
        d.name = "recording delegate";
        d.entry = &RecordingDelegate;
        delegate_ = host::RegisterComponent(d);
        auto entries = EntryPoints(std::make_integer_sequence<int, kComponentCount>{});
        for (int i = 0; i < kComponentCount; ++i) {
            host::ComponentRegistration r;
            // The row number plus one serves as subtype, which keeps the components distinct and
            // the subtype nonzero.
            r.description = {FourCharCode("tfrm"), static_cast<OSType>(i + 1), 0, 0, 0};
            r.name = std::string(kComponentFrameValues[i].component);
            r.entry = entries[i];
            components_[i] = host::RegisterComponent(r);
        }
    }
    static void TearDownTestSuite() {
        for (Component c : components_) host::UnregisterComponent(c);
        host::UnregisterComponent(delegate_);
    }

    void SetUp() override {
        row_ = &g_rows[GetParam()];
        // Must precede the open, because the open handler reads the switch.
        g_openDelegate = true;
        ASSERT_EQ(ComponentOpen(components_[GetParam()], &instance_), 0);
    }
    void TearDown() override {
        EXPECT_EQ(ComponentClose(instance_), 0);
        // Restores the switch for the next test, whatever this one left it at.
        g_openDelegate = true;
    }

    bool HasDelegate() const { return row_->frame.delegate != DelegateWord::None; }

    // What an empty or forward entry answers: the delegate's result, or a refusal.
    ComponentResult ForwardAnswer() const { return HasDelegate() ? kDelegateAnswer : ErrUnimplementedSelector; }
    int32_t ForwardCanDo() const { return HasDelegate() ? 1 : 0; }

    // Selectors are passed as int for easy arithmetic and narrowed here, so callers stay within
    // -32768 to 32767.
    ComponentResult Send(int selector) { return ComponentSendRequest(instance_, static_cast<int16_t>(selector)); }
    ComponentResult CanDo(int selector) { return ComponentCanDo(instance_, static_cast<int16_t>(selector)); }

    static inline Component components_[kComponentCount];
    static inline Component delegate_;
    const RowComponent* row_ = nullptr;
    ComponentInstance instance_ = ComponentInstance::None;
};

TEST_P(FrameConformance, VersionAnswersTheRowsConstant) {
    EXPECT_EQ(static_cast<uint32_t>(Send(ComponentRequestVersion)), row_->values->version);
    EXPECT_EQ(CanDo(ComponentRequestVersion), 1);
}

TEST_P(FrameConformance, LowestNegativeSelectorReachesTheFirstEntryAndOneBelowIsEmpty) {
    const int n = row_->values->negativeCount;
    ComponentResult lowest = Send(-n);
    if (n > 4) {
        EXPECT_EQ(lowest, kFirstNegative);
    } else {
        EXPECT_EQ(static_cast<uint32_t>(lowest), row_->values->version);
    }
    EXPECT_EQ(CanDo(-n), 1);
    EXPECT_EQ(Send(-n - 1), ForwardAnswer());
    EXPECT_EQ(CanDo(-n - 1), ForwardCanDo());
    // The most negative selector is the extreme case: its negation does not fit in 16 bits.
    EXPECT_EQ(Send(-32768), ForwardAnswer());
}

TEST_P(FrameConformance, RangeEndsAndOnePast) {
    const ComponentFrameValues& v = *row_->values;
    // A shift of 7 gives 128 selectors per range, so range 1 begins at selector 128.
    const int width = 1 << v.rangeShift;
    for (int r = 0; r < v.RangeCount(); ++r) {
        SCOPED_TRACE(::testing::Message() << "range " << r);
        const int first = r * width;
        const int count = v.RangeEntryCount(r);
        if (count == 0) {
            // Both ends of an empty range are tried, since the whole width should forward.
            EXPECT_EQ(Send(first), ForwardAnswer());
            EXPECT_EQ(Send(first + width - 1), ForwardAnswer());
            continue;
        }
        EXPECT_EQ(Send(first), kProbeFirst);
        EXPECT_EQ(Send(first + 1), ErrUnimplementedSelector);
        EXPECT_EQ(Send(first + 2), 0);
        EXPECT_EQ(Send(first + count - 1), kProbeLast);
        // A full range has no unused selector of its own; one past its end is the next range's
        // first.
        if (count < width) {
            EXPECT_EQ(Send(first + count), ForwardAnswer());
        }
        // With four entries, index 3 is the last probe; only longer ranges have a plain forwarding
        // entry there.
        if (count > 4) {
            EXPECT_EQ(Send(first + 3), ForwardAnswer());
        }
    }
    // Past the last range, every selector up to the largest is empty.
    const int past = v.RangeCount() * width;
    // Guards the narrowing in Send: 128 ranges of 256 would give 32768, which would wrap to a
    // negative selector.
    if (past <= 0x7FFF) {
        EXPECT_EQ(Send(past), ForwardAnswer());
    }
    EXPECT_EQ(Send(0x7FFF), ForwardAnswer());
}

// The rows of the 128-selector form, and the rows with a delegate word.
std::vector<int> RowsWhere(bool (*keep)(const ComponentFrameValues&)) {
    std::vector<int> rows;
    for (int i = 0; i < kComponentCount; ++i) {
        if (keep(kComponentFrameValues[i])) rows.push_back(i);
    }
    return rows;
}

// Separate suite names let the same fixture be instantiated over a subset of rows; tests declared
// on the base suite are not repeated for them.
class ShortRangeForm : public FrameConformance {};
class WithDelegate : public FrameConformance {};

TEST_P(ShortRangeForm, MapsSelector0x80ToRangeOne) {
    // Range 1 does not exist in any 128-selector component.
    EXPECT_EQ(row_->values->RangeCount() <= 1, true);
    // 0x80 shifted right by 7 is 1, one beyond the only range such a row may have, so the request
    // forwards.
    EXPECT_EQ(Send(0x80), ForwardAnswer());
    EXPECT_EQ(CanDo(0x80), ForwardCanDo());
}

TEST_P(FrameConformance, CanDoFollowsTheEntryKind) {
    const ComponentFrameValues& v = *row_->values;
    for (int r = 0; r < v.RangeCount(); ++r) {
        // Empty ranges have no entries of differing kinds to compare.
        if (v.RangeEntryCount(r) == 0) continue;
        const int first = r << v.rangeShift;
        EXPECT_EQ(CanDo(first), 1) << "handler";
        EXPECT_EQ(CanDo(first + 2), 1) << "answer-zero entry";
        // A refused entry reports the delegate's answer.
        EXPECT_EQ(CanDo(first + 1), ForwardCanDo()) << "not-implemented entry";
    }
}

TEST_P(WithDelegate, WithoutItsDelegateForwardingIsRefused) {
    ComponentInstance bare = ComponentInstance::None;
    // Affects only the instance opened next; the fixture's own instance already holds its
    // delegate.
    g_openDelegate = false;
    ASSERT_EQ(ComponentOpen(components_[GetParam()], &bare), 0);
    const int n = row_->values->negativeCount;
    EXPECT_EQ(ComponentSendRequest(bare, static_cast<int16_t>(-n - 1)), ErrUnimplementedSelector);
    EXPECT_EQ(ComponentCanDo(bare, static_cast<int16_t>(-n - 1)), 0);
    EXPECT_EQ(ComponentClose(bare), 0);
}

TEST_P(WithDelegate, ForwardedBlockArrivesUnchanged) {
    ComponentParameters p{};
    // One below the lowest negative entry, so the frame has nothing of its own for it and must
    // forward.
    p.what = static_cast<int16_t>(-row_->values->negativeCount - 1);
    p.paramSize = 8;
    p.params[0] = 0xDEADBEEF;
    p.params[1] = static_cast<uintptr_t>(-5);
    // Earlier tests forward requests too, so the record is cleared for the count of one to mean
    // this call.
    g_delegate = {};
    EXPECT_EQ(ComponentCallParams(instance_, &p), kDelegateAnswer);
    EXPECT_EQ(g_delegate.calls, 1);
    // Equal addresses show that the delegate received the caller's own block, not a rebuilt one.
    EXPECT_EQ(g_delegate.block, &p);
    EXPECT_EQ(g_delegate.copy.what, p.what);
    EXPECT_EQ(g_delegate.copy.paramSize, 8);
    EXPECT_EQ(g_delegate.copy.params[0], 0xDEADBEEFu);
    EXPECT_EQ(g_delegate.copy.params[1], static_cast<uintptr_t>(-5));
}

// GoogleTest accepts only letters, digits and underscores in parameter names and requires them to
// be unique, so entry point names must still differ once other characters are dropped.
std::string RowName(const ::testing::TestParamInfo<int>& info) {
    std::string name(kComponentFrameValues[info.param].entryPoint);
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(AllComponents, FrameConformance, ::testing::Range(0, kComponentCount), RowName);
INSTANTIATE_TEST_SUITE_P(AllComponents, ShortRangeForm,
                         ::testing::ValuesIn(RowsWhere([](const ComponentFrameValues& v) { return v.rangeShift == 7; })),
                         RowName);
INSTANTIATE_TEST_SUITE_P(AllComponents, WithDelegate,
                         ::testing::ValuesIn(RowsWhere([](const ComponentFrameValues& v) {
                             return v.delegate != DelegateWord::None;
                         })),
                         RowName);

}  // namespace
