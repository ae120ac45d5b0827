// vmk import and vmk convert on AVI files: the movie described, its frames
// written as PNG pictures equal to the independent decode, its sound as
// WAVE, and the errors of the new arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/import/avi_test_support.h"
#include "tools/vmk/png_io.h"

using namespace importtest;
using namespace avitest;

namespace {

class VmkAvi : public ::testing::Test {
protected:
    void SetUp() override {
        // Process number and test name together give each test its own folder, even when several
        // run at once.
        dir_ = std::filesystem::temp_directory_path() /
               ("avi_vmk_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Runs the tool through the shell and returns its exit status. The variable is set for this
    // one command only. The arguments are passed on as they are, so callers quote their paths.
    // Each run overwrites stdout.txt and stderr.txt: read them before the next one.
    int Run(const std::string& arguments) {
        const std::string command = std::string("VMK_LIBRARY='") + VMK_LIBRARY_PATH + "' '" + VMK_TOOL + "' " +
                                    arguments + " >" + Path("stdout.txt") + " 2>" + Path("stderr.txt");
        const int status = std::system(command.c_str());
        // A command that did not exit normally gives -1, which equals none of the expected
        // statuses.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Text(const std::string& name) const {
        const auto bytes = ReadFile(Path(name));
        return std::string(bytes.begin(), bytes.end());
    }
    std::filesystem::path dir_;
};

TEST_F(VmkAvi, ImportDescribesTheMovie) {
    ASSERT_EQ(Run("import '" + FixturePath("video1-mp3.avi") + "'"), 0) << Text("stderr.txt");
    const std::string out = Text("stdout.txt");
    // The movie lasts as long as its longest track: the video's 660 / 600 is 1.100 s, the sound's
    // 46080 / 44100 only 1.045 s. The line ends are part of the text, so nothing may follow the
    // expected words.
    for (const char* line : {
             "movie: time scale 600, duration 660 (1.100 s), 2 tracks\n",
             "track 1: video 'vide', enabled, volume 0, time scale 600, duration 660 (1.100 s), 10 samples\n",
             "track 2: sound 'soun', enabled, volume 256, time scale 44100, duration 46080 (1.045 s), 46080 samples\n",
             "user data '\xC2\xA9SFT': \"Lavf59.27.100\"\n",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
    }
}

TEST_F(VmkAvi, ConvertWritesEveryFrameAndTheSound) {
    ASSERT_EQ(Run("convert --quiet '" + FixturePath("raw-bgr24-pcm.avi") + "' -o '" + Path("f%04d.png") +
                  "' --audio '" + Path("s.wav") + "'"),
              0)
        << Text("stderr.txt");
    const std::vector<uint8_t> reference = ReadFile(FixturePath("raw-bgr24-pcm.video.rgb24"));
    // 64 by 48 pixels of three bytes, 9216 in all, with no padding between rows.
    const size_t frameBytes = 64 * 48 * 3;
    // File numbers start at 1 but reference offsets at 0: f0010.png is compared from byte 9 * 9216
    // = 82944.
    for (int f = 1; f <= 10; ++f) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.png", f);
        vmk::PngImage png;
        std::string error;
        ASSERT_TRUE(vmk::ReadPng(Path(name), &png, &error)) << error;
        ASSERT_EQ(png.kind, vmk::PngKind::Rgb);
        EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), reference.begin() + (f - 1) * frameBytes))
            << "frame " << f;
    }
    // Ten frames in, ten files out: no extra picture after the last.
    EXPECT_FALSE(std::filesystem::exists(Path("f0011.png")));
    const std::vector<uint8_t> wav = ReadFile(Path("s.wav"));
    const std::vector<uint8_t> sound = ReadFile(FixturePath("raw-bgr24-pcm.audio.s16"));
    // The header takes 44 bytes and the samples follow it to the end of the file, so the size
    // fixes the sample count too.
    ASSERT_EQ(wav.size(), 44 + sound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), wav.begin() + 44));
}

TEST_F(VmkAvi, ClearErrors) {
    const std::string in = "'" + FixturePath("video1-mp3.avi") + "'";
    struct Case {
        std::string arguments;
        int status;
        const char* message;
    };
    // Each command has one thing wrong, so the message shows which check refused it. Mistakes in
    // the arguments end with status 2.
    const Case cases[] = {
        {"convert " + in + " -o 'f.png'", 2, "needs one frame number conversion"},
        {"convert " + in + " -o 'f%d.png' --audio x.raw", 2, "must end in .wav"},
        {"convert " + in + " -o x.wav --audio y.wav", 2, "--audio goes with"},
        {"convert " + in + " -o 'f%d.png' --audio", 2, "--audio needs a value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.arguments), c.status) << c.arguments;
        EXPECT_NE(Text("stderr.txt").find(c.message), std::string::npos) << c.arguments << ": " << Text("stderr.txt");
    }
}

}  // namespace
