// The Embed importer's requests: the table, refused flags, the three
// imports, idling until the named movie is playable, a second import on
// one instance, errors that stop the parse, which references a page may
// name, and documents that are broken, huge, deep or not markup at all.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

#include "host/data_handlers.h"
#include "host/import_driver.h"
#include "host/memory_hooks.h"
#include "host/movie_hooks.h"
#include "platform/memory.h"
#include "tests/embed/embed_test_support.h"

namespace {

using namespace embedtest;

// Opens a new importer for each test and compares the numbers of live handles, pointers and data
// objects before and after it. A test therefore has to free each handle and dispose of each movie
// it receives, or TearDown fails.
class EmbedImport : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibrary();
        RegisterProbeImporter();
        // The probe's settings and record outlive a single test, so they are put back to a known
        // state before the importer is used.
        ProbeTakesEverything(false);
        ProbeNeedsIdle(0);
        Probe() = ProbeRecord{};
        tone_ = dir_.CopySample("tone-22k-mono-mpeg2.mp3", "tone.mp3");
        sweep_ = dir_.CopySample("sweep-44k-stereo-cbr128.mp3", "sweep.mp3");
        // The counts are taken after the library is loaded and the probe registered, so what those
        // steps keep is not mistaken for a leak. The importer is opened afterwards, so whatever it
        // holds must be gone at the end.
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
        objects_ = host::LiveDataObjectCount();
        importer_.emplace();
    }
    void TearDown() override {
        // The importer has to be closed before the counts are compared, since what an open
        // instance holds would be counted as leaked.
        importer_.reset();
        ProbeNeedsIdle(0);
        ProbeTakesEverything(false);
        // A policy set by one test would otherwise go on deciding for the tests after it.
        host::SetContextPolicy(nullptr);
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
        EXPECT_EQ(host::LiveDataObjectCount(), objects_);
    }
    ComponentInstance importer() const { return importer_->instance(); }
    // Pages are written to the directory that holds the sample copies, so a relative reference
    // such as src=tone.mp3 finds its movie next to the page.
    std::string Page(const std::string& name, const std::string& text) const { return dir_.Write(name, text); }

    TempDir dir_;
    std::string tone_, sweep_;
    // Optional, so that SetUp can open the instance after taking the counts and TearDown can close
    // it before checking them.
    std::optional<Importer> importer_;
    int handles_ = 0, pointers_ = 0, objects_ = 0;
};

// The leading space separates the attribute from the unquoted value it is appended to, as in
// src=m.mov.
const std::string kProbeType = std::string(" type=\"") + kProbeMime + "\"";

TEST_F(EmbedImport, RequestTableVersionAndCanDo) {
    EXPECT_EQ(ComponentGetVersion(importer()), 0x00010009);
    for (int16_t selector : std::initializer_list<int16_t>{ComponentRequestOpen, ComponentRequestClose, ComponentRequestCanDo,
                             ComponentRequestVersion, ImportRequestFromHandle, ImportRequestFromFile,
                             ImportRequestFromDataRef, ImportRequestGetMimeTypes, ImportRequestIdle,
                             ImportRequestGetLoadState}) {
        EXPECT_EQ(ComponentCanDo(importer(), selector), 1) << selector;
    }
    // Selectors the importer does not answer, including numbers given without a name. CanDo must
    // say 0 for these, and the direct calls below must fail with the unimplemented error.
    for (int16_t selector : std::initializer_list<int16_t>{ImportRequestValidateFile, ImportRequestValidateDataRef, ImportRequestGetLoadedTime,
                             ImportRequestEstimateTimeLeft, int16_t{3}, int16_t{127}, int16_t{200}}) {
        EXPECT_EQ(ComponentCanDo(importer(), selector), 0) << selector;
    }
    TimeValue loaded = 0;
    EXPECT_EQ(MovieImporterGetMaxLoadedTime(importer(), &loaded), ErrUnimplementedSelector);
    uint8_t verdict = 0;
    EXPECT_EQ(MovieImporterValidateDataRef(importer(), nullptr, kDataRefUrl, &verdict), ErrUnimplementedSelector);
    EXPECT_EQ(ComponentSendRequest(importer(), ComponentRequestSetTarget, ComponentInstance::None),
              ErrUnimplementedSelector);
}

