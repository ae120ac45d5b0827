// Writes the main job's sprite samples (samples/sprite) with the tests'
// sample writer: a 64x48 scene of three images and four sprites, and three
// override samples that move, hide and restack them; and a 32x24 button
// over a panel, with behaviours and action lists for clicks. With a second
// folder, also a 48x32 scene whose sprite shows a BMP file of that folder
// ("picture.bmp") by reference, with track variables, and an override
// sample that moves it.
//
//   sprite_make_samples DIR [REFERENCE_DIR]
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/sprite/sprite_test_support.h"

using namespace sprite_test;

namespace {

constexpr Rgba8 kRed{220, 40, 40, 255}, kGreen{40, 180, 60, 255}, kBlue{40, 60, 220, 255};
constexpr Rgba8 kYellow{240, 210, 40, 255}, kMagenta{255, 0, 255, 255}, kGrey{120, 120, 130, 255};

Picture Ball() {
    Picture p(8, 8, kMagenta);   // magenta is keyed out
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int dx = 2 * x - 7, dy = 2 * y - 7;
            if (dx * dx + dy * dy <= 56) p.At(x, y) = (x + y) % 4 < 2 ? kYellow : kRed;
        }
    }
    return p;
}

SpriteProps Props(int x, int y, int scale, int16_t layer, int16_t image) {
    SpriteProps p;
    p.matrix = Place(x, y, scale);
    p.layer = layer;
    p.imageIndex = image;
    p.visible = 1;
    return p;
}

bool Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: sprite_make_samples DIR [REFERENCE_DIR]\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<ImageEntry> images(3);
    images[0].imda = EncodeImage(Blocks(4, 4, {kGreen, kBlue}));
    images[1].imda = EncodeImage(Ball());
    images[2].imda = EncodeImage(Picture(16, 4, kGrey));
    for (uint32_t i = 0; i < 3; ++i) images[i].id = i + 1;
    SpriteProps ball = Props(6, 6, 2, 0, 2);
    ball.mode = SpriteGraphicsMode{36, {0xFFFF, 0, 0xFFFF}};
    const std::vector<SpriteEntry> key{
        {1, Props(0, 32, 4, 20, 3)},    // a wide grey floor, at the back
        {2, Props(40, 8, 4, 10, 1)},    // a checkered block
        {3, ball},                      // the ball in front, keyed
        {4, Props(20, 20, 2, 5, 1)},    // a smaller block
    };
    SpriteProps roll;
    roll.matrix = Place(26, 14, 2);
    SpriteProps behind;
    behind.layer = 15;
    SpriteProps hide;
    hide.visible = 0;
    SpriteProps further;
    further.matrix = Place(44, 24, 2);
    // The button: up, over and down images, and actions for its clicks.
    std::vector<ImageEntry> buttonImages(4);
    buttonImages[0].imda = EncodeImage(Picture(32, 24, kGrey));
    buttonImages[1].imda = EncodeImage(Picture(10, 6, kBlue));
    buttonImages[2].imda = EncodeImage(Picture(10, 6, kGreen));
    buttonImages[3].imda = EncodeImage(Picture(10, 6, kRed));
    for (uint32_t i = 0; i < 4; ++i) buttonImages[i].id = i + 1;
    SpriteEntry button{1, Props(11, 9, 1, 0, 2)};
    button.name = Bytes{6, 'b', 'u', 't', 't', 'o', 'n'};
    button.behaviours = Behaviours{BehaviourValues{2, 3, 4, 3}, std::nullopt, std::nullopt};
    Bytes time;
    PutBig32(time, 250);
    button.events.push_back({FourCharCode("clik"), {{1024, {time}}}, {}, {}});
    button.events.push_back({FourCharCode("cend"), {}, {}, ActionList{{2048, {}}}});
    SpriteEntry panel{2, Props(0, 0, 1, 10, 1)};
    SampleExtras frame;
    frame.frame = ActionList{{1, {}}};
    const bool ok = Write(dir + "/key.atoms", WriteKeyFrame(images, key)) &&
                    Write(dir + "/button.atoms", WriteKeyFrame(buttonImages, {button, panel}, frame)) &&
                    Write(dir + "/roll.atoms", WriteOverride({{3, roll}})) &&
                    Write(dir + "/restack.atoms", WriteOverride({{3, behind}, {4, hide}})) &&
                    Write(dir + "/further.atoms", WriteOverride({{3, further}}));
    if (!ok) std::fprintf(stderr, "sprite_make_samples: can't write into %s\n", dir.c_str());
    if (!ok || argc == 2) return ok ? 0 : 1;
    const std::string refDir = argv[2];
    std::vector<ImageEntry> refImages(2);
    refImages[0].imda = EncodeImage(Picture(12, 4, kGrey));
    refImages[0].id = 1;
    refImages[1].reference = UrlReference("picture.bmp");
    refImages[1].id = 2;
    refImages[1].placeholder = 1;   // the grey bar until the picture has arrived
    Variables vars;
    vars.texts = {{1, Text("picture by reference")}};
    vars.numbers = {{2, 0.5f}, {3, 12.0f}};
    const std::vector<SpriteEntry> refKey{
        {1, Props(0, 24, 4, 20, 1)},   // a grey floor
        {2, Props(4, 4, 2, 10, 2)},    // the picture, twice its size
    };
    SpriteProps slide;
    slide.matrix = Place(20, 10, 2);
    const bool refOk = Write(refDir + "/key.atoms", WriteKeyFrame(refImages, refKey, false, vars)) &&
                       Write(refDir + "/slide.atoms", WriteOverride({{2, slide}}));
    if (!refOk) std::fprintf(stderr, "sprite_make_samples: can't write into %s\n", refDir.c_str());
    return refOk ? 0 : 1;
}
