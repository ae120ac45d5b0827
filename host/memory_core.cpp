// Memory services: shared state, the last error, heap zones, failure
// injection, raw blocks, byte moves and the test hooks.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "host/memory_hooks.h"
#include "host/memory_internal.h"

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#ifndef ASAN_POISON_MEMORY_REGION
// Without the sanitizer header both macros only evaluate their arguments, so hiding and showing
// memory has no effect.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace host::detail {

MemoryState& State() {
    // Built in place and never destroyed, so that blocks freed by other
    // objects' destructors at exit still find their registry.
    alignas(MemoryState) static unsigned char storage[sizeof(MemoryState)];
    // The initialiser runs once, on the first call. Each zone gets its budget here, before a
    // caller can ask for memory.
    static MemoryState* state = [] {
        auto* s = new (storage) MemoryState();
        for (int64_t& b : s->budget) b = host::kDefaultZoneBudget;
        return s;
    }();
    return *state;
}

// Hands the code back so that a caller can record and return it in one statement.
OSErr SetError(OSErr err) {
    State().lastError = err;
    return err;
}

bool IsZone(HeapZone zone) {
    switch (zone) {
    case HeapZone::Application:
    case HeapZone::System:
    case HeapZone::Main:
    case HeapZone::Temporary:
        return true;
    case HeapZone::None:
        break;
    }
    return false;
}

// None or a stray value falls back to entry 0 instead of being used as an index.
int ZoneIndex(HeapZone zone) { return IsZone(zone) ? static_cast<int>(zone) : 0; }

static int64_t FreeBytes(HeapZone zone) {
    const MemoryState& s = State();
    const int i = ZoneIndex(zone);
    const int64_t free = s.budget[i] - s.used[i];
    // Use can exceed a budget lowered later: budget 100 with 150 used gives 0, not -50, so a
    // request with no extra use still passes.
    return free > 0 ? free : 0;
}

// Only decides; the caller charges the zone through AddUse once it has the block. `size` is the
// whole new block and `extraUse` the net change: moving a handle from capacity 100 to 160 passes
// 160 and 60.
bool MayAllocate(HeapZone zone, Size size, int64_t extraUse) {
    MemoryState& s = State();
    bool refuse = false;
    // Counts down on every request, even one refused for another reason. With 3, two requests pass
    // this test, the third is refused, and the resulting 0 switches it off.
    if (s.failNth > 0 && --s.failNth == 0) refuse = true;
    if (s.failAbove != kNoSizeLimit && size > s.failAbove) refuse = true;
    if (s.failZone != HeapZone::None && zone == s.failZone) refuse = true;
    if (extraUse > FreeBytes(zone)) refuse = true;
    return !refuse;
}

// Releases pass a negative amount, which must match the capacity charged to that zone earlier, or
// the totals drift.
void AddUse(HeapZone zone, int64_t bytes) { State().used[ZoneIndex(zone)] += bytes; }

// malloc(0) may return null, which would look like a failure; one real byte keeps an empty block
// distinct from an emptied handle.
static size_t PhysicalSize(Size capacity) { return capacity > 0 ? static_cast<size_t>(capacity) : 1; }

uint8_t* RawAllocate(Size capacity) {
    auto* bytes = static_cast<uint8_t*>(std::malloc(PhysicalSize(capacity)));
    if (bytes != nullptr && capacity == 0) HideSlack(bytes, 0, 0);
    return bytes;
}

// `capacity` must be the one allocated, since it sets how much is overwritten. Hidden slack is
// shown first, or the memset itself would be reported.
void RawRelease(uint8_t* bytes, Size capacity) {
    if (bytes == nullptr) return;
    const size_t physical = PhysicalSize(capacity);
    ASAN_UNPOISON_MEMORY_REGION(bytes, physical);
    std::memset(bytes, kFreedByte, physical);
    std::free(bytes);
}

// With size 10 and capacity 16, the last 6 bytes become unreadable under the sanitizer.
void HideSlack(uint8_t* bytes, Size size, Size capacity) {
    const size_t physical = PhysicalSize(capacity);
    const size_t from = static_cast<size_t>(size);
    if (bytes != nullptr && from < physical) ASAN_POISON_MEMORY_REGION(bytes + from, physical - from);
}

void ShowRange(uint8_t* bytes, Size from, Size to) {
    if (bytes != nullptr && to > from) ASAN_UNPOISON_MEMORY_REGION(bytes + from, static_cast<size_t>(to - from));
}

void HideRegion(void* start, size_t length) { ASAN_POISON_MEMORY_REGION(start, length); }

