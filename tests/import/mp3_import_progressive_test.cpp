// Data that arrives piece by piece through the simulated remote handler:
// the first request adds what has arrived, idle requests the rest, a
// placeholder track stands for the part not yet loaded, and the movie in
// the end is the one the whole file gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/data_handlers.h"
#include "host/import_driver.h"
#include "host/movie_hooks.h"
#include "platform/memory.h"
#include "host/memory_hooks.h"
#include "tests/import/import_test_support.h"
#include "tests/support/leak_checked_test.h"

using namespace importtest;

namespace {

class Progressive : public testsupport::LeakCheckedTest {
protected:
    void SetUp() override {
        LoadLibrary();
        StartLeakCheck();
    }
    void TearDown() override {
        host::SetTicks(-1);
        for (const std::string& url : published_) host::WithdrawRemoteData(url);
        // Every import leaves as many handles and blocks as it found.
        ExpectNoLeaks(testsupport::CountInstances::No);
    }
    Handle Publish(const std::string& url, const std::vector<uint8_t>& bytes, size_t initial, size_t step) {
        host::PublishRemoteData(url, bytes, initial, step);
        published_.push_back(url);
        Handle ref = nullptr;
        EXPECT_EQ(DataRefFromUrl(url.c_str(), &ref), 0);
        return ref;
    }
    std::vector<std::string> published_;
};

// A variable-rate stream behind a leading tag.
std::vector<uint8_t> TaggedVariableStream() {
    std::vector<uint8_t> file = Id3v2Tag(3, 0, Id3v2Frame(3, "TIT2", TextData(0, Bytes("Arriving"))));
    Append(file, ReadFile(MpegDataPath("noise-48k-joint-vbr.mp3")));
    return file;
}

MovieSummary WholeFileMovie(const std::vector<uint8_t>& file) {
    Importer imp;
    OwnedMovie movie;
    EXPECT_EQ(ImportBytes(imp.instance(), file, movie.get()).result, 0);
    return Summarise(movie.get());
}

void ExpectSameMovie(const MovieSummary& a, const MovieSummary& b) {
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (size_t i = 0; i < a.tracks.size(); ++i) {
        EXPECT_EQ(a.tracks[i].mediaType, b.tracks[i].mediaType);
        EXPECT_EQ(a.tracks[i].timeScale, b.tracks[i].timeScale);
        EXPECT_EQ(a.tracks[i].mediaDuration, b.tracks[i].mediaDuration);
        EXPECT_EQ(a.tracks[i].trackDuration, b.tracks[i].trackDuration);
        EXPECT_EQ(a.tracks[i].samples, b.tracks[i].samples);
        EXPECT_EQ(a.tracks[i].description, b.tracks[i].description);
        EXPECT_TRUE(SameRuns(a.tracks[i].runs, b.tracks[i].runs));
    }
    EXPECT_EQ(a.items, b.items);
}

TEST_F(Progressive, PiecesImportToTheMovieOfTheWholeFile) {
    const std::vector<uint8_t> file = TaggedVariableStream();
    const MovieSummary whole = WholeFileMovie(file);
    ASSERT_EQ(whole.tracks.size(), 1u);
    EXPECT_EQ(whole.tracks[0].samples, 85);

    host::SetTicks(1000);
    Handle ref = Publish("sim:pieces.mp3", file, 9000, 700);
    Importer imp;
    OwnedMovie movie;
    const ImportOutcome first = ImportDataRef(imp.instance(), ref, kDataRefUrl, movie.get(), kImportInIdleAllowed);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.outFlags, kImportOutTrackCreated | kImportOutNeedsIdle);
    // The first buffer's frames, and a placeholder for the estimated rest.
    ASSERT_EQ(MovieCountTracks(movie.get()), 2);
    const Track placeholder = MovieGetIndexedTrack(movie.get(), 2);
    OSType type = 0;
    MediaGetHandlerDescription(TrackGetMedia(placeholder), &type, nullptr, nullptr);
    EXPECT_EQ(type, kGenericMediaType);
    EXPECT_GT(TrackGetDuration(first.track), 0);
    EXPECT_LT(MediaGetDuration(TrackGetMedia(first.track)), whole.tracks[0].mediaDuration);
    EXPECT_EQ(first.duration, TrackGetDuration(placeholder));
    int32_t state = 0;
    ASSERT_EQ(MovieImporterGetLoadState(imp.instance(), &state), 0);
    EXPECT_EQ(state, kLoadStatePlayable);
    TimeValueRecord left{};
    ASSERT_EQ(MovieImporterEstimateCompletionTime(imp.instance(), &left), 0);
    EXPECT_EQ(left.value, 0x7FFFFFFF);
    EXPECT_EQ(left.scale, 60u);

