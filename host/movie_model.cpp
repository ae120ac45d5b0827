// Movies and tracks: creation and removal, time scales, the changed flag,
// rate, time, active segment, load state, flag properties, actions, contexts
// and the edit lists that map movie time to media time.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "host/effect_hooks.h"
#include "host/movie_hooks.h"
#include "host/movie_model_internal.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/ticks.h"

namespace host {
namespace {

OSErr g_lastError = 0;
// One counter serves all token kinds, so two live tokens of different kinds differ in the serial
// as well as in the kind bits.
uint32_t g_nextSerial = 1;
std::map<uint32_t, std::unique_ptr<MovieObject>> g_movies;
std::map<uint32_t, std::unique_ptr<TrackObject>> g_tracks;
std::map<uint32_t, std::unique_ptr<MediaObject>> g_media;
// Null until SetContextPolicy installs one; without a policy, ContextAllowsDataRef lets every data
// reference of a proper context through.
std::function<OSErr(Handle, OSType)> g_contextPolicy;
// Negative makes TicksNow read the steady clock; zero or more is answered as the tick count
// itself.
int64_t g_fixedTicks = -1;


// Null for a token that is not in the table. The table keeps ownership, and the pointer stays good
// while other entries come and go, but not once this entry is erased.
template <class T>
T* Lookup(std::map<uint32_t, std::unique_ptr<T>>& table, uint32_t token) {
    auto it = table.find(token);
    return it == table.end() ? nullptr : it->second.get();
}


// Goes through FindMovie, not MovieOrError, so that marking a movie at the end of an edit leaves
// the movie error as it was.
void MarkChanged(Movie movie) {
    if (MovieObject* m = FindMovie(movie)) m->changed = true;
}

// Media units to movie units at a rate, rounded to nearest.
int64_t MediaToMovieUnits(int64_t mediaDuration, TimeScale mediaScale, TimeScale movieScale, Fixed rate) {
    // A missing media gives scale 0 through MediaScaleOf; this also keeps the divisor below above
    // zero.
    if (mediaScale <= 0 || rate <= 0) return 0;
    // The products are taken in 128 bits because three factors can pass 64. For 1000 media units
    // at scale 30000 in a movie of scale 600, rate 1.0 gives 1000 * 600 / 30000 = 20 movie units,
    // and rate 2.0 gives 10.
    const __int128 numerator = static_cast<__int128>(mediaDuration) * movieScale * kFixedOne;
    const __int128 denominator = static_cast<__int128>(mediaScale) * rate;
    return static_cast<int64_t>((numerator + denominator / 2) / denominator);
}

TimeScale MediaScaleOf(const TrackObject& t) {
    const MediaObject* m = FindMedia(t.media);
    return m == nullptr ? 0 : m->scale;
}

// Edits lie end to end from 0, so each start is the sum of the durations before it: lengths 100,
// 50 and 200 give starts 0, 100 and 150. Run it after inserting, removing or resizing edits,
// because TrackEnd and TrackTimeInMedia rely on the stored starts.
void RestackEdits(TrackObject& t) {
    int64_t at = 0;
    for (EditRecord& e : t.edits) {
        e.trackStart = at;
        at += e.trackDuration;
    }
}

// Reads the last edit alone, which is enough only while the starts are stacked. A track without
// edits ends at 0.
int64_t TrackEnd(const TrackObject& t) {
    return t.edits.empty() ? 0 : t.edits.back().trackStart + t.edits.back().trackDuration;
}

// Edit times are kept in 64 bits while the public calls answer 32; a value out of range sticks at
// the nearest limit instead of wrapping.
TimeValue Clamp32(int64_t v) {
    return static_cast<TimeValue>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Splits the edit holding movie time `at` so that an edit starts there;
// answers the index of that edit (edits.size() at the end).
size_t SplitAt(TrackObject& t, int64_t at, TimeScale movieScale) {
    for (size_t i = 0; i < t.edits.size(); ++i) {
        EditRecord& e = t.edits[i];
        // A time already on an edit boundary needs no cut, so repeated splits at one place leave
        // no edits of zero length.
        if (at == e.trackStart) return i;
        if (at > e.trackStart && at < e.trackStart + e.trackDuration) {
            EditRecord tail = e;
            const int64_t head = at - e.trackStart;
            e.trackDuration = head;
            tail.trackDuration -= head;
            // Empty edits carry mediaTime -1 and no media, so only their track length is divided.
            if (e.mediaTime >= 0) {
                // The media part in proportion; what the rounding leaves goes to the tail.
                const TimeScale mediaScale = MediaScaleOf(t);
                // Converts the head's movie length to media units, rounded down. With movie scale
                // 600, media scale 30000 and rate 1.0, a cut 150 units into an edit of 600 gives
                // the head 150 * 30000 / 600 = 7500 media units and leaves the tail 22500 of
                // 30000.
                const int64_t mediaHead =
                    movieScale <= 0 ? 0
                                    : static_cast<int64_t>(static_cast<__int128>(head) * mediaScale * e.rate /
                                                           (static_cast<__int128>(movieScale) * kFixedOne));
                tail.mediaTime = e.mediaTime + mediaHead;
                tail.mediaDuration = e.mediaDuration - mediaHead;
                e.mediaDuration = mediaHead;
            }
            // The reference e points into this vector, and the insertion may move its storage, so
            // e must not be used from here on.
            t.edits.insert(t.edits.begin() + static_cast<long>(i) + 1, tail);
            return i + 1;
        }
    }
    return t.edits.size();
}

}  // namespace

// Puts the kind in the top 6 bits and the serial in the lower 26. A track, kind 2, with serial 5
// becomes 0x08000005, and KindOf gets the 2 back by shifting right 26.
uint32_t NewToken(TokenKind kind) {
    return (static_cast<uint32_t>(kind) << 26) | (g_nextSerial++ & 0x03FFFFFF);
}

void SetMovieError(OSErr error) { g_lastError = error; }

MovieObject* FindMovie(Movie movie) { return Lookup(g_movies, static_cast<uint32_t>(movie)); }
TrackObject* FindTrack(Track track) { return Lookup(g_tracks, static_cast<uint32_t>(track)); }
MediaObject* FindMedia(Media media) { return Lookup(g_media, static_cast<uint32_t>(media)); }

void SetTicks(int64_t ticks) { g_fixedTicks = ticks; }

void SetContextPolicy(std::function<OSErr(Handle, OSType)> policy) { g_contextPolicy = std::move(policy); }

// Answers a copy, so later actions do not show in it. An unknown movie gives an empty log and
// leaves the movie error alone.
std::vector<std::vector<uint8_t>> MovieActionLog(Movie movie) {
    const MovieObject* m = FindMovie(movie);
    return m == nullptr ? std::vector<std::vector<uint8_t>>{} : m->actions;
}

std::vector<std::pair<OSType, int32_t>> MovieFlagLog(Movie movie) {
    const MovieObject* m = FindMovie(movie);
    return m == nullptr ? std::vector<std::pair<OSType, int32_t>>{} : m->flagLog;
}

// Counts the three tables of this model; contexts, time bases and user data lists are not in the
// sum.
int LiveMovieObjectCount() { return static_cast<int>(g_movies.size() + g_tracks.size() + g_media.size()); }

// Used by the media file: a new media object under a fresh token.
Media AddMediaObject(std::unique_ptr<MediaObject> media) {
    const uint32_t token = NewToken(TokenKind::Media);
    g_media[token] = std::move(media);
    return static_cast<Media>(token);
}
// An unknown token is ignored. The media field of the owning track is not cleared, so the caller
// has to see to it or drop the track too, as MovieDisposeTrack does.
void RemoveMediaObject(Media media) { g_media.erase(static_cast<uint32_t>(media)); }

}  // namespace host

using namespace host;

OSErr MovieLastError() { return g_lastError; }

uint32_t TicksNow() {
    if (g_fixedTicks >= 0) return static_cast<uint32_t>(g_fixedTicks);
    using namespace std::chrono;
    // A tick is a sixtieth of a second: 2500 ms gives 2500 * 60 / 1000 = 150. Multiplying before
    // dividing keeps the part of a second, and the cast wraps the count at 32 bits.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 60 /
                                 1000);
}

