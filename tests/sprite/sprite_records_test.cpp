// Sprite properties through the sprite requests: recorded overrides against
// override samples and the key frame, reading values back, adding and
// removing sprites, binding images, and graphics modes that need a 32-bit
// world.
#include <gtest/gtest.h>

#include <cstring>

#include "host/sprite_hooks.h"
#include "media/sprite/sprite_requests.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using namespace sprite_test;

constexpr Rgba8 kRed{200, 16, 16, 255}, kGreen{16, 200, 16, 255}, kBlue{16, 16, 200, 255}, kBlack{0, 0, 0, 255};

// Image indices start at 1, so the default is the first image. A lower layer is nearer the front,
// as SettingPropertiesChangesThePicture relies on.
SpriteProps Shown(int x, int y, int16_t image = 1, int16_t layer = 0) {
    SpriteProps p;
    p.matrix = Place(x, y);
    p.visible = 1;
    p.imageIndex = image;
    p.layer = layer;
    return p;
}

// Every image is a 2x2 block of one colour, and IDs count up from 1 in list order. The image index
// of a colour is thus its place in the list, and a sprite at (x, y) covers x to x+1 and y to y+1.
std::vector<ImageEntry> Images(std::initializer_list<Rgba8> colours) {
    std::vector<ImageEntry> out;
    uint32_t id = 1;
    for (Rgba8 c : colours) {
        ImageEntry e;
        e.imda = EncodeImage(Blocks(2, 2, {c}));
        e.id = id++;
        out.push_back(e);
    }
    return out;
}

// The value is either the number itself, as for visible (4), layer (5) and image index (100), or
// the address of a record cast to an integer, as for the matrix (1) and the graphics mode (6).
ComponentResult SetValue(SpritePlayer& p, uint32_t id, uint32_t property, uintptr_t value) {
    return p.Send(SpriteRequestSetSpriteValue, id, property, value);
}
// No size is sent along, so the type of out must match what the property writes: int16_t for the
// simple values, TransformMatrix for 1 and SpriteGraphicsMode for 6.
template <class T>
ComponentResult GetValue(SpritePlayer& p, uint32_t id, uint32_t property, T* out) {
    return p.Send(SpriteRequestGetSpriteValue, id, property, static_cast<void*>(out));
}

// The key frame and the last override both show the sprite, so red at (0, 0) in any pass would
// mean the sample had won over the value recorded through the request.
TEST(SpriteRecords, ARecordedVisibilitySurvivesOverrideSamplesThatSetIt) {
    SpriteProps hide;
    hide.visible = 0;
    SpriteProps show;
    show.visible = 1;
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(Images({kRed}), {{1, Shown(0, 0)}}), true},
                       {WriteOverride({{1, hide}}), false},
                       {WriteOverride({{1, show}}), false}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    ASSERT_EQ(SetValue(player, 1, 4, 0), 0);   // hidden through the interface
    // Plays the hiding override, then the showing one, goes back to the key frame and jumps from
    // there straight to the showing override, so both stepping and seeking are covered.
    for (int n : {1, 2, 0, 2}) {
        SCOPED_TRACE(n);
        player.ClearPort(kBlack);
        ASSERT_EQ(player.Idle(movie.starts[size_t(n)]), 0);
        EXPECT_EQ(player.PortPicture().At(0, 0), kBlack);
    }
    // Rebuilt from the same key frame, the recorded value is put into effect again.
    player.Send(MediaRequestPropertiesChanged);
    // One tick into the same sample: no new key frame is reached, so the recorded value has to
    // outlive the rebuild.
    ASSERT_EQ(player.Idle(movie.starts[2] + 1), 0);
    EXPECT_EQ(player.PortPicture().At(0, 0), kBlack);
}