    uint32_t flags = 0;
    int idles = 0, notYet = 0;
    bool estimated = false;
    const TimeValue firstDuration = TrackGetDuration(first.track);
    int64_t ticks = 1000;
    while ((flags & kImportOutComplete) == 0 && idles < 10000) {
        host::GiveTimeToDataHandlers();
        host::SetTicks(ticks += 6);
        const ComponentResult r = MovieImporterIdle(imp.instance(), 0, &flags);
        if (r == ErrDataNotAvailable) ++notYet;
        else ASSERT_EQ(r, 0);
        if (!estimated && (flags & kImportOutComplete) == 0 && TrackGetDuration(first.track) > firstDuration) {
            // Loading has moved on: the estimate is a time, in ticks.
            estimated = true;
            ASSERT_EQ(MovieImporterEstimateCompletionTime(imp.instance(), &left), 0);
            EXPECT_LT(left.value, 0x7FFFFFFF);
            ASSERT_EQ(MovieImporterGetLoadState(imp.instance(), &state), 0);
            EXPECT_EQ(state, kLoadStatePlayable);
        }
        ++idles;
    }
    ASSERT_NE(flags & kImportOutComplete, 0u);
    EXPECT_GT(notYet, 0);
    EXPECT_TRUE(estimated);
    ASSERT_EQ(MovieImporterGetLoadState(imp.instance(), &state), 0);
    EXPECT_EQ(state, kLoadStateComplete);
    // The placeholder is gone, the update action was sent.
    ExpectSameMovie(Summarise(movie.get()), whole);
    const auto actions = host::MovieActionLog(movie.get());
    ASSERT_FALSE(actions.empty());
    const std::vector<uint8_t> which = {0, 0, 0x04, 0x0D};   // 1037
    EXPECT_NE(std::search(actions.back().begin(), actions.back().end(), which.begin(), which.end()),
              actions.back().end());
    TimeValue loaded = 0;
    EXPECT_EQ(MovieImporterGetMaxLoadedTime(imp.instance(), &loaded), 0);
    EXPECT_EQ(loaded, whole.tracks[0].trackDuration);
    // Idle after the end has nothing more to do.
    EXPECT_EQ(MovieImporterIdle(imp.instance(), 0, &flags), 0);
    EXPECT_EQ(flags, kImportOutComplete);
    HandleFree(ref);
}

TEST_F(Progressive, ThroughTheImportDriver) {
    const std::vector<uint8_t> file = TaggedVariableStream();
    const MovieSummary whole = WholeFileMovie(file);
    Handle ref = Publish("sim:driver.mp3", file, 9000, 1500);
    Movie m = Movie::None;
    ASSERT_EQ(host::OpenMovieDataRef(ref, kDataRefUrl, "audio/mpeg", false, &m), 0);
    OwnedMovie movie(m);
    ExpectSameMovie(Summarise(m), whole);
    EXPECT_EQ(MovieGetLoadState(m), kLoadStateComplete);
    HandleFree(ref);

    // Idling left to the caller: the movie loads while it is tasked.
    Handle later = Publish("sim:later.mp3", file, 9000, 1500);
    Movie n = Movie::None;
    ASSERT_EQ(host::OpenMovieDataRef(later, kDataRefUrl, "audio/mpeg", true, &n), 0);
    OwnedMovie loading(n);
    EXPECT_EQ(MovieGetLoadState(n), kLoadStatePlayable);
    int tasks = 0;
    while (MovieTaskImports(n) && tasks < 10000) ++tasks;
    EXPECT_EQ(MovieGetLoadState(n), kLoadStateComplete);
    ExpectSameMovie(Summarise(n), whole);
    HandleFree(later);
}

