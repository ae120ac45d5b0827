// The settings a page's first embed element gives the movie it opens: each
// attribute's item, flag property or volume, as the movie has them after
// the import, driven through the importer's own entry point.
#include <gtest/gtest.h>

#include <optional>

#include "host/memory_hooks.h"
#include "host/movie_hooks.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "tests/embed/embed_test_support.h"

namespace {

using namespace embedtest;
using Bytes8 = std::vector<uint8_t>;

// Each test imports a small page that embeds a real audio file and then inspects the target movie.
// Around every test the fixture also compares the host's live handle, pointer and data object
// counts, so a test has to free every handle it allocates or is given, or TearDown fails.
class EmbedSettings : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibrary();
        RegisterProbeImporter();
        // The tone is copied beside the page because the page names it by the relative address
        // "tone.mp3".
        movieFile_ = dir_.CopySample("tone-22k-mono-mpeg2.mp3", "tone.mp3");
        // The counts are taken after the library and the probe are registered, whose allocations
        // may stay for the whole process, and before the importer opens, so that what the open
        // instance holds must be gone again at the end.
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
        objects_ = host::LiveDataObjectCount();
        importer_.emplace();
    }
    void TearDown() override {
        // The importer is closed here and not by the member's destructor, which would run only
        // after TearDown had compared the counts. Movies owned by the test body are already gone
        // by now.
        importer_.reset();
        // Every import leaves as many handles, blocks and objects as it found.
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
        EXPECT_EQ(host::LiveDataObjectCount(), objects_);
    }
    // Imports a page whose embed element names the bundled tone and carries
    // the attributes, into the movie.
    Outcome ImportPage(const std::string& attributes, Movie movie, uint32_t inFlags = 0) {
        // The attributes follow src inside the tag, so a test can't replace the movie by passing a
        // second src: the first one counts.
        const std::string page = dir_.Write("page.html", "<html><body><embed src=\"tone.mp3\" " + attributes +
                                                             "></body></html>");
        return ImportFile(importer_->instance(), page, movie, inFlags);
    }

    TempDir dir_;
    std::string movieFile_;
    std::optional<Importer> importer_;
    int handles_ = 0, pointers_ = 0, objects_ = 0;
};

const OSType kPlay = FourCharCode("play");
const OSType kCtyp = FourCharCode("ctyp");
const OSType kPtv = FourCharCode("ptv ");
const OSType kLoop = FourCharCode("LOOP");
const OSType kPlug = FourCharCode("plug");
const OSType kVolu = FourCharCode("volu");

TEST_F(EmbedSettings, OpensTheNamedMovieIntoTheTargetMovie) {
    OwnedMovie movie;
    const Outcome o = ImportPage("", movie.get());
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.outFlags, 0u);
    ASSERT_EQ(MovieCountTracks(movie.get()), 1);
    // 2.06 s at 600 units a second is about 1236, so the bound leaves room for rounding while
    // still showing that the whole tone was imported.
    EXPECT_GT(MovieGetDuration(movie.get()), 1200);   // the 2.06 s tone at scale 600
    // Although the import adds a track and settings, it must leave the movie marked as unchanged.
    EXPECT_FALSE(MovieHasChanged(movie.get()));
    // Relative references of the movie resolve against the page.
    Handle base = nullptr;
    OSType type = 0;
    // The handle that comes back belongs to the caller, hence the HandleFree at the end.
    ASSERT_EQ(MovieGetBaseDataRef(movie.get(), &base, &type), 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(type, kDataRefAlias);
    EXPECT_STREQ(reinterpret_cast<const char*>(*base), (dir_.path() + "/page.html").c_str());
    HandleFree(base);
}

