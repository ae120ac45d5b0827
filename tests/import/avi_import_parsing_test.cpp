// The AVI importer over files of our own writer: the three ways of finding
// chunks (OpenDML indexes, 'idx1' with either offset base, a scan of
// 'movi'), 'rec ' lists, empty chunks, stream numbering, 'INFO' texts,
// palette changes, the raw-frame check, frame timing and the cutting of
// sound chunks into references.
#include <gtest/gtest.h>

#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/import/avi_file_writer.h"
#include "tests/import/avi_test_support.h"

using namespace importtest;
using namespace avitest;

namespace {

// Four pixels of 3 bytes make 12, already a multiple of four, so the rows need no padding. Frame()
// uses this as its default size, which makes its chunks fit the format that RawVideo() describes.
constexpr uint32_t kFrameBytes = 24;   // 4 x 2 pixels of 24 bits, rows of 12 bytes

// The content is a ramp that starts at seed * 7 and wraps at 256: seed 1 gives 7, 8, 9 and so on.
// Neighbouring seeds therefore give different bytes, but the tests here compare offsets, sizes and
// counts rather than the bytes themselves.
std::vector<uint8_t> Frame(uint8_t seed, uint32_t size = kFrameBytes) {
    std::vector<uint8_t> f(size);
    for (uint32_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(seed * 7 + i);
    return f;
}

// With the scale left at 1, a rate of 10 is 10 frames a second, which agrees with the 100000
// microseconds a frame that AviPlan starts with. The length stays 4 however many chunks a test
// adds, so a test mustn't take it for the chunk count.
StreamPlan RawVideo() {
    StreamPlan s;
    s.type = "vids";
    s.rate = 10;
    s.length = 4;
    s.format = BitmapFormat(4, 2, 24, "");
    return s;
}

// The bytes of one sample frame serve both as the stream's sample size and as the block alignment:
// 2 for 16-bit mono, 6 for 24-bit stereo. The length claims one second of sound, whatever chunks
// the test then adds.
StreamPlan Pcm(uint16_t channels = 1, uint32_t rate = 8000, uint16_t bits = 16) {
    StreamPlan s;
    s.type = "auds";
    s.rate = rate;
    s.sampleSize = channels * bits / 8;
    s.length = rate;
    s.format = WaveFormat(1, channels, rate, static_cast<uint16_t>(channels * bits / 8), bits);
    return s;
}

// Four frames and four pieces of sound, interleaved.
AviPlan Basic(IndexKind index) {
    AviPlan plan;
    plan.index = index;
    plan.totalFrames = 4;
    plan.streams = {RawVideo(), Pcm()};
    // Video chunk i lands at position 2 * i of the plan and its sound at 2 * i + 1. Tests index
    // the result of ChunkDataOffsets() by that rule, so keep the order. The first frame alone is
    // marked key. A sound piece of 1600 bytes is 800 samples, 0.1 s at 8000 Hz, exactly the length
    // of one frame.
    for (uint8_t i = 0; i < 4; ++i) {
        plan.chunks.push_back({0, "dc", Frame(i), i == 0});
        plan.chunks.push_back({1, "wb", std::vector<uint8_t>(1600, i)});
    }
    return plan;
}

// Gives one record for each sample run, in media order, and an empty list when the movie has no
// track of that type. Its size counts runs, not samples: a sound chunk of 800 samples is a single
// run here.
std::vector<SampleReferenceRecord> Runs(Movie movie, OSType type) {
    std::vector<SampleReferenceRecord> runs;
    const Track t = TrackOfType(movie, type);
    if (t == Track::None) return runs;
    const Media m = TrackGetMedia(t);
    for (int32_t i = 1; i <= MediaCountSampleRuns(m); ++i) {
        // The record is zeroed and the call's result isn't checked, so a run that couldn't be read
        // would show up as zeros in the caller's comparisons. Runs are numbered from 1.
        SampleReferenceRecord r{};
        MediaGetSampleRun(m, i, &r, nullptr);
        runs.push_back(r);
    }
    return runs;
}

// GoogleTest builds a new fixture for each test, so an importer is never shared between tests.
// Within one test the loops do reuse it for several files, and so they also depend on an import
// leaving nothing behind for the next.
class AviParsing : public ::testing::Test {
protected:
    AviImporter importer;
};

TEST_F(AviParsing, EveryWayOfFindingChunksGivesTheSameSamples) {
    const AviPlan reference = Basic(IndexKind::Idx1Absolute);
    const std::vector<int64_t> offsets = ChunkDataOffsets(reference);
    for (IndexKind kind : {IndexKind::Idx1Absolute, IndexKind::Idx1Relative, IndexKind::None, IndexKind::OpenDml}) {
        const AviPlan plan = Basic(kind);
        // The offsets are taken from this kind's own plan, because a different index may put the
        // chunks at different places in the file. What must stay the same is the number, size and
        // order of the samples.
        const std::vector<int64_t> where = ChunkDataOffsets(plan);
        OwnedMovie movie;
        const ImportOutcome o = ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get());
        ASSERT_EQ(o.result, 0) << int(kind);
        const auto video = Runs(movie.get(), kVideoMediaType);
        ASSERT_EQ(video.size(), 4u) << int(kind);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(int64_t{video[i].dataOffset}, where[2 * i]) << int(kind);
            EXPECT_EQ(uint32_t{video[i].dataSize}, kFrameBytes);
            EXPECT_EQ(uint32_t{video[i].numberOfSamples}, 1u);
        }
        const auto sound = Runs(movie.get(), kSoundMediaType);
        ASSERT_EQ(sound.size(), 4u) << int(kind);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(int64_t{sound[i].dataOffset}, where[2 * i + 1]) << int(kind);
            EXPECT_EQ(uint32_t{sound[i].dataSize}, 1600u);
            // 1600 bytes at 2 bytes a sample.
            EXPECT_EQ(uint32_t{sound[i].numberOfSamples}, 800u);
        }
        // With both kinds present, the track handed back is the video, and the flag in the next
        // check reports that there is more than one.
        EXPECT_EQ(o.track, TrackOfType(movie.get(), kVideoMediaType));
        EXPECT_NE(o.outFlags & kImportOutMultipleTracks, 0u);
        EXPECT_EQ(o.duration, 4 * 60);   // four frames of 1/10 s at 600
    }
    EXPECT_EQ(offsets.size(), 8u);
}

