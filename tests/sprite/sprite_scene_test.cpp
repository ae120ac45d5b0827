// Scenes written by the sample writer, played by the handler and compared
// with what the reference compositor paints from the scene's description:
// layers, positions, scale, visibility and colour-keyed transparency, in
// key frames and in override samples of both sample formats, played through
// and reached by seeking.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/sprite_hooks.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using namespace sprite_test;

constexpr Rgba8 kRed{200, 16, 16, 255}, kGreen{16, 200, 16, 255}, kBlue{16, 16, 200, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255}, kMagenta{255, 0, 255, 255}, kYellow{230, 230, 40, 255};
constexpr Rgba8 kBlack{0, 0, 0, 255};

// Three images: a 4x4 checker of red and green, a 3x2 blue and yellow one,
// and a 4x4 white square with a magenta (key colour) centre.
std::vector<Picture> SceneImages() {
    Picture keyed(4, 4, kWhite);
    keyed.At(1, 1) = keyed.At(2, 1) = keyed.At(1, 2) = keyed.At(2, 2) = kMagenta;
    return {Blocks(4, 4, {kRed, kGreen}), Blocks(3, 2, {kBlue, kYellow}), keyed};
}

std::vector<ImageEntry> ImageEntries(const std::vector<Picture>& pictures) {
    std::vector<ImageEntry> entries;
    uint32_t id = 1;
    for (const Picture& p : pictures) {
        ImageEntry e;
        e.imda = EncodeImage(p);
        e.id = id++;
        entries.push_back(e);
    }
    return entries;
}

SpriteProps Props(int x, int y, int scale, int16_t layer, int16_t image, int16_t visible = 1) {
    SpriteProps p;
    p.matrix = Place(x, y, scale);
    p.layer = layer;
    p.imageIndex = image;
    p.visible = visible;
    return p;
}

// The key frame's sprites: overlapping, in three layers, one scaled, one
// hidden, one keyed.
std::vector<SpriteEntry> KeySprites() {
    SpriteProps keyed = Props(10, 2, 2, 0, 3);
    keyed.mode = SpriteGraphicsMode{36, {0xFFFF, 0, 0xFFFF}};
    return {
        {1, Props(2, 2, 1, 5, 1)},       // behind the scaled one
        {2, Props(4, 3, 2, 1, 2)},       // in front of sprite 1, twice its size
        {3, Props(0, 0, 1, 0, 1, 0)},    // hidden
        {4, keyed},                      // its centre shows what lies behind
        {5, Props(12, 6, 1, 3, 2)},      // behind the keyed sprite: seen through its centre
    };
}

// The override samples: each names only what changes.
std::vector<std::vector<SpriteEntry>> Overrides() {
    SpriteProps move;
    move.matrix = Place(14, 10, 1);
    SpriteProps show;
    show.visible = 1;
    SpriteProps front;
    front.layer = -2;
    SpriteProps hide;
    hide.visible = 0;
    SpriteProps swap;
    swap.imageIndex = 2;
    return {
        {{1, move}, {3, show}},
        {{1, front}},
        {{2, hide}, {3, swap}},
    };
}

struct SceneMovie {
    std::vector<Picture> images = SceneImages();
    std::vector<SpriteEntry> key = KeySprites();
    std::vector<std::vector<SpriteEntry>> overrides = Overrides();
    std::vector<Sample> Samples(bool compressed = false) const {
        std::vector<Sample> samples{{WriteKeyFrame(ImageEntries(images), key), true}};
        for (const auto& o : overrides) samples.push_back({WriteOverride(o), false});
        if (compressed) {
            for (Sample& s : samples) s.bytes = CompressSample(s.bytes);
        }
        return samples;
    }
    // What sample n (0 = the key frame) shows in each format.
    Picture Expected(int n, uint32_t format) const {
        std::vector<SceneSprite> scene = SceneFromKeyFrame(key);
        if (format == 2 && n > 0) ApplyOverride(scene, overrides[size_t(n - 1)]);
        if (format == 4) {
            for (int k = 0; k < n; ++k) ApplyOverride(scene, overrides[size_t(k)]);
        }
        return ReferenceCompose(24, 16, kBlack, scene, images);
    }
};

void ExpectPicture(const Picture& expected, const Picture& actual, const std::string& what) {
    EXPECT_EQ(FirstDifference(expected, actual), "") << what << "\nexpected\n"
                                                     << Describe(expected) << "got\n"
                                                     << Describe(actual);
}