// Only the exact text "true" gives 1. Any other value, and an attribute with no value, still adds
// the item, with 0 in it, so the item is present either way.
TEST_F(EmbedSettings, ByteItemsOfTrueAndOtherValues) {
    struct Case {
        const char* attributes;
        OSType type;
        Bytes8 bytes;
    } cases[] = {
        {"autoplay=\"true\"", kPlay, {1}},
        {"autoplay=\"yes\"", kPlay, {0}},
        {"autoplay=\"TRUE\"", kPlay, {0}},   // values compare exactly
        {"playeveryframe='true'", FourCharCode("AllF"), {1}},
        {"playeveryframe=false", FourCharCode("AllF"), {0}},
        {"quitwhendone=true", FourCharCode("aqui"), {1}},
        {"quitwhendone", FourCharCode("aqui"), {0}},   // an attribute without a value
    };
    for (const Case& c : cases) {
        OwnedMovie movie;
        ASSERT_EQ(ImportPage(c.attributes, movie.get()).result, 0) << c.attributes;
        // The whole list is compared, so this also checks that exactly one item of the type was
        // added and that it is one byte long.
        EXPECT_EQ(Items(movie.get(), c.type), std::vector<Bytes8>{c.bytes}) << c.attributes;
    }
}

// The number is read with leading space, a sign and trailing text allowed, and text without digits
// counts as 0. It is limited to 0 to 100 and then scaled by 255/100: "40%" gives 102, " 75" gives
// 191.25 and so 191, "-3" gives 0 and "150" gives 255.
TEST_F(EmbedSettings, VolumeIsLimitedToAHundredAndScaledTo255) {
    struct Case {
        const char* value;
        int volume;
    } cases[] = {
        {"150", 255}, {"-3", 0}, {"100", 255}, {"0", 0}, {"abc", 0}, {" 75", 191}, {"+20", 51}, {"40%", 102},
        {"99999999999999", 255},
    };
    for (const Case& c : cases) {
        OwnedMovie movie;
        ASSERT_EQ(ImportPage(std::string("volume=\"") + c.value + "\"", movie.get()).result, 0) << c.value;
        EXPECT_EQ(MovieGetVolume(movie.get()), c.volume) << c.value;
        // Both the current and the preferred volume must change, since the movie keeps the two
        // separately.
        EXPECT_EQ(MovieGetPreferredVolume(movie.get()), c.volume) << c.value;
        // The volume is set, not added as an item.
        EXPECT_TRUE(Items(movie.get(), kVolu).empty()) << c.value;
    }
    OwnedMovie half;
    ASSERT_EQ(ImportPage("volume=50", half.get()).result, 0);
    // The two constants are 255 and 100 in 16.16 fixed point. 50 * 255 / 100 is 127.5, which
    // rounds up to 128; cutting it off would give 127.
    EXPECT_EQ(MovieGetVolume(half.get()), FixedMultiplyDivide(50, 0x00FF0000, 0x00640000));
    EXPECT_EQ(MovieGetVolume(half.get()), 128);
}

// The item is eight bytes with the mode in the second and a constant 1 in the last. A value that
// isn't recognised, such as "Double" with a capital, still writes the item with mode 0.
TEST_F(EmbedSettings, FullscreenModes) {
    struct Case {
        const char* value;
        uint8_t mode;
    } cases[] = {{"double", 1}, {"half", 2}, {"full", 3}, {"current", 4}, {"normal", 0}, {"Double", 0}};
    for (const Case& c : cases) {
        OwnedMovie movie;
        ASSERT_EQ(ImportPage(std::string("fullscreen=") + c.value, movie.get()).result, 0);
        EXPECT_EQ(Items(movie.get(), kPtv), (std::vector<Bytes8>{{0, c.mode, 0, 0, 0, 0, 0, 1}})) << c.value;
    }
}

TEST_F(EmbedSettings, ControllerFalseThenAnotherValueLeavesNoControllerType) {
    OwnedMovie none;
    ASSERT_EQ(ImportPage("controller=false", none.get()).result, 0);
    EXPECT_EQ(Items(none.get(), kCtyp), (std::vector<Bytes8>{{'n', 'o', 'n', 'e'}}));
    OwnedMovie back;
    // Attributes apply in the order they are written: "false" adds the 'none' item and the later
    // "true" takes it away again. The autoplay between them shows that only the controller item is
    // removed.
    ASSERT_EQ(ImportPage("controller=false autoplay=true controller=\"true\"", back.get()).result, 0);
    EXPECT_TRUE(Items(back.get(), kCtyp).empty());
    EXPECT_EQ(Items(back.get(), kPlay), std::vector<Bytes8>{{1}});
    // Names compare exactly: CONTROLLER is not controller.
    OwnedMovie kept;
    ASSERT_EQ(ImportPage("controller=\"false\" CONTROLLER=x", kept.get()).result, 0);
    EXPECT_EQ(Items(kept.get(), kCtyp).size(), 1u);
}

