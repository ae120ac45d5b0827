// The AVI import: opening the data, the header list, then either the whole
// 'movi' at once (through the OpenDML indexes, 'idx1' or a scan) or, while
// the data is still arriving, what has arrived, with a placeholder track for
// the rest and idle requests that go on; and what an import releases.
#include <algorithm>
#include <cstring>

#include "importers/avi/avi_import.h"
#include "platform/atoms.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/ticks.h"

namespace avi {
namespace {

constexpr uint32_t kRefusedByEveryImporter = 0x4;
// An idle call that comes sooner than this after the last scan still gives the data handler time
// but scans nothing. After a scan at tick 100 the next one runs at tick 112 or later.
constexpr uint32_t kIdleTicks = 12;
constexpr int32_t kRefreshAction = 1037;
// The placeholder stands for the data still to come, a sample a second; a
// day of them is more than any stream header can honestly claim.
constexpr int64_t kMaxPlaceholderSamples = 86400;

Media MediaOf(Track t) { return t == Track::None ? Media::None : TrackGetMedia(t); }

// Works on the whole movie, not just on the tracks of the state. StreamList makes a track for a
// stream list before it knows the stream's type, so a list whose stream is not taken leaves a
// track without media, which goes here.
void RemoveTracksWithoutMedia(Movie movie) {
    for (int32_t i = 1; i <= MovieCountTracks(movie);) {
        const Track t = MovieGetIndexedTrack(movie, i);
        if (TrackGetMedia(t) == Media::None) {
            MovieDisposeTrack(t);
            // Disposing of a track shifts the numbers of those behind it, so the walk starts again
            // at the first. It ends because each restart has one track fewer to look at.
            i = 1;
        } else {
            ++i;
        }
    }
}

// The 32-bit call is tried only when the handler lacks the 64-bit one. If the size can't be told,
// the data counts as fully arrived, which sends the import down the complete path. The result is 0
// in either case, and s.dataSize must be set before the call.
OSErr ReadAvailableSize(AviImporterState& s) {
    int64_t available = 0;
    ComponentResult r = DataHandlerGetAvailableSize64(s.dataHandler, &available);
    if (r == ErrUnimplementedSelector) {
        uint32_t available32 = 0;
        r = DataHandlerGetAvailableSize(s.dataHandler, &available32);
        available = available32;
    }
    s.availableSize = r == 0 ? available : s.dataSize;
    return 0;
}

// An error may leave the handler open here: ImportDataRef then reaches its own Release, which
// closes it.
OSErr OpenData(AviImporterState& s, Handle dataRef, OSType type) {
    OSErr e = DataHandlerOpenInContext(dataRef, type, 0, 0, MovieGetTimeBase(s.movie), MovieGetContext(s.movie, 0), 1,
                                       &s.dataHandler);
    if (e != 0) return e;
    if ((e = static_cast<OSErr>(DataHandlerStartReading(s.dataHandler))) != 0) return e;
    int64_t size = 0;
    if (DataHandlerGetDataSize64(s.dataHandler, &size) == 0) {
        s.dataSize = size;
    } else {
        uint32_t size32 = 0;
        if ((e = static_cast<OSErr>(DataHandlerGetDataSize(s.dataHandler, &size32))) != 0) return e;
        s.dataSize = size32;
    }
    // Comes after both ways of setting s.dataSize, because that is the fallback value.
    ReadAvailableSize(s);
    s.dataRefType = type;
    // The state needs a copy of its own, since Release frees s.dataRef while the caller's handle
    // stays the caller's.
    return DataRefDuplicate(dataRef, &s.dataRef);
}

// Builds a container with one 'actn' atom whose 'whic' child holds the action number in big-endian
// order, and runs it on the movie. A failure just skips the action, so the import's result does
// not depend on it.
void RunRefreshAction(Movie movie) {
    AtomContainer actions = nullptr;
    if (AtomContainerNew(&actions) != 0) return;
    Atom action = 0;
    uint8_t which[4];
    PutBE32(which, kRefreshAction);
    // The order matters: the second insertion needs the atom that the first one returns as its
    // parent.
    if (AtomInsertChild(actions, 0, Code("actn"), 1, 0, 0, nullptr, &action) == 0 &&
        AtomInsertChild(actions, action, Code("whic"), 1, 0, 4, which, nullptr) == 0) {
        MovieRunActionContainer(movie, 0, actions);
    }
    AtomContainerFree(actions);
}

// The placeholder track: one 1-byte sample a second of the stream headers'
// duration, standing for the data still to come.
void MakePlaceholder(AviImporterState& s, uint32_t d) {
    const Track track = MovieNewTrack(s.movie, 0, 0, 0);
    if (track == Track::None) return;
    s.placeholderTrack = track;
    const TimeScale ts = MovieGetTimeScale(s.movie);
    // The media takes the movie's time scale, so a sample with duration ts lasts exactly one
    // second.
    const Media media = TrackNewMedia(track, kGenericMediaType, ts, s.dataRef, s.dataRefType);
    if (MovieLastError() != 0 || media == Media::None || ts <= 0) return;
    // The samples borrow the description of a real stream, the video's first. Without one no
    // samples are added and the track stays empty.
    const Handle description = s.videoDescription != nullptr ? s.videoDescription : s.soundDescription;
    const int64_t end = static_cast<uint32_t>(s.moviEnd);
    const int64_t seconds = d / ts;
    // The average number of bytes per second up to the end of 'movi'. With ts 600, d 6000 and end
    // 1000000, seconds is 10 and bps 100000. A duration under one second gives 0, which also keeps
    // the division from a zero divisor.
    const int64_t bps = d >= static_cast<uint32_t>(ts) && seconds > 0 ? end / seconds : 0;
    if (description != nullptr) {
        // A part of a second counts as a whole sample: d 1500 at ts 600 gives k = 0, 1 and 2. The
        // product is taken in 64 bits so that it can't overflow.
        for (int64_t k = 0; k * ts < int64_t{d} && k < kMaxPlaceholderSamples; ++k) {
            // Each sample points three seconds of data ahead of its own time, but no further than
            // the last second. With bps 100000 and end 1000000, sample 0 lies at 300000, sample 6
            // at 900000, and samples 7 to 9 stay at 900000.
            const int64_t offset = std::max<int64_t>(0, std::min((k + 3) * bps, end - bps));
            if (MediaAddSampleReference(media, offset, 1, ts, description, 1, 0, nullptr) != 0) break;
        }
    }
    TrackInsertMedia(track, 0, 0, MediaGetDuration(media), 0x10000);
}

// Step 7 of the import: what has arrived, then idle for the rest. *outDone
// says whether 'movi' was complete after all.
OSErr StartProgressive(AviImporterState& s, uint32_t* outFlags, bool* outDone) {
    *outDone = false;
    if (OSErr e = FindList(s, s.riffStart, s.riffSize, Code("movi")); e != 0) return e;
    int64_t size = 0;
    const int64_t header = s.position;
    if (OSErr e = OpenMoviList(s, header, &size); e != 0) return e;
    s.scanPosition = s.position;
    // The list size counts the four bytes of the list type, which lie before scanPosition, so they
    // are taken off again.
    s.moviEnd = s.scanPosition + size - 4;
    s.nextIdleTick = 0;
    s.pendingEmptyChunks = 0;
    bool done = false, changed = false;
    // If this first pass reaches the end of 'movi', no placeholder or idling is needed, and
    // ImportDataRef goes on to FinishComplete.
    if (OSErr e = ScanAvailable(s, s.availableSize, false, &done, &changed); e != 0) return e;
    if (done) {
        *outDone = true;
        return 0;
    }
    RemoveTracksWithoutMedia(s.movie);
    // The sweep above may have disposed of a stream's track. A track without a movie is gone, so
    // its field must not be used further.
    if (s.videoTrack != Track::None && TrackGetMovie(s.videoTrack) == Movie::None) s.videoTrack = Track::None;
    if (s.soundTrack != Track::None && TrackGetMovie(s.soundTrack) == Movie::None) s.soundTrack = Track::None;
    const uint32_t d = std::max(s.videoDurationInMovie, s.soundDurationInMovie);
    // Bytes per unit of movie time: 6000000 bytes over 6000 units give 1000. An unknown duration
    // gives 0 instead of a division by zero.
    const uint32_t n = d > 0 ? static_cast<uint32_t>(Int64Divide(s.dataSize, d)) : 0;
    const int64_t start = 0;
    // The 32-bit call can stand in only if the size fits in 32 bits; otherwise the range is left
    // unset.
    if (DataHandlerSetReadRange64(s.dataHandler, 0, &start, &s.dataSize, n) != 0 && (s.dataSize >> 32) == 0) {
        DataHandlerSetReadRange(s.dataHandler, 0, 0, static_cast<uint32_t>(s.dataSize), n);
    }
    MakePlaceholder(s, d);
    s.startTicks = TicksNow();
    s.startLoadedTime = static_cast<uint32_t>(LoadedTime(s));
    *outFlags |= kImportOutNeedsIdle;
    return 0;
}

// Step 8 from its third point: user data, empty tracks, edits, the time
// offset and the out values.
OSErr FinishComplete(AviImporterState& s, Track* outTrack, TimeValue time, TimeValue* outDuration) {
    // The result is ignored on purpose of the flow: a movie without an 'INFO' list is still a
    // complete import.
    ReadInfoList(s);
    RemoveEmptyTracks(s);
    // Up to here the samples are only in the media; this puts them on the tracks' time line. With
    // progressiveFilled set the step is left out, as a second insertion would repeat the content.
    if (!s.progressiveFilled) {
        if (s.videoTrack != Track::None) {
            const TimeValue d = MediaGetDuration(MediaOf(s.videoTrack));
            if (d > 0) {
                TrackPrepareForInsert(s.videoTrack);
                TrackInsertMedia(s.videoTrack, 0, 0, d, 0x10000);
            }
        }
        if (s.soundTrack != Track::None) {
            const TimeValue d = MediaGetDuration(MediaOf(s.soundTrack));
            if (d > 0) TrackInsertMedia(s.soundTrack, 0, 0, d, 0x10000);
        }
    }
    // Both tracks of a DV stream end together: with video 1000 and sound 960, the last 40 units of
    // the video are cut.
    if (s.dvInterleaved && s.videoTrack != Track::None && s.soundTrack != Track::None) {
        const TimeValue v = TrackGetDuration(s.videoTrack);
        const TimeValue a = TrackGetDuration(s.soundTrack);
        if (v > a) TrackDeleteSegment(s.videoTrack, a, v - a);
        if (a > v) TrackDeleteSegment(s.soundTrack, v, a - v);
    }
    // Read after the trimming and before the offset below, so the duration told does not include
    // the empty time at the start.
    if (outDuration != nullptr) {
        *outDuration = s.videoTrack != Track::None ? TrackGetDuration(s.videoTrack)
                       : s.soundTrack != Track::None ? TrackGetDuration(s.soundTrack) : 0;
    }
    if (time != 0) {
        // Both tracks get the same empty segment, which keeps picture and sound in step.
        for (Track t : {s.videoTrack, s.soundTrack}) {
            if (t == Track::None) continue;
            if (OSErr e = TrackInsertEmptySegment(t, 0, time); e != 0) return e;
        }
    }
    if (outTrack != nullptr) {
        *outTrack = s.videoTrack != Track::None ? s.videoTrack : s.soundTrack;
    }
    return 0;
}

// The chunks of 'idx1' when there is one, else of 'movi' itself.
OSErr AddChunksWithoutTables(AviImporterState& s) {
    // The scan is for a file without 'idx1' only. If the index is there but reading it fails, that
    // error is returned and no scan follows.
    if (FindChunk(s, s.riffStart, s.riffSize, Code("idx1")) == 0) return AddChunksFromIdx1(s);
    if (OSErr e = FindList(s, s.riffStart, s.riffSize, Code("movi")); e != 0) return e;
    return ScanMovi(s, s.position);
}

void ResetForImport(AviImporterState& s) {
    // An import still going on is let go first; then every field but the
    // instance starts again, so that nothing of an earlier import (tracks,
    // indexes, packet sizes, timing) leaks into this one.
    if (s.dataHandler != ComponentInstance::None || s.movie != Movie::None) Release(s);
    // Release does not free the index tables, so they go here, before the memset wipes the only
    // pointers to them.
    FreeIndexTable(&s.videoIndex);
    FreeIndexTable(&s.soundIndex);
    const ComponentInstance self = s.self;
    // This relies on zero bytes being the empty state of each field. A new field must be able to
    // start from zero and must not own anything that needs a destructor.
    std::memset(&s, 0, sizeof s);
    s.self = self;
}

}  // namespace

// With both tracks there, only the time that both cover counts: video 900 and sound 600 give 600.
// A track that has lost its movie is treated as absent.
TimeValue LoadedTime(const AviImporterState& s) {
    const bool video = s.videoTrack != Track::None && TrackGetMovie(s.videoTrack) != Movie::None;
    const bool sound = s.soundTrack != Track::None && TrackGetMovie(s.soundTrack) != Movie::None;
    TimeValue t = 0;
    if (video && sound) {
        t = std::min(TrackGetDuration(s.videoTrack), TrackGetDuration(s.soundTrack));
    } else if (video) {
        t = TrackGetDuration(s.videoTrack);
    } else if (sound) {
        t = TrackGetDuration(s.soundTrack);
    }
    return t < 0 ? 0 : t;
}

// Needs s.movie to be set. A track already disposed of is only forgotten; one with no media or no
// samples is disposed of and its field cleared, so later code can test the field alone.
void RemoveEmptyTracks(AviImporterState& s) {
    for (Track* t : {&s.videoTrack, &s.soundTrack}) {
        if (*t == Track::None) continue;
        if (TrackGetMovie(*t) == Movie::None) {
            *t = Track::None;
            continue;
        }
        const Media m = TrackGetMedia(*t);
        if (m == Media::None || MediaGetDuration(m) == 0) {
            MovieDisposeTrack(*t);
            *t = Track::None;
        }
    }
    RemoveTracksWithoutMedia(s.movie);
}

// Fields are set back to empty as their contents go, so a later call finds nothing to release
// twice. Tracks must be dealt with before s.movie is cleared, because RemoveEmptyTracks works on
// that movie.
void Release(AviImporterState& s) {
    if (s.dataHandler != ComponentInstance::None) ComponentClose(s.dataHandler);
    s.dataHandler = ComponentInstance::None;
    HandleFree(s.videoDescription);
    HandleFree(s.soundDescription);
    HandleFree(s.dataRef);
    s.videoDescription = nullptr;
    s.soundDescription = nullptr;
    s.dataRef = nullptr;
    if (s.placeholderTrack != Track::None && TrackGetMovie(s.placeholderTrack) != Movie::None) {
        // Taking the placeholder out marks the movie as changed. If it was unchanged before, the
        // mark is cleared again, so that this housekeeping doesn't look like an edit.
        const bool changedBefore = MovieHasChanged(s.movie);
        MovieDisposeTrack(s.placeholderTrack);
        if (!changedBefore) MovieClearChanged(s.movie);
    }
    s.placeholderTrack = Track::None;
    if (s.movie != Movie::None) RemoveEmptyTracks(s);
    // The movie is the caller's: nothing of it is kept past the import, so
    // that a close after the caller disposed of it touches nothing.
    s.movie = Movie::None;
    s.videoTrack = Track::None;
    s.soundTrack = Track::None;
}

// Steps are chained through e: after a failure the later ones are skipped, but the cleanup at the
// end still runs. The import ends either released or, with kImportOutNeedsIdle set, with its state
// kept for ImportIdle.
ComponentResult ImportDataRef(AviImporterState* sp, Handle dataRef, OSType type, Movie movie, Track, Track* outTrack,
                              TimeValue time, TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    if (sp == nullptr || outFlags == nullptr || dataRef == nullptr) return ErrBadParameter;
    AviImporterState& s = *sp;
    *outFlags = 0;
    if (outTrack != nullptr) *outTrack = Track::None;
    if (outDuration != nullptr) *outDuration = 0;
    if ((inFlags & kRefusedByEveryImporter) != 0) return ErrBadParameter;
    ResetForImport(s);
    s.movie = movie;
    OSErr e = OpenData(s, dataRef, type);
    uint32_t id = 0, form = 0;
    if (e == 0) e = ReadFourCC(s, &id);
    if (e == 0 && id != kRiff) e = ErrBadFormat;
    if (e == 0) e = ReadU32(s, &s.riffSize);
    if (e == 0) e = ReadFourCC(s, &form);
    if (e == 0 && form != kFormAvi) e = ErrBadFormat;
    if (e == 0) {
        s.riffStart = s.position;
        // A missing 'hdrl' is no error here, and of the errors in reading it only ErrStopWalk ends
        // the import. Streams taken before another error are still used.
        if (FindList(s, s.riffStart, s.riffSize, Code("hdrl")) == 0) {
            // Skips the list's tag and size, so that the walk starts at the list type.
            Seek(s, s.position + 8);
            if (ReadHeaderList(s) == ErrStopWalk) e = ErrStopWalk;
        }
    }
    if (e == 0) {
        e = FindList(s, s.riffStart, s.riffSize, Code("movi"));
        if (e == 0) s.moviBase = s.position + 8;
        // Headers that have not all arrived yet: the caller may try again.
        if (e != 0 && s.availableSize < s.dataSize) e = ErrNotYetAvailable;
    }
    bool complete = e == 0;
    // Going on in idle calls takes three things: the caller allows it, no stream has an index
    // table, and some data has yet to arrive.
    if (e == 0 && (inFlags & kImportInIdleAllowed) != 0 && s.videoIndex == nullptr && s.soundIndex == nullptr &&
        s.availableSize < s.dataSize) {
        bool done = false;
        e = StartProgressive(s, outFlags, &done);
        complete = e == 0 && done;
        if (complete) *outFlags &= ~kImportOutNeedsIdle;
    } else if (e == 0) {
        if (s.videoIndex != nullptr || s.soundIndex != nullptr) {
            e = AddChunksFromIndexTables(s);
            // A taken stream whose own index could not be read is found the
            // other way, with the stream that has its table left out.
            if (e == 0 && s.videoTrack != Track::None && s.videoIndex == nullptr) {
                const Track sound = s.soundTrack;
                // A stream is left out by hiding its track. The field is put back whatever the
                // result, since the steps below still need it.
                s.soundTrack = Track::None;
                e = AddChunksWithoutTables(s);
                s.soundTrack = sound;
            } else if (e == 0 && s.soundTrack != Track::None && s.soundIndex == nullptr) {
                const Track video = s.videoTrack;
                s.videoTrack = Track::None;
                e = AddChunksWithoutTables(s);
                s.videoTrack = video;
            }
        } else {
            e = AddChunksWithoutTables(s);
        }
        complete = e == 0;
    }
    // After a progressive start complete is false, so the caller's track and duration keep the
    // empty values set at the top.
    if (complete) e = FinishComplete(s, outTrack, time, outDuration);
    if (s.movie != Movie::None) RemoveTracksWithoutMedia(s.movie);
    if (s.videoTrack != Track::None && TrackGetMovie(s.videoTrack) == Movie::None) s.videoTrack = Track::None;
    if (s.soundTrack != Track::None && TrackGetMovie(s.soundTrack) == Movie::None) s.soundTrack = Track::None;
    // Only a refused sound stream makes an empty result an error; a file in which no stream was
    // taken returns 0.
    if (e == 0 && s.videoTrack == Track::None && s.soundTrack == Track::None && s.soundRefused &&
        (*outFlags & kImportOutNeedsIdle) == 0) {
        e = ErrNothingImported;
    }
    // Counts the tracks the caller's movie already had, and the placeholder while the import still
    // idles.
    if (movie != Movie::None && MovieCountTracks(movie) > 1) *outFlags |= kImportOutMultipleTracks;
    if ((*outFlags & kImportOutNeedsIdle) == 0) Release(s);
    // Freed even when idle calls will follow, because the progressive path is entered only without
    // tables.
    FreeIndexTable(&s.videoIndex);
    FreeIndexTable(&s.soundIndex);
    return e;
}

ComponentResult ImportIdle(AviImporterState* sp, uint32_t, uint32_t* outFlags) {
    if (sp == nullptr || outFlags == nullptr) return ErrBadParameter;
    AviImporterState& s = *sp;
    *outFlags = 0;
    // With no import going on, the caller is told that it is complete and can stop calling.
    if (s.dataHandler == ComponentInstance::None || s.movie == Movie::None) {
        *outFlags = kImportOutComplete;
        return 0;
    }
    const uint32_t now = TicksNow();
    DataHandlerGiveTime(s.dataHandler);
    OSErr e = 0;
    bool done = false, changed = false, flagSet = false;
    // Kept in a local because Release clears s.movie, while the refresh and the flag below still
    // need the movie.
    const Movie movie = s.movie;
    if (now >= s.nextIdleTick) {
        s.nextIdleTick = now + kIdleTicks;
        e = ReadAvailableSize(s);
        if (e == 0) {
            flagSet = MovieSetFlagProperty(Code("dbcs"), movie, 1) == 0;
            // When 'movi' is done but 'idx1' is still awaited, later calls come through here and
            // don't scan again.
            if (s.moviScanned) {
                done = true;
            } else {
                e = ScanAvailable(s, s.availableSize, false, &done, &changed);
                if (done) s.moviScanned = 1;
            }
        }
    }
    int64_t idx1 = -1;
    if (e == 0 && done && s.noKeyFrameTest && s.videoTrack != Track::None &&
        FindChunk(s, s.riffStart, s.riffSize, Code("idx1")) == 0) {
        idx1 = s.position;
        // The index follows 'movi': it is read once it has arrived.
        uint32_t size = 0;
        Seek(s, idx1 + 4);
        // An index at 5000 with size 1600 needs 6608 bytes. With 6000 available, done is taken
        // back and a later idle call tries again. Once all the data is there the index is read
        // even if its size claims more.
        if (ReadU32(s, &size) == 0 && idx1 + 8 + int64_t{size} > s.availableSize && s.availableSize < s.dataSize) {
            done = false;
            idx1 = -1;
        }
    }
    if (idx1 >= 0) {
        // The scan took every video chunk as a key frame: the index knows better.
        TrackDeleteSegment(s.videoTrack, 0, TrackGetDuration(s.videoTrack));
        // The scale is read before the media is disposed of, as the new media must have the same
        // one.
        const TimeScale ts = MediaGetTimeScale(TrackGetMedia(s.videoTrack));
        MediaDispose(TrackGetMedia(s.videoTrack));
        if (s.videoDescription != nullptr) {
            std::memset(*s.videoDescription + 8, 0, 6);
        }
        TrackNewMedia(s.videoTrack, kVideoMediaType, ts, s.dataRef, s.dataRefType);
        e = MovieLastError();
        if (e == 0) {
            const Track sound = s.soundTrack;
            // The sound samples from the scan stay as they are; hiding the track keeps the index
            // from adding them a second time.
            s.soundTrack = Track::None;
            Seek(s, idx1);
            e = AddChunksFromIdx1(s);
            s.soundTrack = sound;
            const TimeValue d = MediaGetDuration(TrackGetMedia(s.videoTrack));
            if (d != 0) {
                TrackPrepareForInsert(s.videoTrack);
                TrackInsertMedia(s.videoTrack, 0, 0, d, 0x10000);
            }
        }
    }
    // Read last, since the list may lie behind 'movi' and arrive after it.
    if (e == 0 && done) ReadInfoList(s);
    // An error ends the import just as completion does: the state is released and the caller gets
    // the complete flag along with the error.
    if (e != 0 || done) {
        Release(s);
        *outFlags = kImportOutComplete;
    }
    // Runs after Release, when the placeholder is already out of the movie.
    if (done || changed) RunRefreshAction(movie);
    if (flagSet) MovieSetFlagProperty(Code("dbcs"), movie, 0);
    return e;
}

}  // namespace avi
