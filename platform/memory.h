// Framework memory services: relocatable blocks (handles), fixed blocks
// (pointers), heap zones, byte moves and the last memory error.
//
// Every call sets MemLastError(): 0 on success, -108 when memory could not be
// had, -50 for a size (or count) below 0 or a missing argument, and the
// misuse codes below. An unlocked handle may move whenever it grows; a
// purgeable unlocked handle may be emptied (*h == nullptr, size 0), so its
// holder tests it before use.
#pragma once

#include "platform/types.h"

// Misuse codes of our own: the call named a handle, or a fixed block, that
// the memory services did not hand out or that was already freed (this
// includes "handles" a caller built from the address of its own pointer).
// Such a call changes nothing.
inline constexpr OSErr ErrBadHandle = -109;
inline constexpr OSErr ErrBadPointer = -110;

// Lock and purgeable bits of HandleGetState / HandleSetState.
inline constexpr int8_t kHandleStateLocked = static_cast<int8_t>(0x80);
inline constexpr int8_t kHandleStatePurgeable = 0x40;

// A heap zone; the current zone is where allocations are made.
enum class HeapZone : uint32_t { None = 0, Application = 1, System = 2, Main = 3, Temporary = 4 };

// Handles.
Handle HandleAlloc(Size size);
Handle HandleAllocClear(Size size);
Handle HandleAllocErr(Size size);   // same as HandleAlloc; the error stays in MemLastError
void HandleFree(Handle h);          // 0 is accepted
Size HandleGetSize(Handle h);       // 0 for an emptied (purged) handle
void HandleSetSize(Handle h, Size size);   // keeps the contents; failure in MemLastError
void HandleLock(Handle h);
void HandleLockHigh(Handle h);
void HandleUnlock(Handle h);
void HandleMoveHigh(Handle h);
int8_t HandleGetState(Handle h);
void HandleSetState(Handle h, int8_t state);
void HandleMakePurgeable(Handle h);
OSErr HandleFromBytes(const void* source, Handle* out, Size count);
OSErr HandleAppendBytes(const void* source, Handle h, Size count);
OSErr HandleAppendHandle(Handle source, Handle destination);
OSErr HandleDuplicateInPlace(Handle* inOut);   // *inOut becomes a new copy; the original stays

// Handles in the temporary zone.
Handle TempHandleAlloc(Size size, OSErr* error);
void TempHandleFree(Handle h, OSErr* error);
void TempHandleLock(Handle h, OSErr* error);
void TempHandleUnlock(Handle h, OSErr* error);

// Fixed blocks.
Ptr PtrAlloc(Size size);
Ptr PtrAllocClear(Size size);
Ptr PtrAllocSystem(Size size);        // in the shared (system) zone
Ptr PtrAllocClearSystem(Size size);
void PtrFree(Ptr p);                  // 0 is accepted
Size PtrGetSize(Ptr p);
void PtrSetSize(Ptr p, Size size);    // in place only: -108 in MemLastError when it can't

// Zero-filled fixed blocks of the C style, freed with MemFree.
void* MemCalloc(size_t count, size_t size);
void MemFree(void* p);

OSErr MemLastError();

// The bytes from address to the end of the live block that holds it: a
// fixed block, or the bytes a handle holds now. 0, with ErrBadPointer, for
// an address that no live block holds. Lets a service bound data it was
// handed by address alone.
Size MemBytesFromAddress(const void* address);

// Heap zones.
HeapZone HeapZoneGetCurrent();
void HeapZoneSetCurrent(HeapZone zone);
HeapZone HeapZoneGetSystem();
HeapZone HeapZoneGetMain();
void HeapZoneFreeSpace(Size* totalFree, Size* largestBlock);   // of the current zone

// Byte moves; source and destination may overlap.
void BytesMove(const void* source, void* destination, Size count);
void BytesMoveData(const void* source, void* destination, Size count);
