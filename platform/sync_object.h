// The framework's synchronisation object: a lock a component makes, holds
// around a short critical section and frees.
#pragma once

#include "platform/types.h"

// A 32-bit token, 0 = none.
enum class SyncObject : uint32_t { None = 0 };

// Makes a new lock; ErrOutOfMemory when none can be had (*out is then None).
OSErr SyncObjectNew(SyncObject* out);
// Frees it; None is accepted. A lock still held is freed all the same.
void SyncObjectFree(SyncObject object);
// Takes and releases it; a stale or unknown token is ignored.
void SyncObjectEnter(SyncObject object);
void SyncObjectLeave(SyncObject object);
