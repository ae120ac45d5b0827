// Files of any content through the MPEG audio importer: validated, imported
// whole from a handle (tags included), and imported again as data that
// arrives in pieces through the simulated remote handler, idled to the end.
// Every sample the movie refers to must lie inside the file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/import_fuzz_support.h"
#include "host/component_registry.h"
#include "host/data_handlers.h"
#include "host/import_driver.h"
#include "host/standins.h"
#include "importers/mpeg/mp3_import.h"
#include "platform/memory.h"

using importfuzz::RegisterOnce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    RegisterOnce();
    ComponentInstance importer = ComponentInstance::None;
    if (ComponentOpenDefaultOut(kMovieImporterType, FourCharCode("MP3 "), &importer) != 0) return 0;
    // The last byte picks the importer's settings.
    const uint8_t settings = size > 0 ? input[size - 1] : 0;
    const uint8_t allow = settings & 1, variable = (settings >> 1) & 1;
    ComponentSetProperty(importer, kImportPropertyClass, FourCharCode("amop"), 1, &allow);
    ComponentSetProperty(importer, kImportPropertyClass, FourCharCode("pvc "), 1, &variable);
    MovieImporterSetNonBlocking(importer, (settings >> 2) & 1);

    // An exact copy of the file, so that a read past it is caught.
    Handle data = nullptr, ref = nullptr;
    if (HandleFromBytes(input, &data, Size(size)) == 0 && DataRefFromHandle(data, &ref) == 0) {
        uint8_t verdict = 0;
        MovieImporterValidateDataRef(importer, ref, kDataRefHandle, &verdict);
        Movie movie = MovieNew();
        Track track = Track::None;
        TimeValue duration = 0;
        uint32_t flags = 0;
        MovieImporterFromHandle(importer, data, movie, Track::None, &track, 0, &duration, 0, &flags);
        importfuzz::TrapOnRunsOutside(movie, size);
        MovieDispose(movie);
    }
    HandleFree(ref);
    HandleFree(data);
    ComponentClose(importer);

    // The same bytes arriving in pieces.
    if (ComponentOpenDefaultOut(kMovieImporterType, FourCharCode("MP3 "), &importer) != 0) return 0;
    const std::string url = "sim:fuzz";
    host::PublishRemoteData(url, std::vector<uint8_t>(input, input + size), 4096 + (settings & 0x70) * 64,
                            500 + (settings & 0x0F) * 100);
    Handle urlRef = nullptr;
    if (DataRefFromUrl(url.c_str(), &urlRef) == 0) {
        Movie movie = MovieNew();
        Track track = Track::None;
        TimeValue duration = 0;
        uint32_t flags = 0;
        const ComponentResult r = MovieImporterFromDataRef(importer, urlRef, kDataRefUrl, movie, Track::None, &track,
                                                           0, &duration, kImportInIdleAllowed, &flags);
        if (r == 0 && (flags & kImportOutNeedsIdle) != 0) {
            // Every idle moves at least a piece on once the data is there.
            for (size_t round = 0; round < size + 100; ++round) {
                host::GiveTimeToDataHandlers();
                uint32_t idleFlags = 0;
                MovieImporterIdle(importer, 0, &idleFlags);
                if ((idleFlags & kImportOutComplete) != 0) break;
            }
        }
        importfuzz::TrapOnRunsOutside(movie, size);
        ComponentClose(importer);
        importer = ComponentInstance::None;
        MovieDispose(movie);
    }
    if (importer != ComponentInstance::None) ComponentClose(importer);
    HandleFree(urlRef);
    host::WithdrawRemoteData(url);
    return 0;
}
