// Tween samples: loading (and inflating) a sample, reading a target's tween
// from it, and queueing the samples of the next two seconds with the
// targets that take queued input.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "media/tween/tween_handler.h"
#include "platform/data_decompressor.h"
#include "platform/fixmath.h"
#include "platform/memory.h"

namespace tween_media {
namespace {

// Turns stored media samples into atom containers and tweens, and queues coming samples with
// targets that accept input ahead of time. Prefetching walks the track's edits over a window of
// movie time and hands each sample found to the queueing step, which loads it, reads one tween per
// target and passes that on with a completion. The idle path uses the same loader for the current
// sample. A queued sample lives in a counted record, found by a slot number that the records and
// every accepting target's contexts share.
constexpr AtomType kSequenceEntry = FourCharCode("seqe");
constexpr AtomType kTweenDuration = FourCharCode("twdu");
constexpr AtomType kTweenStart = FourCharCode("twst");
// A four-byte field starts here, which is why the loader wants a description of at least 24 bytes
// before reading it.
constexpr size_t kDescriptionDecompressorOffset = 20;

// A child leaf of exactly `count` bytes; a missing one answers 0 with
// *found false, a shorter one -50.
OSErr ReadExact(AtomContainer c, Atom parent, AtomType type, Size count, uint8_t* out, bool* found) {
    *found = false;
    const Atom atom = AtomFindChildByIndex(c, parent, type, 1, nullptr);
    if (atom == 0) return 0;
    if (AtomCopyDataRange(c, atom, 0, count, out, nullptr) != 0) return static_cast<OSErr>(ErrBadParameter);
    *found = true;
    return 0;
}

// Inflates a compressed sample in place: a big-endian u32 size, then the
// stream for the data decompressor of that subtype.
OSErr Inflate(Handle sample, OSType subtype) {
    const Size size = HandleGetSize(sample);
    if (size < 4) return static_cast<OSErr>(ErrBadParameter);
    const uint32_t inflated = LoadBigEndian32(*sample);
    // The size comes from the sample itself, so it is limited before that much memory is asked
    // for.
    if (inflated > kMaxInflatedSample) return static_cast<OSErr>(ErrBadParameter);
    ComponentInstance decompressor = ComponentInstance::None;
    if (OSErr e = ComponentOpenDefaultOut(kDataDecompressorType, subtype, &decompressor); e != 0) return e;
    Handle out = HandleAllocClear(static_cast<Size>(inflated));
    if (out == nullptr) {
        ComponentClose(decompressor);
        return MemLastError();
    }
    // Both handles are locked because the decompressor gets plain pointers into them, which a
    // moved block would make stale.
    HandleLock(sample);
    HandleLock(out);
    const ComponentResult r =
        DataDecompressorDecompress(decompressor, *sample + 4, static_cast<uint32_t>(size - 4), *out, inflated);
    HandleUnlock(out);
    HandleUnlock(sample);
    ComponentClose(decompressor);
    OSErr e = static_cast<OSErr>(r);
    if (e == 0) {
        // Resizing may move the block, so the copy below dereferences the handle again.
        // HandleSetSize gives no result here; MemLastError tells whether it worked. A claimed size
        // of 0 leaves an empty sample, which the loader then rejects.
        HandleSetSize(sample, static_cast<Size>(inflated));
        e = MemLastError();
        if (e == 0 && inflated > 0) std::memcpy(*sample, *out, inflated);
    }
    HandleFree(out);
    return e;
}

}  // namespace

// editStart is in movie units and the other times are in media units. With media scale 600, movie
// scale 1000, edit start 2000 and edit media start 300, media time 900 is 600 units in, or 1000
// movie units, giving 3000. At double rate it is 300 units in, giving 2500.
int64_t MediaToMovieTime(int64_t mediaTime, int64_t editStart, int64_t editMediaStart, Fixed editRate,
                         TimeScale mediaScale, TimeScale movieScale) {
    // Neither value can be divided by, so the start of the edit is the answer.
    if (editRate == 0 || mediaScale <= 0) return editStart;
    // The rate is 16.16 fixed point, hence the 65536. This step rounds to the nearest unit; the
    // scale conversion after it rounds down.
    const double atRate = std::floor(static_cast<double>(mediaTime - editMediaStart) * 65536.0 / editRate + 0.5);
    const double movie = std::floor(atRate * movieScale / mediaScale);
    // The limit keeps the double within the range of int64_t, since casting a larger one is
    // undefined.
    return editStart + static_cast<int64_t>(std::clamp(movie, -9.0e15, 9.0e15));
}

// Fetches the sample covering the time, inflates it if its description names a decompressor, and
// then checks that it is an atom container. On an error the handle may already hold new bytes, so
// callers must not go on using it.
OSErr TweenHandlerLoadSample(Handle sample, Media media, TimeValue time, TimeValue* outSampleTime,
                             TimeValue* outDuration) {
    Handle description = HandleAlloc(0);
    if (description == nullptr) return MemLastError();
    OSErr e = MediaGetSample(media, sample, 0, nullptr, time, outSampleTime, outDuration, description, nullptr, 0,
                             nullptr, nullptr);
    if (e == 0 && HandleGetSize(description) >= 24) {
        uint32_t subtype = 0;
        std::memcpy(&subtype, *description + kDescriptionDecompressorOffset, 4);
        // A zero subtype, or a description too short to have the field, means that the sample is
        // stored uncompressed.
        if (subtype != 0) e = Inflate(sample, subtype);
    }
    HandleFree(description);
    // The container's reads trust its own total size, so a sample must hold
    // the bytes it claims; and one that is no atom container says so now,
    // rather than read as one without tweens.
    if (e == 0 && (HandleGetSize(sample) < 4 || LoadBigEndian32(*sample) > static_cast<uint32_t>(HandleGetSize(sample)))) {
        e = ErrAtomContainerBad;
    }
    if (e == 0) e = AtomGetInfo(sample, kAtomRoot, nullptr, nullptr, nullptr);
    return e;
}

// A container without this tween is no error: the answer is 0 with outTween left at None, so
// callers have to test both. The start and duration are written only on success.
OSErr TweenHandlerReadTween(AtomContainer container, int32_t tweenId, TimeValue defaultDuration, Tween* outTween,
                            TimeValue* outStart, TimeValue* outDuration) {
    *outTween = Tween::None;
    const Atom tween = AtomFindChildByID(container, kAtomRoot, kTweenAtomType, tweenId, nullptr);
    if (tween == 0) return 0;
    // A sequence entry names a child whose timing is read instead.
    Atom timing = tween;
    uint8_t word[12];
    bool found = false;
    if (OSErr e = ReadExact(container, tween, kSequenceEntry, 12, word, &found); e != 0) return e;
    if (found) {
        // The child's ID is the last four of the entry's twelve bytes. A sequence entry naming a
        // child that is not there makes the tween bad, unlike a tween that is missing altogether.
        timing = AtomFindChildByID(container, tween, kTweenAtomType, static_cast<AtomID>(LoadBigEndian32(word + 8)), nullptr);
        if (timing == 0) return static_cast<OSErr>(ErrBadParameter);
    }
    // Held in 64 bits because the stored words are unsigned: 0xFFFFFFFF stays 4294967295 and is
    // refused below instead of turning into -1.
    int64_t duration = defaultDuration;
    int64_t start = 0;
    if (OSErr e = ReadExact(container, timing, kTweenDuration, 4, word, &found); e != 0) return e;
    if (found) duration = LoadBigEndian32(word);
    if (OSErr e = ReadExact(container, timing, kTweenStart, 4, word, &found); e != 0) return e;
    if (found) start = LoadBigEndian32(word);
    // Times beyond a signed 32-bit value are not times.
    if (duration > INT32_MAX || start > INT32_MAX) return static_cast<OSErr>(ErrBadParameter);
    // The tween is made from the outer atom, even when its duration was read from the child that
    // the sequence entry names.
    if (OSErr e = TweenNew(outTween, container, tween, static_cast<TimeValue>(duration)); e != 0) return e;
    if (outStart != nullptr) *outStart = static_cast<TimeValue>(start);
    if (outDuration != nullptr) *outDuration = static_cast<TimeValue>(duration);
    return 0;
}

// Makes one record for the sample at mediaTime and offers each accepting target its tween from it.
// A target that fails or refuses is passed over, so the others are still served.
ComponentResult TweenHandlerQueueSample(TweenHandlerState* s, int32_t number, TimeValue mediaTime,
                                        TimeValue editStart, TimeValue editMediaStart, Fixed editRate) {
    const TimeScale mediaScale = MediaGetTimeScale(s->media);
    const TimeScale movieScale = MovieGetTimeScale(s->movie);
    TimeValue sampleTime = 0;
    TimeValue duration = 0;
    // mediaTime may lie in the middle of a sample. Asking for the sample's own start gives the
    // same movie start on each prefetch, which the duplicate test below relies on.
    if (OSErr e = MediaSampleAtTime(s->media, mediaTime, nullptr, &sampleTime, &duration); e != 0) return e;
    auto toMovie = [&](int64_t t) {
        return static_cast<int32_t>(std::clamp<int64_t>(
            MediaToMovieTime(t, editStart, editMediaStart, editRate, mediaScale, movieScale), INT32_MIN, INT32_MAX));
    };
    const int32_t start = toMovie(sampleTime);
    // A sample already queued is not queued again; its start tells, so it
    // is not loaded for nothing.
    for (const TweenSampleRecord* r : s->records) {
        if (r != nullptr && r->start == start) return noErr;
    }
    auto* record = static_cast<TweenSampleRecord*>(MemCalloc(1, sizeof(TweenSampleRecord)));
    if (record == nullptr) return ErrOutOfMemory;
    record->sample = HandleAlloc(0);
    if (record->sample == nullptr) {
        MemFree(record);
        return ErrOutOfMemory;
    }
    if (OSErr e = TweenHandlerLoadSample(record->sample, s->media, mediaTime, &sampleTime, &duration); e != 0) {
        HandleFree(record->sample);
        MemFree(record);
        return e;
    }
    record->number = static_cast<uint32_t>(number);
    record->mediaTime = static_cast<uint32_t>(sampleTime);
    record->duration = static_cast<uint32_t>(duration);
    record->start = start;
    record->end = toMovie(int64_t{sampleTime} + duration);
    auto slotIt = std::find(s->records.begin(), s->records.end(), nullptr);
    if (slotIt == s->records.end()) {
        // With five full slots the vector grows to ten and the record takes slot 5, the first new
        // one. The targets' slot vectors grow with it, because one index is used in both.
        const size_t grown = s->records.size() + kSlotGrowth;
        s->records.resize(grown, nullptr);
        for (TweenTarget& t : s->targets) {
            if (t.acceptsQueued) t.slots.resize(grown, nullptr);
        }
        slotIt = s->records.end() - static_cast<long>(kSlotGrowth);
    }
    const auto slot = static_cast<int32_t>(slotIt - s->records.begin());
    // Must be in place before any target is served: a context carries only the slot number, and a
    // completion may arrive while the input is being queued.
    s->records[static_cast<size_t>(slot)] = record;
    // Held while the targets are served, so that a release on the way
    // cannot free the record under the loop.
    ++record->users;
    for (size_t i = 0; i < s->targets.size(); ++i) {
        TweenTarget& t = s->targets[i];
        // A target whose track was deleted, replaced under the same ID or disabled gets nothing.
        if (!t.acceptsQueued || MovieGetTrackByID(s->movie, t.trackId) != t.track || !TrackIsEnabled(t.track)) continue;
        auto* context = static_cast<TweenQueuedContext*>(MemCalloc(1, sizeof(TweenQueuedContext)));
        if (context == nullptr) continue;
        TimeValue tweenStart = 0;
        TimeValue tweenDuration = 0;
        const OSErr e = TweenHandlerReadTween(record->sample, t.tweenId, static_cast<TimeValue>(duration),
                                              &context->tween, &tweenStart, &tweenDuration);
        // No tween for this target in the sample, or no tween to be made:
        // nothing is queued and the context goes.
        if (e != 0 || context->tween == Tween::None) {
            MemFree(context);
            continue;
        }
        context->slot = slot;
        context->target = static_cast<int32_t>(i);
        context->state = s;
        // Each queued context counts as one user, added before the input is handed over, since its
        // release may come at once.
        ++record->users;
        // Slot vectors otherwise grow only when the records do, so a target that joined later may
        // still have a shorter one.
        if (t.slots.size() < s->records.size()) t.slots.resize(s->records.size(), nullptr);
        t.slots[static_cast<size_t>(slot)] = context;
        // The tween is cut to its sample: start 100 and duration 700 in a sample of 600 give 100
        // to 600. A start of 700 lies past the end, and taking the larger value below gives an
        // empty span at 700 instead of a reversed one.
        const int64_t inSampleStart = std::max<int64_t>(0, tweenStart);
        const int64_t inSampleEnd = std::min<int64_t>(inSampleStart + tweenDuration, duration);
        QueuedInputRecord queued{};
        queued.tween = context->tween;
        queued.sampleStart = record->start;
        queued.sampleEnd = record->end;
        queued.tweenStart = toMovie(int64_t{sampleTime} + inSampleStart);
        queued.tweenEnd = toMovie(int64_t{sampleTime} + std::max(inSampleStart, inSampleEnd));
        queued.startInSample = static_cast<int32_t>(inSampleStart);
        queued.endInSample = static_cast<int32_t>(std::max(inSampleStart, inSampleEnd));
        const InputCompletion completion{&TweenHandlerReleaseQueued, context};
        // The receiver refused it: nobody will complete it, so it is released now.
        if (MediaHandlerQueueInput(t.handler, t.inputIndex, &queued, &completion) != noErr) {
            TweenHandlerReleaseQueued(0, kInputCompletionDone, context);
        }
    }
    // Drops this function's own hold. If no context still uses the record, it is freed and its
    // slot opened for another sample; otherwise it stays for the contexts that remain.
    if (--record->users == 0) {
        HandleFree(record->sample);
        MemFree(record);
        s->records[static_cast<size_t>(slot)] = nullptr;
    }
    return noErr;
}

// Queues what plays within two seconds, ahead or, at a negative rate, behind. With movie scale 600
// and the time at 3000, the window is 3000 to 4200 forward and 1800 to 3000 backward.
ComponentResult TweenHandlerPrefetch(TweenHandlerState* s) {
    if (!s->queuedInUse || s->targets.empty()) return noErr;
    const TimeScale movieScale = MovieGetTimeScale(s->movie);
    TimeValueRecord now{};
    TimeBaseGetTimeRecord(s->timeBase, &now);
    TimeRecordConvertScale(&now, static_cast<uint32_t>(movieScale));
    int64_t windowStart = now.value;
    int64_t windowEnd = now.value + 2 * int64_t{movieScale};
    if (s->rate < 0) {
        windowStart = std::max<int64_t>(0, now.value - 2 * int64_t{movieScale});
        windowEnd = now.value;
    }
    windowStart = std::clamp<int64_t>(windowStart, 0, INT32_MAX);
    const TimeValue startInMedia = TrackTimeInMedia(s->track, static_cast<TimeValue>(windowStart));
    int32_t first = TrackEditIndexAtTime(s->track, static_cast<TimeValue>(windowStart));
    const TimeValue trackEnd = TrackGetDuration(s->track);
    // At or past the track's end no edit is found, so the edit holding its last unit is used. An
    // index of 0 after that means there is nothing to queue.
    if (first == 0 && trackEnd > 0 && windowStart >= trackEnd) first = TrackEditIndexAtTime(s->track, trackEnd - 1);
    if (first == 0) return noErr;
    const TimeScale mediaScale = MediaGetTimeScale(s->media);
    const int32_t edits = TrackCountEdits(s->track);
    for (int32_t index = first; index <= edits; ++index) {
        TimeValue editStart = 0, editDuration = 0, editMedia = 0, editMediaDuration = 0;
        Fixed editRate = 0;
        if (OSErr e = TrackGetEditInfo(s->track, index, &editStart, &editDuration, &editMedia, &editMediaDuration,
                                       &editRate);
            e != 0) {
            return e;
        }
        // Empty edits hold nothing; an edit of rate 0 has no movie time to map to.
        if (editMedia == -1 || editRate == 0) continue;
        int64_t mediaTime = editMedia;
        // Only the edit that holds the window's start is entered part way, at the matching media
        // time. Later edits are walked from their own beginning.
        if (windowStart >= editStart && windowStart < int64_t{editStart} + editDuration && startInMedia >= 0) {
            if (editMedia > startInMedia) continue;
            mediaTime = startInMedia;
        }
        const int64_t mediaEnd = int64_t{editMedia} + editMediaDuration;
        while (mediaTime < mediaEnd) {
            const int64_t movieTime = MediaToMovieTime(mediaTime, editStart, editMedia, editRate, mediaScale, movieScale);
            // Edits follow one another in movie time, so the first sample past the window ends the
            // whole search, not just this edit. With equal scales, a window of 0 to 1200 and
            // samples of 500, those at 0, 500 and 1000 are queued and 1500 stops it.
            if (movieTime > windowEnd) return noErr;
            int32_t number = 0;
            if (OSErr e = MediaSampleAtTime(s->media, static_cast<TimeValue>(mediaTime), &number, nullptr, nullptr);
                e != 0) {
                return e;
            }
            if (ComponentResult r = TweenHandlerQueueSample(s, number, static_cast<TimeValue>(mediaTime), editStart,
                                                            editMedia, editRate);
                r != noErr) {
                return r;
            }
            TimeValue next = -1;
            MediaNextSampleTime(s->media, kNextSampleAny, static_cast<TimeValue>(mediaTime), kFixedOne, &next, nullptr);
            // No later sample, or an answer that does not move on, ends the edit.
            if (next < 0 || next <= mediaTime) break;
            mediaTime = next;
        }
    }
    return noErr;
}

}  // namespace tween_media
