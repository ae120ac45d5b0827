// Tests of the atom containers of the framework stand-in: building trees,
// finding by index and id, the id and index rules, data copies, removal,
// copies into new containers, locking, and memory failures. Reading in
// place and malformed bytes are in atoms_bytes_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/memory_hooks.h"
#include "platform/atoms.h"
#include "platform/memory.h"
#include "tests/host/atom_test_bytes.h"

namespace {

using atom_test::ContainerBytes;
using atom_test::Leaf;
using atom_test::Parent;
using atom_test::WriteContainer;

// These tests drive the container API through a fixture that owns one container per test, and
// compare the resulting bytes with those produced by a separate writer. A test builds a tree
// through Insert, performs the edit or query in question, then checks the error code, the out
// parameters and the whole byte image, so that a refused call can be shown to have changed
// nothing. Atoms are plain byte offsets, so an edit earlier in the container makes later offsets
// stale. Tests therefore either look an atom up again or arrange their edits so the offsets they
// hold stay put.
constexpr AtomType kA = FourCharCode("aaaa");
constexpr AtomType kB = FourCharCode("bbbb");
constexpr AtomType kC = FourCharCode("cccc");

// Copies the characters only, without a terminating zero, so Bytes("xy") is two bytes and matches
// what Insert passes as the data size.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Every test gets a fresh container and must give back every block it took.
class AtomTest : public ::testing::Test {
  protected:
    // The baselines are taken after the hooks are reset and before the container exists. The
    // container's own blocks therefore count as live during a test and must be gone again at the
    // end.
    void SetUp() override {
        host::ResetMemoryHooks();
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
        // ASSERT stops the test here, since nearly every test body would otherwise use a container
        // that was never made.
        ASSERT_EQ(AtomContainerNew(&container_), noErr);
        ASSERT_NE(container_, nullptr);
    }
    // The container must be freed before the counts are compared, because the baselines were taken
    // without it. Any other container or handle a test creates has to be released by that test, or
    // the two comparisons here fail.
    void TearDown() override {
        EXPECT_EQ(AtomContainerFree(container_), noErr);
        host::ResetMemoryHooks();
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
    }

    // Inserts into the fixture's container and expects success; calls meant to fail use
    // AtomInsertChild directly. Empty data is passed as size 0 with a null pointer, and index 0
    // appends after the last atom of the type. The returned offset holds only until something in
    // front of it grows, shrinks or is inserted.
    Atom Insert(Atom parent, AtomType type, AtomID id, const std::string& data = "", int16_t index = 0) {
        Atom atom = 0;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one. After a failure the caller gets whatever is in
        // atom, which starts as 0.
        EXPECT_EQ(AtomInsertChild(container_, parent, type, id, index, static_cast<Size>(data.size()),
                                  data.empty() ? nullptr : data.data(), &atom),
                  noErr);
        return atom;
    }

    // Asks for the full 256 bytes with the accept-shorter flag set, so a short atom yields just
    // its own length. Data beyond 256 bytes would be cut off, so this helper suits short payloads
    // only.
    std::string Data(Atom atom) {
        char buffer[256] = {};
        Size copied = -1;
        EXPECT_EQ(AtomCopyDataRange(container_, atom, 1, sizeof buffer, buffer, &copied), noErr);
        // The length comes from the reported count, not from a terminator, so embedded zero bytes
        // would survive. A count left at -1 or set to 0 gives an empty string instead of a huge
        // size after the cast.
        return std::string(buffer, static_cast<size_t>(copied > 0 ? copied : 0));
    }

    // (type, id) of the children of parent in stored order.
    std::vector<std::pair<AtomType, AtomID>> Children(Atom parent) {
        std::vector<std::pair<AtomType, AtomID>> out;
        Atom child = 0;
        for (;;) {
            // The same variable is the previous child going in and the next child coming out.
            // Starting from 0 asks for the first child, and getting 0 back means the last one has
            // been passed.
            EXPECT_EQ(AtomNextChildAnyType(container_, parent, child, &child), noErr);
            if (child == 0) break;
            AtomType type = 0;
            AtomID id = 0;
            EXPECT_EQ(AtomGetInfo(container_, child, &type, &id, nullptr), noErr);
            out.emplace_back(type, id);
        }
        return out;
    }

    // The handle holds exactly the container, and the bytes are what an
    // independent writer makes of the expected tree.
    void ExpectTree(const std::vector<atom_test::TestAtom>& expected) {
        EXPECT_EQ(ContainerBytes(container_), WriteContainer(expected));
        // The size is checked separately so that spare bytes after the container in its handle
        // would also be noticed.
        EXPECT_EQ(HandleGetSize(container_), static_cast<Size>(ContainerBytes(container_).size()));
    }

