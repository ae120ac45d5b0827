// Test and tool hooks of the movie services: the tick clock, a context policy
// that refuses references, and what the movie model recorded.
#pragma once

#include <functional>
#include <vector>

#include "platform/movies.h"

namespace host {

// Ticks answered by TicksNow from now on; a negative value goes back to the
// real clock.
void SetTicks(int64_t ticks);

// Contexts of every movie ask this; 0 allows the reference.
void SetContextPolicy(std::function<OSErr(Handle dataRef, OSType type)> policy);

// The action containers run against a movie, oldest first (their bytes).
std::vector<std::vector<uint8_t>> MovieActionLog(Movie movie);
// Flag properties set, in order: {flag, value}.
std::vector<std::pair<OSType, int32_t>> MovieFlagLog(Movie movie);

// Number of live movies, tracks and media together (for leak checks).
int LiveMovieObjectCount();
// Number of live groundwork data objects (for leak checks).
int LiveDataObjectCount();

}  // namespace host