TEST_F(EmbedImport, MimeTypes) {
    EXPECT_EQ(MovieImporterGetMimeTypes(importer(), nullptr), ErrBadParameter);
    Handle list = nullptr;
    ASSERT_EQ(MovieImporterGetMimeTypes(importer(), &list), 0);
    ASSERT_NE(list, nullptr);
    // The string is built from the handle's size because the list contains NUL bytes, at which a
    // plain C string would end.
    const std::string text(reinterpret_cast<char*>(*list), static_cast<size_t>(HandleGetSize(list)));
    // Appending the NUL makes the search match "text/html" only where it ends, not as the start of
    // a longer type.
    EXPECT_NE(text.find(std::string("text/html") + '\0'), std::string::npos);
    // The caller owns the returned list; keeping it would upset the handle count in TearDown.
    HandleFree(list);
}

TEST_F(EmbedImport, RefusedFlagsAndMissingOutFlags) {
    const std::string page = Page("p.html", "<embed src=tone.mp3>");
    // Each of these values has bit 0x1 or bit 0x4 set; 0x15, for example, is 0x10 + 0x4 + 0x1. The
    // value 0x2 has neither and is accepted below.
    for (uint32_t flags : {0x1u, 0x4u, 0x5u, 0x15u}) {
        OwnedMovie movie;
        EXPECT_EQ(ImportFile(importer(), page, movie.get(), flags).result, ErrBadParameter) << flags;
        EXPECT_EQ(MovieCountTracks(movie.get()), 0);
    }
    OwnedMovie movie;
    EXPECT_EQ(ImportFile(importer(), page, movie.get(), 0x2).result, 0);   // refused by another importer only
    Handle alias = nullptr;
    // The spec points at the characters of page, so page must stay alive and unchanged while the
    // alias is made.
    const FileSpec location{page.c_str()};
    ASSERT_EQ(AliasFromFileSpec(&location, &alias), 0);
    Track track = Track::None;
    TimeValue duration = 0;
    // The reference and the other out parameters are given; the null pointer for the out flags is
    // what gets the call refused.
    EXPECT_EQ(MovieImporterFromDataRef(importer(), alias, kDataRefAlias, movie.get(), Track::None, &track, 0,
                                       &duration, 0, nullptr),
              ErrBadParameter);
    HandleFree(alias);
}

TEST_F(EmbedImport, FromFileOfAMissingFileImportsNothing) {
    OwnedMovie movie;
    EXPECT_EQ(ImportFile(importer(), dir_.path() + "/missing.html", movie.get()).result, ErrFileNotFound);
    EXPECT_EQ(MovieCountTracks(movie.get()), 0);
}

TEST_F(EmbedImport, FromHandleResolvesAbsoluteReferencesOnly) {
    // A page in memory has no place of its own: its references are taken
    // as written.
    OwnedMovie movie;
    ASSERT_EQ(ImportText(importer(), "<embed src=\"" + tone_ + "\" autoplay=true>", movie.get()).result, 0);
    EXPECT_EQ(MovieCountTracks(movie.get()), 1);
    // autoplay=true is stored as a single 'play' item holding the one byte 1.
    EXPECT_EQ(Items(movie.get(), FourCharCode("play")), std::vector<std::vector<uint8_t>>{{1}});
    Handle base = nullptr;
    OSType type = 0;
    ASSERT_EQ(MovieGetBaseDataRef(movie.get(), &base, &type), 0);
    EXPECT_EQ(type, kDataRefHandle);
    HandleFree(base);
}

