// The receiver's reading of the modifier input protocol: input entries from
// an input table, the index and value-size checks, and the completion.
#include <gtest/gtest.h>

#include "media/modifier_input/modifier_input.h"
#include "tests/tween_media/tween_sample_writer.h"

namespace tween_media_test {
namespace {

using namespace modifier_input;

// Checks how input entries are read from an atom container, which input indexes and value sizes
// are accepted, and when a completion is called. InputTable builds the container in memory: Input
// adds an entry under the root and answers the atom that Child then hangs data from, so an entry
// has to be made before its children. The entry test fills the table first and then reads it by
// ID. The other two tests need no table.
class InputTable {
public:
    InputTable() { AtomContainerNew(&table_); }
    ~InputTable() { AtomContainerFree(table_); }
    Atom Input(int32_t id) {
        Atom a = 0;
        // The entry holds no data of its own. Its atom ID is the index ReadInputEntry is later
        // asked for.
        AtomInsertChild(table_, kAtomRoot, kInputAtomType, id, 0, 0, nullptr, &a);
        return a;
    }
    void Child(Atom parent, AtomType type, const Bytes& data) {
        // Each child gets ID 1, so the test gives an entry at most one child of a type.
        AtomInsertChild(table_, parent, type, 1, 0, static_cast<Size>(data.size()), data.data(), nullptr);
    }
    AtomContainer get() const { return table_; }

private:
    AtomContainer table_ = nullptr;
};

TEST(ModifierInput, EntriesAreReadFromTheInputTable) {
    InputTable t;
    const Atom matrix = t.Input(1);
    t.Child(matrix, kInputKindAtomType, Big32s({kInputKindMatrix}));
    t.Child(matrix, kInputObjectAtomType, Big32s({7}));
    const Atom video = t.Input(2);
    t.Child(video, kInputKindAtomType, Big32s({kInputKindVideo}));
    t.Child(video, kInputImageIndexAtomType, Big32s({3}));
    // Input 2 holds both an image index (3) and an object (99), so the target read back shows
    // which of them a video input takes.
    t.Child(video, kInputObjectAtomType, Big32s({99}));
    t.Child(video, kInputTweenIdAtomType, Big32s({5}));
    const Atom kindless = t.Input(3);
    t.Child(kindless, kInputObjectAtomType, Big32s({1}));
    const Atom shortKind = t.Input(4);
    // Two bytes, where the other kinds hold four. Such an entry answers ErrBadParameter, while one
    // with no kind at all answers ErrAtomNotFound, just as an absent entry does.
    t.Child(shortKind, kInputKindAtomType, Bytes{0, 6});
    InputEntry e;
    ASSERT_EQ(ReadInputEntry(t.get(), 1, &e), 0);
    EXPECT_EQ(e.kind, kInputKindMatrix);
    EXPECT_EQ(e.target, 7u);
    EXPECT_TRUE(e.hasTarget);
    // Entry 1 has no tween ID atom, so this is the default.
    EXPECT_EQ(e.tweenId, 1);
    ASSERT_EQ(ReadInputEntry(t.get(), 2, &e), 0);
    EXPECT_EQ(e.target, 3u) << "a video input names an image, not a sprite";
    EXPECT_EQ(e.tweenId, 5);
    EXPECT_EQ(ReadInputEntry(t.get(), 3, &e), ErrAtomNotFound);
    EXPECT_EQ(ReadInputEntry(t.get(), 4, &e), ErrBadParameter);
    EXPECT_EQ(ReadInputEntry(t.get(), 9, &e), ErrAtomNotFound);
}

TEST(ModifierInput, IndexAndSizeChecks) {
    // The range ends at the largest signed 16-bit number: 32767 passes and 32768 doesn't.
    for (int32_t bad : {0, -1, -5, 32768, INT32_MAX}) EXPECT_EQ(CheckInputIndex(bad), ErrBadParameter) << bad;
    for (int32_t good : {1, 2, 32767}) EXPECT_EQ(CheckInputIndex(good), noErr) << good;
    const struct {
        uint32_t kind;
        uint32_t size;
    } sizes[] = {{kInputKindMatrix, 36}, {kInputKindGraphicsMode, 10}, {kInputKindImageIndex, 2},
                 {kInputKindLayer, 2},   {kInputKindVisibility, 2},    {kInputKindHitTestable, 2},
                 {kInputKindEvent, 4}};
    for (const auto& s : sizes) {
        EXPECT_EQ(CheckValueSize(s.kind, s.size), noErr);
        EXPECT_EQ(CheckValueSize(s.kind, s.size - 1), ErrBadParameter) << s.kind;
        // The size listed is a minimum, not an exact size: a matrix is refused at 35 bytes and
        // accepted at 36 and at 144.
        EXPECT_EQ(CheckValueSize(s.kind, 4 * s.size), noErr);
    }
    // A Fixed tween fed to a matrix input is refused.
    EXPECT_EQ(CheckValueSize(kInputKindMatrix, 4), ErrBadParameter);
    EXPECT_EQ(CheckValueSize(kInputKindVideo, 0), noErr);
}

ComponentResult Count(uintptr_t, int32_t three, void* refcon) {
    EXPECT_EQ(three, 3);
    ++*static_cast<int*>(refcon);
    return 0;
}

TEST(ModifierInput, CompletionIsCalledOnceWhenGiven) {
    int calls = 0;
    const InputCompletion c{&Count, &calls};
    CompleteInput(&c);
    CompleteInput(nullptr);
    const InputCompletion none{nullptr, &calls};
    CompleteInput(&none);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tween_media_test