// Four slots, the middle two empty, must last four frame times with either index, but the samples
// differ. With 'idx1' the first frame is stretched over three slots (3 * 60 = 180 units of 1/600
// s) and two samples remain. With OpenDML there are four samples, and the empty slots point back
// at the first frame's data.
TEST_F(AviParsing, EmptyChunksLengthenTheFrameInIdx1AndRepeatItInOpenDml) {
    for (IndexKind kind : {IndexKind::Idx1Absolute, IndexKind::OpenDml}) {
        AviPlan plan;
        plan.index = kind;
        plan.streams = {RawVideo()};
        plan.chunks = {{0, "dc", Frame(1)}, {0, "dc", {}}, {0, "dc", {}}, {0, "dc", Frame(2)}};
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
        const auto video = Runs(movie.get(), kVideoMediaType);
        const Media m = TrackGetMedia(TrackOfType(movie.get(), kVideoMediaType));
        EXPECT_EQ(MediaGetDuration(m), 4 * 60) << int(kind);
        if (kind == IndexKind::Idx1Absolute) {
            ASSERT_EQ(video.size(), 2u);
            EXPECT_EQ(uint32_t{video[0].durationPerSample}, 3u * 60);
        } else {
            ASSERT_EQ(video.size(), 4u);
            EXPECT_EQ(int64_t{video[1].dataOffset}, int64_t{video[0].dataOffset});
            EXPECT_EQ(uint32_t{video[2].dataSize}, uint32_t{video[0].dataSize});
        }
    }
}

// An 'idx1' entry takes 16 bytes, so this index is 40000 bytes long. An importer that read a
// single block of limited size and stopped there would return fewer than 2500 samples.
TEST_F(AviParsing, LongIdx1IsReadWhole) {
    AviPlan plan;
    plan.streams = {RawVideo()};
    for (int i = 0; i < 2500; ++i) plan.chunks.push_back({0, "dc", Frame(uint8_t(i))});
    OwnedMovie movie;
    ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
    EXPECT_EQ(MediaGetSampleCount(TrackGetMedia(TrackOfType(movie.get(), kVideoMediaType))), 2500);
}

TEST_F(AviParsing, StreamsAreNumberedInOrderAndOnlyTheFirstOfAKindIsTaken) {
    AviPlan plan;
    plan.streams = {RawVideo(), RawVideo(), Pcm()};
    // The sound is stream 2 although stream 1 isn't imported. If the numbers counted just the
    // streams taken, the sound's chunks would be looked for under 1 and the second video's data
    // would be mistaken for them.
    plan.chunks = {{0, "dc", Frame(1)}, {1, "dc", Frame(2)}, {2, "wb", std::vector<uint8_t>(100, 1)},
                   {0, "dc", Frame(3)}, {1, "dc", Frame(4)}};
    // An odd-sized chunk before the header list is stepped over with its pad byte.
    plan.beforeHeaders = {'J', 'U', 'N', 'K', 3, 0, 0, 0, 1, 2, 3, 0};
    OwnedMovie movie;
    ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
    EXPECT_EQ(MovieCountTracks(movie.get()), 2);
    // These are the two chunks of stream 0; those of stream 1 must not be mixed in.
    EXPECT_EQ(Runs(movie.get(), kVideoMediaType).size(), 2u);
    const auto sound = Runs(movie.get(), kSoundMediaType);
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(uint32_t{sound[0].dataSize}, 100u);
}

