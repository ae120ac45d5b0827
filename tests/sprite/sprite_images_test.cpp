// Sprite images named by data references and loaded through a data handler
// and the library's BMP graphics importer, shared images added and removed
// through the interface, and the image requests. BMP files are written by
// ImageMagick, whose reading of them is the independent oracle beside the
// library's own importer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/component_registry.h"
#include "host/movie_hooks.h"
#include "media/sprite/sprite_requests.h"
#include "platform/data_handlers.h"
#include "platform/graphics_import.h"
#include "platform/memory.h"
#include "tests/sprite/sprite_images_support.h"
#include "tests/support/outside_tools.h"

namespace {

using namespace sprite_test;

// kBlack is the port's background, so a black area means that nothing was drawn there.
constexpr Rgba8 kBlack{0, 0, 0, 255}, kGreen{16, 200, 16, 255};
constexpr ComponentResult ErrBadImageIndex = -2068, ErrNoSharedImages = -2104;

// The image index counts from 1 and may name an image that does not exist yet, as the shared image
// tests do.
SpriteProps Shown(int x, int y, int16_t image) {
    SpriteProps p;
    p.matrix = Place(x, y);
    p.visible = 1;
    p.imageIndex = image;
    return p;
}

// The URL is a bare file name in these tests, looked up beside the movie's base file, so SetBase
// has to come before the player loads anything.
ImageEntry ByReference(const std::string& url, uint32_t id = 1) {
    ImageEntry e;
    e.reference = UrlReference(url);
    e.id = id;
    return e;
}

// The image is a solid 3x3 block carried in the key frame itself, so it shows without any loading.
ImageEntry Embedded(Rgba8 colour, uint32_t id) {
    ImageEntry e;
    e.imda = EncodeImage(Blocks(3, 3, {colour}));
    e.id = id;
    return e;
}

// The picture of the port at the rectangle.
Picture Cut(const Picture& p, int x, int y, int w, int h) {
    // The offsets are not clamped: the rectangle must lie inside the source picture.
    Picture out(w, h, {});
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.At(i, j) = p.At(x + i, y + j);
    return out;
}

// Alpha is not compared, and a picture without pixels passes.
bool AllOf(const Picture& p, Rgba8 c) {
    for (const Rgba8& q : p.px) {
        if (q.r != c.r || q.g != c.g || q.b != c.b) return false;
    }
    return true;
}

// Plays until the loads are done: each idle gives the data handlers time once.
void IdleUntilLoaded(SpritePlayer& player, TimeValue time, int idles = 4) {
    // The number of idles is fixed; nothing checks here that the loads finished, so the callers
    // verify the outcome. A failed ASSERT ends this helper but not the calling test.
    for (int i = 0; i < idles; ++i) ASSERT_EQ(player.Idle(time, 0x08), 0);
}

// ---- Images by reference draw what the importer draws -------------------------------

struct ByReferenceCase {
    const char* name;
    const char* bmpType;   // what ImageMagick writes
    OSType baseType;       // 'alis': sizes with completions; 'url ': sizes asked directly
};

class ImagesByReference : public testing::TestWithParam<ByReferenceCase> {};

// The file is read by two independent readers first, and only then does the sprite world draw it,
// so a failure tells whether the file or the sprite path is at fault.
TEST_P(ImagesByReference, DrawWhatTheImporterAndAnIndependentReaderDraw) {
    VMK_REQUIRE_TOOL("convert");
    const ByReferenceCase& c = GetParam();
    TempDir dir;
    // The odd width matters: a BMP pads its rows to four bytes, so 7 pixels of 3 bytes take 24
    // bytes and not 21, and a wrong row length would skew the picture. Its 35 colours fit a
    // palette of 256, so the palette form loses nothing.
    const Picture source = TestPattern(7, 5);
    const std::string bmp = dir.Path("pattern.bmp");
    ASSERT_TRUE(WriteBmpWithMagick(source, c.bmpType, bmp));
    const Picture magick = ReadWithMagick(bmp, 7, 5);
    const Picture imported = DrawWithImporter(bmp);
    ASSERT_EQ(FirstDifference(magick, imported), "") << "the importer and ImageMagick disagree on the file";

    // The same bytes serve as the movie's sample and as the contents of the base file.
    const Bytes key = WriteKeyFrame({ByReference("pattern.bmp")}, {{1, {Shown(3, 2, 1)}}});
    SpriteMovie movie(16, 12, {{key, true}});
    ASSERT_TRUE(SetBase(movie, dir.Path("movie.atoms"), key, c.baseType));
    SpritePlayer player(movie);
    ASSERT_EQ(player.initResult, 0);
    // With a URL base nothing is asserted about this first idle, because the size is asked
    // directly and the image may already be there.
    ASSERT_EQ(player.Idle(0, 0x08), 0);
    if (c.baseType == kDataRefAlias) {
        // The size comes with a completion at the idle's give-time: nothing
        // is drawn at the first idle.
        EXPECT_TRUE(AllOf(Cut(player.PortPicture(), 3, 2, 7, 5), kBlack)) << Describe(player.PortPicture());
    }
    // The sprite at (3, 2) covers columns 3 to 9 and rows 2 to 6, which is the area cut out below.
    IdleUntilLoaded(player, 0);
    const Picture port = player.PortPicture();
    EXPECT_EQ(FirstDifference(imported, Cut(port, 3, 2, 7, 5)), "") << Describe(port);
    EXPECT_EQ(FirstDifference(magick, Cut(port, 3, 2, 7, 5)), "");
    // Outside the image the background stays.
    EXPECT_TRUE(AllOf(Cut(port, 0, 0, 16, 2), kBlack));
    // The image's description is the importer's.
    Handle description = HandleAlloc(0);
    ASSERT_EQ(player.Send(SpriteRequestCopyImageDescription, int16_t(1), description), 0);
    ASSERT_GE(HandleGetSize(description), Size(kImageFormatRecordSize));
    const auto* record = reinterpret_cast<const ImageFormatRecord*>(*description);
    EXPECT_EQ(record->width, 7);
    EXPECT_EQ(record->height, 5);
    HandleFree(description);
}

// Two BMP types by two base types; the names become the suffixes of the test names.
INSTANTIATE_TEST_SUITE_P(Files, ImagesByReference,
                         testing::Values(ByReferenceCase{"TrueColourAsyncSize", "TrueColor", kDataRefAlias},
                                         ByReferenceCase{"TrueColourSizeAskedDirectly", "TrueColor", kDataRefUrl},
                                         ByReferenceCase{"PaletteAsyncSize", "Palette", kDataRefAlias},
                                         ByReferenceCase{"PaletteSizeAskedDirectly", "Palette", kDataRefUrl}),
                         [](const testing::TestParamInfo<ByReferenceCase>& info) { return info.param.name; });

TEST(ImagesByReferenceLoading, APlaceholderShowsUntilTheImageArrives) {
    VMK_REQUIRE_TOOL("convert");
    TempDir dir;
    // The picture is as large as the green placeholder, so when it arrives it must cover the
    // placeholder completely and no green may remain.
    const Picture source = TestPattern(3, 3);
    ASSERT_TRUE(WriteBmpWithMagick(source, "TrueColor", dir.Path("late.bmp")));
    ImageEntry late = ByReference("late.bmp", 2);
    late.placeholder = 1;
    const Bytes key = WriteKeyFrame({Embedded(kGreen, 1), late}, {{1, {Shown(0, 0, 2)}}});
    SpriteMovie movie(8, 8, {{key, true}});
    // The alias base makes the size arrive with a completion, which leaves the first idle without
    // the image. That is the moment in which the placeholder can be seen.
    ASSERT_TRUE(SetBase(movie, dir.Path("movie.atoms"), key, kDataRefAlias));
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0, 0x08), 0);
    EXPECT_TRUE(AllOf(Cut(player.PortPicture(), 0, 0, 3, 3), kGreen)) << Describe(player.PortPicture());
    IdleUntilLoaded(player, 0);
    EXPECT_EQ(FirstDifference(source, Cut(player.PortPicture(), 0, 0, 3, 3)), "");
    int16_t index = -1;
    // The sprite still reports image 2: the placeholder stood in for the drawing and did not
    // replace the sprite's own index.
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, 1u, 100u, static_cast<void*>(&index)), 0);
    EXPECT_EQ(index, 2);
}

