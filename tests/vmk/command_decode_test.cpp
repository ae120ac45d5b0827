// vmk decode, run with the rectangle-list test codec.
#include "tests/vmk/command_fixture.h"

namespace {

using commandtest::CommandTest;
using commandtest::ExpectOneLineMessage;
using commandtest::RunCommand;
using testcodec::MakeFrame;

// Calls the decode command's function directly on small frame files and checks its exit status,
// its error text and the files it leaves. Set-up writes two 8 x 6 frames, a full fill and a patch
// that covers part of it, and Expected gives the pixels they should produce. Tests of raw, PNG and
// numbered output share those frames through Decode32; the tests of formats, palettes and errors
// build their own argument lists. Usage errors must give status 2, failures during the work status
// 1.
class Decode : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A rectangle is top, left, bottom, right and a pixel value, with bottom and right
        // exclusive. {2, 1, 4, 3} covers rows 2 and 3, columns 1 and 2; the rest of frame 2 has to
        // come from frame 1.
        first_ = Write("001.bin", MakeFrame({{0, 0, 6, 8, 0xFF112233}}));
        second_ = Write("002.bin", MakeFrame({{2, 1, 4, 3, 0xFF445566}}, false));
    }
    // Extra options go in before the frame names, which end the argument list in decoding order.
    commandtest::Outcome Decode32(const std::string& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-c", "tcod", "-s", "8x6", "-d", "32", "-o", Path(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(first_);
        args.push_back(second_);
        return RunCommand(&vmk::RunDecode, args);
    }
    // The ARGB pixel of frame 1 or 2 at (x, y).
    static uint32_t Expected(int frame, int x, int y) {
        // The patch exists in frame 2 only; outside it both frames show the fill of frame 1.
        return frame == 2 && y >= 2 && y < 4 && x >= 1 && x < 3 ? 0xFF445566 : 0xFF112233;
    }
    std::string first_, second_;
};

TEST_F(Decode, RawHoldsEveryFrameDrawnOverTheOneBefore) {
    const auto o = Decode32("out.raw");
    ASSERT_EQ(o.status, 0) << o.error;
    EXPECT_EQ(o.error, "");
    const auto raw = Read("out.raw");
    // Raw output is bare pixels, with no header, row padding or gap between frames: 2 x 192 = 384
    // bytes.
    ASSERT_EQ(raw.size(), size_t(2 * 8 * 6 * 4));
    for (int frame = 1; frame <= 2; ++frame) {
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                // 192 bytes a frame and 32 a row: pixel (1, 2) of frame 2 starts at 192 + 64 + 4 =
                // 260.
                const uint8_t* p = raw.data() + size_t(frame - 1) * 192 + size_t(y) * 32 + size_t(x) * 4;
                const uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
                EXPECT_EQ(v, Expected(frame, x, y)) << frame << ":" << x << "," << y;
            }
        }
    }
}

TEST_F(Decode, PngGetsTheLastFrame) {
    ASSERT_EQ(Decode32("out.png").status, 0);
    const vmk::PngImage image = ReadPicture("out.png");
    ASSERT_EQ(image.kind, vmk::PngKind::Rgba);
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = image.pixels.data() + size_t(y * 8 + x) * 4;
            // PNG pixels are stored R, G, B, A, so the ARGB value is taken apart in another order:
            // 0xFF445566 becomes 44 55 66 FF.
            const uint32_t argb = Expected(2, x, y);
            EXPECT_EQ(p[0], uint8_t(argb >> 16));
            EXPECT_EQ(p[1], uint8_t(argb >> 8));
            EXPECT_EQ(p[2], uint8_t(argb));
            EXPECT_EQ(p[3], uint8_t(argb >> 24));
        }
    }
}

TEST_F(Decode, NamesWithAFrameNumberGetOnePictureAFrame) {
    ASSERT_EQ(Decode32("out%03d.png").status, 0);
    ASSERT_TRUE(Exists("out001.png"));
    ASSERT_TRUE(Exists("out002.png"));
    EXPECT_FALSE(Exists("out003.png"));
    const vmk::PngImage one = ReadPicture("out001.png");
    // Byte 68 is the red of pixel (1, 2), the patch's top left corner.
    EXPECT_EQ(one.pixels[size_t(2 * 8 + 1) * 4], 0x11);   // frame 1 has no patch yet
    const vmk::PngImage two = ReadPicture("out002.png");
    EXPECT_EQ(two.pixels[size_t(2 * 8 + 1) * 4], 0x44);

    // A frame number in a raw name also splits the output, into one 192-byte file a frame.
    ASSERT_EQ(Decode32("f%d.raw").status, 0);
    ASSERT_EQ(Read("f1.raw").size(), size_t(192));
    ASSERT_EQ(Read("f2.raw").size(), size_t(192));
    // Raw pixels start with alpha, so red is one byte further on than in the PNG: 68 is alpha, 69
    // is red.
    EXPECT_EQ(Read("f2.raw")[size_t(2 * 32 + 4)], 0xFF);
    EXPECT_EQ(Read("f2.raw")[size_t(2 * 32 + 5)], 0x44);
}

