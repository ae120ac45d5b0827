// Import throughput of the MPEG audio importer: a variable-rate file (the
// test data's 48 kHz stream, repeated to about 4 MB) imported from a handle
// to completion, one sample reference a frame; MB/s of file.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/component_registry.h"
#include "host/import_driver.h"
#include "host/standins.h"
#include "importers/mpeg/mp3_import.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

// Repeats a short test stream in memory until it is large, then times importing it from a handle
// into a new movie. Each iteration opens and closes its own importer and movie, so no track
// carries over, while the data handle is made once and shared. Components and movie services have
// to be registered before the first importer is opened.
std::vector<uint8_t> LoadFile() {
    const std::string here = __FILE__;
    std::ifstream in(here.substr(0, here.find_last_of('/')) + "/../tests/mpeg/data/noise-48k-joint-vbr.mp3",
                     std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> file;
    while (!one.empty() && file.size() < (4u << 20)) file.insert(file.end(), one.begin(), one.end());
    // Only whole copies are appended, so the size is the first multiple of the stream that reaches
    // 4 MiB, or zero when the stream could not be read.
    return file;
}

void RegisterOnce() {
    // The initialiser of a static local runs once per process, however often the benchmark
    // function is called.
    static bool done = [] {
        testsupport::RequireLibraryComponents();
        host::RegisterMovieServices();
        return true;
    }();
    (void)done;
}

void BM_ImportVariableRateFile(benchmark::State& state) {
    RegisterOnce();
    const std::vector<uint8_t> file = LoadFile();
    Handle data = nullptr;
    HandleFromBytes(file.data(), &data, Size(file.size()));
    for (auto _ : state) {
        ComponentInstance importer = ComponentInstance::None;
        ComponentOpenDefaultOut(kMovieImporterType, FourCharCode("MP3 "), &importer);
        Movie movie = MovieNew();
        Track track = Track::None;
        TimeValue duration = 0;
        uint32_t flags = 0;
        MovieImporterFromHandle(importer, data, movie, Track::None, &track, 0, &duration, 0, &flags);
        benchmark::DoNotOptimize(duration);
        MovieDispose(movie);
        ComponentClose(importer);
    }
    HandleFree(data);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ImportVariableRateFile)->Unit(benchmark::kMillisecond);

}  // namespace
