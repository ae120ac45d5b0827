// The transition driver and vmk transition: effects played between two
// pictures the way the framework plays them, frame after frame on a time
// base, from the first picture to the second.
#include <filesystem>
#include <sstream>

#include "host/transition_driver.h"
#include "tests/effects/effect_session.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/picture_output.h"
#include "tools/vmk/png_io.h"

namespace {

using namespace effecttest;

// A w x h picture of 32-bit A, R, G, B pixels.
std::vector<uint8_t> Argb(int w, int h, uint32_t seed) {
    auto p = PatternPixels(32, w, h, seed);
    // Byte 0 of each pixel is its alpha. Forcing it to 0xFF makes the picture opaque, so a
    // finished frame can be compared with it byte for byte.
    for (size_t i = 0; i < p.size(); i += 4) p[i] = 0xFF;
    return p;
}

// The result points into p and owns nothing, so p has to outlive its use. Rows have no padding: a
// width of 12 gives 48 bytes a row.
host::TransitionPicture View(const std::vector<uint8_t>& p, int w, int h) { return {p.data(), uint32_t(w) * 4, w, h}; }

// The second picture shifted in from the edge by `shift` pixels over the
// first: push moves the first out, slide leaves it.
std::vector<uint8_t> Shifted(bool push, host::TransitionEdge edge, int shift, int w, int h,
                             const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // These are the output positions of the top left corners of a and b. The shift must lie
    // between 0 and the size along the movement, or the lookup below would read outside a.
    int ax = 0, ay = 0, bx = 0, by = 0;
    switch (edge) {
        case host::TransitionEdge::Default:
        // With h = 8 and shift = 4, by is -4 and ay is 4: output rows 0 to 3 show rows 4 to 7 of
        // b, and rows 4 to 7 show rows 0 to 3 of a.
        case host::TransitionEdge::Top: ay = shift, by = shift - h; break;
        case host::TransitionEdge::Right: ax = -shift, bx = w - shift; break;
        case host::TransitionEdge::Bottom: ay = -shift, by = h - shift; break;
        case host::TransitionEdge::Left: ax = shift, bx = shift - w; break;
    }
    if (!push) ax = ay = 0;
    std::vector<uint8_t> out(a.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The second picture wins wherever it covers the output pixel. In a push the two lie
            // edge to edge, so a pixel outside b falls inside a and sx, sy stay in range.
            const bool inB = x >= bx && x < bx + w && y >= by && y < by + h;
            const std::vector<uint8_t>& from = inB ? b : a;
            const int sx = inB ? x - bx : x - ax, sy = inB ? y - by : y - ay;
            std::memcpy(&out[(size_t(y) * w + x) * 4], &from[(size_t(sy) * w + sx) * 4], 4);
        }
    }
    return out;
}

class Transition : public EffectTest {};

TEST_F(Transition, EveryEffectGoesFromTheFirstPictureToTheSecond) {
    // Five frames put frame i at i / 4 of the duration, so frame 2 falls exactly on the middle,
    // where 12 and 8 halve to whole pixels.
    constexpr int kW = 12, kH = 8, kFrames = 5;
    const auto a = Argb(kW, kH, 1), b = Argb(kW, kH, 2);
    using host::TransitionEdge;
    // Push and slide run with Default as well as Top, and Shifted expects the same frames from
    // both.
    const std::pair<OSType, TransitionEdge> cases[] = {
        {kDissolve, TransitionEdge::Default}, {kPush, TransitionEdge::Default}, {kPush, TransitionEdge::Top},
        {kPush, TransitionEdge::Right},       {kPush, TransitionEdge::Bottom},  {kPush, TransitionEdge::Left},
        {kSlide, TransitionEdge::Default},    {kSlide, TransitionEdge::Top},    {kSlide, TransitionEdge::Right},
        {kSlide, TransitionEdge::Bottom},     {kSlide, TransitionEdge::Left},
    };
    for (auto [effect, edge] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << effect << std::dec << " edge " << int(edge));
        // Destination and player are new for each case, so nothing drawn by the previous effect
        // can satisfy a check.
        testsupport::GuardedPicture destination(kW, kH, 32, 32, 0);
        host::TransitionPlayer player;
        ASSERT_EQ(player.Begin(effect, host::MakeTransitionDescription(effect, edge), View(a, kW, kH), View(b, kW, kH),
                               destination.map, kFrames),
                  noErr);
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_EQ(player.DrawFrame(i), noErr) << i;
            const auto frame = Packed(destination);
            if (i == 0) {
                EXPECT_EQ(frame, a);
            }
            if (i == kFrames - 1) {
                EXPECT_EQ(frame, b);
            }
            // Frame 2 of 5 lies at half the duration: half the width or height.
            if (i == 2 && effect != kDissolve) {
                // Left and Right move along the width, 6 of 12 pixels; Top, Bottom and Default
                // move along the height, 4 of 8.
                const bool sideways = edge == TransitionEdge::Left || edge == TransitionEdge::Right;
                EXPECT_EQ(frame, Shifted(effect == kPush, edge, sideways ? kW / 2 : kH / 2, kW, kH, a, b));
            }
        }
        EXPECT_TRUE(destination.GuardsIntact());
        // Frames count from 0, so 0 to 4 are valid and kFrames itself is the first number refused.
        EXPECT_EQ(player.DrawFrame(kFrames), ErrBadParameter);
    }
}

