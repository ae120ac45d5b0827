// Hit tests, targets and sprite queries through the sprite requests: the
// sprite under a point among overlapping, scaled, invisible and
// non-hit-testable sprites, the track's hit-test modes, targets named by
// name, ID and index, and stepping through the sprites.
#include <gtest/gtest.h>

#include "media/sprite/sprite_requests.h"
#include "platform/atoms.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using namespace sprite_test;

// kMagenta is also the key of HitScene's sprite 5: 255, 0, 255 here is 0xFFFF, 0, 0xFFFF in its
// graphics mode, so the two must change together.
constexpr Rgba8 kRed{200, 16, 16, 255}, kGreen{16, 200, 16, 255}, kMagenta{255, 0, 255, 255};

std::vector<ImageEntry> HitImages() {
    std::vector<ImageEntry> images(3);
    images[0].imda = EncodeImage(Picture(4, 4, kRed));
    images[1].imda = EncodeImage(Picture(4, 4, kGreen));
    Picture holed(4, 4, kRed);
    holed.At(0, 0) = kMagenta;   // keyed out: no pixel there
    images[2].imda = EncodeImage(holed);
    // The IDs 1 to 3 equal the one-based image indexes, so image 3 in the scene is the picture
    // with the hole.
    for (uint32_t i = 0; i < 3; ++i) images[i].id = i + 1;
    return images;
}

// Sprite 1 (scaled twice, behind) under sprite 2; 3 invisible; 4 not
// hit-testable; 5 colour-keyed with a hole at its top-left pixel.
std::vector<SpriteEntry> HitScene() {
    // With a 4x4 image this sprite covers 10 to 13 both ways and overlaps no other, so a probe at
    // (11, 11) can meet nothing else.
    SpriteProps hidden = ShownAt(10, 10, 1, 0);
    hidden.visible = 0;
    SpriteProps untouchable = ShownAt(10, 0, 1, 0);
    untouchable.hitTestable = 0;
    SpriteProps keyed = ShownAt(0, 12, 3, 0);
    keyed.mode = SpriteGraphicsMode{36, {0xFFFF, 0, 0xFFFF}};
    // The fourth argument sets the depth, the lower number in front. Sprite 1 is doubled and
    // covers 0 to 7 both ways, sprite 2 covers 4 to 7, so (5, 5) lies in both and the front one,
    // 2, has to win.
    return {{1, ShownAt(0, 0, 1, 5, 2)}, {2, ShownAt(4, 4, 2, 1)}, {3, hidden}, {4, untouchable}, {5, keyed}};
}

// PointRecord takes the vertical coordinate first; the swap here lets the tests write their points
// as horizontal, vertical.
uint32_t P(int16_t h, int16_t v) { return PointWord(PointRecord{v, h}); }

// The ID starts as 0xDEAD, which no sprite has, so an expected 0 passes only if the player really
// wrote it.
uint32_t SpriteAt(SpritePlayer& player, uint32_t flags, int16_t h, int16_t v) {
    uint32_t id = 0xDEAD;
    EXPECT_EQ(player.Send(SpriteRequestSpriteAtPoint, flags, P(h, v), &id), 0);
    return id;
}

// The mode travels by value in the pointer-sized slot, not through a pointer. A failed ASSERT
// leaves this helper alone; the calling test goes on.
void SetHitTestMode(SpritePlayer& player, int16_t mode) {
    ASSERT_EQ(player.Send(SpriteRequestSetSpriteValue, FourCharCode("Trck"), uint32_t{108}, uintptr_t(mode)), 0);
}

