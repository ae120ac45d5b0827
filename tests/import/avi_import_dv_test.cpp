// DV in AVI files made by an independent encoder: the exact DV type of the
// video found from the first frame (its size, its video source pack and its
// APT fields), and, for files whose one stream interleaves video and sound,
// the sound described from the frame's audio source pack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "tests/import/avi_file_writer.h"
#include "tests/import/avi_test_support.h"
#include "tests/support/outside_tools.h"

using namespace importtest;
using namespace avitest;

namespace {

std::vector<uint8_t> EncodeDv(const std::string& pixelFormat, const std::string& size, const std::string& format,
                              const std::string& name) {
    const std::string out = WriteTempFile(name, {});
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                                ":rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.12 -pix_fmt " + pixelFormat +
                                " -c:v dvvideo -c:a pcm_s16le -ac 2 -f " + format + " '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(out);
}

TEST(AviDv, TheDvTypeComesFromTheFirstFrame) {
    VMK_REQUIRE_TOOL("ffmpeg");
    AviImporter importer;
    struct Case {
        const char* pixelFormat;
        const char* size;
        OSType type;
    };
    const Case cases[] = {
        {"yuv420p", "720x576", FourCharCode("dvcp")},   // DV, 50 Hz
        {"yuv411p", "720x576", FourCharCode("dvpp")},   // the 25 Mbit professional kind: APT 1
        {"yuv422p", "720x576", FourCharCode("dv5p")},   // 50 Mbit: 288000-byte frames
        {"yuv411p", "720x480", FourCharCode("dvc ")},   // 60 Hz
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = EncodeDv(c.pixelFormat, c.size, "avi", "dv.avi");
        OwnedMovie movie;
        ASSERT_EQ(ImportAviBytes(importer.instance(), file, movie.get()).result, 0) << c.pixelFormat;
        EXPECT_EQ(VideoRecord(movie.get()).codecType, c.type) << c.pixelFormat << " " << c.size;
        EXPECT_EQ(MediaGetSampleCount(TrackGetMedia(TrackOfType(movie.get(), kVideoMediaType))), 3);
    }
}

TEST(AviDv, InterleavedDvGivesVideoAndSoundFromOneStream) {
    VMK_REQUIRE_TOOL("ffmpeg");
    AviImporter importer;
    const std::vector<uint8_t> raw = EncodeDv("yuv420p", "720x576", "dv", "raw.dv");
    ASSERT_EQ(raw.size(), 3u * 144000);
    AviPlan plan;
    plan.width = 720;
    plan.height = 576;
    plan.microsecondsPerFrame = 40000;
    StreamPlan dv;
    dv.type = "iavs";
    dv.handler = "dvsd";
    dv.rate = 25;
    dv.length = 3;
    dv.format.assign(32, 0);
    dv.format[16 + 2] = 0x20;   // video source word: bit 21, a 50 Hz system
    plan.streams = {dv};
    for (int i = 0; i < 3; ++i) {
        plan.chunks.push_back({0, "db", std::vector<uint8_t>(raw.begin() + i * 144000, raw.begin() + (i + 1) * 144000)});
    }
    OwnedMovie movie;
    const ImportOutcome o = ImportAviBytes(importer.instance(), WriteAvi(plan), movie.get());
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(MovieCountTracks(movie.get()), 2);
    const ImageFormatRecord r = VideoRecord(movie.get());
    EXPECT_EQ(r.codecType, FourCharCode("dvcp"));
    EXPECT_EQ(r.width, 720);
    EXPECT_EQ(r.height, 576);
    const Track sound = TrackOfType(movie.get(), kSoundMediaType);
    ASSERT_NE(sound, Track::None);
    const Media m = TrackGetMedia(sound);
    EXPECT_EQ(MediaGetTimeScale(m), 48000);
    EXPECT_EQ(MediaGetDuration(m), 3 * 1920);   // 1920 samples a 50 Hz frame at 48 kHz
    Handle d = HandleAlloc(0);
    ASSERT_EQ(MediaGetSampleDescription(m, 1, d), 0);
    ASSERT_EQ(HandleGetSize(d), 52);
    uint32_t format = 0, samplesPerPacket = 0, frameBytes = 0;
    std::memcpy(&format, *d + 4, 4);
    std::memcpy(&samplesPerPacket, *d + 36, 4);
    std::memcpy(&frameBytes, *d + 44, 4);
    HandleFree(d);
    EXPECT_EQ(format, FourCharCode("dvca"));
    EXPECT_EQ(samplesPerPacket, 1920u);
    EXPECT_EQ(frameBytes, 144000u);
    // Both tracks last as long as the shorter of them.
    EXPECT_EQ(TrackGetDuration(sound), TrackGetDuration(TrackOfType(movie.get(), kVideoMediaType)));
}

}  // namespace
