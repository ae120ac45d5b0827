// vmk tween-track over the bundled samples and over broken input: what each
// input receives, and the one-line complaints.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/tween_media/tween_media_support.h"
#include "tools/vmk/commands.h"

namespace tween_media_test {
namespace {

struct Outcome {
    int status;
    std::string out;
    std::string error;
};

// The library is loaded before the captures start, so anything it prints while loading stays out
// of the result. The flush pushes buffered output into the capture before it is read. Reading each
// stream also ends its capture, which must happen before the next call, since googletest allows
// one capture per stream at a time.
Outcome TweenTrack(const std::vector<std::string>& args) {
    LoadLibrary();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = vmk::RunTweenTrack(args);
    std::fflush(stdout);
    return {status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

std::string Sample(const char* name) { return std::string(TWEEN_TRACK_SAMPLES_DIR) + "/" + name; }

TEST(VmkTweenTrack, PrintsWhatEachInputReceivesAtEachStep) {
    const Outcome o = TweenTrack({Sample("moves-1.atoms"), Sample("moves-2.atoms"), "--duration", "1000", "--steps", "5"});
    ASSERT_EQ(o.status, 0) << o.error;
    EXPECT_NE(o.out.find("4 inputs"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("input 4: tween 4, value type 'vzfp'"), std::string::npos) << o.out;
    // Half way through the first sample: the point (0,0) -> (200,100) and
    // the colour red -> blue are half way, live and queued alike.
    const size_t half = o.out.find("t=499 ms");
    ASSERT_NE(half, std::string::npos) << o.out;
    // The slice runs up to the t=999 heading, or to the end of the output if that heading is
    // absent, because substr clamps the count.
    const std::string step = o.out.substr(half, o.out.find("t=999 ms") - half);
    // The expected numbers follow from 499/1000, not from an exact half: 200 x 0.499 = 99.8 is
    // printed as 100, and 65535 x 0.501 gives the red 32833 while 65535 x 0.499 gives the blue
    // 32702.
    EXPECT_NE(step.find("  input 2: point 100,50\n"), std::string::npos) << step;
    EXPECT_NE(step.find("  input 2 (queued): point 100,50\n"), std::string::npos) << step;
    EXPECT_NE(step.find("  input 3: colour 32833 0 32702\n"), std::string::npos) << step;
    EXPECT_NE(step.find("  input 1: [1.4990 0.0000 0.000000; 0.0000 1.4990 0.000000; 19.9597 9.9799 1.000000]"),
              std::string::npos)
        << step;
}

TEST(VmkTweenTrack, ComplainsInOneLine) {
    const std::string noise = (std::filesystem::temp_directory_path() / "tween-track-noise.atoms").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command opens it.
    std::ofstream(noise, std::ios::binary) << std::string(64, 'x');
    const struct {
        std::vector<std::string> args;
        // 2 answers a command line that cannot be used: no file, no or zero duration, a step count
        // that is not a number, an unknown option. 1 answers a file that cannot be opened or
        // understood.
        int status;
    } cases[] = {
        {{"--duration", "10", "--steps", "2"}, 2},
        {{Sample("moves-1.atoms"), "--steps", "2"}, 2},
        {{Sample("moves-1.atoms"), "--duration", "0", "--steps", "2"}, 2},
        {{Sample("moves-1.atoms"), "--duration", "10", "--steps", "x"}, 2},
        {{Sample("moves-1.atoms"), "--duration", "10", "--steps", "2", "--bogus"}, 2},
        {{"/nonexistent/sample.atoms", "--duration", "10", "--steps", "2"}, 1},
        {{noise, "--duration", "10", "--steps", "2"}, 1},
    };
    for (const auto& c : cases) {
        const Outcome o = TweenTrack(c.args);
        EXPECT_EQ(o.status, c.status) << o.error;
        // One newline exactly: a silent failure is caught as well as a complaint that runs on into
        // further lines.
        EXPECT_EQ(std::count(o.error.begin(), o.error.end(), '\n'), 1) << o.error;
    }
}

}  // namespace
}  // namespace tween_media_test
