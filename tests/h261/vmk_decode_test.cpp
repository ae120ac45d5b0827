// The fixtures through the vmk tool's decode command with the component
// library as the framework loads it: every picture in 'yuvs', frame after
// frame, within the fixtures' tolerance.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "fixture_data.h"
#include "host/component_registry.h"
#include "host/standins.h"
#include "tests/support/library_components.h"
#include "tools/vmk/commands.h"

namespace h261_test {
namespace {

// ASSERT_EQ leaves a function by a plain return, so this helper must return void, and a failure
// here ends the helper but not the test that called it.
void LoadLibraryOnce() {
    std::string error;
    ASSERT_EQ(testsupport::LoadComponentLibraryOnce(VMK_LIBRARY_PATH, &error), 0) << error;
}

class VmkDecode : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(VmkDecode, EveryPictureInPackedFormIsWithinTolerance) {
    LoadLibraryOnce();
    ComponentInstance probe;
    // The probe is opened and closed at once; it shows that the decoder is registered, so a
    // missing component fails here and not inside the command.
    ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("h261"), &probe), 0);
    ComponentClose(probe);

    const FixtureCase& f = GetParam();
    // The process id and the folder keep parallel runs and the two fixtures from writing the same
    // file.
    const std::string out =
        (std::filesystem::temp_directory_path() / ("h261_vmk_" + std::to_string(getpid()) + "_" + std::string(f.folder) + ".raw")).string();
    std::vector<std::string> args = {"-c", "h261", "-s", std::to_string(f.width) + "x" + std::to_string(f.height),
                                     "-d", "24", "-f", "yuvs", "--quiet", "-o", out};
    char name[64];
    for (int frame = 1; frame <= f.frames; ++frame) {
        std::snprintf(name, sizeof name, "/%s/frames/%03d.bin", f.folder, frame);
        args.push_back(std::string(H261_TEST_DATA_DIR) + name);
    }
    ASSERT_EQ(vmk::RunDecode(args), 0);
    std::vector<uint8_t> raw = ReadFile(out);
    std::filesystem::remove(out);
    // 'yuvs' packs two bytes per pixel, so a 176 by 144 picture takes 50,688 bytes.
    const size_t frameBytes = static_cast<size_t>(f.width) * f.height * 2;
    // The exact size rules out a missing or extra picture and keeps the ranges copied below inside
    // raw.
    ASSERT_EQ(raw.size(), frameBytes * f.frames);
    for (int frame = 1; frame <= f.frames; ++frame) {
        Destination d(f.width, f.height, 16, kPixelFormatYUVS);
        // Frames count from 1, as the file names do, so frame 1 starts at offset 0.
        std::copy(raw.begin() + static_cast<long>(frameBytes * (frame - 1)),
                  raw.begin() + static_cast<long>(frameBytes * frame), d.First());
        PlaneComparison c = Compare(PlanesFromPacked(d), FixtureReference(f, frame));
        EXPECT_TRUE(c.WithinTolerance()) << f.folder << " frame " << frame << ": Y " << c.maxDifference[0] << " "
                                         << c.psnr[0] << " dB, Cb " << c.maxDifference[1] << " " << c.psnr[1]
                                         << " dB, Cr " << c.maxDifference[2] << " " << c.psnr[2] << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VmkDecode, ::testing::Values(kQcifFixture, kCifFixture), [](const auto& info) {
    std::string n = info.param.folder;
    // Test names may hold only letters, digits and underscores.
    for (char& c : n) c = c == '-' ? '_' : c;
    return n;
});

}  // namespace
}  // namespace h261_test
