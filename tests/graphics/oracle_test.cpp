// Clips from an independent encoder of the Graphics format (ffmpeg's) drawn
// by our decoder and compared, pixel for pixel, with the pictures that
// encoder was given. Its encoder writes long runs that go on into the next
// block rows and repeats that copy the last block of the row above, and it
// starts every frame's colour sets afresh without setting any header flag.
//
// The encoder is lossless, and ffmpeg's own decode gives its input back
// except for one case: it draws lines 2-3 of a repeat block that starts a
// block row black. So the input, not that decode, is the reference.
//
// The clips are made afresh when ffmpeg is present (it must be under CI); a
// small clip made the same way is kept in data/ so the case is pinned
// without the tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "graphics_harness.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/test_files.h"

using namespace smc_test;

namespace {

using testsupport::ReadFile;

// A clip: its frames as stored, and the pictures encoded, one byte a pixel
// (colour indices), rows top-down, frame after frame.
struct Clip {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> reference;
    std::vector<uint32_t> palette;   // 0xAARRGGBB, from the reference decode
};

// Frames in `dir`/NNN.bin (from 001), the pictures in source.pal8 and the
// palette in palette.argb (256 little-endian words).
Clip ReadClip(const std::string& dir, int width, int height) {
    Clip clip;
    clip.width = width;
    clip.height = height;
    for (int i = 1;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03d.bin", i);
        std::vector<uint8_t> frame = ReadFile(dir + name);
        if (frame.empty()) break;
        clip.frames.push_back(std::move(frame));
    }
    clip.reference = ReadFile(dir + "/source.pal8");
    const std::vector<uint8_t> palette = ReadFile(dir + "/palette.argb");
    clip.palette.resize(palette.size() / 4);
    if (!palette.empty()) std::memcpy(clip.palette.data(), palette.data(), palette.size());
    return clip;
}

bool HaveFfmpeg() {
    static const bool have = std::system("ffmpeg -hide_banner -loglevel error -h encoder=smc > /dev/null 2>&1") == 0;
    return have;
}

int Run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

// Encodes `source` (an ffmpeg filter graph) to a clip with ffmpeg's encoder
// and splits it as ReadClip reads it: the stored frames, and the pictures
// the encoder was given as 8-bit indices with their palette.
Clip MakeClip(const std::string& source, int width, int height, int frames) {
    char pattern[] = "/tmp/vmk-graphics-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return {};
    const std::string dir = made;
    const std::string ff = "ffmpeg -hide_banner -loglevel error -y ";
    Clip clip;
    if (Run(ff + "-f lavfi -i \"" + source + "\" -frames:v " + std::to_string(frames) +
            " -pix_fmt pal8 -c:v smc " + dir + "/clip.mov") == 0 &&
        Run(ff + "-i " + dir + "/clip.mov -c:v copy -f image2 " + dir + "/%03d.bin") == 0 &&
        Run(ff + "-f lavfi -i \"" + source + "\" -frames:v " + std::to_string(frames) +
            " -pix_fmt pal8 -f rawvideo " + dir + "/source.raw") == 0) {
        clip = ReadClip(dir, width, height);
        // Each picture's indices are followed by its palette.
        const std::vector<uint8_t> decoded = ReadFile(dir + "/source.raw");
        const size_t pixels = size_t(width) * height;
        const size_t step = pixels + 1024;
        clip.reference.clear();
        for (size_t at = 0; at + step <= decoded.size(); at += step) {
            clip.reference.insert(clip.reference.end(), decoded.begin() + long(at), decoded.begin() + long(at + pixels));
        }
        if (decoded.size() >= step) {
            clip.palette.resize(256);
            std::memcpy(clip.palette.data(), decoded.data() + pixels, 1024);
        }
    }
    Run("rm -rf " + dir);
    return clip;
}

// The clip's colour table, from its palette.
Handle TableOf(const Clip& clip) {
    Handle table = DefaultTable();
    for (size_t i = 0; i < clip.palette.size() && i < 256; ++i) {
        const uint32_t c = clip.palette[i];
        const uint16_t entry[4] = {static_cast<uint16_t>(i), static_cast<uint16_t>(((c >> 16) & 0xFF) * 0x101),
                                   static_cast<uint16_t>(((c >> 8) & 0xFF) * 0x101),
                                   static_cast<uint16_t>((c & 0xFF) * 0x101)};
        std::memcpy(*table + kColorTableHeaderSize + 8 * i, entry, sizeof entry);
    }
    return table;
}

// Draws every frame of the clip in turn into one destination, as a movie
// plays, and compares each with the picture encoded: 8-bit indices and
// 32-bit pixels of the palette's colours, at 1x and 2x.
void ExpectMatchesReference(const Clip& clip, const DecodeSettings& settings, const std::string& what) {
    ASSERT_FALSE(clip.frames.empty()) << what;
    const size_t pixels = size_t(clip.width) * clip.height;
    ASSERT_EQ(clip.reference.size(), clip.frames.size() * pixels) << what;
    ASSERT_EQ(clip.palette.size(), 256u) << what;
    Handle table = TableOf(clip);
    Handle description = MakeDescription(clip.width, clip.height, 8, table);
    const int first = settings.firstLine;
    for (const int scale : {1, 2}) {
        for (const PixelFormat format : {kPixelDepth8, kPixelDepth32}) {
            Destination destination(((clip.width + 3) & ~3) * scale, ((clip.height + 3) & ~3) * scale, format);
            destination.colorTable = table;
            Decoder decoder;
            ASSERT_EQ(decoder.Prepare(description, destination, scale == 2 ? kMatrixFlagExact2x : 0), 0);
            for (size_t f = 0; f < clip.frames.size(); ++f) {
                ASSERT_EQ(decoder.DrawFrame(clip.frames[f], destination, settings), 0)
                    << what << " frame " << f + 1 << " scale " << scale << " format " << format;
                ASSERT_TRUE(destination.GuardsIntact()) << what;
                const uint8_t* expected = clip.reference.data() + f * pixels;
                int wrong = 0;
                for (int y = first; y < clip.height; ++y) {
                    for (int x = 0; x < clip.width; ++x) {
                        const uint8_t index = expected[size_t(y) * clip.width + x];
                        const uint32_t c = clip.palette[index];
                        const uint8_t argb[4] = {0xFF, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                                 static_cast<uint8_t>(c)};
                        for (int dy = 0; dy < scale; ++dy) {
                            for (int dx = 0; dx < scale; ++dx) {
                                const uint8_t* p = destination.Pixel(x * scale + dx, y * scale + dy);
                                const bool same = format == kPixelDepth8 ? *p == index : std::memcmp(p, argb, 4) == 0;
                                if (!same) ++wrong;
                            }
                        }
                    }
                }
                EXPECT_EQ(wrong, 0) << what << " frame " << f + 1 << " scale " << scale << " format " << format;
            }
        }
    }
    HandleFree(description);
    ColorTableFree(table);
}

// Every way of cutting a frame into bands: whole, 4-line bands (a run may
// cross band and row ends), and a first band below the top (the rows above
// are walked without drawing).
void ExpectEveryBanding(const Clip& clip, const std::string& what) {
    ExpectMatchesReference(clip, {}, what);
    DecodeSettings bands;
    bands.bandLines = 4;
    ExpectMatchesReference(clip, bands, what + ", 4-line bands");
    DecodeSettings below;
    below.bandLines = 8;
    below.firstLine = 8;
    ExpectMatchesReference(clip, below, what + ", first band at line 8");
}

// Long flat areas with moving shapes: runs of unchanged, one-colour and
// two-colour blocks cross the block rows.
const char* const kMovingShapes =
    "color=c=navy:s=%dx%d:r=10[bg];color=c=yellow:s=20x16:r=10[a];color=c=red:s=12x12:r=10[b];"
    "[bg][a]overlay=x='t*60':y=10[t];[t][b]overlay=x=50:y='t*50'";

std::string Sized(const char* graph, int width, int height) {
    char text[512];
    std::snprintf(text, sizeof text, graph, width, height);
    return text;
}

TEST(GraphicsOracle, KeptClipOfAnIndependentEncoderDecodesExactly) {
    const Clip clip = ReadClip(std::string(GRAPHICS_DATA_DIR) + "/ffmpeg-shapes-40x28", 40, 28);
    ExpectEveryBanding(clip, "kept clip");
}

TEST(GraphicsOracle, FreshClipsOfAnIndependentEncoderDecodeExactly) {
    if (!HaveFfmpeg()) {
        if (std::getenv("CI") != nullptr) FAIL() << "ffmpeg with its Graphics encoder is needed under CI";
        GTEST_SKIP() << "ffmpeg missing";
    }
    struct Case {
        std::string source;
        int width, height, frames;
    };
    const Case cases[] = {
        {Sized(kMovingShapes, 96, 64), 96, 64, 8},
        {Sized(kMovingShapes, 70, 38), 70, 38, 6},   // partial last column and row
        {"testsrc=s=96x64:r=10", 96, 64, 6},          // many colour sets, new in every frame
        {"testsrc2=s=64x48:r=10", 64, 48, 6},
        {"mandelbrot=s=80x60:r=10", 80, 60, 4},
    };
    for (const Case& c : cases) {
        const Clip clip = MakeClip(c.source, c.width, c.height, c.frames);
        ExpectEveryBanding(clip, c.source);
    }
}

}  // namespace