// Validation of remote data reads only what has arrived.
TEST_F(Progressive, ValidationOfDataNotYetArrived) {
    const std::vector<uint8_t> file = TaggedVariableStream();
    Handle ref = Publish("sim:early.mp3", file, 4, 100);
    Importer imp;
    uint8_t verdict = 0xCC;
    EXPECT_EQ(MovieImporterValidateDataRef(imp.instance(), ref, kDataRefUrl, &verdict), ErrDataNotAvailable);
    EXPECT_EQ(verdict, 0);
    Handle ready = Publish("sim:ready.mp3", file, file.size(), 0);
    EXPECT_EQ(MovieImporterValidateDataRef(imp.instance(), ready, kDataRefUrl, &verdict), 0);
    EXPECT_EQ(verdict, 128);
    HandleFree(ref);
    HandleFree(ready);
}

// A local file imported with idling allowed loads in one request up to its
// budget; a file is read as a whole.
TEST_F(Progressive, LocalFilesNeedNoIdle) {
    const std::vector<uint8_t> file = TaggedVariableStream();
    const MovieSummary whole = WholeFileMovie(file);
    const std::string path = WriteTempFile("local.mp3", file);
    Importer imp;
    const FileSpec location{path.c_str()};
    OwnedMovie movie;
    Track track = Track::None;
    TimeValue duration = 0;
    uint32_t flags = 0;
    ASSERT_EQ(MovieImporterFromFile(imp.instance(), &location, movie.get(), Track::None, &track, 0, &duration,
                                    kImportInIdleAllowed, &flags),
              0);
    EXPECT_EQ(flags, kImportOutTrackCreated);
    ExpectSameMovie(Summarise(movie.get()), whole);
    std::remove(path.c_str());
}

// Closing the importer in the middle of a load takes the placeholder away
// without leaving the movie changed.
TEST_F(Progressive, CloseDuringTheLoad) {
    const std::vector<uint8_t> file = TaggedVariableStream();
    Handle ref = Publish("sim:closed.mp3", file, 9000, 700);
    OwnedMovie movie;
    {
        Importer imp;
        const ImportOutcome first = ImportDataRef(imp.instance(), ref, kDataRefUrl, movie.get(), kImportInIdleAllowed);
        ASSERT_EQ(first.result, 0);
        ASSERT_EQ(MovieCountTracks(movie.get()), 2);
        MovieClearChanged(movie.get());
    }
    EXPECT_EQ(MovieCountTracks(movie.get()), 1);
    EXPECT_FALSE(MovieHasChanged(movie.get()));
    HandleFree(ref);
}

// Files cut anywhere import what they hold, or nothing; no reference
// reaches past their end.
TEST_F(Progressive, TruncatedAndInterruptedData) {
    const std::vector<uint8_t> file = TaggedVariableStream();
    for (size_t cut : {size_t{0}, size_t{5}, size_t{40}, size_t{300}, size_t{5000}, file.size() / 2, file.size() - 1}) {
        const std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        Importer imp;
        OwnedMovie movie;
        const ImportOutcome o = ImportBytes(imp.instance(), part, movie.get());
        if (o.result == 0) {
            const MovieSummary s = Summarise(movie.get());
            ASSERT_EQ(s.tracks.size(), 1u) << cut;
            for (const auto& r : s.tracks[0].runs) EXPECT_LE(int64_t{r.dataOffset} + uint32_t{r.dataSize}, static_cast<int64_t>(cut));
        } else {
            EXPECT_EQ(MovieCountTracks(movie.get()), 0) << cut;
        }
    }
}

}  // namespace
