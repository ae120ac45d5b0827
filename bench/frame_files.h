// The frames a sequence benchmark decodes: the NNN.bin files of a directory
// (as bench/compare_support.sh's extract_packets writes them from a movie
// another encoder made), in name order.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace benchframes {

inline std::vector<std::vector<uint8_t>> LoadFrames(const std::string& directory) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        if (entry.path().extension() == ".bin") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return frames;
}

// The frames of the directory named by the environment variable `name`,
// or none, with the benchmark marked as failed, when it names none or the
// directory holds none (`script`: what sets the variable).
inline std::vector<std::vector<uint8_t>> FramesNamedBy(benchmark::State& state, const char* name, const char* script) {
    const char* directory = std::getenv(name);
    if (directory == nullptr) {
        state.SkipWithError((std::string(name) + " names no frames (" + script + " sets it)").c_str());
        return {};
    }
    std::vector<std::vector<uint8_t>> frames = LoadFrames(directory);
    if (frames.empty()) state.SkipWithError("no frames");
    return frames;
}

// Writes bytes to the file at path (a decoded picture for the comparison).
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace benchframes
