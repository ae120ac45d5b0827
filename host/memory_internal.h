// Shared state of the memory services: the registries of live blocks, the
// zones' budgets and use, the failure injections and the last error. Only
// the host/memory_*.cpp files include this.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "platform/memory.h"

namespace host::detail {

// A relocatable block. A Handle is the address of `bytes` (the master
// pointer), the record's first member, so the record itself is the slot.
struct HandleRecord {
    uint8_t* bytes;    // nullptr when emptied by a purge
    Size size;         // logical size
    Size capacity;     // what the block can hold without moving
    HeapZone zone;
    uint8_t state;     // lock and purgeable bits
};

enum class BlockKind : uint8_t { Pointer, Calloc };

// A fixed block; the registry is keyed by its address.
struct BlockRecord {
    Size size;
    Size capacity;
    HeapZone zone;
    BlockKind kind;
};

inline constexpr int kZoneCount = 5;   // indexed by the HeapZone value
inline constexpr Size kNoSizeLimit = -1;

struct MemoryState {
    std::unordered_set<const HandleRecord*> handles;
    // Slots of freed handles, poisoned and kept a while so that a stale
    // handle is not at once the address of a new one.
    std::deque<HandleRecord*> retiredSlots;
    std::unordered_map<const void*, BlockRecord> blocks;
    OSErr lastError = 0;
    HeapZone current = HeapZone::Application;
    int64_t budget[kZoneCount] = {};
    int64_t used[kZoneCount] = {};
    int failNth = 0;                 // 0 = off; else allocations left until the failing one
    Size failAbove = kNoSizeLimit;   // fail allocations larger than this
    HeapZone failZone = HeapZone::None;
};

MemoryState& State();

// Records err as the last memory error and returns it.
OSErr SetError(OSErr err);

bool IsZone(HeapZone zone);
int ZoneIndex(HeapZone zone);

// Whether an allocation (or growth) to `size` bytes in `zone`, taking
// `extraUse` more bytes from the zone, may go ahead: the failure injections
// and the zone's budget decide. Counts the attempt for the n-th injection.
bool MayAllocate(HeapZone zone, Size size, int64_t extraUse);

void AddUse(HeapZone zone, int64_t bytes);

// Raw blocks. A block of capacity 0 still gets an address of its own, so a
// zero-length handle differs from an emptied one. Bytes past `size` are
// made unreadable under the address sanitizer.
uint8_t* RawAllocate(Size capacity);
void RawRelease(uint8_t* bytes, Size capacity);   // poisons, then frees
void HideSlack(uint8_t* bytes, Size size, Size capacity);
void ShowRange(uint8_t* bytes, Size from, Size to);
// Makes any memory unreadable (or readable again) under the address sanitizer.
void HideRegion(void* start, size_t length);
void ShowRegion(void* start, size_t length);

// Pattern for bytes nobody wrote yet, and for bytes given back.
inline constexpr uint8_t kFreshByte = 0xCB;
inline constexpr uint8_t kFreedByte = 0xDD;

}  // namespace host::detail