// References that name nothing loadable, and data that is not what it
// claims, leave the image not loaded (a BMP cut short loads what it holds,
// as the importer draws it); the other images still show.
struct BrokenCase {
    const char* name;
    Bytes reference;
    OSType type;
    // What is put at broken.bmp before the movie is made; with None the file does not exist.
    enum { None, Truncated, Huge, NotAnImage } file;
    // True for the truncated file alone, whose image still gets a description.
    bool loads = false;
};

class BrokenReferences : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenReferences, LeaveTheImageNotLoaded) {
    VMK_REQUIRE_TOOL("convert");
    const BrokenCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.Path("broken.bmp");
    // A handle of this process that holds a picture the importer takes.
    Handle picture = nullptr;
    ASSERT_TRUE(WriteBmpWithMagick(TestPattern(2, 2), "TrueColor", dir.Path("memory.bmp")));
    {
        // The inner block closes the stream once the bytes are in the string.
        std::ifstream in(dir.Path("memory.bmp"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(HandleFromBytes(bytes.data(), &picture, Size(bytes.size())), 0);
    }
    Bytes reference = c.reference;
    // The reference becomes the raw bytes of the handle variable, one pointer long. Its value
    // exists only at run time, so the table holds an empty reference for this case. As the handle
    // is live and holds a good picture, a refusal can only come from the reference type.
    if (c.type == kDataRefHandle) reference.assign(reinterpret_cast<uint8_t*>(&picture), reinterpret_cast<uint8_t*>(&picture + 1));
    if (c.file == BrokenCase::Truncated) {
        ASSERT_TRUE(WriteBmpWithMagick(TestPattern(9, 9), "TrueColor", file));
        // A BMP of this kind has 14 + 40 bytes of headers, so 60 bytes leave 6, which is two
        // 24-bit pixels out of 81.
        ASSERT_EQ(truncate(file.c_str(), 60), 0);   // the headers, a few pixels
    } else if (c.file == BrokenCase::Huge) {
        // Sparse: a size no image by reference may have.
        std::ofstream(file).put('B');
        // 100 << 20 is 104857600 bytes. Extending the one-byte file by truncate sets the length
        // without writing the data.
        ASSERT_EQ(truncate(file.c_str(), off_t{100} << 20), 0);
    } else if (c.file == BrokenCase::NotAnImage) {
        std::ofstream(file) << "not a picture at all";
    }
    ImageEntry broken;
    broken.reference = reference;
    broken.referenceType = c.type;
    broken.id = 2;
    // Sprite 1 shows the embedded image and sprite 2, at column 4, the broken one, so a failure
    // that spreads to its neighbour is visible.
    const Bytes key = WriteKeyFrame({Embedded(kGreen, 1), broken}, {{1, {Shown(0, 0, 1)}}, {2, {Shown(4, 0, 2)}}});
    SpriteMovie movie(8, 4, {{key, true}});
    ASSERT_TRUE(SetBase(movie, dir.Path("movie.atoms"), key, kDataRefAlias));
    SpritePlayer player(movie);
    IdleUntilLoaded(player, 0, 5);
    const Picture port = player.PortPicture();
    EXPECT_TRUE(AllOf(Cut(port, 0, 0, 3, 3), kGreen)) << Describe(port);
    Handle description = HandleAlloc(0);
    // An image that did not load has no description, and its index is answered as if it were not
    // there.
    EXPECT_EQ(player.Send(SpriteRequestCopyImageDescription, int16_t(2), description), c.loads ? 0 : ErrBadImageIndex);
    HandleFree(description);
    if (!c.loads) {
        EXPECT_TRUE(AllOf(Cut(port, 4, 0, 4, 4), kBlack)) << Describe(port);
    }
    HandleFree(picture);
}

// The unknown type is paired with a file that does load under a URL reference, as the truncated
// case shows, so the type alone causes the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenReferences,
    testing::Values(BrokenCase{"MissingFile", UrlReference("absent.bmp"), kDataRefUrl, BrokenCase::None},
                    BrokenCase{"TextWithoutTerminator", Bytes{'b', 'r', 'o'}, kDataRefUrl, BrokenCase::None},
                    BrokenCase{"EmptyReference", Bytes{}, kDataRefUrl, BrokenCase::None},
                    BrokenCase{"UnknownType", UrlReference("broken.bmp"), FourCharCode("zzzz"), BrokenCase::Truncated},
                    BrokenCase{"TruncatedBmp", UrlReference("broken.bmp"), kDataRefUrl, BrokenCase::Truncated, true},
                    BrokenCase{"OversizedFile", UrlReference("broken.bmp"), kDataRefUrl, BrokenCase::Huge},
                    BrokenCase{"NotAnImage", UrlReference("broken.bmp"), kDataRefUrl, BrokenCase::NotAnImage},
                    // A sample may not name memory: the handle is a live one holding a picture.
                    BrokenCase{"HandleNamedByASample", Bytes{}, kDataRefHandle, BrokenCase::None}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// An importer whose word on where the pixels lie reaches past the data read
// is not believed.
TEST(ImagesByReferenceLoading, AnImportersLocationBeyondTheDataIsRefused) {
    TempDir dir;
    // The temporary stream closes at the end of the statement, so the 4 + 60 = 64 bytes are on
    // disk before anything reads them.
    std::ofstream(dir.Path("liar.img")) << "LIAR" << std::string(60, 'x');
    // The claimed pixels run from 8 to 4104 in data of 64 bytes. The importer is declared before
    // the movie and the player, so it stays registered until both are gone.
    FakeImporter liar("LIAR", /*offset*/ 8, /*size*/ 4096);
    const Bytes key = WriteKeyFrame({Embedded(kGreen, 1), ByReference("liar.img", 2)},
                                    {{1, {Shown(0, 0, 1)}}, {2, {Shown(4, 0, 2)}}});
    SpriteMovie movie(8, 4, {{key, true}});
    ASSERT_TRUE(SetBase(movie, dir.Path("movie.atoms"), key, kDataRefAlias));
    SpritePlayer player(movie);
    IdleUntilLoaded(player, 0);
    // Shows that loading got as far as asking for the location; without this the refusal below
    // could have an earlier cause.
    EXPECT_GE(liar.Locations(), 1);
    Handle description = HandleAlloc(0);
    EXPECT_EQ(player.Send(SpriteRequestCopyImageDescription, int16_t(2), description), ErrBadImageIndex);
    HandleFree(description);
    EXPECT_TRUE(AllOf(Cut(player.PortPicture(), 0, 0, 3, 3), kGreen));
}

// ---- Shared images -----------------------------------------------------------------------

class SharedImages : public testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::ToolAvailable("convert")) {
            VMK_REQUIRE_TOOL("convert");
        }
        // A 2x2 yellow picture, in a colour that the embedded images do not use, so yellow in the
        // port can only be the shared image.
        ASSERT_TRUE(WriteBmpWithMagick(Blocks(2, 2, {Rgba8{250, 250, 0, 255}}), "TrueColor", dir.Path("shared.bmp")));
        reference = UrlReference("shared.bmp");
        ASSERT_EQ(HandleFromBytes(reference.data(), &ref, Size(reference.size())), 0);
    }
    // Adding a shared image does not hand the reference over: one test adds with the same handle
    // twice, and the fixture frees it here.
    void TearDown() override { HandleFree(ref); }
    // An ID of 0 leaves the choice of the ID to the player.
    ComponentResult Add(SpritePlayer& p, uint32_t id) { return p.Send(SpriteRequestAddSharedImage, ref, kDataRefUrl, id); }
    // Starts from -1, which is no count, so an answer that was not written shows.
    static int16_t Count(SpritePlayer& p) {
        int16_t n = -1;
        EXPECT_EQ(p.Send(SpriteRequestImageCount, &n), 0);
        return n;
    }
    static uint32_t Group(SpritePlayer& p, int16_t index) {
        uint32_t group = 0;
        EXPECT_EQ(p.Send(SpriteRequestImageInfo, index, kSpriteImageGroup, static_cast<void*>(&group)), 0);
        return group;
    }
    TempDir dir;
    Bytes reference;
    Handle ref = nullptr;
    const Rgba8 kYellow{250, 250, 0, 255};
};