TEST(SpriteScene, KeyFrameShowsLayersPositionsScaleVisibilityAndKeyedPixels) {
    SceneMovie scene;
    SpriteMovie movie(24, 16, scene.Samples());
    SpritePlayer player(movie);
    ASSERT_EQ(player.openResult, 0);
    ASSERT_EQ(player.initResult, 0);
    uint32_t out = 0;
    ASSERT_EQ(player.Idle(0, 0, &out), 0);
    EXPECT_EQ(out & kMediaIdleDrew, kMediaIdleDrew);
    ExpectPicture(scene.Expected(0, 2), player.PortPicture(), "the key frame");
}

// Each format, played through sample by sample, and every order of seeks
// over the sample times, give the picture the scene describes for the
// sample at the time.
class SpriteFormats : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(SpriteFormats, PlayingThroughAndSeekingShowTheSceneOfEachSample) {
    const auto [format, compressed] = GetParam();
    SceneMovie scene;
    Settings settings;
    settings.sampleFormat = format;
    SpriteMovie movie(24, 16, scene.Samples(compressed), settings, compressed ? FourCharCode("zlib") : 0);
    const int count = int(movie.starts.size());
    {
        SpritePlayer player(movie);
        for (int n = 0; n < count; ++n) {
            // A time inside the sample, not its start, reaches the same sample.
            ASSERT_EQ(player.Idle(movie.starts[size_t(n)] + 3), 0);
            ExpectPicture(scene.Expected(n, format), player.PortPicture(), "played to sample " + std::to_string(n));
        }
    }
    std::vector<int> order{3, 0, 2, 1, 3, 3, 1, 0, 0, 2};
    SpritePlayer player(movie);
    for (int n : order) {
        ASSERT_EQ(player.Idle(movie.starts[size_t(n)]), 0);
        ExpectPicture(scene.Expected(n, format), player.PortPicture(), "sought to sample " + std::to_string(n));
    }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, SpriteFormats,
                         ::testing::Combine(::testing::Values(2u, 4u), ::testing::Bool()));

// Two key frames, each with its own period of override samples: a forward
// jump over the second key frame uses only the overrides of its own period.
TEST(SpriteScene, ForwardJumpOverAKeyFrameUsesOnlyItsOwnPeriod) {
    const std::vector<Picture> images = SceneImages();
    const std::vector<SpriteEntry> key{{1, Props(0, 0, 1, 0, 1)}};
    SpriteProps hide;
    hide.visible = 0;
    SpriteProps move;
    move.matrix = Place(8, 8, 1);
    Settings settings;
    settings.sampleFormat = 4;
    SpriteMovie movie(16, 16,
                      {{WriteKeyFrame(ImageEntries(images), key), true},
                       {WriteOverride({{1, hide}}), false},
                       {WriteKeyFrame(ImageEntries(images), key), true},
                       {WriteOverride({{1, move}}), false}},
                      settings);
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(movie.starts[1]), 0);
    ASSERT_EQ(player.Idle(movie.starts[3]), 0);
    std::vector<SceneSprite> expected = SceneFromKeyFrame(key);
    ApplyOverride(expected, {{1, move}});
    ExpectPicture(ReferenceCompose(16, 16, kBlack, expected, images), player.PortPicture(), "after the jump");
}

TEST(SpriteScene, BackgroundColourAndBackgroundSprites) {
    const std::vector<Picture> images = SceneImages();
    SpriteProps back = Props(0, 0, 4, kBackgroundSpriteLayer, 2);
    const std::vector<SpriteEntry> key{{1, back}, {2, Props(1, 1, 1, 0, 1)}};
    Settings settings;
    settings.background = RGBColorRecord{0x1000, 0x2000, 0x3000};
    SpriteMovie movie(16, 12, {{WriteKeyFrame(ImageEntries(images), key), true}}, settings);
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    ExpectPicture(ReferenceCompose(16, 12, Rgba8{0x10, 0x20, 0x30, 255}, SceneFromKeyFrame(key), images),
                  player.PortPicture(), "background sprite behind the other");
}

TEST(SpriteScene, EmptyKeyFrameBuildsAnEmptyWorld) {
    SpriteMovie movie(8, 8, {{WriteKeyFrame({}, {}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    ExpectPicture(Picture(8, 8, kBlack), player.PortPicture(), "nothing but the background");
}

}  // namespace