    // Owned by the fixture: SetUp creates it and TearDown frees it, so a test must not free it.
    AtomContainer container_ = nullptr;
    // Live block counts from before the container was created, compared again in TearDown.
    int handles_ = 0;
    int pointers_ = 0;
};

TEST_F(AtomTest, NewContainerIsAnEmptyRoot) {
    ExpectTree({});
    // An empty container is the 12-byte root header alone, which is why the first atom inserted
    // sits at offset 12 in later tests.
    EXPECT_EQ(HandleGetSize(container_), 12);
    EXPECT_EQ(AtomCountChildrenOfType(container_, kAtomRoot, kA), 0);
    // Out values here start as something other than the expected zero, so a call that returned
    // noErr without writing them would be caught.
    Atom next = -1;
    EXPECT_EQ(AtomNextChildAnyType(container_, kAtomRoot, 0, &next), noErr);
    EXPECT_EQ(next, 0);
    AtomType type = 1;
    AtomID id = 1;
    int16_t count = 1;
    EXPECT_EQ(AtomGetInfo(container_, kAtomRoot, &type, &id, &count), noErr);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(AtomContainerNew(nullptr), ErrBadParameter);
}

TEST_F(AtomTest, TreeIsWrittenInTheDocumentedLayout) {
    // This atom stays at offset 12 although three more are added, because its own children and the
    // later sibling all go behind its header.
    const Atom parent = Insert(kAtomRoot, kA, 7);
    Insert(parent, kB, 1, "xy");
    Insert(parent, kB, 2, "");
    Insert(kAtomRoot, kC, 1, "hello");
    ExpectTree({Parent(kA, 7, {Leaf(kB, 1, Bytes("xy")), Leaf(kB, 2, {})}), Leaf(kC, 1, Bytes("hello"))});
    EXPECT_EQ(parent, 12);   // an Atom is the offset of its header
}

TEST_F(AtomTest, FindsByIndexAndIdPerType) {
    // Ids repeat across types and parents; indexes count one type only.
    Insert(kAtomRoot, kA, 5, "a5");
    // Stored order after the third insert is a5, a3, b5: the second kA atom joins the first one
    // instead of following kB. Indexes are therefore checked against a list that differs from the
    // order of insertion.
    Insert(kAtomRoot, kB, 5, "b5");
    Insert(kAtomRoot, kA, 3, "a3");
    const Atom nested = Insert(kAtomRoot, kC, 1);
    Insert(nested, kA, 5, "nested a5");
    Insert(kAtomRoot, kA, 9, "a9");

    EXPECT_EQ(AtomCountChildrenOfType(container_, kAtomRoot, kA), 3);
    EXPECT_EQ(AtomCountChildrenOfType(container_, kAtomRoot, kB), 1);
    EXPECT_EQ(AtomCountChildrenOfType(container_, kAtomRoot, FourCharCode("none")), 0);
    // Inserting 'a9' after the last 'aaaa' moved the 'cccc' atom: references
    // into a container last only until it changes.
    const Atom nestedNow = AtomFindChildByID(container_, kAtomRoot, kC, 1, nullptr);
    EXPECT_NE(nestedNow, nested);
    EXPECT_EQ(AtomCountChildrenOfType(container_, nestedNow, kA), 1);

    // Each row is checked in both directions: index to id and data, then id back to the same
    // offset and index. For example index 2 must give id 3, and id 3 must give index 2.
    const struct {
        int16_t index;
        AtomID id;
        const char* data;
    } byIndex[] = {{1, 5, "a5"}, {2, 3, "a3"}, {3, 9, "a9"}};
    for (const auto& c : byIndex) {
        AtomID id = 0;
        const Atom atom = AtomFindChildByIndex(container_, kAtomRoot, kA, c.index, &id);
        ASSERT_NE(atom, 0) << c.index;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(Data(atom), c.data);
        int16_t index = 0;
        EXPECT_EQ(AtomFindChildByID(container_, kAtomRoot, kA, c.id, &index), atom);
        EXPECT_EQ(index, c.index);
    }
    AtomID id = 0;
    EXPECT_EQ(Data(AtomFindChildByID(container_, kAtomRoot, kB, 5, nullptr)), "b5");
    EXPECT_EQ(Data(AtomFindChildByID(container_, nestedNow, kA, 5, nullptr)), "nested a5");
    // With three kA atoms, valid lookup indexes are 1 to 3. Index 0 means append when inserting,
    // but here it finds nothing, just like 4 and -1.
    EXPECT_EQ(AtomFindChildByIndex(container_, kAtomRoot, kA, 4, &id), 0);
    EXPECT_EQ(AtomFindChildByIndex(container_, kAtomRoot, kA, 0, &id), 0);
    EXPECT_EQ(AtomFindChildByIndex(container_, kAtomRoot, kA, -1, &id), 0);
    EXPECT_EQ(AtomFindChildByID(container_, kAtomRoot, kA, 4, nullptr), 0);
    EXPECT_EQ(AtomFindChildByIndex(container_, kAtomRoot, kA, 1, nullptr), 12);   // out id may be null
}

TEST_F(AtomTest, InsertsAtAnIndexAmongItsType) {
    Insert(kAtomRoot, kA, 10);
    Insert(kAtomRoot, kB, 1);
    // 0 puts it right after the last of its type, not at the end.
    Insert(kAtomRoot, kA, 20);
    Insert(kAtomRoot, kB, 2);
    Insert(kAtomRoot, kA, 30, "", 0);
    // k puts it before the k-th of its type, so it becomes the k-th.
    Insert(kAtomRoot, kA, 15, "", 2);
    Insert(kAtomRoot, kA, 5, "", 1);
    // One past the count appends as 0 does.
    Insert(kAtomRoot, kA, 40, "", 6);
    // A type not there yet goes at the end.
    Insert(kAtomRoot, kC, 1, "", 1);
    const std::vector<std::pair<AtomType, AtomID>> expected = {
        {kA, 5}, {kA, 10}, {kA, 15}, {kA, 20}, {kA, 30}, {kA, 40}, {kB, 1}, {kB, 2}, {kC, 1}};
    EXPECT_EQ(Children(kAtomRoot), expected);

    const auto before = ContainerBytes(container_);
    Atom out = 0;
    // Six kA atoms now exist, so 7 would still append and 8 is the first index refused. The
    // remaining calls each break one other rule: a negative index, a negative size, a size without
    // data, and a parent offset that is not the start of an atom.
    EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kA, 50, 8, 0, nullptr, &out), ErrAtomNotFound);
    EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kA, 50, -1, 0, nullptr, &out), ErrBadParameter);
    EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kA, 50, 0, -1, nullptr, &out), ErrBadParameter);
    EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kA, 50, 0, 4, nullptr, &out), ErrBadParameter);
    EXPECT_EQ(AtomInsertChild(container_, 13, kA, 50, 0, 0, nullptr, &out), ErrAtomNotFound);
    EXPECT_EQ(out, 0);
    // Comparing the whole image shows that the refusals left no partial change behind, such as a
    // header without its atom.
    EXPECT_EQ(ContainerBytes(container_), before);
}

