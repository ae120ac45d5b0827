// vmk encode, run with the rectangle-list test codec, and its frames decoded
// back with vmk decode.
#include "tests/vmk/command_fixture.h"

namespace {

using commandtest::CommandTest;
using commandtest::ExpectOneLineMessage;
using commandtest::RunCommand;

// The pixel bytes come from a fixed formula, so a test can build the same picture again without
// stored files. The seed enters only in row 0, so pictures of one kind and size have the same
// later rows whatever their seeds.
vmk::PngImage Picture(vmk::PngKind kind, int width, int height, int seed) {
    vmk::PngImage image;
    image.width = width;
    image.height = height;
    image.kind = kind;
    const int channels = vmk::PngChannels(kind);
    image.pixels.resize(size_t(width * height * channels));
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        // Rows stay equal where the seed does not reach: row 0 changes with it.
        const size_t y = i / size_t(width * channels);
        // For an Rgba picture 5 wide a row is 5 * 4 = 20 bytes: with seed 1 byte 3 becomes 3 * 7 +
        // 40 = 61, while byte 20 opens row 1 and is 60 with any seed. The cast keeps the low 8
        // bits of larger values.
        image.pixels[i] = uint8_t(y == 0 ? i * 7 + size_t(seed) * 40 : i * 3);
    }
    if (kind == vmk::PngKind::Paletted) {
        // The palette has 5 entries, so the remainder keeps the indices in 0 to 4 and no pixel
        // points past its end.
        for (auto& p : image.pixels) p %= 5;
        image.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    }
    return image;
}

class Encode : public CommandTest {};

TEST_F(Encode, FramesDecodeBackToThePictures) {
    std::vector<vmk::PngImage> pictures;
    std::vector<std::string> args = {"-c", "tcod", "-d", "32", "-k", "2", "-o", Path("f%03d.bin")};
    for (int i = 0; i < 3; ++i) {
        pictures.push_back(Picture(vmk::PngKind::Rgba, 5, 4, i));
        // Built piece by piece: g++ 12 at -O3 warns wrongly on a literal added in front of a temporary.
        std::string name = "p";
        name += std::to_string(i);
        name += ".png";
        args.push_back(WritePicture(name, pictures.back()));
    }
    const auto o = RunCommand(&vmk::RunEncode, args);
    ASSERT_EQ(o.status, 0) << o.error;
    EXPECT_EQ(o.error, "");
    ASSERT_TRUE(Exists("f001.bin") && Exists("f002.bin") && Exists("f003.bin"));
    EXPECT_FALSE(Exists("f004.bin"));
    // Frames 1 and 3 are key frames; frame 2 codes only the row that changed.
    EXPECT_EQ(Read("f001.bin")[2], 1);
    // Byte 2 of a test codec frame tells its sort: 1 for a key frame, 0 for a difference frame.
    // With -k 2 the second picture falls between two key frames.
    EXPECT_EQ(Read("f002.bin")[2], 0);
    EXPECT_EQ(Read("f003.bin")[2], 1);
    EXPECT_LT(Read("f002.bin").size(), Read("f001.bin").size());

    ASSERT_EQ(RunCommand(&vmk::RunDecode, {"-c", "tcod", "-s", "5x4", "-d", "32", "-o", Path("back%d.png"), Path("f001.bin"),
                                    Path("f002.bin"), Path("f003.bin")}).status,
              0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Encode and decode both number their output from 1 while the pictures are held from 0,
        // hence back1.png for pictures[0].
        const vmk::PngImage back = ReadPicture("back" + std::to_string(i + 1) + ".png");
        EXPECT_EQ(back.kind, vmk::PngKind::Rgba);
        EXPECT_EQ(back.pixels, pictures[size_t(i)].pixels);
    }
}

TEST_F(Encode, PalettedPicturesAtDepthEight) {
    const vmk::PngImage a = Picture(vmk::PngKind::Paletted, 6, 3, 0);
    const vmk::PngImage b = Picture(vmk::PngKind::Paletted, 6, 3, 1);
    // No -d is given, so the depth follows from the paletted pictures; the decode call states 8
    // outright.
    ASSERT_EQ(RunCommand(&vmk::RunEncode, {"-c", "tcod", "-o", Path("i%d.bin"), WritePicture("a.png", a), WritePicture("b.png", b)}).status, 0);
    ASSERT_EQ(RunCommand(&vmk::RunDecode, {"-c", "tcod", "-s", "6x3", "-d", "8", "-f", "8", "--palette", Path("a.png"), "-o",
                                    Path("i%d.png"), Path("i1.bin"), Path("i2.bin")}).status,
              0);
    const vmk::PngImage back = ReadPicture("i2.png");
    EXPECT_EQ(back.pixels, b.pixels);
    // The decoded palette may be longer than the 5 entries written, so its size has a lower bound
    // only and the comparison stops at the end of a's palette.
    ASSERT_GE(back.palette.size(), a.palette.size());
    EXPECT_TRUE(std::equal(a.palette.begin(), a.palette.end(), back.palette.begin()));
}

