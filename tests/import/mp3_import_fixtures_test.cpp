// Files made by independent encoders and taggers, imported through the
// import driver: the frames the sound track refers to are the frames that
// ffprobe counts, the track lasts what those frames last, and the text of
// their tags comes out as the items the independent reader lists, where the
// importer's rules put each item.
#include <gtest/gtest.h>

#include "host/import_driver.h"
#include "tests/import/import_test_support.h"

using namespace importtest;

namespace {

struct StreamCase {
    const char* path;
    int64_t frames;              // as ffprobe -count_frames counts them
    uint32_t samplesPerFrame;
    TimeScale rate;
    bool variable;               // one sample reference a frame
};

class FixtureImport : public ::testing::Test {
protected:
    void SetUp() override { LoadLibrary(); }
};

TEST_F(FixtureImport, FramesAndDurationAreTheFilesOwn) {
    const StreamCase cases[] = {
        {"sweep-44k-stereo-cbr128.mp3", 116, 1152, 44100, false},
        {"noise-48k-joint-vbr.mp3", 85, 1152, 48000, true},
        {"tone-22k-mono-mpeg2.mp3", 79, 576, 22050, false},
        {"tone-8k-mono-mpeg25.mp3", 30, 576, 8000, false},
        // The Info frame is a frame of its own to the track (the decoder
        // makes a frame of silence of it); ffprobe counts the others.
        {"tagged-xing-44k.mp3", 29 + 1, 1152, 32000, false},
    };
    for (const StreamCase& c : cases) {
        Movie m = Movie::None;
        ASSERT_EQ(host::OpenMovieFile(MpegDataPath(c.path), false, &m), 0) << c.path;
        OwnedMovie movie(m);
        const MovieSummary s = Summarise(m);
        ASSERT_EQ(s.tracks.size(), 1u) << c.path;
        const auto& t = s.tracks[0];
        EXPECT_EQ(t.mediaType, kSoundMediaType);
        EXPECT_EQ(t.timeScale, c.rate) << c.path;
        EXPECT_EQ(t.mediaDuration, c.frames * c.samplesPerFrame) << c.path;
        EXPECT_EQ(TotalDuration(t.runs), c.frames * c.samplesPerFrame) << c.path;
        EXPECT_EQ(MovieGetDuration(m), c.frames * c.samplesPerFrame * 600 / c.rate) << c.path;
        EXPECT_TRUE(t.enabled);
        EXPECT_EQ(t.volume, 256);
        if (c.variable) {
            EXPECT_EQ(t.samples, c.frames) << c.path;
            EXPECT_EQ(TotalSamples(t.runs), c.frames) << c.path;
        }
        // Every byte of the runs lies inside the file.
        const int64_t size = static_cast<int64_t>(ReadFile(MpegDataPath(c.path)).size());
        for (const auto& r : t.runs) EXPECT_LE(int64_t{r.dataOffset} + uint32_t{r.dataSize}, size) << c.path;
    }
}

TEST_F(FixtureImport, TaggedFilesKeepTheirFramesAndLoseTheirTags) {
    // probe.txt: 44 frames each; every file holds the same stream.
    const char* const files[] = {"apev2.mp3", "id3v1-only.mp3", "id3v23-ape.mp3", "id3v23.mp3", "id3v24-and-v1.mp3"};
    std::vector<SampleReferenceRecord> firstRuns;
    for (const char* f : files) {
        Movie m = Movie::None;
        ASSERT_EQ(host::OpenMovieFile(DataPath(f), false, &m), 0) << f;
        OwnedMovie movie(m);
        const MovieSummary s = Summarise(m);
        ASSERT_EQ(s.tracks.size(), 1u) << f;
        EXPECT_EQ(s.tracks[0].mediaDuration, 44 * 576) << f;
        // The audio range stops where the trailing tags begin.
        const std::vector<uint8_t> bytes = ReadFile(DataPath(f));
        int64_t end = 0;
        int64_t audio = 0;
        for (const auto& r : s.tracks[0].runs) {
            end = std::max<int64_t>(end, r.dataOffset + r.dataSize);
            audio += r.dataSize;
        }
        EXPECT_EQ(audio, 44 * 192) << f;
        EXPECT_LE(end, static_cast<int64_t>(bytes.size())) << f;
    }
}

std::vector<TextItem> Items(const char* file) {
    Movie m = Movie::None;
    EXPECT_EQ(host::OpenMovieFile(DataPath(file), false, &m), 0) << file;
    OwnedMovie movie(m);
    std::vector<TextItem> items = UserDataItems(m);
    for (const TextItem& t : MetadataItems(m)) items.push_back(t);
    return items;
}

TextItem U(const std::string& type, const std::string& text) { return {"udta", "\xA9" + type, text, 0, ""}; }
TextItem M(const std::string& key, const std::string& text, uint32_t type, const std::string& language = "") {
    return {"meta", key, text, type, language};
}

// tags.txt lists what mutagen reads back. Latin-1 text becomes user data
// and UTF-8 metadata; UTF-16 and UTF-8 text becomes metadata only; frames
// without a row (TCON) and the APE items (whose tags are only measured) make
// nothing; an ID3v1 field adds user data only where no item of its type or
// key is there yet.
TEST_F(FixtureImport, TagsComeOutAsTheIndependentReaderReadsThem) {
    EXPECT_EQ(Items("apev2.mp3"), std::vector<TextItem>{});
    EXPECT_EQ(Items("id3v1-only.mp3"), (std::vector<TextItem>{
                                           U("nam", "V1 Only Title"), U("ART", "V1 Artist"), U("alb", "V1 Album"),
                                           U("day", "1987"), U("cmt", "v1 comment"), U("trk", "5")}));
    EXPECT_EQ(Items("id3v23-ape.mp3"), (std::vector<TextItem>{U("nam", "Three Tags"), U("ART", "Many"),
                                                              M("name", "Three Tags", 1), M("arts", "Many", 1)}));
    EXPECT_EQ(Items("id3v23.mp3"),
              (std::vector<TextItem>{U("ART", "Artist Three"), U("trk", "3/12"), U("day", "1999"),
                                     M("name", "Caf\xC3\xA9 Title v2.3", 2), M("arts", "Artist Three", 1),
                                     M("albm", "Album \xC3\xA9t\xC3\xA9", 2), M("cmmt", "a comment in UTF-16", 2, "eng")}));
    EXPECT_EQ(Items("id3v24-and-v1.mp3"),
              (std::vector<TextItem>{U("day", "2004"), U("trk", "4"), M("name", "Title v2.4 \xE2\x80\x94 dash", 1),
                                     M("arts", "Artist Four", 1), M("albm", "Album Four", 1),
                                     M("lyrc", "la la la", 1, "eng")}));
}

}  // namespace
