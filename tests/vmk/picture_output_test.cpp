// The output kinds of the vmk commands that write pictures: how an output
// name picks its kind, what each kind writes for one or several frames, and
// the digest lines of md5 (checked against the published MD5 test values
// and against coreutils' md5sum of the raw output).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/support/outside_tools.h"
#include "tests/vmk/command_fixture.h"
#include "tools/vmk/picture_output.h"

namespace {

using commandtest::CommandTest;
using commandtest::RunCommand;
using testcodec::MakeFrame;
using vmk::FramePicture;
using vmk::PictureOutput;
using vmk::PictureOutputKind;

// A printf-style frame number in the name makes an output per-frame, and md5 is per-frame without
// one. The kind and perFrame columns of a refused name are placeholders, since the loop moves on
// before comparing them.
TEST(PictureOutputNames, PickTheirKindFromTheTable) {
    struct Case {
        const char* name;
        // A mask of KindBit values. The same name can pass under one mask and fail under another,
        // as "md5" does with all and then with files.
        uint32_t accepted;
        bool parses;
        PictureOutputKind kind;
        bool perFrame;
    };
    const uint32_t all = vmk::kAllPictureKinds;
    const uint32_t files = vmk::KindBit(PictureOutputKind::Raw) | vmk::KindBit(PictureOutputKind::Png);
    const Case cases[] = {
        {"out.raw", all, true, PictureOutputKind::Raw, false},
        {"out%03d.raw", all, true, PictureOutputKind::Raw, true},
        {"out.png", all, true, PictureOutputKind::Png, false},
        {"dir/OUT%d.PNG", all, true, PictureOutputKind::Png, true},
        {"md5", all, true, PictureOutputKind::Md5, true},
        {"md5.png", all, true, PictureOutputKind::Png, false},   // a file named md5
        {"md5", files, false, PictureOutputKind::Png, false},
        {"out.raw", vmk::KindBit(PictureOutputKind::Png), false, PictureOutputKind::Png, false},
        {"out.bmp", all, false, PictureOutputKind::Png, false},
        {"out", all, false, PictureOutputKind::Png, false},
        {"out%s.png", all, false, PictureOutputKind::Png, false},
        {"out%d%d.png", all, false, PictureOutputKind::Png, false},
        {"MD5", all, false, PictureOutputKind::Png, false},
    };
    for (const Case& c : cases) {
        PictureOutput output;
        std::string error;
        // Stops at the first wrong answer, because the kind checked below means something only
        // after a parse that went as expected.
        ASSERT_EQ(output.Parse(c.name, c.accepted, &error), c.parses) << c.name;
        if (!c.parses) {
            // A refusal has to quote the name exactly as it was given, for example 'out%s.png' in
            // single quotes.
            EXPECT_NE(error.find(std::string("'") + c.name + "'"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(output.Kind(), c.kind) << c.name;
        EXPECT_EQ(output.PerFrame(), c.perFrame) << c.name;
    }
}

// The message is built from the accepted mask: the same bad name lists three choices under the
// full mask and only .png when that is the one bit set.
TEST(PictureOutputNames, SayWhichNamesTheCommandTakes) {
    PictureOutput output;
    std::string error;
    EXPECT_FALSE(output.Parse("x.bmp", vmk::kAllPictureKinds, &error));
    EXPECT_EQ(error, "output name 'x.bmp' must end in .raw or .png, or be md5");
    EXPECT_FALSE(output.Parse("x.bmp", vmk::KindBit(PictureOutputKind::Png), &error));
    EXPECT_EQ(error, "output name 'x.bmp' must end in .png");
}

TEST(PictureOutputDigest, MatchesThePublishedValues) {
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    EXPECT_EQ(vmk::Md5Hex({}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(vmk::Md5Hex(bytes("a")), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(vmk::Md5Hex(bytes("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(vmk::Md5Hex(bytes("message digest")), "f96b697d7cb7938d525a2f31aaf161d0");
    // These 80 bytes are longer than one 64-byte MD5 block, so this is the case that carries state
    // from one block to the next.
    EXPECT_EQ(vmk::Md5Hex(bytes("12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
              "57edf4a22be3c955ac49da2e2107b67a");
}

// Two 3x2 frames of 16-bit pixels in rows padded to 8 bytes: the padding
// is never written.
class PictureOutputKinds : public CommandTest {
protected:
    // The pixel bytes are 0 to 5 and 10 to 15 in the first frame, 100 to 105 and 110 to 115 in the
    // second. None equals the 0xEE (238) filler, so padding that leaked into an output would show
    // up as a mismatch.
    void SetUp() override {
        CommandTest::SetUp();
        for (int f = 0; f < 2; ++f) {
            frames_[f].assign(16, 0xEE);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 6; ++x) frames_[f][size_t(y) * 8 + x] = uint8_t(f * 100 + y * 10 + x);
        }
    }
    // The picture points into frames_ and owns nothing, so that vector must not be resized while
    // the picture is in use. A row holds 3 pixels of 2 bytes, 6 in all, but rowBytes is 8.
    FramePicture Picture(int f) const {
        FramePicture p;
        p.base = frames_[f].data();
        p.rowBytes = 8;
        p.format = 16;
        p.width = 3;
        p.height = 2;
        return p;
    }
    // The expected raw form of a frame: the first 6 bytes of each 8-byte row, joined into 12
    // bytes.
    std::vector<uint8_t> Packed(int f) const {
        std::vector<uint8_t> out;
        for (int y = 0; y < 2; ++y) out.insert(out.end(), frames_[f].begin() + y * 8, frames_[f].begin() + y * 8 + 6);
        return out;
    }
    // Writes both frames to the output; answers what went to standard output.
    std::string WriteBoth(const std::string& name) {
        PictureOutput output;
        std::string error;
        // EXPECT rather than ASSERT, since gtest's fatal checks can only be used in functions that
        // return void.
        EXPECT_TRUE(output.Parse(name, vmk::kAllPictureKinds, &error)) << error;
        testing::internal::CaptureStdout();
        // Frame numbers start at 1 and end up in file names and md5 lines. Finish comes once,
        // after the last frame.
        EXPECT_TRUE(output.Frame(1, Picture(0), &error)) << error;
        EXPECT_TRUE(output.Frame(2, Picture(1), &error)) << error;
        EXPECT_TRUE(output.Finish(&error)) << error;
        // Moves text still held in the stdio buffer into the capture before it is read back.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    std::vector<uint8_t> frames_[2];
};

// Without a number in the name both frames go to one file, 12 + 12 = 24 bytes in frame order. With
// %d each frame gets its own file, and Finish must not add a third.
TEST_F(PictureOutputKinds, RawGathersEveryFrameOrWritesOneFileAFrame) {
    EXPECT_EQ(WriteBoth(Path("all.raw")), "");
    std::vector<uint8_t> both = Packed(0);
    const std::vector<uint8_t> second = Packed(1);
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(Read("all.raw"), both);

    EXPECT_EQ(WriteBoth(Path("f%d.raw")), "");
    EXPECT_EQ(Read("f1.raw"), Packed(0));
    EXPECT_EQ(Read("f2.raw"), Packed(1));
    EXPECT_FALSE(Exists("f3.raw"));
}

// The single file is compared with the numbered ones: it has to equal p02.png and differ from
// p01.png, which shows that the later frame replaced the earlier one.
TEST_F(PictureOutputKinds, PngHoldsTheLastFrameOrOneFileAFrame) {
    EXPECT_EQ(WriteBoth(Path("last.png")), "");
    const vmk::PngImage last = ReadPicture("last.png");
    EXPECT_EQ(last.width, 3);
    EXPECT_EQ(last.height, 2);

    EXPECT_EQ(WriteBoth(Path("p%02d.png")), "");
    EXPECT_NE(ReadPicture("p01.png").pixels, last.pixels);
    EXPECT_EQ(ReadPicture("p02.png").pixels, last.pixels);
}

TEST_F(PictureOutputKinds, Md5PrintsALineAFrameAndWritesNoFile) {
    const std::string printed = WriteBoth("md5");
    // The digests are taken over the packed rows, so the padding bytes must not be hashed either.
    EXPECT_EQ(printed, "frame 1: " + vmk::Md5Hex(Packed(0)) + "\nframe 2: " + vmk::Md5Hex(Packed(1)) + "\n");
    EXPECT_FALSE(Exists("md5"));
    // Guards the check above: if both frames had the same digest, printing one frame twice would
    // go unnoticed.
    EXPECT_NE(vmk::Md5Hex(Packed(0)), vmk::Md5Hex(Packed(1)));
}

// vmk decode with -o md5: the lines name the same digests md5sum gives the
// per-frame raw files.
class DecodeDigest : public CommandTest {};

TEST_F(DecodeDigest, LinesMatchMd5sumOfTheRawFrames) {
    VMK_REQUIRE_TOOL("md5sum");
    const std::string first = Write("001.bin", MakeFrame({{0, 0, 6, 8, 0xFF112233}}));
    const std::string second = Write("002.bin", MakeFrame({{2, 1, 4, 3, 0xFF445566}}, false));
    // Both runs share every argument but the output name, so the raw files and the printed digests
    // come from the same decoded frames.
    auto decode = [&](const std::string& out) {
        return RunCommand(&vmk::RunDecode, {"-c", "tcod", "-s", "8x6", "-d", "32", "-o", out, first, second});
    };
    ASSERT_EQ(decode(Path("f%d.raw")).status, 0);
    // Only the md5 run is captured; its output must consist of the digest lines and nothing else.
    testing::internal::CaptureStdout();
    const commandtest::Outcome o = decode("md5");
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(o.status, 0) << o.error;
    std::string expected;
    for (int f = 1; f <= 2; ++f) {
        // The single quotes keep the shell from splitting or expanding the path.
        const std::string command = "md5sum '" + Path("f" + std::to_string(f) + ".raw") + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // Room for 32 hex digits and a closing zero, which the initializer supplies. md5sum prints
        // the digest first, so reading 32 bytes leaves the file name behind.
        char digest[33] = {};
        ASSERT_EQ(std::fread(digest, 1, 32, pipe), 32u);
        pclose(pipe);
        expected += "frame " + std::to_string(f) + ": " + digest + "\n";
    }
    EXPECT_EQ(printed, expected);
}

}  // namespace
