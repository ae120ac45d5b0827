// Writes the hand-built reference streams into a directory, one .mp3 each.
#include <cstdio>
#include <fstream>

#include "writer_scenarios.h"

// Builds each reference scenario in memory and writes its bytes to a file named after it in the
// given directory, which must already exist.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    int failures = 0;
    for (const mp3test::WriterScenario& s : mp3test::ReferenceScenarios()) {
        std::string error;
        const std::vector<uint8_t> bytes = mp3test::WriteLayer3Stream(s.frames, s.options, &error);
        // An empty stream signals a failed build; skipping it lets the remaining scenarios still
        // be written.
        if (bytes.empty()) {
            std::fprintf(stderr, "%s: %s\n", s.name.c_str(), error.c_str());
            ++failures;
            continue;
        }
        std::ofstream out(std::string(argv[1]) + "/" + s.name + ".mp3", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::printf("%s: %zu bytes, %zu frames\n", s.name.c_str(), bytes.size(), s.frames.size());
    }
    // 1 means some scenario gave no bytes; 2 above means a wrong argument count.
    return failures == 0 ? 0 : 1;
}
