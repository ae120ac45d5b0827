// Documents of any content through the Embed importer: imported from a
// handle and as a page on a (simulated) site whose movie is a small MPEG
// audio stream, with idling allowed or not and idled to the end. The page
// may name the site's movie, itself, or anything else.
#include <cstdint>
#include <string>
#include <vector>

#include "host/data_handlers.h"
#include "host/import_driver.h"
#include "platform/memory.h"
#include "platform/movie_import.h"
#include "tests/support/library_components.h"

namespace {

// A short MPEG-2.5 Layer III stream: 30 frames of 72 bytes (8 kHz mono,
// 8 kbit/s), silent.
std::vector<uint8_t> SmallStream() {
    std::vector<uint8_t> s;
    for (int f = 0; f < 30; ++f) {
        const uint8_t header[4] = {0xFF, 0xE3, 0x18, 0xC4};
        s.insert(s.end(), header, header + 4);
        s.resize(s.size() + 68, 0);
    }
    return s;
}

void RegisterOnce() {
    static bool done = [] {
        testsupport::RequireLibraryComponents();
        host::RegisterMovieServices();
        host::PublishRemoteData("sim://site/movie.mp3", SmallStream(), 1 << 20, 0);
        return true;
    }();
    (void)done;
}

void Import(Handle ref, OSType type, uint32_t inFlags) {
    ComponentInstance importer = ComponentInstance::None;
    if (ComponentOpenDefaultOut(kMovieImporterType, FourCharCode("embd"), &importer) != 0) return;
    Movie movie = MovieNew();
    Track track = Track::None;
    TimeValue duration = 0;
    uint32_t flags = 0;
    const ComponentResult r =
        MovieImporterFromDataRef(importer, ref, type, movie, Track::None, &track, 0, &duration, inFlags, &flags);
    if (r == 0 && (flags & kImportOutNeedsIdle) != 0) {
        for (int round = 0; round < 2000; ++round) {
            MovieTaskImports(movie);
            uint32_t idleFlags = 0;
            MovieImporterIdle(importer, 0, &idleFlags);
            if ((idleFlags & kImportOutComplete) != 0) break;
        }
    }
    ComponentClose(importer);
    MovieDispose(movie);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    RegisterOnce();
    const uint32_t inFlags = size > 0 && (input[0] & 1) != 0 ? kImportInIdleAllowed : 0;
    // An exact copy of the document, so that a read past it is caught.
    Handle data = nullptr, ref = nullptr;
    if (HandleFromBytes(input, &data, Size(size)) == 0 && DataRefFromHandle(data, &ref) == 0) {
        Import(ref, kDataRefHandle, inFlags);
    }
    HandleFree(ref);
    HandleFree(data);

    const std::string url = "sim://site/page.html";
    host::PublishRemoteData(url, std::vector<uint8_t>(input, input + size), size, 0);
    Handle urlRef = nullptr;
    if (DataRefFromUrl(url.c_str(), &urlRef) == 0) Import(urlRef, kDataRefUrl, inFlags);
    HandleFree(urlRef);
    host::WithdrawRemoteData(url);
    return 0;
}
