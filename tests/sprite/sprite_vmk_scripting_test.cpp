// vmk sprites --property and --message: the answers printed, the property
// kept in the media, a sprite moved by a message, and refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/sprite/sprite_test_support.h"
#include "tests/support/test_files.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/png_io.h"

namespace {

using namespace sprite_test;

// Runs the sprites command inside the test process with --property and --message arguments and
// checks its exit status, its printed answers and the PNG it writes. Each test writes a key frame
// into a scratch folder, and RunVmk passes the arguments on while capturing standard output. The
// first test follows one sprite from a message that moves it to the pixels drawn; the second sorts
// failures into status 1 and status 2.
constexpr Rgba8 kRed{200, 16, 16, 255}, kBlack{0, 0, 0, 255};

struct Output {
    int status;
    std::string text;
};
Output RunVmk(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    const int status = vmk::RunSprites(args);
    std::fflush(stdout);
    return {status, testing::internal::GetCapturedStdout()};
}

TEST(VmkSpritesScripting, PropertiesAndMessagesAreAnsweredAndTheMovedSpriteIsDrawn) {
    LoadLibrary();
    ImageEntry e;
    e.imda = EncodeImage(Blocks(2, 2, {kRed}));
    SpriteProps p;
    p.matrix = Place(1, 1);
    p.visible = 1;
    p.imageIndex = 1;
    testsupport::ScratchFolder dir("vmk_sprites_scripting");
    ASSERT_TRUE(dir.Made());
    const std::string key = dir.Path("key.atoms");
    ASSERT_TRUE(testsupport::WriteFile(key, WriteKeyFrame({e}, {{7, p}})));
    // The property is set before the track message reads it, so the 2 printed for track:sprt/hmod
    // is the value just stored. Likewise area/rect is asked after the location and the width have
    // changed.
    const Output out = RunVmk({key, "--size", "12x10", "--times", "0", "-o", dir.Path("out.png"), "--property",
                            "sprt/hmod=2", "--property", "trak/idle", "--message", "track:sprt/hmod", "--message",
                            "7:area/loc:ZXpt=6,8", "--message", "7:area/widt:shor=4", "--message", "7:area/rect",
                            "--message", "7:objt/clas"});
    ASSERT_EQ(out.status, 0);
    // Points and rectangles are printed vertical first: 6,8 is y 6, x 8. With the width set to 4
    // and the height still 2, the rectangle is top 6, left 8, bottom 8, right 12. The code 'loc '
    // ends in a space, hence the two spaces after it.
    EXPECT_EQ(out.text,
              "property sprt/hmod set to 2\n"
              "property trak/idle: 4294967295\n"
              "message track:sprt/hmod: 2\n"
              "message 7:area/loc  set to 6,8\n"
              "message 7:area/widt set to 4\n"
              "message 7:area/rect: 6,8,8,12\n"
              "message 7:objt/clas: 'sprt'\n");
    vmk::PngImage image;
    std::string error;
    ASSERT_TRUE(vmk::ReadPng(dir.Path("out.png"), &image, &error)) << error;
    const auto at = [&](int x, int y) {
        // The row stride is the 12 pixels given by --size, times the channels of the PNG's kind.
        const uint8_t* c = image.pixels.data() + (size_t(y) * 12 + size_t(x)) * size_t(vmk::PngChannels(image.kind));
        return Rgba8{c[0], c[1], c[2], 255};
    };
    // The first and last pixel of the moved sprite: x runs from 8 to 11 and y from 6 to 7. At 1,1,
    // where the key frame had placed it, the background must show.
    EXPECT_EQ(at(8, 6), kRed);
    EXPECT_EQ(at(11, 7), kRed);
    EXPECT_EQ(at(1, 1), kBlack);
}

TEST(VmkSpritesScripting, RefusedAnswersAndMalformedArguments) {
    LoadLibrary();
    testsupport::ScratchFolder dir("vmk_sprites_scripting");
    ASSERT_TRUE(dir.Made());
    const std::string key = dir.Path("key.atoms");
    ASSERT_TRUE(testsupport::WriteFile(key, WriteKeyFrame({}, {{1, {}}})));
    const std::vector<std::string> base{key, "--size", "8x8", "--times", "0", "-o", dir.Path("x.png")};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return RunVmk(args).status;
    };
    // Status 1 is for requests that are well formed but fail, such as a value the property does
    // not take or sprite 9, which the key frame lacks.
    EXPECT_EQ(with({"--property", "sprt/hmod=3"}), 1);
    EXPECT_EQ(with({"--property", "sprt/what"}), 1);
    EXPECT_EQ(with({"--property", "sprt/hmod=x"}), 1);
    EXPECT_EQ(with({"--message", "9:nrml/visi"}), 1);
    EXPECT_EQ(with({"--message", "1:nrml/ID:long=3"}), 1);   // read-only
    // Status 2 is for arguments that can't be split into their parts: no slash, a target that is
    // neither a number nor "track", or a type longer than four characters.
    EXPECT_EQ(with({"--property", "nohmod"}), 2);
    EXPECT_EQ(with({"--message", "sprite:nrml/visi"}), 2);
    EXPECT_EQ(with({"--message", "1:nrml/visi:toolongtype=1"}), 2);
    // The control case: the same base arguments succeed, so the failures above come from what was
    // added.
    EXPECT_EQ(with({"--message", "1:nrml/visi"}), 0);
}

}  // namespace