TEST_F(SharedImages, AddedWithoutAWorldShowAfterTheBuildAndGoWithANewKeyFrame) {
    // Sprite 2 asks for image 2, which this key frame does not have; the shared image added later
    // takes that index.
    const Bytes key1 = WriteKeyFrame({Embedded(kGreen, 1)}, {{1, {Shown(0, 0, 1)}}, {2, {Shown(4, 0, 2)}}});
    const Bytes key2 = WriteKeyFrame({Embedded(kGreen, 1)}, {{1, {Shown(0, 0, 1)}}});
    SpriteMovie movie(8, 4, {{key1, true}, {key2, true}});
    ASSERT_TRUE(SetBase(movie, dir.Path("movie.atoms"), key1, kDataRefAlias));
    SpritePlayer player(movie);
    // Before the first idle no world exists, and the count is 0 rather than an error.
    EXPECT_EQ(Count(player), 0);
    ASSERT_EQ(player.Idle(0, 0x08), 0);
    ASSERT_EQ(Count(player), 1);
    // Settings changed: the world goes, to be built again from the same key frame.
    ASSERT_EQ(player.Send(MediaRequestPropertiesChanged), 0);
    ASSERT_EQ(Add(player, 0), 0);
    EXPECT_EQ(Count(player), 0);   // no arrays: it waits for the build
    IdleUntilLoaded(player, 0);
    // The rebuild puts the shared image after the key frame's one image, at index 2, where sprite
    // 2 was already looking for it.
    ASSERT_EQ(Count(player), 2);
    EXPECT_EQ(Group(player, 2), 1u);   // its position among the shared images
    uint32_t id = 0;
    EXPECT_EQ(player.Send(SpriteRequestImageIDOfIndex, int16_t(2), &id), 0);
    EXPECT_EQ(id, 2u);   // the first ID after the image count that no image has
    int16_t index = 0;
    EXPECT_EQ(player.Send(SpriteRequestIndexOfImageID, 2u, &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(AllOf(Cut(player.PortPicture(), 4, 0, 2, 2), kYellow)) << Describe(player.PortPicture());
    // Its name comes from the data handler.
    uint8_t name[256] = {};
    EXPECT_EQ(player.Send(SpriteRequestImageName, int16_t(2), name), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "shared.bmp");
    // The second sample is a new key frame, so the world is built from it with its own single
    // image and the shared one is dropped. A rebuild from the same key frame, as above, keeps it.
    ASSERT_EQ(player.Idle(movie.starts[1], 0x08), 0);
    EXPECT_EQ(Count(player), 1);
}

TEST_F(SharedImages, AddedWithAWorldLoadAtOnceAndSurviveARebuild) {
    const Bytes key = WriteKeyFrame({Embedded(kGreen, 1)}, {{1, {Shown(0, 0, 1)}}, {2, {Shown(4, 0, 2)}}});
    SpriteMovie movie(8, 4, {{key, true}});
    ASSERT_TRUE(SetBase(movie, dir.Path("movie.atoms"), key, kDataRefUrl));
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0, 0x08), 0);
    // An ID that an image already has is refused, and the next add shows that the refusal did no
    // harm.
    EXPECT_EQ(Add(player, 1), ErrBadParameter);   // the key frame's image has ID 1
    ASSERT_EQ(Add(player, 40), 0);
    // The count rises at once, with no idle in between, because the arrays of the standing world
    // take the image directly.
    ASSERT_EQ(Count(player), 2);
    EXPECT_EQ(Group(player, 2), 2u);   // its index while the world stands
    IdleUntilLoaded(player, 0);
    EXPECT_TRUE(AllOf(Cut(player.PortPicture(), 4, 0, 2, 2), kYellow));
    // Settings changed: the world goes and comes back from the same key frame.
    ASSERT_EQ(player.Send(MediaRequestPropertiesChanged), 0);
    IdleUntilLoaded(player, 0);
    ASSERT_EQ(Count(player), 2);
    // The group was 2 before the rebuild and is 1 after it: the build numbers shared images by
    // their place among themselves, whereas an add to a standing world gives the index.
    EXPECT_EQ(Group(player, 2), 1u);
    EXPECT_TRUE(AllOf(Cut(player.PortPicture(), 4, 0, 2, 2), kYellow)) << Describe(player.PortPicture());
    int16_t index = 0;
    // The ID 40 chosen by the caller is kept through the rebuild.
    EXPECT_EQ(player.Send(SpriteRequestIndexOfImageID, 40u, &index), 0);
    EXPECT_EQ(index, 2);
}

