// Import rate of the AVI importer: a 100 MB file written at start-up (25
// fps raw frames of 3200 bytes with 16-bit stereo sound between them,
// about 40 minutes of it) imported from a file through 'idx1', through the
// OpenDML indexes and by a scan of 'movi'; bytes of file and chunks a
// second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "host/component_registry.h"
#include "host/import_driver.h"
#include "host/standins.h"
#include "importers/avi/avi_import.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

constexpr uint32_t kFrameBytes = 3200;   // 40 x 40 pixels of 16 bits
constexpr uint32_t kSoundBytes = 7056;   // 1/25 s of 44.1 kHz 16-bit stereo
constexpr int64_t kTargetBytes = 100LL << 20;

void LE16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void LE32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
void Text(std::vector<uint8_t>& o, const char* t) {
    // Exactly four characters are taken, so a shorter name has to bring its own padding, as "AVI "
    // does.
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(t[i]));
}
// Overwrites four bytes that must already be there and leaves the length alone. This lets a size
// be written as 0 and filled in once the bytes it covers are known.
void Patch(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = uint8_t(v >> (8 * i));
}

// The values are also the benchmark's argument and part of the file's name. Scan gives a file with
// neither index in it.
enum class Kind { Idx1, OpenDml, Scan };

// The file: header list, 'movi' of frames and sound, then the index asked for.
std::string WriteFile(Kind kind, int64_t* outChunks) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("avi_bench_" + std::to_string(int(kind)) + "_" + std::to_string(getpid()) + ".avi"))
                                 .string();
    // The 16 is the two 8-byte chunk headers, so a pair takes 10272 bytes and 104857600 / 10272
    // gives 10208 pairs. The header list and any index come on top of that.
    const int64_t pairs = kTargetBytes / (kFrameBytes + kSoundBytes + 16);
    std::vector<uint8_t> head;
    Text(head, "RIFF");
    LE32(head, 0);
    Text(head, "AVI ");
    Text(head, "LIST");
    // The position of the list's size field. A RIFF size counts only what follows the field, hence
    // the further 4 taken off when it is patched.
    const size_t hdrlSize = head.size();
    LE32(head, 0);
    Text(head, "hdrl");
    Text(head, "avih");
    LE32(head, 56);
    LE32(head, 40000);
    for (int i = 0; i < 2; ++i) LE32(head, 0);
    LE32(head, 0x10);
    LE32(head, uint32_t(pairs));
    LE32(head, 0);
    LE32(head, 2);
    LE32(head, 0);
    LE32(head, 40);
    LE32(head, 40);
    for (int i = 0; i < 4; ++i) LE32(head, 0);
    const size_t indexAt[2] = {0, 0};
    size_t superIndex[2] = {0, 0};
    for (int stream = 0; stream < 2; ++stream) {
        Text(head, "LIST");
        const size_t strl = head.size();
        LE32(head, 0);
        Text(head, "strl");
        Text(head, "strh");
        LE32(head, 56);
        Text(head, stream == 0 ? "vids" : "auds");
        LE32(head, 0);
        for (int i = 0; i < 3; ++i) LE32(head, 0);
        LE32(head, stream == 0 ? 1 : 1);
        LE32(head, stream == 0 ? 25 : 44100);
        LE32(head, 0);
        // Video length is counted in frames and sound length in sample frames: 44100 / 25 = 1764
        // for each picture, which at 4 bytes apiece makes the 7056 bytes of one sound chunk.
        LE32(head, uint32_t(stream == 0 ? pairs : pairs * 1764));
        LE32(head, 0);
        LE32(head, 0xFFFFFFFF);
        LE32(head, stream == 0 ? 0 : 4);
        for (int i = 0; i < 4; ++i) LE16(head, 0);
        Text(head, "strf");
        if (stream == 0) {
            LE32(head, 40);
            LE32(head, 40);
            LE32(head, 40);
            LE32(head, 40);
            LE16(head, 1);
            LE16(head, 16);
            for (int i = 0; i < 6; ++i) LE32(head, 0);
        } else {
            LE32(head, 18);
            LE16(head, 1);
            LE16(head, 2);
            LE32(head, 44100);
            LE32(head, 176400);
            LE16(head, 4);
            LE16(head, 16);
            LE16(head, 0);
        }
        if (kind == Kind::OpenDml) {
            Text(head, "indx");
            // 24 bytes of fixed fields and one 16-byte entry. The entry's place is kept in
            // superIndex, because the index chunk it points to is written only after all the
            // frames and sound.
            LE32(head, 24 + 16);
            LE16(head, 4);
            head.push_back(0);
            head.push_back(0);
            LE32(head, 1);
            Text(head, stream == 0 ? "00dc" : "01wb");
            for (int i = 0; i < 3; ++i) LE32(head, 0);
            superIndex[stream] = head.size();
            for (int i = 0; i < 4; ++i) LE32(head, 0);
        }
        Patch(head, strl, uint32_t(head.size() - strl - 4));
    }
    (void)indexAt;
    Patch(head, hdrlSize, uint32_t(head.size() - hdrlSize - 4));
    Text(head, "LIST");
    const size_t moviSize = head.size();
    LE32(head, 0);
    Text(head, "movi");
    // Offsets in 'idx1' count from the 'movi' tag itself, so the first chunk, which directly
    // follows the four-byte tag, is entered as 4.
    const int64_t moviBase = int64_t(head.size()) - 4;

    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    int64_t at = int64_t(head.size());
    // Each buffer is a whole chunk, an 8-byte header and its payload. Both payload sizes are even,
    // so the chunks can follow one another without the pad byte RIFF wants after an odd one.
    std::vector<uint8_t> frame(8 + kFrameBytes, 7), sound(8 + kSoundBytes, 0);
    std::memcpy(frame.data(), "00dc", 4);
    std::memcpy(sound.data(), "01wb", 4);
    for (int i = 0; i < 4; ++i) frame[4 + i] = uint8_t(kFrameBytes >> (8 * i)), sound[4 + i] = uint8_t(kSoundBytes >> (8 * i));
    // The entries for both index forms are gathered whatever the kind; the kind decides later
    // which of them, if either, goes into the file.
    std::vector<uint8_t> idx1, ix[2];
    for (int64_t p = 0; p < pairs; ++p) {
        for (int s = 0; s < 2; ++s) {
            const std::vector<uint8_t>& chunk = s == 0 ? frame : sound;
            Text(idx1, s == 0 ? "00dc" : "01wb");
            LE32(idx1, 0x10);
            LE32(idx1, uint32_t(at - moviBase));
            LE32(idx1, uint32_t(chunk.size() - 8));
            // These entries point at the chunk's payload, past its header, while the 'idx1' entry
            // points at the header. They count from the start of the file because the index
            // chunk's base offset is written as 0.
            LE32(ix[s], uint32_t(at + 8));
            LE32(ix[s], uint32_t(chunk.size() - 8));
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            at += int64_t(chunk.size());
        }
    }
    int64_t ixAt[2] = {0, 0};
    if (kind == Kind::OpenDml) {
        for (int s = 0; s < 2; ++s) {
            std::vector<uint8_t> c;
            Text(c, s == 0 ? "ix00" : "ix01");
            LE32(c, uint32_t(24 + ix[s].size()));
            LE16(c, 2);
            c.push_back(0);
            c.push_back(1);
            LE32(c, uint32_t(pairs));
            Text(c, s == 0 ? "00dc" : "01wb");
            LE32(c, 0);
            LE32(c, 0);
            LE32(c, 0);
            ixAt[s] = at;
            std::fwrite(c.data(), 1, c.size(), f);
            std::fwrite(ix[s].data(), 1, ix[s].size(), f);
            at += int64_t(c.size() + ix[s].size());
        }
    }
    // The end is taken here because the 'ix00' and 'ix01' chunks belong inside the 'movi' list,
    // whereas 'idx1' follows the list and must not be counted in its size.
    const int64_t moviEnd = at;
    if (kind == Kind::Idx1) {
        std::vector<uint8_t> c;
        Text(c, "idx1");
        LE32(c, uint32_t(idx1.size()));
        std::fwrite(c.data(), 1, c.size(), f);
        std::fwrite(idx1.data(), 1, idx1.size(), f);
        at += int64_t(c.size() + idx1.size());
    }
    // The sizes and the super indexes, now that the layout is known.
    Patch(head, 4, uint32_t(at - 8));
    Patch(head, moviSize, uint32_t(moviEnd - int64_t(moviSize) - 4));
    // The kind is part of the condition because superIndex stays 0 for the others, and a patch
    // there would overwrite the file's opening tag.
    for (int s = 0; s < 2 && kind == Kind::OpenDml; ++s) {
        Patch(head, superIndex[s], uint32_t(ixAt[s]));
        // The size covers the whole index chunk with its 8-byte header: 10208 entries of 8 bytes
        // give 24 + 81664 + 8 = 81696.
        Patch(head, superIndex[s] + 8, uint32_t(24 + ix[s].size() + 8));
    }
    // Patching kept the header's length, so writing it again from the start replaces the first
    // copy exactly and leaves the chunks behind it untouched.
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(head.data(), 1, head.size(), f);
    std::fclose(f);
    *outChunks = pairs * 2;
    return path;
}

