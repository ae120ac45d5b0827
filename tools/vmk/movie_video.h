// The video track of an imported movie as pictures: every sample read
// through the media's data reference and drawn through the framework's
// decompression path with the registered image decompressor of its
// description's codec type, into one destination, so that a frame that
// changes only part of the picture draws over the one before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "platform/movies.h"

namespace vmk {

struct MovieFrame {
    const PixelMapRecord* pixels;   // the destination after the frame was drawn
    PixelFormat format;
    int width;
    int height;
    int number;                     // from 1, in display order
};

// Draws the first enabled video track's samples in order into a destination
// of `format` (0: 16 for descriptions of 16 bits or less that have no
// colour table, else 32). A sample lasting n frames (an empty chunk
// lengthened it) is handed out n times; an empty sample repeats the picture
// before. `each` is called once a frame; answering false stops. False with a
// message when the track or a frame can't be read or drawn.
bool DrawMovieVideo(Movie movie, PixelFormat format, const std::function<bool(const MovieFrame&)>& each,
                    std::string* error, const std::function<void(int done, int total)>& progress = {});

// Whether the movie has an enabled video track.
bool MovieHasVideo(Movie movie);

}  // namespace vmk
