// Speed of the Graphics codec on 640 x 480 8-bit frames: compressing and
// drawing key frames and frames with about 5% of the picture changed.
// items_per_second is frames per second; "bytes" is the compressed frame's
// size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "host/base_codec.h"
#include "host/component_registry.h"
#include "host/current_destination.h"
#include "platform/imaging.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

// Builds a synthetic 640 x 480 indexed picture and a copy with one rectangle moved, compresses
// them through the codec component for 'smc ', and times either the compression or the drawing of
// the result. Compressor owns the color table and the image description; Decoder only borrows
// both, so a Compressor has to outlive the Decoder made from its handles. In the drawing
// benchmarks the frame is compressed once before the timed loop, so only the band requests are
// measured.
constexpr OSType kGraphics = FourCharCode("smc ");
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Both constructors call this before they open a codec, because components are looked up by type
// and subtype. It keeps no state of its own and relies on the support call accepting repeated
// calls.
void RegisterOnce() { testsupport::RequireLibraryComponents(); }

// A palettised scene: shaded bands, flat shapes with edges, a textured
// panel and a little noise, as a paletted screen or animation frame has.
std::vector<uint8_t> Scene() {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight);
    // The fixed seed gives the same noise on each run, so compressed sizes can be compared between
    // runs.
    std::mt19937 rng(42);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The shade steps by one every 10 pixels across and every 6 lines down and stays
            // within 16 to 63.
            uint8_t v = static_cast<uint8_t>(16 + ((x / 10 + y / 6) % 48));
            const int dx = x - 420, dy = y - 200;
            // A disc of radius 110 around (420, 200). The squared distance stays below 12100, so
            // the division adds 0 to 8 and the shades are 100 to 108.
            if (dx * dx + dy * dy < 110 * 110) v = static_cast<uint8_t>(100 + (dx * dx + dy * dy) / 1500);
            // The textured panel uses 180 to 203, a range the bands and the disc do not reach.
            if (x > 60 && x < 300 && y > 280 && y < 440) v = static_cast<uint8_t>(180 + ((x * 7) ^ (y * 3)) % 24);
            // Noise comes last so that it lands on top of every shape, on about one pixel in 97.
            if (rng() % 97 == 0) v = static_cast<uint8_t>(rng());
            p[size_t(y) * kWidth + x] = v;
        }
    }
    return p;
}

// The scene with a 160 x 96 sprite moved: about 5% of the pixels change.
std::vector<uint8_t> Moved(const std::vector<uint8_t>& scene, int step) {
    std::vector<uint8_t> p = scene;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 160; ++x) {
            // 160 * 96 is 15360 of 307200 pixels, the 5%. Step 1 puts the left edge at column 44,
            // and the modulo wraps columns that pass the right edge. Values 240 to 247 occur in
            // the scene only as noise, so nearly every covered pixel really changes.
            p[size_t(100 + y) * kWidth + (40 + 4 * step + x) % kWidth] = static_cast<uint8_t>(240 + ((x ^ y) & 7));
        }
    }
    return p;
}

// Returns a new 256-entry color table that the caller owns; Compressor releases it with
// ColorTableFree.
Handle Table() {
    Handle h = HandleAllocClear(kColorTableHeaderSize + 256 * ColorTableOffsets::kEntrySize);
    const uint32_t seed = ColorTableSeedNew();
    std::memcpy(*h, &seed, 4);
    // The count is stored less one, so 255 stands for 256 entries.
    const uint16_t countMinusOne = 255;
    std::memcpy(*h + ColorTableOffsets::kCountMinusOne, &countMinusOne, 2);
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 widens 8 bits to 16: 255 * 257 is 65535. The last component climbs
        // five times as fast and wraps in 16 bits after i = 51, which itself gives 65535.
        const uint16_t entry[4] = {uint16_t(i), uint16_t(i * 257), uint16_t((255 - i) * 257), uint16_t((i * 5) * 257)};
        std::memcpy(*h + kColorTableHeaderSize + 8 * i, entry, sizeof entry);
    }
    return h;
}