TEST_F(Transition, DissolveFramesAreTheBlendAtTheirTime) {
    constexpr int kW = 5, kH = 3, kFrames = 3;
    const auto a = Argb(kW, kH, 3), b = Argb(kW, kH, 4);
    testsupport::GuardedPicture destination(kW, kH, 32, 32, 0);
    host::TransitionPlayer player;
    ASSERT_EQ(player.Begin(kDissolve, host::MakeTransitionDescription(kDissolve, host::TransitionEdge::Default),
                           View(a, kW, kH), View(b, kW, kH), destination.map, kFrames),
              noErr);
    // Frame 1 of 3 is the middle of the play. It is drawn without frame 0 before it, so it may not
    // depend on an earlier frame.
    ASSERT_EQ(player.DrawFrame(1), noErr);
    const auto frame = Packed(destination);
    for (size_t i = 0; i < frame.size(); ++i) {
        // Half of 255 rounded down gives b the weight 127 and a the other 128. For a = 200 and b =
        // 100 that is 38300 / 255 = 150, the fraction dropped. Alpha stays 255 because the weights
        // add up to 255.
        ASSERT_EQ(frame[i], (a[i] * (255 - 127) + b[i] * 127) / 255) << i;
    }
}

TEST_F(Transition, PicturesOfAnotherSizeAreScaledToTheDestination) {
    // A 2 x 2 picture onto 4 x 4: each pixel becomes a 2 x 2 block.
    const std::vector<uint8_t> small = {255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12};
    const auto b = Argb(4, 4, 9);
    testsupport::GuardedPicture destination(4, 4, 32, 32, 0);
    host::TransitionPlayer player;
    // At frame 0 a slide shows the first picture alone, so the scaling is seen without any part of
    // b.
    ASSERT_EQ(player.Begin(kSlide, host::MakeTransitionDescription(kSlide, host::TransitionEdge::Left),
                           View(small, 2, 2), View(b, 4, 4), destination.map, 2),
              noErr);
    ASSERT_EQ(player.DrawFrame(0), noErr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Pixel (3, 2) gives s = (1 * 2 + 1) * 4 = 12, the source pixel 255, 10, 11, 12.
            // Source pixels must arrive unmixed.
            const size_t s = (size_t(y / 2) * 2 + x / 2) * 4;
            EXPECT_EQ(destination.PixelBytes(x, y), std::vector<uint8_t>(small.begin() + s, small.begin() + s + 4));
        }
    }
}

