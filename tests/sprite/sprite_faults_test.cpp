// Samples that are cut short, claim more than they hold or contradict
// themselves answer errors without reading outside them; loans go back to
// the base whatever happens, and nothing leaks across rebuilds.
#include <gtest/gtest.h>

#include <cstring>

#include "host/media_handler_hooks.h"
#include "host/memory_hooks.h"
#include "host/sprite_hooks.h"
#include "media/sprite/sprite_requests.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using namespace sprite_test;

constexpr Rgba8 kRed{200, 16, 16, 255}, kGreen{16, 200, 16, 255}, kBlack{0, 0, 0, 255};

// The tests that draw this image look at the top left pixel of the sprite, which is red.
std::vector<ImageEntry> OneImage() {
    ImageEntry e;
    e.imda = EncodeImage(Blocks(2, 2, {kRed, kGreen}));
    return {e};
}

SpriteProps Shown(int x, int y, int16_t image = 1) {
    SpriteProps p;
    p.matrix = Place(x, y);
    p.visible = 1;
    p.imageIndex = image;
    return p;
}

// The first four bytes hold the claimed size, big-endian, and the rest is zero apart from the
// codec type. The claim need not match the block: 200 in a block of 100 starts with 0, 0, 0, 200.
// Both writes are limited so that blocks under 4 or 8 bytes can be made too.
Bytes ImdaWithDescriptionSize(uint32_t descriptionSize, size_t blockSize) {
    Bytes block(blockSize, 0);
    for (int i = 0; i < 4 && size_t(i) < blockSize; ++i) block[size_t(i)] = uint8_t(descriptionSize >> (24 - 8 * i));
    if (blockSize >= 8) std::memcpy(block.data() + 4, "rle ", 4);
    return block;
}

// Everything the handler and the world own, counted before and after.
struct Counts {
    // The initialisers read the counters when an object is made, so declaring a Counts takes the
    // first measurement and a temporary one takes the second.
    int handles = host::LiveHandleCount();
    int pointers = host::LivePointerCount();
    int32_t offscreens = LiveOffscreenCount();
    int32_t worlds = LiveSpriteWorldCount();
    int32_t sprites = LiveSpriteCount();
    int32_t loans = host::GenericOutstandingLoans();
    void ExpectSame(const Counts& before) const {
        EXPECT_EQ(handles, before.handles);
        EXPECT_EQ(pointers, before.pointers);
        EXPECT_EQ(offscreens, before.offscreens);
        EXPECT_EQ(worlds, before.worlds);
        EXPECT_EQ(sprites, before.sprites);
        EXPECT_EQ(loans, before.loans);
    }
};

TEST(SpriteFaults, EveryCutOfAKeyFrameAnswersAnErrorAndGivesItsLoanBack) {
    const Bytes whole = WriteKeyFrame(OneImage(), {{1, Shown(1, 1)}, {2, Shown(3, 3)}});
    // The cuts are 1, 8, 15 bytes and so on. The full length is never tried, as that sample would
    // load without an error.
    for (size_t length = 1; length < whole.size(); length += 7) {
        SCOPED_TRACE(length);
        SpriteMovie movie(8, 8, {{Bytes(whole.begin(), whole.begin() + ptrdiff_t(length)), true}});
        const int32_t loans = host::GenericOutstandingLoans();
        {
            SpritePlayer player(movie);
            EXPECT_NE(player.Idle(0), 0);
            // The error must also be kept for the status request, not only returned by the idle.
            uint32_t status = 0;
            player.Send(MediaRequestGetIdleStatus, &status);
            EXPECT_NE(status, 0u);
        }
        EXPECT_EQ(host::GenericOutstandingLoans(), loans);
    }
}