// Runs one table of points through the three hit-test modes. Mode 0 goes by the bounds, mode 1
// also wants a pixel under the point, and mode 2 finds nothing; the keyed hole at (0, 12) is the
// point that tells 0 and 1 apart.
TEST(SpriteHitTest, FindsTheFrontMostSpriteTheFlagsLetCount) {
    SpriteMovie movie(16, 16, {{WriteKeyFrame(HitImages(), HitScene()), true}});
    SpritePlayer player(movie);
    // The first idle builds the sprite world from the key frame; before it there is nothing to
    // hit.
    ASSERT_EQ(player.Idle(0), 0);
    struct Case {
        int16_t h, v;
        uint32_t flags;
        uint32_t mode0, mode1;   // the sprite found in hit-test modes 0 and 1
    } cases[] = {
        {5, 5, 0, 2, 2},                          // the front one of two
        {1, 1, 0, 1, 1},                          // the back one where it is alone
        {7, 1, 0, 1, 1},                          // inside the scaled sprite only
        {8, 8, 0, 0, 0},                          // just outside both
        {11, 11, 0, 0, 0},                        // invisible
        {11, 11, kSpriteHitTestInvisible, 3, 3},  //   ... unless invisible sprites count
        {11, 1, 0, 0, 0},                         // not hit-testable
        {11, 1, kSpriteHitTestAnySprite, 4, 4},   //   ... unless every sprite counts
        {0, 12, 0, 5, 0},                         // the keyed hole: its bounds, but no pixel
        {2, 13, 0, 5, 5},                         // a pixel of the keyed sprite
    };
    for (int16_t mode : {0, 1, 2}) {
        SetHitTestMode(player, mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << c.h << "," << c.v << " flags " << c.flags);
            // Mode 2 has no column in the table, because 0 is expected there even with the flags
            // that widen the search.
            const uint32_t expected = mode == 0 ? c.mode0 : mode == 1 ? c.mode1 : 0;
            EXPECT_EQ(SpriteAt(player, c.flags, c.h, c.v), expected);
            // The target request must give the same answer as the sprite request for the same
            // flags and point.
            uint32_t target = 0xDEAD;
            EXPECT_EQ(player.Send(MediaRequestFindTargetAt, c.flags, P(c.h, c.v), &target), 0);
            EXPECT_EQ(target, expected);
        }
    }
}

