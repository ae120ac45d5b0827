// A small band codec for the base image decompressor's tests, written with
// the component frame like the library's band codecs: it opens
// 'imdc'/'base' at open and makes itself the base's target, forwards the
// prepare and decompress requests (and everything it does not answer) to
// the base, and answers the band requests 0x200-0x206 with capabilities and
// formats a test sets.
//
// Its frames: 'T', 'C', a seed byte, a flags byte, then one byte L per image
// line. Pixel x of a line is PixelValue(seed, L, x); a line with L = 0 is
// skipped when the flags byte has kSkipZeroLines (it keeps what the map
// held). The codec draws the padded width (image width plus the extra
// columns it asked for) on every line, and on the frame's last band the
// extra rows too, with L = kPadLine; at 2x (when it claimed the capability
// and the request has the exact-2x flag) every pixel is a 2 x 2 block.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/frame.h"
#include "host/base_codec.h"
#include "host/component_registry.h"
#include "host/current_destination.h"
#include "host/memory_hooks.h"
#include "host/standins.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace base_codec_test {

inline constexpr OSType kTestCodecSubType = FourCharCode("tcdc");
inline constexpr uint8_t kSkipZeroLines = 0x1;
inline constexpr uint8_t kPadLine = 0xEE;
inline constexpr int kFormatListBytes = 132;

// The pixel the codec draws; distinct for nearby seeds, lines and columns.
inline uint32_t PixelValue(uint8_t seed, uint8_t line, int32_t x, int pixelSize) {
    const uint32_t v = (seed * 0x01000193u) ^ (line * 0x00010F01u) ^ (static_cast<uint32_t>(x) * 0x9E3779B1u);
    return pixelSize >= 32 ? v : v & ((1u << pixelSize) - 1);
}

// Pixels of 8 bits and more are stored little-endian, smaller ones packed
// most significant bits first; the base copies bytes without looking.
inline void WritePixel(uint8_t* row, int64_t x, int pixelSize, uint32_t value) {
    if (pixelSize >= 8) {
        for (int i = 0; i < pixelSize / 8; ++i) row[x * (pixelSize / 8) + i] = static_cast<uint8_t>(value >> (8 * i));
        return;
    }
    const int64_t bit = x * pixelSize;
    const int shift = 8 - pixelSize - static_cast<int>(bit % 8);
    const uint8_t mask = static_cast<uint8_t>(((1u << pixelSize) - 1) << shift);
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

inline uint32_t ReadPixel(const uint8_t* row, int64_t x, int pixelSize) {
    if (pixelSize >= 8) {
        uint32_t v = 0;
        for (int i = 0; i < pixelSize / 8; ++i) v |= uint32_t{row[x * (pixelSize / 8) + i]} << (8 * i);
        return v;
    }
    const int64_t bit = x * pixelSize;
    const int shift = 8 - pixelSize - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << pixelSize) - 1);
}

// What the codec answers; each test sets it before it opens the codec.
struct TestCodecConfig {
    uint32_t capabilityFlags = 0;
    uint32_t clearedFlags = 0;          // cleared from what the base offered
    bool answersInfo = false;           // request 0; otherwise refused
    uint32_t infoFlags = 0;             // the information's first flag word
    int16_t wantedPixelSize = 0;
    std::vector<PixelFormat> formats{32};   // the PixelFormatList; empty = none named
    int16_t extendWidth = 0;
    int16_t extendHeight = 0;
    int16_t bandMinimum = 1;
    int16_t bandStep = 1;
    uint32_t bandRecordSize = 0;        // 0 = the size of TestBandRecord
    bool loadEveryLine = false;         // ask the data-load procedure for each line's byte
    bool setTakeAtDraw = false;         // set +52 in begin band (and spoil +0 and +4)
    int failBeginAtBand = -1;           // counted over the codec's life, from 0
    ComponentResult beginError = 0;
    int failDrawAtBand = -1;
    ComponentResult drawError = 0;
};

// The codec's private per-band record.
struct TestBandRecord {
    uint32_t begins;       // begin bands seen, over every frame
    uint32_t frames;       // first bands seen
    uint8_t seed;
    uint8_t frameFlags;
    int32_t width;         // padded width to draw
    int32_t imageHeight;
    int32_t extendHeight;
    int32_t pixelSize;
    int32_t scale;
    int32_t startLine;
    int32_t stopLine;
};

