// Tests of atom containers at the byte level: reading bytes in place
// through fake handles, malformed and hostile bytes, and a long random run
// of edits checked byte for byte against an independent writer of the
// layout.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/memory_hooks.h"
#include "platform/atoms.h"
#include "platform/memory.h"
#include "tests/host/atom_test_bytes.h"

namespace {

using atom_test::ContainerBytes;
using atom_test::GuardedBytes;
using atom_test::Leaf;
using atom_test::Parent;
using atom_test::Set16;
using atom_test::Set32;
using atom_test::TestAtom;
using atom_test::WriteContainer;

constexpr AtomType kA = FourCharCode("aaaa");
constexpr AtomType kB = FourCharCode("bbbb");
constexpr AtomType kC = FourCharCode("cccc");

// Takes the characters without a terminating zero, so Bytes("leaf") is 4 bytes and its atom 20
// with the header.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Every test built on this fixture must free the handles it makes: the number alive at the start
// is kept in handles_ and compared again at the end.
class AtomBytesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::ResetMemoryHooks();
        handles_ = host::LiveHandleCount();
    }
    void TearDown() override {
        host::ResetMemoryHooks();
        EXPECT_EQ(host::LiveHandleCount(), handles_);
    }
    int handles_ = 0;
};

// The bytes of this container, by offset:
//   0 header (98 bytes in all)
//  12 'aaaa' 1, two children (66 bytes)
//  28   'bbbb' 1 "abcdefghijklmnop" (32 bytes)
//  60   'bbbb' 2 "xy" (18 bytes)
//  78 'cccc' 1 "leaf" (20 bytes)
constexpr const char* kB1Data = "abcdefghijklmnop";
// The container header takes 12 bytes and each atom header 16. So 'aaaa' is 16 + 32 + 18 = 66
// bytes, and the whole is 12 + 66 + 20 = 98.
std::vector<uint8_t> Sample() {
    return WriteContainer({Parent(kA, 1, {Leaf(kB, 1, Bytes(kB1Data)), Leaf(kB, 2, Bytes("xy"))}),
                           Leaf(kC, 1, Bytes("leaf"))});
}
// An atom's reference is its byte offset from the container's start, so these constants also
// locate header fields: the size is at the offset itself and the child count 12 bytes further, as
// in kParentA + 12.
constexpr Atom kParentA = 12, kLeafB1 = 28, kLeafB2 = 60, kLeafC = 78;

TEST_F(AtomBytesTest, SampleLayoutIsAsDocumented) {
    // The offsets above, checked through a container the operations built.
    AtomContainer container = nullptr;
    ASSERT_EQ(AtomContainerNew(&container), noErr);
    Atom a = 0, b1 = 0, b2 = 0, c = 0;
    ASSERT_EQ(AtomInsertChild(container, kAtomRoot, kA, 1, 0, 0, nullptr, &a), noErr);
    // 'cccc' goes in before 'aaaa' gets its children, so it starts at 28 and is pushed to 78 by
    // the 50 bytes inserted ahead of it. That leaves c out of date, which is why the leaf is
    // looked up again below instead of comparing c.
    ASSERT_EQ(AtomInsertChild(container, kAtomRoot, kC, 1, 0, 4, "leaf", &c), noErr);
    ASSERT_EQ(AtomInsertChild(container, a, kB, 1, 0, 16, kB1Data, &b1), noErr);
    ASSERT_EQ(AtomInsertChild(container, a, kB, 2, 0, 2, "xy", &b2), noErr);
    EXPECT_EQ(ContainerBytes(container), Sample());
    EXPECT_EQ(a, kParentA);
    EXPECT_EQ(b1, kLeafB1);
    EXPECT_EQ(b2, kLeafB2);
    EXPECT_EQ(AtomFindChildByIndex(container, kAtomRoot, kC, 1, nullptr), kLeafC);
    EXPECT_EQ(AtomContainerFree(container), noErr);
}

