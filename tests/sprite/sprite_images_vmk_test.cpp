// vmk sprites with an image by reference: the BMP file beside the samples is
// drawn as the library's importer draws it, and the track variables the key
// frame sets are printed once, when they change.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/sprite/sprite_images_support.h"
#include "tests/support/outside_tools.h"
#include "tools/vmk/commands.h"

namespace {

using namespace sprite_test;

TEST(VmkSpritesByReference, DrawTheFileBesideTheSamplesAndPrintTheVariables) {
    VMK_REQUIRE_TOOL("convert");
    LoadLibrary();
    TempDir dir;
    ASSERT_TRUE(WriteBmpWithMagick(TestPattern(5, 4), "TrueColor", dir.Path("picture.bmp")));
    ImageEntry image;
    image.reference = UrlReference("picture.bmp");
    SpriteProps p;
    p.matrix = Place(2, 1);
    p.visible = 1;
    p.imageIndex = 1;
    Variables vars;
    vars.texts = {{4, Text("hello")}};
    vars.numbers = {{9, 0.75f}};
    const Bytes key = WriteKeyFrame({image}, {{1, p}}, false, vars);
    {
        std::ofstream out(dir.Path("key.atoms"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(key.data()), std::streamsize(key.size()));
    }
    testing::internal::CaptureStdout();
    const int status = vmk::RunSprites(
        {dir.Path("key.atoms"), "--size", "10x8", "--times", "0,50", "-o", dir.Path("out%d.png")});
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(printed, "time 0: variable 4 = hello\ntime 0: variable 9 = 0.750\n");
    const Picture imported = DrawWithImporter(dir.Path("picture.bmp"));
    for (const char* out : {"out1.png", "out2.png"}) {
        const Picture shown = ReadPicture(dir.Path(out));
        Picture cut(5, 4, {});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) cut.At(x, y) = shown.At(2 + x, 1 + y);
        EXPECT_EQ(FirstDifference(imported, cut), "") << out;
    }
}

}  // namespace