// The product of two 64-bit values fits in 128 bits, so only the quotient can overflow, and it is
// held at the 64-bit limits. Division drops the fraction towards zero: 7 * 1 / 2 gives 3 and -7
// gives -3.
int64_t Int64ScaleByRatio(int64_t value, int64_t numerator, int64_t denominator) {
    // A zero divisor answers the limit on the side of the value's sign; zero itself counts as
    // positive.
    if (denominator == 0) return value < 0 ? INT64_MIN : INT64_MAX;
    const __int128 r = static_cast<__int128>(value) * numerator / denominator;
    if (r > INT64_MAX) return INT64_MAX;
    if (r < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(r);
}

Movie MovieNew() {
    auto m = std::make_unique<MovieObject>();
    // The movie's clock is a framework time base like any other.
    m->timeBase = TimeBaseNew();
    // The context is a bare token with no table entry behind it; ContextAllowsDataRef looks at its
    // kind bits.
    m->context = static_cast<MovieContext>(NewToken(TokenKind::Context));
    if (OSErr e = UserDataNew(&m->userData); e != 0) {
        SetMovieError(e);
        return Movie::None;
    }
    const uint32_t token = NewToken(TokenKind::Movie);
    g_movies[token] = std::move(m);
    SetMovieError(0);
    return static_cast<Movie>(token);
}

void MovieDispose(Movie movie) {
    MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return;
    // Importers still loading go first: closing one may remove its own tracks.
    std::vector<ComponentInstance> importers;
    // The list is taken out of the movie before the closing starts, so a change to m->importers
    // during a close cannot disturb the loop.
    importers.swap(m->importers);
    for (ComponentInstance i : importers) ComponentClose(i);
    // Closing a component runs its own code, which may dispose of this movie, so the old pointer
    // is not used again before a fresh lookup.
    m = FindMovie(movie);
    if (m == nullptr) return;
    while (!m->tracks.empty()) MovieDisposeTrack(m->tracks.back());
    FreeUserDataOf(m->userData);
    TimeBaseDispose(m->timeBase);
    // The movie leaves the table last because m is still read for its user data and time base
    // above.
    g_movies.erase(static_cast<uint32_t>(movie));
    SetMovieError(0);
}

TimeScale MovieGetTimeScale(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    return m == nullptr ? 0 : m->scale;
}

void MovieSetTimeScale(Movie movie, TimeScale scale) {
    MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return;
    if (scale <= 0) {
        SetMovieError(ErrBadParameter);
        return;
    }
    // Edits keep their length in seconds.
    for (Track t : m->tracks) {
        TrackObject* track = FindTrack(t);
        for (EditRecord& e : track->edits) {
            // Rescales by new over old: going from scale 600 to 1000 turns 300 units into 500. The
            // 128-bit product avoids overflow, and a fraction is dropped.
            e.trackDuration = static_cast<int64_t>(static_cast<__int128>(e.trackDuration) * scale / m->scale);
        }
        // Starts are rebuilt from the rounded lengths rather than scaled themselves, so rounding
        // cannot open gaps or overlaps between edits.
        RestackEdits(*track);
    }
    // The old scale is the divisor for every track in the loop above, so it may be replaced only
    // now.
    m->scale = scale;
    m->changed = true;
}

// The movie is as long as its longest track, in movie units; tracks of 300 and 450 give 450, and a
// movie without tracks gives 0.
TimeValue MovieGetDuration(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return 0;
    int64_t longest = 0;
    for (Track t : m->tracks) longest = std::max(longest, TrackEnd(*FindTrack(t)));
    return Clamp32(longest);
}

bool MovieHasChanged(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    return m != nullptr && m->changed;
}

void MovieClearChanged(Movie movie) {
    if (MovieObject* m = MovieOrError(movie)) m->changed = false;
}

int32_t MovieCountTracks(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    return m == nullptr ? 0 : static_cast<int32_t>(m->tracks.size());
}

// Indexes count from 1 and follow the order of creation; disposing of a track moves the later ones
// down by one.
Track MovieGetIndexedTrack(Movie movie, int32_t index) {
    const MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return Track::None;
    if (index < 1 || index > static_cast<int32_t>(m->tracks.size())) {
        SetMovieError(ErrBadParameter);
        return Track::None;
    }
    return m->tracks[static_cast<size_t>(index - 1)];
}

Track MovieGetTrackByID(Movie movie, int32_t id) {
    const MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return Track::None;
    for (Track t : m->tracks) {
        if (FindTrack(t)->id == id) return t;
    }
    SetMovieError(ErrBadParameter);
    return Track::None;
}

Track MovieNewTrack(Movie movie, Fixed width, Fixed height, int16_t volume) {
    MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return Track::None;
    auto t = std::make_unique<TrackObject>();
    t->movie = movie;
    t->width = width;
    t->height = height;
    t->volume = volume;
    // The new id is one above the highest in use: ids 1 and 3 give 4. Gaps are not filled, but
    // when the track with the highest id is disposed of, the next new track gets that id again.
    for (Track other : m->tracks) t->id = std::max(t->id, FindTrack(other)->id);
    ++t->id;
    const uint32_t token = NewToken(TokenKind::Track);
    g_tracks[token] = std::move(t);
    m->tracks.push_back(static_cast<Track>(token));
    m->changed = true;
    return static_cast<Track>(token);
}

void MovieDisposeTrack(Track track) {
    TrackObject* t = TrackOrError(track);
    if (t == nullptr) return;
    // The links are released while the track and its media still exist, since the media's handler
    // and input table are reached through them.
    ReleaseTrackLinks(track);
    // Closing a handler may change the tables, so the track is looked up again before it is
    // touched.
    t = FindTrack(track);
    if (t == nullptr) return;
    if (t->media != Media::None) RemoveMediaObject(t->media);
    if (MovieObject* m = FindMovie(t->movie)) {
        m->tracks.erase(std::remove(m->tracks.begin(), m->tracks.end(), track), m->tracks.end());
        m->changed = true;
    }
    g_tracks.erase(static_cast<uint32_t>(track));
}

TimeBase MovieGetTimeBase(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    return m == nullptr ? TimeBase::None : m->timeBase;
}

Fixed MovieGetRate(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    return m == nullptr ? 0 : m->rate;
}

// Stores the rate and nothing else: the time base keeps its own rate, which MoviePlayer::SetRate
// sets alongside, and the changed flag stays as it is.
void MovieSetRate(Movie movie, Fixed rate) {
    if (MovieObject* m = MovieOrError(movie)) m->rate = rate;
}

TimeValue MovieGetTime(Movie movie, TimeValueRecord* outTime) {
    const MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return 0;
    if (outTime != nullptr) {
        *outTime = {m->time, static_cast<uint32_t>(m->scale), static_cast<uint32_t>(m->timeBase)};
    }
    return m->time;
}

void MovieSetTime(Movie movie, TimeValue time) {
    if (MovieObject* m = MovieOrError(movie)) m->time = time;
}

// Both outputs are optional. An unknown movie answers start -1 and duration 0, the same as a movie
// with no active segment.
void MovieGetActiveSegment(Movie movie, TimeValue* outStart, TimeValue* outDuration) {
    const MovieObject* m = MovieOrError(movie);
    if (outStart != nullptr) *outStart = m == nullptr ? -1 : m->segmentStart;
    if (outDuration != nullptr) *outDuration = m == nullptr ? 0 : m->segmentDuration;
}

void MovieSetActiveSegment(Movie movie, TimeValue start, TimeValue duration) {
    if (MovieObject* m = MovieOrError(movie)) {
        m->segmentStart = start;
        // A negative start means no segment, so the duration given with it is dropped and stored
        // as 0.
        m->segmentDuration = start < 0 ? 0 : duration;
    }
}

int32_t MovieGetLoadState(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    return m == nullptr ? 0 : m->loadState;
}

void MovieSetLoadState(Movie movie, int32_t state) {
    if (MovieObject* m = MovieOrError(movie)) m->loadState = state;
}

int16_t MovieGetVolume(Movie movie) {
    const MovieObject* m = MovieOrError(movie);
    return m == nullptr ? 0 : m->volume;
}

void MovieSetVolume(Movie movie, int16_t volume) {
    if (MovieObject* m = MovieOrError(movie)) m->volume = volume;
}

OSErr MovieSetFlagProperty(OSType flag, Movie movie, int32_t value) {
    MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return ErrInvalidMovieObject;
    m->flags[flag] = value;
    // The map holds the latest value per flag and the log holds each call in order: setting one
    // flag to 1 and then to 0 leaves one map entry of 0 and two log entries.
    m->flagLog.emplace_back(flag, value);
    return 0;
}

int32_t MovieGetFlagProperty(Movie movie, OSType flag) {
    const MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return 0;
    auto it = m->flags.find(flag);
    return it == m->flags.end() ? 0 : it->second;
}

// Records the actions without carrying them out: the container's bytes are copied to the end of
// the movie's action list, so the caller keeps its handle.
OSErr MovieRunActionContainer(Movie movie, int32_t, AtomContainer actions) {
    MovieObject* m = MovieOrError(movie);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (actions == nullptr || *actions == nullptr) return ErrBadParameter;
    const Size size = HandleGetSize(actions);
    m->actions.emplace_back(*actions, *actions + size);
    return 0;
}

MovieContext MovieGetContext(Movie movie, int32_t) {
    const MovieObject* m = MovieOrError(movie);
    return m == nullptr ? MovieContext::None : m->context;
}

// The token must be of the context kind before the policy is asked. The answer is true exactly
// when the error is 0, and outError may be null.
bool ContextAllowsDataRef(MovieContext context, Handle dataRef, OSType dataRefType, OSErr* outError) {
    OSErr e = 0;
    if (KindOf(static_cast<uint32_t>(context)) != TokenKind::Context) {
        e = ErrInvalidMovieObject;
    } else if (g_contextPolicy) {
        e = g_contextPolicy(dataRef, dataRefType);
    }
    if (outError != nullptr) *outError = e;
    return e == 0;
}

// A movie's context lives as long as the movie; a holder of its token has
// nothing to give back.
void ContextRelease(MovieContext) {}

// ---- Tracks ---------------------------------------------------------------------

Movie TrackGetMovie(Track track) {
    const TrackObject* t = TrackOrError(track);
    return t == nullptr ? Movie::None : t->movie;
}

int32_t TrackGetID(Track track) {
    const TrackObject* t = TrackOrError(track);
    return t == nullptr ? 0 : t->id;
}

Media TrackGetMedia(Track track) {
    const TrackObject* t = TrackOrError(track);
    return t == nullptr ? Media::None : t->media;
}

void TrackSetEnabled(Track track, bool enabled) {
    if (TrackObject* t = TrackOrError(track)) t->enabled = enabled;
}

bool TrackIsEnabled(Track track) {
    const TrackObject* t = TrackOrError(track);
    return t != nullptr && t->enabled;
}

void TrackSetVolume(Track track, int16_t volume) {
    if (TrackObject* t = TrackOrError(track)) t->volume = volume;
}

int16_t TrackGetVolume(Track track) {
    const TrackObject* t = TrackOrError(track);
    return t == nullptr ? 0 : t->volume;
}

void TrackSetDimensions(Track track, Fixed width, Fixed height) {
    if (TrackObject* t = TrackOrError(track)) {
        t->width = width;
        t->height = height;
    }
}

TimeValue TrackGetDuration(Track track) {
    const TrackObject* t = TrackOrError(track);
    return t == nullptr ? 0 : Clamp32(TrackEnd(*t));
}

// Places a stretch of media in the track, pushing later edits back instead of overwriting them. A
// trackStart of -1 appends. Arguments are all checked before the first change, so a refused call
// leaves the edits as they were.
OSErr TrackInsertMedia(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration, Fixed rate) {
    TrackObject* t = TrackOrError(track);
    if (t == nullptr) return ErrInvalidMovieObject;
    const MediaObject* media = FindMedia(t->media);
    const MovieObject* m = FindMovie(t->movie);
    OSErr e = 0;
    if (media == nullptr || m == nullptr) {
        e = ErrInvalidMovieObject;
    } else if (rate <= 0) {
        e = ErrInvalidRate;
    } else if (mediaTime < 0 || mediaDuration < 0 || int64_t{mediaTime} + mediaDuration > media->duration) {
        e = ErrInvalidDuration;
    } else if (trackStart < -1) {
        e = ErrInvalidTime;
    }
    if (e != 0) {
        SetMovieError(e);
        return e;
    }
    if (mediaDuration == 0) return 0;
    const int64_t end = TrackEnd(*t);
    const int64_t at = trackStart == -1 ? end : trackStart;
    // A start beyond the end is reached by an empty edit: with the end at 100 and a start of 150,
    // it fills the 50 units between.
    if (at > end) {
        t->edits.push_back({end, at - end, -1, 0, kFixedOne});
    }
    // An edit that goes on where the last one stops in the media joins it,
    // so that a track built piece by piece has the length of one built whole.
    if (at == TrackEnd(*t) && !t->edits.empty()) {
        EditRecord& last = t->edits.back();
        // An empty edit has mediaTime -1 and is never extended, so media placed after a gap gets
        // its own edit.
        if (last.mediaTime >= 0 && last.rate == rate && last.mediaTime + last.mediaDuration == mediaTime) {
            last.mediaDuration += mediaDuration;
            // The length is worked out from the whole joined media, not added up. At media scale
            // 30 and movie scale 1000, three single units would each round to 33 and make 99,
            // while three joined give 100.
            last.trackDuration = MediaToMovieUnits(last.mediaDuration, media->scale, m->scale, rate);
            MarkChanged(t->movie);
            return 0;
        }
    }
    const size_t index = SplitAt(*t, at, m->scale);
    const EditRecord edit{at, MediaToMovieUnits(mediaDuration, media->scale, m->scale, rate), mediaTime,
                          mediaDuration, rate};
    t->edits.insert(t->edits.begin() + static_cast<long>(index), edit);
    RestackEdits(*t);
    MarkChanged(t->movie);
    return 0;
}

// The track of a segment edit whose start and duration are not negative;
// null with the error in *outError (and the movie error set) otherwise.
static TrackObject* TrackForSegmentEdit(Track track, TimeValue trackStart, TimeValue duration, OSErr* outError) {
    TrackObject* t = TrackOrError(track);
    if (t == nullptr) {
        *outError = ErrInvalidMovieObject;
        return nullptr;
    }
    if (trackStart < 0 || duration < 0) {
        SetMovieError(ErrInvalidTime);
        *outError = ErrInvalidTime;
        return nullptr;
    }
    return t;
}

// Opens a gap in the track. Edits after trackStart move back by duration, and an edit that spans
// it is cut in two around the gap.
OSErr TrackInsertEmptySegment(Track track, TimeValue trackStart, TimeValue duration) {
    OSErr error = 0;
    TrackObject* t = TrackForSegmentEdit(track, trackStart, duration, &error);
    if (t == nullptr) return error;
    if (duration == 0) return 0;
    const MovieObject* m = FindMovie(t->movie);
    const int64_t end = TrackEnd(*t);
    if (trackStart >= end) {
        // One empty edit covers both the distance to trackStart and the segment: with the end at
        // 100, a start of 150 and a duration of 50, it is 100 units long.
        t->edits.push_back({end, trackStart + int64_t{duration} - end, -1, 0, kFixedOne});
    } else {
        const size_t index = SplitAt(*t, trackStart, m->scale);
        t->edits.insert(t->edits.begin() + static_cast<long>(index), {trackStart, duration, -1, 0, kFixedOne});
    }
    RestackEdits(*t);
    MarkChanged(t->movie);
    return 0;
}

OSErr TrackDeleteSegment(Track track, TimeValue trackStart, TimeValue duration) {
    OSErr error = 0;
    TrackObject* t = TrackForSegmentEdit(track, trackStart, duration, &error);
    if (t == nullptr) return error;
    const MovieObject* m = FindMovie(t->movie);
    // The range is clipped to the track, so 200 units asked for from 500 on a track of 600 end at
    // 600. A range wholly past the end, or of zero length, succeeds without marking the movie
    // changed.
    const int64_t end = std::min<int64_t>(int64_t{trackStart} + duration, TrackEnd(*t));
    if (trackStart >= end) return 0;
    const size_t first = SplitAt(*t, trackStart, m->scale);
    const size_t last = SplitAt(*t, end, m->scale);
    t->edits.erase(t->edits.begin() + static_cast<long>(first), t->edits.begin() + static_cast<long>(last));
    RestackEdits(*t);
    MarkChanged(t->movie);
    return 0;
}

int32_t TrackCountEdits(Track track) {
    const TrackObject* t = TrackOrError(track);
    return t == nullptr ? 0 : static_cast<int32_t>(t->edits.size());
}

// Indexes count from 1, and each output pointer may be null. An empty edit reports media time -1.
// On failure the outputs are left untouched.
OSErr TrackGetEditInfo(Track track, int32_t index, TimeValue* outStart, TimeValue* outDuration,
                       TimeValue* outMediaTime, TimeValue* outMediaDuration, Fixed* outRate) {
    const TrackObject* t = TrackOrError(track);
    if (t == nullptr) return ErrInvalidMovieObject;
    if (index < 1 || index > static_cast<int32_t>(t->edits.size())) {
        SetMovieError(ErrBadParameter);
        return ErrBadParameter;
    }
    const EditRecord& e = t->edits[static_cast<size_t>(index - 1)];
    if (outStart != nullptr) *outStart = Clamp32(e.trackStart);
    if (outDuration != nullptr) *outDuration = Clamp32(e.trackDuration);
    if (outMediaTime != nullptr) *outMediaTime = Clamp32(e.mediaTime);
    if (outMediaDuration != nullptr) *outMediaDuration = Clamp32(e.mediaDuration);
    if (outRate != nullptr) *outRate = e.rate;
    return 0;
}

// Answers -1 when the time falls in an empty edit or outside the track, as well as for an unknown
// track.
TimeValue TrackTimeInMedia(Track track, TimeValue time) {
    const TrackObject* t = TrackOrError(track);
    if (t == nullptr) return -1;
    const MovieObject* m = FindMovie(t->movie);
    for (const EditRecord& e : t->edits) {
        // The end of an edit is exclusive, so a time on the boundary between two edits belongs to
        // the later one.
        if (time < e.trackStart || time >= e.trackStart + e.trackDuration) continue;
        if (e.mediaTime < 0) return -1;
        const int64_t into = time - e.trackStart;
        // At movie scale 600, media scale 30000 and rate 2.0, 60 units into the edit is 60 * 30000
        // * 2 / 600 = 6000 media units past its mediaTime.
        const int64_t media = static_cast<int64_t>(static_cast<__int128>(into) * MediaScaleOf(*t) * e.rate /
                                                   (static_cast<__int128>(m->scale) * kFixedOne));
        return Clamp32(e.mediaTime + std::min(media, e.mediaDuration - 1));
    }
    return -1;
}