TEST(SpriteRecords, ASpriteAtomWithoutChildrenIsAnInvisibleCopySpriteWithoutAnImage) {
    SpriteMovie movie(8, 8, {{WriteKeyFrame(Images({kRed}), {{7, {}}}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    // All start at -1, which none of the properties should answer, so a read that writes nothing
    // can't pass for a default of 0.
    int16_t visible = -1, layer = -1, hit = -1, index = -1;
    SpriteGraphicsMode mode{};
    EXPECT_EQ(GetValue(player, 7, 4, &visible), 0);
    EXPECT_EQ(GetValue(player, 7, 5, &layer), 0);
    EXPECT_EQ(GetValue(player, 7, 9, &hit), 0);
    EXPECT_EQ(GetValue(player, 7, 100, &index), 0);
    EXPECT_EQ(GetValue(player, 7, 6, &mode), 0);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(layer, 0);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(mode.mode, 64u);
}

// The registration point shifts the drawing but must not leak into the matrix that is read back.
// With (1, 1) as registration point and the sprite at (3, 3), the 2x2 image covers pixels 2 to 3
// both ways, and (4, 4) stays black.
TEST(SpriteRecords, TheMatrixReadBackIsTheOneGivenWithoutTheRegistrationPoint) {
    std::vector<ImageEntry> images = Images({kRed});
    images[0].registration = {F(1), F(1)};
    SpriteMovie movie(8, 8, {{WriteKeyFrame(images, {{1, Shown(3, 3)}}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    TransformMatrix m{};
    ASSERT_EQ(GetValue(player, 1, 1, &m), 0);
    const TransformMatrix given = Place(3, 3);
    EXPECT_TRUE(MatrixEqual(&m, &given));
    // The image is drawn with its registration point at (3, 3).
    const Picture p = player.PortPicture();
    EXPECT_EQ(p.At(2, 2), kRed);
    EXPECT_EQ(p.At(3, 3), kRed);
    EXPECT_EQ(p.At(4, 4), kBlack);
}

// The search starts at the count plus one and goes up past IDs in use. For {1, 2, 4} the count is
// 3, so it tries 4, finds it taken and settles on 5; the free 3 lies below the start and is not
// considered.
TEST(SpriteRecords, AddingWithIdZeroTakesTheFirstFreeIdAboveTheCount) {
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t expected;
    } cases[] = {{{1, 2, 3}, 4}, {{1, 2, 4}, 5}, {{}, 1}};
    for (const Case& c : cases) {
        std::vector<SpriteEntry> sprites;
        for (uint32_t id : c.ids) sprites.push_back({id, Shown(0, 0)});
        SpriteMovie movie(8, 8, {{WriteKeyFrame(Images({kRed}), sprites), true}});
        SpritePlayer player(movie);
        ASSERT_EQ(player.Idle(0), 0);
        // The zeroed record has ID 0, which asks for a free one. The matrix needs setting by hand,
        // since all zeros is not the identity.
        NewSpriteRecord added{};
        MatrixSetIdentity(&added.matrix);
        ASSERT_EQ(player.Send(SpriteRequestAddSprite, &added), 0);
        int16_t layer = 0;
        EXPECT_EQ(GetValue(player, c.expected, 5, &layer), 0) << "the added sprite has ID " << c.expected;
        added.id = c.expected;
        // The ID just given out is now asked for by number and refused as already in use.
        EXPECT_EQ(player.Send(SpriteRequestAddSprite, &added), -2105);
    }
}

// A sprite added by request belongs to the current key frame. It has to come back when the world
// is rebuilt from that sample, but not after the next key frame, even though the two samples here
// are identical.
TEST(SpriteRecords, AddedSpritesComeBackAfterARebuildAndGoAtANewKeyFrame) {
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(Images({kRed, kGreen}), {{1, Shown(0, 0)}}), true},
                       {WriteKeyFrame(Images({kRed, kGreen}), {{1, Shown(0, 0)}}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    NewSpriteRecord added{};
    added.matrix = Place(5, 5);
    added.imageIndex = 2;
    added.visible = 1;
    added.graphicsMode = 0;
    ASSERT_EQ(player.Send(SpriteRequestAddSprite, &added), 0);
    ASSERT_EQ(player.Idle(1, kMediaIdleInvalidateAll), 0);
    EXPECT_EQ(player.PortPicture().At(5, 5), kGreen);
    player.Send(MediaRequestPropertiesChanged);   // drops the world
    player.ClearPort(kBlack);
    ASSERT_EQ(player.Idle(2), 0);
    EXPECT_EQ(player.PortPicture().At(5, 5), kGreen);
    player.ClearPort(kBlack);
    ASSERT_EQ(player.Idle(movie.starts[1]), 0);
    EXPECT_EQ(player.PortPicture().At(5, 5), kBlack);
    int16_t layer;
    // The added sprite had ID 2, the count of one plus one, and after the new key frame that ID is
    // unknown again.
    EXPECT_EQ(GetValue(player, 2, 5, &layer), -2069);
}

TEST(SpriteRecords, RemovingASpriteKeepsTheOthersAndTheirMatrices) {
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(Images({kRed, kGreen, kBlue}),
                                      {{1, Shown(0, 0, 1)}, {2, Shown(2, 2, 2)}, {3, Shown(4, 4, 3)}}),
                        true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    ASSERT_EQ(player.Send(SpriteRequestRemoveSprite, uint32_t(2)), 0);
    // Removing an unknown sprite answers -2067, while reading or setting a value of one answers
    // -2069.
    EXPECT_EQ(player.Send(SpriteRequestRemoveSprite, uint32_t(2)), -2067);
    TransformMatrix m{};
    // Sprites are still addressed by ID after the removal: 3 must reach its own matrix, not that
    // of a neighbour that moved up.
    ASSERT_EQ(GetValue(player, 3, 1, &m), 0);
    const TransformMatrix expected = Place(4, 4);
    EXPECT_TRUE(MatrixEqual(&m, &expected));
    player.ClearPort(kBlack);
    ASSERT_EQ(player.Idle(1, kMediaIdleInvalidateAll), 0);
    const Picture p = player.PortPicture();
    EXPECT_EQ(p.At(0, 0), kRed);
    EXPECT_EQ(p.At(2, 2), kBlack);
    EXPECT_EQ(p.At(4, 4), kBlue);
}

// An unknown sprite gives -2069, whereas a property or value that can't be used gives -50. Null is
// refused for the matrix and the mode because those two expect the address of a record.
TEST(SpriteRecords, ValuesOfUnknownSpritesBadPropertiesAndTheTrackAnswerTheirCodes) {
    SpriteMovie movie(8, 8, {{WriteKeyFrame(Images({kRed}), {{1, Shown(0, 0)}}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    int16_t word = 0;
    EXPECT_EQ(SetValue(player, 9, 4, 1), -2069);
    EXPECT_EQ(GetValue(player, 9, 4, &word), -2069);
    EXPECT_EQ(SetValue(player, 1, 3, 1), -50);
    EXPECT_EQ(SetValue(player, 1, 101, 1), -50);
    EXPECT_EQ(GetValue(player, 1, 50, &word), -50);
    EXPECT_EQ(SetValue(player, 1, 1, 0), -50);   // no matrix
    EXPECT_EQ(SetValue(player, 1, 6, 0), -50);   // no mode record
    EXPECT_EQ(SetValue(player, 1, 100, 5), -50);   // no image 5
    // This value in place of a sprite ID addresses the track's own settings. It takes 108 and 109,
    // the numbers under which the property atoms store 'hmod' and 'dmod', but not sprite
    // properties such as visible.
    const uint32_t track = FourCharCode("Trck");
    EXPECT_EQ(SetValue(player, track, 109, 1), 0);
    EXPECT_EQ(GetValue(player, track, 109, &word), 0);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(SetValue(player, track, 108, 2), 0);
    EXPECT_EQ(GetValue(player, track, 108, &word), 0);
    EXPECT_EQ(word, 2);
    EXPECT_EQ(SetValue(player, track, 4, 1), -50);
    // The 16-bit forms reach the same sprite.
    EXPECT_EQ(player.Send(SpriteRequestSetSpriteValue16, int16_t(1), uint32_t(5), uintptr_t(3)), 0);
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue16, int16_t(1), uint32_t(5), static_cast<void*>(&word)), 0);
    EXPECT_EQ(word, 3);
}

// The sprites overlap at (1, 1) only: sprite 1 covers 0 to 1 and sprite 2 covers 1 to 2. That
// pixel shows which one is in front, at first green because layer 0 lies before layer 1.
TEST(SpriteRecords, SettingPropertiesChangesThePicture) {
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(Images({kRed, kGreen}), {{1, Shown(0, 0, 1, 1)}, {2, Shown(1, 1, 2, 0)}}),
                        true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    EXPECT_EQ(player.PortPicture().At(1, 1), kGreen);
    // The cast to uint16_t makes this 0xFFFF without sign extension, so the handler has to read
    // the low 16 bits as signed to get -1, which is before layer 0.
    ASSERT_EQ(SetValue(player, 1, 5, uintptr_t(uint16_t(-1))), 0);   // in front now
    ASSERT_EQ(player.Idle(1), 0);
    EXPECT_EQ(player.PortPicture().At(1, 1), kRed);
    const TransformMatrix moved = Place(6, 6);
    ASSERT_EQ(SetValue(player, 2, 1, reinterpret_cast<uintptr_t>(&moved)), 0);
    ASSERT_EQ(SetValue(player, 1, 100, 2), 0);
    ASSERT_EQ(player.Idle(2), 0);
    const Picture p = player.PortPicture();
    EXPECT_EQ(p.At(0, 0), kGreen);
    EXPECT_EQ(p.At(6, 6), kGreen);
    // The port is not cleared in this test, so the black here shows that the place sprite 2 left
    // was repainted by the idle itself.
    EXPECT_EQ(p.At(2, 2), kBlack);
}

// A 16-bit world keeps five bits a channel: 200 reads back as 206.
constexpr Rgba8 kRedIn16{206, 16, 16, 255};

TEST(SpriteRecords, AnAlphaModeAsksForA32BitWorldAtTheNextIdle) {
    for (uint32_t mode : {257u, 259u}) {
        SCOPED_TRACE(mode);
        SpriteProps p = Shown(0, 0);
        p.mode = SpriteGraphicsMode{mode, {0, 0, 0}};
        Settings settings;
        // Starts the track with a 16-bit world, so that a change to 32 bits can be seen in the
        // colour.
        settings.offscreenDepth = 16;
        SpriteMovie movie(4, 4, {{WriteKeyFrame(Images({kRed}), {{1, p}}), true}}, settings);
        SpritePlayer player(movie);
        ASSERT_EQ(player.Idle(0), 0);
        // In five bits 200 becomes 25, and widening it by repeating the top bits gives 25 * 8 + 6
        // = 206. The value 16 becomes 2 and comes back as 16, so only red differs. The first idle
        // still draws in this depth, whatever the mode.
        EXPECT_EQ(player.PortPicture().At(0, 0), kRedIn16);
        ASSERT_EQ(player.Idle(1), 0);
        // Of the two modes only 257 brings back the exact 200 at the second idle; with 259 the
        // picture keeps the 16-bit colour.
        EXPECT_EQ(player.PortPicture().At(0, 0), mode == 257 ? kRed : kRedIn16);
    }
}

}  // namespace