// Bytes another container built, read through the address of a pointer to
// them: every read answers as on the real container, and none asks the
// memory manager anything (its last error stays as a failed call left it).
TEST_F(AtomBytesTest, ReadsInPlaceThroughAFakeHandle) {
    GuardedBytes guarded(Sample());
    ASSERT_TRUE(guarded.ok());
    const AtomContainer fake = guarded.Fake();
    // A call meant to fail: it leaves an error in the memory manager, which any later successful
    // or failing call there could replace. Finding the same marker after the reads shows that they
    // made no such call.
    HandleGetSize(nullptr);
    const OSErr marker = MemLastError();
    ASSERT_NE(marker, noErr);

    EXPECT_EQ(AtomCountChildrenOfType(fake, kAtomRoot, kA), 1);
    EXPECT_EQ(AtomCountChildrenOfType(fake, kParentA, kB), 2);
    AtomID id = 0;
    EXPECT_EQ(AtomFindChildByIndex(fake, kParentA, kB, 2, &id), kLeafB2);
    EXPECT_EQ(id, 2);
    int16_t index = 0;
    EXPECT_EQ(AtomFindChildByID(fake, kAtomRoot, kC, 1, &index), kLeafC);
    EXPECT_EQ(index, 1);
    Atom next = 0;
    // Steps from 'aaaa' to the next child of the root whatever its type, so the nested 'bbbb'
    // atoms are passed over.
    EXPECT_EQ(AtomNextChildAnyType(fake, kAtomRoot, kParentA, &next), noErr);
    EXPECT_EQ(next, kLeafC);
    AtomType type = 0;
    int16_t children = 0;
    EXPECT_EQ(AtomGetInfo(fake, kParentA, &type, &id, &children), noErr);
    EXPECT_EQ(type, kA);
    EXPECT_EQ(children, 2);
    char buffer[8] = {};
    Size copied = 0;
    EXPECT_EQ(AtomCopyDataRange(fake, kLeafB1, 0, 4, buffer, &copied), noErr);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(AtomCopyDataRange(fake, kParentA, 1, 4, buffer, &copied), ErrAtomNotLeaf);

    Size size = 0;
    Ptr data = nullptr;
    // A pointer into the data is given out only while the container is locked, so the same call
    // fails before the lock and succeeds after it.
    EXPECT_EQ(AtomGetDataPointer(fake, kLeafC, &size, &data), ErrAtomNotLocked);
    EXPECT_EQ(AtomContainerLock(fake), noErr);
    EXPECT_EQ(AtomGetDataPointer(fake, kLeafC, &size, &data), noErr);
    // The data starts behind the 16-byte header, at 78 + 16 = 94, and its 4 bytes end exactly at
    // 98, where the inaccessible page begins.
    EXPECT_EQ(data, guarded.data() + kLeafC + 16);   // the caller's own bytes
    EXPECT_EQ(size, 4);
    EXPECT_EQ(AtomContainerUnlock(fake), noErr);
    // One lock allows one unlock; the second finds nothing to release.
    EXPECT_EQ(AtomContainerUnlock(fake), ErrAtomNotLocked);
    // Checked before the copies below, which allocate real handles and so do use the memory
    // manager.
    EXPECT_EQ(MemLastError(), marker);
    EXPECT_EQ(host::LiveHandleCount(), handles_);

    // Copies out of the fake land in real blocks.
    Handle destination = HandleAlloc(0);
    EXPECT_EQ(AtomCopyDataToHandle(fake, kLeafB2, destination), noErr);
    // The handle began empty, so the copy must have resized it. The size is asserted first because
    // the comparison reads two bytes.
    ASSERT_EQ(HandleGetSize(destination), 2);
    EXPECT_EQ(std::memcmp(*destination, "xy", 2), 0);
    HandleFree(destination);
    AtomContainer copy = nullptr;
    // The copied atom becomes the only child of the new container's root and keeps its type, id
    // and children.
    ASSERT_EQ(AtomCopyToNewContainer(fake, kParentA, &copy), noErr);
    EXPECT_EQ(ContainerBytes(copy),
              WriteContainer({Parent(kA, 1, {Leaf(kB, 1, Bytes(kB1Data)), Leaf(kB, 2, Bytes("xy"))})}));
    EXPECT_EQ(AtomContainerFree(copy), noErr);
}

// How a malformed sample answers: which parts of the tree stay readable.
enum class Damage { Header, RootLevel, UnderA };

// One way to damage the sample. The lambdas in the table capture nothing, so each converts to the
// plain function pointer in apply.
struct Corruption {
    const char* name;
    void (*apply)(std::vector<uint8_t>& bytes);
    // Selects the answers the test expects, since the cases differ only in how much of the tree
    // can still be read.
    Damage damage;
};

