// The decoder's colour caches: sized per destination depth in whichever
// heap zone has the most room, emptied by resizing or by a frame that asks
// for it, and pinned while the framework draws a run of bands.
#include "codecs/graphics/smc_handlers.h"
#include "platform/imaging.h"

namespace {

Handle* CacheHandles(SmcInstance* in, int i) {
    Handle* handles[3] = {&in->pairCache, &in->quadCache, &in->octetCache};
    return handles[i];
}

// Room for 256 slots of 2, 4 and 8 colours.
constexpr Size kSlotColors[3] = {2, 4, 8};

}  // namespace

HeapZone SmcPickRoomiestZone() {
    const HeapZone noted = HeapZoneGetCurrent();
    const HeapZone candidates[3] = {noted, HeapZoneGetSystem(), HeapZoneGetMain()};
    HeapZone best = noted;
    Size bestFree = -1;
    for (HeapZone zone : candidates) {
        HeapZoneSetCurrent(zone);
        Size total = 0;
        Size largest = 0;
        HeapZoneFreeSpace(&total, &largest);
        // An equal count keeps the earlier zone.
        if (total > bestFree) {
            best = zone;
            bestFree = total;
        }
    }
    HeapZoneSetCurrent(best);
    return noted;
}

Handle SmcNewHandleInRoomiestZone(Size size, OSErr* error) {
    const HeapZone noted = SmcPickRoomiestZone();
    Handle h = HandleAlloc(size);
    // Read before the zone change, which sets the last error again.
    *error = MemLastError();
    HeapZoneSetCurrent(noted);
    return *error == noErr ? h : nullptr;
}

ComponentResult SmcSizeColorCaches(SmcInstance* in, uint16_t depth) {
    if (in->cacheDepth == depth && in->pairCache != nullptr) return noErr;
    SmcDisposeColorCaches(in);
    const Size bytesPerColor = depth / 8;
    for (int i = 0; i < 3; ++i) {
        OSErr err = noErr;
        Handle h = SmcNewHandleInRoomiestZone(bytesPerColor * kSlotColors[i] * kSmcCacheSlots, &err);
        if (h == nullptr) {
            SmcDisposeColorCaches(in);
            return err != noErr ? err : ErrOutOfMemory;
        }
        *CacheHandles(in, i) = h;
    }
    in->cacheDepth = depth;
    SmcResetCacheCounters(in);
    if (in->cachesLocked) {
        for (int i = 0; i < 3; ++i) HandleLock(*CacheHandles(in, i));
    }
    return noErr;
}

void SmcDisposeColorCaches(SmcInstance* in) {
    for (int i = 0; i < 3; ++i) {
        Handle* h = CacheHandles(in, i);
        HandleFree(*h);
        *h = nullptr;
    }
    in->pairCacheAddr = in->quadCacheAddr = in->octetCacheAddr = nullptr;
    in->cacheDepth = 0;
}

void SmcResetCacheCounters(SmcInstance* in) { in->pairCount = in->quadCount = in->octetCount = 0; }

void SmcUnlockColorMap(SmcInstance* in) {
    if (in->translationLocked) {
        ColorTranslationTableLock(in->translation, 0);
        in->translationLocked = 0;
    }
}

void SmcLockColorCaches(SmcInstance* in) {
    for (int i = 0; i < 3; ++i) {
        if (Handle h = *CacheHandles(in, i); h != nullptr) HandleLock(h);
    }
    in->cachesLocked = 1;
}

void SmcUnlockColorCaches(SmcInstance* in) {
    for (int i = 0; i < 3; ++i) {
        if (Handle h = *CacheHandles(in, i); h != nullptr) HandleUnlock(h);
    }
    in->cachesLocked = 0;
}

ComponentResult SmcQueueStarting(SmcInstance* in) {
    if (in->translation != nullptr && !in->translationLocked) {
        if (ColorTranslationTableLock(in->translation, 1) == noErr) in->translationLocked = 1;
    }
    if (!in->cachesLocked) SmcLockColorCaches(in);
    return noErr;
}

ComponentResult SmcQueueStopping(SmcInstance* in) {
    SmcUnlockColorMap(in);
    return noErr;
}
