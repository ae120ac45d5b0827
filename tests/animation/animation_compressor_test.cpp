// The compressor's requests driven directly: qualities and thresholds, the
// size requests, the coding of key and temporal lines, the output modes,
// the alpha-map chunk, similarity and the frame's data size.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/raster/animation/animation_encoders.h"
#include "host/codec_driver.h"
#include "platform/memory.h"
#include "tests/animation/animation_test_support.h"

namespace {

using namespace rle_test;

TEST(Quality, ThresholdsByClass) {
    struct Case {
        uint32_t quality;
        int16_t depthClass;
        uint16_t threshold;
    };
    const Case cases[] = {
        {1024, kRleClass1, 0}, {1024, kRleClass16, 0}, {1024, kRleClass24, 0}, {1024, kRleClass32, 0},
        {0, kRleClass8, 4},    {0, kRleClass16, 4},    {0, kRleClass24, 0},    {0, kRleClass32, 0},
        {1, kRleClass32, 17},  {100, kRleClass32, 14}, {500, kRleClass32, 6},  {800, kRleClass32, 1},
        {512, kRleClass16, 2}, {3000, kRleClass16, 0}, {3000, kRleClass32, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RleQualityToThreshold(c.quality, c.depthClass), c.threshold) << c.quality << " " << c.depthClass;
    }
    // Qualities 1025-2048 count as quality - 1024.
    for (int16_t k : {kRleClass16, kRleClass24}) EXPECT_EQ(RleQualityToThreshold(1100, k), RleQualityToThreshold(76, k));
}

TEST(Quality, AdjustQuality) {
    OpenCodec codec(FourCharCode("imco"));
    uint32_t spatial = 300, temporal = 200, word = 9;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestAdjustQuality, static_cast<PixelMapRecord*>(nullptr),
                                   static_cast<RectRecord*>(nullptr), int16_t{40}, &spatial, &temporal, &word), noErr);
    EXPECT_EQ(spatial, 1024u);
    EXPECT_EQ(temporal, 1024u);
    EXPECT_EQ(word, 0u);
    spatial = 0;
    temporal = 0;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestAdjustQuality, static_cast<PixelMapRecord*>(nullptr),
                                   static_cast<RectRecord*>(nullptr), int16_t{16}, &spatial, &temporal, &word), noErr);
    EXPECT_EQ(spatial, 1u);
    EXPECT_EQ(temporal, 0u);
}

uint32_t MaxSize(int16_t depth, int16_t w, int16_t h, ComponentResult expect = noErr) {
    OpenCodec codec(FourCharCode("imco"));
    RectRecord rect{0, 0, h, w};
    uint32_t size = 0;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestMaxCompressedSize, static_cast<PixelMapRecord*>(nullptr),
                                   &rect, depth, uint32_t{1024}, &size), expect);
    return size;
}

TEST(Sizes, MaximumSize) {
    EXPECT_EQ(MaxSize(16, 100, 10), 2561u);
    EXPECT_EQ(MaxSize(40, 100, 10), MaxSize(8, 100, 10));
    MaxSize(12, 10, 10, ErrBadParameter);
    MaxSize(0, 10, 10, ErrBadParameter);
}

TEST(Sizes, WithAnAlphaMapTheChunkIsAdded) {
    OpenCodec codec(FourCharCode("imco"));
    RectRecord rect{0, 0, 10, 100};
    ImageFormatHandle alphaDesc = MakeDescription(100, 10, 8);
    DecompressSourceRecord alpha{};
    alpha.type = FourCharCode("imap");
    alpha.description = alphaDesc;
    uint32_t without = 0, with = 0;
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestMaxCompressedSizeWithSources,
                                   static_cast<PixelMapRecord*>(nullptr), &rect, int16_t{1}, uint32_t{0},
                                   static_cast<DecompressSourceRecord*>(nullptr), &without), noErr);
    EXPECT_EQ(ComponentSendRequest(codec.Get(), CodecRequestMaxCompressedSizeWithSources,
                                   static_cast<PixelMapRecord*>(nullptr), &rect, int16_t{1}, uint32_t{0}, &alpha, &with),
              noErr);
    EXPECT_EQ(without, MaxSize(1, 100, 10));
    // The 8-bit alpha frame of a 1-bit image is larger than the image's own.
    EXPECT_EQ(with, without + MaxSize(8, 100, 10) + 8);
    HandleFree(alphaDesc);
}

