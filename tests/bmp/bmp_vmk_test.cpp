// vmk import-image on BMP files from independent encoders, against an
// independent decoder's pictures, and its refusals.
#include <unistd.h>

#include <filesystem>

#include "tests/bmp/bmp_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/picture_output.h"
#include "tools/vmk/png_io.h"

namespace bmptest {
namespace {

// Runs the import-image command in process through vmk::RunImportImage and checks its exit status,
// its error text and the raw, md5 or PNG output. Run captures stderr and returns it with the
// status, so that a failing check can show the command's own message. Raw and PNG pictures are
// compared with stored .rgb24 references, and the md5 line with a digest taken from the raw
// output.
struct Outcome {
    int status;
    std::string error;
};

class ImportImageCommand : public BmpTest {
protected:
    void SetUp() override {
        BmpTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its scratch folder.
        ASSERT_TRUE(scratch_.Made());
    }
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    static std::string Data(const std::string& name) { return std::string(BMP_DATA_DIR) + "/" + name; }
    static Outcome Run(const std::vector<std::string>& args) {
        // Googletest allows one stderr capture at a time, so the capture begun here has to be
        // ended by GetCapturedStderr before the next Run.
        testing::internal::CaptureStderr();
        const int status = vmk::RunImportImage(args);
        return {status, testing::internal::GetCapturedStderr()};
    }

    testsupport::ScratchFolder scratch_{"bmp_tests"};
};

TEST_F(ImportImageCommand, RawOutputIsTheArgbPicture) {
    for (const char* name : {"bgr24", "pal8", "rle8", "4bit", "monob", "rgb555le", "bgra"}) {
        const Outcome o = Run({Data(std::string(name) + ".bmp"), "-o", Path("out.raw")});
        ASSERT_EQ(o.status, 0) << name << ": " << o.error;
        const std::vector<uint8_t> raw = ReadFile(Path("out.raw"));
        const std::vector<uint8_t> reference = ReadFile(Data(std::string(name) + ".rgb24"));
        std::vector<uint8_t> argb;
        // Each R, G, B triple becomes FF, R, G, B: a 37 x 21 picture grows from 2331 bytes to
        // 3108. Testing i + 2 keeps the loop inside the data, also when the reference is empty.
        for (size_t i = 0; i + 2 < reference.size(); i += 3) {
            argb.push_back(0xFF);
            argb.insert(argb.end(), reference.begin() + std::ptrdiff_t(i), reference.begin() + std::ptrdiff_t(i + 3));
        }
        EXPECT_TRUE(raw == argb) << name;
    }
}

TEST_F(ImportImageCommand, Md5OutputIsTheDigestOfTheRawPicture) {
    ASSERT_EQ(Run({Data("rle8.bmp"), "-o", Path("out.raw")}).status, 0);
    // Stdout has a capture of its own, so this one can stay open while Run starts and ends the
    // stderr capture.
    testing::internal::CaptureStdout();
    const Outcome o = Run({Data("rle8.bmp"), "-o", "md5"});
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(o.status, 0) << o.error;
    EXPECT_EQ(printed, "frame 1: " + vmk::Md5Hex(ReadFile(Path("out.raw"))) + "\n");
}

TEST_F(ImportImageCommand, PngOutputIsTheRgbPicture) {
    const Outcome o = Run({Data("rle8.bmp"), "-o", Path("out.png")});
    ASSERT_EQ(o.status, 0) << o.error;
    vmk::PngImage png;
    std::string error;
    ASSERT_TRUE(vmk::ReadPng(Path("out.png"), &png, &error)) << error;
    EXPECT_EQ(png.width, 37);
    EXPECT_EQ(png.height, 21);
    EXPECT_EQ(png.kind, vmk::PngKind::Rgb);
    // Rgb pixels are three bytes each without padding between rows, so 37 * 21 * 3 = 2331 bytes
    // compare directly with the reference.
    EXPECT_TRUE(png.pixels == ReadFile(Data("rle8.rgb24")));
}

TEST_F(ImportImageCommand, RefusesWhatItCannotDo) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // In the cases below 2 goes with wrong arguments and 1 with a file that cannot be opened
        // or recognised.
        int status;
        // A fragment looked for anywhere in stderr, so the rest of the wording may change.
        const char* message;
    };
    const Case cases[] = {
        {"no arguments", {}, 2, "no picture file"},
        {"no output", {Data("pal8.bmp")}, 2, "-o OUT is missing"},
        {"-o without a name", {Data("pal8.bmp"), "-o"}, 2, "-o needs a value"},
        {"another extension", {Data("pal8.bmp"), "-o", "x.bmp"}, 2, "must end in .raw or .png"},
        {"two pictures", {Data("pal8.bmp"), Data("rle8.bmp"), "-o", "x.png"}, 2, "one picture file at a time"},
        {"an unknown option", {Data("pal8.bmp"), "--scale", "2", "-o", "x.png"}, 2, "unknown option"},
        {"a missing file", {Data("no-such.bmp"), "-o", "x.png"}, 1, "cannot open the file"},
        {"not a picture", {Data("pal8.rgb24"), "-o", "x.png"}, 1, "no graphics importer knows this format"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_NE(o.error.find(c.message), std::string::npos) << c.what << ": " << o.error;
    }
}

TEST_F(ImportImageCommand, ABrokenFileIsAnError) {
    std::vector<uint8_t> bytes = ReadFile(Data("rle8.bmp"));
    // With fewer than ten bytes, end() - 10 would point before the beginning.
    ASSERT_GT(bytes.size(), 10u);
    // Erased rather than resized: a shrinking resize makes g++ 12 warn
    // wrongly (stringop-overflow) under the sanitizers.
    bytes.erase(bytes.end() - 10, bytes.end());
    const std::string path = Path("cut.bmp");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing writes out the buffered bytes, which must be on disk before the command opens the
    // file.
    std::fclose(f);
    const Outcome o = Run({path, "-o", Path("out.png")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.error.find("cannot draw the picture: error -8969 (bad data)"), std::string::npos) << o.error;
    // A picture that fails to draw must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(Path("out.png")));
}

}  // namespace
}  // namespace bmptest