TEST_F(EmbedImport, ASecondImportOpensTheSecondPagesMovieWithOnlyItsSettings) {
    // The first page sets four attributes that the second leaves out. Anything of them found in
    // movie b would have been carried over inside the shared importer instance.
    const std::string first = Page("first.html",
                                   "<embed src=tone.mp3 autoplay=true loop=false request=one cache=false>");
    const std::string second = Page("second.html", "<embed src=sweep.mp3 kioskmode=true>");
    OwnedMovie a;
    ASSERT_EQ(ImportFile(importer(), first, a.get()).result, 0);
    OwnedMovie b;
    ASSERT_EQ(ImportFile(importer(), second, b.get()).result, 0);
    ASSERT_EQ(MovieCountTracks(b.get()), 1);
    Media media = TrackGetMedia(MovieGetIndexedTrack(b.get(), 1));
    EXPECT_EQ(MediaGetTimeScale(media), 44100);   // the sweep, not the tone
    EXPECT_TRUE(Items(b.get(), FourCharCode("play")).empty());
    // An empty handle for the property's value. The second page sets no fetch text, so the
    // property must be unknown, not present and empty.
    Handle text = HandleAlloc(0);
    EXPECT_EQ(MoviePropertyGet(b.get(), kMoviePropertyClassKeys, kMoviePropertyFetchText, text), ErrUnknownProperty);
    HandleFree(text);
    Handle base = nullptr;
    ASSERT_EQ(MovieGetBaseDataRef(b.get(), &base, nullptr), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(*base), second.c_str());
    HandleFree(base);
}

TEST_F(EmbedImport, AnErrorResolvingTheSourceIsReportedAsItself) {
    // The handler that read the page stops knowing it: the source cannot be
    // resolved, which is no data handler, not a page without a movie.
    RegisterForgetfulHandler("<html><embed src=movie.mp3 autoplay=true></html>", 1);
    Handle ref = nullptr;
    ASSERT_EQ(DataRefFromUrl("tdoc:page", &ref), 0);
    OwnedMovie movie;
    EXPECT_EQ(ImportDataRef(importer(), ref, kDataRefUrl, movie.get()).result, ErrNoDataHandler);
    // A page that names no movie still answers no source.
    RegisterForgetfulHandler("<html><embed autoplay=true></html>", 1);
    EXPECT_EQ(ImportDataRef(importer(), ref, kDataRefUrl, movie.get()).result, -2010);
    HandleFree(ref);
}

TEST_F(EmbedImport, TheMovieContextDecidesWhichMoviesAPageMayOpen) {
    // The policy reads the reference as a NUL-terminated string and refuses it if it contains
    // "sweep". The pages are called p.html and q.html so that their own names do not trigger it.
    host::SetContextPolicy([](Handle ref, OSType) -> OSErr {
        const std::string text(reinterpret_cast<char*>(*ref));
        return text.find("sweep") != std::string::npos ? ErrDataRefRefused : 0;
    });
    OwnedMovie refused;
    EXPECT_EQ(ImportFile(importer(), Page("p.html", "<embed src=sweep.mp3>"), refused.get()).result,
              ErrDataRefRefused);
    EXPECT_EQ(MovieCountTracks(refused.get()), 0);
    OwnedMovie allowed;
    EXPECT_EQ(ImportFile(importer(), Page("q.html", "<embed src=tone.mp3>"), allowed.get()).result, 0);
}

TEST_F(EmbedImport, APageFromTheNetworkMayNotOpenLocalFiles) {
    host::PublishRemoteData("sim://site/media/tone.mp3", ReadFile(tone_), 1 << 20, 0);
    OwnedMovie local;
    EXPECT_EQ(ImportRemote(importer(), "sim://site/page.html", "<embed src=\"file://" + tone_ + "\">", local.get())
                  .result,
              ErrDataRefRefused);
    EXPECT_EQ(MovieCountTracks(local.get()), 0);
    // A plain path names a place on the page's own site, where there is
    // no such movie.
    OwnedMovie plain;
    EXPECT_EQ(ImportRemote(importer(), "sim://site/page.html", "<embed src=\"" + tone_ + "\">", plain.get()).result,
              ErrNothingImported);
    EXPECT_EQ(MovieCountTracks(plain.get()), 0);
    // A relative reference stays on the network.
    OwnedMovie remote;
    EXPECT_EQ(ImportRemote(importer(), "sim://site/page.html", "<embed src=media/tone.mp3 autoplay=true>",
                           remote.get())
                  .result,
              0);
    EXPECT_EQ(MovieCountTracks(remote.get()), 1);
    // TearDown does not withdraw published data, so the test does it itself.
    host::WithdrawRemoteData("sim://site/media/tone.mp3");
}

