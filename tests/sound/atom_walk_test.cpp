// The walk over 'wave' atom lists that the sound decompressors share.
#include <gtest/gtest.h>

#include "audio/sound_protocol/decompression_atoms.h"
#include "tests/sound/sound_test_support.h"

namespace {

using namespace soundtest;

constexpr OSType kOwn = FourCharCode("NVOX");

// Answering noErr lets the walk go on, so the vector ends up holding the types of the atoms
// reached, in list order, even when the walk itself then fails.
ComponentResult Collect(void* context, const sound::DecompressionAtom& atom) {
    static_cast<std::vector<OSType>*>(context)->push_back(atom.type);
    return noErr;
}

struct WalkCase {
    const char* name;
    std::vector<uint8_t> list;
    ComponentResult result;
    std::vector<OSType> visited;
};

// Twelve bytes are the 8-byte atom header and the format code, written high byte first.
std::vector<uint8_t> Frma(OSType format) {
    return Atom(12, FourCharCode("frma"), {uint8_t(format >> 24), uint8_t(format >> 16), uint8_t(format >> 8),
                                           uint8_t(format)});
}

TEST(AtomWalk, FollowsTheSharedRules) {
    const OSType frma = FourCharCode("frma");
    const OSType skip = FourCharCode("skip");
    const std::vector<WalkCase> cases = {
        {"all atoms but the terminator", AtomList({Frma(kOwn), Atom(10, skip, {1, 2}), Atom(9, kOwn, {7})}), noErr,
         {frma, skip, kOwn}},
        {"first atom of size 4", AtomList({Atom(4, kOwn)}), ErrBadAtomSize, {}},
        {"an atom of size 7 after a good one", AtomList({Atom(9, skip, {0}), Atom(7, kOwn)}), ErrBadAtomSize, {skip}},
        {"a 'frma' of another format", AtomList({Frma(FourCharCode("ms\0U")), Atom(9, kOwn, {0})}),
         ErrFormatMismatch, {}},
        {"a 'frma' too short to name one is the visitor's", AtomList({Atom(8, frma)}), noErr, {frma}},
        {"type 0 ends the list", AtomList({Atom(9, skip, {0})}), noErr, {skip}},
    };
    // Both the answer and the visits are checked: a bad atom must not undo the visit of a good one
    // before it, and a 'frma' of another format must end the walk before the visitor sees
    // anything.
    for (const WalkCase& c : cases) {
        std::vector<OSType> visited;
        EXPECT_EQ(sound::WalkDecompressionAtoms(c.list.data(), c.list.size(), kOwn, &Collect, &visited), c.result)
            << c.name;
        EXPECT_EQ(visited, c.visited) << c.name;
    }
}

TEST(AtomWalk, ReadsNothingBeyondItsLimit) {
    // An atom whose size runs past the list, and a list without its
    // terminator: the walk stops at the limit instead of reading on.
    const std::vector<uint8_t> runsPast = Atom(200, kOwn, {1, 2, 3, 4});
    // Shared by both walks, so the single entry expected at the end also proves that the first
    // walk visited nothing.
    std::vector<OSType> visited;
    EXPECT_EQ(sound::WalkDecompressionAtoms(runsPast.data(), runsPast.size(), kOwn, &Collect, &visited),
              ErrBadAtomSize);
    // Size 10 is the header and two data bytes, which fills the list exactly. The atom is
    // therefore visited, and the error comes from looking for a next header where no bytes are
    // left.
    const std::vector<uint8_t> unterminated = Atom(10, kOwn, {0, 0});
    EXPECT_EQ(sound::WalkDecompressionAtoms(unterminated.data(), unterminated.size(), kOwn, &Collect, &visited),
              ErrBadAtomSize);
    EXPECT_EQ(visited, std::vector<OSType>{kOwn});
}

TEST(AtomWalk, AVisitorAnswerStopsTheWalk) {
    const auto list = AtomList({Atom(8, kOwn), Atom(8, FourCharCode("next"))});
    int calls = 0;
    // Captures nothing and counts through the context pointer. A walk that ignored the answer
    // would reach the second atom and make the count 2.
    auto stop = [](void* context, const sound::DecompressionAtom&) -> ComponentResult {
        ++*static_cast<int*>(context);
        return -1234;
    };
    EXPECT_EQ(sound::WalkDecompressionAtoms(list.data(), list.size(), kOwn, stop, &calls), -1234);
    EXPECT_EQ(calls, 1);
}

}  // namespace
