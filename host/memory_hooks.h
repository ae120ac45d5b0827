// Test hooks of the memory services: failure injection, purge, zone budgets
// and counts of what is alive. For tests and tools; the component library
// never calls these.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace host {

inline constexpr Size kDefaultZoneBudget = Size{1} << 30;   // 1 GiB per zone

// Failure injection. Every allocation and every growth of a block (handle
// growth, append, re-growth after a purge, fixed-block growth in place)
// counts; a failed one answers -108 and leaves everything as it was.
void FailNthAllocation(int n);              // 1 = the next one; once; <= 0 cancels
void FailAllocationsAbove(Size limit);      // blocks larger than limit; < 0 cancels
void FailAllocationsInZone(HeapZone zone);  // HeapZone::None cancels
void ClearAllocationFailures();

// Empties every unlocked purgeable handle (*h = nullptr, size 0); answers how
// many were emptied.
int PurgeAll();

// A zone refuses allocations beyond its budget (default kDefaultZoneBudget).
void SetZoneBudget(HeapZone zone, Size budget);
Size ZoneBudget(HeapZone zone);

// Clears the injections, restores the default budgets and makes the
// application zone current. Live blocks stay.
void ResetMemoryHooks();

int LiveHandleCount();
int LivePointerCount();   // fixed blocks: PtrAlloc* and MemCalloc
int64_t LiveBytes();      // bytes held by live handles and fixed blocks

// Sets one failure injection for the life of the scope and clears all
// injections when it ends.
class AllocationFailureScope {
public:
    static AllocationFailureScope Nth(int n) {
        FailNthAllocation(n);
        return AllocationFailureScope();
    }
    static AllocationFailureScope Above(Size limit) {
        FailAllocationsAbove(limit);
        return AllocationFailureScope();
    }
    static AllocationFailureScope InZone(HeapZone zone) {
        FailAllocationsInZone(zone);
        return AllocationFailureScope();
    }
    AllocationFailureScope(const AllocationFailureScope&) = delete;
    AllocationFailureScope& operator=(const AllocationFailureScope&) = delete;
    ~AllocationFailureScope() { ClearAllocationFailures(); }

private:
    AllocationFailureScope() = default;
};

// Sets a zone's budget for the life of the scope, then restores the old one.
class ZoneBudgetScope {
public:
    ZoneBudgetScope(HeapZone zone, Size budget) : zone_(zone), previous_(ZoneBudget(zone)) {
        SetZoneBudget(zone, budget);
    }
    ZoneBudgetScope(const ZoneBudgetScope&) = delete;
    ZoneBudgetScope& operator=(const ZoneBudgetScope&) = delete;
    ~ZoneBudgetScope() { SetZoneBudget(zone_, previous_); }

private:
    HeapZone zone_;
    Size previous_;
};

}  // namespace host