TEST_F(EmbedImport, LinksOfARemotePageResolveLikeUrljoin) {
    // Every case of the table whose reference can be written in a quoted
    // attribute, resolved by the remote page's own data handler.
    host::PublishRemoteData("sim:tone", ReadFile(tone_), 1 << 20, 0);
    int checked = 0;
    for (const UrlCase& c : UrljoinCases()) {
        // A double quote would end the attribute early, and an ampersand can start a character
        // reference, so such cases would not reach the resolver as written. An empty reference is
        // kept: reading its element 0 gives NUL, which is not '#'.
        if (c.reference.find_first_of("\"&") != std::string::npos || c.reference == "." || c.reference[0] == '#') {
            continue;
        }
        OwnedMovie movie;
        const Outcome o = ImportRemote(importer(), c.base, "<embed src=sim:tone href=\"" + c.reference + "\">",
                                       movie.get());
        ASSERT_EQ(o.result, 0) << c.base << " " << c.reference;
        EXPECT_EQ(ItemText(movie.get(), FourCharCode("href")), c.expected) << c.base << " " << c.reference;
        ++checked;
    }
    // Guards the filter above: if it skipped too many cases, the loop would pass while checking
    // little.
    EXPECT_GT(checked, 250);
    host::WithdrawRemoteData("sim:tone");
}

TEST_F(EmbedImport, WithIdleAllowedTheImportWaitsUntilTheMovieIsPlayable) {
    ProbeNeedsIdle(3);
    OwnedMovie movie;
    const std::string page = Page("p.html", "<embed src=m.mov" + kProbeType + " autoplay=true cache=false>");
    // With idling allowed, the import returns before the named movie is ready and reports through
    // its out flags that it must be idled.
    const Outcome o = ImportFile(importer(), page, movie.get(), kImportInIdleAllowed);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.outFlags, kImportOutNeedsIdle);
    int32_t state = 0;
    ASSERT_EQ(MovieImporterGetLoadState(importer(), &state), 0);
    EXPECT_EQ(state, kLoadStateLoading);
    EXPECT_TRUE(Items(movie.get(), FourCharCode("play")).empty());   // nothing copied yet
    int idles = 0;
    uint32_t flags = 0;
    // The limit of 20 turns an import that never completes into a failed check instead of an
    // endless loop.
    while (idles < 20) {
        // The named movie's own import is advanced first, then the page's importer looks at it.
        // Rounds 1 and 2 leave flags at 0; round 3 completes and leaves the loop with idles at 3.
        MovieTaskImports(movie.get());
        ASSERT_EQ(MovieImporterIdle(importer(), 0, &flags), 0);
        ++idles;
        if (flags == kImportOutComplete) break;
        EXPECT_EQ(flags, 0u);
        ASSERT_EQ(MovieImporterGetLoadState(importer(), &state), 0);
        EXPECT_EQ(state, kLoadStateLoading);
    }
    EXPECT_EQ(flags, kImportOutComplete);
    EXPECT_EQ(idles, 3);
    EXPECT_EQ(Items(movie.get(), FourCharCode("play")), std::vector<std::vector<uint8_t>>{{1}});
    // The page's reference outlives the caller's, which the file import
    // freed when it returned: the settings copied in idle still name it.
    Handle base = nullptr;
    ASSERT_EQ(MovieGetBaseDataRef(movie.get(), &base, nullptr), 0);
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(*base), page.c_str());
    HandleFree(base);
    Handle keep = HandleAlloc(0);
    ASSERT_EQ(MoviePropertyGet(movie.get(), FourCharCode("cach"), FourCharCode("pers"), keep), 0);
    // cache=false is stored as one byte of value 0.
    EXPECT_EQ(std::vector<uint8_t>(*keep, *keep + HandleGetSize(keep)), std::vector<uint8_t>{0});
    HandleFree(keep);
}

TEST_F(EmbedImport, WithoutIdleTheDriverIdlesThePageAndTheMovieItNames) {
    ProbeNeedsIdle(5);
    const std::string page = Page("p.html", "<embed src=m.mov" + kProbeType + " volume=20>");
    Movie m = Movie::None;
    ASSERT_EQ(host::OpenMovieFile(page, false, &m), 0);
    OwnedMovie movie;
    // The page's volume is not taken over as written: 20 out of 100 arrives as 51, a fifth of 255.
    EXPECT_EQ(MovieGetVolume(m), 51);
    EXPECT_EQ(MovieGetLoadState(m), kLoadStateComplete);
    MovieDispose(m);
}