TEST_F(Decode, FormatsAndTheirPictures) {
    // 16-bit 5-5-5, big-endian in the raw output, widened in the PNG.
    Write("16.bin", MakeFrame({{0, 0, 2, 3, 0x7C1F}}));   // red 31, green 0, blue 31
    ASSERT_EQ(RunCommand(&vmk::RunDecode, {"-c", "tcod", "-s", "3x2", "-d", "16", "-f", "16", "-o", Path("16.raw"), Path("16.bin")}).status, 0);
    // Six pixels of two bytes each; the 6-byte rows follow each other without padding.
    EXPECT_EQ(Read("16.raw"), (std::vector<uint8_t>{0x7C, 0x1F, 0x7C, 0x1F, 0x7C, 0x1F, 0x7C, 0x1F, 0x7C, 0x1F, 0x7C, 0x1F}));
    ASSERT_EQ(RunCommand(&vmk::RunDecode, {"-c", "tcod", "-s", "3x2", "-d", "16", "-o", Path("16.png"), "-f", "16", Path("16.bin")}).status, 0);
    vmk::PngImage rgb = ReadPicture("16.png");
    ASSERT_EQ(rgb.kind, vmk::PngKind::Rgb);
    // Widening takes the five-bit 31 to the full 255, not to 31 x 8 = 248.
    EXPECT_EQ(rgb.pixels[0], 0xFF);
    EXPECT_EQ(rgb.pixels[1], 0x00);
    EXPECT_EQ(rgb.pixels[2], 0xFF);

    // 8-bit grey: index 0 is white.
    Write("grey.bin", MakeFrame({{0, 0, 1, 2, 0}, {1, 0, 2, 2, 0xFF}, {0, 2, 2, 3, 0x40}}));
    ASSERT_EQ(RunCommand(&vmk::RunDecode, {"-c", "tcod", "-s", "3x2", "-d", "40", "-f", "40", "-o", Path("grey.png"), Path("grey.bin")}).status, 0);
    vmk::PngImage grey = ReadPicture("grey.png");
    ASSERT_EQ(grey.kind, vmk::PngKind::Grey);
    // Grey is 255 minus the index. Columns 0 and 1 hold index 0 in the top row and 0xFF in the
    // bottom row; column 2 holds 0x40 in both, which gives 191.
    EXPECT_EQ(grey.pixels, (std::vector<uint8_t>{255, 255, 255 - 0x40, 0, 0, 255 - 0x40}));

    // 8-bit indexed with a raw palette: a paletted PNG with that palette.
    Write("pal.rgb", {10, 20, 30, 40, 50, 60, 70, 80, 90});
    // Rectangles are drawn in list order: index 2 fills the picture, then index 1 replaces the top
    // left pixel.
    Write("8.bin", MakeFrame({{0, 0, 2, 3, 2}, {0, 0, 1, 1, 1}}));
    const auto o = RunCommand(&vmk::RunDecode, {"-c", "tcod", "-s", "3x2", "-d", "8", "-f", "8", "--palette", Path("pal.rgb"),
                                         "-o", Path("8.png"), Path("8.bin")});
    ASSERT_EQ(o.status, 0) << o.error;
    vmk::PngImage indexed = ReadPicture("8.png");
    ASSERT_EQ(indexed.kind, vmk::PngKind::Paletted);
    EXPECT_EQ(indexed.pixels, (std::vector<uint8_t>{1, 2, 2, 2, 2, 2}));
    // Only a lower bound, as the three entries given need not be the whole palette written to the
    // PNG.
    ASSERT_GE(indexed.palette.size(), size_t(3));
    EXPECT_EQ(indexed.palette[1], (vmk::PaletteEntry{40, 50, 60}));
    EXPECT_EQ(indexed.palette[2], (vmk::PaletteEntry{70, 80, 90}));

    // The same palette from a paletted PNG.
    vmk::PngImage palettePicture;
    // The single pixel is there just to make a valid picture; the command is to take the palette
    // from it.
    palettePicture.width = palettePicture.height = 1;
    palettePicture.kind = vmk::PngKind::Paletted;
    palettePicture.pixels = {0};
    palettePicture.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    WritePicture("pal.png", palettePicture);
    ASSERT_EQ(RunCommand(&vmk::RunDecode, {"-c", "tcod", "-s", "3x2", "-d", "8", "-f", "8", "--palette", Path("pal.png"), "-o",
                                    Path("8b.png"), Path("8.bin")}).status,
              0);
    EXPECT_EQ(ReadPicture("8b.png").palette, indexed.palette);
}