// Types interleave only in bytes made elsewhere; the index rules hold there
// too.
TEST_F(AtomTest, InsertsAmongInterleavedTypes) {
    // Built by the byte writer because AtomInsertChild groups a new atom with its own type, so
    // inserts alone would not give the order A, B, A, B.
    const std::vector<uint8_t> bytes =
        WriteContainer({Leaf(kA, 1, {}), Leaf(kB, 1, {}), Leaf(kA, 2, {}), Leaf(kB, 2, {})});
    AtomContainer container = nullptr;
    ASSERT_EQ(HandleFromBytes(bytes.data(), &container, static_cast<Size>(bytes.size())), noErr);
    Atom out = 0;
    // Index 0 goes behind the last kA, giving A1 B1 A2 A3 B2. The kB insert at index 2 then lands
    // before B2. The last call lands before A2 and, with ids 1, 2 and 3 in use, takes id 4.
    ASSERT_EQ(AtomInsertChild(container, kAtomRoot, kA, 3, 0, 0, nullptr, &out), noErr);
    ASSERT_EQ(AtomInsertChild(container, kAtomRoot, kB, 3, 2, 0, nullptr, &out), noErr);
    ASSERT_EQ(AtomInsertChild(container, kAtomRoot, kA, 0, 2, 0, nullptr, &out), noErr);
    EXPECT_EQ(ContainerBytes(container),
              WriteContainer({Leaf(kA, 1, {}), Leaf(kB, 1, {}), Leaf(kA, 4, {}), Leaf(kA, 2, {}), Leaf(kA, 3, {}),
                              Leaf(kB, 3, {}), Leaf(kB, 2, {})}));
    EXPECT_EQ(AtomContainerFree(container), noErr);
}

TEST_F(AtomTest, IdZeroTakesTheSmallestUnusedPositiveIdOfThatType) {
    // The ids chosen run 1, 2, then 3 after an explicit 5, since the rule fills the lowest gap and
    // does not continue from the highest id.
    const Atom first = Insert(kAtomRoot, kA, 0);
    Insert(kAtomRoot, kA, 0);
    Insert(kAtomRoot, kA, 5);
    Insert(kAtomRoot, kA, 0);
    Insert(kAtomRoot, kA, -3);   // negative ids are kept but never chosen
    Insert(kAtomRoot, kB, 0);    // ids are per type
    const Atom nested = Insert(kAtomRoot, kC, 0);
    Insert(nested, kA, 0);       // and per parent
    EXPECT_EQ(Children(kAtomRoot), (std::vector<std::pair<AtomType, AtomID>>{
                                       {kA, 1}, {kA, 2}, {kA, 5}, {kA, 3}, {kA, -3}, {kB, 1}, {kC, 1}}));
    EXPECT_EQ(Children(AtomFindChildByID(container_, kAtomRoot, kC, 1, nullptr)),
              (std::vector<std::pair<AtomType, AtomID>>{{kA, 1}}));

    // A freed id is handed out again.
    EXPECT_EQ(AtomRemove(container_, first), noErr);
    Insert(kAtomRoot, kA, 0);
    Insert(kAtomRoot, kA, 0);
    EXPECT_NE(AtomFindChildByID(container_, kAtomRoot, kA, 1, nullptr), 0);
    EXPECT_NE(AtomFindChildByID(container_, kAtomRoot, kA, 4, nullptr), 0);
}

TEST_F(AtomTest, RefusesADuplicateTypeAndIdUnderOneParent) {
    const Atom parent = Insert(kAtomRoot, kA, 1);
    Insert(parent, kB, 2, "first");
    const auto before = ContainerBytes(container_);
    Atom out = 0;
    // The size of 6 covers the five letters and the literal's terminating zero. Different data
    // does not matter: the pair of type and id alone makes it a duplicate.
    EXPECT_EQ(AtomInsertChild(container_, parent, kB, 2, 0, 6, "again", &out), ErrAtomDuplicateID);
    EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kA, 1, 1, 0, nullptr, &out), ErrAtomDuplicateID);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(ContainerBytes(container_), before);
    // The same (type, id) is fine under another parent or with another type.
    Insert(kAtomRoot, kB, 2);
    Insert(parent, kC, 2);
}