// One band as the codec saw it.
struct SeenBand {
    int32_t startLine = 0;
    int32_t stopLine = 0;
    uint32_t changeFlags = 0;
    uint32_t beginFlagsArgument = 0;
    uint8_t* baseAddress = nullptr;     // +0 at begin band
    uint32_t rowBytes = 0;
    uint8_t* cursorAtBegin = nullptr;
    void* bandRecord = nullptr;
    DataLoadProcRecord dataLoad{};
    ProgressProcRecord progress{};
    PixelMapRecord destination{};
    RectRecord destinationRect{};
    uint8_t matrixFlags = 0;
    bool hasMatrix = false;
    TransformMatrix matrix{};
    const MaskBitmapRecord* mask = nullptr;
    Handle maskRegion = nullptr;
    // At draw band.
    bool drawn = false;
    uint8_t* baseAddressAtDraw = nullptr;
    uint32_t rowBytesAtDraw = 0;
    const PixelMapRecord* currentDestinationAtDraw = nullptr;
    // At end band.
    bool ended = false;
    int16_t endResult = 0;
    uint32_t endFlagsArgument = 0;
};

struct TestCodecLog {
    int prepares = 0;
    uint32_t offeredFlags = 0;   // the capability flags prepare bands found
    int setups = 0;
    int starts = 0;
    int stops = 0;
    int bandsBegun = 0;   // over the codec's life
    DecompressRequestRecord lastPrepare{};
    const PixelMapRecord* currentDestinationAtPrepare = nullptr;
    std::vector<SeenBand> bands;
};

inline TestCodecConfig g_config;
inline TestCodecLog g_log;

struct TestCodecStorage {
    ComponentInstance self;
    ComponentInstance base;
    Handle formatList;
};

inline ComponentResult TcOpen(TestCodecStorage*, ComponentInstance self) {
    auto* s = static_cast<TestCodecStorage*>(PtrAllocClear(sizeof(TestCodecStorage)));
    if (s == nullptr) return MemLastError();
    s->self = self;
    if (OSErr err = ComponentOpenDefaultOut(host::kBaseCodecType, host::kBaseCodecSubType, &s->base); err != 0) {
        PtrFree(s);
        return err;
    }
    ComponentSetTarget(s->base, self);
    s->formatList = HandleAllocClear(kFormatListBytes);
    if (s->formatList == nullptr) {
        ComponentClose(s->base);
        PtrFree(s);
        return ErrOutOfMemory;
    }
    ComponentSetStorage(self, s);
    return noErr;
}

inline ComponentResult TcClose(TestCodecStorage* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    ComponentClose(s->base);
    HandleFree(s->formatList);
    PtrFree(s);
    return noErr;
}

inline ComponentResult TcCanDo(TestCodecStorage* s, int16_t selector);
inline ComponentResult TcVersion(TestCodecStorage*) { return 0x00010001; }

inline ComponentResult TcPrepareBands(TestCodecStorage* s, DecompressRequestRecord* request) {
    ++g_log.prepares;
    g_log.lastPrepare = *request;
    g_log.currentDestinationAtPrepare = host::CurrentDestination();
    CodecCapabilityRecord* c = request->capabilities;
    g_log.offeredFlags = c->flags;
    c->flags &= ~g_config.clearedFlags;
    c->flags |= g_config.capabilityFlags;
    c->wantedPixelSize = g_config.wantedPixelSize;
    c->extendWidth = g_config.extendWidth;
    c->extendHeight = g_config.extendHeight;
    c->bandMinimum = g_config.bandMinimum;
    c->bandStep = g_config.bandStep;
    if (!g_config.formats.empty()) {
        auto* codes = reinterpret_cast<uint32_t*>(*s->formatList);
        size_t n = 0;
        for (PixelFormat f : g_config.formats) {
            if (n + 1 < kFormatListBytes / sizeof(uint32_t)) codes[n++] = f;
        }
        codes[n] = 0;
        request->pixelFormatList = s->formatList;
    }
    return noErr;
}

inline ComponentResult TcGetInfo(TestCodecStorage*, CodecInfoRecord* info) {
    if (!g_config.answersInfo) return ErrUnimplementedSelector;
    if (info == nullptr) return ErrBadParameter;
    *info = CodecInfoRecord{};
    info->flagWord40 = g_config.infoFlags;
    return noErr;
}

