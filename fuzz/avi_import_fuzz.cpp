// Files of any content through the AVI importer: validated, imported whole
// from a handle reference, and imported again as data that arrives in
// pieces through the simulated remote handler, idled to the end. Every
// sample the movie refers to must lie inside the file, and the idle
// requests must end.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/import_fuzz_support.h"
#include "host/component_registry.h"
#include "host/data_handlers.h"
#include "host/import_driver.h"
#include "host/movie_hooks.h"
#include "host/standins.h"
#include "importers/avi/avi_import.h"
#include "platform/memory.h"

using importfuzz::RegisterOnce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    RegisterOnce();
    ComponentInstance importer = ComponentInstance::None;
    if (ComponentOpenDefaultOut(kMovieImporterType, FourCharCode("AVI "), &importer) != 0) return 0;
    // An exact copy of the file, so that a read past it is caught.
    Handle data = nullptr, ref = nullptr;
    if (HandleFromBytes(input, &data, Size(size)) == 0 && DataRefFromHandle(data, &ref) == 0) {
        uint8_t verdict = 0;
        MovieImporterValidateDataRef(importer, ref, kDataRefHandle, &verdict);
        Movie movie = MovieNew();
        Track track = Track::None;
        TimeValue duration = 0;
        uint32_t flags = 0;
        MovieImporterFromDataRef(importer, ref, kDataRefHandle, movie, Track::None, &track, 0, &duration, 0, &flags);
        importfuzz::TrapOnRunsOutside(movie, size);
        MovieDispose(movie);
    }
    HandleFree(ref);
    HandleFree(data);

    // The same bytes arriving in pieces; the clock moves 12 ticks an idle.
    const uint8_t settings = size > 0 ? input[size - 1] : 0;
    const std::string url = "sim:fuzz.avi";
    host::PublishRemoteData(url, std::vector<uint8_t>(input, input + size), 64 + (settings & 0x70) * 16,
                            16 + (settings & 0x0F) * 64);
    Handle urlRef = nullptr;
    if (DataRefFromUrl(url.c_str(), &urlRef) == 0) {
        Movie movie = MovieNew();
        Track track = Track::None;
        TimeValue duration = 0;
        uint32_t flags = 0;
        int64_t ticks = 1000;
        host::SetTicks(ticks);
        const ComponentResult r = MovieImporterFromDataRef(importer, urlRef, kDataRefUrl, movie, Track::None, &track,
                                                           0, &duration, kImportInIdleAllowed, &flags);
        if (r == 0 && (flags & kImportOutNeedsIdle) != 0) {
            bool ended = false;
            for (size_t round = 0; round < size + 100 && !ended; ++round) {
                ticks += 12;
                host::SetTicks(ticks);
                uint32_t idleFlags = 0;
                MovieImporterIdle(importer, 0, &idleFlags);
                ended = (idleFlags & kImportOutComplete) != 0;
            }
            // Once all the data is there, an import must come to its end.
            if (!ended) __builtin_trap();
        }
        importfuzz::TrapOnRunsOutside(movie, size);
        host::SetTicks(-1);
        MovieDispose(movie);
    }
    ComponentClose(importer);
    HandleFree(urlRef);
    host::WithdrawRemoteData(url);
    return 0;
}