TEST_F(AviParsing, InfoTextsBecomeUserDataWithoutTheirTerminator) {
    AviPlan plan = Basic(IndexKind::Idx1Absolute);
    // The sizes cover the cases that matter to stepping and trimming. 'INAM' is even with its 0.
    // 'ICMT' has 5 bytes, so a pad byte comes before the next text and 'ICOP' is found only if it
    // is skipped. 'ICOP' must keep its last letter because there is no 0 to remove.
    plan.info = {{"INAM", {'T', 'i', 't', 'l', 'e', 0}},
                 {"ICMT", {'a', 'b', 'c', 'd', 0}},        // odd size with its 0
                 {"ICOP", {'w', 'x', 'y', 'z'}},           // no 0 at all
                 {"ISBJ", {'s', 0xE9, 0}}};
    OwnedMovie movie;
    ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
    const std::vector<TextItem> items = UserDataItems(movie.get());
    auto text = [&](const std::string& code) {
        for (const TextItem& i : items) {
            if (i.code == code) return i.text;
        }
        // A missing item gives a text that none of the expected values equals, so the failure
        // message tells it from an item that is present but empty.
        return std::string("<none>");
    };
    EXPECT_EQ(text("\xA9nam"), "Title");
    // The literal is split because a hex escape takes as many hex digits as follow: "\xA9CMT"
    // would read the C as part of the number. The same goes for the c of the next code, while n
    // and i are no hex digits and need no split.
    EXPECT_EQ(text("\xA9" "CMT"), "abcd");
    EXPECT_EQ(text("\xA9" "cpy"), "wxyz");
    // The byte 0xE9 comes through as it was, without conversion to another encoding.
    EXPECT_EQ(text("\xA9inf"), "s\xE9");
}

TEST_F(AviParsing, PaletteChangesReplaceTheTableAndAddNoSample) {
    std::vector<uint8_t> palette;
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), 0, 0, 0});   // blue ramp
    // The chunk starts with a 4-byte header, then has 4 bytes an entry. Its entries begin with
    // red, while those of a bitmap header's palette begin with blue. That is why the same pattern
    // {x, 0, 0, 0} is a blue ramp above and a red one below. Reading the change in the wrong order
    // would make entry 0 blue.
    std::vector<uint8_t> change = {0, 0, 0, 0};
    for (int i = 0; i < 256; ++i) change.insert(change.end(), {uint8_t(255 - i), 0, 0, 0});   // red ramp
    // The last case keeps the header and 8 bytes, two whole entries, and the resulting table has
    // just those two: a change replaces the old table rather than being laid over it.
    struct Case {
        std::vector<uint8_t> chunk;
        int entries;        // of the table after the import
        bool redFirst;      // entry 0 is red
    };
    const Case cases[] = {
        {change, 256, true},                                     // 1028 bytes
        {{0, 0, 0, 0, 9, 9}, 256, false},                        // no whole entry: ignored
        {{0, 0}, 256, false},                                    // shorter than its header: ignored
        {[&] { auto c = change; c.resize(4 + 8); return c; }(), 2, true},
    };
    for (const Case& c : cases) {
        AviPlan plan;
        StreamPlan v = RawVideo();
        v.format = BitmapFormat(4, 2, 8, "", 256, palette);
        plan.streams = {v};
        // At 8 bits a pixel, a 4 x 2 frame is 8 bytes. The 'pc' chunk sits between the frames, so
        // the second frame is the one it applies to.
        plan.chunks = {{0, "dc", Frame(1, 8)}, {0, "pc", c.chunk}, {0, "dc", Frame(2, 8)}};
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0) << c.chunk.size();
        EXPECT_EQ(Runs(movie.get(), kVideoMediaType).size(), 2u);
        // The frame after the change is described with the new table.
        const std::vector<uint8_t> table = VideoExtension(movie.get(), kImageExtensionColorTable, 0);
        // Sixteen bytes hold the table's 8-byte head and its first entry. The last index is at 6,
        // so 255 there means 256 entries. Entry 0 starts at 8 with its value, followed by red at
        // 10, green at 12 and blue at 14, each 16 bits wide.
        ASSERT_GE(table.size(), 16u);
        // The extension holds the table big-endian.
        EXPECT_EQ(((table[6] << 8) | table[7]) + 1, c.entries) << c.chunk.size();
        const int red = (table[10] << 8) | table[11];
        const int blue = (table[14] << 8) | table[15];
        // An 8-bit level is widened by multiplying by 257, so 255 becomes 65535. The original
        // palette's entry 0 is black, which is why red is 0 when the change is ignored.
        EXPECT_EQ(red, c.redFirst ? 255 * 257 : 0) << c.chunk.size();
        EXPECT_EQ(blue, 0);
    }
}

