// The AVI importer over data that arrives in pieces (the simulated remote
// data handler): what has arrived is imported at once with a placeholder
// track for the rest, idle requests go on until 'movi' is complete, and the
// movie ends as a whole import would have left it; and imports of cut files
// and files with hostile sizes, whole and in pieces, which end without
// reading outside their data.
#include <gtest/gtest.h>

#include "host/data_handlers.h"
#include "host/import_driver.h"
#include "host/movie_hooks.h"
#include "platform/memory.h"
#include "tests/import/avi_file_writer.h"
#include "tests/import/avi_test_support.h"

using namespace importtest;
using namespace avitest;

namespace {

// Bounds the idle loop, so that an importer which does not report completion makes the checks on
// the last flags fail instead of hanging the test run.
constexpr int kMaxIdles = 100000;

// A frame of 4 x 2 pixels at 24 bits takes two rows of 12 bytes, the 24 bytes the tests put in
// each full video chunk. At rate 10 a frame lasts a tenth of a second, or 60 units of a movie
// counting 600 a second.
StreamPlan RawVideo(uint32_t length = 40) {
    StreamPlan s;
    s.rate = 10;
    s.length = length;
    s.format = BitmapFormat(4, 2, 24, "");
    return s;
}

// The header's 32000 samples at 8000 a second make 4 s, as long as forty frames at 10 a second.
// The chunks of Movie40 carry far less: 40 x 6 bytes are 120 samples of two bytes.
StreamPlan Pcm() {
    StreamPlan s;
    s.type = "auds";
    s.rate = 8000;
    s.sampleSize = 2;
    s.length = 32000;
    s.format = WaveFormat(1, 1, 8000, 2, 16);
    return s;
}

// Forty frames with sound between them; in 'rec ' lists when asked.
AviPlan Movie40(IndexKind index, bool rec) {
    AviPlan plan;
    plan.index = index;
    plan.totalFrames = 40;
    plan.streams = {RawVideo(), Pcm()};
    for (int i = 0; i < 40; ++i) {
        // The last value is the number of the 'rec ' list, 0 for none. A frame and the sound after
        // it get the same number, so each list holds one pair.
        plan.chunks.push_back({0, "dc", std::vector<uint8_t>(24, uint8_t(i)), true, rec ? i + 1 : 0});
        // Small sound chunks end every list: they lie in its last bytes.
        plan.chunks.push_back({1, "wb", std::vector<uint8_t>(6, uint8_t(i)), true, rec ? i + 1 : 0});
    }
    return plan;
}

// Gives the sample runs in media order, counted from 1, or an empty list when the movie has no
// such track. Each record starts zeroed because SameRuns compares bytes: a field the call leaves
// alone must not differ by chance.
std::vector<SampleReferenceRecord> Runs(Movie movie, OSType type) {
    std::vector<SampleReferenceRecord> runs;
    const Track t = TrackOfType(movie, type);
    if (t == Track::None) return runs;
    const Media m = TrackGetMedia(t);
    for (int32_t i = 1; i <= MediaCountSampleRuns(m); ++i) {
        SampleReferenceRecord r{};
        MediaGetSampleRun(m, i, &r, nullptr);
        runs.push_back(r);
    }
    return runs;
}

// Every run of every track lies inside the first `size` bytes.
void ExpectRunsInside(Movie movie, int64_t size, const std::string& what) {
    for (int32_t i = 1; i <= MovieCountTracks(movie); ++i) {
        const Media m = TrackGetMedia(MovieGetIndexedTrack(movie, i));
        for (int32_t k = 1; k <= MediaCountSampleRuns(m); ++k) {
            SampleReferenceRecord r{};
            MediaGetSampleRun(m, k, &r, nullptr);
            ASSERT_GE(int64_t{r.dataOffset}, 0) << what;
            // The sum is made in 64 bits; in 32 bits a huge offset plus a size could wrap round to
            // a small number and pass.
            ASSERT_LE(int64_t{r.dataOffset} + int64_t{r.dataSize}, size) << what;
        }
    }
}

// Holds one open importer for a whole test, so the imports of a test also show that nothing left
// from one import disturbs the next. The clock is simulated: time passes only where a test sets
// the ticks.
class AviProgressive : public ::testing::Test {
protected:
    void TearDown() override { host::SetTicks(-1); }
    AviImporter importer;
    // Only moves forward, so a second import in the same test does not see time run backwards
    // while it uses the same importer instance.
    int64_t ticks = 1000;

