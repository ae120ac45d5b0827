// Memory services: fixed blocks (PtrAlloc family and MemCalloc).
//
// A fixed block never moves: PtrSetSize shrinks in place and grows only
// within the capacity the block was allocated with. Blocks are known by
// address in a registry, so a foreign or freed pointer answers ErrBadPointer
// and is never touched.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/memory_internal.h"

using namespace host::detail;

namespace {

// Answers nullptr for null and for an address the registry does not hold, without reading through
// p. It does not look at the block's kind, so callers compare that themselves. The record pointer
// stays good until the entry is erased.
BlockRecord* Find(const void* p) {
    if (p == nullptr) return nullptr;
    auto& blocks = State().blocks;
    auto it = blocks.find(p);
    return it != blocks.end() ? &it->second : nullptr;
}

// Shared by the four PtrAlloc calls and MemCalloc. Size and capacity start equal. A failure sets
// the error and returns nullptr.
void* NewBlock(Size size, HeapZone zone, bool clear, BlockKind kind) {
    if (size < 0) {
        SetError(ErrBadParameter);
        return nullptr;
    }
    if (!MayAllocate(zone, size, size)) {
        SetError(ErrOutOfMemory);
        return nullptr;
    }
    uint8_t* bytes = RawAllocate(size);
    bool registered = false;
    if (bytes != nullptr) {
        try {
            registered = State().blocks.emplace(bytes, BlockRecord{size, size, zone, kind}).second;
        } catch (...) {
            registered = false;
        }
    }
    // The zone's use is charged only further down, so this path has no charge to undo.
    if (!registered) {
        RawRelease(bytes, size);
        SetError(ErrOutOfMemory);
        return nullptr;
    }
    std::memset(bytes, clear ? 0 : kFreshByte, static_cast<size_t>(size));
    AddUse(zone, size);
    SetError(noErr);
    return bytes;
}

void FreeBlock(void* p, BlockKind kind) {
    if (p == nullptr) {
        SetError(noErr);
        return;
    }
    BlockRecord* r = Find(p);
    // The kind must match too: a MemCalloc block given to PtrFree answers ErrBadPointer and stays
    // live.
    if (r == nullptr || r->kind != kind) {
        SetError(ErrBadPointer);
        return;
    }
    // The zone gets back the capacity, not the current size: a block allocated with 100 bytes and
    // shrunk to 40 still returns 100. The entry is erased last because r points into it.
    AddUse(r->zone, -int64_t{r->capacity});
    RawRelease(static_cast<uint8_t*>(p), r->capacity);
    State().blocks.erase(p);
    SetError(noErr);
}

}  // namespace

Ptr PtrAlloc(Size size) { return NewBlock(size, State().current, false, BlockKind::Pointer); }

Ptr PtrAllocClear(Size size) { return NewBlock(size, State().current, true, BlockKind::Pointer); }

Ptr PtrAllocSystem(Size size) { return NewBlock(size, HeapZone::System, false, BlockKind::Pointer); }

Ptr PtrAllocClearSystem(Size size) { return NewBlock(size, HeapZone::System, true, BlockKind::Pointer); }

void PtrFree(Ptr p) { FreeBlock(p, BlockKind::Pointer); }

Size PtrGetSize(Ptr p) {
    const BlockRecord* r = Find(p);
    if (r == nullptr || r->kind != BlockKind::Pointer) {
        SetError(ErrBadPointer);
        return 0;
    }
    SetError(noErr);
    return r->size;
}

void PtrSetSize(Ptr p, Size size) {
    BlockRecord* r = Find(p);
    if (r == nullptr || r->kind != BlockKind::Pointer) {
        SetError(ErrBadPointer);
        return;
    }
    if (size < 0) {
        SetError(ErrBadParameter);
        return;
    }
    auto* bytes = static_cast<uint8_t*>(p);
    if (size > r->size) {
        // The extra use is 0 because the whole capacity was charged at allocation. A block of 100
        // bytes shrunk to 40 may grow to 80, while 101 answers ErrOutOfMemory.
        if (size > r->capacity || !MayAllocate(r->zone, size, 0)) {
            SetError(ErrOutOfMemory);
            return;
        }
        // The bytes past the old size may be hidden from the address sanitizer, so they are shown
        // before the fill writes to them.
        ShowRange(bytes, r->size, size);
        std::memset(bytes + r->size, kFreshByte, static_cast<size_t>(size - r->size));
    } else {
        HideSlack(bytes, size, r->capacity);
    }
    r->size = size;
    SetError(noErr);
}

void* MemCalloc(size_t count, size_t size) {
    const size_t limit = static_cast<size_t>(std::numeric_limits<Size>::max());
    // Dividing avoids computing a product that could wrap, and keeps the cast to Size in range. A
    // size of 0 skips the division.
    if (size != 0 && count > limit / size) {
        SetError(ErrOutOfMemory);
        return nullptr;
    }
    return NewBlock(static_cast<Size>(count * size), State().current, true, BlockKind::Calloc);
}

void MemFree(void* p) { FreeBlock(p, BlockKind::Calloc); }
