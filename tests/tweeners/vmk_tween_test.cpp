// vmk tween over the bundled samples and over files written here: the
// values it prints, and the one-line complaints for what it cannot run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/memory.h"
#include "tests/tweeners/path_test_support.h"
#include "tools/vmk/commands.h"

namespace {

using namespace tween_test;

struct Outcome {
    int status;
    std::string out;
    std::string error;
};

// Runs the command inside the test process and returns its status with both captured streams.
// gtest allows one capture per stream at a time, so both are ended before the next call.
Outcome Tween(const std::vector<std::string>& args) {
    // Loaded before the captures start, so nothing printed while loading can end up in out or
    // error.
    LoadLibrary();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = vmk::RunTween(args);
    std::fflush(stdout);
    Outcome o{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return o;
}

std::string Sample(const char* name) { return std::string(TWEEN_SAMPLES_DIR) + "/" + name + ".atoms"; }

// The container's bytes in a temporary file.
std::string WriteContainer(const Container& c, const char* name) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the path is returned. The container is a handle: *c.get() is the address of its bytes and
    // HandleGetSize their count. Removing the file is left to the caller.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(*c.get()), static_cast<std::streamsize>(HandleGetSize(c.get())));
    return path;
}

TEST(VmkTween, PrintsTheListSampleAtEvenlySpacedPositions) {
    // Five steps include both ends, so the positions are 0, 0.25, 0.5, 0.75 and 1. The newline in
    // the patterns below pins the end of the value too.
    const Outcome o = Tween({"-k", "list", "-d", Sample("list"), "--steps", "5"});
    ASSERT_EQ(o.status, 0) << o.error;
    EXPECT_NE(o.out.find("p=0.0000  0.50000\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("p=0.5000  1.25000\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("p=0.7500  2.00000\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("p=1.0000  3.75000\n"), std::string::npos) << o.out;
}

TEST(VmkTween, PrintsMatricesAsThreeRows) {
    const Outcome o = Tween({"-k", "spin", "-d", Sample("spin"), "--steps", "3"});
    ASSERT_EQ(o.status, 0) << o.error;
    // A quarter turn plus 1.5 turns x 0.5: a whole turn, the identity.
    EXPECT_NE(o.out.find("p=0.5000\n    [     1.00000     0.00000  0.00000000 ]\n"
                         "    [     0.00000     1.00000  0.00000000 ]\n"
                         "    [     0.00000     0.00000  1.00000000 ]\n"),
              std::string::npos)
        << o.out;
    // Two steps are positions 0 and 1. The pattern names no position, so the row may come from
    // either; it is the third row, which holds the offsets 100 and 50.
    const Outcome m = Tween({"-k", "matrix", "-d", Sample("matrix"), "--steps", "2"});
    ASSERT_EQ(m.status, 0) << m.error;
    EXPECT_NE(m.out.find("[   100.00000    50.00000  1.00000000 ]"), std::string::npos) << m.out;
}

TEST(VmkTween, PrintsPointsAndGraphValuesOfThePathSample) {
    const Outcome point = Tween({"-k", "path", "--subtype", "vzfp", "-d", Sample("path"), "--steps", "2"});
    ASSERT_EQ(point.status, 0) << point.error;
    EXPECT_NE(point.out.find("p=0.0000  0.00000,0.00000\n"), std::string::npos) << point.out;
    // Three steps put the middle one at p = 0.5. There x = 80 gives t = 0.8, and y = 200 x 0.8 x
    // 0.2 = 32.
    const Outcome graph = Tween({"-k", "path", "--subtype", "vzxy", "-d", Sample("path"), "--steps", "3"});
    ASSERT_EQ(graph.status, 0) << graph.error;
    // x = 80 on the arch y = 200 t (1 - t), x = 100 t.
    EXPECT_NE(graph.out.find("p=0.5000  32.00000\n"), std::string::npos) << graph.out;
    // For these subtypes only the status is checked, not the values printed.
    for (const char* subtype : {"vzmt", "vzmr", "vzyx"}) {
        EXPECT_EQ(Tween({"-k", "path", "--subtype", subtype, "-d", Sample("path"), "--steps", "4"}).status, 0);
    }
    // One step is the smallest count accepted, although it leaves no interval to divide; 0 is
    // refused as a bad argument in the last test.
    const Outcome polygon = Tween({"-k", "polygon", "-d", Sample("polygon"), "--steps", "1"});
    EXPECT_EQ(polygon.status, 0) << polygon.error;
}

TEST(VmkTween, TheKindSetsTheTweenersValueTypeWhateverTheFileSays) {
    Container c;
    // A start of 0 and 2.0 turns: at p = 0.25 that is half a turn, so the first row starts with
    // -1. The atom itself says 'list', which the command has to override with the kind it was
    // given.
    const Bytes data = Big32s({0, 0x20000});
    InsertTween(c, kAtomRoot, FourCharCode("list"), &data);
    const std::string path = WriteContainer(c, "vmk_tween_spin.atoms");
    const Outcome o = Tween({"-k", "spin", "-d", path, "--steps", "5"});
    // Removed before the assertions, since a failing ASSERT would leave the test and the file
    // behind.
    std::filesystem::remove(path);
    ASSERT_EQ(o.status, 0) << o.error;
    EXPECT_NE(o.out.find("spin tween 'spin'"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("p=0.2500\n    [    -1.00000     0.00000  0.00000000 ]"), std::string::npos) << o.out;
}

TEST(VmkTween, SaysWhatItCannotRun) {
    Container noTween;
    // A 'data' atom directly under the root, with no 'twen' atom for the command to find.
    noTween.Insert(kAtomRoot, "data", Bytes(8, 0));
    const std::string noTweenPath = WriteContainer(noTween, "vmk_tween_none.atoms");
    Container shortSpin;
    // One word, where the spin data used elsewhere has two.
    const Bytes four = Bytes(4, 0);
    InsertTween(shortSpin, kAtomRoot, 0, &four);
    const std::string shortPath = WriteContainer(shortSpin, "vmk_tween_short.atoms");
    const std::string garbage = (std::filesystem::temp_directory_path() / "vmk_tween_garbage.atoms").string();
    std::ofstream(garbage, std::ios::binary) << "not an atom container";
    // Status 2 means the command line is refused, status 1 that it is well formed but its file or
    // tween data can't be used. Most of the status 2 cases name a good sample, so that only the
    // arguments can be at fault. The last case is a readable file whose spin data doesn't suit a
    // polygon.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-d", Sample("spin"), "--steps", "2"}, 2},
        {{"-k", "spin", "--steps", "2"}, 2},
        {{"-k", "spin", "-d", Sample("spin")}, 2},
        {{"-k", "spin", "-d", Sample("spin"), "--steps", "0"}, 2},
        {{"-k", "spin", "-d", Sample("spin"), "--steps", "x"}, 2},
        {{"-k", "wobble", "-d", Sample("spin"), "--steps", "2"}, 2},
        {{"-k", "spin", "--subtype", "vzmt", "-d", Sample("spin"), "--steps", "2"}, 2},
        {{"-k", "path", "--subtype", "vzzz", "-d", Sample("path"), "--steps", "2"}, 2},
        {{"-k", "spin", "-d", Sample("spin"), "--steps"}, 2},
        {{"-k", "spin", "-d", Sample("spin"), "--steps", "2", "extra"}, 2},
        {{"-k", "spin", "-d", "/nonexistent/file.atoms", "--steps", "2"}, 1},
        {{"-k", "spin", "-d", noTweenPath, "--steps", "2"}, 1},
        {{"-k", "spin", "-d", shortPath, "--steps", "2"}, 1},
        {{"-k", "spin", "-d", garbage, "--steps", "2"}, 1},
        {{"-k", "polygon", "-d", Sample("spin"), "--steps", "2"}, 1},
    };
    for (const auto& c : cases) {
        const Outcome o = Tween(c.args);
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(o.status, c.status) << joined << o.error;
        // rfind from position 0 can match only at the start, so this is a prefix test. With the
        // newline count below it holds the complaint to one line.
        EXPECT_EQ(o.error.rfind("vmk tween: ", 0), 0u) << joined << o.error;
        EXPECT_EQ(std::count(o.error.begin(), o.error.end(), '\n'), 1) << joined << o.error;
        // Nothing may reach stdout before the failure, so the command can't print a heading or
        // first values and then give up.
        EXPECT_EQ(o.out, "") << joined;
    }
    // The cases read these files, so they go last; the loop uses only EXPECT and therefore gets
    // here even after a failure.
    std::filesystem::remove(noTweenPath);
    std::filesystem::remove(shortPath);
    std::filesystem::remove(garbage);
}

}  // namespace