// A list of children is judged as a whole, so one bad size directly under the root makes 'cccc'
// unreadable too, while damage among the children of 'aaaa' leaves 'cccc' readable. An atom's
// child count is also held against its room: 'aaaa' has 66 - 16 = 50 bytes behind its header,
// enough for three headers of 16. A count of 3 is therefore found wrong only below 'aaaa', but a
// count of 4 already at the root's level.
const Corruption kCorruptions[] = {
    {"total size 0", [](std::vector<uint8_t>& b) { Set32(b.data(), 0); }, Damage::Header},
    {"total size below the header", [](std::vector<uint8_t>& b) { Set32(b.data(), 11); }, Damage::Header},
    {"total size above 2 GB", [](std::vector<uint8_t>& b) { Set32(b.data(), 0x80000000u); }, Damage::Header},
    {"total size all ones", [](std::vector<uint8_t>& b) { Set32(b.data(), 0xFFFFFFFFu); }, Damage::Header},
    {"wrong format tag", [](std::vector<uint8_t>& b) { b[4] = 'X'; }, Damage::Header},
    {"root child count above the limit", [](std::vector<uint8_t>& b) { Set16(b.data() + 8, 0x8000); },
     Damage::Header},
    {"truncated: the last atom cut short",
     [](std::vector<uint8_t>& b) {
         b.pop_back();   // (a shrinking resize makes g++ 12 warn wrongly under the sanitizers)
         // The total size follows the shorter buffer, so the header stays right and the fault lies
         // in 'cccc', whose 20 bytes from 78 now run one past the end at 97.
         Set32(b.data(), static_cast<uint32_t>(b.size()));
     },
     Damage::RootLevel},
    {"truncated inside the first atom",
     [](std::vector<uint8_t>& b) {
         // The cut at 40 falls inside 'aaaa', which claims the bytes from 12 to 78.
         b.resize(40);
         Set32(b.data(), 40);
     },
     Damage::RootLevel},
    {"truncated inside a header",
     [](std::vector<uint8_t>& b) {
         // Only 8 bytes remain behind the container header, half an atom header, so not even the
         // first atom's fields are all there.
         b.resize(20);
         Set32(b.data(), 20);
     },
     Damage::RootLevel},
    {"bytes after the root's children",
     [](std::vector<uint8_t>& b) {
         // The four added bytes are counted in the total size but belong to no atom.
         b.resize(b.size() + 4);
         Set32(b.data(), static_cast<uint32_t>(b.size()));
     },
     Damage::RootLevel},
    {"root child count too high", [](std::vector<uint8_t>& b) { Set16(b.data() + 8, 3); }, Damage::RootLevel},
    {"root child count too low", [](std::vector<uint8_t>& b) { Set16(b.data() + 8, 1); }, Damage::RootLevel},
    {"root child count 0 with children", [](std::vector<uint8_t>& b) { Set16(b.data() + 8, 0); },
     Damage::RootLevel},
    {"atom size beyond its parent", [](std::vector<uint8_t>& b) { Set32(b.data() + kParentA, 0x100); },
     Damage::RootLevel},
    {"atom size beyond 2 GB", [](std::vector<uint8_t>& b) { Set32(b.data() + kParentA, 0xFFFFFFF0u); },
     Damage::RootLevel},
    {"atom size below a header", [](std::vector<uint8_t>& b) { Set32(b.data() + kParentA, 8); },
     Damage::RootLevel},
    {"atom size 0", [](std::vector<uint8_t>& b) { Set32(b.data() + kLeafC, 0); }, Damage::RootLevel},
    {"leaf claims children that cannot fit", [](std::vector<uint8_t>& b) { Set16(b.data() + kLeafC + 12, 1); },
     Damage::RootLevel},
    {"child count above the limit", [](std::vector<uint8_t>& b) { Set16(b.data() + kParentA + 12, 0xFFFF); },
     Damage::RootLevel},
    {"nested size beyond its parent", [](std::vector<uint8_t>& b) { Set32(b.data() + kLeafB2, 19); },
     Damage::UnderA},
    {"nested size below a header", [](std::vector<uint8_t>& b) { Set32(b.data() + kLeafB1, 15); },
     Damage::UnderA},
    {"nested sizes leave a gap", [](std::vector<uint8_t>& b) { Set32(b.data() + kLeafB1, 30); },
     Damage::UnderA},
    {"child count too high", [](std::vector<uint8_t>& b) { Set16(b.data() + kParentA + 12, 3); },
     Damage::UnderA},
    {"more children than headers can fit", [](std::vector<uint8_t>& b) { Set16(b.data() + kParentA + 12, 4); },
     Damage::RootLevel},
    {"child count too low", [](std::vector<uint8_t>& b) { Set16(b.data() + kParentA + 12, 1); },
     Damage::UnderA},
};