TEST_F(Encode, GreyPicturesTakeTheGreyDepth) {
    const vmk::PngImage grey = Picture(vmk::PngKind::Grey, 4, 2, 0);
    ASSERT_EQ(RunCommand(&vmk::RunEncode, {"-c", "tcod", "-o", Path("g.bin"), WritePicture("g.png", grey)}).status, 0);
    // Depth 40 is 8-bit grey. Decode writes g.png over the picture that encode read, so the
    // expected pixels come from the image still in memory.
    ASSERT_EQ(RunCommand(&vmk::RunDecode, {"-c", "tcod", "-s", "4x2", "-d", "40", "-f", "40", "-o", Path("g.png"), Path("g.bin")}).status, 0);
    EXPECT_EQ(ReadPicture("g.png").pixels, grey.pixels);
}

TEST_F(Encode, BadArgumentsAreUsageErrors) {
    const std::string p = WritePicture("p.png", Picture(vmk::PngKind::Rgba, 2, 2, 0));
    const std::string out = Path("o%d.bin");
    // Besides missing options, the list holds near misses: a codec type of five letters, two
    // pictures for an output name without a number, a pattern with %x in place of %d, and a last
    // option with no value after it.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-o", out, p},
        {"-c", "tcod", p},
        {"-c", "tcod", "-o", out},
        {"-c", "tcodx", "-o", out, p},
        {"-c", "tcod", "-d", "7", "-o", out, p},
        {"-c", "tcod", "-q", "2000", "-o", out, p},
        {"-c", "tcod", "-q", "high", "-o", out, p},
        {"-c", "tcod", "-k", "-1", "-o", out, p},
        {"-c", "tcod", "-o", Path("one.bin"), p, p},
        {"-c", "tcod", "-o", Path("o%x.bin"), p},
        {"-c", "tcod", "--fast", "-o", out, p},
        {"-c", "tcod", "-k"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto o = RunCommand(&vmk::RunEncode, args);
        EXPECT_EQ(o.status, 2);
        ExpectOneLineMessage(o, "encode");
    }
    // The usage checks come before any codec work: after the whole list the codec has still logged
    // no request.
    EXPECT_TRUE(testcodec::Log().empty());
}

TEST_F(Encode, FailuresAreReportedWithExitOne) {
    const std::string rgba = WritePicture("rgba.png", Picture(vmk::PngKind::Rgba, 4, 3, 0));
    const std::string wide = WritePicture("wide.png", Picture(vmk::PngKind::Rgba, 5, 3, 0));
    const std::string rgb = WritePicture("rgb.png", Picture(vmk::PngKind::Rgb, 4, 3, 0));
    const std::string paletted = WritePicture("pal.png", Picture(vmk::PngKind::Paletted, 4, 3, 0));
    vmk::PngImage otherPalette = Picture(vmk::PngKind::Paletted, 4, 3, 0);
    // Entry 4 turns from white to near black while the indices stay the same, so the palette is
    // the one thing that differs from pal.png.
    otherPalette.palette[4] = {1, 1, 1};
    const std::string repainted = WritePicture("pal2.png", otherPalette);
    Write("text.png", {'h', 'e', 'l', 'l', 'o'});
    const std::string out = Path("o%d.bin");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Two cases hide their reason: pal.png has the index 14 % 5 = 4, one above the 3 that 2 bits
    // can hold, and rgb.png is given no -d, so its kind leads to depth 24, which the test codec
    // refuses.
    const std::vector<Case> cases = {
        {{"-c", "none", "-d", "32", "-o", out, rgba}, "no compressor for codec type 'none'"},
        {{"-c", "tcod", "-d", "32", "-o", out, Path("missing.png")}, "missing.png: cannot open"},
        {{"-c", "tcod", "-d", "32", "-o", out, Path("text.png")}, "not a PNG file"},
        {{"-c", "tcod", "-d", "32", "-o", out, rgba, wide}, "5x3 does not match the first picture's 4x3"},
        {{"-c", "tcod", "-d", "8", "-o", out, rgba}, "needs paletted pictures"},
        {{"-c", "tcod", "-d", "40", "-o", out, rgba}, "needs grey pictures"},
        {{"-c", "tcod", "-d", "8", "-o", out, paletted, repainted}, "palette differs"},
        {{"-c", "tcod", "-d", "2", "-o", out, paletted}, "palette index 4 does not fit a depth of 2"},
        {{"-c", "tcod", "-o", out, rgb}, "refused depth-24 pictures of 4x3"},
        {{"-c", "tcod", "-d", "32", "-o", Path("nodir/o%d.bin"), rgba}, "cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto o = RunCommand(&vmk::RunEncode, c.args);
        EXPECT_EQ(o.status, 1);
        ExpectOneLineMessage(o, "encode");
        EXPECT_NE(o.error.find(c.says), std::string::npos) << o.error;
    }
    // Two of the cases fail on their second picture, so this also shows that the first frame is
    // not left on disk when a later picture is refused.
    EXPECT_FALSE(Exists("o1.bin"));
}

}  // namespace