    // The idle fields keep their zeros when the import fails or finishes at the start, so look at
    // the start's flags before judging lastFlags.
    struct Run {
        ImportOutcome start;
        int idles = 0;
        uint32_t lastFlags = 0;
        ComponentResult lastResult = 0;
        bool placeholderSeen = false;
    };

    // Imports the bytes arriving `step` bytes a give-time, idling (12 ticks
    // apart) until the importer reports completion.
    Run ImportInPieces(const std::vector<uint8_t>& bytes, size_t initial, size_t step, Movie movie) {
        Run run;
        // Size and step are part of the name, which keeps imports of different lengths or speeds
        // apart in the published data.
        const std::string url = "sim:avi-" + std::to_string(bytes.size()) + "-" + std::to_string(step);
        host::PublishRemoteData(url, bytes, initial, step);
        Handle ref = nullptr;
        EXPECT_EQ(DataRefFromUrl(url.c_str(), &ref), 0);
        host::SetTicks(ticks);
        run.start = ImportDataRef(importer.instance(), ref, kDataRefUrl, movie, kImportInIdleAllowed);
        // The reference is freed before the first idle, so the importer has to go on without the
        // caller's handle.
        HandleFree(ref);
        if (run.start.result != 0 || (run.start.outFlags & kImportOutNeedsIdle) == 0) return run;
        // Looked for before any idle, since the finished movie must no longer have the
        // placeholder.
        run.placeholderSeen = TrackOfType(movie, kGenericMediaType) != Track::None;
        while (run.idles < kMaxIdles) {
            // Twelve ticks is the least distance at which an idle reads again, as the throttling
            // test below shows; a smaller step would spend idles on calls that do nothing.
            ticks += 12;
            host::SetTicks(ticks);
            uint32_t flags = 0;
            run.lastResult = MovieImporterIdle(importer.instance(), 0, &flags);
            run.lastFlags = flags;
            ++run.idles;
            if ((flags & kImportOutComplete) != 0) break;
        }
        host::WithdrawRemoteData(url);
        return run;
    }
};

// Imports the same bytes whole and in pieces and requires equal runs and track durations. The
// steps make data stop at every byte (1), at shifting places inside chunks (37), and after several
// chunks at once (500). A frame and its sound take 46 bytes with their two 8-byte chunk headers.
TEST_F(AviProgressive, DataInPiecesEndsAsAWholeImport) {
    struct Case {
        IndexKind index;
        bool rec;
    };
    for (const Case& c : {Case{IndexKind::Idx1Absolute, false}, Case{IndexKind::None, false},
                          Case{IndexKind::None, true}, Case{IndexKind::Idx1Relative, true}}) {
        const std::vector<uint8_t> bytes = WriteAvi(Movie40(c.index, c.rec));
        OwnedMovie whole;
        ASSERT_EQ(ImportAviBytes(importer.instance(), bytes, whole.get()).result, 0);
        for (size_t step : {size_t{1}, size_t{37}, size_t{500}}) {
            OwnedMovie movie;
            const Run run = ImportInPieces(bytes, 600, step, movie.get());
            ASSERT_EQ(run.start.result, 0);
            ASSERT_NE(run.start.outFlags & kImportOutNeedsIdle, 0u) << step;
            EXPECT_TRUE(run.placeholderSeen);
            // Compared for equality, not masked: at the end completion must be the only flag left,
            // with no request for further idles.
            EXPECT_EQ(run.lastFlags, kImportOutComplete) << "step " << step << " rec " << c.rec;
            EXPECT_EQ(run.lastResult, 0);
            EXPECT_EQ(TrackOfType(movie.get(), kGenericMediaType), Track::None);
            for (OSType type : {kVideoMediaType, kSoundMediaType}) {
                const auto a = Runs(whole.get(), type);
                const auto b = Runs(movie.get(), type);
                EXPECT_TRUE(SameRuns(a, b)) << "step " << step << " rec " << c.rec << " " << a.size() << " vs "
                                            << b.size();
                EXPECT_EQ(TrackGetDuration(TrackOfType(movie.get(), type)),
                          TrackGetDuration(TrackOfType(whole.get(), type)));
            }
        }
    }
}

// An empty last chunk brings no data to wait for, so an importer that waits for bytes after its
// header would idle for ever. The 30 bytes held back come 10 at a time, in about three give-times,
// which leaves the limit of 100 idles far away.
TEST_F(AviProgressive, AFileWhoseLastChunkIsEmptyStillEnds) {
    AviPlan plan;
    plan.index = IndexKind::None;
    plan.streams = {RawVideo(3)};
    plan.chunks = {{0, "dc", std::vector<uint8_t>(24, 1)}, {0, "dc", std::vector<uint8_t>(24, 2)}, {0, "dc", {}}};
    const std::vector<uint8_t> bytes = WriteAvi(plan);
    OwnedMovie movie;
    const Run run = ImportInPieces(bytes, bytes.size() - 30, 10, movie.get());
    ASSERT_EQ(run.start.result, 0);
    EXPECT_EQ(run.lastFlags, kImportOutComplete);
    EXPECT_LT(run.idles, 100);
}

TEST_F(AviProgressive, IdleCallsCloserThanTwelveTicksDoNoReading) {
    const std::vector<uint8_t> bytes = WriteAvi(Movie40(IndexKind::None, false));
    const std::string url = "sim:avi-throttle";
    host::PublishRemoteData(url, bytes, 600, 200);
    Handle ref = nullptr;
    ASSERT_EQ(DataRefFromUrl(url.c_str(), &ref), 0);
    OwnedMovie movie;
    host::SetTicks(5000);
    const ImportOutcome o = ImportDataRef(importer.instance(), ref, kDataRefUrl, movie.get(), kImportInIdleAllowed);
    HandleFree(ref);
    ASSERT_NE(o.outFlags & kImportOutNeedsIdle, 0u);
    TimeValueRecord left{};
    EXPECT_EQ(MovieImporterEstimateCompletionTime(importer.instance(), &left), 0);
    // While data is still to come the estimate is the largest signed 32-bit value, not a computed
    // time.
    EXPECT_EQ(left.value, 0x7FFFFFFF);
    uint32_t flags = 0;
    EXPECT_EQ(MovieImporterIdle(importer.instance(), 0, &flags), 0);   // reads: the first idle is due
    const int32_t samples = MediaGetSampleCount(TrackGetMedia(TrackOfType(movie.get(), kVideoMediaType)));
    // The clock still stands at 5000, so these five calls succeed but must add no samples, even if
    // more data could be had.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(MovieImporterIdle(importer.instance(), 0, &flags), 0);
    EXPECT_EQ(MediaGetSampleCount(TrackGetMedia(TrackOfType(movie.get(), kVideoMediaType))), samples);
    // Exactly twelve ticks after the last reading idle, so the limit itself already counts as due.
    // The 200 bytes of a give-time hold several 46-byte pairs, enough for the frame count to grow.
    host::SetTicks(5000 + 12);
    EXPECT_EQ(MovieImporterIdle(importer.instance(), 0, &flags), 0);
    EXPECT_GT(MediaGetSampleCount(TrackGetMedia(TrackOfType(movie.get(), kVideoMediaType))), samples);
    host::WithdrawRemoteData(url);
}

TEST_F(AviProgressive, ThePlaceholderLastsWhatTheStreamHeadersSay) {
    // 200000 frames of 40000/1000000 s: 8000 s, though scale x length does
    // not fit 32 bits.
    AviPlan plan;
    plan.index = IndexKind::None;
    StreamPlan v = RawVideo();
    v.scale = 40000;
    v.rate = 1000000;
    v.length = 200000;
    plan.streams = {v};
    // Only twenty frames are written, so a length of 8000 s can come from the stream header alone.
    // The product 200000 x 40000 is 8000000000, above the 4294967295 that 32 bits hold.
    for (int i = 0; i < 20; ++i) plan.chunks.push_back({0, "dc", std::vector<uint8_t>(24, uint8_t(i))});
    const std::vector<uint8_t> bytes = WriteAvi(plan);
    const std::string url = "sim:avi-long";
    host::PublishRemoteData(url, bytes, 400, 10);
    Handle ref = nullptr;
    ASSERT_EQ(DataRefFromUrl(url.c_str(), &ref), 0);
    OwnedMovie movie;
    const ImportOutcome o = ImportDataRef(importer.instance(), ref, kDataRefUrl, movie.get(), kImportInIdleAllowed);
    HandleFree(ref);
    ASSERT_NE(o.outFlags & kImportOutNeedsIdle, 0u);
    const Track placeholder = TrackOfType(movie.get(), kGenericMediaType);
    ASSERT_NE(placeholder, Track::None);
    EXPECT_EQ(TrackGetDuration(placeholder), 8000 * 600);
    // One placeholder sample for each second of the 8000 s.
    EXPECT_EQ(MediaGetSampleCount(TrackGetMedia(placeholder)), 8000);
    host::WithdrawRemoteData(url);
}

TEST_F(AviProgressive, CutFilesImportWhatTheyHoldWholeAndInPieces) {
    const std::vector<std::vector<uint8_t>> files = {
        WriteAvi(Movie40(IndexKind::Idx1Absolute, false)),
        WriteAvi(Movie40(IndexKind::None, true)),
        WriteAvi(Movie40(IndexKind::OpenDml, false)),
    };
    for (size_t f = 0; f < files.size(); ++f) {
        for (size_t cut = 0; cut <= files[f].size(); ++cut) {
            const std::vector<uint8_t> bytes(files[f].begin(), files[f].begin() + static_cast<long>(cut));
            OwnedMovie movie;
            // The result is not checked, because a cut inside the headers may rightly fail. What
            // counts is that the runs made, if there are any, stay within the bytes that are left.
            ImportAviBytes(importer.instance(), bytes, movie.get());
            ExpectRunsInside(movie.get(), static_cast<int64_t>(cut), "file " + std::to_string(f) + " cut " +
                                                                        std::to_string(cut));
            // The whole import is tried at every length, the slower one in pieces only at
            // multiples of 97. The cut must exceed 12 because that many bytes are published at the
            // start.
            if (cut % 97 == 0 && cut > 12) {
                OwnedMovie pieces;
                const Run run = ImportInPieces(bytes, 12, 64, pieces.get());
                // An import that ended at the start asks for no idles and has no last flags to
                // check; one that did ask must complete although its data stops early.
                if ((run.start.outFlags & kImportOutNeedsIdle) != 0) {
                    EXPECT_NE(run.lastFlags & kImportOutComplete, 0u) << "file " << f << " cut " << cut;
                }
                ExpectRunsInside(pieces.get(), static_cast<int64_t>(cut), "pieces");
            }
        }
    }
}

TEST_F(AviProgressive, AFileWithoutIndexCutInAChunkKeepsTheChunksBeforeIt) {
    const AviPlan plan = Movie40(IndexKind::None, false);
    const std::vector<uint8_t> file = WriteAvi(plan);
    const std::vector<int64_t> where = ChunkDataOffsets(plan);
    // Cut in the middle of the 21st frame.
    const size_t cut = static_cast<size_t>(where[40] + 10);
    const std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<long>(cut));
    OwnedMovie movie;
    const ImportOutcome o = ImportAviBytes(importer.instance(), bytes, movie.get());
    EXPECT_EQ(o.result, 0);
    // One run for each chunk: sound lies between the frames, so neighbouring frames do not touch
    // in the file and are not joined.
    EXPECT_EQ(Runs(movie.get(), kVideoMediaType).size(), 20u);
    EXPECT_EQ(Runs(movie.get(), kSoundMediaType).size(), 20u);
    EXPECT_EQ(TrackGetDuration(TrackOfType(movie.get(), kVideoMediaType)), 20 * 60);
}