// Takes the parameter through WithParamInterface because the fixture is a Test already;
// TestWithParam would bring in a second Test base. The handle count check applies to every case.
class AtomCorruptionTest : public AtomBytesTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(AtomCorruptionTest, AnswersErrorsAndNeverReadsOutside) {
    std::vector<uint8_t> bytes = Sample();
    GetParam().apply(bytes);
    GuardedBytes guarded(bytes);   // a read past the end faults
    ASSERT_TRUE(guarded.ok());
    const AtomContainer fake = guarded.Fake();
    const Damage damage = GetParam().damage;
    // Only damage below 'aaaa' leaves the root's own list of children sound.
    const bool rootReadable = damage == Damage::UnderA;
    // The root's info comes from the container header alone, so it fails for a damaged header and
    // still answers when only the root's children are broken.
    const OSErr headerResult = damage == Damage::Header ? ErrAtomContainerBad : noErr;

    // The root itself.
    int16_t count = -1;
    EXPECT_EQ(AtomGetInfo(fake, kAtomRoot, nullptr, nullptr, &count), headerResult);
    // 7 lies inside the container header, so it can't be an atom. Finding it unchanged shows that
    // a failed call doesn't write its result.
    Atom next = 7;
    EXPECT_EQ(AtomNextChildAnyType(fake, kAtomRoot, 0, &next), rootReadable ? noErr : ErrAtomContainerBad);
    EXPECT_EQ(next, rootReadable ? kParentA : 7);
    EXPECT_EQ(AtomCountChildrenOfType(fake, kAtomRoot, kA), rootReadable ? 1 : 0);
    EXPECT_EQ(AtomFindChildByID(fake, kAtomRoot, kC, 1, nullptr), rootReadable ? kLeafC : 0);
    char buffer[8];
    // Unlike next above, the copied count must be written on failure too: -1 has to become 0.
    Size copied = -1;
    EXPECT_EQ(AtomCopyDataRange(fake, kLeafC, 0, 4, buffer, &copied),
              rootReadable ? noErr : ErrAtomContainerBad);
    EXPECT_EQ(copied, rootReadable ? 4 : 0);

    // Below the damage nothing answers; the reads report it.
    EXPECT_EQ(AtomCountChildrenOfType(fake, kParentA, kB), 0);
    EXPECT_EQ(AtomFindChildByIndex(fake, kParentA, kB, 1, nullptr), 0);
    EXPECT_EQ(AtomNextChildAnyType(fake, kParentA, 0, &next), ErrAtomContainerBad);
    EXPECT_EQ(AtomGetInfo(fake, kLeafB1, nullptr, nullptr, nullptr), ErrAtomContainerBad);
    EXPECT_EQ(AtomCopyDataRange(fake, kLeafB2, 1, 8, buffer, &copied), ErrAtomContainerBad);
    // The lock is granted whatever the damage, so the refusal that follows comes from the bytes
    // and not from a missing lock.
    EXPECT_EQ(AtomContainerLock(fake), noErr);
    Size size = 0;
    Ptr data = nullptr;
    EXPECT_EQ(AtomGetDataPointer(fake, kLeafB1, &size, &data), ErrAtomContainerBad);
    EXPECT_EQ(AtomContainerUnlock(fake), noErr);
    Handle destination = HandleAlloc(0);
    EXPECT_EQ(AtomCopyDataToHandle(fake, kLeafB1, destination), ErrAtomContainerBad);
    HandleFree(destination);

    // A copy must be sound all the way down.
    AtomContainer copy = nullptr;
    // Even where the root's list can be read, copying the root or 'aaaa' has to go down into the
    // broken children, so both fail. The pointer stays null, which leaves nothing to free.
    EXPECT_EQ(AtomCopyToNewContainer(fake, kAtomRoot, &copy), ErrAtomContainerBad);
    EXPECT_EQ(AtomCopyToNewContainer(fake, kParentA, &copy), ErrAtomContainerBad);
    EXPECT_EQ(copy, nullptr);
    if (rootReadable) {
        // 'cccc' lies outside the damaged part, so it can still be copied on its own.
        ASSERT_EQ(AtomCopyToNewContainer(fake, kLeafC, &copy), noErr);
        EXPECT_EQ(ContainerBytes(copy), WriteContainer({Leaf(kC, 1, Bytes("leaf"))}));
        EXPECT_EQ(AtomContainerFree(copy), noErr);
    }
}

