// Tests of the memory services of the framework stand-in: relocation, lock,
// state, purge, the last error, failure injection, zones, fixed blocks,
// misuse and byte moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/memory_hooks.h"
#include "platform/memory.h"

namespace {

// Every test starts from default hooks and must give back what it took.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks are reset before the counts are read, so that a setting left by an earlier
        // test cannot fail the allocations of this one.
        host::ResetMemoryHooks();
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
        // Bytes are counted beside blocks because a block that stays alive with a different size
        // changes only this number.
        bytes_ = host::LiveBytes();
    }
    // Runs after the test body, also when a failed ASSERT ended it early. Handles and blocks are
    // not freed here, so a test must release its own, and an early exit may be followed by count
    // mismatches that are only its consequence.
    void TearDown() override {
        host::ResetMemoryHooks();
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
        EXPECT_EQ(host::LiveBytes(), bytes_);
    }

    // Nothing more is alive than when the test began.
    void ExpectNothingNew() const {
        // Lets a test check in the middle of its body that a refused call took nothing, instead of
        // learning it only from TearDown.
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
        EXPECT_EQ(host::LiveBytes(), bytes_);
    }

    // A handle of `size` bytes holding 0, 1, 2, ...
    static Handle Counting(Size size) {
        // A failed allocation is passed on as null, without filling. The pattern repeats after 256
        // bytes because the index is cut to a byte, and HoldsCounting cuts it the same way.
        Handle h = HandleAlloc(size);
        if (h != nullptr) {
            for (Size i = 0; i < size; ++i) (*h)[i] = static_cast<uint8_t>(i);
        }
        return h;
    }
    // Takes the length separately from the block, so a test can check just the front part that
    // must have survived a resize.
    static bool HoldsCounting(const uint8_t* bytes, Size size) {
        for (Size i = 0; i < size; ++i) {
            if (bytes[i] != static_cast<uint8_t>(i)) return false;
        }
        return true;
    }

    // Sets a nonzero last error, so that a following call must reset it.
    static void DirtyLastError() {
        // The address of a local pointer is not a handle the memory services gave out, so freeing
        // it is refused with ErrBadHandle. The ASSERT leaves only this helper when it fails, not
        // the test that called it.
        uint8_t* local = nullptr;
        HandleFree(&local);
        ASSERT_EQ(MemLastError(), ErrBadHandle);
    }

private:
    // The baseline from SetUp. Test bodies are subclasses of the fixture, so with private fields
    // they can use the baseline only through ExpectNothingNew.
    int handles_ = 0;
    int pointers_ = 0;
    int64_t bytes_ = 0;
};

using MemoryHandles = MemoryTest;

