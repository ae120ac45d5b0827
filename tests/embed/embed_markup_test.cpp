// Pages in the markup styles that pages are written in: the first embed
// element opens the movie it names, whatever the quoting, case of values,
// entities, unclosed elements or what comes before it. The movie reference
// the page makes is seen by a recording importer that claims the MIME type
// the page names.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "platform/memory.h"
#include "tests/embed/embed_test_support.h"

namespace {

using namespace embedtest;

// The fixture steers the recording importer through its process-wide state, so SetUp clears that
// state and TearDown switches the claim-everything setting off again. By default the importer
// claims a page's movie through the MIME type in the page. Tests whose pages carry no type, or
// another one, call ProbeTakesEverything(true) first.
class EmbedMarkup : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibrary();
        RegisterProbeImporter();
        ProbeTakesEverything(false);
        // The record outlives each test, so a count or reference left by an earlier import would
        // otherwise be read as this test's.
        Probe() = ProbeRecord{};
    }
    void TearDown() override { ProbeTakesEverything(false); }
    // The page imported from a file in the test's directory; answers the
    // import's result.
    ComponentResult Import(const std::string& page, Movie movie) {
        // The page sits one level down, in dir/, which is the directory Url() builds its expected
        // addresses from. Each call overwrites the same file, so only the latest page exists.
        const std::string path = dir_.Write("dir/page.html", page);
        return ImportFile(importer_.instance(), path, movie).result;
    }
    // The reference text the recording importer was asked for (up to its 0).
    std::string Recorded() const {
        // The reference can go on after its 0 with size-and-type extensions such as 'mime', so the
        // text ends at the first 0 and not at the end of the bytes.
        const auto& ref = Probe().ref;
        const auto nul = std::find(ref.begin(), ref.end(), 0);
        return std::string(ref.begin(), nul);
    }
    std::string Url(const std::string& rest) const { return "file://" + dir_.path() + "/dir/" + rest; }

    TempDir dir_;
    Importer importer_;
};

// The leading space lets this follow an attribute value directly: src=a.mov plus this text stays
// two attributes, because the space ends the unquoted value.
const std::string kProbeType = std::string(" type=\"") + kProbeMime + "\"";

// Each case pairs a page with the path its movie must resolve to under dir/. An unquoted value
// runs on to white space or ">", so src=a.mov/> names "a.mov/", slash included, while a quoted
// value before "/>" ends at its quote. Character references are decoded and come out as UTF-8, so
// &eacute; becomes the two bytes C3 A9. Elements inside comments and script text don't count.
TEST_F(EmbedMarkup, EveryStyleOfWritingTheElementNamesTheMovie) {
    struct Case {
        const char* what;
        std::string page;
        std::string url;
    } cases[] = {
        {"double quotes", "<embed src=\"a.mov\"" + kProbeType + ">", "a.mov"},
        {"single quotes", "<embed src='a b.mov' type='" + std::string(kProbeMime) + "'>", "a b.mov"},
        {"unquoted", "<embed src=sub/a.mov type=" + std::string(kProbeMime) + ">", "sub/a.mov"},
        {"self-closing", "<embed src=\"a.mov\"" + kProbeType + "/>", "a.mov"},
        {"unquoted before />", "<embed" + kProbeType + " src=a.mov/>", "a.mov/"},
        {"spaces around =", "<embed src = \"a.mov\"" + kProbeType + " >", "a.mov"},
        {"line breaks", "<embed\n\tsrc=\"a.mov\"\r\n" + kProbeType + "\n>", "a.mov"},
        {"named entities", "<embed src=\"a&amp;b&lt;&gt;&quot;.mov\"" + kProbeType + ">", "a&b<>\".mov"},
        {"numeric references", "<embed src=\"&#97;&#x62;&#X63;.mov\"" + kProbeType + ">", "abc.mov"},
        {"HTML entity", "<embed src=\"caf&eacute;.mov\"" + kProbeType + ">", "caf\xC3\xA9.mov"},
        {"not the root", "<!DOCTYPE html><html><head><title>t</title></head><body><div><p>x<embed src=a.mov" +
                             kProbeType + "></p></div></body></html>",
         "a.mov"},
        {"unclosed elements before", "<html><body><p>one<p>two<table><tr><td><embed src=a.mov" + kProbeType + ">",
         "a.mov"},
        {"comment first", "<!-- <embed src=\"no.mov\"> --><embed src=a.mov" + kProbeType + ">", "a.mov"},
        {"script text first", "<script>document.write('<embed src=no.mov>')</script><embed src=a.mov" +
                                  kProbeType + ">",
         "a.mov"},
        {"in an object element", "<object classid=x><param name=src value=no.mov><embed src=a.mov" + kProbeType +
                                     "></object>",
         "a.mov"},
        {"XHTML", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body><embed src=\"a.mov\"" +
                      kProbeType + " /></body></html>",
         "a.mov"},
        {"other attributes first", "<embed width=320 height=\"240\" src=a.mov" + kProbeType + ">", "a.mov"},
    };
    for (const Case& c : cases) {
        // Cleared for each page so that the import count below is exactly 1 per page and not a
        // running total.
        Probe() = ProbeRecord{};
        OwnedMovie movie;
        ASSERT_EQ(Import(c.page, movie.get()), 0) << c.what;
        EXPECT_EQ(Probe().imports, 1) << c.what;
        EXPECT_EQ(Probe().type, kDataRefUrl) << c.what;
        EXPECT_EQ(Recorded(), Url(c.url)) << c.what;
    }
}