inline ComponentResult TcBandSetup(TestCodecStorage*, BandCodecSetupRecord* setup) {
    ++g_log.setups;
    setup->bandRecordSize = g_config.bandRecordSize != 0 ? g_config.bandRecordSize : sizeof(TestBandRecord);
    return noErr;
}

inline ComponentResult TcBeginBand(TestCodecStorage*, DecompressRequestRecord* request, BandDecodeRecord* band,
                                   uint32_t flags) {
    const int index = g_log.bandsBegun++;
    SeenBand seen;
    seen.startLine = request->startLine;
    seen.stopLine = request->stopLine;
    seen.changeFlags = request->changeFlags;
    seen.beginFlagsArgument = flags;
    seen.baseAddress = band->baseAddress;
    seen.rowBytes = band->rowBytes;
    seen.cursorAtBegin = band->dataPtr;
    seen.bandRecord = band->codecBandRecord;
    seen.dataLoad = band->dataLoadProcRecord;
    seen.progress = band->progressProcRecord;
    seen.destination = request->destination;
    seen.destinationRect = request->destinationRect;
    seen.matrixFlags = request->matrixFlags;
    seen.hasMatrix = request->matrix != nullptr;
    if (request->matrix != nullptr) seen.matrix = *request->matrix;
    seen.mask = request->mask;
    seen.maskRegion = request->maskRegion;
    g_log.bands.push_back(seen);
    if (index == g_config.failBeginAtBand) return g_config.beginError;

    auto* r = static_cast<TestBandRecord*>(band->codecBandRecord);
    if (r == nullptr) return ErrBadParameter;
    const auto* d = reinterpret_cast<const ImageFormatRecord*>(*request->imageDescription);
    if ((request->changeFlags & kChangeFirstBand) != 0) {
        const uint8_t* header = band->dataPtr;
        if (header == nullptr || header[0] != 'T' || header[1] != 'C') return ErrCodecBadData;
        r->seed = header[2];
        r->frameFlags = header[3];
        band->dataPtr += 4;
        ++r->frames;
    }
    ++r->begins;
    const CodecCapabilityRecord* c = request->capabilities;
    r->width = d->width + c->extendWidth;
    r->imageHeight = d->height;
    r->extendHeight = c->extendHeight;
    r->pixelSize = request->destination.pixelSize;
    r->scale = (c->flags & host::kCapabilityCodecDrawsExact2x) != 0 &&
                       (request->matrixFlags & kMatrixFlagExact2x) != 0
                   ? 2
                   : 1;
    r->startLine = request->startLine;
    r->stopLine = request->stopLine;
    if (g_config.setTakeAtDraw) {
        band->takeDestinationAtDraw = 1;
        band->baseAddress = nullptr;
        band->rowBytes = 0;
    }
    return noErr;
}

inline void DrawTestLine(const BandDecodeRecord& band, const TestBandRecord& r, int32_t lineInBand, uint8_t value) {
    for (int dy = 0; dy < r.scale; ++dy) {
        uint8_t* row = band.baseAddress + static_cast<int64_t>(lineInBand * r.scale + dy) * band.rowBytes;
        for (int32_t x = 0; x < r.width; ++x) {
            const uint32_t v = PixelValue(r.seed, value, x, r.pixelSize);
            for (int dx = 0; dx < r.scale; ++dx) WritePixel(row, int64_t{x} * r.scale + dx, r.pixelSize, v);
        }
    }
}

inline ComponentResult TcDrawBand(TestCodecStorage*, BandDecodeRecord* band) {
    SeenBand& seen = g_log.bands.back();
    seen.drawn = true;
    seen.baseAddressAtDraw = band->baseAddress;
    seen.rowBytesAtDraw = band->rowBytes;
    seen.currentDestinationAtDraw = host::CurrentDestination();
    if (g_log.bandsBegun - 1 == g_config.failDrawAtBand) return g_config.drawError;

    const auto& r = *static_cast<const TestBandRecord*>(band->codecBandRecord);
    const int32_t lines = r.stopLine - r.startLine;
    const DataLoadProcRecord& load = band->dataLoadProcRecord;
    for (int32_t i = 0; i < lines; ++i) {
        if (g_config.loadEveryLine && load.dataProc != nullptr &&
            load.dataProc(&band->dataPtr, 1, load.dataRefcon) != 0) {
            return ErrCodecDataProcFailed;
        }
        const uint8_t value = *band->dataPtr++;
        if (value == 0 && (r.frameFlags & kSkipZeroLines) != 0) continue;
        DrawTestLine(*band, r, i, value);
    }
    if (r.stopLine == r.imageHeight) {
        for (int32_t j = 0; j < r.extendHeight; ++j) DrawTestLine(*band, r, lines + j, kPadLine);
    }
    const ProgressProcRecord& progress = band->progressProcRecord;
    if (progress.progressProc != nullptr &&
        progress.progressProc(kProgressUpdate, FixedRatio(r.stopLine, r.imageHeight), progress.progressRefcon) != 0) {
        return ErrCodecAborted;
    }
    return noErr;
}