// ---- Coding lines -----------------------------------------------------------------------------

// The compressor opened and prepared for a width x height image of depth.
class Compressor {
public:
    Compressor(int16_t width, int16_t height, int16_t depth)
        : codec_(FourCharCode("imco")), height_(height), desc_(MakeDescription(width, height, depth)) {
        request_.imageDescription = desc_;
        request_.capabilities = &capabilities_;
        request_.startLine = 0;
        request_.stopLine = height;
        request_.spatialQuality = 1024;
        request_.temporalQuality = 1024;
        EXPECT_EQ(ComponentSendRequest(codec_.Get(), CodecRequestPrepareCompress, &request_), noErr);
    }
    ~Compressor() { HandleFree(desc_); }

    CompressRequestRecord& Request() { return request_; }
    const CodecCapabilityRecord& Capabilities() const { return capabilities_; }
    ComponentInstance Codec() const { return codec_.Get(); }

    // Compresses the source (against previous, when given) in bands of
    // bandLines (0: one band) into a buffer; answers the frame.
    ComponentResult Compress(GuardedPixels& source, GuardedPixels* previous, std::vector<uint8_t>* frame,
                             int bandLines = 0, size_t bufferSize = 1 << 16) {
        std::vector<uint8_t> buffer(bufferSize + 64, 0xEE);
        request_.source = source.Map();
        if (previous != nullptr) {
            request_.previous = previous->Map();
            request_.callerFlags = kCompressUsePreviousFrame;
        } else {
            request_.previous = {};
            request_.callerFlags = 0;
        }
        const int step = bandLines > 0 ? bandLines : height_;
        for (int start = 0; start < height_; start += step) {
            request_.startLine = start;
            request_.stopLine = std::min<int>(start + step, height_);
            request_.changeFlags = (start == 0 ? kChangeFirstBand : 0u) | (request_.stopLine == height_ ? kChangeLastBand : 0u);
            request_.data = buffer.data();
            request_.bufferSize = static_cast<uint32_t>(bufferSize);
            if (ComponentResult r = ComponentSendRequest(codec_.Get(), CodecRequestCompressBand, &request_); r != noErr) {
                return r;
            }
        }
        uint32_t size = 0;
        std::memcpy(&size, *desc_ + 44, 4);
        EXPECT_LE(size, bufferSize);
        for (size_t i = bufferSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
        frame->assign(buffer.begin(), buffer.begin() + std::min<size_t>(size, bufferSize));
        return noErr;
    }

private:
    OpenCodec codec_;
    int16_t height_;
    ImageFormatHandle desc_;
    CompressRequestRecord request_{};
    CodecCapabilityRecord capabilities_{};
};

void Put16(GuardedPixels& p, int x, int y, uint16_t v) {
    p.Row(y)[2 * x] = static_cast<uint8_t>(v >> 8);
    p.Row(y)[2 * x + 1] = static_cast<uint8_t>(v);
}

TEST(Coding, PrepareAsksForTheWorkingDepth) {
    Compressor c24(4, 2, 24);
    EXPECT_EQ(c24.Capabilities().wantedPixelSize, 32);
    EXPECT_TRUE(c24.Capabilities().flags & 0x20);
    Compressor grey(4, 2, 36);
    EXPECT_EQ(grey.Capabilities().wantedPixelSize, 36);
}

TEST(Coding, IdenticalTemporalFrameIsSevenBytes) {
    Compressor c(10, 4, 16);
    GuardedPixels source(10, 4, 16, 0, 0, 0x12), previous(10, 4, 16, 0, 0, 0x12);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.Compress(source, &previous, &frame), noErr);
    EXPECT_EQ(frame, (std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(c.Request().similarity, 255 << 16);
}

TEST(Coding, LongRunsSplitAt128) {
    Compressor c(300, 1, 16);
    GuardedPixels source(300, 1, 16);
    for (int x = 0; x < 300; ++x) Put16(source, x, 0, 0x1234);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.Compress(source, nullptr, &frame), noErr);
    EXPECT_EQ(frame, (std::vector<uint8_t>{0x40, 0, 0, 26, 0, 8, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0x80, 0x12, 0x34, 0x80,
                                           0x12, 0x34, static_cast<uint8_t>(-44), 0x12, 0x34, 0xFF, 0}));
    EXPECT_EQ(c.Request().similarity, 0);
}

TEST(Coding, LiteralsHoldAtMost127Units) {
    Compressor c(200, 1, 16);
    GuardedPixels source(200, 1, 16);
    for (int x = 0; x < 200; ++x) Put16(source, x, 0, static_cast<uint16_t>(x));
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.Compress(source, nullptr, &frame), noErr);
    EXPECT_EQ(frame[15], 127);
    EXPECT_EQ(frame[16 + 254], 73);
}