// The first embed element decides alone, and within it the first src. Later elements add neither a
// movie nor settings.
TEST_F(EmbedMarkup, OnlyTheFirstEmbedElementCounts) {
    OwnedMovie movie;
    ASSERT_EQ(Import("<embed src=first.mov" + kProbeType + " autoplay=true><embed src=second.mov" + kProbeType +
                         " kioskmode=true>",
                     movie.get()),
              0);
    EXPECT_EQ(Recorded(), Url("first.mov"));
    // A later "src" in the same element is ignored too.
    Probe() = ProbeRecord{};
    OwnedMovie again;
    ASSERT_EQ(Import("<embed src=one.mov src=two.mov" + kProbeType + ">", again.get()), 0);
    EXPECT_EQ(Recorded(), Url("one.mov"));
    // A first element without a movie ends the parse all the same.
    Probe() = ProbeRecord{};
    OwnedMovie none;
    // The second element here names a movie the probe would claim, yet the answer is -2010,
    // because the parse stops at the first embed element even when it has no src.
    EXPECT_EQ(Import("<embed width=3><embed src=a.mov" + kProbeType + ">", none.get()), -2010);
    EXPECT_EQ(Probe().imports, 0);
}

// Element and attribute names must be in lower case as written. In the last page "Src" is passed
// over as an unknown attribute, so the later "src" supplies b.mov.
TEST_F(EmbedMarkup, NamesAreComparedAsWritten) {
    struct Case {
        const char* page;
        ComponentResult result;
    } cases[] = {
        {"<EMBED src=a.mov>", -2010},      // not "embed"
        {"<Embed src=a.mov>", -2010},
        {"<embed SRC=a.mov>", -2010},      // not "src"
        {"<embed Src=a.mov src=b.mov>", 0},
    };
    // These pages carry no type. With the probe taking everything, -2010 can only mean that no
    // movie was named, and not that no importer was found.
    ProbeTakesEverything(true);
    for (const Case& c : cases) {
        Probe() = ProbeRecord{};
        OwnedMovie movie;
        EXPECT_EQ(Import(c.page, movie.get()), c.result) << c.page;
    }
    // This reads the record of the last case, the only one that imports, so the successful page
    // must stay at the end of the table.
    EXPECT_EQ(Recorded(), Url("b.mov"));
}

// An absent, empty or valueless src, a name that merely begins with "embed", and data that isn't
// markup all give the same result, -2010.
TEST_F(EmbedMarkup, PagesThatNameNoMovieAnswerNoSource) {
    const char* pages[] = {
        "", "<html><body>no movie here</body></html>", "<embed>", "<embed src=\"\">", "<embed src>",
        "<embedded src=a.mov>", "<object data=a.mov></object>", "plain text", "<embed",
        "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR",
    };
    for (const char* page : pages) {
        OwnedMovie movie;
        EXPECT_EQ(Import(page, movie.get()), -2010) << page;
    }
}

TEST_F(EmbedMarkup, ATruncatedTagStillNamesItsMovie) {
    // The parser takes the value up to the end of the data.
    OwnedMovie movie;
    // The type stands before src so that it has been read completely when the data ends inside the
    // open quote. Without it the probe wouldn't claim the movie.
    ASSERT_EQ(Import("<embed" + kProbeType + " src=\"a.mov", movie.get()), 0);
    EXPECT_EQ(Recorded(), Url("a.mov"));
}

