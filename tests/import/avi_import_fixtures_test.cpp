// AVI files made by an independent writer, imported through the import
// driver: the streams, chunk counts and durations are those its prober
// lists in NAME.streams.txt; the frames drawn through the library's image
// decompressors are those its decoder made (Video 1 on the low 15 bits, raw
// exactly), and the sound is its sound (PCM exactly, Layer III within 1).
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/import_driver.h"
#include "tests/import/avi_test_support.h"
#include "tools/vmk/movie_sound.h"

using namespace importtest;
using namespace avitest;

namespace {

class AviFixture : public ::testing::Test {
protected:
    void SetUp() override { LoadLibrary(); }
};

struct Expected {
    const char* name;
    OSType codecType;
    int width, height, depth;
    int videoChunks;           // chunks with data
    int frames;                // the prober's frame count
    double videoSeconds;
    TimeScale soundRate;
    int channels;
    int64_t soundFrames;       // samples a channel
    OSType soundFormat;
};

const Expected kFiles[] = {
    {"raw-bgr24-pcm", FourCharCode("WRLE"), 64, 48, 24, 10, 10, 1.0, 22050, 1, 22050, FourCharCode("lpcm")},
    {"video1-mp3", FourCharCode("msvc"), 64, 48, 16, 10, 11, 1.1, 44100, 2, 40 * 1152, 0x6D730055},
};

TEST_F(AviFixture, StreamsFramesAndDurationsAreTheFilesOwn) {
    for (const Expected& e : kFiles) {
        Movie m = Movie::None;
        ASSERT_EQ(host::OpenMovieFile(FixturePath(std::string(e.name) + ".avi"), false, &m), 0) << e.name;
        OwnedMovie movie(m);
        EXPECT_EQ(MovieCountTracks(m), 2) << e.name;
        const Track video = TrackOfType(m, kVideoMediaType);
        const Track sound = TrackOfType(m, kSoundMediaType);
        ASSERT_NE(video, Track::None) << e.name;
        ASSERT_NE(sound, Track::None) << e.name;
        const ImageFormatRecord r = VideoRecord(m);
        EXPECT_EQ(r.codecType, e.codecType) << e.name;
        EXPECT_EQ(r.width, e.width) << e.name;
        EXPECT_EQ(r.height, e.height) << e.name;
        EXPECT_EQ(r.depth, e.depth) << e.name;
        const Media vm = TrackGetMedia(video);
        EXPECT_EQ(MediaGetSampleCount(vm), e.videoChunks) << e.name;
        EXPECT_DOUBLE_EQ(double(MediaGetDuration(vm)) / MediaGetTimeScale(vm), e.videoSeconds) << e.name;
        EXPECT_DOUBLE_EQ(double(TrackGetDuration(video)) / MovieGetTimeScale(m), e.videoSeconds) << e.name;
        const Media sm = TrackGetMedia(sound);
        EXPECT_EQ(MediaGetTimeScale(sm), e.soundRate) << e.name;
        EXPECT_EQ(MediaGetDuration(sm), e.soundFrames) << e.name;
        vmk::MovieSound s;
        std::string error;
        ASSERT_TRUE(vmk::ReadMovieSound(m, &s, &error)) << error;
        EXPECT_EQ(s.format, e.soundFormat) << e.name;
        EXPECT_EQ(s.channels, e.channels) << e.name;
        // The frames the prober counts: every chunk with data, each lasting
        // until the next (an empty chunk lengthens the frame before it).
        const auto frames = e.depth == 16 ? DrawFrames(m, 16, 2) : DrawFrames(m, 32, 4);
        EXPECT_EQ(static_cast<int>(frames.size()), e.frames) << e.name;
        // The file's text.
        const auto items = UserDataItems(m);
        ASSERT_FALSE(items.empty()) << e.name;
        EXPECT_EQ(items[0].code, "\xA9SFT");
        EXPECT_EQ(items[0].text, "Lavf59.27.100");
    }
}

TEST_F(AviFixture, RawFramesAreTheReferenceExactly) {
    Movie m = Movie::None;
    ASSERT_EQ(host::OpenMovieFile(FixturePath("raw-bgr24-pcm.avi"), false, &m), 0);
    OwnedMovie movie(m);
    const std::vector<uint8_t> reference = ReadFile(FixturePath("raw-bgr24-pcm.video.rgb24"));
    const auto frames = DrawFrames(m, 32, 4);
    const size_t frameBytes = 64 * 48 * 3;
    ASSERT_EQ(frames.size() * frameBytes, reference.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        for (size_t p = 0; p < 64 * 48; ++p) {
            // 32-bit pixels are A, R, G, B.
            const uint8_t* ours = frames[f].data() + 4 * p;
            const uint8_t* theirs = reference.data() + f * frameBytes + 3 * p;
            ASSERT_TRUE(ours[1] == theirs[0] && ours[2] == theirs[1] && ours[3] == theirs[2])
                << "frame " << f + 1 << " pixel " << p;
        }
    }
}

TEST_F(AviFixture, Video1FramesAreTheReferenceOnFifteenBits) {
    Movie m = Movie::None;
    ASSERT_EQ(host::OpenMovieFile(FixturePath("video1-mp3.avi"), false, &m), 0);
    OwnedMovie movie(m);
    const std::vector<uint8_t> reference = ReadFile(FixturePath("video1-mp3.video.rgb555le"));
    const auto frames = DrawFrames(m, 16, 2);
    const size_t frameBytes = 64 * 48 * 2;
    ASSERT_EQ(frames.size() * frameBytes, reference.size());
    auto word = [](const uint8_t* big) { return uint16_t((big[0] << 8) | big[1]) & 0x7FFF; };
    auto refWord = [&](size_t f, size_t p) {
        const uint8_t* q = reference.data() + f * frameBytes + 2 * p;
        return uint16_t(q[0] | (q[1] << 8)) & 0x7FFF;
    };
    for (size_t f = 0; f < frames.size(); ++f) {
        // The file's second chunk is empty, so its first frame lasts two
        // frames. The reference decoder, resampling to a constant rate, fills
        // that slot with the frame after it instead; both hold the picture
        // their rule gives.
        if (f == 1) {
            EXPECT_EQ(frames[1], frames[0]);
            for (size_t p = 0; p < 64 * 48; ++p) ASSERT_EQ(refWord(1, p), refWord(2, p));
            continue;
        }
        for (size_t p = 0; p < 64 * 48; ++p) {
            ASSERT_EQ(word(frames[f].data() + 2 * p), refWord(f, p)) << "frame " << f + 1 << " pixel " << p;
        }
    }
}

std::vector<int16_t> ConvertedSound(const std::string& name) {
    const std::string out = WriteTempFile(name + ".wav", {});
    const std::string command = std::string("VMK_LIBRARY='") + VMK_LIBRARY_PATH + "' '" + VMK_TOOL +
                                "' convert --quiet '" + FixturePath(name + ".avi") + "' -o '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> wav = ReadFile(out);
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) samples.push_back(int16_t(wav[i] | (wav[i + 1] << 8)));
    return samples;
}

std::vector<int16_t> ReferenceSound(const std::string& name) {
    const std::vector<uint8_t> raw = ReadFile(FixturePath(name + ".audio.s16"));
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) samples.push_back(int16_t(raw[i] | (raw[i + 1] << 8)));
    return samples;
}

TEST_F(AviFixture, ConvertedSoundIsTheReference) {
    EXPECT_EQ(ConvertedSound("raw-bgr24-pcm"), ReferenceSound("raw-bgr24-pcm"));
    const std::vector<int16_t> ours = ConvertedSound("video1-mp3");
    const std::vector<int16_t> theirs = ReferenceSound("video1-mp3");
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_LE(std::abs(ours[i] - theirs[i]), 1) << "sample " << i;
}

}  // namespace