// The movie starts with two loop items and must end with one: all old items go before the new one
// is added. The new item is a four-byte big-endian number, 0 for "true" and 1 for "palindrome".
TEST_F(EmbedSettings, LoopTrueAndPalindromeReplaceTheMovieLoopItems) {
    for (const auto& [value, expected] : {std::pair{"true", 0}, std::pair{"palindrome", 1}}) {
        OwnedMovie movie;
        // The old value 7 is neither of the expected ones, so an item that survived the import
        // would show up in the comparison.
        const uint8_t old[4] = {0, 0, 0, 7};
        ASSERT_EQ(UserDataSetItem(MovieGetUserData(movie.get()), old, 4, kLoop, 1), 0);
        ASSERT_EQ(UserDataSetItem(MovieGetUserData(movie.get()), old, 4, kLoop, 2), 0);
        ASSERT_EQ(ImportPage(std::string("loop=") + value, movie.get()).result, 0);
        EXPECT_EQ(Items(movie.get(), kLoop), (std::vector<Bytes8>{{0, 0, 0, static_cast<uint8_t>(expected)}}));
    }
}

TEST_F(EmbedSettings, LoopOfAnotherValueLeavesTheMovieLoopItemsAsTheyWere) {
    // As the importer is written: a "loop" of another value removes nothing,
    // so a movie that loops goes on looping.
    OwnedMovie movie;
    const uint8_t old[4] = {0, 0, 0, 0};
    ASSERT_EQ(UserDataSetItem(MovieGetUserData(movie.get()), old, 4, kLoop, 1), 0);
    ASSERT_EQ(ImportPage("loop=false", movie.get()).result, 0);
    EXPECT_EQ(Items(movie.get(), kLoop), (std::vector<Bytes8>{{0, 0, 0, 0}}));
}

TEST_F(EmbedSettings, KioskModeSetsTheNoSaveFlagProperty) {
    OwnedMovie kiosk;
    ASSERT_EQ(ImportPage("kioskmode=true", kiosk.get()).result, 0);
    // The setting reaches the movie as a flag property, which the host logs as pairs of type and
    // value, and not as user data. With "false" no call is made at all, so the log stays empty.
    EXPECT_EQ(host::MovieFlagLog(kiosk.get()), (std::vector<std::pair<OSType, int32_t>>{{FourCharCode("nsav"), 1}}));
    EXPECT_TRUE(Items(kiosk.get(), FourCharCode("nsav")).empty());
    OwnedMovie other;
    ASSERT_EQ(ImportPage("kioskmode=false", other.get()).result, 0);
    EXPECT_TRUE(host::MovieFlagLog(other.get()).empty());
}

// An attribute becomes the text name=value and replaces the first item that begins with the same
// "name=", in its old position. So item 2 changes, "moviename=Older" stays at 3, and movieid,
// which matches nothing, is appended as item 4.
TEST_F(EmbedSettings, PluginItemsReplaceTheMovieItemsWithTheirPrefix) {
    OwnedMovie movie;
    const UserData data = MovieGetUserData(movie.get());
    for (const std::string text : {"other=1", "moviename=Old", "moviename=Older"}) {
        // User data indices start at 1, so the count plus 1 appends behind the items already
        // there.
        ASSERT_EQ(UserDataSetItem(data, text.data(), static_cast<Size>(text.size()), kPlug,
                                  UserDataCountType(data, kPlug) + 1),
                  0);
    }
    ASSERT_EQ(ImportPage("moviename=\"New name\" movieid=7", movie.get()).result, 0);
    EXPECT_EQ(ItemText(movie.get(), kPlug, 1), "other=1");
    EXPECT_EQ(ItemText(movie.get(), kPlug, 2), "moviename=New name");
    EXPECT_EQ(ItemText(movie.get(), kPlug, 3), "moviename=Older");
    EXPECT_EQ(ItemText(movie.get(), kPlug, 4), "movieid=7");
    EXPECT_EQ(Items(movie.get(), kPlug).size(), 4u);
}