inline ComponentResult TcEndBand(TestCodecStorage*, BandDecodeRecord*, int16_t result, uint32_t flags) {
    SeenBand& seen = g_log.bands.back();
    seen.ended = true;
    seen.endResult = result;
    seen.endFlagsArgument = flags;
    return noErr;
}

inline ComponentResult TcDrawingStarts(TestCodecStorage*) {
    ++g_log.starts;
    return noErr;
}
inline ComponentResult TcDrawingStops(TestCodecStorage*) {
    ++g_log.stops;
    return noErr;
}

inline constexpr auto kTcNegative = frame::NegativeTable<6>({
    {ComponentRequestOpen, frame::H<&TcOpen>},
    {ComponentRequestClose, frame::H<&TcClose>},
    {ComponentRequestCanDo, frame::H<&TcCanDo>},
    {ComponentRequestVersion, frame::H<&TcVersion>},
    {ComponentRequestSetTarget, frame::kForward},
});
// 5, 6 and 7 go to the base, like every selector outside the table.
inline constexpr auto kTcRange0 = frame::RangeTable<8>(0, {
    {CodecRequestGetInfo, frame::H<&TcGetInfo>},
    {CodecRequestPrepareDecompress, frame::kForward},
    {CodecRequestDecompressBand, frame::kForward},
    {CodecRequestStatus, frame::kForward},
});
inline constexpr auto kTcRange2 = frame::RangeTable<7>(0x200, {
    {CodecRequestPrepareBands, frame::H<&TcPrepareBands>},
    {CodecRequestBandSetup, frame::H<&TcBandSetup>},
    {CodecRequestBeginBand, frame::H<&TcBeginBand>},
    {CodecRequestDrawBand, frame::H<&TcDrawBand>},
    {CodecRequestEndBand, frame::H<&TcEndBand>},
    {CodecRequestDrawingStarts, frame::H<&TcDrawingStarts>},
    {CodecRequestDrawingStops, frame::H<&TcDrawingStops>},
});
inline constexpr frame::RequestRange kTcRanges[] = {
    {8, kTcRange0.data()}, {0, nullptr}, {7, kTcRange2.data()}};
inline constexpr frame::ComponentFrame kTcFrame{kTcNegative.data(), 6, kTcRanges, 3, 8, frame::DelegateWord::Second};

inline ComponentResult TcCanDo(TestCodecStorage* s, int16_t selector) {
    return frame::FrameCanDo(kTcFrame, s, selector);
}

inline ComponentResult TestCodecDispatch(ComponentParameters* params, void* storage) {
    return frame::FrameDispatch(kTcFrame, params, storage);
}

inline void RegisterTestCodec() {
    static Component registered = Component::None;
    host::RegisterStandInComponents();
    if (registered != Component::None && host::RegistrationOf(registered) != nullptr) return;
    host::ComponentRegistration r;
    r.description = {FourCharCode("imdc"), kTestCodecSubType, FourCharCode("test"), 0, 0};
    r.name = "Base test codec";
    r.entry = &TestCodecDispatch;
    registered = host::RegisterComponent(r);
}

// ---- Frames, destinations and requests -------------------------------------------------

inline std::vector<uint8_t> FrameData(uint8_t seed, const std::vector<uint8_t>& lines, uint8_t flags = 0) {
    std::vector<uint8_t> data(4 + lines.size());
    data[0] = 'T';
    data[1] = 'C';
    data[2] = seed;
    data[3] = flags;
    std::copy(lines.begin(), lines.end(), data.begin() + 4);
    return data;
}