TEST_F(AviParsing, RawFramesGetTheUncompressedMarkOnlyWhenTheFirstChunkIsRaw) {
    // The second round makes the first chunk 22 bytes, two short of a whole frame. The second
    // chunk is whole in both rounds, so the mark has to follow the first chunk. The codec type is
    // the same either way.
    for (uint32_t first : {kFrameBytes, kFrameBytes - 2}) {
        AviPlan plan;
        plan.streams = {RawVideo()};
        plan.chunks = {{0, "dc", Frame(1, first)}, {0, "dc", Frame(2)}};
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
        const std::vector<uint8_t> mark = VideoExtension(movie.get(), FourCharCode("bmp "));
        if (first == kFrameBytes) {
            EXPECT_EQ(mark, std::vector<uint8_t>({0, 0, 0, 0}));
        } else {
            EXPECT_TRUE(mark.empty());
        }
        EXPECT_EQ(VideoRecord(movie.get()).codecType, FourCharCode("WRLE"));
    }
}

TEST_F(AviParsing, TopDownBitmapsKeepAPositiveHeightAndSayTheirRowOrder) {
    AviPlan plan;
    StreamPlan v = RawVideo();
    // A negative height in a bitmap header means that the rows are stored from the top down. The
    // sign must not reach the image description, so the row order is carried by the extension
    // checked below.
    v.format = BitmapFormat(4, -2, 24, "");
    plan.streams = {v};
    plan.chunks = {{0, "dc", Frame(1)}};
    OwnedMovie movie;
    ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
    EXPECT_EQ(VideoRecord(movie.get()).height, 2);
    EXPECT_EQ(VideoExtension(movie.get(), FourCharCode("bmp1")), std::vector<uint8_t>({0}));
}

TEST_F(AviParsing, FrameTimingFollowsTheMainHeader) {
    struct Case {
        uint32_t microseconds;
        uint32_t rate;          // the stream header's
        TimeScale scale;
        uint32_t frameDuration;
    };
    const Case cases[] = {
        {40000, 25, 600, 24},             // 25 fps divides 600
        {33367, 30000, 2997, 100},        // 29.97 fps
        {33366, 30000, 2997, 100},
        {66667, 15, 600, 40},
        {41708, 24000, 1000000, 41708},   // 23.976 fps: the remainder is too large
        {2000000, 1, 1000000, 2000000},   // frames longer than a second
        {1000, 1000, 600, 0},             // 1000 fps: see below
    };
    // At scale 600 a frame of 66667 microseconds lasts 40.0002 units, near enough to 40. One of
    // 41708 lasts 25.02, which is too far off, so the media counts microseconds instead. The 29.97
    // rates get a scale of their own: 2997 units a second, 100 a frame.
    for (const Case& c : cases) {
        AviPlan plan;
        plan.microsecondsPerFrame = c.microseconds;
        StreamPlan v = RawVideo();
        v.rate = c.rate;
        plan.streams = {v};
        plan.chunks = {{0, "dc", Frame(1)}, {0, "dc", Frame(2)}};
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
        const Track t = TrackOfType(movie.get(), kVideoMediaType);
        // One millisecond is 0.6 of a unit at scale 600, so no whole duration fits. For this case
        // the test checks the scale and not the duration.
        if (c.microseconds == 1000) {
            // 600 is no multiple of 1000 fps: microseconds, scale 1000000.
            ASSERT_NE(t, Track::None);
            EXPECT_EQ(MediaGetTimeScale(TrackGetMedia(t)), 1000000);
            continue;
        }
        ASSERT_NE(t, Track::None) << c.microseconds;
        EXPECT_EQ(MediaGetTimeScale(TrackGetMedia(t)), c.scale) << c.microseconds;
        EXPECT_EQ(Runs(movie.get(), kVideoMediaType)[0].durationPerSample, c.frameDuration) << c.microseconds;
    }
    // No frame time at all: the video has no timing and is dropped.
    AviPlan plan;
    // The video can't be placed in time without a frame duration, but the file still imports with
    // result 0, and the sound, which is timed by its own rate, is kept.
    plan.microsecondsPerFrame = 0;
    plan.streams = {RawVideo(), Pcm()};
    plan.chunks = {{0, "dc", Frame(1)}, {1, "wb", std::vector<uint8_t>(100, 0)}};
    OwnedMovie movie;
    ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
    EXPECT_EQ(TrackOfType(movie.get(), kVideoMediaType), Track::None);
    EXPECT_NE(TrackOfType(movie.get(), kSoundMediaType), Track::None);
}