// The suite names in this file are aliases of MemoryTest, so the tests are grouped by subject
// while one fixture serves them all.
TEST_F(MemoryHandles, AllocGivesTheSizeAndClearZeroes) {
    Handle h = HandleAlloc(40);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_NE(*h, nullptr);
    EXPECT_EQ(HandleGetSize(h), 40);
    HandleFree(h);
    EXPECT_EQ(MemLastError(), noErr);

    Handle c = HandleAllocClear(300);
    ASSERT_NE(c, nullptr);
    // Comparing with a vector of 300 zeroes covers the whole block, not just its first bytes.
    EXPECT_EQ(std::vector<uint8_t>(*c, *c + 300), std::vector<uint8_t>(300, 0));
    HandleFree(c);

    Handle e = HandleAllocErr(5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(HandleGetSize(e), 5);
    HandleFree(e);
}

// Both kinds of handle report size 0. The difference is in the master pointer: an allocated handle
// of length 0 has a non-null *h, while a purged one has null there. Code that must tell them apart
// has to look at *h.
TEST_F(MemoryHandles, ZeroLengthHandleHasBytesUnlikeAnEmptiedOne) {
    Handle h = HandleAlloc(0);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(*h, nullptr);
    EXPECT_EQ(HandleGetSize(h), 0);
    HandleFree(h);
}

// Growth of an unlocked handle gives it a new address even if the old block had room, so a pointer
// taken from *h before such a call is stale after it and must be read again.
TEST_F(MemoryHandles, EveryGrowthOfAnUnlockedHandleMovesItAndKeepsTheContents) {
    const uint8_t extra[3] = {0xA0, 0xA1, 0xA2};
    Handle other = Counting(2);
    struct Growth {
        const char* name;
        std::function<void(Handle)> grow;
        Size grownSize;
    };
    // The handle starts with 16 bytes, so the expected sizes are 16 + 1 = 17 for the small growth,
    // 16 + 3 = 19 for the appended bytes and 16 + 2 = 18 for the appended handle.
    const std::vector<Growth> growths = {
        {"HandleSetSize by one", [](Handle h) { HandleSetSize(h, 17); }, 17},
        {"HandleSetSize a lot", [](Handle h) { HandleSetSize(h, 5000); }, 5000},
        {"HandleAppendBytes", [&](Handle h) { EXPECT_EQ(HandleAppendBytes(extra, h, 3), noErr); }, 19},
        {"HandleAppendHandle", [&](Handle h) { EXPECT_EQ(HandleAppendHandle(other, h), noErr); }, 18},
    };
    for (const Growth& g : growths) {
        SCOPED_TRACE(g.name);
        Handle h = Counting(16);
        ASSERT_NE(h, nullptr);
        // Shrink then grow back within the old size: still a move.
        HandleSetSize(h, 8);
        const uint8_t* before = *h;
        HandleSetSize(h, 16);
        EXPECT_NE(*h, before);
        // The shrink to 8 cut off the second half, and growing back does not promise its old
        // values. They are written again so that all 16 bytes can be checked after the growth
        // under test.
        for (Size i = 8; i < 16; ++i) (*h)[i] = static_cast<uint8_t>(i);

        // Kept for comparing addresses only. It must not be read through once the handle has
        // grown.
        const uint8_t* stale = *h;
        g.grow(h);
        EXPECT_EQ(MemLastError(), noErr);
        EXPECT_NE(*h, stale);
        EXPECT_EQ(HandleGetSize(h), g.grownSize);
        EXPECT_TRUE(HoldsCounting(*h, 16));
        HandleFree(h);
    }
    HandleFree(other);
}

// Shrinking changes only the reported size. The address stays, even at size 0, and the bytes below
// the new size are untouched.
TEST_F(MemoryHandles, ShrinkingKeepsTheAddressAndTheContents) {
    Handle h = Counting(64);
    const uint8_t* before = *h;
    HandleSetSize(h, 10);
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_EQ(*h, before);
    EXPECT_EQ(HandleGetSize(h), 10);
    EXPECT_TRUE(HoldsCounting(*h, 10));
    HandleSetSize(h, 10);   // same size: no growth, no move
    EXPECT_EQ(*h, before);
    HandleSetSize(h, 0);
    EXPECT_EQ(*h, before);
    EXPECT_EQ(HandleGetSize(h), 0);
    HandleFree(h);
}

TEST_F(MemoryHandles, LockedHandleGrowsOnlyInPlaceWithinItsCapacity) {
    Handle h = Counting(32);
    // Shrinking before the lock leaves a capacity of 32 above a size of 20, so there are 12 bytes
    // into which a locked handle can still grow.
    HandleSetSize(h, 20);
    HandleLock(h);
    const uint8_t* pinned = *h;

    HandleSetSize(h, 32);   // back to the capacity: in place
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_EQ(*h, pinned);
    EXPECT_EQ(HandleGetSize(h), 32);
    // Only the first 20 bytes are checked: those from 20 to 31 were given up by the shrink, and
    // their values are not promised after growing back.
    EXPECT_TRUE(HoldsCounting(*h, 20));

    // One byte more than the capacity needs a move, which the lock forbids. The call fails with
    // out of memory and leaves address, size and contents as they were.
    HandleSetSize(h, 33);
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(*h, pinned);
    EXPECT_EQ(HandleGetSize(h), 32);
    EXPECT_TRUE(HoldsCounting(*h, 20));

    const uint8_t byte = 1;
    // An append reports its failure twice, as its result and as the last error, and it adds
    // nothing.
    EXPECT_EQ(HandleAppendBytes(&byte, h, 1), ErrOutOfMemory);
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(*h, pinned);
    EXPECT_EQ(HandleGetSize(h), 32);

    // Moving high is no way around the lock: the bytes stay where they are.
    HandleMoveHigh(h);
    EXPECT_EQ(*h, pinned);

    HandleUnlock(h);
    // The same growth that failed under the lock succeeds once the handle may move.
    HandleSetSize(h, 33);
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_NE(*h, pinned);
    EXPECT_TRUE(HoldsCounting(*h, 20));
    HandleFree(h);
}

TEST_F(MemoryHandles, LockHighLocksAndTempLockReportsThroughItsOutParameter) {
    Handle h = HandleAlloc(4);
    HandleLockHigh(h);
    EXPECT_EQ(HandleGetState(h), kHandleStateLocked);
    HandleUnlock(h);
    EXPECT_EQ(HandleGetState(h), 0);

    // The error starts at 1 so that noErr can only come from the call. The same is done before the
    // unlock.
    OSErr err = 1;
    TempHandleLock(h, &err);
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(HandleGetState(h), kHandleStateLocked);
    err = 1;
    TempHandleUnlock(h, &err);
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(HandleGetState(h), 0);
    HandleFree(h);
}

TEST_F(MemoryHandles, StateIsSavedAndRestored) {
    Handle h = HandleAlloc(8);
    EXPECT_EQ(HandleGetState(h), 0);
    HandleLock(h);
    HandleMakePurgeable(h);
    // The state carries the lock and the purgeable bit together, so one saved value is enough to
    // bring both back.
    const int8_t saved = HandleGetState(h);
    EXPECT_EQ(saved, static_cast<int8_t>(kHandleStateLocked | kHandleStatePurgeable));

    HandleSetState(h, 0);
    EXPECT_EQ(HandleGetState(h), 0);
    HandleSetState(h, saved);
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_EQ(HandleGetState(h), saved);

    // Unlocking leaves the purgeable bit; bits other than the two are not kept.
    HandleUnlock(h);
    EXPECT_EQ(HandleGetState(h), kHandleStatePurgeable);
    // 0x3F has neither the lock nor the purgeable bit among its ones, so storing it leaves a state
    // of 0.
    HandleSetState(h, static_cast<int8_t>(0x3F));
    EXPECT_EQ(HandleGetState(h), 0);

    // The restored lock bit really pins the bytes.
    HandleSetState(h, kHandleStateLocked);
    const uint8_t* pinned = *h;
    // The block was allocated with 8 bytes and has no room for a ninth. An unlocked handle would
    // move to grow, so the failure shows that the restored bit counts as a real lock.
    HandleSetSize(h, 9);
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(*h, pinned);
    HandleFree(h);
}

TEST_F(MemoryHandles, MoveHighMovesAnUnlockedHandle) {
    Handle h = Counting(24);
    // The move must carry over the current size, 12, and not the 24 bytes the block was made with.
    HandleSetSize(h, 12);
    const uint8_t* before = *h;
    HandleMoveHigh(h);
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_NE(*h, before);
    EXPECT_EQ(HandleGetSize(h), 12);
    EXPECT_TRUE(HoldsCounting(*h, 12));
    HandleFree(h);
}

TEST_F(MemoryHandles, FreedSlotIsNotHandedOutAgainAtOnce) {
    Handle h = HandleAlloc(8);
    HandleFree(h);
    // If the new handle took over the freed slot, the stale h would silently reach the new block.
    // Because it gets another one, using h still answers size 0 and ErrBadHandle.
    Handle next = HandleAlloc(8);
    EXPECT_NE(next, h);
    EXPECT_EQ(HandleGetSize(h), 0);
    EXPECT_EQ(MemLastError(), ErrBadHandle);
    HandleFree(next);
}

using MemoryCopies = MemoryTest;

TEST_F(MemoryCopies, FromBytesCopiesTheSource) {
    const uint8_t source[5] = {9, 8, 7, 6, 5};
    Handle h = nullptr;
    EXPECT_EQ(HandleFromBytes(source, &h, 5), noErr);
    ASSERT_NE(h, nullptr);
    // A different address shows that the handle has bytes of its own, so the source may change or
    // go away afterwards.
    EXPECT_NE(*h, source);
    EXPECT_EQ(std::vector<uint8_t>(*h, *h + 5), std::vector<uint8_t>(source, source + 5));
    EXPECT_EQ(HandleGetSize(h), 5);
    HandleFree(h);

    Handle empty = nullptr;
    // A null source is accepted when the count is 0. The result is a real handle of length 0,
    // which still has to be freed.
    EXPECT_EQ(HandleFromBytes(nullptr, &empty, 0), noErr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(HandleGetSize(empty), 0);
    HandleFree(empty);
}

TEST_F(MemoryCopies, FromBytesRejectsBadArguments) {
    const uint8_t source[2] = {1, 2};
    Handle h = reinterpret_cast<Handle>(&h);   // must be cleared on failure
    EXPECT_EQ(HandleFromBytes(source, &h, -1), ErrBadParameter);
    EXPECT_EQ(h, nullptr);
    // A null source is refused here because the count is not 0, and a missing output is refused as
    // well. Both report the error as the result.
    EXPECT_EQ(HandleFromBytes(nullptr, &h, 2), ErrBadParameter);
    EXPECT_EQ(HandleFromBytes(source, nullptr, 2), ErrBadParameter);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    ExpectNothingNew();
}

TEST_F(MemoryCopies, AppendBytesAddsAtTheEnd) {
    Handle h = Counting(3);
    const uint8_t tail[4] = {3, 4, 5, 6};
    EXPECT_EQ(HandleAppendBytes(tail, h, 4), noErr);
    EXPECT_EQ(HandleGetSize(h), 7);
    // The tail goes on with 3, 4, 5, 6 where the handle's 0, 1, 2 stop, so one check over 7 bytes
    // covers the old part, the new part and the seam.
    EXPECT_TRUE(HoldsCounting(*h, 7));

    const uint8_t* before = *h;
    EXPECT_EQ(HandleAppendBytes(tail, h, 0), noErr);   // nothing to add: no move
    EXPECT_EQ(*h, before);
    EXPECT_EQ(HandleGetSize(h), 7);
    HandleFree(h);
}

TEST_F(MemoryCopies, AppendOfTheHandlesOwnBytesSurvivesTheMove) {
    Handle h = Counting(6);
    // The source lies inside the block that the append is about to move. The bytes 2, 3, 4 must
    // still arrive behind 0 to 5, which would go wrong if the old address were read after the
    // move.
    EXPECT_EQ(HandleAppendBytes(*h + 2, h, 3), noErr);
    EXPECT_EQ(std::vector<uint8_t>(*h, *h + 9), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 2, 3, 4}));

    // Source and destination are the same handle here. Its size of 9 must be taken before the
    // growth, giving 18 bytes with two equal halves.
    EXPECT_EQ(HandleAppendHandle(h, h), noErr);
    ASSERT_EQ(HandleGetSize(h), 18);
    EXPECT_EQ(std::memcmp(*h, *h + 9, 9), 0);
    HandleFree(h);
}