// A temporal line: 600 unchanged units, then one changed unit. Skips count
// at most 254 a byte (byte 255), followed by code 0 and a new skip byte.
TEST(Coding, SkipBytesNeverPass255) {
    Compressor c(601, 1, 16);
    GuardedPixels source(601, 1, 16), previous(601, 1, 16);
    Put16(source, 600, 0, 0x0101);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.Compress(source, &previous, &frame), noErr);
    const std::vector<uint8_t> line(frame.begin() + 14, frame.end());
    EXPECT_EQ(line, (std::vector<uint8_t>{255, 0, 255, 0, 93, 1, 1, 1, 0xFF, 0}));
}

// Leading unchanged lines move the start line down; trailing ones are not
// coded; the header says start 2, count 2. A line that ends while skipping
// writes nothing for that skip: its end code follows the last literal.
TEST(Coding, UnchangedLinesAroundTheChangeAreLeftOut) {
    Compressor c(3, 6, 16);
    GuardedPixels source(3, 6, 16), previous(3, 6, 16);
    Put16(source, 0, 2, 5);
    Put16(source, 2, 3, 6);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.Compress(source, &previous, &frame), noErr);
    EXPECT_EQ(frame, (std::vector<uint8_t>{0, 0, 0, 25, 0, 8, 0, 2, 0, 0, 0, 2, 0, 0,
                                           1, 1, 0, 5, 0xFF, 3, 1, 0, 6, 0xFF, 0}));
    // The previous frame takes the coded units.
    EXPECT_EQ(previous.Row(2)[1], 5);
    EXPECT_EQ(previous.Row(3)[5], 6);
    // 16 of 18 units unchanged: (16 x 256) / 18 - 1.
    EXPECT_EQ(c.Request().similarity, ((16 * 256) / 18 - 1) << 16);
}

TEST(Coding, SimilarityOfOneUnchangedUnitIsOne) {
    Compressor c(100, 100, 16);
    GuardedPixels source(100, 100, 16, 0, 0, 0x11), previous(100, 100, 16, 0, 0, 0x22);
    Put16(previous, 50, 50, 0x1111);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.Compress(source, &previous, &frame), noErr);
    EXPECT_EQ(c.Request().similarity, 1 << 16);
}

