// The framework's movie player: it opens every track's media handler, gives
// each an idle scheduler, moves the movie's time on at its rate, idles each
// handler when its scheduler says so (now, never, or after a delay) with
// the track's media time, and plays the modifier input queued with the
// generic media handlers at the movie's time.
#pragma once

#include <vector>

#include "host/media_handler_hooks.h"

namespace host {

class MoviePlayer {
public:
    // Opens and enables every track's handler and tells them of the links
    // between tracks. The movie must outlive the player.
    explicit MoviePlayer(Movie movie);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // The play rate of the movie, its time base and every handler.
    void SetRate(Fixed rate);
    // Moves to a movie time (nothing is idled).
    void SetTime(TimeValue time);
    TimeValue Time() const;
    // Lets `elapsed` units of the movie's scale pass in real time: the
    // movie's time moves by elapsed x rate; then one idle pass. Answers the
    // number of idle requests sent.
    int Advance(TimeValue elapsed);
    // One pass at the current time: every handler whose scheduler wants time
    // gets an idle; then queued input plays. Answers the idle requests sent.
    int IdlePass();

    ComponentInstance HandlerOf(Track track) const;
    IdleScheduler SchedulerOf(Track track) const;
    // The last answer of a track's handler to an idle request.
    ComponentResult LastIdleResult(Track track) const;

private:
    struct Entry {
        Track track;
        ComponentInstance handler;
        IdleScheduler scheduler;
        int schedulerCalls;       // what the scheduler had been told when due was worked out
        int64_t dueAt;            // real time in movie units; -1 = never
        ComponentResult lastResult;
    };
    void Reschedule(Entry& e);
    const Entry* Find(Track track) const;

    Movie movie_;
    std::vector<Entry> entries_;
    int64_t realTime_ = 0;        // movie units of real time since the player began
    Fixed rate_ = 0;
};

}  // namespace host