TEST_F(MemoryCopies, AppendHandleAddsTheSourceAndLeavesItAsItWas) {
    Handle destination = Counting(4);
    Handle source = HandleAlloc(3);
    for (int i = 0; i < 3; ++i) (*source)[i] = static_cast<uint8_t>(4 + i);
    const uint8_t* sourceBytes = *source;
    EXPECT_EQ(HandleAppendHandle(source, destination), noErr);
    EXPECT_EQ(HandleGetSize(destination), 7);
    EXPECT_TRUE(HoldsCounting(*destination, 7));
    // Appending only reads from the source: it is neither moved nor resized, and the caller still
    // owns it.
    EXPECT_EQ(*source, sourceBytes);
    EXPECT_EQ(HandleGetSize(source), 3);

    // Appending to an emptied destination (the usual "empty it first")
    HandleSetSize(destination, 0);
    EXPECT_EQ(HandleAppendHandle(source, destination), noErr);
    EXPECT_EQ(std::vector<uint8_t>(*destination, *destination + 3), (std::vector<uint8_t>{4, 5, 6}));
    HandleFree(source);
    HandleFree(destination);
}

TEST_F(MemoryCopies, DuplicateInPlaceGivesANewCopyAndKeepsTheOriginal) {
    Handle original = Counting(10);
    HandleLock(original);
    // The call replaces the handle in the variable with the copy. The original is not freed, so a
    // caller must keep it in another variable, as here, or lose track of it.
    Handle h = original;
    EXPECT_EQ(HandleDuplicateInPlace(&h), noErr);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, original);
    EXPECT_NE(*h, *original);
    EXPECT_EQ(HandleGetSize(h), 10);
    EXPECT_TRUE(HoldsCounting(*h, 10));
    // The lock of the original is not carried over to the copy.
    EXPECT_EQ(HandleGetState(h), 0);   // a fresh handle: unlocked
    EXPECT_EQ(HandleGetSize(original), 10);
    EXPECT_TRUE(HoldsCounting(*original, 10));

    (*h)[0] = 99;   // the copy is independent
    EXPECT_EQ((*original)[0], 0);
    HandleFree(h);
    HandleFree(original);
}

TEST_F(MemoryCopies, DuplicateOfAnEmptiedHandleIsEmptiedToo) {
    Handle original = Counting(10);
    HandleMakePurgeable(original);
    host::PurgeAll();
    Handle h = original;
    // Duplicating a purged handle succeeds, so noErr does not mean there are bytes: the copy has a
    // null master pointer and size 0. It is a handle of its own all the same and needs its own
    // free.
    EXPECT_EQ(HandleDuplicateInPlace(&h), noErr);
    ASSERT_NE(h, original);
    EXPECT_EQ(*h, nullptr);
    EXPECT_EQ(HandleGetSize(h), 0);
    HandleFree(h);
    HandleFree(original);
}

using MemoryPurge = MemoryTest;

TEST_F(MemoryPurge, EmptiesOnlyUnlockedPurgeableHandles) {
    Handle purgeable = Counting(100);
    HandleMakePurgeable(purgeable);
    Handle lockedPurgeable = Counting(100);
    HandleMakePurgeable(lockedPurgeable);
    HandleLock(lockedPurgeable);
    Handle plain = Counting(100);
    const int64_t before = host::LiveBytes();

    // PurgeAll answers how many handles it emptied. Of the three, one is locked and one lacks the
    // purgeable bit, so only the first goes, and the live bytes fall by its 100.
    EXPECT_EQ(host::PurgeAll(), 1);
    EXPECT_EQ(*purgeable, nullptr);
    EXPECT_EQ(HandleGetSize(purgeable), 0);
    EXPECT_EQ(MemLastError(), noErr);
    // The handle stays valid after losing its bytes and keeps its purgeable bit, so bytes it gets
    // later can be purged too.
    EXPECT_EQ(HandleGetState(purgeable), kHandleStatePurgeable);
    EXPECT_EQ(host::LiveBytes(), before - 100);
    ASSERT_NE(*lockedPurgeable, nullptr);
    EXPECT_TRUE(HoldsCounting(*lockedPurgeable, 100));
    ASSERT_NE(*plain, nullptr);
    EXPECT_TRUE(HoldsCounting(*plain, 100));

    // Once unlocked, the next purge takes it.
    HandleUnlock(lockedPurgeable);
    // The answer is 1 and not 2: the handle emptied in the first round is not counted again.
    EXPECT_EQ(host::PurgeAll(), 1);
    EXPECT_EQ(*lockedPurgeable, nullptr);

    // Restoring a state without the purgeable bit protects a handle.
    Handle saved = HandleAlloc(4);
    HandleMakePurgeable(saved);
    HandleSetState(saved, 0);
    // The two purgeable handles are already empty and this one has lost its bit, so nothing is
    // left to purge.
    EXPECT_EQ(host::PurgeAll(), 0);
    EXPECT_NE(*saved, nullptr);

    HandleFree(saved);
    HandleFree(purgeable);   // freeing an emptied handle is fine
    EXPECT_EQ(MemLastError(), noErr);
    HandleFree(lockedPurgeable);
    HandleFree(plain);
}

TEST_F(MemoryPurge, EmptiedHandleCanBeGrownAgain) {
    Handle h = Counting(50);
    HandleMakePurgeable(h);
    host::PurgeAll();
    ASSERT_EQ(*h, nullptr);

    // A purged handle can be given bytes again by resizing it, with no new handle needed. The old
    // contents are gone, so the caller has to fill them in, as the next lines do for the whole 30
    // bytes.
    HandleSetSize(h, 30);
    EXPECT_EQ(MemLastError(), noErr);
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(HandleGetSize(h), 30);
    std::memset(*h, 0x5A, 30);

    host::PurgeAll();   // still purgeable
    ASSERT_EQ(*h, nullptr);
    const uint8_t tail[2] = {1, 2};
    // Appending to a purged handle starts from size 0, so the result holds just the two appended
    // bytes.
    EXPECT_EQ(HandleAppendBytes(tail, h, 2), noErr);
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(HandleGetSize(h), 2);
    EXPECT_EQ((*h)[1], 2);

    host::PurgeAll();
    HandleSetSize(h, 0);   // even size 0 gives the handle bytes again
    EXPECT_NE(*h, nullptr);
    HandleFree(h);
}

TEST_F(MemoryPurge, ReallocationAfterPurgeCanFail) {
    Handle h = HandleAlloc(50);
    HandleMakePurgeable(h);
    host::PurgeAll();
    {
        // Giving a purged handle its bytes back is an allocation and can fail like one.
        // HandleSetSize has no result, so a caller has to look at the last error or at *h before
        // writing.
        auto fail = host::AllocationFailureScope::Nth(1);
        HandleSetSize(h, 50);
    }
    // The last error is read after the scope has ended, so ending the scope must leave it alone.
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(*h, nullptr);
    EXPECT_EQ(HandleGetSize(h), 0);
    HandleFree(h);
}

using MemoryLastError = MemoryTest;

