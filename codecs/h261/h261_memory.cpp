// Each block carries an 8-byte header in front of what the caller gets: the
// temporary handle it lives in, or 0 for a fixed block.
#include "codecs/h261/h261_memory.h"

#include <cstring>

namespace h261 {
namespace {

constexpr Size kHeaderSize = 8;
// The handle is copied into the header, so it has to fit there.
static_assert(sizeof(Handle) <= kHeaderSize);

void* Finish(void* raw, Handle temporary) {
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &temporary, sizeof temporary);
    return static_cast<uint8_t*>(raw) + kHeaderSize;
}

void* FromHeap(Size total, bool clear, bool system) {
    if (system) return clear ? PtrAllocClearSystem(total) : PtrAllocSystem(total);
    return clear ? PtrAllocClear(total) : PtrAlloc(total);
}

void* FromTemporary(Size total, bool clear) {
    OSErr err = 0;
    Handle h = TempHandleAlloc(total, &err);
    if (h == nullptr || err != 0) return nullptr;
    // The caller gets a plain pointer into the handle's block, so the block must stay locked, and
    // thus unmoved, until H261MemFree.
    TempHandleLock(h, &err);
    if (err != 0) {
        TempHandleFree(h, &err);
        return nullptr;
    }
    // Clearing comes before Finish, because it covers the header too and would otherwise wipe the
    // stored handle.
    if (clear) std::memset(*h, 0, static_cast<size_t>(total));
    return Finish(*h, h);
}

void* Allocate(Size size, bool clear) {
    // The upper bound keeps the header's 8 bytes from overflowing the 32-bit total.
    if (size < 0 || size > 0x7FFFFFFF - kHeaderSize) {
        // Let the memory services report the bad size.
        return PtrAlloc(-1);
    }
    Size total = size + kHeaderSize;
    // A QCIF luma plane, 25344 + 8 = 25352 bytes, tries the current heap first; a CIF luma plane,
    // 101376 + 8 = 101384 bytes, tries temporary memory first.
    if (total < kLargeBlockSize) {
        if (void* p = FromHeap(total, clear, false)) return Finish(p, nullptr);
        if (void* p = FromHeap(total, clear, true)) return Finish(p, nullptr);
        return FromTemporary(total, clear);
    }
    if (void* p = FromTemporary(total, clear)) return p;
    if (void* p = FromHeap(total, clear, false)) return Finish(p, nullptr);
    if (void* p = FromHeap(total, clear, true)) return Finish(p, nullptr);
    return nullptr;
}

}  // namespace

void* H261MemAlloc(Size size) { return Allocate(size, false); }
void* H261MemAllocClear(Size size) { return Allocate(size, true); }

OSErr H261MemFree(void* block) {
    if (block == nullptr) return 0;
    uint8_t* raw = static_cast<uint8_t*>(block) - kHeaderSize;
    Handle temporary = nullptr;
    // The handle is copied out before anything is released, since it is stored inside the very
    // block being freed.
    std::memcpy(&temporary, raw, sizeof temporary);
    if (temporary == nullptr) {
        PtrFree(raw);
        return MemLastError();
    }
    OSErr err = 0;
    TempHandleUnlock(temporary, &err);
    TempHandleFree(temporary, &err);
    return err;
}

// These blocks carry no header, so they must be released with H261SysFree; H261MemFree would step
// back 8 bytes and read a handle that was never written.
void* H261SysAllocClear(Size size) { return PtrAllocClearSystem(size); }
void H261SysFree(void* block) { PtrFree(block); }

}  // namespace h261
