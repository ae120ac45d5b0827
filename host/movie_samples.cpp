// Samples of a media as media handlers read them: found by time or number,
// their bytes read through the media's data reference, the next or previous
// sample boundary, and the time records of time bases.
#include <cstring>

#include "host/media_handler_hooks.h"
#include "host/movie_model_internal.h"
#include "platform/data_handlers.h"
#include "platform/memory.h"

using namespace host;

namespace {

// Finds samples in a media's runs, where a run is a stretch of samples with equal duration, flags
// and byte size, so that a sample's number, time and file offset come from arithmetic instead of a
// table. MediaGetSample chains the steps: time to sample number, number to bytes through a data
// handler, then the description. Failures found here pass through Fail, which records the movie
// error as well as returning it, and success clears that error. The hook below is shared state
// that, while set, replaces the whole search in MediaNextSampleTime.
std::function<TimeValue(Media, TimeValue)> g_nextSampleHook;

OSErr Fail(OSErr e) {
    SetMovieError(e);
    return e;
}

// Here before counts the samples in earlier runs and into is the place within this run, from 0.
// With before 10, into 2, a run start of 600 and a duration of 20, the sample has number 13 and
// time 640.
SampleInfo InfoOf(const SampleRun& run, int64_t before, int64_t into) {
    SampleInfo s;
    s.number = static_cast<int32_t>(before + into + 1);
    s.time = static_cast<TimeValue>(run.startTime + into * run.reference.durationPerSample);
    s.duration = static_cast<TimeValue>(run.reference.durationPerSample);
    s.descriptionIndex = run.descriptionIndex;
    s.flags = run.reference.sampleFlags;
    return s;
}

// The run holding sample `number`, with the samples before it.
const SampleRun* RunOfNumber(const MediaObject& m, int32_t number, int64_t* outBefore) {
    int64_t before = 0;
    for (const SampleRun& run : m.runs) {
        // With runs of 10 and 5 samples, number 12 fails 11 < 10, then passes 11 < 15 with before
        // at 10. A number below 1 would wrongly match the first run, so callers rule it out
        // beforehand.
        if (number - 1 < before + run.reference.numberOfSamples) {
            *outBefore = before;
            return &run;
        }
        before += run.reference.numberOfSamples;
    }
    return nullptr;
}

}  // namespace

namespace host {

void SetNextSampleTimeHook(std::function<TimeValue(Media, TimeValue)> hook) { g_nextSampleHook = std::move(hook); }

bool SetTrackEditRate(Track track, int32_t index, Fixed rate) {
    TrackObject* t = FindTrack(track);
    // Edits are numbered from 1, so index 1 is the first element of the vector.
    if (t == nullptr || index < 1 || index > static_cast<int32_t>(t->edits.size())) return false;
    t->edits[static_cast<size_t>(index - 1)].rate = rate;
    return true;
}

OSErr MediaFindSample(Media media, TimeValue time, SampleInfo* out) {
    const MediaObject* m = FindMedia(media);
    if (m == nullptr) return Fail(ErrInvalidMovieObject);
    int64_t before = 0;
    for (const SampleRun& run : m->runs) {
        const int64_t d = run.reference.durationPerSample;
        const int64_t length = d * run.reference.numberOfSamples;
        // The run's end is exclusive, so a time on the border belongs to the next run. A run from
        // 100 with three samples of 20 covers 100 to 159, and time 145 gives (145 - 100) / 20 = 2,
        // its third sample. A run without duration has no length and never matches.
        if (time >= run.startTime && time < run.startTime + length) {
            if (out != nullptr) *out = InfoOf(run, before, d == 0 ? 0 : (time - run.startTime) / d);
            SetMovieError(0);
            return 0;
        }
        before += run.reference.numberOfSamples;
    }
    return Fail(ErrInvalidTime);
}

OSErr MediaFindSampleByNumber(Media media, int32_t number, SampleInfo* out) {
    const MediaObject* m = FindMedia(media);
    if (m == nullptr) return Fail(ErrInvalidMovieObject);
    int64_t before = 0;
    const SampleRun* run = number < 1 ? nullptr : RunOfNumber(*m, number, &before);
    if (run == nullptr) return Fail(ErrBadParameter);
    if (out != nullptr) *out = InfoOf(*run, before, number - 1 - before);
    SetMovieError(0);
    return 0;
}

OSErr MediaReadSampleBytes(Media media, int32_t number, std::vector<uint8_t>* out) {
    const MediaObject* m = FindMedia(media);
    if (m == nullptr) return Fail(ErrInvalidMovieObject);
    int64_t before = 0;
    const SampleRun* run = number < 1 ? nullptr : RunOfNumber(*m, number, &before);
    if (run == nullptr || out == nullptr) return Fail(ErrBadParameter);
    // A run's samples share its bytes in equal parts.
    const uint32_t size = run->reference.dataSize / run->reference.numberOfSamples;
    // With dataOffset 1000 and 400 bytes for 4 samples, each has 100 bytes and the run's third
    // starts at 1200. The product is taken in 64 bits so that large offsets do not wrap.
    const int64_t offset = run->reference.dataOffset + int64_t{size} * (number - 1 - before);
    Handle ref = nullptr;
    // The media keeps its reference as plain bytes while the data handler wants a handle, so a
    // temporary one is made and freed right after the open, whether that worked or not.
    if (OSErr e = HandleFromBytes(m->dataRef.data(), &ref, static_cast<Size>(m->dataRef.size())); e != 0) {
        return Fail(e);
    }
    ComponentInstance handler = ComponentInstance::None;
    OSErr e = DataHandlerOpenForDataRef(ref, m->dataRefType, nullptr, TimeBase::None, 0, &handler);
    HandleFree(ref);
    if (e != 0) return Fail(e);
    out->assign(size, 0);
    const ComponentResult r = size == 0 ? 0 : DataHandlerReadAt64(handler, out->data(), &offset, size);
    // Closed before the result is looked at, so a failed read does not leave the handler open.
    ComponentClose(handler);
    if (r != 0) {
        // Drops whatever a failed read may have put in the buffer, so the caller cannot take it
        // for sample data.
        out->clear();
        return Fail(static_cast<OSErr>(r));
    }
    SetMovieError(0);
    return 0;
}

}  // namespace host