TEST_F(AtomTest, CopyDataRangeHonoursTheShorterFlagAndTheAtomsEnd) {
    const Atom atom = Insert(kAtomRoot, kA, 1, "abcdef");
    // The atom holds 6 bytes. Asking for 7 fails without the flag, while asking for 9 with it
    // succeeds and reports 6. A count of 0 is a valid request, but a negative one is refused even
    // with the flag set.
    const struct {
        int32_t acceptShorter;
        Size count;
        OSErr result;
        Size copied;
    } cases[] = {
        {0, 4, noErr, 4}, {0, 6, noErr, 6}, {0, 7, ErrAtomDataTooShort, 0}, {1, 4, noErr, 4},
        {1, 6, noErr, 6}, {1, 9, noErr, 6}, {0, 0, noErr, 0},            {1, -1, ErrBadParameter, 0},
    };
    for (const auto& c : cases) {
        char buffer[12];
        // The buffer is twice as long as the data and filled with dots, so any byte written past
        // the reported count shows up in the comparison below.
        std::memset(buffer, '.', sizeof buffer);
        Size copied = -1;
        EXPECT_EQ(AtomCopyDataRange(container_, atom, c.acceptShorter, c.count, buffer, &copied), c.result)
            << c.acceptShorter << " " << c.count;
        // The count starts at -1 and must come back as 0 in the failing rows too, so a caller may
        // read it after an error.
        EXPECT_EQ(copied, c.copied);
        // What was copied is the atom's start; nothing beyond it is touched.
        EXPECT_EQ(std::string(buffer, sizeof buffer),
                  std::string("abcdef").substr(0, static_cast<size_t>(c.copied)) +
                      std::string(sizeof buffer - static_cast<size_t>(c.copied), '.'));
    }
    EXPECT_EQ(AtomCopyDataRange(container_, atom, 1, 4, nullptr, nullptr), ErrBadParameter);
    char four[4];
    EXPECT_EQ(AtomCopyDataRange(container_, atom, 0, 4, four, nullptr), noErr);   // out copied may be null
    // One byte past an atom's start is inside its header, not a valid reference, and is reported
    // as not found instead of being read as an atom.
    EXPECT_EQ(AtomCopyDataRange(container_, atom + 1, 1, 4, four, nullptr), ErrAtomNotFound);
}

TEST_F(AtomTest, AtomsWithChildrenHoldNoData) {
    const Atom parent = Insert(kAtomRoot, kA, 1);
    Insert(parent, kB, 1, "leaf");
    // Locked first because AtomGetDataPointer answers ErrAtomNotLocked on an unlocked container,
    // which would hide the error this test is after.
    ASSERT_EQ(AtomContainerLock(container_), noErr);
    Handle destination = HandleAlloc(3);
    // The root is tried along with an ordinary parent, since it has children here and must obey
    // the same rule.
    for (const Atom atom : {parent, kAtomRoot}) {
        char buffer[8];
        Size copied = -1;
        EXPECT_EQ(AtomCopyDataRange(container_, atom, 1, 4, buffer, &copied), ErrAtomNotLeaf);
        EXPECT_EQ(copied, 0);
        Size size = -1;
        Ptr data = nullptr;
        EXPECT_EQ(AtomGetDataPointer(container_, atom, &size, &data), ErrAtomNotLeaf);
        EXPECT_EQ(AtomCopyDataToHandle(container_, atom, destination), ErrAtomNotLeaf);
        // The size of 3 must survive the refusal, which shows that the leaf check comes before the
        // destination is resized.
        EXPECT_EQ(HandleGetSize(destination), 3);
        EXPECT_EQ(AtomSetData(container_, atom, 2, "zz"), ErrAtomNotLeaf);
    }
    HandleFree(destination);
    EXPECT_EQ(AtomContainerUnlock(container_), noErr);
}

TEST_F(AtomTest, ChildrenGoOnlyUnderAtomsWithoutData) {
    const Atom full = Insert(kAtomRoot, kA, 1, "data");
    const auto before = ContainerBytes(container_);
    Atom out = 0;
    EXPECT_EQ(AtomInsertChild(container_, full, kB, 1, 0, 0, nullptr, &out), ErrAtomHasData);
    EXPECT_EQ(ContainerBytes(container_), before);

    // An empty leaf becomes a parent, and then holds no data.
    const Atom empty = Insert(kAtomRoot, kA, 2);
    Insert(empty, kB, 1, "child");
    int16_t count = 0;
    EXPECT_EQ(AtomGetInfo(container_, empty, nullptr, nullptr, &count), noErr);
    EXPECT_EQ(count, 1);
    ExpectTree({Leaf(kA, 1, Bytes("data")), Parent(kA, 2, {Leaf(kB, 1, Bytes("child"))})});
}

TEST_F(AtomTest, NestingStopsAtTheDepthLimit) {
    Atom parent = kAtomRoot;
    // Each step nests one level deeper under the atom just made, leaving parent at depth
    // kAtomMaxDepth. Each new child goes behind its parent's header, so the chain of offsets stays
    // valid.
    for (int depth = 1; depth <= kAtomMaxDepth; ++depth) parent = Insert(parent, kA, 1);
    Atom out = 0;
    EXPECT_EQ(AtomInsertChild(container_, parent, kA, 1, 0, 0, nullptr, &out), ErrAtomContainerFull);
    // The limit concerns children only; an atom at the deepest allowed level can still hold data.
    EXPECT_EQ(AtomSetData(container_, parent, 3, "end"), noErr);
    EXPECT_EQ(Data(parent), "end");
    // The deepest chain is still sound as a whole.
    AtomContainer whole = nullptr;
    EXPECT_EQ(AtomCopyToNewContainer(container_, kAtomRoot, &whole), noErr);
    EXPECT_EQ(ContainerBytes(whole), ContainerBytes(container_));
    EXPECT_EQ(AtomContainerFree(whole), noErr);
}