// The expected references are the largest whole number of packets within 98304 bytes, then the
// rest. Stereo 16-bit sound has 4-byte frames, so the first takes 98304 / 4 = 24576 of them. For
// 65-byte blocks 98304 isn't a multiple: 1512 blocks fit, 98280 bytes, and the other 488 of the
// 2000 follow. A cut inside a block would leave the next reference undecodable.
TEST_F(AviParsing, SoundChunksAreCutIntoReferencesOfWholePackets) {
    struct Case {
        StreamPlan stream;
        uint32_t chunkBytes;
        std::vector<std::pair<uint32_t, uint32_t>> references;   // bytes, frames
    };
    StreamPlan gsm;
    gsm.type = "auds";
    gsm.rate = 8000;
    gsm.sampleSize = 65;
    // The header is 20 bytes: 18 with the extra-size field, then the 2 extra bytes that the next
    // lines fill with the block's sample count, low byte first (0x0140 = 320).
    gsm.format = WaveFormat(0x31, 1, 8000, 65, 0, 20, 2);
    gsm.format[18] = 0x40;   // 320 samples a block
    gsm.format[19] = 0x01;
    const Case cases[] = {
        // 16-bit stereo PCM: the second reference takes what the first left.
        {Pcm(2, 44100, 16), 176400, {{98304, 24576}, {78096, 19524}}},
        // GSM blocks of 65 bytes: every reference starts on a block.
        {gsm, 130000, {{98280, 1512 * 320}, {31720, 488 * 320}}},
        // 24-bit PCM stays 24 bits: 6 bytes a frame.
        {Pcm(2, 48000, 24), 600, {{600, 100}}},
    };
    for (const Case& c : cases) {
        AviPlan plan;
        plan.streams = {c.stream};
        plan.chunks = {{0, "wb", std::vector<uint8_t>(c.chunkBytes, 0)}};
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
        const auto runs = Runs(movie.get(), kSoundMediaType);
        ASSERT_EQ(runs.size(), c.references.size()) << c.chunkBytes;
        // The start is taken from the first run itself, so the loop checks that the references
        // follow one another without gap or overlap, not where the chunk lies in the file.
        int64_t at = runs[0].dataOffset;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(int64_t{runs[i].dataOffset}, at);
            EXPECT_EQ(uint32_t{runs[i].dataSize}, c.references[i].first) << c.chunkBytes << " #" << i;
            EXPECT_EQ(uint32_t{runs[i].numberOfSamples}, c.references[i].second) << c.chunkBytes << " #" << i;
            EXPECT_EQ(uint32_t{runs[i].durationPerSample}, 1u);
            at += runs[i].dataSize;
        }
    }
}

TEST_F(AviParsing, WaveHeadersOfEverySizeAreReadWithinTheChunk) {
    struct Case {
        std::vector<uint8_t> format;
        bool imported;
    };
    // 40 bytes are the 18 of a header with its extra-size field and the 22 of the extension. The
    // sub-format GUID fills the last 16: two bytes of format tag at 24, then the 14 fixed bytes
    // copied to 26.
    std::vector<uint8_t> extensible = WaveFormat(0xFFFE, 2, 8000, 4, 16, 40, 22);
    extensible[18] = 16;                               // valid bits
    extensible[24] = 1;                                // sub-format: PCM, standard GUID
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::copy(tail, tail + 14, extensible.begin() + 26);
    std::vector<uint8_t> foreign = extensible;
    // This changes one of the fixed bytes, so the tag still says PCM but the GUID is no longer the
    // standard one. Such a stream must be refused, not taken for PCM on the strength of its tag.
    foreign[30] = 0x77;
    // A 14-byte header ends after the block alignment, so the sample width must be worked out:
    // 16000 bytes a second for 8000 mono samples is 2 bytes each. One of 12 bytes ends before the
    // block alignment and is refused.
    const Case cases[] = {
        {WaveFormat(1, 1, 8000, 2, 16, 16), true},             // no extra-size field
        {WaveFormat(1, 1, 8000, 2, 16, 14), true},             // not even the bit count: from the byte rate
        {WaveFormat(1, 1, 8000, 2, 16, 12), false},
        {WaveFormat(0xFFFE, 2, 8000, 4, 16, 18, 22), false},   // claims an extension it doesn't hold
        {extensible, true},
        {foreign, false},
    };
    for (const Case& c : cases) {
        AviPlan plan;
        StreamPlan s = Pcm();
        s.format = c.format;
        plan.streams = {s};
        plan.chunks = {{0, "wb", std::vector<uint8_t>(400, 0)}};
        OwnedMovie movie;
        const ImportOutcome o = ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get());
        EXPECT_EQ(TrackOfType(movie.get(), kSoundMediaType) != Track::None, c.imported) << c.format.size();
        if (c.imported) {
            EXPECT_EQ(o.result, 0);
        } else {
            // The refused sound was the file's sole stream, so no track at all may be left in the
            // movie. The result code isn't pinned here.
            EXPECT_EQ(MovieCountTracks(movie.get()), 0);
        }
    }
}