TEST_F(SharedImages, OneThatCantLoadLeavesTheImagesAsTheyWere) {
    const Bytes key = WriteKeyFrame({Embedded(kGreen, 1)}, {{1, {Shown(0, 0, 1)}}, {2, {Shown(4, 0, 2)}}});
    SpriteMovie movie(8, 4, {{key, true}});
    ASSERT_TRUE(SetBase(movie, dir.Path("movie.atoms"), key, kDataRefAlias));
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0, 0x08), 0);
    const Bytes absent = UrlReference("absent.bmp");
    Handle absentRef = nullptr;
    ASSERT_EQ(HandleFromBytes(absent.data(), &absentRef, Size(absent.size())), 0);
    // With a world standing the file is looked up during the request, so its absence is the answer
    // and does not wait for an idle.
    EXPECT_EQ(player.Send(SpriteRequestAddSharedImage, absentRef, kDataRefUrl, 7u), ErrFileNotFound);
    HandleFree(absentRef);
    EXPECT_EQ(Count(player), 1);
    int16_t index = 5;
    EXPECT_EQ(player.Send(SpriteRequestIndexOfImageID, 7u, &index), ErrBadImageIndex);
    // A failed add changes this answer: a player that was never given a shared image answers
    // ErrNoSharedImages instead.
    EXPECT_EQ(player.Send(SpriteRequestRemoveSharedImage, int16_t(2)), ErrBadImageIndex);
    // A movie whose context refuses the reference: its refusal is the answer.
    host::SetContextPolicy([](Handle, OSType type) { return type == kDataRefUrl ? OSErr(-2055) : OSErr(0); });
    EXPECT_EQ(Add(player, 8), -2055);
    // The policy is set outside the player, so it has to be cleared before the next add, which
    // uses the same URL type and would be refused as well.
    host::SetContextPolicy(nullptr);
    EXPECT_EQ(Count(player), 1);
    // Nothing of them stays in the shared images: the next one is the first.
    ASSERT_EQ(Add(player, 7), 0);
    // The rebuild is needed for the check on the group: only then does it give the position among
    // the shared images. A leftover of either failed add would make it 2 or more.
    ASSERT_EQ(player.Send(MediaRequestPropertiesChanged), 0);
    IdleUntilLoaded(player, 0);
    ASSERT_EQ(Count(player), 2);
    EXPECT_EQ(Group(player, 2), 1u);
    EXPECT_TRUE(AllOf(Cut(player.PortPicture(), 4, 0, 2, 2), kYellow)) << Describe(player.PortPicture());
}