// Line bytes 1, 2, 3, ... (never 0).
inline std::vector<uint8_t> CountingLines(int height, uint8_t first = 1) {
    std::vector<uint8_t> lines(height);
    for (int i = 0; i < height; ++i) lines[i] = static_cast<uint8_t>(first + i == 0 ? 1 : first + i);
    return lines;
}

inline ImageFormatHandle MakeDescription(int16_t width, int16_t height, int16_t depth = 32) {
    Handle h = HandleAllocClear(kImageFormatRecordSize);
    ImageFormatRecord d{};
    d.recordSize = kImageFormatRecordSize;
    d.codecType = kTestCodecSubType;
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.colorTableId = -1;
    d.frameCount = 1;
    std::memcpy(*h, &d, sizeof d);
    return h;
}

inline constexpr uint8_t kGuardByte = 0xA5;

// A destination with guard rows above and below and guard bytes at the end
// of every row; everything starts as kGuardByte.
class TestDestination {
public:
    TestDestination(RectRecord bounds, int pixelSize, PixelFormat format = 0, int guardRows = 2, int rowSlack = 8)
        : guardRows_(guardRows) {
        const int width = bounds.right - bounds.left;
        rowUsed_ = (width * pixelSize + 7) / 8;
        rowBytes_ = rowUsed_ + rowSlack;
        const int rows = bounds.bottom - bounds.top;
        bytes_.assign(static_cast<size_t>(rowBytes_) * (rows + 2 * guardRows), kGuardByte);
        map_.baseAddress = bytes_.data() + static_cast<size_t>(rowBytes_) * guardRows;
        map_.rowBytes = static_cast<uint32_t>(rowBytes_);
        map_.bounds = bounds;
        map_.pixelSize = static_cast<int16_t>(pixelSize);
        map_.pixelFormat = format;
        pristine_ = bytes_;
    }
    PixelMapRecord& Map() { return map_; }
    const PixelMapRecord& Map() const { return map_; }
    uint32_t Pixel(int x, int y) const {
        return ReadPixel(map_.baseAddress + static_cast<int64_t>(y - map_.bounds.top) * rowBytes_,
                         x - map_.bounds.left, map_.pixelSize);
    }
    uint32_t PristinePixel(int x, int y) const {
        const uint8_t* base = pristine_.data() + static_cast<size_t>(rowBytes_) * guardRows_;
        return ReadPixel(base + static_cast<int64_t>(y - map_.bounds.top) * rowBytes_, x - map_.bounds.left,
                         map_.pixelSize);
    }
    uint8_t* Address(int x, int y) const {
        return map_.baseAddress + static_cast<int64_t>(y - map_.bounds.top) * rowBytes_ +
               static_cast<int64_t>(x - map_.bounds.left) * map_.pixelSize / 8;
    }
    bool Owns(const uint8_t* p) const { return p >= bytes_.data() && p < bytes_.data() + bytes_.size(); }
    // The guard rows and every row's slack bytes are as they were.
    bool GuardsIntact() const {
        const int rows = map_.bounds.bottom - map_.bounds.top;
        for (int r = 0; r < rows + 2 * guardRows_; ++r) {
            const bool guardRow = r < guardRows_ || r >= rows + guardRows_;
            for (int b = guardRow ? 0 : rowUsed_; b < rowBytes_; ++b) {
                if (bytes_[static_cast<size_t>(r) * rowBytes_ + b] != kGuardByte) return false;
            }
        }
        return true;
    }
    // Makes the present contents the reference of PristinePixel.
    void Remember() { pristine_ = bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> pristine_;
    PixelMapRecord map_{};
    int rowBytes_ = 0;
    int rowUsed_ = 0;
    int guardRows_ = 0;
};

// The pixel the frame should leave at destination pixel (x, y), when it lies
// in the rectangle the image was drawn to at `scale`; lines[i] == 0 with
// skipping keeps `previous`.
inline uint32_t ExpectedPixel(uint8_t seed, const std::vector<uint8_t>& lines, const RectRecord& rect, int scale,
                              int x, int y, int pixelSize, uint32_t previous, bool skipZero = false) {
    const int ix = (x - rect.left) / scale;
    const int iy = (y - rect.top) / scale;
    const uint8_t line = lines[iy];
    if (skipZero && line == 0) return previous;
    return PixelValue(seed, line, ix, pixelSize);
}

// ---- The fixture ----------------------------------------------------------------------

// Opens the test codec (and through it the base), builds requests, and
// checks after every test that nothing the codec or the base allocated is
// left.
class BaseCodecFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestCodec();
        g_config = {};
        g_log = {};
        host::SetBaseCodecBandHeight(0);
        handles_ = host::LiveHandleCount();
        pointers_ = host::LivePointerCount();
    }
    void TearDown() override {
        CloseCodec();
        for (Handle d : descriptions_) HandleFree(d);
        descriptions_.clear();
        host::SetBaseCodecBandHeight(0);
        host::ClearAllocationFailures();
        host::StopRequestLog();
        EXPECT_EQ(host::LiveHandleCount(), handles_);
        EXPECT_EQ(host::LivePointerCount(), pointers_);
    }

    void OpenCodec() {
        ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("imdc"), kTestCodecSubType, &codec_), 0);
    }
    void CloseCodec() {
        if (codec_ != ComponentInstance::None) {
            EXPECT_EQ(ComponentClose(codec_), 0);
        }
        codec_ = ComponentInstance::None;
    }

    ImageFormatHandle Description(int16_t width, int16_t height) {
        ImageFormatHandle d = MakeDescription(width, height);
        descriptions_.push_back(d);
        return d;
    }

    // A request to draw the whole image at the rectangle.
    DecompressRequestRecord Request(ImageFormatHandle description, const std::vector<uint8_t>& data,
                                    const PixelMapRecord& destination, RectRecord rect, uint32_t changeFlags) {
        const auto* d = reinterpret_cast<const ImageFormatRecord*>(*description);
        DecompressRequestRecord r{};
        r.sequence = 77;
        r.imageDescription = description;
        r.data = const_cast<uint8_t*>(data.data());
        r.bytesAvailable = static_cast<uint32_t>(data.size());
        r.startLine = 0;
        r.stopLine = d->height;
        r.changeFlags = changeFlags;
        r.capabilities = &capabilities_;
        r.destination = destination;
        r.sourceRect = {0, 0, d->height, d->width};
        r.destinationRect = rect;
        r.quality = 512;
        return r;
    }

    ComponentResult Prepare(DecompressRequestRecord* r) {
        return ComponentSendRequest(codec_, CodecRequestPrepareDecompress, r);
    }
    ComponentResult Decompress(DecompressRequestRecord* r) {
        return ComponentSendRequest(codec_, CodecRequestDecompressBand, r);
    }
    ComponentResult PrepareAndDecompress(DecompressRequestRecord* r) {
        if (ComponentResult e = Prepare(r); e != noErr) return e;
        return Decompress(r);
    }

    // The band requests that reached the codec, in order.
    std::vector<int16_t> BandRequests(const std::vector<host::LoggedRequest>& log) const {
        std::vector<int16_t> out;
        for (const host::LoggedRequest& e : log) {
            if (e.target == codec_ && !e.delegated && e.what >= CodecRequestPrepareBands &&
                e.what <= CodecRequestDrawingStops) {
                out.push_back(e.what);
            }
        }
        return out;
    }

    // Every pixel of the destination: inside the drawn rectangle the codec's
    // pixel for it (doubled at scale 2), elsewhere what was there; and the
    // guards untouched.
    void ExpectDrawn(const TestDestination& d, RectRecord rect, int scale, uint8_t seed,
                     const std::vector<uint8_t>& lines, bool skipZero = false) const {
        const PixelMapRecord& m = d.Map();
        int wrong = 0;
        for (int y = m.bounds.top; y < m.bounds.bottom; ++y) {
            for (int x = m.bounds.left; x < m.bounds.right; ++x) {
                const bool inside = y >= rect.top && y < rect.bottom && x >= rect.left && x < rect.right;
                const uint32_t expected =
                    inside ? ExpectedPixel(seed, lines, rect, scale, x, y, m.pixelSize, d.PristinePixel(x, y), skipZero)
                           : d.PristinePixel(x, y);
                if (d.Pixel(x, y) != expected && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << d.Pixel(x, y)
                                  << ", expected 0x" << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(d.GuardsIntact());
    }

    CodecCapabilityRecord capabilities_{};
    ComponentInstance codec_ = ComponentInstance::None;
    std::vector<Handle> descriptions_;
    int handles_ = 0;
    int pointers_ = 0;
};

}  // namespace base_codec_test