void ShowRegion(void* start, size_t length) { ASAN_UNPOISON_MEMORY_REGION(start, length); }

}  // namespace host::detail

using namespace host::detail;

OSErr MemLastError() { return State().lastError; }

// Answers the bytes from the address to the end of its block: 10 into a block of 40 gives 30. A
// hit is at least 1, so 0 always means not found.
Size MemBytesFromAddress(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    auto within = [at](const void* start, Size size) -> Size {
        const auto begin = reinterpret_cast<uintptr_t>(start);
        // The order matters: `at < begin` is ruled out before the unsigned subtraction could wrap.
        if (start == nullptr || size <= 0 || at < begin || at - begin >= static_cast<uintptr_t>(size)) return -1;
        return size - static_cast<Size>(at - begin);
    };
    if (address != nullptr) {
        for (const auto& [start, block] : State().blocks) {
            if (const Size left = within(start, block.size); left >= 0) {
                SetError(noErr);
                return left;
            }
        }
        for (const HandleRecord* record : State().handles) {
            if (const Size left = within(record->bytes, record->size); left >= 0) {
                SetError(noErr);
                return left;
            }
        }
    }
    SetError(ErrBadPointer);
    return 0;
}

HeapZone HeapZoneGetCurrent() {
    SetError(noErr);
    return State().current;
}

void HeapZoneSetCurrent(HeapZone zone) {
    if (!IsZone(zone)) {
        SetError(ErrBadParameter);
        return;
    }
    // Affects later allocations only; existing handles keep the zone in their record.
    State().current = zone;
    SetError(noErr);
}

HeapZone HeapZoneGetSystem() {
    SetError(noErr);
    return HeapZone::System;
}

HeapZone HeapZoneGetMain() {
    SetError(noErr);
    return HeapZone::Main;
}

void HeapZoneFreeSpace(Size* totalFree, Size* largestBlock) {
    // No fragmentation is modelled: the largest block is all that is free.
    int64_t free = FreeBytes(State().current);
    // Budgets are summed in 64 bits, so the result is capped before narrowing to Size.
    if (free > std::numeric_limits<Size>::max()) free = std::numeric_limits<Size>::max();
    if (totalFree != nullptr) *totalFree = static_cast<Size>(free);
    if (largestBlock != nullptr) *largestBlock = static_cast<Size>(free);
    SetError(noErr);
}

void BytesMove(const void* source, void* destination, Size count) {
    // Tested before the pointers, so an empty move succeeds even with null ones, and a negative
    // count never becomes a huge size_t.
    if (count <= 0) {
        SetError(noErr);
        return;
    }
    if (source == nullptr || destination == nullptr) {
        SetError(ErrBadParameter);
        return;
    }
    std::memmove(destination, source, static_cast<size_t>(count));
    SetError(noErr);
}

void BytesMoveData(const void* source, void* destination, Size count) { BytesMove(source, destination, count); }

namespace host {

void FailNthAllocation(int n) { State().failNth = n > 0 ? n : 0; }

// A limit of 0 still lets empty blocks through; a negative one lifts the limit.
void FailAllocationsAbove(Size limit) { State().failAbove = limit >= 0 ? limit : kNoSizeLimit; }

void FailAllocationsInZone(HeapZone zone) { State().failZone = IsZone(zone) ? zone : HeapZone::None; }

void ClearAllocationFailures() {
    MemoryState& s = State();
    s.failNth = 0;
    s.failAbove = kNoSizeLimit;
    s.failZone = HeapZone::None;
}

void SetZoneBudget(HeapZone zone, Size budget) {
    if (IsZone(zone)) State().budget[ZoneIndex(zone)] = budget > 0 ? budget : 0;
}

Size ZoneBudget(HeapZone zone) {
    return IsZone(zone) ? static_cast<Size>(State().budget[ZoneIndex(zone)]) : 0;
}

// Use counts stay, because live blocks are still charged to their zones.
void ResetMemoryHooks() {
    ClearAllocationFailures();
    MemoryState& s = State();
    for (int64_t& b : s.budget) b = kDefaultZoneBudget;
    s.current = HeapZone::Application;
}

int LiveHandleCount() { return static_cast<int>(State().handles.size()); }

int LivePointerCount() { return static_cast<int>(State().blocks.size()); }

// Sums capacities, not sizes: a handle shrunk from 100 to 10 still counts 100.
int64_t LiveBytes() {
    int64_t total = 0;
    for (int64_t u : State().used) total += u;
    return total;
}

}  // namespace host