TEST(SpriteFaults, ImageBlocksThatFailTheirSizeChecksAnswerBadImageData) {
    struct Case {
        const char* what;
        Bytes imda;
    } cases[] = {
        {"a block of 15 bytes", ImdaWithDescriptionSize(15, 15)},
        {"a description smaller than 16 bytes", ImdaWithDescriptionSize(12, 40)},
        {"a description larger than its block", ImdaWithDescriptionSize(200, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageEntry e;
        e.imda = c.imda;
        SpriteMovie movie(8, 8, {{WriteKeyFrame({e}, {{1, Shown(0, 0)}}), true}});
        SpritePlayer player(movie);
        EXPECT_EQ(player.Idle(0), -208);
    }
}

// A description of 20 bytes passes the checks; the handler keeps it as a
// whole record with the missing fields 0, so nothing reads past it, and the
// sprite shows nothing (its image has no size).
TEST(SpriteFaults, AShortImageDescriptionIsReadAsAWholeRecordWithZeros) {
    ImageEntry e;
    e.imda = ImdaWithDescriptionSize(20, 32);
    SpriteMovie movie(8, 8, {{WriteKeyFrame({e}, {{1, Shown(0, 0)}}), true}});
    SpritePlayer player(movie);
    EXPECT_EQ(player.Idle(0), 0);
    EXPECT_EQ(FirstDifference(Picture(8, 8, kBlack), player.PortPicture()), "");
}

TEST(SpriteFaults, PlaceholdersOutsideTheImagesOrNamingThemselvesShowNothing) {
    // With two images, 99 is past the end, 2 names the image itself and would lead round in a
    // circle if followed, and -1 and 0 lie below the first index.
    for (int16_t placeholder : {int16_t(99), int16_t(2), int16_t(-1), int16_t(0)}) {
        SCOPED_TRACE(placeholder);
        ImageEntry loaded;
        loaded.imda = EncodeImage(Blocks(2, 2, {kRed}));
        ImageEntry byReference;   // never loaded here
        byReference.id = 2;
        byReference.placeholder = placeholder;
        SpriteMovie movie(8, 8, {{WriteKeyFrame({loaded, byReference}, {{1, Shown(0, 0, 2)}}), true}});
        SpritePlayer player(movie);
        EXPECT_EQ(player.Idle(0), 0);
        EXPECT_EQ(FirstDifference(Picture(8, 8, kBlack), player.PortPicture()), "");
    }
    // A placeholder that is there and loaded is shown instead.
    ImageEntry loaded;
    loaded.imda = EncodeImage(Blocks(2, 2, {kRed}));
    ImageEntry byReference;
    byReference.id = 2;
    // Placeholders count from 1, so this names the loaded red image.
    byReference.placeholder = 1;
    SpriteMovie movie(8, 8, {{WriteKeyFrame({loaded, byReference}, {{1, Shown(0, 0, 2)}}), true}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0), 0);
    EXPECT_EQ(player.PortPicture().At(1, 1), kRed);
}

TEST(SpriteFaults, NamesLongerThanTheirAtomAreCutToWhatIsThere) {
    ImageEntry e;
    e.imda = EncodeImage(Blocks(2, 2, {kRed}));
    // The first byte is the length of the name: it claims 200 characters, but only three follow.
    // The sample must still load and draw.
    e.name = Bytes{200, 'a', 'b', 'c'};
    SpriteMovie movie(8, 8, {{WriteKeyFrame({e}, {{1, Shown(0, 0)}}), true}});
    SpritePlayer player(movie);
    EXPECT_EQ(player.Idle(0), 0);
    EXPECT_EQ(player.PortPicture().At(0, 0), kRed);
}

TEST(SpriteFaults, CompressedSamplesThatAreShortOrClaimTooMuchAnswerErrors) {
    const Bytes good = CompressSample(WriteKeyFrame(OneImage(), {{1, Shown(0, 0)}}));
    Bytes huge = good;
    // The sample begins with its unpacked size, high byte first, so 0x7F in the first byte claims
    // nearly 2 GB.
    huge[0] = 0x7F;
    Bytes garbage = good;
    // The size field and the two bytes of the zlib header stay as they are, so the damage is found
    // only once the stream is being unpacked.
    for (size_t i = 6; i < garbage.size(); ++i) garbage[i] ^= 0x5A;
    Bytes smaller = good;   // a stream that makes more than its header says
    // Only the low byte of the size is lowered, without a borrow, so the low byte must be at least
    // 8 for the claim to get smaller.
    smaller[3] = uint8_t(smaller[3] - 8);
    struct Case {
        const char* what;
        Bytes sample;
    } cases[] = {
        {"three bytes", Bytes{0, 0, 1}},
        {"a declared size of 2 GB", huge},
        {"a broken stream", garbage},
        {"a size below what the stream makes", smaller},
        {"a stream cut short", Bytes(good.begin(), good.end() - 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteMovie movie(8, 8, {{c.sample, true}}, {}, FourCharCode("zlib"));
        SpritePlayer player(movie);
        EXPECT_NE(player.Idle(0), 0);
    }
    // The undamaged sample has to load, which shows that the errors above come from the damage and
    // not from the compressed form itself.
    SpriteMovie movie(8, 8, {{good, true}}, {}, FourCharCode("zlib"));
    SpritePlayer player(movie);
    EXPECT_EQ(player.Idle(0), 0);
    EXPECT_EQ(player.PortPicture().At(0, 0), kRed);
}

TEST(SpriteFaults, ADecompressorThatIsNotThereShowsNothingWithoutError) {
    SpriteMovie movie(8, 8, {{CompressSample(WriteKeyFrame(OneImage(), {{1, Shown(0, 0)}})), true}}, {},
                      FourCharCode("none"));
    const int32_t loans = host::GenericOutstandingLoans();
    SpritePlayer player(movie);
    EXPECT_EQ(player.Idle(0), 0);
    // The player is still open here, so the loan was given back during the idle and not at close.
    EXPECT_EQ(host::GenericOutstandingLoans(), loans);
}

TEST(SpriteFaults, LeavingTheTrackGivesBothLoansBack) {
    SpriteProps move;
    // Only the matrix is set, so image and visibility still come from the key frame.
    move.matrix = Place(4, 4);
    SpriteMovie movie(8, 8, {{WriteKeyFrame(OneImage(), {{1, Shown(0, 0)}}), true}, {WriteOverride({{1, move}}), false}});
    const int32_t loans = host::GenericOutstandingLoans();
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(movie.starts[1]), 0);
    // Going straight to the override sample also loads the key frame it builds on, hence two
    // loans.
    EXPECT_EQ(host::GenericOutstandingLoans(), loans + 2);
    ASSERT_EQ(player.Idle(-1), 0);
    EXPECT_EQ(host::GenericOutstandingLoans(), loans);
    // Coming back lends them again and shows the same picture.
    player.ClearPort(kBlack);
    ASSERT_EQ(player.Idle(movie.starts[1]), 0);
    EXPECT_EQ(player.PortPicture().At(4, 4), kRed);
    EXPECT_EQ(host::GenericOutstandingLoans(), loans + 2);
}

TEST(SpriteFaults, ARefusedLoanIsTriedAgainAfterTheOneHeldIsGivenBack) {
    SpriteProps a, b;
    a.matrix = Place(2, 2);
    b.matrix = Place(5, 5);
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(OneImage(), {{1, Shown(0, 0)}}), true},
                       {WriteOverride({{1, a}}), false},
                       {WriteOverride({{1, b}}), false}});
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(movie.starts[1]), 0);
    // One refusal: the override sample held is given back and the second
    // try succeeds.
    host::SetGenericRefuseNextLoans(1);
    // The port is cleared so that the red pixel can come only from the idle below and not from an
    // earlier drawing.
    player.ClearPort(kBlack);
    EXPECT_EQ(player.Idle(movie.starts[2]), 0);
    EXPECT_EQ(player.PortPicture().At(5, 5), kRed);
    // Refused twice: the base's error is the answer.
    host::SetGenericRefuseNextLoans(2);
    EXPECT_NE(player.Idle(movie.starts[1]), 0);
    host::SetGenericRefuseNextLoans(0);
}

