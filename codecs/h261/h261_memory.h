// The decoder's allocator. Ordinary blocks try the current heap, the system
// heap and temporary memory in an order that depends on their size; the
// tables that all instances share live in the system heap only.
//
// Every function reports failure by answering null; the caller reads
// MemLastError() right after the call, as after any framework allocation.
#pragma once

#include "platform/memory.h"

namespace h261 {

// Blocks from this size on (header included) try temporary memory first.
inline constexpr Size kLargeBlockSize = 32728;

void* H261MemAlloc(Size size);
void* H261MemAllocClear(Size size);
// Frees a block of H261MemAlloc / H261MemAllocClear (null is accepted) and
// answers the memory error of the free.
OSErr H261MemFree(void* block);

void* H261SysAllocClear(Size size);
void H261SysFree(void* block);

}  // namespace h261