TEST_F(Decode, BadArgumentsAreUsageErrors) {
    const std::string f = first_;
    const std::string out = Path("x.raw");
    // The first rows leave out one required part at a time; later ones spoil a single value. The
    // 20000-wide picture is refused with scale 2, which would make it 40000 wide, a width another
    // row gives directly. A name pattern may hold one frame number, so %s and a second %d are
    // refused.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-s", "8x6", "-d", "32", "-o", out, f},
        {"-c", "tcod", "-d", "32", "-o", out, f},
        {"-c", "tcod", "-s", "8x6", "-o", out, f},
        {"-c", "tcod", "-s", "8x6", "-d", "32", f},
        {"-c", "tcod", "-s", "8x6", "-d", "32", "-o", out},
        {"-c", "toolong", "-s", "8x6", "-d", "32", "-o", out, f},
        {"-c", "", "-s", "8x6", "-d", "32", "-o", out, f},
        {"-c", "tcod", "-s", "8by6", "-d", "32", "-o", out, f},
        {"-c", "tcod", "-s", "0x6", "-d", "32", "-o", out, f},
        {"-c", "tcod", "-s", "40000x6", "-d", "32", "-o", out, f},
        {"-c", "tcod", "-s", "8x6", "-d", "12", "-o", out, f},
        {"-c", "tcod", "-s", "8x6", "-d", "35", "-o", out, f},
        {"-c", "tcod", "-s", "8x6", "-d", "32", "-f", "XRGB", "-o", out, f},
        {"-c", "tcod", "-s", "8x6", "-d", "32", "--scale", "3", "-o", out, f},
        {"-c", "tcod", "-s", "20000x6", "-d", "32", "--scale", "2", "-o", out, f},
        {"-c", "tcod", "-s", "8x6", "-d", "32", "-o", Path("x.txt"), f},
        {"-c", "tcod", "-s", "8x6", "-d", "32", "-o", Path("x%s.png"), f},
        {"-c", "tcod", "-s", "8x6", "-d", "32", "-o", Path("x%d%d.png"), f},
        {"-c", "tcod", "-s", "8x6", "-d", "32", "--frobnicate", "-o", out, f},
        {"-c", "tcod", "-s", "8x6", "-d", "32", "-o"},
        {"-c", "tcod", "-s", "8x6", "-d", "32", "--palette", Path("p.rgb"), "-o", out, f},   // no depth up to 8
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto o = RunCommand(&vmk::RunDecode, args);
        EXPECT_EQ(o.status, 2);
        ExpectOneLineMessage(o, "decode");
    }
    // Arguments are checked before any work: no output file was created and the test codec was not
    // called.
    EXPECT_FALSE(Exists("x.raw"));
    EXPECT_TRUE(testcodec::Log().empty());
}

TEST_F(Decode, FailuresAreReportedWithExitOne) {
    Write("empty.bin", {});
    // The rectangle's bottom, 7, lies below the 6-row picture, so the codec refuses the frame. It
    // is passed after a good frame, which is why the message must name frame 2.
    Write("bad.bin", MakeFrame({{0, 0, 7, 8, 1}}));
    // Four bytes do not divide into three-byte entries.
    Write("short.rgb", {1, 2, 3, 4});
    // The eight signature bytes are right but no valid chunk follows, so the file fails as a PNG.
    Write("notpng.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3});
    vmk::PngImage rgbPicture;
    // A valid picture without a palette, to tell "not a paletted PNG" apart from "invalid PNG".
    rgbPicture.width = rgbPicture.height = 1;
    rgbPicture.pixels = {1, 2, 3};
    WritePicture("rgb.png", rgbPicture);
    const std::string out = Path("x.raw");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"-c", "none", "-s", "8x6", "-d", "32", "-o", out, first_}, "no decompressor for codec type 'none'"},
        {{"-c", "tcod", "-s", "8x6", "-d", "32", "-o", out, Path("missing.bin")}, "missing.bin: cannot open"},
        {{"-c", "tcod", "-s", "8x6", "-d", "32", "-o", out, Path("empty.bin")}, "empty frame"},
        {{"-c", "tcod", "-s", "8x6", "-d", "32", "-o", out, first_, Path("bad.bin")}, "cannot decode frame 2: error -8969"},
        {{"-c", "tcod", "-s", "8x6", "-d", "16", "-f", "L555", "-o", out, first_}, "does not draw into 'L555'"},
        {{"-c", "tcod", "-s", "8x6", "-d", "32", "--scale", "2", "-o", out, first_}, "cannot draw at scale 2"},
        {{"-c", "tcod", "-s", "8x6", "-d", "8", "--palette", Path("short.rgb"), "-o", out, first_}, "raw palette"},
        {{"-c", "tcod", "-s", "8x6", "-d", "8", "--palette", Path("nothere.rgb"), "-o", out, first_}, "cannot open"},
        {{"-c", "tcod", "-s", "8x6", "-d", "8", "--palette", Path("notpng.png"), "-o", out, first_}, "invalid PNG"},
        {{"-c", "tcod", "-s", "8x6", "-d", "8", "--palette", Path("rgb.png"), "-o", out, first_}, "not a paletted PNG"},
        {{"-c", "tcod", "-s", "8x6", "-d", "32", "-o", Path("nodir/x.png"), first_}, "cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto o = RunCommand(&vmk::RunDecode, c.args);
        EXPECT_EQ(o.status, 1);
        ExpectOneLineMessage(o, "decode");
        // Only a fragment is compared, so the message may also carry the temporary path or other
        // details.
        EXPECT_NE(o.error.find(c.says), std::string::npos) << o.error;
    }
}

}  // namespace