TEST_F(MemoryLastError, EverySuccessfulCallResetsIt) {
    Handle h = Counting(8);
    Handle other = HandleAlloc(2);
    Ptr p = PtrAlloc(8);
    uint8_t a[4] = {};
    uint8_t b[4] = {};
    Size free = 0;
    Size largest = 0;
    OSErr err = 0;
    struct Call {
        const char* name;
        std::function<void()> call;
    };
    // The calls run in this order on one shared handle. Locks are undone by an unlock before the
    // appends, which need to grow h and would fail on a locked one. The purgeable bit goes on the
    // other handle, so h keeps its bytes.
    const std::vector<Call> calls = {
        {"HandleGetSize", [&] { HandleGetSize(h); }},
        {"HandleSetSize", [&] { HandleSetSize(h, 9); }},
        {"HandleLock", [&] { HandleLock(h); }},
        {"HandleLockHigh", [&] { HandleLockHigh(h); }},
        {"HandleUnlock", [&] { HandleUnlock(h); }},
        {"HandleMoveHigh", [&] { HandleMoveHigh(h); }},
        {"HandleGetState", [&] { HandleGetState(h); }},
        {"HandleSetState", [&] { HandleSetState(h, 0); }},
        {"HandleMakePurgeable", [&] { HandleMakePurgeable(other); }},
        {"HandleAppendBytes", [&] { HandleAppendBytes(a, h, 2); }},
        {"HandleAppendHandle", [&] { HandleAppendHandle(other, h); }},
        {"HandleFree(0)", [] { HandleFree(nullptr); }},
        {"TempHandleLock", [&] { TempHandleLock(h, &err); }},
        {"TempHandleUnlock", [&] { TempHandleUnlock(h, &err); }},
        {"PtrGetSize", [&] { PtrGetSize(p); }},
        {"PtrSetSize", [&] { PtrSetSize(p, 4); }},
        {"PtrFree(0)", [] { PtrFree(nullptr); }},
        {"MemFree(0)", [] { MemFree(nullptr); }},
        {"HeapZoneGetCurrent", [] { HeapZoneGetCurrent(); }},
        {"HeapZoneSetCurrent", [] { HeapZoneSetCurrent(HeapZone::Application); }},
        {"HeapZoneGetSystem", [] { HeapZoneGetSystem(); }},
        {"HeapZoneGetMain", [] { HeapZoneGetMain(); }},
        {"HeapZoneFreeSpace", [&] { HeapZoneFreeSpace(&free, &largest); }},
        {"BytesMove", [&] { BytesMove(a, b, 4); }},
        {"BytesMoveData", [&] { BytesMoveData(a, b, 4); }},
        {"BytesMove of nothing", [&] { BytesMove(a, b, 0); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // Without this a call that leaves the last error alone would pass, as noErr would still be
        // there from the call before.
        DirtyLastError();
        c.call();
        EXPECT_EQ(MemLastError(), noErr);
    }
    HandleFree(h);
    HandleFree(other);
    PtrFree(p);
}

TEST_F(MemoryLastError, EveryAllocationSetsIt) {
    // Pairs an allocator with the release that belongs to it: a block from MemCalloc must go to
    // MemFree, since PtrFree refuses it. Handles and blocks both travel as void* so that one loop
    // can serve them.
    struct Allocation {
        const char* name;
        std::function<void*()> allocate;
        std::function<void(void*)> release;
    };
    const auto freeHandle = [](void* h) { HandleFree(static_cast<Handle>(h)); };
    const std::vector<Allocation> allocations = {
        {"HandleAlloc", [] { return HandleAlloc(4); }, freeHandle},
        {"HandleAllocClear", [] { return HandleAllocClear(4); }, freeHandle},
        {"HandleAllocErr", [] { return HandleAllocErr(4); }, freeHandle},
        {"TempHandleAlloc", [] { OSErr e = 1; Handle h = TempHandleAlloc(4, &e); EXPECT_EQ(e, noErr); return h; },
         [](void* h) { OSErr e = 1; TempHandleFree(static_cast<Handle>(h), &e); EXPECT_EQ(e, noErr); }},
        {"PtrAlloc", [] { return PtrAlloc(4); }, PtrFree},
        {"PtrAllocClear", [] { return PtrAllocClear(4); }, PtrFree},
        {"PtrAllocSystem", [] { return PtrAllocSystem(4); }, PtrFree},
        {"PtrAllocClearSystem", [] { return PtrAllocClearSystem(4); }, PtrFree},
        {"MemCalloc", [] { return MemCalloc(2, 2); }, MemFree},
    };
    for (const Allocation& a : allocations) {
        SCOPED_TRACE(a.name);
        DirtyLastError();
        void* block = a.allocate();
        EXPECT_NE(block, nullptr);
        EXPECT_EQ(MemLastError(), noErr);
        // The error is set again between the two steps, so that the release has to reset it by
        // itself.
        DirtyLastError();
        a.release(block);
        EXPECT_EQ(MemLastError(), noErr);
    }
}

TEST_F(MemoryLastError, SizesBelowZeroAreABadParameterAndAllocateNothing) {
    Handle h = Counting(4);
    Ptr p = PtrAlloc(4);
    const uint8_t byte = 0;
    OSErr err = 0;
    EXPECT_EQ(HandleAlloc(-1), nullptr);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    EXPECT_EQ(HandleAllocClear(-5), nullptr);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    // The temporary variant reports through its output parameter, which is why err is checked here
    // and not the last error.
    EXPECT_EQ(TempHandleAlloc(-1, &err), nullptr);
    EXPECT_EQ(err, ErrBadParameter);
    EXPECT_EQ(PtrAlloc(-1), nullptr);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    EXPECT_EQ(PtrAllocClearSystem(-1), nullptr);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    HandleSetSize(h, -1);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    EXPECT_EQ(HandleAppendBytes(&byte, h, -1), ErrBadParameter);
    // The same call with count 0 needs no source, but one byte from a null source is a bad
    // parameter.
    EXPECT_EQ(HandleAppendBytes(nullptr, h, 1), ErrBadParameter);
    PtrSetSize(p, -1);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    // The refused resizes and appends must leave the existing blocks as they were, in size and in
    // contents.
    EXPECT_EQ(HandleGetSize(h), 4);
    EXPECT_TRUE(HoldsCounting(*h, 4));
    EXPECT_EQ(PtrGetSize(p), 4);
    HandleFree(h);
    PtrFree(p);
}

TEST_F(MemoryLastError, AppendBeyondTheLargestSizeIsOutOfMemory) {
    // With one byte already in the handle, adding INT32_MAX gives 2147483648, one more than a
    // signed 32-bit size can hold. A sum computed without a check would overflow.
    Handle h = HandleAlloc(1);
    const uint8_t byte = 0;
    // The count is checked before any byte is read from the source.
    EXPECT_EQ(HandleAppendBytes(&byte, h, INT32_MAX), ErrOutOfMemory);
    EXPECT_EQ(HandleGetSize(h), 1);
    HandleFree(h);
}

using MemoryInjection = MemoryTest;

// Each allocating operation, failed by an injection, reports -108 to its
// caller and leaves nothing behind and nothing changed.
TEST_F(MemoryInjection, FailedOperationsReportOutOfMemoryAndLeaveNothing) {
    Handle h = Counting(16);
    Handle source = Counting(4);
    // Shrunk from 16 to 8 and then locked, this handle can grow back without a new block. The same
    // is prepared for p, so that two of the cases show growth in place being failed by an
    // injection too.
    Handle lockedRoom = Counting(16);
    HandleSetSize(lockedRoom, 8);
    HandleLock(lockedRoom);
    Ptr p = PtrAlloc(16);
    PtrSetSize(p, 8);
    const uint8_t bytes[4] = {1, 2, 3, 4};

    struct Case {
        const char* name;
        std::function<OSErr()> run;   // answers the error the caller sees
    };
    const std::vector<Case> cases = {
        {"HandleAlloc", [] { EXPECT_EQ(HandleAlloc(8), nullptr); return MemLastError(); }},
        {"HandleAllocClear", [] { EXPECT_EQ(HandleAllocClear(8), nullptr); return MemLastError(); }},
        {"HandleAllocErr", [] { EXPECT_EQ(HandleAllocErr(8), nullptr); return MemLastError(); }},
        {"TempHandleAlloc", [] { OSErr e = 0; EXPECT_EQ(TempHandleAlloc(8, &e), nullptr); return e; }},
        {"PtrAlloc", [] { EXPECT_EQ(PtrAlloc(8), nullptr); return MemLastError(); }},
        {"PtrAllocClear", [] { EXPECT_EQ(PtrAllocClear(8), nullptr); return MemLastError(); }},
        {"PtrAllocSystem", [] { EXPECT_EQ(PtrAllocSystem(8), nullptr); return MemLastError(); }},
        {"PtrAllocClearSystem", [] { EXPECT_EQ(PtrAllocClearSystem(8), nullptr); return MemLastError(); }},
        {"MemCalloc", [] { EXPECT_EQ(MemCalloc(2, 4), nullptr); return MemLastError(); }},
        {"HandleFromBytes", [&] {
             // The output starts as a valid handle, so null afterwards shows that a failed
             // HandleFromBytes clears it.
             Handle out = h;
             const OSErr e = HandleFromBytes(bytes, &out, 4);
             EXPECT_EQ(out, nullptr);
             return e;
         }},
        {"HandleDuplicateInPlace", [&] {
             // Unlike HandleFromBytes, a failed duplicate leaves the variable alone. Clearing it
             // would cost the caller the only reference to the original.
             Handle inOut = h;
             const OSErr e = HandleDuplicateInPlace(&inOut);
             EXPECT_EQ(inOut, h);
             return e;
         }},
        {"HandleSetSize growth", [&] { HandleSetSize(h, 17); return MemLastError(); }},
        {"HandleAppendBytes", [&] { return HandleAppendBytes(bytes, h, 4); }},
        {"HandleAppendHandle", [&] { return HandleAppendHandle(source, h); }},
        {"locked growth in place", [&] { HandleSetSize(lockedRoom, 16); return MemLastError(); }},
        {"PtrSetSize growth in place", [&] { PtrSetSize(p, 16); return MemLastError(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts are read anew for each case, so a leak is reported under the name of the
        // operation that caused it.
        const int handles = host::LiveHandleCount();
        const int pointers = host::LivePointerCount();
        const int64_t live = host::LiveBytes();
        const uint8_t* bytesOfH = *h;
        {
            // The injection fires once, so it is armed again for each case. The inner block ends
            // it before the state is checked.
            auto fail = host::AllocationFailureScope::Nth(1);
            EXPECT_EQ(c.run(), ErrOutOfMemory);
            // Operations that return their error, or give it through an output, must set the last
            // error as well.
            EXPECT_EQ(MemLastError(), ErrOutOfMemory);
        }
        EXPECT_EQ(host::LiveHandleCount(), handles);
        EXPECT_EQ(host::LivePointerCount(), pointers);
        EXPECT_EQ(host::LiveBytes(), live);
        // A failed growth must not move the handle either, so pointers taken from *h stay good
        // after a failure.
        EXPECT_EQ(*h, bytesOfH);
        EXPECT_EQ(HandleGetSize(h), 16);
        EXPECT_TRUE(HoldsCounting(*h, 16));
        EXPECT_EQ(HandleGetSize(lockedRoom), 8);
        EXPECT_EQ(PtrGetSize(p), 8);
    }
    HandleFree(h);
    HandleFree(source);
    HandleFree(lockedRoom);
    PtrFree(p);
}

TEST_F(MemoryInjection, NthFailsExactlyThatAllocationOnce) {
    // Handles and fixed blocks share one count: the handle is first, the fixed block second, and
    // the next handle is the third and fails. The fourth succeeds because the injection is used
    // up.
    host::FailNthAllocation(3);
    Handle first = HandleAlloc(1);
    Ptr second = PtrAlloc(1);
    Handle third = HandleAlloc(1);
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    Handle fourth = HandleAlloc(1);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    HandleFree(first);
    PtrFree(second);
    HandleFree(fourth);
}

TEST_F(MemoryInjection, GrowthCountsAsAnAllocationButShrinkAndLookupsDoNot) {
    Handle h = HandleAlloc(8);
    // Armed after the first HandleAlloc, so that one is not part of the count.
    host::FailNthAllocation(2);
    HandleSetSize(h, 4);    // shrink: not counted
    HandleGetSize(h);
    HandleLock(h);
    HandleUnlock(h);
    HandleMoveHigh(h);      // a move takes nothing in the end: not counted
    HandleSetSize(h, 12);   // first counted
    EXPECT_EQ(MemLastError(), noErr);
    HandleSetSize(h, 20);   // second: fails
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(HandleGetSize(h), 12);
    // The retry asks for the same size and succeeds, since the injection has already fired.
    HandleSetSize(h, 20);
    EXPECT_EQ(MemLastError(), noErr);
    host::ClearAllocationFailures();
    HandleFree(h);
}

TEST_F(MemoryInjection, SizeLimitFailsOnlyLargerBlocks) {
    // The limit itself is still allowed: 100 bytes pass and 101 fail. For MemCalloc the product
    // counts, here 101 times 1.
    auto fail = host::AllocationFailureScope::Above(100);
    Handle h = HandleAlloc(100);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(HandleAlloc(101), nullptr);
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(PtrAlloc(101), nullptr);
    EXPECT_EQ(MemCalloc(101, 1), nullptr);
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);

    HandleSetSize(h, 101);   // the grown size counts
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(HandleGetSize(h), 100);
    HandleSetSize(h, 50);
    EXPECT_EQ(MemLastError(), noErr);
    // Growing back to 100 stays within the limit and goes through, although growth is checked like
    // an allocation.
    HandleSetSize(h, 100);
    EXPECT_EQ(MemLastError(), noErr);
    HandleFree(h);
    // Clearing by hand takes effect while the scope is still open, so 101 bytes can be had at
    // once.
    host::ClearAllocationFailures();
    Handle big = HandleAlloc(101);
    EXPECT_NE(big, nullptr);
    HandleFree(big);
}

TEST_F(MemoryInjection, ZoneFailureHitsOnlyThatZone) {
    // Allocated before the injection, so that growth of an existing temporary block can be tested
    // below. The error output may be null.
    Handle temp = TempHandleAlloc(8, nullptr);
    ASSERT_NE(temp, nullptr);
    {
        auto fail = host::AllocationFailureScope::InZone(HeapZone::System);
        EXPECT_EQ(PtrAllocSystem(4), nullptr);
        EXPECT_EQ(MemLastError(), ErrOutOfMemory);
        EXPECT_EQ(PtrAllocClearSystem(4), nullptr);
        Ptr p = PtrAlloc(4);   // the application zone is fine
        EXPECT_NE(p, nullptr);
        PtrFree(p);
        // HandleAlloc takes from the current zone. The same call that would work in the
        // application zone fails once the system zone is current.
        HeapZoneSetCurrent(HeapZone::System);
        EXPECT_EQ(HandleAlloc(4), nullptr);
        EXPECT_EQ(MemLastError(), ErrOutOfMemory);
        HeapZoneSetCurrent(HeapZone::Application);
    }
    {
        auto fail = host::AllocationFailureScope::InZone(HeapZone::Temporary);
        OSErr err = 0;
        EXPECT_EQ(TempHandleAlloc(4, &err), nullptr);
        EXPECT_EQ(err, ErrOutOfMemory);
        // A block grows in the zone it came from, whatever zone is current.
        HandleSetSize(temp, 9);
        EXPECT_EQ(MemLastError(), ErrOutOfMemory);
        // The application zone stays usable while the temporary one fails.
        Handle h = HandleAlloc(4);
        EXPECT_NE(h, nullptr);
        HandleFree(h);
    }
    // The growth refused inside the scope succeeds after it, so the failed try did the block no
    // harm.
    HandleSetSize(temp, 9);
    EXPECT_EQ(MemLastError(), noErr);
    TempHandleFree(temp, nullptr);
}

TEST_F(MemoryInjection, ScopeClearsEveryInjection) {
    {
        // The scope armed only the first of these injections; the other two are set directly. Its
        // end must still clear them: the 64 bytes asked for afterwards are over the limit of 1 and
        // come from the application zone, so either one would fail the allocation.
        auto fail = host::AllocationFailureScope::Nth(5);
        host::FailAllocationsAbove(1);
        host::FailAllocationsInZone(HeapZone::Application);
    }
    Handle h = HandleAlloc(64);
    EXPECT_NE(h, nullptr);
    HandleFree(h);
}

using MemoryZones = MemoryTest;

// HeapZoneFreeSpace reports on the current zone, so the zone is switched for the question and
// switched back. Its calls reset the last error, so a test has to check that before asking for the
// free space.
Size FreeIn(HeapZone zone) {
    const HeapZone saved = HeapZoneGetCurrent();
    HeapZoneSetCurrent(zone);
    Size free = -1;
    Size largest = -1;
    HeapZoneFreeSpace(&free, &largest);
    EXPECT_EQ(free, largest);
    HeapZoneSetCurrent(saved);
    return free;
}

TEST_F(MemoryZones, ApplicationZoneIsCurrentAndTheOthersAreDistinct) {
    EXPECT_EQ(HeapZoneGetCurrent(), HeapZone::Application);
    EXPECT_EQ(HeapZoneGetSystem(), HeapZone::System);
    EXPECT_EQ(HeapZoneGetMain(), HeapZone::Main);
    // The full default budget is free only if nothing is alive in this zone, so a block left there
    // by an earlier test would fail this check.
    EXPECT_EQ(FreeIn(HeapZone::Application), host::kDefaultZoneBudget);
}

TEST_F(MemoryZones, SettingANonZoneIsRefusedAndChangesNothing) {
    // Main is chosen first because it is not the default. A refused call that fell back to the
    // application zone would otherwise go unnoticed.
    HeapZoneSetCurrent(HeapZone::Main);
    HeapZoneSetCurrent(HeapZone::None);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    HeapZoneSetCurrent(static_cast<HeapZone>(77));
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    EXPECT_EQ(HeapZoneGetCurrent(), HeapZone::Main);
}

TEST_F(MemoryZones, EveryBlockIsChargedToItsZone) {
    // With a round budget of 10000 per zone, what is missing from it is exactly what was charged
    // there.
    host::ZoneBudgetScope app(HeapZone::Application, 10000);
    host::ZoneBudgetScope sys(HeapZone::System, 10000);
    host::ZoneBudgetScope main(HeapZone::Main, 10000);
    host::ZoneBudgetScope temp(HeapZone::Temporary, 10000);

    Handle inApp = HandleAlloc(100);
    Ptr inSystem = PtrAllocSystem(200);   // whatever zone is current
    HeapZoneSetCurrent(HeapZone::Main);
    Handle inMain = HandleAllocClear(300);
    // MemCalloc charges the current zone like HandleAllocClear does: 300 + 10 * 4 = 340 bytes in
    // Main.
    Ptr alsoMain = MemCalloc(10, 4);
    HeapZoneSetCurrent(HeapZone::Application);
    // Goes to the temporary zone although the application zone is current.
    Handle inTemp = TempHandleAlloc(400, nullptr);

    EXPECT_EQ(FreeIn(HeapZone::Application), 10000 - 100);
    EXPECT_EQ(FreeIn(HeapZone::System), 10000 - 200);
    EXPECT_EQ(FreeIn(HeapZone::Main), 10000 - 340);
    EXPECT_EQ(FreeIn(HeapZone::Temporary), 10000 - 400);

    // Growth is charged to the block's own zone, and freeing returns it there.
    HandleSetSize(inMain, 500);
    // The resized handle now takes 500 and the MemCalloc block still 40, which makes 540. The
    // application zone is current but pays nothing for it.
    EXPECT_EQ(FreeIn(HeapZone::Main), 10000 - 540);
    EXPECT_EQ(FreeIn(HeapZone::Application), 10000 - 100);
    HandleFree(inMain);
    MemFree(alsoMain);
    EXPECT_EQ(FreeIn(HeapZone::Main), 10000);

    HandleFree(inApp);
    PtrFree(inSystem);
    TempHandleFree(inTemp, nullptr);
    EXPECT_EQ(FreeIn(HeapZone::Application), 10000);
    EXPECT_EQ(FreeIn(HeapZone::System), 10000);
    EXPECT_EQ(FreeIn(HeapZone::Temporary), 10000);
}

TEST_F(MemoryZones, BudgetRefusesWhatDoesNotFit) {
    host::ZoneBudgetScope budget(HeapZone::Application, 1000);
    Handle h = HandleAlloc(600);
    ASSERT_NE(h, nullptr);
    // After 600 of 1000 bytes, 401 do not fit but 400 do, and they use up the zone to the last
    // byte.
    EXPECT_EQ(HandleAlloc(401), nullptr);
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(PtrAlloc(401), nullptr);
    Ptr rest = PtrAlloc(400);
    EXPECT_NE(rest, nullptr);
    EXPECT_EQ(FreeIn(HeapZone::Application), 0);
    PtrFree(rest);

    // Growth needs only the difference.
    HandleSetSize(h, 1000);
    EXPECT_EQ(MemLastError(), noErr);
    HandleSetSize(h, 1001);
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(HandleGetSize(h), 1000);

    // Shrinking keeps the capacity, so the zone's use stays.
    HandleSetSize(h, 10);
    EXPECT_EQ(FreeIn(HeapZone::Application), 0);

    // A purge gives the bytes back to the zone.
    HandleMakePurgeable(h);
    host::PurgeAll();
    // The purge returns the whole capacity of 1000 and not just the current size of 10.
    EXPECT_EQ(FreeIn(HeapZone::Application), 1000);

    // Other zones are not affected.
    Ptr sys = PtrAllocSystem(5000);
    EXPECT_NE(sys, nullptr);
    PtrFree(sys);
    HandleFree(h);
}

TEST_F(MemoryZones, BudgetScopeRestoresThePreviousBudget) {
    {
        host::ZoneBudgetScope budget(HeapZone::Main, 10);
        // A budget can be lowered for one zone only as long as the scope lives. Its end brings
        // back the value from before, here the default.
        EXPECT_EQ(host::ZoneBudget(HeapZone::Main), 10);
    }
    EXPECT_EQ(host::ZoneBudget(HeapZone::Main), host::kDefaultZoneBudget);
}

TEST_F(MemoryZones, SharedDataPatternRestoresTheZone) {
    const HeapZone saved = HeapZoneGetCurrent();
    HeapZoneSetCurrent(HeapZoneGetSystem());
    // FreeIn puts back the zone it found, so the system zone is still current for the allocation
    // that follows.
    const Size systemBefore = FreeIn(HeapZone::System);
    Handle shared = HandleAllocClear(64);
    HeapZoneSetCurrent(saved);
    EXPECT_EQ(HeapZoneGetCurrent(), HeapZone::Application);
    EXPECT_EQ(FreeIn(HeapZone::System), systemBefore - 64);
    // Freed with the application zone current, the block still gives its 64 bytes back to the
    // system zone.
    HandleFree(shared);
    EXPECT_EQ(FreeIn(HeapZone::System), systemBefore);
}

TEST_F(MemoryZones, FreeSpaceAcceptsMissingOutputs) {
    Size free = 0;
    // Both outputs are optional, together or singly, and leaving them out is not an error.
    HeapZoneFreeSpace(nullptr, nullptr);
    EXPECT_EQ(MemLastError(), noErr);
    HeapZoneFreeSpace(&free, nullptr);
    EXPECT_EQ(free, host::kDefaultZoneBudget);
}

using MemoryFixedBlocks = MemoryTest;

TEST_F(MemoryFixedBlocks, AllocateAndSize) {
    Ptr p = PtrAlloc(30);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PtrGetSize(p), 30);
    Ptr c = PtrAllocClear(30);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(c), static_cast<uint8_t*>(c) + 30),
              std::vector<uint8_t>(30, 0));
    Ptr s = PtrAllocClearSystem(12);
    ASSERT_NE(s, nullptr);
    // Index 11 is the last of the 12 bytes, so the clearing reaches the end of the block.
    EXPECT_EQ(static_cast<uint8_t*>(s)[11], 0);
    // A length of 0 still gives a real block with an address, which must be freed like the others.
    Ptr zero = PtrAlloc(0);
    EXPECT_NE(zero, nullptr);
    EXPECT_EQ(PtrGetSize(zero), 0);
    PtrFree(p);
    PtrFree(c);
    PtrFree(s);
    PtrFree(zero);
    EXPECT_EQ(MemLastError(), noErr);
}

// The caller holds the address of a fixed block itself, so the block cannot be moved to grow. It
// can grow only within the bytes it was allocated with.
TEST_F(MemoryFixedBlocks, SetSizeWorksInPlaceOnly) {
    auto* p = static_cast<uint8_t*>(PtrAlloc(20));
    for (int i = 0; i < 20; ++i) p[i] = static_cast<uint8_t>(i);
    PtrSetSize(p, 5);
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_EQ(PtrGetSize(p), 5);
    PtrSetSize(p, 20);   // back within the capacity
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_EQ(PtrGetSize(p), 20);
    // Only the first 5 bytes are sure to have kept their values, as the rest were given up by the
    // shrink.
    EXPECT_TRUE(HoldsCounting(p, 5));
    // One byte over the capacity of 20 fails and leaves the size alone. Shrinking to 0, by
    // contrast, is allowed.
    PtrSetSize(p, 21);
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    EXPECT_EQ(PtrGetSize(p), 20);
    PtrSetSize(p, 0);
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_EQ(PtrGetSize(p), 0);
    PtrFree(p);
}

TEST_F(MemoryFixedBlocks, CallocZeroesAndRefusesOverflow) {
    auto* p = static_cast<uint8_t*>(MemCalloc(7, 9));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 63), std::vector<uint8_t>(63, 0));
    MemFree(p);
    EXPECT_EQ(MemLastError(), noErr);

    // With a 64-bit size_t this is 2^63 + 1, and twice that wraps around to 2. An unchecked
    // product would hand out a 2-byte block for a huge request.
    const size_t huge = SIZE_MAX / 2 + 2;
    EXPECT_EQ(MemCalloc(huge, 2), nullptr);   // wraps around in size_t
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);
    // The product is 2^32, which fits a 64-bit size_t but not a signed 32-bit size, so it needs a
    // check of its own beside the one for wrapping.
    EXPECT_EQ(MemCalloc(65536, 65536), nullptr);   // beyond any block size
    EXPECT_EQ(MemLastError(), ErrOutOfMemory);

    // No elements still give a live block, which has to go back through MemFree.
    void* none = MemCalloc(0, 16);
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(MemLastError(), noErr);
    MemFree(none);
}