TEST(SpriteFaults, FailedAllocationsAtInitialiseAreAnsweredAndNeverUsed) {
    SpriteMovie movie(8, 8, {{WriteKeyFrame(OneImage(), {{1, Shown(0, 0)}}), true}});
    bool sawFailure = false;
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        // The failure is armed before the player is made and lifted right after, so it can strike
        // only while the player opens and initialises. The idle further down has all its memory.
        host::FailNthAllocation(n);
        SpritePlayer player(movie);
        host::ClearAllocationFailures();
        // If opening itself failed there is no initialise result to look at.
        if (player.openResult != 0) continue;
        if (player.initResult == -108) {
            sawFailure = true;
            continue;
        }
        EXPECT_EQ(player.initResult, 0);
        player.Idle(0);
    }
    // Without this the test would also pass if none of the 40 failures had hit initialise.
    EXPECT_TRUE(sawFailure);
}

TEST(SpriteFaults, SwappingADescriptionStaysInsideTheHandle) {
    // No SpritePlayer is made in this test, so the library is loaded here before the component is
    // opened.
    LoadLibrary();
    ComponentInstance h = ComponentInstance::None;
    ASSERT_EQ(ComponentOpenDefaultOut(kMediaHandlerType, kSpriteMediaType, &h), 0);
    Bytes bytes(20, 0);
    const uint32_t claimed = 1000;   // more than the handle holds
    std::memcpy(bytes.data(), &claimed, 4);
    bytes[16] = 1, bytes[17] = 2, bytes[18] = 3, bytes[19] = 4;
    Handle d = nullptr;
    HandleFromBytes(bytes.data(), &d, 20);
    EXPECT_EQ(ComponentSendRequest(h, MediaRequestSwapDescription, d), 0);
    EXPECT_EQ(HandleGetSize(d), 20);
    // The word at 16 was 1, 2, 3, 4 and is now 4, 3, 2, 1. It is the last one in the handle, so
    // the claimed 1000 must not lead the swap any further.
    EXPECT_EQ((*d)[16], 4);
    EXPECT_EQ((*d)[19], 1);
    // A size field of 20 holds the word at 16 but not those at 20 and 24.
    Bytes big(28, 0);
    const uint32_t twenty = 20;
    std::memcpy(big.data(), &twenty, 4);
    big[20] = 9;
    Handle e = nullptr;
    HandleFromBytes(big.data(), &e, 28);
    EXPECT_EQ(ComponentSendRequest(h, MediaRequestSwapDescription, e), 0);
    // The handle is long enough here, but the size field ends at 20. A swap of that word would
    // have moved the 9 to byte 23. The swap thus stops at the size field or the end of the handle,
    // whichever comes first.
    EXPECT_EQ((*e)[20], 9);
    HandleFree(d);
    HandleFree(e);
    ComponentClose(h);
}