// Compares two containment questions about one named sprite. The sprite request heeds the
// hit-testable property, the target request does not, and both say no for an invisible sprite.
// Sprite 1 is 4 pixels doubled to 8, so 7 is inside and 9 is outside.
TEST(SpriteHitTest, TheContainmentTestOfATargetCountsSpritesThatAreNotHitTestable) {
    SpriteMovie movie(16, 16, {{WriteKeyFrame(HitImages(), HitScene()), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    struct Case {
        uint32_t id;
        int16_t h, v;
        uint8_t pointIn, targetContains;
    } cases[] = {
        {4, 11, 1, 0, 1},   // not hit-testable
        {1, 7, 1, 1, 1},    // inside the scaled bounds
        {1, 9, 1, 0, 0},    // outside them
        {3, 11, 11, 0, 0},  // invisible either way
        {2, 1, 1, 0, 0},    // another sprite's place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // 9 is neither answer, so a request that wrote nothing would show. It is set again before
        // the second request, which would otherwise inherit the first one's answer.
        uint8_t inside = 9;
        EXPECT_EQ(player.Send(SpriteRequestPointInSprite, c.id, uint32_t{0}, P(c.h, c.v), &inside), 0);
        EXPECT_EQ(inside, c.pointIn);
        inside = 9;
        EXPECT_EQ(player.Send(MediaRequestTargetContains, c.id, uint32_t{0}, P(c.h, c.v), &inside), 0);
        EXPECT_EQ(inside, c.targetContains);
    }
    uint8_t inside = 9;
    // Sprite ID 0 is an error, while an ID that no sprite has, such as 99 below, succeeds with the
    // answer 0.
    EXPECT_EQ(player.Send(SpriteRequestPointInSprite, uint32_t{0}, uint32_t{0}, P(1, 1), &inside), ErrBadParameter);
    EXPECT_EQ(player.Send(SpriteRequestPointInSprite, uint32_t{99}, uint32_t{0}, P(1, 1), &inside), 0);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(player.Send(MediaRequestTargetContains, uint32_t{4}, uint32_t{0}, P(1, 1), static_cast<uint8_t*>(nullptr)),
              ErrBadParameter);
    // Sprite 4 contained (11, 1) in the loop above; mode 2 switches that off for the target
    // request too.
    SetHitTestMode(player, 2);
    inside = 9;
    EXPECT_EQ(player.Send(MediaRequestTargetContains, uint32_t{4}, uint32_t{0}, P(11, 1), &inside), 0);
    EXPECT_EQ(inside, 0);
}

// Before the first idle the 16-bit request succeeds without writing, so 77 survives, yet a null
// answer pointer is refused even then. After the idle the same point gives sprite 2.
TEST(SpriteHitTest, TheSixteenBitFormLeavesItsAnswerAloneWithoutAWorld) {
    SpriteMovie movie(16, 16, {{WriteKeyFrame(HitImages(), HitScene()), true}});
    SpritePlayer player(movie);
    int16_t id = 77;
    EXPECT_EQ(player.Send(SpriteRequestSpriteAtPoint16, uint32_t{0}, P(5, 5), &id), 0);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(player.Send(SpriteRequestSpriteAtPoint16, uint32_t{0}, P(5, 5), static_cast<int16_t*>(nullptr)),
              ErrBadParameter);
    ASSERT_EQ(player.Idle(0), 0);
    EXPECT_EQ(player.Send(SpriteRequestSpriteAtPoint16, uint32_t{0}, P(5, 5), &id), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(player.Send(MediaRequestFindTargetAt, uint32_t{0}, P(5, 5), static_cast<uint32_t*>(nullptr)),
              ErrBadParameter);
}

TEST(SpriteHitTest, ScaledSpritesTakePointsMovedByTheOffscreenOrigin) {
    // The track is drawn at twice its size, 8 right and 4 down; its sprites
    // are scaled with it, so the offscreen starts at (8, 4).
    Settings settings;
    settings.scaleSprites = 1;
    // The matrix is declared before the player, which is given its address, and so outlives it.
    const TransformMatrix track = [] {
        TransformMatrix m = Place(8, 4, 2);
        return m;
    }();
    SpriteMovie movie(16, 16, {{WriteKeyFrame(HitImages(), {{1, ShownAt(2, 2, 1, 0)}}), true}}, settings);
    SpritePlayer player(movie, &track);
    ASSERT_EQ(player.Idle(0), 0);
    // The sprite lies at (12, 8) .. (20, 16) before the origin is added.
    EXPECT_EQ(SpriteAt(player, 0, 4, 4), 1u);
    // The last pixel inside: 11 + 8 = 19 and 11 + 4 = 15, just short of the edges 20 and 16.
    EXPECT_EQ(SpriteAt(player, 0, 11, 11), 1u);
    // 12 + 8 = 20 and 12 + 4 = 16 are the right and bottom edges themselves, which no longer
    // belong to the sprite.
    EXPECT_EQ(SpriteAt(player, 0, 12, 12), 0u);
    // 3 + 8 = 11 and 3 + 4 = 7, one short of the left and top edges 12 and 8.
    EXPECT_EQ(SpriteAt(player, 0, 3, 3), 0u);
    uint8_t inside = 0;
    // The containment request takes its point in the same coordinates as the search.
    EXPECT_EQ(player.Send(SpriteRequestPointInSprite, uint32_t{1}, uint32_t{0}, P(4, 4), &inside), 0);
    EXPECT_EQ(inside, 1);
}

// ---- Targets and queries ----------------------------------------------------------------

Bytes Name(const std::string& text) {
    // Builds a length byte followed by the characters. The vector is first filled with the length,
    // then all but the first byte are overwritten; one byte holds the length, so the text may have
    // at most 255 characters.
    Bytes b(text.size() + 1, uint8_t(text.size()));
    for (size_t i = 0; i < text.size(); ++i) b[i + 1] = uint8_t(text[i]);
    return b;
}

std::vector<SpriteEntry> NamedScene() {
    // The IDs are out of numeric order on purpose of the tests below: index 2 is ID 10 and index 3
    // is ID 20, so an answer that sorted by ID or mixed up ID and index would be wrong.
    std::vector<SpriteEntry> sprites{{30, ShownAt(0, 0, 1, 0)}, {10, ShownAt(4, 0, 1, 0)}, {20, ShownAt(8, 0, 1, 0)}, {40, ShownAt(12, 0, 1, 0)}};
    sprites[0].name = Name("alpha");
    sprites[1].name = Name("Beta");
    sprites[2].name = Name("beta");
    sprites[3].name = Bytes{200, 'z'};   // a length byte claiming more than there is
    return sprites;
}

// A container naming a target: one child of the root.
class Target {
public:
    // Puts the data in a single atom of the given type with ID 1. The container is freed with the
    // object, so the object must live until the request has returned.
    Target(uint32_t type, const Bytes& data) {
        AtomContainerNew(&c_);
        AtomInsertChild(c_, kAtomRoot, type, 1, 0, Size(data.size()), data.data(), nullptr);
    }
    ~Target() { AtomContainerFree(c_); }
    AtomContainer c_ = nullptr;
};

// A name or index that matches no sprite resolves to 0 without an error, and so does an atom of an
// unknown type. An ID is passed through unchecked.
TEST(SpriteTargets, NamesIdsAndIndexesResolveAsTheirAtomsSay) {
    SpriteMovie movie(16, 16, {{WriteKeyFrame(HitImages(), NamedScene()), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    Bytes id99, index2, index9;
    // Numbers in atoms are big-endian, 32 bits for an ID and 16 bits for an index.
    PutBig32(id99, 99);
    PutBig16(index2, 2);
    PutBig16(index9, 9);
    struct Case {
        uint32_t type;
        Bytes data;
        uint32_t expected;
    } cases[] = {
        {FourCharCode("spna"), Name("BETA"), 10},   // the first of two names equal without case
        {FourCharCode("spna"), Name("alpha"), 30},
        {FourCharCode("spna"), Name("gamma"), 0},
        {FourCharCode("spna"), Name("z"), 40},      // the name as far as its atom goes
        {FourCharCode("spna"), Bytes{9, 'a', 'l'}, 0},
        {FourCharCode("spid"), id99, 99},           // whether or not there is such a sprite
        {FourCharCode("spin"), index2, 10},
        {FourCharCode("spin"), index9, 0},
        {FourCharCode("none"), index2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Target t(c.type, c.data);
        uint32_t id = 0xDEAD;
        EXPECT_EQ(player.Send(MediaRequestResolveTarget, t.c_, Atom{kAtomRoot}, &id), 0);
        EXPECT_EQ(id, c.expected);
    }
    uint32_t id = 0;
    // Errors are kept for what cannot be read at all: no container, or an ID atom of two bytes
    // where four are needed.
    EXPECT_EQ(player.Send(MediaRequestResolveTarget, AtomContainer{nullptr}, Atom{kAtomRoot}, &id), ErrBadParameter);
    Target shortId(FourCharCode("spid"), Bytes{1, 2});
    EXPECT_NE(player.Send(MediaRequestResolveTarget, shortId.c_, Atom{kAtomRoot}, &id), 0);
}

// Direction 0 walks forwards through 30, 10, 20, 40 and direction 1 backwards. Starting from 0
// enters at the first or last sprite, and 0 comes back past either end or from an unknown ID. A
// direction of 2 is refused, but the ID is still set to 0.
TEST(SpriteTargets, SteppingWalksTheSpritesInOrderAndStopsAtEitherEnd) {
    SpriteMovie movie(16, 16, {{WriteKeyFrame(HitImages(), NamedScene()), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    struct Case {
        int32_t direction;
        uint32_t from, to;
        ComponentResult result;
    } cases[] = {
        {0, 0, 30, 0}, {0, 30, 10, 0}, {0, 20, 40, 0}, {0, 40, 0, 0}, {0, 99, 0, 0},
        {1, 0, 40, 0}, {1, 10, 30, 0}, {1, 30, 0, 0},  {1, 99, 0, 0}, {2, 10, 0, ErrBadParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " from " << c.from);
        uint32_t id = c.from;
        EXPECT_EQ(player.Send(MediaRequestStepTarget, c.direction, &id), c.result);
        EXPECT_EQ(id, c.to);
    }
    EXPECT_EQ(player.Send(MediaRequestStepTarget, int32_t{0}, static_cast<uint32_t*>(nullptr)), ErrBadParameter);
    uint8_t has = 0;
    // The two requests differ in the value they take: this one accepts 1 and refuses 2, while the
    // select request below accepts 2 and refuses 1.
    EXPECT_EQ(player.Send(MediaRequestHasTargets, uint32_t{0}, uint32_t{1}, &has), 0);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(player.Send(MediaRequestHasTargets, uint32_t{0}, uint32_t{2}, &has), ErrBadParameter);
    EXPECT_EQ(player.Send(MediaRequestSelectTarget, uint32_t{10}, uint32_t{2}, uint32_t{1}), 0);
    EXPECT_EQ(player.Send(MediaRequestSelectTarget, uint32_t{10}, uint32_t{1}, uint32_t{1}), ErrBadParameter);
}

TEST(SpriteQueries, CountNamesAndIndexesOfTheSprites) {
    SpriteMovie movie(16, 16, {{WriteKeyFrame(HitImages(), NamedScene()), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    int16_t count = 0;
    EXPECT_EQ(player.Send(SpriteRequestSpriteCount, &count), 0);
    EXPECT_EQ(count, 4);
    // Room for the longest name: a length byte and 255 characters.
    uint8_t name[256];
    name[0] = 7;
    EXPECT_EQ(player.Send(SpriteRequestSpriteName, uint32_t{55}, name), 0);
    EXPECT_EQ(name[0], 7);   // no such sprite: untouched
    EXPECT_EQ(player.Send(SpriteRequestSpriteName, uint32_t{10}, name), 0);
    EXPECT_EQ(std::string(name + 1, name + 1 + name[0]), "Beta");
    EXPECT_EQ(player.Send(SpriteRequestSpriteName, uint32_t{40}, name), 0);
    EXPECT_EQ(std::string(name + 1, name + 1 + name[0]), "z");
    // ID 0 is refused, unlike the missing ID 55 above, which succeeds and leaves the buffer alone.
    EXPECT_EQ(player.Send(SpriteRequestSpriteName, uint32_t{0}, name), ErrBadParameter);
    uint32_t id = 0;
    // Indexes count from 1 in scene order, so 3 is ID 20; 0 and 5 fall outside the four sprites.
    EXPECT_EQ(player.Send(SpriteRequestSpriteIDOfIndex, int16_t{3}, &id), 0);
    EXPECT_EQ(id, 20u);
    EXPECT_EQ(player.Send(SpriteRequestSpriteIDOfIndex, int16_t{0}, &id), ErrBadParameter);
    EXPECT_EQ(player.Send(SpriteRequestSpriteIDOfIndex, int16_t{5}, &id), ErrBadParameter);
    int16_t index = 9;
    EXPECT_EQ(player.Send(SpriteRequestIndexOfSpriteID, uint32_t{40}, &index), 0);
    EXPECT_EQ(index, 4);
    // An unknown ID is an error here, and the index is overwritten with 0 all the same.
    EXPECT_EQ(player.Send(SpriteRequestIndexOfSpriteID, uint32_t{41}, &index), -2069);
    EXPECT_EQ(index, 0);
}

}  // namespace