TEST_F(SharedImages, RemovingOneThatSpritesShowLeavesNothingBehind) {
    // Image 2 never arrives and shows image 3, the shared one, in its place.
    ImageEntry missing = ByReference("never.bmp", 2);
    missing.placeholder = 3;
    // Sprites 1 and 2 name image 3 directly, and sprite 3 reaches it through the placeholder of
    // image 2. Removing the image has to undo both ways of showing it.
    const Bytes key = WriteKeyFrame({Embedded(kGreen, 1), missing},
                                    {{1, {Shown(0, 0, 3)}}, {2, {Shown(3, 0, 3)}}, {3, {Shown(6, 0, 2)}}});
    SpriteMovie movie(9, 3, {{key, true}});
    ASSERT_TRUE(SetBase(movie, dir.Path("movie.atoms"), key, kDataRefAlias));
    SpritePlayer player(movie);
    ASSERT_EQ(player.Idle(0, 0x08), 0);
    // The key frame's images take indexes 1 and 2, so this one becomes index 3, the number that
    // the sprites and the placeholder already hold.
    ASSERT_EQ(Add(player, 0), 0);
    IdleUntilLoaded(player, 0);
    ASSERT_EQ(Count(player), 3);
    for (int x : {0, 3, 6}) EXPECT_TRUE(AllOf(Cut(player.PortPicture(), x, 0, 2, 2), kYellow)) << Describe(player.PortPicture());
    EXPECT_EQ(player.Send(SpriteRequestRemoveSharedImage, int16_t(1)), ErrBadImageIndex);   // the key frame's
    EXPECT_EQ(player.Send(SpriteRequestRemoveSharedImage, int16_t(4)), ErrBadImageIndex);
    ASSERT_EQ(player.Send(SpriteRequestRemoveSharedImage, int16_t(3)), 0);
    for (uint32_t sprite : {1u, 2u, 3u}) {
        // Starts as a non-null value that is no real handle, so the null expected below must have
        // been written by the request.
        ImageFormatHandle shown = reinterpret_cast<ImageFormatHandle>(1);
        EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, sprite, 2u, static_cast<void*>(&shown)), 0);
        EXPECT_EQ(shown, nullptr) << "sprite " << sprite;
    }
    // A sprite that named the removed image itself has its index reset to 0. Sprite 3 named image
    // 2, so its index stays although it has nothing left to show.
    int16_t index = -1;
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, 1u, 100u, static_cast<void*>(&index)), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, 3u, 100u, static_cast<void*>(&index)), 0);
    EXPECT_EQ(index, 2);   // still asks for its own image
    // Drawing again reads nothing that was freed (the sanitizer build checks).
    IdleUntilLoaded(player, 0, 2);
    // The whole port is black, since no sprite here uses the green image 1.
    EXPECT_TRUE(AllOf(player.PortPicture(), kBlack)) << Describe(player.PortPicture());
    uint8_t name[256];
    EXPECT_EQ(player.Send(SpriteRequestImageName, int16_t(3), name), ErrBadImageIndex);   // its 'name' went
}