// The fixed record is copied in before the color table is set, so the copy cannot overwrite
// anything that call changes in the description.
Handle Description(Handle table) {
    Handle d = HandleAllocClear(kImageFormatRecordSize);
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = kGraphics;
    r.width = kWidth;
    r.height = kHeight;
    r.depth = 8;
    std::memcpy(*d, &r, sizeof r);
    ImageDescSetColorTable(d, table);
    return d;
}

// The map only points at the vector's storage, so the vector must not be resized or destroyed
// while a request uses the map. The bounds list top, left, bottom, right, hence the height before
// the width.
PixelMapRecord Map(std::vector<uint8_t>& pixels) {
    PixelMapRecord m{};
    m.baseAddress = pixels.data();
    m.rowBytes = kWidth;
    m.bounds = {0, 0, kHeight, kWidth};
    m.pixelSize = 8;
    return m;
}

// One open compressor instance with a single request record that is reused for each frame. The
// request points at capabilities_ inside this object, so the object must stay where it was
// constructed.
class Compressor {
public:
    // The description is built from table_, which works because table_ is declared first and
    // members are initialised in declaration order.
    Compressor() : table_(Table()), description_(Description(table_)) {
        RegisterOnce();
        ComponentOpenDefaultOut(FourCharCode("imco"), kGraphics, &codec_);
        RectRecord rect{0, 0, kHeight, kWidth};
        uint32_t size = 0;
        ComponentSendRequest(codec_, CodecRequestMaxCompressedSize, static_cast<PixelMapRecord*>(nullptr), &rect,
                             int16_t{8}, uint32_t{0}, &size);
        // The buffer has the largest size the codec reports for this rectangle and depth, so it is
        // allocated once and not per frame.
        buffer_.resize(size);
        request_.imageDescription = description_;
        request_.capabilities = &capabilities_;
        ComponentSendRequest(codec_, CodecRequestPrepareCompress, &request_);
    }
    ~Compressor() {
        // The codec is closed before the handles its requests refer to are freed.
        ComponentClose(codec_);
        HandleFree(description_);
        ColorTableFree(table_);
    }
    // One frame in one band; against `previous` when given.
    std::vector<uint8_t> Compress(std::vector<uint8_t>& source, std::vector<uint8_t>* previous) {
        request_.data = buffer_.data();
        request_.bufferSize = uint32_t(buffer_.size());
        request_.source = Map(source);
        request_.previous = previous != nullptr ? Map(*previous) : PixelMapRecord{};
        // Without a previous frame the temporal quality is 0 and the previous map is empty, which
        // asks for a key frame.
        request_.temporalQuality = previous != nullptr ? 1024 : 0;
        request_.startLine = 0;
        request_.stopLine = kHeight;
        request_.changeFlags = kChangeFirstBand | kChangeLastBand;
        if (ComponentSendRequest(codec_, CodecRequestCompressBand, &request_) != 0) return {};
        uint32_t size;
        // The compressed length is read from the description's data size field after the call, and
        // only that part of the shared buffer is copied out.
        std::memcpy(&size, *description_ + ImageFormatOffsets::kDataSize, 4);
        return std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + size);
    }
    Handle description() const { return description_; }
    Handle table() const { return table_; }

private:
    Handle table_;
    Handle description_;
    ComponentInstance codec_ = ComponentInstance::None;
    std::vector<uint8_t> buffer_;
    CodecCapabilityRecord capabilities_{};
    CompressRequestRecord request_{};
};