TEST_F(AviParsing, OpenDmlIndexesReachTheExtensionRiff) {
    AviPlan plan = Basic(IndexKind::OpenDml);
    // These go on with the alternation of Basic(), now in the second RIFF, so the position rule
    // still holds: the eighth frame is chunk 14 of the plan. If just the first part were indexed,
    // four frames would be found instead of eight.
    for (uint8_t i = 4; i < 8; ++i) {
        plan.chunks.push_back({0, "dc", Frame(i), false, 0, true});
        plan.chunks.push_back({1, "wb", std::vector<uint8_t>(1600, i), true, 0, true});
    }
    const std::vector<int64_t> where = ChunkDataOffsets(plan);
    OwnedMovie movie;
    ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
    const auto video = Runs(movie.get(), kVideoMediaType);
    ASSERT_EQ(video.size(), 8u);
    EXPECT_EQ(int64_t{video[7].dataOffset}, where[14]);
    // Frame 7 was planned as no key frame and frame 0 as one, so both states of the flag must come
    // through the index.
    EXPECT_EQ(uint16_t{video[7].sampleFlags}, kSampleFlagNotKey);
    EXPECT_EQ(uint16_t{video[0].sampleFlags}, 0);
    EXPECT_EQ(Runs(movie.get(), kSoundMediaType).size(), 8u);
}

TEST_F(AviParsing, RecListsAreScanned) {
    AviPlan plan = Basic(IndexKind::None);
    // i / 2 puts each frame in one list with its sound, giving lists 1 to 4. The 1 is added
    // because 0 means that a chunk isn't in a list. There is no index, so the chunks can be found
    // only by going into the lists.
    for (size_t i = 0; i < plan.chunks.size(); ++i) plan.chunks[i].rec = int(i / 2) + 1;
    OwnedMovie movie;
    ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
    EXPECT_EQ(Runs(movie.get(), kVideoMediaType).size(), 4u);
    EXPECT_EQ(Runs(movie.get(), kSoundMediaType).size(), 4u);
}

TEST_F(AviParsing, AnImportAtALaterTimeStartsWithEmptyTime) {
    OwnedMovie movie;
    // The last argument is the movie time to insert at, 5 seconds at 600 units a second.
    const ImportOutcome o = ImportAviBytes(importer.instance(), WriteAvi(Basic(IndexKind::Idx1Absolute)),
                                           movie.get(), 0, 5 * 600);
    ASSERT_EQ(o.result, 0);
    for (OSType type : {kVideoMediaType, kSoundMediaType}) {
        const Track t = TrackOfType(movie.get(), type);
        // One unit before the insertion point the track has no media, and at the point its media
        // starts from 0. Both tracks must be shifted alike or sound and picture would drift apart.
        EXPECT_EQ(TrackTimeInMedia(t, 5 * 600 - 1), -1);
        EXPECT_EQ(TrackTimeInMedia(t, 5 * 600), 0);
    }
}

// The first file has video and sound, the second sound alone. A stream, track or flag kept from
// the first import would show up as a second track, the wrong track returned or the
// multiple-tracks flag. The first movie is already gone by then, so the importer mustn't rely on
// it either.
TEST_F(AviParsing, ASecondImportOnTheSameInstanceStartsAfresh) {
    {
        OwnedMovie first;
        ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(Basic(IndexKind::Idx1Absolute)), first.get()).result, 0);
    }
    AviPlan soundOnly;
    soundOnly.streams = {Pcm()};
    soundOnly.chunks = {{0, "wb", std::vector<uint8_t>(800, 0)}};
    OwnedMovie second;
    const ImportOutcome o = ImportAviBytes(importer.instance(), WriteAvi(soundOnly), second.get());
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(MovieCountTracks(second.get()), 1);
    EXPECT_EQ(o.track, TrackOfType(second.get(), kSoundMediaType));
    EXPECT_EQ(o.outFlags & kImportOutMultipleTracks, 0u);
    // 800 bytes are 400 samples of 16 bits, counted at the sound's own rate.
    EXPECT_EQ(MediaGetDuration(TrackGetMedia(o.track)), 400);
}

TEST_F(AviParsing, RequestsAnsweredAndRefused) {
    EXPECT_EQ(ComponentCanDo(importer.instance(), ImportRequestFromHandle), 0);
    EXPECT_EQ(ComponentCanDo(importer.instance(), ImportRequestFromDataRef), 1);
    EXPECT_EQ(ComponentGetVersion(importer.instance()), 0x0002001E);
    OwnedMovie movie;
    // A refused request must leave the movie as it was, hence the track count checked right after.
    EXPECT_EQ(ImportAviBytes(importer.instance(), WriteAvi(Basic(IndexKind::None)), movie.get(), 0x4).result,
              ErrBadParameter);
    EXPECT_EQ(MovieCountTracks(movie.get()), 0);
    std::vector<uint8_t> notAvi = WriteAvi(Basic(IndexKind::None));
    // Byte 8 is the first letter of the form type that follows 'RIFF' and the size, so the file
    // remains a RIFF but no longer an AVI.
    notAvi[8] = 'W';
    EXPECT_EQ(ImportAviBytes(importer.instance(), notAvi, movie.get()).result, ErrBadParameter);
    // Validation reads 12 bytes and keeps nothing; short data is no error.
    for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{'R', 'I', 'F', 'F'}, WriteAvi(Basic(IndexKind::None))}) {
        Handle h = nullptr, ref = nullptr;
        ASSERT_EQ(HandleFromBytes(data.data(), &h, static_cast<Size>(data.size())), 0);
        ASSERT_EQ(DataRefFromHandle(h, &ref), 0);
        // It starts at a value that is neither answer, so the check below also proves that the
        // verdict is written for the 4-byte data, where the answer is 0 and the call still
        // succeeds.
        uint8_t verdict = 7;
        EXPECT_EQ(MovieImporterValidateDataRef(importer.instance(), ref, kDataRefHandle, &verdict), 0);
        EXPECT_EQ(verdict, data.size() > 12 ? 1 : 0);
        HandleFree(ref);
        HandleFree(h);
    }
    const std::string path = WriteTempFile("v.avi", WriteAvi(Basic(IndexKind::None)));
    const FileSpec file{path.c_str()};
    uint8_t verdict = 0;
    EXPECT_EQ(MovieImporterValidateFile(importer.instance(), &file, nullptr, &verdict), 0);
    EXPECT_EQ(verdict, 1);
    Handle mime = nullptr;
    ASSERT_EQ(MovieImporterGetMimeTypes(importer.instance(), &mime), 0);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(*mime), HandleGetSize(mime)).find("video/x-msvideo"),
              std::string::npos);
    HandleFree(mime);
    TimeValueRecord left{};
    EXPECT_EQ(MovieImporterEstimateCompletionTime(importer.instance(), &left), 0);
    EXPECT_EQ(left.value, 0);
    EXPECT_EQ(left.scale, 60u);
}