TEST_F(AtomTest, ContainersStayBelowTwoGigabytes) {
    const Atom leaf = Insert(kAtomRoot, kA, 1, "x");
    const auto before = ContainerBytes(container_);
    const char byte = 0;   // never read: the size is refused first
    Atom out = 0;
    EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kB, 1, 0, INT32_MAX, &byte, &out), ErrAtomContainerFull);
    // This payload fits in an int32 even with its 16-byte header, giving INT32_MAX - 24. It passes
    // the limit only when added to the bytes already there, at least 29: the 12-byte root, a
    // 16-byte header and one data byte. The check must therefore cover the whole sum without
    // overflowing.
    EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kB, 1, 0, INT32_MAX - 40, &byte, &out),
              ErrAtomContainerFull);
    // Resizing an atom must obey the same limit as inserting one.
    EXPECT_EQ(AtomSetData(container_, leaf, INT32_MAX, &byte), ErrAtomContainerFull);
    EXPECT_EQ(ContainerBytes(container_), before);
}

TEST_F(AtomTest, RemoveTakesTheAtomWithItsSubtree) {
    const Atom a = Insert(kAtomRoot, kA, 1);
    Insert(a, kB, 1, "one");
    // Placed between two siblings and given a child, so its removal has to close a gap in the
    // middle and shrink the enclosing atom as well.
    const Atom middle = Insert(a, kB, 2);
    Insert(middle, kC, 1, "deep");
    Insert(a, kB, 3, "three");
    Insert(kAtomRoot, kC, 9, "tail");

    EXPECT_EQ(AtomRemove(container_, middle), noErr);
    ExpectTree({Parent(kA, 1, {Leaf(kB, 1, Bytes("one")), Leaf(kB, 3, Bytes("three"))}),
                Leaf(kC, 9, Bytes("tail"))});
    // A reference into the middle of the tree that is no longer an atom.
    EXPECT_EQ(AtomRemove(container_, middle + 4), ErrAtomNotFound);
    EXPECT_EQ(AtomRemove(container_, kAtomRoot), ErrBadParameter);
    // An offset far beyond the end must be refused before anything is read there.
    EXPECT_EQ(AtomRemove(container_, 100000), ErrAtomNotFound);

    EXPECT_EQ(AtomRemove(container_, AtomFindChildByID(container_, kAtomRoot, kA, 1, nullptr)), noErr);
    ExpectTree({Leaf(kC, 9, Bytes("tail"))});
}

TEST_F(AtomTest, RemoveChildrenLeavesAnEmptyAtomAndZeroEmptiesTheContainer) {
    const Atom a = Insert(kAtomRoot, kA, 1);
    Insert(a, kB, 1, "one");
    Insert(a, kB, 2, "two");
    Insert(kAtomRoot, kC, 1, "leaf data");

    // The atom itself stays with its type and id, now as an empty leaf. Being first in the
    // container, it also keeps its offset.
    EXPECT_EQ(AtomRemoveChildren(container_, a), noErr);
    ExpectTree({Leaf(kA, 1, {}), Leaf(kC, 1, Bytes("leaf data"))});
    // A leaf has no children to remove; its data stays.
    EXPECT_EQ(AtomRemoveChildren(container_, AtomFindChildByID(container_, kAtomRoot, kC, 1, nullptr)), noErr);
    ExpectTree({Leaf(kA, 1, {}), Leaf(kC, 1, Bytes("leaf data"))});

    EXPECT_EQ(AtomRemoveChildren(container_, kAtomRoot), noErr);
    ExpectTree({});
    // Emptying a container that is already empty succeeds and changes nothing.
    EXPECT_EQ(AtomRemoveChildren(container_, kAtomRoot), noErr);
    ExpectTree({});
}

TEST_F(AtomTest, SetDataResizesInsideTheTree) {
    const Atom a = Insert(kAtomRoot, kA, 1);
    // The atom being resized has a sibling behind it and a parent around it, so each change of
    // length must move the following bytes and correct the enclosing size. Its own offset does not
    // change, so b can be reused throughout.
    const Atom b = Insert(a, kB, 1, "short");
    Insert(a, kB, 2, "after");
    Insert(kAtomRoot, kC, 1, "tail");

    EXPECT_EQ(AtomSetData(container_, b, 21, "a much longer payload"), noErr);
    ExpectTree({Parent(kA, 1, {Leaf(kB, 1, Bytes("a much longer payload")), Leaf(kB, 2, Bytes("after"))}),
                Leaf(kC, 1, Bytes("tail"))});
    EXPECT_EQ(AtomSetData(container_, b, 2, "ok"), noErr);
    ExpectTree({Parent(kA, 1, {Leaf(kB, 1, Bytes("ok")), Leaf(kB, 2, Bytes("after"))}),
                Leaf(kC, 1, Bytes("tail"))});
    // Same length as before, so the data is replaced with no change in size.
    EXPECT_EQ(AtomSetData(container_, b, 2, "OK"), noErr);
    EXPECT_EQ(AtomSetData(container_, b, 0, nullptr), noErr);
    ExpectTree({Parent(kA, 1, {Leaf(kB, 1, {}), Leaf(kB, 2, Bytes("after"))}), Leaf(kC, 1, Bytes("tail"))});
    // A null pointer is accepted only together with size 0, as the line above the tree check
    // shows.
    EXPECT_EQ(AtomSetData(container_, b, 3, nullptr), ErrBadParameter);
    EXPECT_EQ(AtomSetData(container_, b + 2, 1, "x"), ErrAtomNotFound);
}