// A temporal line whose last 254 and more units are unchanged ends right
// after its last code: no code 0, no skip bytes.
TEST(Coding, LineEndingInALongSkipEndsAfterItsLastCode) {
    Compressor c(300, 1, 16);
    GuardedPixels source(300, 1, 16), previous(300, 1, 16);
    Put16(source, 0, 0, 0x0101);
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.Compress(source, &previous, &frame), noErr);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 14, frame.end()), (std::vector<uint8_t>{1, 1, 1, 1, 0xFF, 0}));
}

// Lossy coding, at spatial quality 512 and temporal quality 256: the
// squared thresholds are 4 and 9 for 16-bit pixels (5-bit channels), 36 and
// 100 for 24- and 32-bit ones. A difference whose metric equals the
// squared threshold counts as equal; one more does not. 32-bit pixels
// count alpha; 24-bit ones ignore it.
struct LossyCase {
    const char* what;
    int16_t depth;
    bool temporal;
    int da, dr, dg;                    // the changed pixel's difference
    std::vector<uint8_t> line;         // the coded line, end code included
};

// Writes a pixel of channels a, r, g, b (5-bit channels for 16 bits).
void PutPixel(GuardedPixels& p, int16_t depth, int x, int a, int r, int g, int b) {
    if (depth == 16) {
        Put16(p, x, 0, static_cast<uint16_t>((r << 10) | (g << 5) | b));
        return;
    }
    uint8_t* at = p.Row(0) + 4 * x;
    at[0] = static_cast<uint8_t>(a);
    at[1] = static_cast<uint8_t>(r);
    at[2] = static_cast<uint8_t>(g);
    at[3] = static_cast<uint8_t>(b);
}

TEST(Coding, LossyThresholdsHoldUpToTheirSquares) {
    // Base colour C (alpha 0x80, channels 10), far colour Z (channels 25).
    // Spatial cases code a key line C, C + d: a run of C when d is within,
    // a literal of both otherwise. Temporal cases code C + d, Z against a
    // previous line C, C: C + d is skipped when within.
    const std::vector<uint8_t> c16{0x29, 0x4A}, d16b{0x31, 0x6A}, t16b{0x35, 0x6A}, z16{0x67, 0x39};
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<LossyCase> cases{
        {"16 spatial within", 16, false, 0, 2, 0, cat({{1, 0xFE}, c16, {0xFF}})},
        {"16 spatial beyond", 16, false, 0, 2, 1, cat({{1, 2}, c16, d16b, {0xFF}})},
        {"16 temporal within", 16, true, 0, 3, 0, cat({{2, 1}, z16, {0xFF}})},
        {"16 temporal beyond", 16, true, 0, 3, 1, cat({{1, 2}, t16b, z16, {0xFF}})},
        {"24 spatial within", 24, false, 90, 6, 0, cat({{1, 0xFE, 10, 10, 10, 0xFF}})},
        {"24 spatial beyond", 24, false, 0, 6, 1, cat({{1, 2, 10, 10, 10, 16, 11, 10, 0xFF}})},
        {"24 temporal within", 24, true, 90, 10, 0, cat({{2, 1, 25, 25, 25, 0xFF}})},
        {"24 temporal beyond", 24, true, 0, 10, 1, cat({{1, 2, 20, 11, 10, 25, 25, 25, 0xFF}})},
        {"32 spatial within", 32, false, 6, 0, 0, cat({{1, 0xFE, 0x80, 10, 10, 10, 0xFF}})},
        {"32 spatial beyond", 32, false, 6, 1, 0, cat({{1, 2, 0x80, 10, 10, 10, 0x86, 11, 10, 10, 0xFF}})},
        {"32 temporal within", 32, true, 10, 0, 0, cat({{2, 1, 0x80, 25, 25, 25, 0xFF}})},
        {"32 temporal beyond", 32, true, 10, 1, 0, cat({{1, 2, 0x8A, 11, 10, 10, 0x80, 25, 25, 25, 0xFF}})},
    };
    for (const LossyCase& k : cases) {
        Compressor c(2, 1, k.depth);
        c.Request().spatialQuality = 512;
        c.Request().temporalQuality = 256;
        const int16_t pixelSize = k.depth == 16 ? 16 : 32;
        GuardedPixels source(2, 1, pixelSize), previous(2, 1, pixelSize);
        if (k.temporal) {
            PutPixel(previous, k.depth, 0, 0x80, 10, 10, 10);
            PutPixel(previous, k.depth, 1, 0x80, 10, 10, 10);
            PutPixel(source, k.depth, 0, 0x80 + k.da, 10 + k.dr, 10 + k.dg, 10);
            PutPixel(source, k.depth, 1, 0x80, 25, 25, 25);
        } else {
            PutPixel(source, k.depth, 0, 0x80, 10, 10, 10);
            PutPixel(source, k.depth, 1, 0x80 + k.da, 10 + k.dr, 10 + k.dg, 10);
        }
        std::vector<uint8_t> frame;
        ASSERT_EQ(c.Compress(source, k.temporal ? &previous : nullptr, &frame), noErr) << k.what;
        std::vector<uint8_t> expected = k.line;
        expected.push_back(0);
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 14, frame.end()), expected) << k.what;
    }
}

