// Clips from an independent Video 1 encoder, decoded frame after frame into
// one 16-bit destination through the framework's decompression path, against
// an independent decoder's pictures (the low 15 bits of each pixel: the
// reference does not keep bit 15 as the codes carry it).
#include <cstdio>

#include "host/codec_driver.h"
#include "tests/video1/video1_support.h"

namespace {

using namespace video1test;

// Decodes a clip's numbered frame files in order, through one decompression sequence into one
// picture that is not cleared in between. The reference file holds the expected pictures back to
// back, so after frame f the test compares the whole picture with slice f of that file. A wrong
// pixel that later frames leave alone therefore shows up again in their comparisons.
struct Clip {
    const char* folder;
    int width, height, frames;
};

class Video1Reference : public Video1Test, public testing::WithParamInterface<Clip> {};

TEST_P(Video1Reference, FramesDecodeToTheReference) {
    const Clip& clip = GetParam();
    const std::string dir = std::string(VIDEO1_DATA_DIR) + "/" + clip.folder + "/";
    const std::vector<uint8_t> reference = ReadFile(dir + "reference.rgb555le");
    // Two bytes a pixel and no row padding: a 64 x 48 picture takes 6144 bytes and its four frames
    // 24576. The size check keeps the offsets computed below inside the buffer.
    const size_t frameBytes = size_t(clip.width) * clip.height * 2;
    ASSERT_EQ(reference.size(), frameBytes * clip.frames);

    OwnedHandle description(MakeDescription(clip.width, clip.height, 16));
    Picture picture(clip.width, clip.height, 16);
    host::DecompressSequence sequence;
    ASSERT_EQ(sequence.Begin(description.h, picture.map), noErr);
    for (int f = 0; f < clip.frames; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f + 1);
        char name[16];
        // File names count from 1 while the loop counts from 0: f = 0 reads 001.bin.
        std::snprintf(name, sizeof name, "%03d.bin", f + 1);
        const std::vector<uint8_t> frame = ReadFile(dir + name);
        ASSERT_FALSE(frame.empty());
        ASSERT_EQ(sequence.DecompressFrame(frame.data(), uint32_t(frame.size())), noErr);
        int wrong = 0;
        for (int y = 0; y < clip.height; ++y) {
            for (int x = 0; x < clip.width; ++x) {
                const uint8_t* r = reference.data() + frameBytes * f + (size_t(y) * clip.width + x) * 2;
                // The reference stores the low byte first: 1F 7C is 0x7C1F.
                const uint32_t expected = uint32_t(r[0] | r[1] << 8) & 0x7FFF;
                // Our pixels are big-endian 5-5-5 words.
                if ((picture.Value(x, y) & 0x7FFF) != expected && ++wrong <= 5) {
                    // The first five differences of a frame are printed; the count goes on for the
                    // check after the loops.
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << picture.Value(x, y)
                                  << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_TRUE(picture.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Clips, Video1Reference,
                         testing::Values(Clip{"testsrc-64x48", 64, 48, 4}, Clip{"testsrc2-40x28", 40, 28, 6}),
                         [](const testing::TestParamInfo<Clip>& info) {
                             // googletest allows only letters, digits and underscores here, so
                             // testsrc-64x48 becomes testsrc_64x48.
                             std::string name = info.param.folder;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