TEST_F(AtomTest, SetDataAndInsertAcceptDataFromTheContainerItself) {
    const Atom source = Insert(kAtomRoot, kA, 1, "0123456789");
    const Atom target = Insert(kAtomRoot, kB, 1, "x");
    // The lock is held only to obtain the pointer. It is released before the edit so that the
    // block is free to move, which is the case under test.
    ASSERT_EQ(AtomContainerLock(container_), noErr);
    Size size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(AtomGetDataPointer(container_, source, &size, &data), noErr);
    ASSERT_EQ(AtomContainerUnlock(container_), noErr);
    // Growing moves the unlocked block; the data must be taken first.
    EXPECT_EQ(AtomSetData(container_, target, size, data), noErr);
    EXPECT_EQ(Data(target), "0123456789");

    ASSERT_EQ(AtomContainerLock(container_), noErr);
    ASSERT_EQ(AtomGetDataPointer(container_, source, &size, &data), noErr);
    ASSERT_EQ(AtomContainerUnlock(container_), noErr);
    Atom inserted = 0;
    // Index 1 puts the new atom in front of the source, so the very bytes being copied shift
    // during the insert. Id 0 resolves to 2, which leaves the source findable under id 1.
    EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kA, 0, 1, size, data, &inserted), noErr);
    EXPECT_EQ(Data(inserted), "0123456789");
    EXPECT_EQ(Data(AtomFindChildByID(container_, kAtomRoot, kA, 1, nullptr)), "0123456789");
}

TEST_F(AtomTest, CopyToNewContainerKeepsTheSubtreeTypeAndId) {
    const Atom a = Insert(kAtomRoot, kA, 1, "first");
    const Atom b = Insert(kAtomRoot, kB, 42);
    Insert(b, kC, 1, "c one");
    const Atom inner = Insert(b, kC, 2);
    Insert(inner, kA, 3, "deep");
    const std::vector<uint8_t> original = ContainerBytes(container_);

    AtomContainer copy = nullptr;
    // The copied atom becomes the single child of a new root, keeping id 42, so the result is a
    // complete container and not just the atom's children.
    ASSERT_EQ(AtomCopyToNewContainer(container_, b, &copy), noErr);
    EXPECT_EQ(ContainerBytes(copy),
              WriteContainer({Parent(kB, 42, {Leaf(kC, 1, Bytes("c one")), Parent(kC, 2, {Leaf(kA, 3, Bytes("deep"))})})}));
    EXPECT_EQ(HandleGetSize(copy), static_cast<Size>(ContainerBytes(copy).size()));
    // The copy is a container of its own: it can be edited and locked.
    Atom extra = 0;
    EXPECT_EQ(AtomInsertChild(copy, kAtomRoot, kA, 0, 0, 0, nullptr, &extra), noErr);
    EXPECT_EQ(AtomContainerLock(copy), noErr);
    EXPECT_NE(HandleGetState(copy) & kHandleStateLocked, 0);
    EXPECT_EQ(AtomContainerUnlock(copy), noErr);
    EXPECT_EQ(AtomContainerFree(copy), noErr);

    ASSERT_EQ(AtomCopyToNewContainer(container_, a, &copy), noErr);
    EXPECT_EQ(ContainerBytes(copy), WriteContainer({Leaf(kA, 1, Bytes("first"))}));
    EXPECT_EQ(AtomContainerFree(copy), noErr);

    // The root copies as the whole container.
    ASSERT_EQ(AtomCopyToNewContainer(container_, kAtomRoot, &copy), noErr);
    EXPECT_EQ(ContainerBytes(copy), original);
    EXPECT_EQ(AtomContainerFree(copy), noErr);

    // Preset to a valid container so that the null check shows the failed call cleared it. Nothing
    // leaks, because the fixture still owns container_.
    copy = container_;
    EXPECT_EQ(AtomCopyToNewContainer(container_, a + 1, &copy), ErrAtomNotFound);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(AtomCopyToNewContainer(container_, a, nullptr), ErrBadParameter);
    EXPECT_EQ(ContainerBytes(container_), original);
}

TEST_F(AtomTest, CopyDataToHandleSizesTheHandleToTheData) {
    const Atom atom = Insert(kAtomRoot, kA, 1, "payload");
    const Atom empty = Insert(kAtomRoot, kA, 2);
    // Starts larger than the data, so the handle has to shrink to exactly 7 bytes and then to 0
    // for the empty atom.
    Handle destination = HandleAlloc(100);
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(AtomCopyDataToHandle(container_, atom, destination), noErr);
    ASSERT_EQ(HandleGetSize(destination), 7);
    EXPECT_EQ(std::memcmp(*destination, "payload", 7), 0);
    EXPECT_EQ(AtomCopyDataToHandle(container_, empty, destination), noErr);
    EXPECT_EQ(HandleGetSize(destination), 0);
    EXPECT_EQ(AtomCopyDataToHandle(container_, atom, nullptr), ErrBadParameter);
    // The container cannot be its own destination, since resizing it to the data would destroy the
    // tree being read.
    EXPECT_EQ(AtomCopyDataToHandle(container_, atom, container_), ErrBadParameter);
    EXPECT_EQ(AtomCopyDataToHandle(container_, atom + 3, destination), ErrAtomNotFound);
    HandleFree(destination);
}