TEST_F(AviProgressive, HostileSizesEndTheImportWithoutReadingOutside) {
    const std::vector<uint8_t> files[] = {WriteAvi(Movie40(IndexKind::Idx1Absolute, true)),
                                          WriteAvi(Movie40(IndexKind::OpenDml, false))};
    for (const std::vector<uint8_t>& file : files) {
        // Writes each value over four bytes at every even offset of the first 1400, without
        // knowing which field is hit; RIFF chunks start on even offsets, so their size fields are
        // among them.
        for (size_t at = 0; at + 4 <= file.size() && at < 1400; at += 2) {
            // The values reach different limits: -1 when read as signed, the sign bit alone, a
            // size that passes the signed maximum once an 8-byte header is added, a moderate size,
            // and zero.
            for (uint32_t value : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFF8u, 0x00010000u, 0u}) {
                // A fresh copy for each value, so that only one place is damaged at a time. The
                // bytes go in low end first, as RIFF stores its numbers.
                std::vector<uint8_t> bytes = file;
                for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
                OwnedMovie movie;
                ImportAviBytes(importer.instance(), bytes, movie.get());
                ExpectRunsInside(movie.get(), static_cast<int64_t>(bytes.size()),
                                 "offset " + std::to_string(at) + " value " + std::to_string(value));
            }
        }
    }
}