// Data handed over by address alone is bounded by the live block that holds
// it: a fixed block or the bytes a handle holds now.
TEST_F(MemoryFixedBlocks, BytesFromAnAddressRunToTheEndOfItsBlock) {
    auto* p = static_cast<uint8_t*>(PtrAlloc(30));
    EXPECT_EQ(MemBytesFromAddress(p), 30);
    EXPECT_EQ(MemLastError(), noErr);
    // The answer is the distance to the end of the block: 30 - 29 = 1. The address just past the
    // end no longer belongs to the block and gives 0 with ErrBadPointer.
    EXPECT_EQ(MemBytesFromAddress(p + 29), 1);
    EXPECT_EQ(MemBytesFromAddress(p + 30), 0);
    EXPECT_EQ(MemLastError(), ErrBadPointer);
    Handle h = HandleAlloc(12);
    EXPECT_EQ(MemBytesFromAddress(*h + 4), 8);
    EXPECT_EQ(MemLastError(), noErr);
    HandleSetSize(h, 6);
    // For a handle the current size counts, not the capacity: after the shrink 6 - 4 = 2 bytes are
    // left, although the block was made with 12.
    EXPECT_EQ(MemBytesFromAddress(*h + 4), 2);
    EXPECT_EQ(MemBytesFromAddress(*h + 6), 0);
    EXPECT_EQ(MemLastError(), ErrBadPointer);
    uint8_t own[4] = {};
    // A local array is not a block of the memory services, so its real length is unknown to them
    // and the answer is 0 with an error.
    EXPECT_EQ(MemBytesFromAddress(own), 0);
    EXPECT_EQ(MemLastError(), ErrBadPointer);
    EXPECT_EQ(MemBytesFromAddress(nullptr), 0);
    EXPECT_EQ(MemLastError(), ErrBadPointer);
    PtrFree(p);
    HandleFree(h);
}