// The three output modes write the same lines: one go with a header, the
// banded ones without (all lines, from line 0).
TEST(Coding, BandedAndFlushedFramesDecodeAlike) {
    Compressor c(5, 7, 32);
    GuardedPixels source(5, 7, 32);
    for (size_t i = 0; i < source.Bytes(); ++i) source.Pixels()[i] = static_cast<uint8_t>(i * 7 / 3);
    std::vector<uint8_t> oneGo, banded;
    ASSERT_EQ(c.Compress(source, nullptr, &oneGo), noErr);
    ASSERT_EQ(c.Compress(source, nullptr, &banded, 2), noErr);
    // The one-go frame's header: start 0, count 7; the banded one has none.
    EXPECT_EQ(std::vector<uint8_t>(oneGo.begin() + 14, oneGo.end()), std::vector<uint8_t>(banded.begin() + 6, banded.end()));
    EXPECT_EQ(banded[0] & 0x40, 0x40);
}

// ---- Through the flush procedure ------------------------------------------------------------

struct FlushLog {
    std::vector<uint8_t> out;
    size_t position = 0;
    std::vector<std::pair<bool, int32_t>> calls;
    int failAt = -1;
};

OSErr Flush(uint8_t* data, int32_t count, uintptr_t refcon) {
    auto* f = reinterpret_cast<FlushLog*>(refcon);
    f->calls.push_back({data != nullptr, count});
    if (static_cast<int>(f->calls.size()) == f->failAt) return -1;
    if (data == nullptr) {
        f->position = static_cast<size_t>(count);
        return 0;
    }
    if (f->out.size() < f->position + static_cast<size_t>(count)) f->out.resize(f->position + static_cast<size_t>(count));
    std::memcpy(f->out.data() + f->position, data, static_cast<size_t>(count));
    f->position += static_cast<size_t>(count);
    return 0;
}

TEST(Flushing, CallSequenceAndFrame) {
    Compressor c(3, 2, 16);
    GuardedPixels source(3, 2, 16, 0, 0, 0x21);
    FlushLog log;
    c.Request().flushProcRecord = {&Flush, reinterpret_cast<uintptr_t>(&log)};
    std::vector<uint8_t> ignored;
    ASSERT_EQ(c.Compress(source, nullptr, &ignored, 1), noErr);
    // Band 1: header (6), line, end marker, position 0, chunk word, position
    // back; band 2: back over the end marker, line, end marker, ...
    const std::vector<std::pair<bool, int32_t>> expected{
        {true, 6}, {true, 5}, {true, 1}, {false, 0}, {true, 4}, {false, 12},
        {false, 11}, {true, 5}, {true, 1}, {false, 0}, {true, 4}, {false, 17}};
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(log.out, (std::vector<uint8_t>{0x40, 0, 0, 17, 0, 0, 1, 0xFD, 0x21, 0x21, 0xFF, 1, 0xFD, 0x21, 0x21, 0xFF, 0}));
    uint32_t size = 0;
    std::memcpy(&size, *c.Request().imageDescription + 44, 4);
    EXPECT_EQ(size, 17u);
}