// Draws frames through the band requests into a destination of one format.
class Decoder {
public:
    Decoder(Handle description, Handle table, PixelFormat format) {
        RegisterOnce();
        ComponentOpenDefaultOut(FourCharCode("imdc"), kGraphics, &codec_);
        // 1, 2 or 4 bytes a pixel for the 8, 16 and 32 bit destinations.
        const int bytes = int(PixelFormatBitsPerPixel(format) / 8);
        pixels_.assign(size_t(kWidth) * kHeight * bytes, 0);
        map_.baseAddress = pixels_.data();
        map_.rowBytes = uint32_t(kWidth * bytes);
        map_.bounds = {0, 0, kHeight, kWidth};
        map_.pixelSize = int16_t(bytes * 8);
        map_.pixelFormat = format;
        map_.colorTable = table;
        request_.imageDescription = description;
        request_.capabilities = &capabilities_;
        request_.destination = map_;
        request_.sourceRect = {0, 0, kHeight, kWidth};
        // The destination is made current around the codec requests here, and Draw does the same
        // for each frame.
        host::CurrentDestinationScope current(&map_);
        ComponentSendRequest(codec_, CodecRequestPrepareBands, &request_);
        BandCodecSetupRecord setup{};
        ComponentSendRequest(codec_, CodecRequestBandSetup, &setup);
        // The codec tells how large its band record is. The record is allocated once, zeroed, and
        // handed to every Draw.
        bandRecord_.assign(setup.bandRecordSize, 0);
        changes_ = kChangeNewSequence | kChangeDestination;
    }
    ~Decoder() { ComponentClose(codec_); }
    bool Draw(std::vector<uint8_t>& frame) {
        host::CurrentDestinationScope current(&map_);
        request_.data = frame.data();
        request_.bytesAvailable = uint32_t(frame.size());
        request_.startLine = 0;
        request_.stopLine = kHeight;
        request_.changeFlags = kChangeFirstBand | kChangeLastBand | changes_;
        // The new-sequence and destination flags go out with the first Draw only; later frames
        // carry just the band flags.
        changes_ = 0;
        BandDecodeRecord band{};
        band.baseAddress = map_.baseAddress;
        band.rowBytes = map_.rowBytes;
        band.dataPtr = frame.data();
        band.codecBandRecord = bandRecord_.data();
        // DrawBand is sent only when BeginBand succeeded, and the result is true only when both
        // did.
        return ComponentSendRequest(codec_, CodecRequestBeginBand, &request_, &band, uint32_t{0}) == 0 &&
               ComponentSendRequest(codec_, CodecRequestDrawBand, &band) == 0;
    }

private:
    ComponentInstance codec_ = ComponentInstance::None;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> bandRecord_;
    PixelMapRecord map_{};
    CodecCapabilityRecord capabilities_{};
    DecompressRequestRecord request_{};
    uint32_t changes_ = 0;
};

void CompressKeyFrames(benchmark::State& state) {
    Compressor c;
    std::vector<uint8_t> scene = Scene();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> frame = c.Compress(scene, nullptr);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(CompressKeyFrames);

void CompressChangedFrames(benchmark::State& state) {
    Compressor c;
    std::vector<uint8_t> scene = Scene();
    std::vector<uint8_t> moved = Moved(scene, 1);
    size_t bytes = 0;
    for (auto _ : state) {
        // The previous frame is the unmoved scene in each iteration, so the same difference is
        // compressed every time.
        std::vector<uint8_t> frame = c.Compress(moved, &scene);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(CompressChangedFrames);

// Drawing a key frame, or a frame with 5% changed, into a destination of
// the format given as the argument (8 or 32 bits, or 16 for 'L565').
void Decode(benchmark::State& state, bool changed) {
    Compressor c;
    std::vector<uint8_t> scene = Scene();
    std::vector<uint8_t> moved = Moved(scene, 1);
    std::vector<uint8_t> frame = changed ? c.Compress(moved, &scene) : c.Compress(scene, nullptr);
    // 16 stands for L565 here, while 8 and 32 are themselves the pixel format values.
    const PixelFormat format = state.range(0) == 16 ? kPixelFormatL565 : PixelFormat(state.range(0));
    // Declared after the Compressor, so it is destroyed first, while the borrowed handles still
    // exist.
    Decoder d(c.description(), c.table(), format);
    for (auto _ : state) {
        if (!d.Draw(frame)) {
            state.SkipWithError("draw failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = double(frame.size());
}

void DecodeKeyFrames(benchmark::State& state) { Decode(state, false); }
void DecodeChangedFrames(benchmark::State& state) { Decode(state, true); }
BENCHMARK(DecodeKeyFrames)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(DecodeChangedFrames)->Arg(8)->Arg(16)->Arg(32);

}  // namespace
