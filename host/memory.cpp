// Memory services: relocatable blocks (handles).
//
// A handle is the address of a master-pointer slot; the bytes are a separate
// block. To flush out code that keeps `*h` across a resize, an unlocked
// handle moves to a new address on every growth and the old bytes are
// poisoned before they are freed. A locked handle grows only within its
// capacity. Nothing is read through a handle before the registry confirms it
// is one of ours, so foreign or stale handles answer ErrBadHandle untouched.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/memory_hooks.h"
#include "host/memory_internal.h"

using namespace host::detail;

namespace {

constexpr uint8_t kLockBit = 0x80;
constexpr uint8_t kPurgeableBit = 0x40;
constexpr size_t kRetiredSlotLimit = 4096;

Handle AsHandle(HandleRecord* record) { return &record->bytes; }

// The record behind h, or nullptr when h is not a live handle of ours.
HandleRecord* Find(Handle h) {
    if (h == nullptr) return nullptr;
    // The slot is the record's first member, so its address is the record's.
    auto* record = reinterpret_cast<HandleRecord*>(h);
    return State().handles.count(record) != 0 ? record : nullptr;
}

bool IsLocked(const HandleRecord* r) { return (r->state & kLockBit) != 0; }

void FillFresh(uint8_t* bytes, Size from, Size to) {
    if (to > from) std::memset(bytes + from, kFreshByte, static_cast<size_t>(to - from));
}

// A new registered handle: empty when withBytes is false, else `size` bytes
// (zeroed when clear). Sets MemLastError.
Handle NewHandle(Size size, HeapZone zone, bool clear, bool withBytes) {
    if (size < 0) {
        SetError(ErrBadParameter);
        return nullptr;
    }
    const Size capacity = withBytes ? size : 0;
    if (!MayAllocate(zone, capacity, capacity)) {
        SetError(ErrOutOfMemory);
        return nullptr;
    }
    auto* record = static_cast<HandleRecord*>(std::malloc(sizeof(HandleRecord)));
    uint8_t* bytes = withBytes ? RawAllocate(capacity) : nullptr;
    bool registered = false;
    if (record != nullptr && (bytes != nullptr || !withBytes)) {
        try {
            registered = State().handles.insert(record).second;
        } catch (...) {
            registered = false;
        }
    }
    if (!registered) {
        std::free(record);
        RawRelease(bytes, capacity);
        SetError(ErrOutOfMemory);
        return nullptr;
    }
    *record = HandleRecord{bytes, capacity, capacity, zone, 0};
    if (bytes != nullptr) {
        if (clear) {
            std::memset(bytes, 0, static_cast<size_t>(capacity));
        } else {
            FillFresh(bytes, 0, capacity);
        }
    }
    AddUse(zone, capacity);
    SetError(noErr);
    return AsHandle(record);
}

// A block given up by a growth, released once the caller has finished
// reading from it (an append may copy from the handle's own bytes).
struct Retired {
    uint8_t* bytes = nullptr;
    Size capacity = 0;
    ~Retired() { RawRelease(bytes, capacity); }
};

// Grows r to newSize (> its size, or any size when emptied), keeping the
// contents; the new bytes are unspecified. An unlocked handle moves; the
// old block goes to `retired`. Answers 0 or -108, with r unchanged on
// failure.
OSErr Grow(HandleRecord* r, Size newSize, Retired& retired) {
    if (r->bytes != nullptr && IsLocked(r)) {
        if (newSize > r->capacity || !MayAllocate(r->zone, newSize, 0)) return ErrOutOfMemory;
        ShowRange(r->bytes, r->size, newSize);
        FillFresh(r->bytes, r->size, newSize);
        r->size = newSize;
        return noErr;
    }
    const int64_t extraUse = int64_t{newSize} - r->capacity;
    if (!MayAllocate(r->zone, newSize, extraUse)) return ErrOutOfMemory;
    uint8_t* bytes = RawAllocate(newSize);
    if (bytes == nullptr) return ErrOutOfMemory;
    Size kept = 0;
    if (r->bytes != nullptr) {
        kept = r->size;
        if (kept > 0) std::memcpy(bytes, r->bytes, static_cast<size_t>(kept));
        retired.bytes = r->bytes;
        retired.capacity = r->capacity;
    }
    FillFresh(bytes, kept, newSize);
    AddUse(r->zone, extraUse);
    r->bytes = bytes;
    r->size = newSize;
    r->capacity = newSize;
    return noErr;
}

OSErr Append(HandleRecord* r, const void* source, Size count) {
    if (count < 0 || (source == nullptr && count > 0)) return ErrBadParameter;
    if (count == 0) return noErr;
    const int64_t newSize = int64_t{r->size} + count;
    if (newSize > std::numeric_limits<Size>::max()) return ErrOutOfMemory;
    Retired retired;
    const Size oldSize = r->size;
    const OSErr err = Grow(r, static_cast<Size>(newSize), retired);
    if (err == noErr) std::memmove(r->bytes + oldSize, source, static_cast<size_t>(count));
    return err;
}

void ReleaseHandle(HandleRecord* r) {
    MemoryState& s = State();
    s.handles.erase(r);
    AddUse(r->zone, -int64_t{r->capacity});
    RawRelease(r->bytes, r->capacity);
    std::memset(static_cast<void*>(r), kFreedByte, sizeof(HandleRecord));
    try {
        s.retiredSlots.push_back(r);
    } catch (...) {
        std::free(r);
        return;
    }
    HideRegion(r, sizeof(HandleRecord));
    if (s.retiredSlots.size() > kRetiredSlotLimit) {
        HandleRecord* oldest = s.retiredSlots.front();
        s.retiredSlots.pop_front();
        ShowRegion(oldest, sizeof(HandleRecord));
        std::free(oldest);
    }
}

}  // namespace