OSErr MediaGetSample(Media media, Handle dataOut, int32_t maxSize, int32_t* outSize, TimeValue time,
                     TimeValue* outSampleTime, TimeValue* outDuration, Handle descriptionOut,
                     int32_t* outDescriptionIndex, int32_t, int32_t* outCount, uint16_t* outFlags) {
    SampleInfo info;
    if (OSErr e = MediaFindSample(media, time, &info); e != 0) return e;
    std::vector<uint8_t> bytes;
    if (OSErr e = MediaReadSampleBytes(media, info.number, &bytes); e != 0) return e;
    // A sample over the limit is refused, not cut short. A maxSize of 0 or less means no limit.
    if (maxSize > 0 && bytes.size() > static_cast<size_t>(maxSize)) return Fail(ErrBadParameter);
    if (dataOut != nullptr) {
        HandleSetSize(dataOut, static_cast<Size>(bytes.size()));
        if (OSErr e = MemLastError(); e != 0) return Fail(e);
        if (!bytes.empty()) std::memcpy(*dataOut, bytes.data(), bytes.size());
    }
    if (descriptionOut != nullptr) {
        if (OSErr e = MediaGetSampleDescription(media, info.descriptionIndex, descriptionOut); e != 0) return e;
    }
    // The plain outputs are written only after every step that can fail, so on an error they keep
    // their old values, though dataOut may already hold the sample.
    if (outSize != nullptr) *outSize = static_cast<int32_t>(bytes.size());
    if (outSampleTime != nullptr) *outSampleTime = info.time;
    if (outDuration != nullptr) *outDuration = info.duration;
    if (outDescriptionIndex != nullptr) *outDescriptionIndex = info.descriptionIndex;
    if (outCount != nullptr) *outCount = 1;
    if (outFlags != nullptr) *outFlags = info.flags;
    SetMovieError(0);
    return 0;
}

OSErr MediaNextSampleTime(Media media, int16_t flags, TimeValue time, Fixed rate, TimeValue* outTime,
                          TimeValue* outDuration) {
    const MediaObject* m = FindMedia(media);
    if (m == nullptr) return Fail(ErrInvalidMovieObject);
    if (outTime == nullptr) return Fail(ErrBadParameter);
    // A hook decides alone: flags and rate are ignored, and the duration is given as 0.
    if (g_nextSampleHook) {
        *outTime = g_nextSampleHook(media, time);
        if (outDuration != nullptr) *outDuration = 0;
        SetMovieError(0);
        return 0;
    }
    const bool keyOnly = (flags & kNextSampleKeyOnly) != 0;
    const bool edgeOk = (flags & kNextSampleEdgeOk) != 0;
    // Stays -1 when no sample fits, and the call still succeeds, so callers must check the time
    // for -1.
    TimeValue best = -1;
    TimeValue bestDuration = 0;
    // Walks the samples' starts in order; runs hold equal samples.
    for (const SampleRun& run : m->runs) {
        const int64_t d = run.reference.durationPerSample;
        const bool key = (run.reference.sampleFlags & kSampleFlagNotKey) == 0;
        // The flags belong to the whole run, so one test rules out all its samples.
        if (keyOnly && !key) continue;
        const int64_t count = run.reference.numberOfSamples;
        if (rate >= 0) {
            // The first start after time (or at it).
            int64_t k = 0;
            if (d > 0 && time >= run.startTime) {
                k = (time - run.startTime) / d;
                const int64_t at = run.startTime + k * d;
                // Rounds up to the next start. With a run start of 100 and a duration of 20, time
                // 130 gives k = 1 at 120, so k becomes 2 and the answer is 140. Time 140 stays at
                // 140 with edgeOk, otherwise it moves to 160. If k passes the run's count, the
                // search goes on in the next run.
                if (at < time || !edgeOk) ++k;
            } else if (d == 0 && time >= run.startTime) {
                continue;
            }
            if (k < count) {
                const int64_t at = run.startTime + k * d;
                if (at > time || (edgeOk && at == time)) {
                    best = static_cast<TimeValue>(at);
                    bestDuration = static_cast<TimeValue>(d);
                    break;
                }
            }
        } else {
            // The last start before time (or at it).
            if (run.startTime > time || (run.startTime == time && !edgeOk)) break;
            int64_t k = d == 0 ? 0 : (time - run.startTime) / d;
            // A time beyond the run's end falls back to its last sample: start 0, duration 20, 3
            // samples and time 100 give k = 5, cut to 2, so 40.
            if (k >= count) k = count - 1;
            int64_t at = run.startTime + k * d;
            if (at == time && !edgeOk) {
                if (k == 0) continue;
                at -= d;
            }
            // There is no break here: a later run that also starts before time overwrites this
            // result, so the nearest one wins.
            best = static_cast<TimeValue>(at);
            bestDuration = static_cast<TimeValue>(d);
        }
    }
    *outTime = best;
    if (outDuration != nullptr) *outDuration = bestDuration;
    SetMovieError(0);
    return 0;
}
