// Media: a track's media with its time scale, data reference, sample
// descriptions and the sample table built from runs of sample references.
#include <algorithm>
#include <cstring>

#include "host/movie_model_internal.h"
#include "platform/memory.h"

namespace host {
Media AddMediaObject(std::unique_ptr<MediaObject> media);
}  // namespace host

using namespace host;

namespace {

// The index (from 1) of the description with these bytes, added when new.
int32_t DescriptionIndex(MediaObject& m, Handle description) {
    // Descriptions match only when every byte is equal. New ones go at the end, so indexes already
    // stored in runs stay right. The bytes are copied, which lets the caller free its handle
    // afterwards. The caller must have checked that the handle holds data.
    const Size size = HandleGetSize(description);
    std::vector<uint8_t> bytes(*description, *description + size);
    for (size_t i = 0; i < m.descriptions.size(); ++i) {
        if (m.descriptions[i] == bytes) return static_cast<int32_t>(i + 1);
    }
    m.descriptions.push_back(std::move(bytes));
    return static_cast<int32_t>(m.descriptions.size());
}

// The three calls that add sample references end here. New runs go after the media's present end,
// and the times of existing samples do not change.
OSErr AddRuns(Media media, Handle description, int32_t count, const SampleReferenceRecord* records,
              TimeValue* outTime) {
    MediaObject* m = MediaOrError(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (count < 0 || (count > 0 && records == nullptr) || description == nullptr || *description == nullptr ||
        HandleGetSize(description) <= 0) {
        return FailWithMovieError(ErrBadParameter);
    }
    // Check every run first, so that a refused call adds nothing.
    int64_t duration = m->duration;
    for (int32_t i = 0; i < count; ++i) {
        SampleReferenceRecord r;
        // Copying by memcpy makes no demand on the alignment of the caller's records.
        std::memcpy(&r, &records[i], sizeof r);
        if (r.dataOffset < 0) return FailWithMovieError(ErrBadParameter);
        // The sum is kept in 64 bits and the total held to INT32_MAX, since durations and sample
        // times are handed out as TimeValue. With 2147483000 units present, 10 samples of 100
        // would reach 2147484000 and are refused.
        duration += int64_t{r.durationPerSample} * r.numberOfSamples;
        if (duration > INT32_MAX) return FailWithMovieError(ErrInvalidDuration);
    }
    // Read before the loop below moves the duration on: this is the time where the first new
    // sample starts.
    if (outTime != nullptr) *outTime = static_cast<TimeValue>(m->duration);
    const int32_t index = DescriptionIndex(*m, description);
    for (int32_t i = 0; i < count; ++i) {
        SampleRun run{};
        std::memcpy(&run.reference, &records[i], sizeof run.reference);
        // A run without samples is not stored, though its description has already been registered.
        if (run.reference.numberOfSamples == 0) continue;
        run.descriptionIndex = index;
        // Each run starts where the one before ended. On a media of 300 units, runs of 3 samples
        // of 100 and 2 of 50 start at 300 and 600 and leave the duration at 700.
        run.startTime = m->duration;
        m->duration += int64_t{run.reference.durationPerSample} * run.reference.numberOfSamples;
        m->sampleCount += run.reference.numberOfSamples;
        m->runs.push_back(run);
    }
    if (TrackObject* t = FindTrack(m->track)) {
        if (MovieObject* movie = FindMovie(t->movie)) movie->changed = true;
    }
    return 0;
}

}  // namespace

// A track takes one media at a time, so a second call fails until the first is disposed of. The
// scale must be positive.
Media TrackNewMedia(Track track, OSType mediaType, TimeScale scale, Handle dataRef, OSType dataRefType) {
    TrackObject* t = FindTrack(track);
    if (t == nullptr) {
        SetMovieError(ErrInvalidMovieObject);
        return Media::None;
    }
    if (t->media != Media::None || scale <= 0) {
        SetMovieError(ErrBadParameter);
        return Media::None;
    }
    auto m = std::make_unique<MediaObject>();
    m->track = track;
    m->type = mediaType;
    m->scale = scale;
    m->dataRefType = dataRefType;
    // The reference is kept as bytes, so the caller still owns its handle and may free it. A null
    // or emptied handle leaves the stored reference empty.
    if (dataRef != nullptr && *dataRef != nullptr) m->dataRef.assign(*dataRef, *dataRef + HandleGetSize(dataRef));
    t->media = AddMediaObject(std::move(m));
    if (MovieObject* movie = FindMovie(t->movie)) movie->changed = true;
    SetMovieError(0);
    return t->media;
}

Track MediaGetTrack(Media media) {
    const MediaObject* m = MediaOrError(media);
    return m == nullptr ? Track::None : m->track;
}

TimeScale MediaGetTimeScale(Media media) {
    const MediaObject* m = MediaOrError(media);
    return m == nullptr ? 0 : m->scale;
}

// Changes only the unit; stored durations and start times keep their numbers. A media of 600 units
// lasts one second at scale 600 and two at 300.
void MediaSetTimeScale(Media media, TimeScale scale) {
    MediaObject* m = MediaOrError(media);
    if (m == nullptr) return;
    if (scale <= 0) {
        SetMovieError(ErrBadParameter);
        return;
    }
    m->scale = scale;
}

TimeValue MediaGetDuration(Media media) {
    const MediaObject* m = MediaOrError(media);
    // The cast loses nothing, because AddRuns refuses to take the duration past INT32_MAX.
    return m == nullptr ? 0 : static_cast<TimeValue>(m->duration);
}

// Every output is optional. The name is always left empty and the manufacturer 0; an invalid media
// also gives type 0.
void MediaGetHandlerDescription(Media media, OSType* outMediaType, uint8_t* outName, OSType* outManufacturer) {
    const MediaObject* m = MediaOrError(media);
    if (outMediaType != nullptr) *outMediaType = m == nullptr ? 0 : m->type;
    if (outName != nullptr) outName[0] = 0;
    if (outManufacturer != nullptr) *outManufacturer = 0;
}

void MediaSetNumericHint(Media media, int32_t hint) {
    if (MediaObject* m = MediaOrError(media)) m->numericHint = hint;
}

int32_t MediaGetNumericHint(Media media) {
    const MediaObject* m = MediaOrError(media);
    return m == nullptr ? 0 : m->numericHint;
}

OSErr MediaAddSampleReferences64(Media media, Handle description, int32_t count,
                                 const SampleReferenceRecord* records, TimeValue* outTime) {
    return AddRuns(media, description, count, records, outTime);
}

// Widens the records to the 64-bit form, then adds them as the other calls do.
OSErr MediaAddSampleReferences32(Media media, Handle description, int32_t count,
                                 const SampleReference32Record* records, TimeValue* outTime) {
    // Checked here as well as in AddRuns, because a negative count would turn into a huge vector
    // size on the next line.
    if (count < 0 || (count > 0 && records == nullptr)) return FailWithMovieError(ErrBadParameter);
    std::vector<SampleReferenceRecord> wide(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        SampleReference32Record r;
        std::memcpy(&r, &records[i], sizeof r);
        // The values are matched by position, so their order must follow the members of
        // SampleReferenceRecord.
        wide[static_cast<size_t>(i)] = {r.dataOffset, r.dataSize, r.durationPerSample, r.numberOfSamples,
                                        r.sampleFlags};
    }
    return AddRuns(media, description, count, wide.data(), outTime);
}

// Adds one run of count samples that share size, duration and flags.
OSErr MediaAddSampleReference(Media media, int64_t dataOffset, uint32_t size, TimeValue durationPerSample,
                              Handle description, int32_t count, uint16_t flags, TimeValue* outTime) {
    // Both become unsigned below, where -1 would turn into 4294967295, so negative values are
    // refused first.
    if (durationPerSample < 0 || count < 0) return FailWithMovieError(ErrBadParameter);
    const SampleReferenceRecord r{dataOffset, size, static_cast<uint32_t>(durationPerSample),
                                  static_cast<uint32_t>(count), flags};
    return AddRuns(media, description, 1, &r, outTime);
}

int32_t MediaGetSampleCount(Media media) {
    const MediaObject* m = MediaOrError(media);
    // The count is not limited when runs are added, so it is capped here instead of wrapping to a
    // negative number.
    return m == nullptr ? 0 : static_cast<int32_t>(std::min<int64_t>(m->sampleCount, INT32_MAX));
}

int32_t MediaGetSampleDescriptionCount(Media media) {
    const MediaObject* m = MediaOrError(media);
    return m == nullptr ? 0 : static_cast<int32_t>(m->descriptions.size());
}

// The index counts from 1, as in the runs' description index. The caller's handle is resized to
// fit and its former contents are replaced.
OSErr MediaGetSampleDescription(Media media, int32_t index, Handle description) {
    const MediaObject* m = MediaOrError(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (description == nullptr || index < 1 || index > static_cast<int32_t>(m->descriptions.size())) {
        return FailWithMovieError(ErrBadParameter);
    }
    const std::vector<uint8_t>& bytes = m->descriptions[static_cast<size_t>(index - 1)];
    HandleSetSize(description, static_cast<Size>(bytes.size()));
    // HandleSetSize returns no error itself, so the last memory error is checked before the copy
    // writes into a block that might be too small. The block may also have moved, so *description
    // is read only afterwards.
    if (OSErr e = MemLastError(); e != 0) return FailWithMovieError(e);
    std::memcpy(*description, bytes.data(), bytes.size());
    return 0;
}

// Walks the runs in order, with `before` counting the samples passed. With 3 samples of 100 at
// time 0 and 2 of 50 at 300, time 360 falls one sample into the second run: sample 5, starting at
// 350, lasting 50. A time equal to the duration is outside and answers ErrInvalidTime.
OSErr MediaSampleAtTime(Media media, TimeValue time, int32_t* outSample, TimeValue* outSampleTime,
                        TimeValue* outDuration) {
    const MediaObject* m = MediaOrError(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    int64_t before = 0;
    for (const SampleRun& run : m->runs) {
        const int64_t d = run.reference.durationPerSample;
        const int64_t length = d * run.reference.numberOfSamples;
        // A run of zero-duration samples has length 0 and never matches, but its samples still
        // count in the numbering of later ones.
        if (time >= run.startTime && time < run.startTime + length) {
            const int64_t into = d == 0 ? 0 : (time - run.startTime) / d;
            if (outSample != nullptr) *outSample = static_cast<int32_t>(before + into + 1);
            if (outSampleTime != nullptr) *outSampleTime = static_cast<TimeValue>(run.startTime + into * d);
            if (outDuration != nullptr) *outDuration = static_cast<TimeValue>(d);
            return 0;
        }
        before += run.reference.numberOfSamples;
    }
    return FailWithMovieError(ErrInvalidTime);
}

int32_t MediaCountSampleRuns(Media media) {
    const MediaObject* m = MediaOrError(media);
    return m == nullptr ? 0 : static_cast<int32_t>(m->runs.size());
}

// The index counts from 1 in the order the runs were added. Both outputs are optional, and the run
// is copied out.
OSErr MediaGetSampleRun(Media media, int32_t index, SampleReferenceRecord* outRun, int32_t* outDescriptionIndex) {
    const MediaObject* m = MediaOrError(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (index < 1 || index > static_cast<int32_t>(m->runs.size())) return FailWithMovieError(ErrBadParameter);
    const SampleRun& run = m->runs[static_cast<size_t>(index - 1)];
    if (outRun != nullptr) std::memcpy(outRun, &run.reference, sizeof run.reference);
    if (outDescriptionIndex != nullptr) *outDescriptionIndex = run.descriptionIndex;
    return 0;
}

// Hands out a new handle with a copy of the stored reference bytes, which the caller must free.
// Either output may be null.
OSErr MediaGetDataRef(Media media, Handle* outDataRef, OSType* outType) {
    const MediaObject* m = MediaOrError(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (outType != nullptr) *outType = m->dataRefType;
    if (outDataRef != nullptr) {
        if (OSErr e = HandleFromBytes(m->dataRef.data(), outDataRef, static_cast<Size>(m->dataRef.size())); e != 0) {
            return FailWithMovieError(e);
        }
    }
    return 0;
}