TEST_F(EmbedImport, AMovieThatFailsToLoadEndsTheWait) {
    // The probe's load ends with -39 after its idles. The caller of OpenMovieFile gets
    // ErrNothingImported instead of that code, and no movie.
    ProbeNeedsIdle(2, -39);
    const std::string page = Page("p.html", "<embed src=m.mov" + kProbeType + ">");
    Movie m = Movie::None;
    EXPECT_EQ(host::OpenMovieFile(page, false, &m), ErrNothingImported);
    EXPECT_EQ(m, Movie::None);
}

TEST_F(EmbedImport, IdleWithoutAnImportEndsAtOnce) {
    uint32_t flags = 0;
    EXPECT_EQ(MovieImporterIdle(importer(), 0, &flags), ErrBadParameter);
    // Along with the error the flags say complete, so a loop that waits for that flag alone also
    // ends.
    EXPECT_EQ(flags, kImportOutComplete);
    EXPECT_EQ(MovieImporterIdle(importer(), 0, nullptr), ErrBadParameter);
    int32_t state = 0;
    // The load state can be asked before an import has begun; it then answers loading.
    ASSERT_EQ(MovieImporterGetLoadState(importer(), &state), 0);
    EXPECT_EQ(state, kLoadStateLoading);
    EXPECT_EQ(MovieImporterGetLoadState(importer(), nullptr), ErrBadParameter);
}

TEST_F(EmbedImport, APageThatNamesItselfStopsNesting) {
    // The type text/html leads back to this importer, so each level opens the same page again.
    // Only a limit on nesting ends that, and its error must come through to the outermost call.
    const std::string page = Page("self.html", "<embed src=self.html type=text/html>");
    Movie m = Movie::None;
    EXPECT_EQ(host::OpenMovieFile(page, false, &m), ErrMovieNestedTooDeep);
    EXPECT_EQ(m, Movie::None);
}

TEST_F(EmbedImport, HugeDeepAndBinaryDocuments) {
    // The page names m.mov without a type, and no such file is created. With the probe taking
    // everything, the result depends on whether the parser finds the tag.
    ProbeTakesEverything(true);
    struct Case {
        const char* what;
        std::string page;
        ComponentResult result;
    };
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<div>";
    std::string binary;
    // A repeatable spread of byte values: i = 0 gives 0x00 and i = 1 gives 7919 & 0xFF = 0xEF. The
    // largest product is about 554 million, which fits in an int.
    for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 7919 + i / 13) & 0xFF));
    std::string manyAttributes = "<embed";
    // The 5000 extra attributes come before src, so the parser has to get past them all to find
    // the movie.
    for (int i = 0; i < 5000; ++i) manyAttributes += " a" + std::to_string(i) + "=v";
    // The two strings with NUL bytes are given explicit lengths, because otherwise they would be
    // cut at the first NUL. The length 24 also takes in the literal's closing NUL, so that page
    // ends with a NUL byte.
    const Case cases[] = {
        {"8 MB of text first", std::string(8 << 20, 'x') + "<embed src=m.mov>", 0},
        {"deeply nested", deep + "<embed src=m.mov>", 0},
        {"binary", binary, -2010},
        {"binary then a tag", binary + "<embed src=m.mov>", 0},
        {"many attributes", manyAttributes + " src=m.mov>", 0},
        {"a long value", "<embed src=\"" + std::string(100000, 'm') + "\">", 0},
        {"a long name", "<embed " + std::string(5000, 'n') + "=1 src=m.mov>", 0},
        {"a NUL byte in the tag", std::string("<embed\0 src=m.mov>", 18), -2010},
        {"NUL bytes in the text", std::string("ab\0\0cd<embed src=m.mov>", 24), 0},
        {"unterminated comment", "<!-- <embed src=m.mov>", -2010},
    };
    for (const Case& c : cases) {
        // The record is cleared for each page, so the count of 1 checked below belongs to this
        // import and shows that the tag was used exactly once.
        Probe() = ProbeRecord{};
        OwnedMovie movie;
        const std::string path = Page("big.html", c.page);
        const Outcome o = ImportFile(importer(), path, movie.get());
        EXPECT_EQ(o.result, c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(Probe().imports, 1) << c.what;
        }
    }
}

}  // namespace
