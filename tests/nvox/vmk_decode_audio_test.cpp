// vmk decode-audio -c NVOX: a file of raw packets decoded through the
// component library as the tool loads it, configured from a file holding
// the 'wave' atom list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "decode_runner.h"
#include "sample_content.h"
#include "tests/support/test_files.h"

namespace nvoxtest {
namespace {

// Named after this process: the same test run from another build tree, or
// side by side under ctest -j, must not write the same files.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "nvox_vmk_" + std::to_string(getpid()) + "_" + name;
}

using testsupport::ReadFile;
using testsupport::WriteFile;

int RunVmk(const std::string& arguments) {
    const std::string command = std::string(VMK_TOOL_PATH) + " decode-audio " + arguments + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(NvoxVmkDecodeAudio, DecodesRawPacketsLikeTheCore) {
    for (const StreamShape& shape : {ShapeFor(2, 44100, 24000), ShapeFor(1, 22050, 16000)}) {
        std::vector<Packet> packets;
        for (uint32_t p = 0; p < 4; p++) packets.push_back(WritePacket(shape, VariedContent(shape, 300 + p)));
        const std::string atoms = TempPath("atoms.bin");
        const std::string input = TempPath("packets.bin");
        const std::string raw = TempPath("out.raw");
        const std::string wav = TempPath("out.wav");
        WriteFile(atoms, WaveAtomsFor(shape));
        WriteFile(input, Concatenate(packets));
        ASSERT_EQ(RunVmk("-c NVOX --wave " + atoms + " -o " + raw + " --quiet " + input), 0);
        const std::vector<uint8_t> bytes = ReadFile(raw);
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); i++) samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        // A fresh process starts the shared noise seed at 0.
        EXPECT_EQ(samples, DecodeWithCore(shape, packets, 0));

        ASSERT_EQ(RunVmk("-c NVOX --wave " + atoms + " -o " + wav + " --quiet " + input), 0);
        const std::vector<uint8_t> header = ReadFile(wav);
        ASSERT_GE(header.size(), 44u);
        EXPECT_EQ(header[22] | (header[23] << 8), shape.channels);
        EXPECT_EQ(LE32(header, 24), shape.sampleRate);
        EXPECT_EQ(header.size() - 44, bytes.size());
        std::remove(atoms.c_str());
        std::remove(input.c_str());
        std::remove(raw.c_str());
        std::remove(wav.c_str());
    }
}

TEST(NvoxVmkDecodeAudio, RefusesAtomsOfAnotherFormat) {
    std::vector<uint8_t> atoms = WaveAtomsFor(ShapeFor(2, 44100, 24000));
    atoms[8] = 'm';   // 'frma' now names 'mVOX'
    const std::string path = TempPath("bad_atoms.bin");
    const std::string input = TempPath("bad_packets.bin");
    WriteFile(path, atoms);
    WriteFile(input, std::vector<uint8_t>(556 * 2, 0));
    EXPECT_NE(RunVmk("-c NVOX --wave " + path + " -o " + TempPath("bad.raw") + " --quiet " + input), 0);
    std::remove(path.c_str());
    std::remove(input.c_str());
}

}  // namespace
}  // namespace nvoxtest