TEST_F(Transition, RefusesWhatItCannotPlay) {
    const auto a = Argb(4, 4, 1);
    testsupport::GuardedPicture destination(4, 4, 32, 32, 0);
    host::TransitionPlayer player;
    // This description is usable, so the calls that pass it fail because of another argument.
    const auto description = host::MakeTransitionDescription(kPush, host::TransitionEdge::Top);
    EXPECT_EQ(player.Begin(kPush, description, View(a, 4, 4), View(a, 4, 4), destination.map, 0), ErrBadParameter);
    EXPECT_EQ(player.Begin(kPush, {}, View(a, 4, 4), View(a, 4, 4), destination.map, 3), ErrBadParameter);
    EXPECT_EQ(player.Begin(kPush, description, {nullptr, 16, 4, 4}, View(a, 4, 4), destination.map, 3),
              ErrBadParameter);
    // Four pixels of 4 bytes need 16 bytes a row; 8 is too few.
    EXPECT_EQ(player.Begin(kPush, description, View(a, 4, 4), {a.data(), 8, 4, 4}, destination.map, 3),
              ErrBadParameter);
    EXPECT_NE(player.Begin(FourCharCode("none"), description, View(a, 4, 4), View(a, 4, 4), destination.map, 3),
              noErr);
    // The failed calls above must leave no play behind, so even frame 0 is refused.
    EXPECT_EQ(player.DrawFrame(0), ErrBadParameter);
}

// ---- vmk transition --------------------------------------------------------------

std::string TempName(const std::string& name) {
    // The same name gives the same path, which lets a test find the files written from a pattern
    // such as "push-%02d.png".
    return (std::filesystem::temp_directory_path() / ("vmk_transition_" + name)).string();
}

bool ReadRgb(const std::string& path, vmk::PngImage* out) {
    std::string error;
    return vmk::ReadPng(path, out, &error);
}

// The picture's R, G, B of every pixel.
std::vector<uint8_t> Rgb(const vmk::PngImage& p) {
    const int channels = vmk::PngChannels(p.kind);
    std::vector<uint8_t> out;
    // Steps by whole pixels and takes the first three channels, so an RGBA file compares equal to
    // an RGB one whatever its alpha.
    for (size_t i = 0; i + channels <= p.pixels.size(); i += channels) {
        out.insert(out.end(), p.pixels.begin() + long(i), p.pixels.begin() + long(i) + 3);
    }
    return out;
}

TEST_F(Transition, VmkWritesOneFrameAPictureFromTheFirstToTheSecond) {
    const std::string a = std::string(EFFECT_SAMPLES_DIR) + "/a.png", b = std::string(EFFECT_SAMPLES_DIR) + "/b.png";
    vmk::PngImage pa, pb;
    ASSERT_TRUE(ReadRgb(a, &pa));
    ASSERT_TRUE(ReadRgb(b, &pb));
    const std::vector<std::vector<std::string>> options = {
        {"-e", "dissolve"}, {"-e", "push", "--from-edge", "left"}, {"-e", "slide", "--from-edge", "bottom", "-f", "RGBA"}};
    for (const auto& o : options) {
        // o[1] is the effect's name, so "-e" and its value must stay first in each row. The name
        // also keeps the files of the three plays apart.
        SCOPED_TRACE(o[1]);
        std::vector<std::string> args = o;
        const std::string out = TempName(o[1] + "-%02d.png");
        args.insert(args.end(), {"--from", a, "--to", b, "--frames", "4", "--quiet", "-o", out});
        ASSERT_EQ(vmk::RunTransition(args), 0);
        vmk::PngImage first, last;
        ASSERT_TRUE(ReadRgb(TempName(o[1] + "-01.png"), &first));
        ASSERT_TRUE(ReadRgb(TempName(o[1] + "-04.png"), &last));
        // The lists of pixels compared below carry no shape: 4 x 2 and 2 x 4 pictures could hold
        // the same bytes, so the width is checked as well.
        EXPECT_EQ(first.width, pa.width);
        EXPECT_EQ(Rgb(first), Rgb(pa));
        EXPECT_EQ(Rgb(last), Rgb(pb));
        for (int i = 1; i <= 4; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "-%02d.png", i);
            // remove returns true for a file that existed, so this cleans up and also proves that
            // frames 01 to 04 were written.
            EXPECT_TRUE(std::filesystem::remove(TempName(o[1] + name))) << i;
        }
    }
}