Handle HandleAlloc(Size size) { return NewHandle(size, State().current, false, true); }

Handle HandleAllocClear(Size size) { return NewHandle(size, State().current, true, true); }

Handle HandleAllocErr(Size size) { return HandleAlloc(size); }

void HandleFree(Handle h) {
    if (h == nullptr) {
        SetError(noErr);
        return;
    }
    HandleRecord* r = Find(h);
    if (r == nullptr) {
        SetError(ErrBadHandle);
        return;
    }
    ReleaseHandle(r);
    SetError(noErr);
}

Size HandleGetSize(Handle h) {
    const HandleRecord* r = Find(h);
    if (r == nullptr) {
        SetError(ErrBadHandle);
        return 0;
    }
    SetError(noErr);
    return r->size;
}

void HandleSetSize(Handle h, Size size) {
    HandleRecord* r = Find(h);
    if (r == nullptr) {
        SetError(ErrBadHandle);
        return;
    }
    if (size < 0) {
        SetError(ErrBadParameter);
        return;
    }
    if (r->bytes != nullptr && size <= r->size) {
        // Shrinking never moves; the freed tail stays part of the capacity.
        r->size = size;
        HideSlack(r->bytes, size, r->capacity);
        SetError(noErr);
        return;
    }
    Retired retired;
    SetError(Grow(r, size, retired));
}

void HandleLock(Handle h) {
    HandleRecord* r = Find(h);
    if (r == nullptr) {
        SetError(ErrBadHandle);
        return;
    }
    r->state |= kLockBit;
    SetError(noErr);
}

void HandleLockHigh(Handle h) { HandleLock(h); }

void HandleUnlock(Handle h) {
    HandleRecord* r = Find(h);
    if (r == nullptr) {
        SetError(ErrBadHandle);
        return;
    }
    r->state &= static_cast<uint8_t>(~kLockBit);
    SetError(noErr);
}

void HandleMoveHigh(Handle h) {
    HandleRecord* r = Find(h);
    if (r == nullptr) {
        SetError(ErrBadHandle);
        return;
    }
    SetError(noErr);
    // Moving is not a promise: a locked or emptied handle stays, and so does
    // one whose new block cannot be had. Neither budgets nor injections
    // apply, as the move takes no memory in the end.
    if (IsLocked(r) || r->bytes == nullptr) return;
    uint8_t* bytes = RawAllocate(r->capacity);
    if (bytes == nullptr) return;
    if (r->size > 0) std::memcpy(bytes, r->bytes, static_cast<size_t>(r->size));
    HideSlack(bytes, r->size, r->capacity);
    RawRelease(r->bytes, r->capacity);
    r->bytes = bytes;
}