TEST(Flushing, FailuresAnswerTheirCodes) {
    // Calls of a two-band frame in order, and what a failure of each answers.
    const ComponentResult answers[] = {ErrCodecAborted, ErrCodecDataProcFailed, ErrCodecDataProcFailed, ErrCodecAborted,
                                       ErrCodecDataProcFailed, ErrCodecAborted, ErrCodecDataProcFailed,
                                       ErrCodecDataProcFailed};
    for (int failAt = 1; failAt <= 8; ++failAt) {
        Compressor c(3, 2, 16);
        GuardedPixels source(3, 2, 16, 0, 0, 0x21);
        FlushLog log;
        log.failAt = failAt;
        c.Request().flushProcRecord = {&Flush, reinterpret_cast<uintptr_t>(&log)};
        std::vector<uint8_t> ignored;
        EXPECT_EQ(c.Compress(source, nullptr, &ignored, 1), answers[failAt - 1]) << failAt;
    }
}

TEST(Flushing, ProgressStopsTheFrame) {
    Compressor c(3, 4, 16);
    GuardedPixels source(3, 4, 16);
    FlushLog log;
    c.Request().flushProcRecord = {&Flush, reinterpret_cast<uintptr_t>(&log)};
    c.Request().progressProcRecord = {[](int16_t message, Fixed, uintptr_t) -> OSErr { return message == kProgressUpdate; }, 0};
    std::vector<uint8_t> ignored;
    EXPECT_EQ(c.Compress(source, nullptr, &ignored), ErrCodecAborted);
    c.Request().progressProcRecord = {[](int16_t message, Fixed, uintptr_t) -> OSErr { return message == kProgressStart; }, 0};
    EXPECT_EQ(c.Compress(source, nullptr, &ignored), ErrCodecAborted);
}

// ---- The alpha map ------------------------------------------------------------------------------