void RegisterOnce() {
    // The initializer of a function's static runs once, however often the benchmarks call this, so
    // nothing is registered twice.
    static bool done = [] {
        testsupport::RequireLibraryComponents();
        host::RegisterMovieServices();
        return true;
    }();
    (void)done;
}

void BM_ImportHundredMegabytes(benchmark::State& state) {
    RegisterOnce();
    const Kind kind = static_cast<Kind>(state.range(0));
    int64_t chunks = 0;
    // Written before the timed loop, so that making the file doesn't count towards the import
    // rate.
    const std::string path = WriteFile(kind, &chunks);
    const int64_t bytes = int64_t(std::filesystem::file_size(path));
    const FileSpec file{path.c_str()};
    for (auto _ : state) {
        ComponentInstance importer = ComponentInstance::None;
        ComponentOpenDefaultOut(kMovieImporterType, FourCharCode("AVI "), &importer);
        // Each pass imports into a movie of its own; in a reused one the tracks would add up and
        // the check for two, picture and sound, would fail.
        Movie movie = MovieNew();
        Track track = Track::None;
        TimeValue duration = 0;
        uint32_t flags = 0;
        const ComponentResult r =
            MovieImporterFromFile(importer, &file, movie, Track::None, &track, 0, &duration, 0, &flags);
        if (r != 0 || MovieCountTracks(movie) != 2) state.SkipWithError("the import failed");
        MovieDispose(movie);
        ComponentClose(importer);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * bytes);
    // This counter is multiplied by the iterations by the library itself, so it takes the chunks
    // of one pass, unlike the byte total above.
    state.counters["chunks/s"] = benchmark::Counter(double(chunks), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportHundredMegabytes)->Arg(int(Kind::Idx1))->Arg(int(Kind::OpenDml))->Arg(int(Kind::Scan))
    ->ArgNames({"index"})->Unit(benchmark::kMillisecond);

}  // namespace