TEST(SpriteFaults, NothingLeaksAcrossRebuildsAndClose) {
    SpriteProps move;
    move.matrix = Place(4, 4);
    Settings settings;
    settings.sampleFormat = 4;
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(OneImage(), {{1, Shown(0, 0)}, {2, Shown(3, 0)}}), true},
                       {WriteOverride({{1, move}}), false},
                       {WriteKeyFrame(OneImage(), {{1, Shown(6, 6)}}), true}},
                      settings);
    // Taken after the movie is made, so what the movie itself owns is in both measurements.
    const Counts before;
    {
        SpritePlayer player(movie);
        // The times go forward and back, so samples are left and entered again. Each round also
        // forces a rebuild, changes the size, adds a sprite and sets the destination, since each
        // of these may replace things the handler owns.
        for (TimeValue t : {0, 10, 20, 10, 0, 25, 5}) {
            ASSERT_EQ(player.Idle(t), 0);
            player.Send(MediaRequestPropertiesChanged);
            ASSERT_EQ(player.Idle(t + 1), 0);
            player.Send(MediaRequestSetSize, Fixed(10 << 16), Fixed(9 << 16));
            NewSpriteRecord added{};
            MatrixSetIdentity(&added.matrix);
            added.imageIndex = 1;
            added.visible = 1;
            player.Send(SpriteRequestAddSprite, &added);
            ASSERT_EQ(player.Idle(t + 2), 0);
            player.Send(MediaRequestSetDestination, player.port, uint32_t(0));
        }
        ASSERT_EQ(player.Idle(-1), 0);
        // The track is entered once more so that the player is destroyed while it holds samples,
        // not after it has given them back.
        ASSERT_EQ(player.Idle(12), 0);
    }
    Counts().ExpectSame(before);
}

}  // namespace