TEST_F(SharedImages, RequestsRefuseWhatTheyCantAnswer) {
    const Bytes key = WriteKeyFrame({Embedded(kGreen, 1)}, {{1, {Shown(0, 0, 1)}}});
    SpriteMovie movie(4, 4, {{key, true}});
    ASSERT_TRUE(SetBase(movie, dir.Path("movie.atoms"), key, kDataRefAlias));
    SpritePlayer player(movie);
    // Asked before the first idle; the table repeats it with a world standing and expects the same
    // answer.
    EXPECT_EQ(player.Send(SpriteRequestRemoveSharedImage, int16_t(1)), ErrNoSharedImages);
    ASSERT_EQ(player.Idle(0, 0x08), 0);
    uint32_t word = 0;
    // The 1s are there to be overwritten: the image has no registration point of its own, and the
    // request has to answer 0.
    Fixed point[2] = {1, 1};
    int16_t index = 5;
    uint8_t name[256];
    struct Case {
        const char* what;
        ComponentResult got, expected;
    };
    // The requests are sent while the array is being initialised, which happens in the order
    // written. The checks after the loop therefore see what the requests left in the shared
    // variables.
    const Case cases[] = {
        {"info kind 1002", player.Send(SpriteRequestImageInfo, int16_t(1), 1002u, static_cast<void*>(&word)),
         ErrBadParameter},
        {"info index 2", player.Send(SpriteRequestImageInfo, int16_t(2), 1000u, static_cast<void*>(point)),
         ErrBadParameter},
        {"info null", player.Send(SpriteRequestImageInfo, int16_t(1), 1000u, static_cast<void*>(nullptr)),
         ErrBadParameter},
        {"registration", player.Send(SpriteRequestImageInfo, int16_t(1), 1000u, static_cast<void*>(point)), 0},
        {"description null", player.Send(SpriteRequestCopyImageDescription, int16_t(1), Handle(nullptr)),
         ErrBadParameter},
        {"description 0", player.Send(SpriteRequestCopyImageDescription, int16_t(0), ref), ErrBadImageIndex},
        {"id of index 0", player.Send(SpriteRequestImageIDOfIndex, int16_t(0), &word), ErrBadParameter},
        {"index of unknown id", player.Send(SpriteRequestIndexOfImageID, 99u, &index), ErrBadImageIndex},
        {"name of index 2", player.Send(SpriteRequestImageName, int16_t(2), name), ErrBadParameter},
        {"name without one", player.Send(SpriteRequestImageName, int16_t(1), name), 0},
        {"add null", player.Send(SpriteRequestAddSharedImage, Handle(nullptr), kDataRefUrl, 0u), ErrBadParameter},
        {"no shared yet", player.Send(SpriteRequestRemoveSharedImage, int16_t(1)), ErrNoSharedImages},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(point[0], 0);
    // The index began as 5, so the request for an unknown ID wrote 0 as well as returning its
    // error.
    EXPECT_EQ(index, 0);
    // An image without a name is a success with a length byte of 0, not an error.
    EXPECT_EQ(name[0], 0);
}

}  // namespace
