// vmk sprites: sample files written by the sample writer, played as a
// sprite track; each PNG shows what the reference compositor paints for the
// sample at its time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "tests/sprite/sprite_test_support.h"
#include "tools/vmk/commands.h"

namespace {

using namespace sprite_test;

// Plays sample files through the sprites command and checks the PNGs, the click log and the exit
// status. Each test writes its samples into a TempDir, which also takes the output and disappears
// with the test. Expected pictures come from the reference compositor, fed with the same sprite
// entries that were written to the files, so the command's drawing is compared with a separate
// rendering.
constexpr Rgba8 kRed{200, 16, 16, 255}, kBlue{16, 16, 200, 255}, kBlack{0, 0, 0, 255};

struct TempDir {
    std::string path;
    TempDir() {
        // A writable array, because mkdtemp replaces the X's in place.
        char name[] = "/tmp/vmk-sprites-XXXXXX";
        path = mkdtemp(name);
    }
    // Runs also when a failed ASSERT leaves the test early, so the folder does not stay behind.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string file = path + "/" + name;
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return file;
    }
};

TEST(VmkSprites, EachTimeShowsItsSample) {
    LoadLibrary();
    const std::vector<Picture> images{Blocks(3, 3, {kRed, kBlue})};
    ImageEntry e;
    e.imda = EncodeImage(images[0]);
    SpriteProps p;
    p.matrix = Place(1, 1, 2);
    p.visible = 1;
    p.imageIndex = 1;
    const std::vector<SpriteEntry> key{{1, p}};
    SpriteProps moved;
    // Only the matrix is set; visibility and image are left to the key frame.
    moved.matrix = Place(8, 4, 1);
    TempDir dir;
    const std::string keyFile = dir.Write("key.atoms", WriteKeyFrame({e}, key));
    const std::string overrideFile = dir.Write("move.atoms", WriteOverride({{1, moved}}));
    // The times are out of order on purpose: output numbers follow the list, not the clock. Time
    // 150 falls in the override sample and becomes out1.png, and time 20 falls in the key frame
    // and becomes out2.png.
    ASSERT_EQ(vmk::RunSprites({keyFile, overrideFile, "--size", "16x12", "--times", "150,20", "-o",
                               dir.path + "/out%d.png"}),
              0);
    std::vector<SceneSprite> scene = SceneFromKeyFrame(key);
    // Composed before ApplyOverride, which changes the scene in place.
    const Picture atKey = ReferenceCompose(16, 12, kBlack, scene, images);
    ApplyOverride(scene, {{1, moved}});
    const Picture atOverride = ReferenceCompose(16, 12, kBlack, scene, images);
    EXPECT_EQ(FirstDifference(atOverride, ReadPicture(dir.path + "/out1.png")), "");
    EXPECT_EQ(FirstDifference(atKey, ReadPicture(dir.path + "/out2.png")), "");
}

TEST(VmkSprites, AClickPrintsTheEventsAndActionsThatRan) {
    LoadLibrary();
    ImageEntry e;
    e.imda = EncodeImage(Picture(4, 4, kRed));
    SpriteProps p;
    p.matrix = Place(2, 2, 2);   // 2..10 both ways
    p.visible = 1;
    p.imageIndex = 1;
    SpriteEntry button{7, p};
    Bytes parameter;
    // Printed in the log as the big-endian bytes 00 00 00 63.
    PutBig32(parameter, 99);
    button.events.push_back({FourCharCode("clik"), {{1024, {parameter}}}, {}, {}});
    button.behaviours = Behaviours{BehaviourValues{1, 1, 1, 0xFFFFFFFFu}, std::nullopt, std::nullopt};
    SampleExtras frame;
    frame.frame = ActionList{{5, {}}};
    TempDir dir;
    const std::string file = dir.Write("button.atoms", WriteKeyFrame({e}, {button}, frame));
    testing::internal::CaptureStdout();
    // 9,9 is the last pixel inside the button, whose edges are 2 and 10; 12,3 is right of it.
    const int status = vmk::RunSprites({file, "--size", "16x12", "--times", "0", "--click", "9,9@0", "--click",
                                        "12,3@0", "-o", dir.path + "/out.png"});
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    // The frame's action 5 appears under the first click alone, although both clicks are at time
    // 0. Action 3073 and the cend event are not in the button's own event list, yet they must be
    // logged too.
    EXPECT_EQ(printed,
              "click at 9,9, time 0\n"
              "  event fram\n"
              "    action 5\n"
              "  event clik, sprite 7\n"
              "    action 3073: 00 01\n"
              "    action 1024: 00 00 00 63\n"
              "  event cend, sprite 7\n"
              "    action 3073: 00 01\n"
              "click at 12,3, time 0\n"
              "  no sprite there\n");
    // The movie is 16x12, so x ends at 15 and y at 11: 16,3 and 3,12 are each one pixel outside.
    // The others have a negative position or a time that is absent, misplaced or not a number.
    for (const char* bad : {"16,3@0", "3,12@0", "3,3", "3@0,3", "-1,3@0", "3,3@x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(vmk::RunSprites({file, "--size", "16x12", "--times", "0", "--click", bad, "-o", dir.path + "/o.png"}),
                  2);
    }
}

TEST(VmkSprites, RefusesMissingArgumentsAndBrokenSamples) {
    LoadLibrary();
    TempDir dir;
    // Seven bytes whose size field claims 256, cut off inside the type code.
    const std::string cut = dir.Write("cut.atoms", Bytes{0, 0, 1, 0, 'b', 'a', 'd'});
    // The broken file is used here as well, so status 2 shows that the arguments are refused ahead
    // of the sample. In turn: no times, no size, two times without %d in the output name, a time
    // that is no number, and a format that is not accepted.
    EXPECT_EQ(vmk::RunSprites({cut, "--size", "8x8", "-o", dir.path + "/x.png"}), 2);
    EXPECT_EQ(vmk::RunSprites({cut, "--times", "0", "-o", dir.path + "/x.png"}), 2);
    EXPECT_EQ(vmk::RunSprites({cut, "--size", "8x8", "--times", "0,1", "-o", dir.path + "/x.png"}), 2);
    EXPECT_EQ(vmk::RunSprites({cut, "--size", "8x8", "--times", "0,x", "-o", dir.path + "/x%d.png"}), 2);
    EXPECT_EQ(vmk::RunSprites({cut, "--size", "8x8", "--times", "0", "--format", "3", "-o", dir.path + "/x.png"}), 2);
    // With complete arguments the failure lies in the input, a broken sample here and a file that
    // does not exist next, and the status is 1.
    EXPECT_EQ(vmk::RunSprites({cut, "--size", "8x8", "--times", "0", "-o", dir.path + "/x.png"}), 1);
    EXPECT_EQ(vmk::RunSprites({dir.path + "/none.atoms", "--size", "8x8", "--times", "0", "-o", dir.path + "/x.png"}),
              1);
}

}  // namespace