TEST(AlphaMap, ChunkComesFirstAndHoldsAnEightBitKeyFrame) {
    Compressor c(5, 2, 32);
    GuardedPixels source(5, 2, 32, 0, 0, 0x40);
    std::vector<uint8_t> alphaBytes{1, 2, 3, 4, 5, 0, 6, 6, 6, 6, 6, 0};   // rows of 6 bytes
    ImageFormatHandle alphaDesc = MakeDescription(5, 2, 8);
    std::memcpy(*alphaDesc + 4, "war ", 4);
    const OSType raw = kCodecTypeRaw;
    std::memcpy(*alphaDesc + 4, &raw, 4);
    DecompressSourceRecord alpha{};
    alpha.type = FourCharCode("imap");
    alpha.description = alphaDesc;
    alpha.data = alphaBytes.data();
    alpha.dataSize = static_cast<uint32_t>(alphaBytes.size());
    c.Request().sources = &alpha;
    std::vector<uint8_t> frame;
    ASSERT_EQ(c.Compress(source, nullptr, &frame), noErr);
    ASSERT_GT(frame.size(), 30u);
    const uint32_t chunkSize = LoadBigEndian32(frame.data()) & 0xFFFFFF;
    EXPECT_EQ(frame[0] & 0x80, 0x80);
    EXPECT_EQ(LoadBigEndian32(frame.data() + 4), FourCharCode("imap"));
    // The nested frame: key frame, header start 0, count 2, width 5.
    EXPECT_EQ(LoadBigEndian32(frame.data() + 8), 0x40000000u | (chunkSize - 8));
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 12, frame.begin() + 22),
              (std::vector<uint8_t>{0, 8, 0, 0, 0, 0, 0, 2, 0, 5}));
    // Line 0: two literal units {1,2,3,4} {5,0,0,0}: the bytes beyond the
    // width are cleared.
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 22, frame.begin() + 33),
              (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 0, 0, 0, 0xFF}));
    // The image chunk follows, and the data size counts both.
    EXPECT_EQ(LoadBigEndian32(frame.data() + chunkSize) & 0xFFFFFF, frame.size() - chunkSize);
    // Hit-testing the frame looks at the alpha map.
    uint8_t hit = 0;
    PointRecord p{0, 2};
    uint32_t point;
    std::memcpy(&point, &p, 4);
    ImageFormatHandle desc = MakeDescription(5, 2, 32);
    EXPECT_EQ(ComponentSendRequest(c.Codec(), CodecRequestHitTest, desc, frame.data(),
                                   static_cast<uint32_t>(frame.size()), point, &hit), noErr);
    EXPECT_EQ(hit, 3);
    HandleFree(desc);

    // An entry with rows shorter than its width, or without lines, is left out.
    alpha.dataSize = 4;
    ASSERT_EQ(c.Compress(source, nullptr, &frame), noErr);
    EXPECT_EQ(frame[0] & 0x80, 0);
    alpha.dataSize = static_cast<uint32_t>(alphaBytes.size());
    const int16_t noLines = 0;
    std::memcpy(*alphaDesc + 34, &noLines, 2);
    ASSERT_EQ(c.Compress(source, nullptr, &frame), noErr);
    EXPECT_EQ(frame[0] & 0x80, 0);
    HandleFree(alphaDesc);
}

// ---- Output that does not fit -------------------------------------------------------------------

TEST(Limits, TooSmallABufferIsAnErrorNotAnOverrun) {
    Compressor c(64, 8, 32);
    GuardedPixels source(64, 8, 32);
    for (size_t i = 0; i < source.Bytes(); ++i) source.Pixels()[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
    std::vector<uint8_t> frame;
    EXPECT_EQ(c.Compress(source, nullptr, &frame, 0, 100), ErrBadParameter);
    EXPECT_EQ(c.Compress(source, nullptr, &frame, 3, 100), ErrBadParameter);
}

// A key frame of noise in a wide 32-bit image: each line takes its literal
// codes on top of the pixels. The maximum size still holds it.
TEST(Limits, MaximumSizeHoldsWideNoiseKeyFrames) {
    const int16_t width = 4000, height = 3;
    for (int16_t depth : {24, 32}) {
        Compressor c(width, height, depth);
        GuardedPixels source(width, height, 32);
        uint32_t state = 1;
        for (size_t i = 0; i < source.Bytes(); ++i) {
            state = state * 1664525u + 1013904223u;
            source.Pixels()[i] = static_cast<uint8_t>(state >> 24);
        }
        const uint32_t max = MaxSize(depth, width, height);
        std::vector<uint8_t> frame;
        ASSERT_EQ(c.Compress(source, nullptr, &frame, 0, max), noErr) << depth;
        EXPECT_LE(frame.size(), max);
    }
}

// A frame of 16 MiB or more does not fit the chunk word's 24-bit size.
TEST(Limits, FramesBeyondTheChunkSizeAreRefused) {
    const int16_t width = 4096, height = 1030;
    Compressor c(width, height, 32);
    GuardedPixels source(width, height, 32);
    uint32_t state = 7;
    for (size_t i = 0; i < source.Bytes(); ++i) {
        state = state * 1664525u + 1013904223u;
        source.Pixels()[i] = static_cast<uint8_t>(state >> 24);
    }
    std::vector<uint8_t> frame;
    EXPECT_EQ(c.Compress(source, nullptr, &frame, 0, MaxSize(32, width, height)), ErrCodecGeneric);
}

}  // namespace
