/*
 * Drives the media handlers of a movie's tracks, giving each an idle scheduler through which it
 * tells when it wants to be called. Advance moves a real-time count and, scaled by the rate, the
 * movie time; IdlePass then calls the handlers that are due. Both clocks run in movie time scale
 * units, and Reschedule turns a handler's wish into a due time on the real one. The movie itself
 * is not owned and outlives the player.
 */
#include "host/movie_player.h"

#include "host/effect_hooks.h"
#include "platform/fixmath.h"

namespace host {

MoviePlayer::MoviePlayer(Movie movie) : movie_(movie) {
    const int32_t count = MovieCountTracks(movie);
    for (int32_t i = 1; i <= count; ++i) {
        const Track track = MovieGetIndexedTrack(movie, i);
        const ComponentInstance handler = MediaGetHandlerInstance(TrackGetMedia(track));
        if (handler == ComponentInstance::None) continue;
        Entry e{track, handler, IdleSchedulerNew(), -1, 0, noErr};
        entries_.push_back(e);
    }
    for (Entry& e : entries_) {
        MediaHandlerSetIdleScheduler(e.handler, e.scheduler);
        MediaHandlerEnable(e.handler, 1);
    }
    // Runs after every handler has its scheduler and is enabled, so a handler that reaches for
    // another track's handler here finds it ready.
    for (Entry& e : entries_) MediaHandlerTrackLinksChanged(e.handler);
    SetRate(kFixedOne);
}

MoviePlayer::~MoviePlayer() {
    for (Entry& e : entries_) {
        // A handler closed or replaced since construction no longer matches its entry and must not
        // be called.
        if (MediaGetHandlerInstance(TrackGetMedia(e.track)) != e.handler) continue;
        MediaHandlerEnable(e.handler, 0);
        MediaHandlerSetIdleScheduler(e.handler, IdleScheduler::None);
    }
    // Schedulers go last, once the handlers have let go of them.
    for (Entry& e : entries_) IdleSchedulerDispose(e.scheduler);
}

void MoviePlayer::SetRate(Fixed rate) {
    rate_ = rate;
    MovieSetRate(movie_, rate);
    TimeBaseSetRate(MovieGetTimeBase(movie_), rate);
    for (Entry& e : entries_) MediaHandlerSetPlayRate(e.handler, rate);
}

void MoviePlayer::SetTime(TimeValue time) {
    MovieSetTime(movie_, time);
    TimeBaseSetTime(MovieGetTimeBase(movie_), time, static_cast<uint32_t>(MovieGetTimeScale(movie_)));
}

TimeValue MoviePlayer::Time() const { return MovieGetTime(movie_, nullptr); }

int MoviePlayer::Advance(TimeValue elapsed) {
    // Wishes told since the last pass count from before the time moves.
    for (Entry& e : entries_) {
        IdleSchedulerState state;
        if (IdleSchedulerGetState(e.scheduler, &state) && state.calls != e.schedulerCalls) Reschedule(e);
    }
    if (elapsed > 0) {
        realTime_ += elapsed;
        // The rate is 16.16 fixed point: 100 units at 0.5 (0x8000) move the movie by 50. realTime_
        // takes the full 100, so delays run on even at rate 0.
        const int64_t moved = (static_cast<int64_t>(elapsed) * rate_) >> 16;
        int64_t time = int64_t{Time()} + moved;
        if (time < 0) time = 0;
        if (time > INT32_MAX) time = INT32_MAX;
        SetTime(static_cast<TimeValue>(time));
    }
    return IdlePass();
}

void MoviePlayer::Reschedule(Entry& e) {
    IdleSchedulerState state;
    if (!IdleSchedulerGetState(e.scheduler, &state)) {
        e.dueAt = -1;
        return;
    }
    e.schedulerCalls = state.calls;
    switch (state.wish) {
        case IdleWish::Now: e.dueAt = realTime_; break;
        case IdleWish::Never: e.dueAt = -1; break;
        case IdleWish::Delay:
            // The delay is converted to movie units: 30 at scale 60 in a movie of scale 600 falls
            // due 300 units from now.
            e.dueAt = realTime_ + state.delay * MovieGetTimeScale(movie_) / state.scale;
            break;
    }
}

int MoviePlayer::IdlePass() {
    int sent = 0;
    // Read once, so that all handlers in a pass see the same movie time.
    const TimeValue now = Time();
    for (Entry& e : entries_) {
        IdleSchedulerState state;
        // A wish told since the last look counts from now.
        if (IdleSchedulerGetState(e.scheduler, &state) && state.calls != e.schedulerCalls) Reschedule(e);
        if (e.dueAt < 0 || e.dueAt > realTime_) continue;
        TimeValueRecord record{now, static_cast<uint32_t>(MovieGetTimeScale(movie_)),
                               TokenValue(MovieGetTimeBase(movie_))};
        uint32_t outFlags = 0;
        const TimeValue mediaTime = TrackTimeInMedia(e.track, now);
        e.lastResult = MediaHandlerIdle(e.handler, mediaTime, 0, &outFlags, &record);
        ++sent;
        // The wish is applied anew after each call, so a standing delay repeats and a standing Now
        // comes due again in the next pass.
        Reschedule(e);
        // Has to follow Reschedule, which would overwrite it; a request for more outranks the
        // wish.
        if ((outFlags & kMediaIdleWantsMore) != 0) e.dueAt = realTime_;
    }
    PlayQueuedInput(movie_, now);
    return sent;
}

const MoviePlayer::Entry* MoviePlayer::Find(Track track) const {
    for (const Entry& e : entries_) {
        if (e.track == track) return &e;
    }
    return nullptr;
}

ComponentInstance MoviePlayer::HandlerOf(Track track) const {
    const Entry* e = Find(track);
    return e == nullptr ? ComponentInstance::None : e->handler;
}

IdleScheduler MoviePlayer::SchedulerOf(Track track) const {
    const Entry* e = Find(track);
    return e == nullptr ? IdleScheduler::None : e->scheduler;
}

// Tracks without a handler have no entry and answer ErrBadParameter; before its first idle call a
// handled track answers noErr.
ComponentResult MoviePlayer::LastIdleResult(Track track) const {
    const Entry* e = Find(track);
    return e == nullptr ? ErrBadParameter : e->lastResult;
}

}  // namespace host