int8_t HandleGetState(Handle h) {
    const HandleRecord* r = Find(h);
    if (r == nullptr) {
        SetError(ErrBadHandle);
        return 0;
    }
    SetError(noErr);
    return static_cast<int8_t>(r->state);
}

void HandleSetState(Handle h, int8_t state) {
    HandleRecord* r = Find(h);
    if (r == nullptr) {
        SetError(ErrBadHandle);
        return;
    }
    r->state = static_cast<uint8_t>(state) & (kLockBit | kPurgeableBit);
    SetError(noErr);
}

void HandleMakePurgeable(Handle h) {
    HandleRecord* r = Find(h);
    if (r == nullptr) {
        SetError(ErrBadHandle);
        return;
    }
    r->state |= kPurgeableBit;
    SetError(noErr);
}

OSErr HandleFromBytes(const void* source, Handle* out, Size count) {
    if (out == nullptr) return SetError(ErrBadParameter);
    *out = nullptr;
    if (count < 0 || (source == nullptr && count > 0)) return SetError(ErrBadParameter);
    Handle h = HandleAlloc(count);
    if (h == nullptr) return MemLastError();
    if (count > 0) std::memcpy(*h, source, static_cast<size_t>(count));
    *out = h;
    return SetError(noErr);
}

OSErr HandleAppendBytes(const void* source, Handle h, Size count) {
    HandleRecord* r = Find(h);
    if (r == nullptr) return SetError(ErrBadHandle);
    return SetError(Append(r, source, count));
}

OSErr HandleAppendHandle(Handle source, Handle destination) {
    const HandleRecord* from = Find(source);
    HandleRecord* to = Find(destination);
    if (from == nullptr || to == nullptr) return SetError(ErrBadHandle);
    // The source may be the destination itself; Append reads the old bytes
    // before giving them up.
    return SetError(Append(to, from->bytes, from->size));
}

OSErr HandleDuplicateInPlace(Handle* inOut) {
    if (inOut == nullptr) return SetError(ErrBadParameter);
    const HandleRecord* r = Find(*inOut);
    if (r == nullptr) return SetError(ErrBadHandle);
    // The copy of an emptied handle is emptied too, so that its holder's
    // test before use still sees that the contents are gone.
    const bool withBytes = r->bytes != nullptr;
    Handle copy = NewHandle(r->size, State().current, false, withBytes);
    if (copy == nullptr) return MemLastError();
    if (withBytes && r->size > 0) std::memcpy(*copy, r->bytes, static_cast<size_t>(r->size));
    *inOut = copy;
    return SetError(noErr);
}

Handle TempHandleAlloc(Size size, OSErr* error) {
    Handle h = NewHandle(size, HeapZone::Temporary, false, true);
    if (error != nullptr) *error = MemLastError();
    return h;
}

void TempHandleFree(Handle h, OSErr* error) {
    HandleFree(h);
    if (error != nullptr) *error = MemLastError();
}

void TempHandleLock(Handle h, OSErr* error) {
    HandleLock(h);
    if (error != nullptr) *error = MemLastError();
}

void TempHandleUnlock(Handle h, OSErr* error) {
    HandleUnlock(h);
    if (error != nullptr) *error = MemLastError();
}

namespace host {

int PurgeAll() {
    int emptied = 0;
    for (const HandleRecord* entry : State().handles) {
        auto* r = const_cast<HandleRecord*>(entry);
        if (r->bytes == nullptr || IsLocked(r) || (r->state & kPurgeableBit) == 0) continue;
        AddUse(r->zone, -int64_t{r->capacity});
        RawRelease(r->bytes, r->capacity);
        r->bytes = nullptr;
        r->size = 0;
        r->capacity = 0;
        ++emptied;
    }
    return emptied;
}

}  // namespace host
