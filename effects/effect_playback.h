// Generic effect playback's instance record, per-band record and the
// pieces its files share: description parsing, queued-frame picking and the
// band requests.
#pragma once

#include "frame/shared_handlers.h"
#include "platform/effects.h"

namespace effects::playback {

inline constexpr int kCacheEntries = 30;
// Deeper nesting of 'src ' atoms than this is refused.
inline constexpr int kMaxSourceDepth = 32;
// Sources-changed requests answered while the effect begins one frame
// before the band gives up.
inline constexpr int kMaxSourceRetries = 8;

// One parsed description.
struct CacheEntry {
    EffectSourceRecord* records;   // the array, 0 = none
    int32_t useCount;
    uint32_t seed;                 // the request's 16-bit source seed it was parsed for
    int32_t recordCount;
};

struct EffectPlayerStorage {
    frame::StorageWithTarget words;   // self, target (the effect), base (the base decompressor)
    CacheEntry* current;
    CacheEntry cache[kCacheEntries];
    TimeBase timeBase;
    uint32_t seedSent;
    uint32_t frameChanges;   // only the low 16 bits are used
    uint32_t lastFrameNumber;
    DecompressSourceRecord* pendingSources;
};
static_assert(offsetof(EffectPlayerStorage, words) == 0);

struct EffectBandRecord {
    uint32_t frameTimeLow;
    uint32_t startTimeLow;
    uint32_t duration;
    EffectFrameRecord frame;
    int32_t nextFreeRecord;
    int32_t recordCount;
    CacheEntry* bound;
};

// Frees a cache entry's records (their kept descriptions, then the array).
void FreeEntryRecords(CacheEntry* entry);

// Parses the request's description (the frame data in place) into the
// entry, binding leaves to the request's side-data entries.
ComponentResult ParseDescription(CacheEntry* entry, const DecompressRequestRecord& request);

// Picks the source's queued frame for time t; *changed tells whether the
// frame in use changed. -50 for an empty queue.
ComponentResult PickQueuedFrame(DecompressSourceRecord* source, EffectSourceRecord* record, int64_t t, bool* changed);

// A side-data entry's data pointer that says "none".
inline bool NoData(const uint8_t* data) {
    return data == nullptr || data == reinterpret_cast<const uint8_t*>(intptr_t{-1});
}

ComponentResult EffectBeginBand(EffectPlayerStorage* s, DecompressRequestRecord* request, BandDecodeRecord* band,
                                uint32_t flags);
ComponentResult EffectDrawBand(EffectPlayerStorage* s, BandDecodeRecord* band);
ComponentResult EffectEndBand(EffectPlayerStorage* s, BandDecodeRecord* band, int16_t result, uint32_t flags);
ComponentResult EffectSetSourceDescription(EffectPlayerStorage* s, EffectSourceRecord* record,
                                           ImageFormatHandle description);

}  // namespace effects::playback