TEST_F(AtomTest, NextChildAnyTypeWalksSiblingsOfOneParent) {
    const Atom a = Insert(kAtomRoot, kA, 1);
    const Atom b = Insert(a, kB, 1, "x");
    const Atom c = Insert(a, kC, 1, "y");
    const Atom d = Insert(kAtomRoot, kB, 1);   // inserted last, so nothing after it moves
    Atom next = -1;
    EXPECT_EQ(AtomNextChildAnyType(container_, kAtomRoot, 0, &next), noErr);
    EXPECT_EQ(next, a);
    // The step from a goes straight to d, passing over b and c, which lie between them in the
    // bytes but are children of a.
    EXPECT_EQ(AtomNextChildAnyType(container_, kAtomRoot, a, &next), noErr);
    EXPECT_EQ(next, d);
    EXPECT_EQ(AtomNextChildAnyType(container_, kAtomRoot, d, &next), noErr);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(AtomNextChildAnyType(container_, a, b, &next), noErr);
    EXPECT_EQ(next, c);
    // previous must be a child of that parent.
    next = 123;
    // Here b is a real atom, but not a child of the root. The 123 that must remain shows that this
    // failure leaves the out value alone, unlike calls that clear theirs.
    EXPECT_EQ(AtomNextChildAnyType(container_, kAtomRoot, b, &next), ErrAtomNotFound);
    EXPECT_EQ(next, 123);
    EXPECT_EQ(AtomNextChildAnyType(container_, kAtomRoot, 0, nullptr), ErrBadParameter);
    // A leaf has no children.
    EXPECT_EQ(AtomNextChildAnyType(container_, b, 0, &next), noErr);
    EXPECT_EQ(next, 0);
}

TEST_F(AtomTest, LockCountsAndLocksTheHandle) {
    const Atom atom = Insert(kAtomRoot, kA, 1, "data");
    Size size = 0;
    Ptr data = nullptr;
    EXPECT_EQ(AtomGetDataPointer(container_, atom, &size, &data), ErrAtomNotLocked);
    EXPECT_EQ(AtomContainerUnlock(container_), ErrAtomNotLocked);

    // Locked twice so that the first unlock below must leave the handle locked and only the second
    // release it.
    ASSERT_EQ(AtomContainerLock(container_), noErr);
    ASSERT_EQ(AtomContainerLock(container_), noErr);
    EXPECT_NE(HandleGetState(container_) & kHandleStateLocked, 0);
    ASSERT_EQ(AtomGetDataPointer(container_, atom, &size, &data), noErr);
    EXPECT_EQ(size, 4);
    // The data begins 16 bytes after the atom's offset, directly behind its header, and the
    // pointer is into the live block and not to a copy.
    EXPECT_EQ(data, *container_ + atom + 16);
    EXPECT_EQ(AtomContainerUnlock(container_), noErr);
    EXPECT_NE(HandleGetState(container_) & kHandleStateLocked, 0);
    EXPECT_EQ(AtomContainerUnlock(container_), noErr);
    EXPECT_EQ(HandleGetState(container_) & kHandleStateLocked, 0);
    EXPECT_EQ(AtomGetDataPointer(container_, atom, &size, &data), ErrAtomNotLocked);

    // A handle its owner locked stays locked after the count drops.
    HandleLock(container_);
    ASSERT_EQ(AtomContainerLock(container_), noErr);
    EXPECT_EQ(AtomContainerUnlock(container_), noErr);
    EXPECT_NE(HandleGetState(container_) & kHandleStateLocked, 0);
    HandleUnlock(container_);

    EXPECT_EQ(AtomContainerLock(nullptr), ErrBadParameter);
    EXPECT_EQ(AtomContainerUnlock(nullptr), ErrBadParameter);
}

TEST_F(AtomTest, ALockedContainerKeepsItsDataPointerWhenGrowthFails) {
    const Atom atom = Insert(kAtomRoot, kA, 1, "steady");
    ASSERT_EQ(AtomContainerLock(container_), noErr);
    Size size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(AtomGetDataPointer(container_, atom, &size, &data), noErr);
    const auto before = ContainerBytes(container_);
    // A locked handle may not move, so growing past its block fails.
    Atom out = 0;
    // The temporary string lives until the full call expression ends, so its data pointer is valid
    // for the whole insert.
    EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kB, 1, 0, 64, std::string(64, 'x').data(), &out),
              ErrOutOfMemory);
    EXPECT_EQ(ContainerBytes(container_), before);
    // Read through the pointer obtained before the failed insert: while the lock is held, such
    // pointers must stay usable even when an edit fails.
    EXPECT_EQ(std::memcmp(data, "steady", 6), 0);
    EXPECT_EQ(AtomContainerUnlock(container_), noErr);
}

