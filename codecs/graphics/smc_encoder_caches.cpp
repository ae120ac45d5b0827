// The compressor's copy of the three colour-set caches. Slots are assigned
// exactly as the decoder assigns them; a four- or eight-colour slot whose
// set had room left can be widened later by writing the added colour back
// into the new-set bytes that filled it, as long as those bytes are still
// in the caller's buffer.
#include <algorithm>
#include <cstring>

#include "codecs/graphics/smc_encoder.h"
#include "common/byte_order.h"
#include "codecs/graphics/smc_handlers.h"

namespace {

// The counters keep growing past the slot count, because their remainder picks the slot to fill
// next, so a search is capped at the slots that exist.
uint32_t Searched(uint32_t counter) { return std::min<uint32_t>(counter, kSmcCacheSlots); }

// The quad and octet lookup, K = 4 or 8.
template <int K>
int16_t FindSetInCache(SmcInstance* in, SmcRunState* run, Handle cache, uint32_t* counter) {
    constexpr size_t stride = SmcSlotBytes(K);
    uint8_t* const slots = *cache;
    const int m = run->runColorCount;
    const uint32_t searched = Searched(*counter);
    for (uint32_t s = 0; s < searched; ++s) {
        uint8_t* slot = slots + s * stride;
        uint8_t* colors = slot + kSmcSlotColors;
        // Zero means the slot can no longer be widened; otherwise this is the output offset of its
        // colour bytes plus one.
        const uint32_t patch = LoadNative32(slot + kSmcSlotPatch);
        const uint32_t k = LoadNative32(slot + kSmcSlotCount);
        uint32_t widened = k;
        bool matches = true;
        for (int i = 0; i < m && matches; ++i) {
            const uint8_t c = run->runColors[i];
            // Only the first k positions count as colours; the zeros that fill the rest must not
            // match colour index 0.
            if (std::memchr(colors, c, k) != nullptr) continue;
            // With K = 4, a slot holding 5, 9, 7 and a run of 5, 2: 5 is found, 2 goes to position
            // 3, and all four bytes are rewritten in the output. If a later colour fails, the
            // stored count stays 3, so the next lookup may overwrite position 3 in both places.
            if (widened < K && patch != 0) {
                // The earlier new-set opcode now carries the colour too; a
                // colour added this way stays even if the slot fails later.
                colors[widened++] = c;
                std::memcpy(in->outputStart + (patch - 1), colors, K);
                continue;
            }
            matches = false;
        }
        if (matches) {
            StoreNative32(slot + kSmcSlotCount, widened);
            // WriteCodes numbers pixels by position in the run's set, so the run must take the
            // slot's order.
            std::memcpy(run->runColors, colors, K);
            run->runColorCount = static_cast<int16_t>(widened);
            return static_cast<int16_t>(s);
        }
    }
    uint8_t* slot = slots + (*counter % kSmcCacheSlots) * stride;
    // The first + 1 steps over the opcode byte, the second keeps zero free for "none": an opcode
    // at offset 10 has its colours at 11 and stores 12.
    StoreNative32(slot + kSmcSlotPatch, static_cast<uint32_t>(in->output + 1 - in->outputStart) + 1);
    StoreNative32(slot + kSmcSlotCount, static_cast<uint32_t>(m));
    std::memcpy(slot + kSmcSlotColors, run->runColors, K);
    ++*counter;
    return -1;
}

}  // namespace

ComponentResult SmcAllocEncoderCaches(SmcInstance* in) {
    SmcEncoderCaches& e = in->encoder;
    Handle* handles[3] = {&e.pair, &e.quad, &e.octet};
    constexpr int kColors[3] = {2, 4, 8};
    for (int i = 0; i < 3; ++i) {
        // Caches already present are kept, and after a failure those made so far stay in the
        // instance for SmcDisposeEncoderCaches.
        if (*handles[i] != nullptr) continue;
        Handle h = HandleAllocClear(static_cast<Size>(SmcSlotBytes(kColors[i]) * kSmcCacheSlots));
        if (OSErr err = MemLastError(); err != noErr || h == nullptr) return err != noErr ? err : ErrOutOfMemory;
        *handles[i] = h;
    }
    return noErr;
}

void SmcDisposeEncoderCaches(SmcInstance* in) {
    SmcEncoderCaches& e = in->encoder;
    HandleFree(e.pair);
    HandleFree(e.quad);
    HandleFree(e.octet);
    e = {};
}

// Old slot contents remain but are out of reach, since a search covers no slots at a count of
// zero.
void SmcResetEncoderCounters(SmcInstance* in) {
    in->encoder.pairCount = in->encoder.quadCount = in->encoder.octetCount = 0;
}

void SmcClearPatchPointers(Handle cache, uint32_t counter, int colors) {
    if (cache == nullptr || *cache == nullptr) return;
    const size_t stride = SmcSlotBytes(colors);
    for (uint32_t s = 0; s < Searched(counter); ++s) StoreNative32(*cache + s * stride + kSmcSlotPatch, 0);
}

// Pair slots need no such step: they are always full and hold no patch position.
void SmcForgetPatchPositions(SmcInstance* in) {
    SmcClearPatchPointers(in->encoder.quad, in->encoder.quadCount, 4);
    SmcClearPatchPointers(in->encoder.octet, in->encoder.octetCount, 8);
}

int16_t SmcFindPairInCache(SmcInstance* in, SmcRunState* run) {
    SmcEncoderCaches& e = in->encoder;
    uint8_t* const slots = *e.pair;
    const uint8_t c0 = run->runColors[0];
    const uint8_t c1 = run->runColors[1];
    const uint32_t searched = Searched(e.pairCount);
    for (uint32_t s = 0; s < searched; ++s) {
        // Order does not matter: a run of 7, 3 matches a slot of 3, 7 and is then reordered to it.
        const uint8_t* slot = slots + 2 * s;
        const bool has0 = c0 == slot[0] || c0 == slot[1];
        const bool has1 = c1 == slot[0] || c1 == slot[1];
        if (has0 && has1) {
            run->runColors[0] = slot[0];
            run->runColors[1] = slot[1];
            run->runColorCount = 2;
            return static_cast<int16_t>(s);
        }
    }
    // Once all slots are used, the oldest set is replaced first.
    uint8_t* slot = slots + 2 * (e.pairCount % kSmcCacheSlots);
    slot[0] = c0;
    slot[1] = c1;
    ++e.pairCount;
    return -1;
}

int16_t SmcFindQuadInCache(SmcInstance* in, SmcRunState* run) {
    return FindSetInCache<4>(in, run, in->encoder.quad, &in->encoder.quadCount);
}

int16_t SmcFindOctetInCache(SmcInstance* in, SmcRunState* run) {
    return FindSetInCache<8>(in, run, in->encoder.octet, &in->encoder.octetCount);
}