TEST_F(Transition, VmkDigestLinesAreThoseOfTheFramesItWouldWrite) {
    const std::string a = std::string(EFFECT_SAMPLES_DIR) + "/a.png", b = std::string(EFFECT_SAMPLES_DIR) + "/b.png";
    // The list ends with "-o", so each use must append its output: "md5" for digest lines, or a
    // PNG name pattern.
    const std::vector<std::string> play = {"-e", "push", "--from-edge", "left", "--from", a, "--to", b, "--frames", "3",
                                           "--quiet", "-f", "RGBA", "-o"};
    std::vector<std::string> digestArgs = play;
    digestArgs.push_back("md5");
    testing::internal::CaptureStdout();
    const int status = vmk::RunTransition(digestArgs);
    // Flushing moves text still buffered in stdout into the capture before it is read back.
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    std::istringstream lines(printed);
    std::string line;
    std::vector<std::string> digests;
    for (int i = 1; std::getline(lines, line); ++i) {
        const std::string prefix = "frame " + std::to_string(i) + ": ";
        // rfind with position 0 can match at the start of the line alone, so this is a starts-with
        // test. Lines are numbered from 1 in frame order.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        digests.push_back(line.substr(prefix.size()));
        EXPECT_EQ(digests.back().size(), 32u) << line;
    }
    ASSERT_EQ(digests.size(), 3u) << printed;
    // The first frame shows A and the last B: their digests differ.
    EXPECT_NE(digests.front(), digests.back());
    // R, G, B, A pixels are the bytes of an RGBA PNG: each digest is that of
    // the picture the PNG output holds.
    std::vector<std::string> pngArgs = play;
    pngArgs.push_back(TempName("digest-%d.png"));
    ASSERT_EQ(vmk::RunTransition(pngArgs), 0);
    for (int i = 1; i <= 3; ++i) {
        const std::string name = TempName("digest-" + std::to_string(i) + ".png");
        vmk::PngImage png;
        std::string error;
        ASSERT_TRUE(vmk::ReadPng(name, &png, &error)) << error;
        ASSERT_EQ(png.kind, vmk::PngKind::Rgba);
        // File numbers start at 1 and the vector at 0, so file 1 is compared with digests[0].
        EXPECT_EQ(vmk::Md5Hex(png.pixels), digests[size_t(i - 1)]) << i;
        EXPECT_TRUE(std::filesystem::remove(name)) << i;
    }
    // The same play run again digests the same.
    testing::internal::CaptureStdout();
    ASSERT_EQ(vmk::RunTransition(digestArgs), 0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), printed);
}

TEST_F(Transition, VmkRefusesArgumentsItCannotUse) {
    const std::string a = std::string(EFFECT_SAMPLES_DIR) + "/a.png";
    const std::string out = TempName("bad-%02d.png");
    // Each row departs from a usable command in one point, such as no effect, an edge for a
    // dissolve, zero frames, or a name without a frame number for two frames. Status 2 marks such
    // usage errors.
    const std::vector<std::vector<std::string>> usage = {
        {"--from", a, "--to", a, "--frames", "2", "-o", out},
        {"-e", "wipe", "--from", a, "--to", a, "--frames", "2", "-o", out},
        {"-e", "dissolve", "--from-edge", "left", "--from", a, "--to", a, "--frames", "2", "-o", out},
        {"-e", "push", "--from-edge", "middle", "--from", a, "--to", a, "--frames", "2", "-o", out},
        {"-e", "push", "--from", a, "--frames", "2", "-o", out},
        {"-e", "push", "--from", a, "--to", a, "--frames", "0", "-o", out},
        {"-e", "push", "--from", a, "--to", a, "--frames", "2"},
        {"-e", "push", "--from", a, "--to", a, "--frames", "2", "-f", "8", "-o", out},
        {"-e", "push", "--from", a, "--to", a, "--frames", "2", "-o", TempName("one.png")},
        {"-e", "push", "--from", a, "--to", a, "--frames", "2", "-o", TempName("x%02d.raw")},
        {"-e", "push", "--from", a, "--to", a, "--frames"},
        {"-e", "push", "extra", "--from", a, "--to", a, "--frames", "2", "-o", out},
    };
    for (const auto& args : usage) {
        EXPECT_EQ(vmk::RunTransition(args), 2) << testing::PrintToString(args);
    }
    // The arguments are well formed here, but the first picture does not exist. That is a failure
    // of the run, with status 1 instead of 2.
    EXPECT_EQ(vmk::RunTransition({"-e", "push", "--from", TempName("missing.png"), "--to", a, "--frames", "2", "-o", out}),
              1);
    EXPECT_FALSE(std::filesystem::exists(TempName("bad-01.png")));
}

}  // namespace