// Every growth fails once with -108 and leaves the container as it was.
TEST_F(AtomTest, MemoryFailuresLeaveTheContainerUnchanged) {
    const Atom a = Insert(kAtomRoot, kA, 1, "abc");
    const Atom parent = Insert(kAtomRoot, kB, 1);
    Insert(parent, kC, 1, "under");
    const auto before = ContainerBytes(container_);
    // Remembers where the bytes live, so the end of the test can tell an untouched block from one
    // that was moved with equal contents.
    const uint8_t* block = *container_;

    {
        // Each failure scope sits in its own block and ends before the comparisons, so the helpers
        // that copy the bytes run without it.
        auto scope = host::AllocationFailureScope::Nth(1);
        Atom out = 0;
        EXPECT_EQ(AtomInsertChild(container_, parent, kC, 2, 0, 3, "new", &out), ErrOutOfMemory);
        EXPECT_EQ(out, 0);
    }
    EXPECT_EQ(ContainerBytes(container_), before);
    {
        auto scope = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(AtomSetData(container_, a, 10, "abcdefghij"), ErrOutOfMemory);
    }
    EXPECT_EQ(ContainerBytes(container_), before);
    {
        auto scope = host::AllocationFailureScope::Nth(1);
        AtomContainer copy = container_;
        EXPECT_EQ(AtomCopyToNewContainer(container_, parent, &copy), ErrOutOfMemory);
        EXPECT_EQ(copy, nullptr);
        AtomContainer fresh = container_;
        // A second scope is needed because the copy above has already used up the single failure
        // of the first.
        auto again = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(AtomContainerNew(&fresh), ErrOutOfMemory);
        EXPECT_EQ(fresh, nullptr);
    }
    // Allocated between scopes so that the failure hits the resize to three bytes and not this
    // setup. Both the size and the byte must survive.
    Handle destination = HandleAlloc(1);
    **destination = 'q';
    {
        auto scope = host::AllocationFailureScope::Nth(1);
        EXPECT_EQ(AtomCopyDataToHandle(container_, a, destination), ErrOutOfMemory);
    }
    EXPECT_EQ(HandleGetSize(destination), 1);
    EXPECT_EQ(**destination, 'q');
    HandleFree(destination);
    EXPECT_EQ(ContainerBytes(container_), before);
    EXPECT_EQ(*container_, block);   // nothing moved either

    // A budget too small for the growth fails the same way.
    {
        // The limit equals the container's present size, so even an atom without data does not
        // fit, as it still needs a 16-byte header.
        auto scope = host::AllocationFailureScope::Above(static_cast<Size>(before.size()));
        Atom out = 0;
        EXPECT_EQ(AtomInsertChild(container_, kAtomRoot, kC, 1, 0, 0, nullptr, &out), ErrOutOfMemory);
        // Shrinking needs no memory.
        EXPECT_EQ(AtomSetData(container_, a, 1, "a"), noErr);
    }
    EXPECT_EQ(Data(a), "a");
}

TEST_F(AtomTest, EditsNeedAHandleOfTheMemoryManager) {
    Insert(kAtomRoot, kA, 1, "abc");
    std::vector<uint8_t> bytes = ContainerBytes(container_);
    uint8_t* pointer = bytes.data();
    // Has the shape of a handle, a pointer to a pointer to valid container bytes, but the block
    // belongs to a vector. Resizing it as a handle would corrupt memory, so edits must detect this
    // first.
    const AtomContainer fake = &pointer;
    const auto before = bytes;
    Atom out = 0;
    EXPECT_EQ(AtomInsertChild(fake, kAtomRoot, kB, 1, 0, 0, nullptr, &out), ErrAtomContainerBad);
    // Offset 12 is a real leaf in these bytes and the request is otherwise valid, so the error can
    // only concern the handle.
    EXPECT_EQ(AtomSetData(fake, 12, 1, "x"), ErrAtomContainerBad);
    EXPECT_EQ(AtomRemove(fake, 12), ErrAtomContainerBad);
    EXPECT_EQ(AtomRemoveChildren(fake, kAtomRoot), ErrAtomContainerBad);
    EXPECT_EQ(bytes, before);
    // The master pointer must be untouched too, not only the bytes it leads to.
    EXPECT_EQ(pointer, bytes.data());
}

TEST_F(AtomTest, NullContainersAreRefused) {
    // Functions that return a count or an atom have no error code to give, so they answer 0, the
    // same as for nothing found.
    EXPECT_EQ(AtomCountChildrenOfType(nullptr, kAtomRoot, kA), 0);
    EXPECT_EQ(AtomFindChildByIndex(nullptr, kAtomRoot, kA, 1, nullptr), 0);
    EXPECT_EQ(AtomFindChildByID(nullptr, kAtomRoot, kA, 1, nullptr), 0);
    Atom next = 0;
    EXPECT_EQ(AtomNextChildAnyType(nullptr, kAtomRoot, 0, &next), ErrBadParameter);
    // The second kind of null: the handle itself exists but its master pointer is empty.
    uint8_t* none = nullptr;
    EXPECT_EQ(AtomGetInfo(&none, kAtomRoot, nullptr, nullptr, nullptr), ErrBadParameter);
    Atom out = 0;
    EXPECT_EQ(AtomInsertChild(nullptr, kAtomRoot, kA, 1, 0, 0, nullptr, &out), ErrBadParameter);
    // Freeing null succeeds, so cleanup code may call it without checking first.
    EXPECT_EQ(AtomContainerFree(nullptr), noErr);
}

}  // namespace
