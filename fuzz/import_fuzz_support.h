// What the movie importer fuzz targets share: the library's components and
// the framework's movie services registered once, and the check that every
// sample a movie refers to lies inside the bytes it was imported from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/import_driver.h"
#include "host/standins.h"
#include "platform/movies.h"
#include "tests/support/library_components.h"

namespace importfuzz {

inline void RegisterOnce() {
    static bool done = [] {
        testsupport::RequireLibraryComponents();
        host::RegisterMovieServices();
        return true;
    }();
    (void)done;
}

// Traps when a run of any track but a progressive import's placeholder
// ('gnrc') reaches outside the data's `size` bytes.
inline void TrapOnRunsOutside(Movie movie, size_t size) {
    for (int32_t i = 1; i <= MovieCountTracks(movie); ++i) {
        const Media m = TrackGetMedia(MovieGetIndexedTrack(movie, i));
        OSType type = 0;
        MediaGetHandlerDescription(m, &type, nullptr, nullptr);
        if (type == kGenericMediaType) continue;
        for (int32_t r = 1; r <= MediaCountSampleRuns(m); ++r) {
            SampleReferenceRecord run{};
            MediaGetSampleRun(m, r, &run, nullptr);
            if (run.dataOffset < 0 || run.dataOffset + int64_t{run.dataSize} > int64_t(size)) __builtin_trap();
        }
    }
}

}  // namespace importfuzz