TEST_F(AviParsing, ClosingAfterTheMovieIsGoneTouchesNothing) {
    // The test opens an instance of its own because it has to close it itself, after the inner
    // scope has disposed of the movie. Swapping the two would no longer test that closing stays
    // away from a movie that is gone.
    ComponentInstance other = ComponentInstance::None;
    ASSERT_EQ(ComponentOpenDefaultOut(kMovieImporterType, kAviImporterSubType, &other), 0);
    {
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(other, WriteAvi(Basic(IndexKind::Idx1Absolute)), movie.get()).result, 0);
    }
    EXPECT_EQ(ComponentClose(other), 0);
}

}  // namespace

namespace {

TEST_F(AviParsing, HeaderValuesBeyondTheirRangeAreRefusedNotWrapped) {
    // A sound rate too large for a time scale: the stream is refused.
    AviPlan plan;
    StreamPlan s = Pcm();
    // 0xF0000000 is above 2147483647, the largest signed 32-bit value. Wrapped, it would become a
    // negative scale, so the stream has to be dropped while the video beside it is kept.
    s.format = WaveFormat(1, 1, 0xF0000000u, 2, 16);
    plan.streams = {RawVideo(), s};
    plan.chunks = {{0, "dc", Frame(1)}, {1, "wb", std::vector<uint8_t>(100, 0)}};
    OwnedMovie movie;
    EXPECT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
    EXPECT_EQ(TrackOfType(movie.get(), kSoundMediaType), Track::None);
    EXPECT_NE(TrackOfType(movie.get(), kVideoMediaType), Track::None);
    // Stream lengths whose product with the scale needs 64 bits.
    AviPlan longest = plan;
    // The sound gets a valid header again, so this file must give both tracks.
    longest.streams[1] = Pcm();
    // The product is just below 2^64: it fits an unsigned 64-bit number but neither 32 bits nor a
    // signed 64-bit one.
    longest.streams[0].scale = 0xFFFFFFFFu;
    longest.streams[0].length = 0xFFFFFFFFu;
    OwnedMovie other;
    EXPECT_EQ(ImportAviBytes(importer.instance(), WriteAvi(longest), other.get()).result, 0);
    EXPECT_EQ(MovieCountTracks(other.get()), 2);
}

}  // namespace

namespace {

TEST_F(AviParsing, KeyFramesOfTheCodecsThatMarkThemInTheirData) {
    struct Case {
        const char* code;
        std::vector<uint8_t> keyData, otherData;
    };
    std::vector<uint8_t> ivKey(20, 0), ivOther(20, 0);
    // The two 'IV32' frames differ in byte 18 alone, so that byte decides. For 'cvid' it is the
    // lowest bit of the first byte, set when the frame isn't a key frame.
    ivKey[18] = 4;
    const Case cases[] = {
        {"cvid", {0x00, 0, 0, 8}, {0x01, 0, 0, 8}},
        {"IV32", ivKey, ivOther},
        {"IV41", {0, 0, 0, 0}, {0xF8, 0xFF, 0x07, 0x00}},   // bits 10-12 set
    };
    for (const Case& c : cases) {
        AviPlan plan;
        plan.index = IndexKind::None;   // the flags come from the data itself
        StreamPlan v = RawVideo();
        v.format = BitmapFormat(4, 2, 24, c.code);
        plan.streams = {v};
        // Both chunks keep the plan's default of being key frames. The second is expected to be
        // marked otherwise, so the answer can't have come from the plan.
        plan.chunks = {{0, "dc", c.keyData}, {0, "dc", c.otherData}};
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0) << c.code;
        const auto runs = Runs(movie.get(), kVideoMediaType);
        ASSERT_EQ(runs.size(), 2u) << c.code;
        EXPECT_EQ(uint16_t{runs[0].sampleFlags}, 0) << c.code;
        EXPECT_EQ(uint16_t{runs[1].sampleFlags}, kSampleFlagNotKey) << c.code;
        const std::string code = c.code;
        // The codec type is the code's four letters with the first in the top byte. Each goes
        // through uint8_t first so that a char above 127 wouldn't be sign-extended over the
        // others.
        EXPECT_EQ(VideoRecord(movie.get()).codecType, (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) | uint8_t(code[3]));
    }
}