using MemoryMisuse = MemoryTest;

// Handles the memory services did not hand out, or already took back, are
// refused and never read or written.
TEST_F(MemoryMisuse, ForeignAndFreedHandlesAnswerTheErrorUntouched) {
    uint8_t lent[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t* master = lent;
    // It has the shape of a handle, a pointer to a pointer to bytes, so only a lookup among the
    // handles given out can tell it from a real one.
    const Handle fake = &master;   // built from a pointer of our own
    // The good handle is allocated after this one is freed. If the slot were reused at once, freed
    // would name a live handle and the refusals would not happen.
    Handle freed = HandleAlloc(8);
    HandleFree(freed);
    Ptr block = PtrAlloc(16);
    const Handle blockAsHandle = static_cast<Handle>(block);
    Handle good = Counting(4);

    const uint8_t bytes[2] = {0, 0};
    OSErr err = 0;
    struct Call {
        const char* name;
        std::function<OSErr(Handle)> call;
    };
    const std::vector<Call> calls = {
        {"HandleFree", [](Handle h) { HandleFree(h); return MemLastError(); }},
        {"HandleGetSize", [](Handle h) { EXPECT_EQ(HandleGetSize(h), 0); return MemLastError(); }},
        {"HandleSetSize", [](Handle h) { HandleSetSize(h, 100); return MemLastError(); }},
        {"HandleLock", [](Handle h) { HandleLock(h); return MemLastError(); }},
        {"HandleLockHigh", [](Handle h) { HandleLockHigh(h); return MemLastError(); }},
        {"HandleUnlock", [](Handle h) { HandleUnlock(h); return MemLastError(); }},
        {"HandleMoveHigh", [](Handle h) { HandleMoveHigh(h); return MemLastError(); }},
        {"HandleGetState", [](Handle h) { EXPECT_EQ(HandleGetState(h), 0); return MemLastError(); }},
        {"HandleSetState", [](Handle h) { HandleSetState(h, kHandleStateLocked); return MemLastError(); }},
        {"HandleMakePurgeable", [](Handle h) { HandleMakePurgeable(h); return MemLastError(); }},
        {"HandleAppendBytes", [&](Handle h) { return HandleAppendBytes(bytes, h, 2); }},
        {"HandleAppendHandle into", [&](Handle h) { return HandleAppendHandle(good, h); }},
        {"HandleAppendHandle from", [&](Handle h) { return HandleAppendHandle(h, good); }},
        {"HandleDuplicateInPlace", [](Handle h) {
             // Works on a copy of the handle, so that an unwanted change of the variable can be
             // seen against h.
             Handle inOut = h;
             const OSErr e = HandleDuplicateInPlace(&inOut);
             EXPECT_EQ(inOut, h);
             return e;
         }},
        {"TempHandleFree", [&](Handle h) { TempHandleFree(h, &err); return err; }},
        {"TempHandleLock", [&](Handle h) { TempHandleLock(h, &err); return err; }},
        {"TempHandleUnlock", [&](Handle h) { TempHandleUnlock(h, &err); return err; }},
    };
    const std::vector<std::pair<const char*, Handle>> badHandles = {
        {"fake", fake},
        {"freed", freed},
        {"fixed block", blockAsHandle},
        {"stray", reinterpret_cast<Handle>(uintptr_t{0x40})},
    };
    for (const auto& [kind, bad] : badHandles) {
        for (const Call& c : calls) {
            SCOPED_TRACE(std::string(kind) + " " + c.name);
            // Each bad handle goes through the full list of calls, including the frees and the
            // resizes, and gets the same error from all of them, both as the answer and as the
            // last error.
            EXPECT_EQ(c.call(bad), ErrBadHandle);
            EXPECT_EQ(MemLastError(), ErrBadHandle);
        }
    }
    // The lent bytes and the pointer to them are unchanged, so the calls wrote nothing through the
    // fake handle.
    EXPECT_EQ(master, lent);
    EXPECT_EQ(std::vector<uint8_t>(lent, lent + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(PtrGetSize(block), 16);
    // The good handle took part in the refused appends, both as source and as destination, and
    // must still hold its own 4 bytes only.
    EXPECT_EQ(HandleGetSize(good), 4);
    EXPECT_TRUE(HoldsCounting(*good, 4));
    PtrFree(block);
    HandleFree(good);
}

TEST_F(MemoryMisuse, ForeignAndFreedFixedBlocksAnswerTheErrorUntouched) {
    uint8_t local[16] = {};
    auto* p = static_cast<uint8_t*>(PtrAlloc(16));
    auto* c = static_cast<uint8_t*>(MemCalloc(4, 4));
    Ptr freed = PtrAlloc(4);
    PtrFree(freed);
    Handle h = HandleAlloc(4);
    // Taken after the early free, so the count covers just the two live blocks on top of what was
    // there before.
    const int pointers = host::LivePointerCount();

    // Fixed blocks are known by their start address, so p + 1 is refused although it lies inside a
    // live block. Blocks from MemCalloc are a separate family that the Ptr calls do not accept.
    const std::vector<std::pair<const char*, void*>> badBlocks = {
        {"local array", local}, {"interior", p + 1}, {"freed", freed}, {"handle", h}, {"MemCalloc block", c}};
    for (const auto& [kind, bad] : badBlocks) {
        SCOPED_TRACE(kind);
        PtrFree(bad);
        EXPECT_EQ(MemLastError(), ErrBadPointer);
        EXPECT_EQ(PtrGetSize(bad), 0);
        EXPECT_EQ(MemLastError(), ErrBadPointer);
        PtrSetSize(bad, 1);
        EXPECT_EQ(MemLastError(), ErrBadPointer);
    }
    // The separation holds the other way round too, and the refused free leaves p alive with its
    // 16 bytes.
    MemFree(p);   // a PtrAlloc block is not MemFree's
    EXPECT_EQ(MemLastError(), ErrBadPointer);
    MemFree(local);
    EXPECT_EQ(MemLastError(), ErrBadPointer);
    EXPECT_EQ(host::LivePointerCount(), pointers);
    EXPECT_EQ(PtrGetSize(p), 16);

    PtrFree(p);
    // A second free is answered with an error instead of damaging the heap. The same is checked
    // below for MemFree and HandleFree, the latter with ErrBadHandle.
    PtrFree(p);   // twice
    EXPECT_EQ(MemLastError(), ErrBadPointer);
    MemFree(c);
    EXPECT_EQ(MemLastError(), noErr);
    MemFree(c);
    EXPECT_EQ(MemLastError(), ErrBadPointer);
    HandleFree(h);
    HandleFree(h);   // twice
    EXPECT_EQ(MemLastError(), ErrBadHandle);
}

using MemoryByteMoves = MemoryTest;

TEST_F(MemoryByteMoves, OverlappingMovesInBothDirections) {
    struct Case {
        const char* name;
        // The source comes first and the destination second, the reverse of memcpy and memmove.
        void (*move)(const void*, void*, Size);
    };
    for (const Case& c : {Case{"BytesMove", BytesMove}, Case{"BytesMoveData", BytesMoveData}}) {
        SCOPED_TRACE(c.name);
        uint8_t forward[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The 6 bytes from 0 go to 3, so the two ranges share 3, 4 and 5. A plain copy from the
        // front would overwrite those before reading them and repeat 0, 1, 2 in place of 3, 4, 5.
        c.move(forward, forward + 3, 6);
        EXPECT_EQ(std::vector<uint8_t>(forward, forward + 10),
                  (std::vector<uint8_t>{0, 1, 2, 0, 1, 2, 3, 4, 5, 9}));
        uint8_t backward[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The opposite direction, where copying from the back would do the damage. Both cases
        // together rule out a fixed copying order.
        c.move(backward + 3, backward, 6);
        EXPECT_EQ(std::vector<uint8_t>(backward, backward + 10),
                  (std::vector<uint8_t>{3, 4, 5, 6, 7, 8, 6, 7, 8, 9}));
        EXPECT_EQ(MemLastError(), noErr);
    }
}

TEST_F(MemoryByteMoves, NothingOrLessDoesNothing) {
    uint8_t a[4] = {1, 2, 3, 4};
    uint8_t b[4] = {5, 6, 7, 8};
    BytesMove(a, b, 0);
    // A count below zero is treated as nothing to do, not as an error, unlike the negative sizes
    // given to the allocating calls.
    BytesMove(a, b, -3);
    BytesMoveData(a, b, -1);
    EXPECT_EQ(MemLastError(), noErr);
    // Missing buffers are accepted when there is nothing to move.
    BytesMove(nullptr, nullptr, 0);
    EXPECT_EQ(MemLastError(), noErr);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{5, 6, 7, 8}));
}

TEST_F(MemoryByteMoves, MissingBufferIsRefused) {
    uint8_t a[4] = {1, 2, 3, 4};
    // With bytes to move, a null source or a null destination is a bad parameter, and the other
    // buffer is left as it was.
    BytesMove(nullptr, a, 4);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    BytesMoveData(a, nullptr, 4);
    EXPECT_EQ(MemLastError(), ErrBadParameter);
    EXPECT_EQ(a[0], 1);
}

}  // namespace