INSTANTIATE_TEST_SUITE_P(AtomMalformed, AtomCorruptionTest, ::testing::ValuesIn(kCorruptions),
                         [](const ::testing::TestParamInfo<Corruption>& info) {
                             // Test names may hold only letters, digits and underscores, so "total
                             // size 0" becomes total_size_0. The names must stay different after
                             // the replacement. The cast is needed because isalnum is undefined
                             // for negative char values.
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// The same damage in a real handle: edits refuse it as well.
TEST_F(AtomBytesTest, EditsRefuseMalformedBytes) {
    std::vector<uint8_t> bytes = Sample();
    Set16(bytes.data() + kParentA + 12, 3);   // 'aaaa' claims three children
    AtomContainer container = nullptr;
    // Edits have to resize the block, so this test needs a real handle and not a fake one.
    ASSERT_EQ(HandleFromBytes(bytes.data(), &container, static_cast<Size>(bytes.size())), noErr);
    Atom out = 0;
    EXPECT_EQ(AtomInsertChild(container, kParentA, kB, 0, 0, 0, nullptr, &out), ErrAtomContainerBad);
    EXPECT_EQ(AtomSetData(container, kLeafB1, 1, "x"), ErrAtomContainerBad);
    EXPECT_EQ(AtomRemove(container, kLeafB2), ErrAtomContainerBad);
    // The three refused edits must leave every byte as it was, including the wrong child count.
    EXPECT_EQ(ContainerBytes(container), bytes);
    // The sound part stays editable, and removing the broken children
    // repairs the atom.
    EXPECT_EQ(AtomSetData(container, kLeafC, 2, "ok"), noErr);
    // 'aaaa' has a correct size of its own, so its 50 bytes of children can be cut out without
    // walking them. This comes after the edit of 'cccc' because the cut moves that atom from 78 to
    // 28, where kLeafC no longer finds it.
    EXPECT_EQ(AtomRemoveChildren(container, kParentA), noErr);
    EXPECT_EQ(ContainerBytes(container), WriteContainer({Leaf(kA, 1, {}), Leaf(kC, 1, Bytes("ok"))}));

    // A header claiming more bytes than the handle holds.
    Set32(*container, 1000);
    EXPECT_EQ(AtomInsertChild(container, kAtomRoot, kB, 0, 0, 0, nullptr, &out), ErrAtomContainerBad);
    // Freed as a plain handle, since the bytes no longer form a sound container.
    HandleFree(container);
}

// A reference counts only if a walk over the real atoms arrives at it; bytes that merely look like
// a header there aren't enough.
TEST_F(AtomBytesTest, ReferencesAreCheckedByWalkingFromTheRoot) {
    // The leaf's data is made to look exactly like an atom header.
    std::vector<uint8_t> fakeAtom;
    atom_test::WriteAtom(fakeAtom, Leaf(kB, 9, Bytes("trap")));
    GuardedBytes guarded(WriteContainer({Leaf(kA, 1, fakeAtom), Leaf(kC, 1, Bytes("z"))}));
    const AtomContainer fake = guarded.Fake();
    // The start of the leaf's data, 28, where the written header gives a plausible size of 20, a
    // type and an id.
    const Atom insideData = 12 + 16;
    AtomType type = 0;
    // A true reference answers first, so the refusals below come from the references and not from
    // the bytes.
    EXPECT_EQ(AtomGetInfo(fake, 12, &type, nullptr, nullptr), noErr);
    // 'aaaa' is 16 + 20 = 36 bytes, so 'cccc' starts at 48 and the container ends at 65. The list
    // holds offsets one beside a true atom (11, 13, 49), one in the container header, negative
    // ones, the end itself and one far beyond it.
    for (const Atom bad : {insideData, 13, 11, 1, -1, -16, 12 + 16 + 20 + 1, 12 + 16 + 20 + 17, 1 << 30}) {
        char buffer[4];
        Size copied = 0;
        EXPECT_EQ(AtomCopyDataRange(fake, bad, 1, 4, buffer, &copied), ErrAtomNotFound) << bad;
        EXPECT_EQ(AtomGetInfo(fake, bad, &type, nullptr, nullptr), ErrAtomNotFound) << bad;
        EXPECT_EQ(AtomCountChildrenOfType(fake, bad, kB), 0) << bad;
        Atom next = 0;
        // The atom to continue from is checked in the same way as a parent.
        EXPECT_EQ(AtomNextChildAnyType(fake, kAtomRoot, bad, &next), ErrAtomNotFound) << bad;
    }
}

// A chain of atoms, each the only child of the one before, as raw bytes.
std::vector<uint8_t> Chain(int depth) {
    std::vector<uint8_t> bytes;
    atom_test::Put32(bytes, static_cast<uint32_t>(12 + 16 * depth));
    atom_test::Put32(bytes, atom_test::kTag);
    atom_test::Put16(bytes, 1);
    atom_test::Put16(bytes, 0);
    for (int i = 0; i < depth; ++i) {
        // An atom's size covers all the atoms inside it. With a depth of 2 the container is 44
        // bytes and the atoms are 32 and 16.
        atom_test::Put32(bytes, static_cast<uint32_t>(16 * (depth - i)));
        atom_test::Put32(bytes, kA);
        atom_test::Put32(bytes, 1);
        // Each atom has one child except the last, which is an empty leaf.
        atom_test::Put16(bytes, i + 1 < depth ? 1 : 0);
        atom_test::Put16(bytes, 0);
    }
    return bytes;
}

TEST_F(AtomBytesTest, NestingDeeperThanTheLimitIsRefused) {
    {
        GuardedBytes guarded(Chain(kAtomMaxDepth));
        const AtomContainer fake = guarded.Fake();
        Atom atom = kAtomRoot;
        for (int depth = 1; depth <= kAtomMaxDepth; ++depth) {
            atom = AtomFindChildByIndex(fake, atom, kA, 1, nullptr);
            ASSERT_NE(atom, 0) << depth;
        }
        // Each header directly follows its parent's, so the atom at the limit sits 16 bytes
        // further in for every level above it.
        EXPECT_EQ(atom, 12 + 16 * (kAtomMaxDepth - 1));
        AtomContainer copy = nullptr;
        ASSERT_EQ(AtomCopyToNewContainer(fake, kAtomRoot, &copy), noErr);
        EXPECT_EQ(AtomContainerFree(copy), noErr);
    }
    // One level over the limit tests the boundary; 100000 levels show that the depth is cut off
    // and not followed to the end.
    for (const int depth : {kAtomMaxDepth + 1, 100000}) {
        GuardedBytes guarded(Chain(depth));
        const AtomContainer fake = guarded.Fake();
        Atom atom = kAtomRoot;
        // Stops one level above the limit, so atom is the last one that can still be read.
        for (int level = 1; level < kAtomMaxDepth; ++level) atom = AtomFindChildByIndex(fake, atom, kA, 1, nullptr);
        ASSERT_NE(atom, 0);
        // An atom at the deepest level claims a child: reading stops above it.
        int16_t count = 0;
        EXPECT_EQ(AtomGetInfo(fake, atom, nullptr, nullptr, &count), noErr);
        EXPECT_EQ(count, 1);
        // The child at the limit has a child of its own, which is too deep. That makes the list
        // holding it unreadable, so the lookup finds nothing although the parent's count says 1.
        EXPECT_EQ(AtomFindChildByIndex(fake, atom, kA, 1, nullptr), 0);
        EXPECT_EQ(AtomGetInfo(fake, 12 + 16 * (kAtomMaxDepth - 1), nullptr, nullptr, &count), ErrAtomContainerBad);
        EXPECT_EQ(AtomGetInfo(fake, 12 + 16 * (depth - 1), nullptr, nullptr, &count), ErrAtomContainerBad);
        AtomContainer copy = nullptr;
        // A copy needs the whole depth and fails, while counting the root's direct children below
        // needs only the first level.
        EXPECT_EQ(AtomCopyToNewContainer(fake, kAtomRoot, &copy), ErrAtomContainerBad);
        EXPECT_EQ(AtomCountChildrenOfType(fake, kAtomRoot, kA), 1);
    }
}

// ---------------------------------------------------------------------------
// A long random run of edits on a real container next to a plain tree of
// the same atoms. After every step the container's bytes must equal what
// the test's own writer makes of the tree, so sizes, counts, order, ids and
// data are all checked at once.

struct Model {
    TestAtom root;   // type and id unused

    // Every atom as a path of child positions; the root is the empty path.
    void Paths(const TestAtom& atom, std::vector<int>& path, std::vector<std::vector<int>>& out) const {
        // Parents come before their children, and the first entry is the path passed in. Every
        // position pushed is popped again, so path ends as it began and callers can use one
        // scratch vector repeatedly.
        out.push_back(path);
        for (size_t i = 0; i < atom.children.size(); ++i) {
            path.push_back(static_cast<int>(i));
            Paths(atom.children[i], path, out);
            path.pop_back();
        }
    }
    // The reference points into the children vectors, so inserting or erasing among the siblings
    // of the atom or of one above it makes it invalid.
    TestAtom& At(const std::vector<int>& path) {
        TestAtom* atom = &root;
        for (const int i : path) atom = &atom->children[static_cast<size_t>(i)];
        return *atom;
    }
};

// The container's atom at a path, found by stepping through siblings.
Atom Resolve(AtomContainer container, const std::vector<int>& path) {
    Atom atom = kAtomRoot;
    for (const int position : path) {
        Atom child = 0;
        // Passing 0 asks for the first child, and each result is handed back to get the next, so
        // position 2 takes three calls.
        for (int i = 0; i <= position; ++i) {
            // EXPECT and not ASSERT, because a function that returns a value can't use the latter.
            EXPECT_EQ(AtomNextChildAnyType(container, atom, child, &child), noErr);
        }
        atom = child;
    }
    return atom;
}

TEST_F(AtomBytesTest, RandomEditsMatchAnIndependentWriter) {
    AtomContainer container = nullptr;
    ASSERT_EQ(AtomContainerNew(&container), noErr);
    Model model;
    // The fixed seed makes every run take the same steps, so the step number in a failure's trace
    // leads back to the same edit.
    std::mt19937 random(20240517);
    // Gives 0 to n - 1 and needs n above zero. The list of paths always meets that, since it holds
    // at least the root.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const AtomType types[] = {kA, kB, kC};
    int inserted = 0, refused = 0;

    for (int step = 0; step < 4000; ++step) {
        std::vector<std::vector<int>> paths;
        std::vector<int> scratch;
        model.Paths(model.root, scratch, paths);
        const std::vector<int> path = paths[static_cast<size_t>(pick(static_cast<int>(paths.size())))];
        // Found anew in each step, because references are offsets and any earlier edit may have
        // moved the atom.
        const Atom atom = Resolve(container, path);
        TestAtom& target = model.At(path);
        const int what = pick(100);
        SCOPED_TRACE("step " + std::to_string(step));

        // Out of 100 draws, 55 insert, 20 set data, 22 remove the atom and 3 remove its children.
        // The root can be given neither data nor be removed, so those draws do nothing there, and
        // its children are cleared in only one of five such draws, which lets the tree grow.
        if (what < 55) {
            const AtomType type = types[pick(3)];
            // An id of 0 asks the container to choose one. The others come from the small range -1
            // to 3, so that duplicates turn up often; the same id under another type is no
            // duplicate.
            const AtomID id = pick(2) == 0 ? 0 : pick(5) - 1;
            int ofType = 0;
            bool duplicate = false;
            for (const TestAtom& child : target.children) {
                if (child.type != type) continue;
                ++ofType;
                duplicate = duplicate || (id != 0 && child.id == id);
            }
            // Runs from 0 to ofType + 2. Index 0 means after the last of the type, 1 to ofType + 1
            // are places in it, and ofType + 2 is one too far.
            const int16_t index = static_cast<int16_t>(pick(ofType + 3));
            std::vector<uint8_t> data(static_cast<size_t>(pick(7)));
            for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
            OSErr expected = noErr;
            // Several reasons to refuse can hold at once, and the order of these tests is the
            // order in which the container must report them: data first, then depth, duplicate and
            // index.
            if (!path.empty() && target.children.empty() && !target.data.empty()) {
                expected = ErrAtomHasData;
            } else if (static_cast<int>(path.size()) >= kAtomMaxDepth) {
                // The path's length is the atom's level, so a child of an atom at the limit would
                // lie one level too deep.
                expected = ErrAtomContainerFull;
            } else if (duplicate) {
                expected = ErrAtomDuplicateID;
            } else if (index > ofType + 1) {
                expected = ErrAtomNotFound;
            }
            Atom out = 0;
            ASSERT_EQ(AtomInsertChild(container, atom, type, id, index, static_cast<Size>(data.size()),
                                      data.data(), &out),
                      expected);
            if (expected != noErr) {
                ++refused;
            } else {
                ++inserted;
                TestAtom child = Leaf(type, id, data);
                if (id == 0) {
                    // Finds the smallest positive id not used by a sibling of the same type: with
                    // 1, 2 and 4 taken, it stops at 3.
                    for (child.id = 1;; ++child.id) {
                        bool used = false;
                        for (const TestAtom& c : target.children) used = used || (c.type == type && c.id == child.id);
                        if (!used) break;
                    }
                }
                // Before the index-th of that type; else after the last of it;
                // else at the end.
                size_t position = target.children.size();
                int seen = 0;
                for (size_t i = 0; i < target.children.size(); ++i) {
                    if (target.children[i].type != type) continue;
                    ++seen;
                    if (seen == index) {
                        position = i;
                        break;
                    }
                    if (seen == ofType) position = i + 1;
                }
                target.children.insert(target.children.begin() + static_cast<std::ptrdiff_t>(position), child);
            }
        } else if (what < 75 && !path.empty()) {
            std::vector<uint8_t> data(static_cast<size_t>(pick(12)));
            for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
            // An atom with children refuses data, while an empty one may take it.
            const OSErr expected = target.children.empty() ? noErr : ErrAtomNotLeaf;
            ASSERT_EQ(AtomSetData(container, atom, static_cast<Size>(data.size()), data.data()), expected);
            if (expected == noErr) target.data = data;
        } else if (what < 97 && !path.empty()) {
            ASSERT_EQ(AtomRemove(container, atom), noErr);
            std::vector<int> parent = path;
            parent.pop_back();
            auto& siblings = model.At(parent).children;
            // Erasing from the parent's vector destroys the atom with everything below it, target
            // included, so target isn't used after this.
            siblings.erase(siblings.begin() + path.back());
        } else if (what >= 97 && (!path.empty() || pick(5) == 0)) {
            ASSERT_EQ(AtomRemoveChildren(container, atom), noErr);
            // The atom itself stays. On a leaf the call succeeds and changes nothing, so the data
            // in the model is kept.
            target.children.clear();
            if (path.empty()) target.data.clear();
        }

        // ASSERT stops at the first difference, before later edits build on a wrong container.
        ASSERT_EQ(ContainerBytes(container), WriteContainer(model.root.children));
        // The handle must be exactly as large as its size field says, with no bytes left over
        // after a removal.
        ASSERT_EQ(HandleGetSize(container), static_cast<Size>(ContainerBytes(container).size()));
        if (step % 25 == 0) {
            // A copy of some atom of the tree as it is now.
            std::vector<std::vector<int>> now;
            // The tree has changed since the first list was made, so the paths are collected
            // again; scratch is empty at this point.
            model.Paths(model.root, scratch, now);
            const std::vector<int>& some = now[static_cast<size_t>(pick(static_cast<int>(now.size())))];
            AtomContainer copy = nullptr;
            ASSERT_EQ(AtomCopyToNewContainer(container, Resolve(container, some), &copy), noErr);
            // A copy of the root is a whole container, while any other atom becomes the single
            // child of a new root, so the two are written differently.
            ASSERT_EQ(ContainerBytes(copy), some.empty() ? WriteContainer(model.root.children)
                                                         : WriteContainer({model.At(some)}));
            ASSERT_EQ(AtomContainerFree(copy), noErr);
        }
    }
    // These minimums show that the run did real work: with nearly every insert refused, or nearly
    // none, it would test one side only.
    EXPECT_GT(inserted, 500);
    EXPECT_GT(refused, 50);
    EXPECT_EQ(AtomContainerFree(container), noErr);
}

// Copies of every atom of a built tree equal the independent writer's
// bytes of that subtree.
TEST_F(AtomBytesTest, CopiesOfEverySubtreeMatchTheWriter) {
    // The tree puts an atom under one of its own type, a parent beside a leaf of the same type,
    // ids that don't start at 1 and a leaf without data.
    const std::vector<TestAtom> tree = {
        Parent(kA, 1, {Leaf(kB, 1, Bytes("one")), Parent(kB, 2, {Leaf(kC, 7, Bytes("deep")), Leaf(kC, 8, {})})}),
        Leaf(kC, 3, Bytes("three")),
        Parent(kA, 2, {Leaf(kA, 1, Bytes("x"))}),
    };
    GuardedBytes guarded(WriteContainer(tree));
    const AtomContainer fake = guarded.Fake();
    Model model;
    model.root.children = tree;
    std::vector<std::vector<int>> paths;
    std::vector<int> scratch;
    model.Paths(model.root, scratch, paths);
    for (const auto& path : paths) {
        // The root isn't an atom that can stand as a child in a new container, so the comparison
        // below doesn't fit it.
        if (path.empty()) continue;
        AtomContainer copy = nullptr;
        ASSERT_EQ(AtomCopyToNewContainer(fake, Resolve(fake, path), &copy), noErr);
        EXPECT_EQ(ContainerBytes(copy), WriteContainer({model.At(path)}));
        EXPECT_EQ(AtomContainerFree(copy), noErr);
    }
}

}  // namespace
