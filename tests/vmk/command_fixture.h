// Running the vmk commands in tests: a temporary folder, files in it, and a
// command's exit status with what it wrote on standard error.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/vmk/driver_fixture.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/png_io.h"

namespace commandtest {

struct Outcome {
    int status;
    std::string error;
};

// GoogleTest allows one stderr capture at a time, so GetCapturedStderr must close this one before
// another command runs. The command has to return its status; calling exit would end the test
// program.
inline Outcome RunCommand(int (*command)(const std::vector<std::string>&), const std::vector<std::string>& args) {
    testing::internal::CaptureStderr();
    const int status = command(args);
    return {status, testing::internal::GetCapturedStderr()};
}

class CommandTest : public drivertest::CodecTest {
protected:
    void SetUp() override {
        CodecTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(scratch_.Made());
    }
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = Path(name);
        testsupport::WriteFile(path, bytes);
        return path;
    }
    std::vector<uint8_t> Read(const std::string& name) const { return testsupport::ReadFile(Path(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
    vmk::PngImage ReadPicture(const std::string& name) const {
        vmk::PngImage image;
        std::string error;
        // EXPECT and not ASSERT, since a fatal assertion cannot stand in a function that returns a
        // value. After a failed read the caller gets the image as ReadPng left it.
        EXPECT_TRUE(vmk::ReadPng(Path(name), &image, &error)) << error;
        return image;
    }
    std::string WritePicture(const std::string& name, const vmk::PngImage& image) const {
        std::string error;
        EXPECT_TRUE(vmk::WritePng(Path(name), image, &error)) << error;
        return Path(name);
    }

    testsupport::ScratchFolder scratch_{"vmk_tests"};
};

// A failure reported the way the commands promise: one line on standard error.
inline void ExpectOneLineMessage(const Outcome& o, const char* command) {
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the message has the prefix, "vmk encode: " for the command encode.
    EXPECT_EQ(o.error.rfind(std::string("vmk ") + command + ": ", 0), 0u) << o.error;
    EXPECT_EQ(std::count(o.error.begin(), o.error.end(), '\n'), 1) << o.error;
}

}  // namespace commandtest