TEST_F(AviProgressive, TheDriverOpensAviDataArrivingInPieces) {
    const std::vector<uint8_t> bytes = ReadFile(FixturePath("video1-mp3.avi"));
    host::SetTicks(-1);
    // Before its headers have arrived the file can't be imported yet; once
    // they have, the rest follows in idle time.
    for (size_t initial : {size_t{4096}, size_t{10240}}) {
        host::PublishRemoteData("sim:fixture.avi", bytes, initial, 1500);
        Handle ref = nullptr;
        ASSERT_EQ(DataRefFromUrl("sim:fixture.avi", &ref), 0);
        Movie m = Movie::None;
        const OSErr e = host::OpenMovieDataRef(ref, kDataRefUrl, "video/x-msvideo", false, &m);
        HandleFree(ref);
        host::WithdrawRemoteData("sim:fixture.avi");
        // With 4096 bytes the open must fail with this error, and there is no movie to own or
        // examine.
        if (initial == 4096) {
            EXPECT_EQ(e, ErrDataNotAvailable);
            continue;
        }
        ASSERT_EQ(e, 0);
        OwnedMovie movie(m);
        // The test makes no idle calls of its own and has already withdrawn the data, so these
        // counts hold only if the open call carried the import to its end.
        EXPECT_EQ(MovieCountTracks(m), 2);
        EXPECT_EQ(MediaGetSampleCount(TrackGetMedia(TrackOfType(m, kVideoMediaType))), 10);
        // Forty MP3 frames of 1152 samples each, 46080 in the media's time scale.
        EXPECT_EQ(MediaGetDuration(TrackGetMedia(TrackOfType(m, kSoundMediaType))), 40 * 1152);
    }
}

}  // namespace