TEST_F(EmbedMarkup, FragmentSourcesAreKeptAsWritten) {
    ProbeTakesEverything(true);
    OwnedMovie movie;
    ASSERT_EQ(Import("<embed src=\"#inline-movie\">", movie.get()), 0);
    EXPECT_EQ(Probe().ref, Bytes(std::string("#inline-movie") + '\0'));
}

// After the URL and its 0 come extensions, each a four-byte big-endian size that counts itself, a
// four-character type and the data. 'mime' holds a length byte and the characters; 'cach' holds a
// four-byte flag, 1 for FALSE. The cache attribute is found in upper and lower case alike.
TEST_F(EmbedMarkup, TypeAndCacheExtendTheMovieReference) {
    OwnedMovie movie;
    const std::string type15 = kProbeMime;   // 19 characters
    ASSERT_EQ(Import("<embed src=m.mov type=\"" + type15 + "\" CACHE=FALSE>", movie.get()), 0);
    std::vector<uint8_t> expected = Bytes(Url("m.mov"));
    expected.push_back(0);
    // Eight bytes of size and type, one length byte and the text: 8 + 1 + 19 = 28. The total fits
    // in one byte, so the three higher size bytes pushed below are 0.
    const uint8_t mimeSize = static_cast<uint8_t>(8 + 1 + type15.size());
    for (uint8_t b : {uint8_t{0}, uint8_t{0}, uint8_t{0}, mimeSize}) expected.push_back(b);
    for (char c : std::string("mime")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(static_cast<uint8_t>(type15.size()));
    for (char c : type15) expected.push_back(static_cast<uint8_t>(c));
    expected.insert(expected.end(), {0, 0, 0, 12, 'c', 'a', 'c', 'h', 0, 0, 0, 1});
    EXPECT_EQ(Probe().ref, expected);

    // Any other cache value gives the flag 0; without a type no 'mime'.
    ProbeTakesEverything(true);
    Probe() = ProbeRecord{};
    OwnedMovie kept;
    ASSERT_EQ(Import("<embed src=m.mov cache=true>", kept.get()), 0);
    std::vector<uint8_t> cacheOnly = Bytes(Url("m.mov"));
    cacheOnly.push_back(0);
    cacheOnly.insert(cacheOnly.end(), {0, 0, 0, 12, 'c', 'a', 'c', 'h', 0, 0, 0, 0});
    EXPECT_EQ(Probe().ref, cacheOnly);
}

TEST_F(EmbedMarkup, AFifteenCharacterTypeMakesA24ByteExtension) {
    ProbeTakesEverything(true);
    OwnedMovie movie;
    const std::string type = "video/quicktime";
    ASSERT_EQ(type.size(), 15u);
    ASSERT_EQ(Import("<embed src=m.mov type=\"" + type + "\" CACHE=FALSE>", movie.get()), 0);
    // The size is 8 + 1 + 15 = 24, or 0x18. No padding follows the odd-length text: 'cach' starts
    // right after it.
    std::vector<uint8_t> expected = {0, 0, 0, 0x18, 'm', 'i', 'm', 'e', 15};
    for (char c : type) expected.push_back(static_cast<uint8_t>(c));
    expected.insert(expected.end(), {0, 0, 0, 12, 'c', 'a', 'c', 'h', 0, 0, 0, 1});
    ASSERT_GE(Probe().ref.size(), expected.size());
    // Only the last 36 bytes are compared, 24 of 'mime' and 12 of 'cach', so the URL in front
    // doesn't matter. The size check above keeps the subtraction inside the vector.
    EXPECT_EQ(std::vector<uint8_t>(Probe().ref.end() - static_cast<long>(expected.size()), Probe().ref.end()),
              expected);
}

TEST_F(EmbedMarkup, ALongTypeIsCutTo255Characters) {
    ProbeTakesEverything(true);
    OwnedMovie movie;
    const std::string type(300, 'x');
    ASSERT_EQ(Import("<embed src=m.mov type=\"" + type + "\">", movie.get()), 0);
    // The length byte can't hold more than 255, so 300 characters are cut and the extension is 8 +
    // 1 + 255 = 264 bytes. The page has no cache attribute, so 'mime' is the last thing in the
    // reference and byte 8 of this tail is its length.
    const std::vector<uint8_t> tail(Probe().ref.end() - 264, Probe().ref.end());
    EXPECT_EQ(tail[0], 0);
    EXPECT_EQ(tail[2], 1);      // size 264 = 0x108
    EXPECT_EQ(tail[3], 8);
    EXPECT_EQ(tail[8], 255);
}

}  // namespace
