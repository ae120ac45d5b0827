// Builds movies in memory for tests and tools: tracks whose samples are
// given as bytes (kept in a handle the movie reads through a 'hndl' data
// reference), track references and input tables.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/movies.h"

namespace host {

struct SampleBytes {
    std::vector<uint8_t> bytes;
    TimeValue duration;       // media units
    bool key = true;
};

class MovieBuilder {
public:
    MovieBuilder();
    // Disposes of the movie (closing its handlers), then of the sample data.
    ~MovieBuilder();
    MovieBuilder(const MovieBuilder&) = delete;
    MovieBuilder& operator=(const MovieBuilder&) = delete;

    Movie movie() const { return movie_; }
    // A track of the media type whose media holds the samples in order, all
    // with the description, played whole from movie time 0 at rate 1. A
    // track without samples has no edits. Track::None on failure.
    Track AddTrack(OSType mediaType, TimeScale scale, const std::vector<SampleBytes>& samples,
                   const std::vector<uint8_t>& description);
    // The description of a tween track's samples (24 bytes, host order):
    // with a subtype, samples are compressed by that data decompressor.
    static std::vector<uint8_t> TweenDescription(OSType decompressor = 0);

private:
    Movie movie_ = Movie::None;
    std::vector<Handle> data_;
};

}  // namespace host
