// The compressor's frames read by an independent decoder: a clip coded
// through the framework's compression path is wrapped in a minimal movie
// file, decoded by ffmpeg, and every frame must match what our own
// decompressor draws from the same frames. Lines that end while skipping,
// long skips, key and difference frames and lossy qualities all occur.
// Without ffmpeg the test skips, and fails when CI is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/codec_driver.h"
#include "host/imaging_hooks.h"
#include "platform/memory.h"
#include "tests/animation/animation_test_support.h"
#include "tests/support/outside_tools.h"

namespace {

using namespace rle_test;

// ---- A minimal movie file: one video track, all frames in one chunk ----

class Atom {
public:
    // The first four bytes are a placeholder for the size, which Done fills in; everything
    // appended later follows this eight-byte header.
    explicit Atom(const char* type) { Put32(0), PutType(type); }
    // Keeps the low eight bits, so the wider puts can pass shifted values unmasked: Put16(0x1234)
    // appends 0x12, then 0x34, high byte first as the format requires.
    Atom& Put8(uint32_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Atom& Put16(uint32_t v) { return Put8(v >> 8).Put8(v); }
    Atom& Put32(uint32_t v) { return Put16(v >> 16).Put16(v); }
    Atom& PutType(const char* t) { return Put8(t[0]).Put8(t[1]).Put8(t[2]).Put8(t[3]); }
    Atom& Zeros(size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    // The identity transform. The first two columns are 16.16 fixed point (0x10000 is 1.0), the
    // last is 2.30 (0x40000000 is 1.0).
    Atom& Matrix() { return Put32(0x10000).Put32(0).Put32(0).Put32(0).Put32(0x10000).Put32(0).Put32(0).Put32(0).Put32(0x40000000); }
    // Copies the child as it stands now. What is put into the child afterwards does not reach the
    // parent, so inner atoms must be complete before they are added.
    Atom& Add(const Atom& child) { return Bytes(child.Done()); }
    Atom& Bytes(const std::vector<uint8_t>& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // Writes the size into a copy, so the atom stays open and Done can be called again, as
    // MovieFile does with ftyp. The size counts the header too: an atom without content reports 8.
    std::vector<uint8_t> Done() const {
        std::vector<uint8_t> b = bytes_;
        const uint32_t size = static_cast<uint32_t>(b.size());
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        return b;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Lays the file out as ftyp, mdat, moov. With the frame data ahead of moov, its offset depends on
// ftyp alone and is known before the sample tables are built.
std::vector<uint8_t> MovieFile(const std::vector<host::CompressedFrame>& frames, int width, int height, int depth) {
    const uint32_t count = static_cast<uint32_t>(frames.size());
    Atom ftyp("ftyp");
    ftyp.PutType("qt  ").Put32(0).PutType("qt  ");
    Atom mdat("mdat");
    for (const auto& f : frames) mdat.Bytes(f.data);
    // The 20 bytes of ftyp plus the 8-byte header of mdat put the first frame at byte 28.
    const uint32_t dataOffset = static_cast<uint32_t>(ftyp.Done().size()) + 8;

    Atom stsd("stsd");
    Atom entry("rle ");
    // The 1 after the six reserved bytes is the data reference index and selects the single entry
    // of dref.
    entry.Zeros(6).Put16(1).Put16(0).Put16(0).Put32(0).Put32(0).Put32(1024).Put16(width).Put16(height);
    // 72 << 16 is 72 dpi in 16.16 fixed point. 0xFFFF is colour table id -1: the entry stores no
    // table, and the default one for the depth applies. The depth goes in unconverted, so 40 still
    // tells grey from 8-bit colour.
    entry.Put32(72 << 16).Put32(72 << 16).Put32(0).Put16(1).Zeros(32).Put16(depth).Put16(0xFFFF);
    stsd.Put32(0).Put32(1).Add(entry);
    Atom stts("stts");
    // One run covers all samples, each lasting one tick of the media time scale set in mdhd.
    stts.Put32(0).Put32(1).Put32(count).Put32(1);
    Atom stsc("stsc");
    // One chunk holds every sample, so stco needs a single offset and a reader finds a frame by
    // adding up the sizes before it. The frames must therefore lie in mdat in order and without
    // gaps.
    stsc.Put32(0).Put32(1).Put32(1).Put32(count).Put32(1);
    Atom stsz("stsz");
    // The second zero says that the samples have no common size, so one size per frame follows.
    stsz.Put32(0).Put32(0).Put32(count);
    for (const auto& f : frames) stsz.Put32(static_cast<uint32_t>(f.data.size()));
    Atom stco("stco");
    stco.Put32(0).Put32(1).Put32(dataOffset);
    Atom stss("stss");
    // The number of key frames precedes their list, hence a counting pass first. Sample numbers
    // start at 1, so frame 0 is listed as 1.
    uint32_t keys = 0;
    for (const auto& f : frames) keys += f.keyFrame ? 1 : 0;
    stss.Put32(0).Put32(keys);
    for (uint32_t i = 0; i < count; ++i) {
        if (frames[i].keyFrame) stss.Put32(i + 1);
    }
    Atom stbl("stbl");
    stbl.Add(stsd).Add(stts).Add(stss).Add(stsc).Add(stsz).Add(stco);

    Atom dref("dref");
    // Flag 1 marks the media data as being in this same file, so no path follows.
    dref.Put32(0).Put32(1).Add(Atom("alis").Put32(1));
    Atom dinf("dinf");
    dinf.Add(dref);
    Atom vmhd("vmhd");
    vmhd.Put32(1).Zeros(8);
    Atom minf("minf");
    minf.Add(vmhd).Add(dinf).Add(stbl);
    Atom mdhd("mdhd");
    // Ten ticks a second here against 600 in mvhd: eight frames last 8 / 10 s, and count * 60 =
    // 480 movie units are the same 0.8 s. Change one scale and the durations in tkhd and mvhd must
    // follow.
    mdhd.Put32(0).Put32(0).Put32(0).Put32(10).Put32(count).Put16(0).Put16(0);
    Atom hdlr("hdlr");
    hdlr.Put32(0).PutType("mhlr").PutType("vide").Zeros(12).Put8(0);
    Atom mdia("mdia");
    mdia.Add(mdhd).Add(hdlr).Add(minf);
    Atom tkhd("tkhd");
    tkhd.Put32(0xF).Put32(0).Put32(0).Put32(1).Put32(0).Put32(count * 60).Zeros(8).Put16(0).Put16(0).Put16(0).Put16(0);
    tkhd.Matrix().Put32(static_cast<uint32_t>(width) << 16).Put32(static_cast<uint32_t>(height) << 16);
    Atom trak("trak");
    trak.Add(tkhd).Add(mdia);
    Atom mvhd("mvhd");
    mvhd.Put32(0).Put32(0).Put32(0).Put32(600).Put32(count * 60).Put32(0x10000).Put16(0x100).Zeros(10).Matrix();
    mvhd.Zeros(24).Put32(2);
    Atom moov("moov");
    moov.Add(mvhd).Add(trak);

    std::vector<uint8_t> file = ftyp.Done();
    for (const auto& part : {mdat.Done(), moov.Done()}) file.insert(file.end(), part.begin(), part.end());
    return file;
}

// ---- The clip ----

int16_t PixelSizeOf(int16_t depth) {
    // Depths above 32 are the grey ones: 40 is 8-bit grey.
    if (depth > 32) return static_cast<int16_t>(depth - 32);
    return depth == 24 ? int16_t{32} : depth;
}

// A fixed mixing function instead of a random generator, so each run paints the same clip. The
// products wrap, which is well defined for unsigned values.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

// A background of bands and soft gradients with a block that moves and
// changes each frame and, from frame 3 on, a sprinkle of small changes;
// most lines change only in the middle, so they end while skipping.
void PaintFrame(GuardedPixels& pic, int width, int height, int16_t pixelSize, int frame) {
    // Rounds up to whole bytes: 117 pixels of 2 bits are 234 bits, or 30 bytes.
    const size_t rowBytes = (static_cast<size_t>(width) * pixelSize + 7) / 8;
    const int bx = 10 + 7 * frame, by = 5 + 3 * frame;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pic.Row(y);
        for (size_t i = 0; i < rowBytes; ++i) {
            // The pattern is computed per byte. Below 8 bits, x is the leftmost pixel of the byte:
            // byte 3 at 2 bits gives x = 12.
            const int x = pixelSize >= 8 ? static_cast<int>(i / (pixelSize / 8)) : static_cast<int>(i * 8 / pixelSize);
            uint8_t v = static_cast<uint8_t>((y / 6) * 37 + (x / 23) * 11 + (i % 3 == 0 ? x / 8 : 0));
            if (x >= bx && x < bx + 24 && y >= by && y < by + 16) v = static_cast<uint8_t>(Hash(x * 131 + y + frame) >> 3);
            // The hash takes x, not i, so all bytes of a chosen pixel change together. The frame
            // number in it moves the spots from frame to frame.
            if (frame >= 3 && Hash(static_cast<uint32_t>(y * 977 + x + 13 * frame)) % 97 == 0) v ^= 0x21;
            row[i] = v;
        }
    }
}

// Our decoder's pictures and ffmpeg's, rows top-down without padding.
struct Decoded {
    std::vector<std::vector<uint8_t>> frames;
};

struct OracleCase {
    int16_t depth;
    uint32_t quality;
    const char* ffmpegFormat;   // the raw form ffmpeg writes
    int width;
    int height;
};

// Our picture of a frame in ffmpeg's raw form: 16-bit as big-endian 5-5-5
// with bit 15 clear, 32-bit destinations as A, R, G, B, 2- and 4-bit
// indices one a byte, 1-bit rows as they are.
std::vector<uint8_t> InFfmpegForm(GuardedPixels& pic, const OracleCase& c) {
    std::vector<uint8_t> out;
    const int16_t pixelSize = PixelSizeOf(c.depth);
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* row = pic.Row(y);
        if (pixelSize == 1) {
            out.insert(out.end(), row, row + (c.width + 7) / 8);
            // Bits beyond the width are not pictures; the decoders leave them differently.
            if (c.width % 8 != 0) out.back() &= static_cast<uint8_t>(0xFF00 >> (c.width % 8));
        } else if (pixelSize < 8) {
            for (int x = 0; x < c.width; ++x) {
                const int bit = x * pixelSize;
                // Pixels are packed from the high bits down. At 2 bits, x = 5 starts at bit 10:
                // byte 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
                out.push_back(static_cast<uint8_t>((row[bit / 8] >> (8 - pixelSize - bit % 8)) & ((1 << pixelSize) - 1)));
            }
        } else {
            const size_t bytes = static_cast<size_t>(c.width) * (pixelSize / 8);
            for (size_t i = 0; i < bytes; ++i) out.push_back(pixelSize == 16 && i % 2 == 0 ? row[i] & 0x7F : row[i]);
        }
    }
    return out;
}

class IndependentDecoder : public ::testing::TestWithParam<OracleCase> {};

TEST_P(IndependentDecoder, DrawsEveryCompressedFrameAsOurs) {
    VMK_REQUIRE_TOOL("ffmpeg");
    RegisterAnimation();
    const OracleCase c = GetParam();
    const int16_t pixelSize = PixelSizeOf(c.depth);
    Handle table = nullptr;
    // Indexed depths need a table; for direct ones the handle stays null. Both pixel maps and the
    // compressor options share this one handle, so it is freed once, after both sequences have
    // ended.
    if (c.depth <= 8 || c.depth > 32) {
        ASSERT_EQ(host::NewDefaultColorTable(c.depth, &table), noErr);
    }
    // Pixel size 8 alone would not tell grey from colour, so grey depths pass their format
    // explicitly.
    const PixelFormat format = c.depth > 32 ? static_cast<PixelFormat>(c.depth) : 0;

    GuardedPixels source(c.width, c.height, pixelSize, format);
    source.Map().colorTable = table;
    host::CompressOptions options;
    options.codecType = FourCharCode("rle ");
    options.depth = c.depth;
    options.spatialQuality = c.quality;
    options.temporalQuality = c.quality;
    options.keyFrameInterval = 5;
    options.colorTable = table;
    host::CompressSequence compress;
    ASSERT_EQ(compress.Begin(source.Map(), options), noErr);

    GuardedPixels destination(c.width, c.height, pixelSize, format);
    destination.Map().colorTable = table;
    ImageFormatHandle desc = MakeDescription(static_cast<int16_t>(c.width), static_cast<int16_t>(c.height), c.depth,
                                             c.depth <= 8 || c.depth > 32 ? c.depth : -1);
    host::DecompressSequence decompress;
    ASSERT_EQ(decompress.Begin(desc, destination.Map()), noErr);

    std::vector<host::CompressedFrame> frames;
    std::vector<std::vector<uint8_t>> ours;
    // Each frame is decoded as soon as it is coded, into one destination that is kept throughout,
    // because a difference frame leaves skipped pixels as the previous frame drew them. The
    // picture is copied out before the next frame overwrites it.
    for (int frame = 0; frame < 8; ++frame) {
        // Frame 7 repeats frame 6: a difference frame that codes nothing.
        PaintFrame(source, c.width, c.height, pixelSize, frame == 7 ? 6 : frame);
        host::CompressedFrame coded;
        ASSERT_EQ(compress.CompressFrame(source.Map(), &coded), noErr) << "frame " << frame;
        ASSERT_EQ(decompress.DecompressFrame(coded.data.data(), static_cast<uint32_t>(coded.data.size())), noErr);
        ours.push_back(InFfmpegForm(destination, c));
        frames.push_back(std::move(coded));
    }
    decompress.End();
    compress.End();
    HandleFree(desc);
    ColorTableFree(table);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("vmk-rle-oracle-" + std::to_string(::getpid()) + "-" + std::to_string(c.depth) + "-" + std::to_string(c.quality));
    std::filesystem::create_directories(dir);
    const std::string movie = (dir / "clip.mov").string(), raw = (dir / "frames.raw").string();
    {
        const std::vector<uint8_t> file = MovieFile(frames, c.width, c.height, c.depth);
        // The temporary stream closes at the end of this statement, so the movie is completely
        // written before ffmpeg opens it.
        std::ofstream(movie, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                     static_cast<std::streamsize>(file.size()));
    }
    // Passthrough makes ffmpeg write one picture per coded frame, neither dropping nor repeating
    // any; otherwise the size check below would fail.
    const std::string command = "ffmpeg -v error -y -i '" + movie + "' -fps_mode passthrough -f rawvideo -pix_fmt " +
                                c.ffmpegFormat + " '" + raw + "' 2> '" + (dir / "errors.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> theirs = ReadFile(raw);
    const std::vector<uint8_t> errors = ReadFile((dir / "errors.txt").string());
    // ffmpeg can report decoding errors and still exit with 0, so any message counts as a failure.
    // The pictures are compared all the same.
    EXPECT_TRUE(errors.empty()) << std::string(errors.begin(), errors.end());
    std::filesystem::remove_all(dir);

    const size_t frameBytes = ours[0].size();
    // Palette formats carry their palette after each frame's indices.
    const size_t stride = std::string(c.ffmpegFormat) == "pal8" ? frameBytes + 1024 : frameBytes;
    // A 120 x 90 pal8 frame takes 10800 + 1024 = 11824 bytes, eight of them 94592. The exact size
    // also keeps the ranges taken in the loop within the data.
    ASSERT_EQ(theirs.size(), stride * ours.size());
    for (size_t f = 0; f < ours.size(); ++f) {
        std::vector<uint8_t> picture(theirs.begin() + f * stride, theirs.begin() + f * stride + frameBytes);
        if (PixelSizeOf(c.depth) == 1 && c.width % 8 != 0) {
            const size_t rowBytes = (c.width + 7) / 8;
            // Clears the same padding bits that InFfmpegForm clears in our picture. At width 2100
            // a row has 263 bytes with four pixels in the last, so bytes 262, 525 and so on are
            // masked with 0xF0.
            for (size_t at = rowBytes - 1; at < frameBytes; at += rowBytes) {
                picture[at] &= static_cast<uint8_t>(0xFF00 >> (c.width % 8));
            }
        }
        size_t firstDifference = 0;
        while (firstDifference < frameBytes && picture[firstDifference] == ours[f][firstDifference]) ++firstDifference;
        // Equal pictures let the search run to frameBytes. A mismatch does not stop the loop, so
        // later frames are reported too.
        EXPECT_EQ(firstDifference, frameBytes) << "frame " << f << " differs first at byte " << firstDifference;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, IndependentDecoder,
    ::testing::Values(OracleCase{16, 1024, "rgb555be", 120, 90}, OracleCase{16, 512, "rgb555be", 120, 90},
                      OracleCase{24, 1024, "argb", 120, 90}, OracleCase{24, 300, "argb", 120, 90},
                      OracleCase{32, 1024, "argb", 120, 90}, OracleCase{32, 700, "argb", 120, 90},
                      OracleCase{8, 1024, "pal8", 120, 90}, OracleCase{40, 1024, "pal8", 120, 90},
                      OracleCase{4, 1024, "pal8", 118, 40}, OracleCase{2, 1024, "pal8", 117, 40},
                      OracleCase{1, 1024, "monow", 600, 40}, OracleCase{1, 1024, "monow", 2100, 6},
                      OracleCase{16, 1024, "rgb555be", 600, 12}, OracleCase{8, 1024, "pal8", 1100, 6}),
    [](const ::testing::TestParamInfo<OracleCase>& info) {
        // Test names must be unique within the suite. Height is not part of the name, so two cases
        // that differ in height alone would clash.
        return "Depth" + std::to_string(info.param.depth) + "Quality" + std::to_string(info.param.quality) + "Width" +
               std::to_string(info.param.width);
    });

}  // namespace