TEST_F(AviParsing, MotionJpegGetsItsTablesAndFieldsFromTheFirstFrame) {
    for (uint8_t polarity : {0, 1}) {
        AviPlan plan;
        StreamPlan v = RawVideo();
        v.format = BitmapFormat(4, 2, 24, "dmb1");
        plan.streams = {v};
        // The frame is cut down to its start marker and an 'AVI1' application segment, whose byte
        // after the name gives the field polarity. It has no Huffman tables of its own, so those
        // checked below must be supplied by the importer.
        std::vector<uint8_t> first = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'A', 'V', 'I', '1', polarity, 0, 0, 0};
        plan.chunks = {{0, "dc", first}, {0, "dc", first}};
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get()).result, 0);
        const std::vector<uint8_t> tables = VideoExtension(movie.get(), FourCharCode("mjht"));
        ASSERT_EQ(tables.size(), 418u);
        // The size counts its own two bytes: 2 + 4 * 17 + 2 * 12 + 2 * 162 = 418.
        EXPECT_EQ((tables[0] << 8) | tables[1], 418);
        // Four tables, each {class and id, 16 counts, as many values as the counts add up to}.
        size_t at = 2;
        for (uint8_t id : {0x00, 0x01, 0x10, 0x11}) {
            // The same as at + 17 <= size: the id and the 16 counts must lie within the data
            // before they are read.
            ASSERT_LT(at + 17, tables.size() + 1);
            EXPECT_EQ(tables[at], id);
            size_t values = 0;
            for (int i = 1; i <= 16; ++i) values += tables[at + i];
            // The high half of the id is the class: 0 for DC tables, with 12 values, and 1 for AC
            // tables, with 162.
            EXPECT_EQ(values, id >= 0x10 ? 162u : 12u);
            at += 17 + values;
        }
        EXPECT_EQ(at, 418u);
        // Polarity 0 means one field a frame, and anything else two.
        EXPECT_EQ(VideoExtension(movie.get(), FourCharCode("fiel"), 0),
                  std::vector<uint8_t>({uint8_t(polarity ? 2 : 1), 0}));
    }
}

}  // namespace

namespace {

// Gives the offset of the first place where the four characters stand, or the size of the data
// when there is none. It compares bytes without following the chunk structure. Writing the limit
// as i + 4 <= size keeps data shorter than four bytes from wrapping the bound.
size_t Find(const std::vector<uint8_t>& bytes, const char* text, size_t from = 0) {
    for (size_t i = from; i + 4 <= bytes.size(); ++i) {
        if (std::equal(text, text + 4, bytes.begin() + static_cast<long>(i))) return i;
    }
    return bytes.size();
}

// Overwrites four bytes in place, lowest first. They must lie within the data, so the code
// searched for has to be in the file.
void PatchLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(AviParsing, ForgedOpenDmlCountsReadOnlyWhatTheIndexHolds) {
    const std::vector<uint8_t> file = WriteAvi(Basic(IndexKind::OpenDml));
    // A super index that claims more entries than its chunk holds: the one
    // it holds is read.
    std::vector<uint8_t> super = file;
    // The offset found is that of the chunk's id: 8 skips the id and the size, and 4 more reach
    // the entry count of the index. The first 'indx' is the one patched, and the others stay as
    // written.
    PatchLE32(super, Find(super, "indx") + 8 + 4, 0xFFFFFFFFu);
    // A standard index that claims more entries than there are bytes: it is
    // refused, and the chunks are found by reading 'movi'.
    std::vector<uint8_t> standard = file;
    // An entry of a standard index is 8 bytes, so this count asks for 2^33 bytes, which is 0 when
    // worked out in 32 bits. The bound must be checked without that wrap. 'ix00' belongs to stream
    // 0, so the sound's index is still whole and its four chunks must be neither lost nor counted
    // twice.
    PatchLE32(standard, Find(standard, "ix00") + 8 + 4, 0x40000000u);
    for (const std::vector<uint8_t>* bytes : {&super, &standard}) {
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(importer.instance(), *bytes, movie.get()).result, 0);
        EXPECT_EQ(Runs(movie.get(), kVideoMediaType).size(), 4u);
        EXPECT_EQ(Runs(movie.get(), kSoundMediaType).size(), 4u);
    }
}

}  // namespace