TEST_F(EmbedSettings, LinksAreResolvedAgainstThePageWithoutTerminator) {
    OwnedMovie movie;
    ASSERT_EQ(ImportPage("href=\"../next.html?x=1&amp;y=2#top\" vknextfoo=\"more/page2.html\" VKNEXTbar=\"no.html\" "
                         "vknext=\"/abs.html\"",
                         movie.get())
                  .result,
              0);
    const std::string dir = dir_.path();
    // The page lies directly in the test's directory, so "../" leads to that directory's parent.
    const std::string parent = dir.substr(0, dir.rfind('/'));
    // The item is the URL's characters alone: no 0 byte after them.
    EXPECT_EQ(Items(movie.get(), FourCharCode("href")),
              std::vector<Bytes8>{Bytes("file://" + parent + "/next.html?x=1&y=2#top")});
    // Of several items of one type the movie gets the first (VKNEXTbar,
    // not beginning with "vknext" as written, makes none).
    EXPECT_EQ(Items(movie.get(), FourCharCode("next")),
              std::vector<Bytes8>{Bytes("file://" + dir + "/more/page2.html")});
    // A movie of its own is needed for this link, because in the page above vknextfoo came first
    // and hid it.
    OwnedMovie absolute;
    ASSERT_EQ(ImportPage("vknext=\"/abs.html\"", absolute.get()).result, 0);
    EXPECT_EQ(Items(absolute.get(), FourCharCode("next")), std::vector<Bytes8>{Bytes("file:///abs.html")});
    OwnedMovie fragment;
    ASSERT_EQ(ImportPage("href=\"#chapter2\" vknext=\"\"", fragment.get()).result, 0);
    // A link that is only a fragment isn't joined with the page's address.
    EXPECT_EQ(Items(fragment.get(), FourCharCode("href")), std::vector<Bytes8>{Bytes("#chapter2")});
    EXPECT_TRUE(Items(fragment.get(), FourCharCode("next")).empty());   // an empty value names nothing
}

// The four request attributes are strung together in page order as name="value" with a space after
// each, the last included. Other attributes, like other=o, are left out.
TEST_F(EmbedSettings, RequestAttributesBecomeTheFetchTextAsWritten) {
    OwnedMovie movie;
    // Names compare without regard to case and keep their spelling; values
    // go in as they are, quotes included (the text is not escaped).
    ASSERT_EQ(ImportPage("REQUEST=\"a b\" machineinfokey=k CallbackUrl='http://x/?q=\"1\"' statuskey=s other=o",
                         movie.get())
                  .result,
              0);
    // The property is delivered into a handle the caller provides, so an empty one is enough to
    // start with.
    Handle text = HandleAlloc(0);
    ASSERT_EQ(MoviePropertyGet(movie.get(), kMoviePropertyClassKeys, kMoviePropertyFetchText, text), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(*text), static_cast<size_t>(HandleGetSize(text))),
              "REQUEST=\"a b\" machineinfokey=\"k\" CallbackUrl=\"http://x/?q=\"1\"\" statuskey=\"s\" ");
    HandleFree(text);
    OwnedMovie none;
    ASSERT_EQ(ImportPage("autoplay=true", none.get()).result, 0);
    Handle absent = HandleAlloc(0);
    // Without any request attribute the property isn't set at all, which differs from being set to
    // an empty text.
    EXPECT_EQ(MoviePropertyGet(none.get(), kMoviePropertyClassKeys, kMoviePropertyFetchText, absent),
              ErrUnknownProperty);
    HandleFree(absent);
}

TEST_F(EmbedSettings, UnknownAttributesAndElementsAreIgnored) {
    OwnedMovie movie;
    ASSERT_EQ(ImportPage("width=320 height=240 pluginspage=\"http://x/\" bgcolor=#000", movie.get()).result, 0);
    // Asking for the type after 0 gives the first type in the list, so an answer of 0 means that
    // the movie has no user data items of any type.
    EXPECT_EQ(UserDataNextType(MovieGetUserData(movie.get()), 0), OSType{0});
}

}  // namespace
