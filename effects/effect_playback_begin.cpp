// Generic effect playback's band requests: begin band (the frame's time,
// the parsed description, the sources' queued frames, begin frame to the
// effect), draw band (render or cancel), end band, and the effect's request
// to have a source delivered in another form.
#include "effects/effect_playback.h"
#include "platform/memory.h"

namespace effects::playback {
namespace {

// Takes a band through its three requests and tells the effect to begin, render or cancel the
// frame. Begin works out the time, binds a parsed description, picks queued source frames and
// sends begin frame, repeating this when the sources change meanwhile. Draw walks the frame record
// that begin left in the band, and end releases the description. The entry's use count links them:
// begin raises it and end lowers it, and an entry in use is not taken for another parse. The
// storage keeps the current entry, the last frame number and the seed that reveals a change of
// sources.
constexpr uint32_t kTimeRecordSize = 56;

// Frame times are adjusted in their low 32 bits while the high half is kept: 0x100000200 with low
// word 0x180 becomes 0x100000180.
int64_t WithLowWord(int64_t value, uint32_t low) {
    return static_cast<int64_t>((static_cast<uint64_t>(value) & 0xFFFFFFFF00000000ull) | low);
}
uint32_t LowWord(int64_t value) { return static_cast<uint32_t>(value); }

ComponentInstance TargetOf(const EffectPlayerStorage& s) {
    return s.words.target != ComponentInstance::None ? s.words.target : s.words.self;
}

// Either sign is enough, so a nested atom whose type reads as 0 still counts through its children.
// Nested records have no source to pick frames from.
bool IsNested(const EffectSourceRecord& r) { return r.effectType != 0 || r.firstChild != nullptr; }

// The frame's time fields from the request's clock or time record.
void TakeFrameTime(const EffectPlayerStorage& s, const DecompressRequestRecord& request, EffectFrameRecord* f) {
    // The clock wins when both records are present; with neither, the time, duration, rate and
    // scale keep their earlier values.
    if (const FrameClockRecord* clock = request.frameClock; clock != nullptr) {
        f->duration = clock->duration;
        f->effectDuration = clock->duration;
        f->rate = TimeBaseGetRate(s.timeBase);
        f->timeScale = clock->scale;
        f->effectStart = clock->value;
        // Playing backward, the clock's value is the end of the span: value 1000 and duration 100
        // give a start of 900.
        if (f->rate < 0) f->effectStart = WithLowWord(f->effectStart, LowWord(f->effectStart) - clock->duration);
        int64_t now = TimeBaseGetTimeInScale(s.timeBase, clock->scale);
        const uint32_t start = LowWord(f->effectStart);
        // The time is held inside the frame. From start 1000 with duration 100, a forward time of
        // 1150 becomes 1099; backward from start 900, a time of 880 becomes 900.
        if (f->rate >= 0) {
            if (LowWord(now) > start + clock->duration) now = WithLowWord(now, start + clock->duration - 1);
        } else if (LowWord(now) < start) {
            now = WithLowWord(now, start);
        }
        f->frameTime = now;
    } else if (const FrameTimeRecord* t = request.frameTimeRecord; t != nullptr) {
        f->duration = t->duration;
        f->rate = t->rate;
        f->timeScale = t->scale;
        // Bit 0 gives the effect a span of its own, apart from this frame's; without it the effect
        // spans just the frame.
        if ((t->flags & 1) != 0) {
            f->effectStart = t->startTimeValue;
            f->effectDuration = t->startDuration;
        } else {
            f->effectStart = t->value;
            f->effectDuration = t->duration;
        }
        f->frameTime = t->value;
        if (f->rate < 0) f->effectStart = WithLowWord(f->effectStart, LowWord(f->effectStart) - t->duration);
    }
    f->timeSize = kTimeRecordSize;
    f->flags = 1;
    f->timeBase = s.timeBase;
}

// Finds or parses the request's description; *bound is the entry taken.
ComponentResult BindDescription(EffectPlayerStorage* s, const DecompressRequestRecord& request, CacheEntry** bound) {
    if (request.frameNumber != s->lastFrameNumber) ++s->frameChanges;
    CacheEntry* current = s->current;
    // Reuse needs both the seed and the frame number to match, since either one changing can mean
    // other data or sources.
    if (current != nullptr && current->seed == request.sourceChangeSeed && request.frameNumber == s->lastFrameNumber) {
        *bound = current;
        return noErr;
    }
    CacheEntry* free = nullptr;
    // The current entry may be picked here too once no band holds it. With all 30 in use the band
    // fails and the current entry stays as it was.
    for (CacheEntry& e : s->cache) {
        if (e.useCount == 0) {
            free = &e;
            break;
        }
    }
    if (free == nullptr) return ErrCacheFull;
    // The entry is handed out before the parse, so even after a failure the caller holds it until
    // end band.
    s->current = free;
    *bound = free;
    if (ComponentResult r = ParseDescription(free, request); r != noErr) {
        // A failed parse leaves nothing a later band could reuse.
        s->current = nullptr;
        return r;
    }
    // This is the seed before BeginBound adds its frame count, so the next request's own seed can
    // be compared with it.
    free->seed = request.sourceChangeSeed;
    s->lastFrameNumber = request.frameNumber;
    return noErr;
}

// Takes every top-level source's queued frame for the frame time.
ComponentResult TakeSourceFrames(EffectBandRecord* b, DecompressRequestRecord* request) {
    // A scheduled request gets through this loop only when the description has no sources at all.
    const bool timed = request->frameTimeRecord != nullptr;
    for (EffectSourceRecord* r = b->frame.firstSource; r != nullptr; r = r->next) {
        if (IsNested(*r)) {
            if (timed) return ErrCodecCannotSchedule;
            continue;
        }
        DecompressSourceRecord* source = r->source;
        if (source == nullptr) return ErrBadParameter;
        if (source->frameQueue == nullptr) {
            if (timed) return ErrCodecCannotSchedule;
            continue;
        }
        if (timed) return ErrCodecCannotSchedule;
        bool changed = false;
        if (ComponentResult e = PickQueuedFrame(source, r, b->frame.frameTime, &changed); e != noErr) return e;
        // An unchanged frame is skipped only when its description is no longer the one taken from
        // the queue. A source still in its queued form goes on to the steps below.
        if (!changed && source->takenDescription != source->description) continue;
        if (r->keptDescription != nullptr) {
            // The source is to come in the form the effect asked for.
            if (source->prepareProc != nullptr) {
                const OSErr e = source->prepareProc(source->prepareRefcon, 0, r->keptDescription, 0, 0, 0, 0, 0);
                if (e != noErr) return e;
            }
        } else {
            request->changeFlags = 0xFFFFFFFFu;
        }
    }
    return noErr;
}

ComponentResult BeginBound(EffectPlayerStorage* s, DecompressRequestRecord* request, EffectBandRecord* b,
                           CacheEntry** bound) {
    if (request->frameTimeRecord != nullptr && request->frameTime != request->effectWord198) {
        return ErrCodecCannotSchedule;
    }
    EffectFrameRecord& f = b->frame;
    f.frameNumber = request->frameNumber;
    TakeFrameTime(*s, *request, &f);
    b->frameTimeLow = LowWord(f.frameTime);
    b->startTimeLow = LowWord(f.effectStart);
    b->duration = f.duration;
    // This stops before an entry is bound, so end band has nothing to release and draw band sends
    // a cancel.
    if (request->sources == nullptr || NoData(request->data)) return ErrNoEffectSources;

    for (int attempt = 0;; ++attempt) {
        *bound = nullptr;
        if (ComponentResult r = BindDescription(s, *request, bound); r != noErr) return r;
        CacheEntry* entry = *bound;
        f.taken = 0;
        // BuildSourceList hands out records from index 0, so the first record is the first source
        // at the root.
        f.firstSource = entry->recordCount > 0 ? &entry->records[0] : nullptr;
        f.scaleOver30 = f.timeScale / 30;
        b->recordCount = entry->recordCount;
        b->nextFreeRecord = entry->recordCount;
        request->effectByte190 = 1;
        if (ComponentResult r = TakeSourceFrames(b, request); r != noErr) return r;

        // Adding the count of frame changes gives a new frame another seed even when the sources'
        // seed stays the same. The sum wraps at 16 bits: 0xFFFF plus 2 gives 1.
        request->sourceChangeSeed = static_cast<uint16_t>(request->sourceChangeSeed + s->frameChanges);
        // PlayerSourcesChanged overwrites this value if it is called during begin frame, which is
        // what the comparison after the request detects.
        s->seedSent = request->sourceChangeSeed;
        const ComponentResult begun = ComponentSendRequest(TargetOf(*s), EffectRequestBeginFrame, request, &f);
        if (begun != noErr) return begun;
        if (s->seedSent == request->sourceChangeSeed) return noErr;
        // The sources changed while the effect began the frame: begin it
        // again with the new ones.
        request->sourceChangeSeed = static_cast<uint16_t>(s->seedSent);
        request->sources = s->pendingSources;
        // The cancel must come before the next bind: the entry is not yet held, so the next parse
        // may use it again and free the records the effect was given.
        ComponentSendRequest(TargetOf(*s), EffectRequestCancelFrame, &f);
        // The eighth begin that ends in changed sources gives up, with its cancel already sent.
        if (attempt + 1 >= kMaxSourceRetries) return ErrEffectFrameRefused;
        if (request->sources == nullptr) return ErrNoEffectSources;
    }
}

}  // namespace

ComponentResult EffectBeginBand(EffectPlayerStorage* s, DecompressRequestRecord* request, BandDecodeRecord* band,
                                uint32_t) {
    if (s == nullptr || request == nullptr || band == nullptr || band->codecBandRecord == nullptr) {
        return ErrBadParameter;
    }
    auto* b = static_cast<EffectBandRecord*>(band->codecBandRecord);
    // Cleared before anything can fail, so end band cannot lower a count through a pointer left
    // from an earlier use of the record.
    b->bound = nullptr;
    CacheEntry* bound = nullptr;
    const ComponentResult result = BeginBound(s, request, b, &bound);
    // A bound entry is held until end band, even when the band failed.
    if (bound != nullptr) {
        // The count rises once per band however many attempts BeginBound made, matching the single
        // decrease in EffectEndBand.
        bound->useCount += 1;
        b->bound = bound;
    }
    return result;
}

ComponentResult EffectDrawBand(EffectPlayerStorage* s, BandDecodeRecord* band) {
    if (s == nullptr || band == nullptr || band->codecBandRecord == nullptr) return ErrBadParameter;
    auto* b = static_cast<EffectBandRecord*>(band->codecBandRecord);
    const ComponentInstance target = TargetOf(*s);
    if (b->bound == nullptr) {
        ComponentSendRequest(target, EffectRequestCancelFrame, &b->frame);
        return ErrBadParameter;
    }
    // Each top-level source must be a leaf with data before the effect may render. Otherwise the
    // frame is cancelled, yet the band still answers noErr.
    for (const EffectSourceRecord* r = b->frame.firstSource; r != nullptr; r = r->next) {
        if (IsNested(*r) || r->source == nullptr || NoData(r->source->data)) {
            ComponentSendRequest(target, EffectRequestCancelFrame, &b->frame);
            return noErr;
        }
    }
    ComponentSendRequest(target, EffectRequestRenderFrame, &b->frame);
    return noErr;
}

ComponentResult EffectEndBand(EffectPlayerStorage*, BandDecodeRecord* band, int16_t, uint32_t) {
    if (band == nullptr || band->codecBandRecord == nullptr) return noErr;
    auto* b = static_cast<EffectBandRecord*>(band->codecBandRecord);
    // An entry whose count falls to 0 keeps its records, so BindDescription can still reuse it as
    // the current one until another parse takes it.
    if (b->bound != nullptr && b->bound->useCount > 0) b->bound->useCount -= 1;
    b->bound = nullptr;
    return noErr;
}

ComponentResult EffectSetSourceDescription(EffectPlayerStorage*, EffectSourceRecord* record,
                                           ImageFormatHandle description) {
    if (record == nullptr || IsNested(*record) || record->source == nullptr) return ErrBadParameter;
    DecompressSourceRecord* source = record->source;
    // The source is asked first; if it refuses, the earlier kept description stays in force.
    if (source->prepareProc != nullptr) {
        const OSErr e = source->prepareProc(source->prepareRefcon, 0, description, 0, 0, 0, 0, 0);
        if (e != noErr) return e;
    }
    ImageFormatHandle copy = description;
    // The record owns this copy, which FreeEntryRecords releases, and the caller keeps its own
    // handle. The old copy is freed only after the duplication succeeds.
    const OSErr e = HandleDuplicateInPlace(&copy);
    if (e == noErr) {
        HandleFree(record->keptDescription);
        record->keptDescription = copy;
    }
    return e;
}

}  // namespace effects::playback
