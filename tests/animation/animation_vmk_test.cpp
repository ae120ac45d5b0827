// Every fixture folder through `vmk decode -c 'rle '`: the tool loads the
// built component library, registers it through its registration entry and
// decodes the frames in order into one destination.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/animation/animation_test_support.h"

namespace {

using namespace rle_test;

std::string Frames(const std::string& folder, int count) {
    std::string list;
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frames/%03d.bin", i);
        list += " '" + DataPath(folder + name) + "'";
    }
    return list;
}

class VmkDecode : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("animation_vmk_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs vmk decode and answers the output file's bytes.
    std::vector<uint8_t> Decode(const std::string& arguments, const std::string& folder, int frames) {
        const std::string out = (dir_ / "out.raw").string();
        const std::string command = std::string("VMK_LIBRARY='") + VMK_LIBRARY_PATH + "' '" + VMK_TOOL +
                                    "' decode -c 'rle ' --quiet " + arguments + " -o '" + out + "'" +
                                    Frames(folder, frames);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(out);
    }

    // Runs a vmk command line (after the tool's name).
    void Vmk(const std::string& arguments) {
        const std::string command =
            std::string("VMK_LIBRARY='") + VMK_LIBRARY_PATH + "' '" + VMK_TOOL + "' " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string In(const std::string& name) {
        // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) wrongly about
        // a literal put in front of a temporary string.
        std::string quoted = "'";
        quoted += (dir_ / name).string();
        quoted += "'";
        return quoted;
    }

    std::filesystem::path dir_;
};

TEST_F(VmkDecode, ArgbFixtureIsExact) {
    EXPECT_EQ(Decode("-s 40x30 -d 32 -f 32", "argb-40x30", 8), ReadFile(DataPath("argb-40x30/reference.raw")));
}

TEST_F(VmkDecode, Rgb24FixtureIsExactOnEveryChannel) {
    const auto out = Decode("-s 64x48 -d 24 -f 32", "rgb24-64x48", 10);
    const auto ref = ReadFile(DataPath("rgb24-64x48/reference.raw"));
    ASSERT_EQ(out.size(), ref.size() / 3 * 4);
    for (size_t i = 0; i < ref.size() / 3; ++i) {
        ASSERT_EQ(out[4 * i], 255);
        ASSERT_EQ(out[4 * i + 1], ref[3 * i]) << i;
        ASSERT_EQ(out[4 * i + 2], ref[3 * i + 1]) << i;
        ASSERT_EQ(out[4 * i + 3], ref[3 * i + 2]) << i;
    }
}

// The frames code 60 x 36 pixels of the image; drawn at that size they are
// exactly the reference.
TEST_F(VmkDecode, Rgb555FixtureIsExactAtItsCodedSize) {
    EXPECT_EQ(Decode("-s 60x36 -d 16 -f 16", "rgb555-61x37", 10), ReadFile(DataPath("rgb555-61x37/reference.raw")));
}

// Index 0 is white: the grey bytes are 255 - index, within the reference
// decoder's own rounding of its grey palette.
TEST_F(VmkDecode, GreyFixtureRunsFromWhite) {
    const auto out = Decode("-s 36x21 -d 40 -f 40", "grey-36x21", 8);
    const auto ref = ReadFile(DataPath("grey-36x21/reference.raw"));
    ASSERT_EQ(out.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_LE(std::abs((255 - out[i]) - ref[i]), 1) << i;
}

// The pictures of the 24-bit fixture as PNG files, compressed with
// `vmk encode` (a key frame every third frame, the others against the frame
// before) and decoded again: exactly the pictures.
TEST_F(VmkDecode, EncodedPicturesDecodeExactly) {
    Vmk("decode -c 'rle ' --quiet -s 64x48 -d 24 -f 32 -o " + In("picture%02d.png") + Frames("rgb24-64x48", 10));
    std::string pictures, frames;
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "picture%02d.png", i);
        pictures += ' ';
        pictures += In(name);
        std::snprintf(name, sizeof name, "frame%03d.bin", i);
        frames += ' ';
        frames += In(name);
    }
    Vmk("encode -c 'rle ' --quiet -d 24 -k 3 -o " + In("frame%03d.bin") + pictures);
    Vmk("decode -c 'rle ' --quiet -s 64x48 -d 24 -f 32 -o " + In("again.raw") + frames);
    const auto again = ReadFile((dir_ / "again.raw").string());
    EXPECT_EQ(again, Decode("-s 64x48 -d 24 -f 32", "rgb24-64x48", 10));
}

}  // namespace
