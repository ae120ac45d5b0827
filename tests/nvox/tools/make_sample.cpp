// Writes the NVOX sample of the main job: packets made by the tests' packet
// writer (varied band levels, tones of every group) and the 'wave' atom
// list that configures the decompressor for them.
//   nvox_make_sample OUT_DIR   -> OUT_DIR/music.nvox, OUT_DIR/music.wave
#include <cstdio>
#include <string>
#include <vector>

#include "packet_writer.h"
#include "sample_content.h"
#include "stream_shape.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nvox_make_sample OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const nvoxtest::StreamShape shape = nvoxtest::ShapeFor(2, 44100, 24000);
    std::vector<uint8_t> packets;
    for (uint32_t p = 0; p < 24; ++p) {
        std::string error;
        std::vector<uint8_t> packet = nvoxtest::WritePacket(shape, nvoxtest::VariedContent(shape, 1000 + p), &error);
        if (packet.empty()) {
            std::fprintf(stderr, "nvox_make_sample: packet %u: %s\n", p, error.c_str());
            return 1;
        }
        packets.insert(packets.end(), packet.begin(), packet.end());
    }
    if (!Write(dir + "/music.nvox", packets) || !Write(dir + "/music.wave", nvoxtest::WaveAtomsFor(shape))) {
        std::fprintf(stderr, "nvox_make_sample: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
