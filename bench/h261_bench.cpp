// Decoding speed of the H.261 decompressor: the CIF fixture's pictures
// decoded in order through the band requests, into 32-bit pixels and into
// 'yuvs', in frames per second. bench/compare_h261.sh runs these beside
// ffmpeg on the same stream.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/geometry.h"
#include "platform/image_codec.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace {

// The fixture's frames: H261_BENCH_FRAMES names their folder, else the
// copy beside the tests.
std::vector<std::vector<uint8_t>> LoadFrames() {
    std::string folder;
    if (const char* env = std::getenv("H261_BENCH_FRAMES")) {
        folder = env;
    } else {
        // The path is the one the compiler was given. If that was relative, the fixture is looked
        // up from the working directory at run time.
        const std::string here = __FILE__;
        folder = here.substr(0, here.rfind('/')) + "/../tests/h261/data/cif-mandel/frames";
    }
    std::vector<std::vector<uint8_t>> frames;
    // Numbering starts at 001 and the first file that cannot be opened ends the list, so 001, 002,
    // 004 loads two frames.
    for (int i = 1;; ++i) {
        // 16 characters fit any int: the slash, ten digits, ".bin" and the terminator.
        char name[16];
        std::snprintf(name, sizeof name, "/%03d.bin", i);
        std::ifstream f(folder + name, std::ios::binary);
        if (!f) break;
        frames.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return frames;
}

// Opens the decompressor, prepares it and draws pictures into a pixel buffer of its own. The
// constructor reports failure only through ok(), which has to be checked before the first Draw.
// H.261 predicts pictures from earlier ones, so the frames have to be drawn in stream order.
class BandDecoder {
public:
    BandDecoder(int width, int height, int pixelSize, PixelFormat format) {
        testsupport::RequireLibraryComponents();
        // ok_ gathers the outcome of each step; once one has failed, the && below skips the
        // remaining requests.
        ok_ = ComponentOpenDefaultOut(FourCharCode("imdc"), FourCharCode("h261"), &codec_) == 0;
        description_ = HandleAllocClear(kImageFormatRecordSize);
        ImageFormatRecord d{};
        d.recordSize = kImageFormatRecordSize;
        d.codecType = FourCharCode("h261");
        d.width = static_cast<int16_t>(width);
        d.height = static_cast<int16_t>(height);
        d.depth = 24;
        std::memcpy(*description_, &d, sizeof d);
        MatrixSetIdentity(&matrix_);
        request_.imageDescription = description_;
        request_.capabilities = &caps_;
        request_.sourceRect = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        request_.matrix = &matrix_;
        // The description, source rectangle and matrix must be filled in by now, because this
        // request hands them to the codec. The pointers lead to members, so they stay valid for
        // the later draws.
        ok_ = ok_ && ComponentSendRequest(codec_, CodecRequestPrepareBands, &request_) == 0;
        BandCodecSetupRecord setup{};
        ok_ = ok_ && ComponentSendRequest(codec_, CodecRequestBandSetup, &setup) == 0;
        // When setup was skipped the size is still zero and the record stays empty.
        record_.resize(setup.bandRecordSize);
        // For 352 pixels this is 1408 bytes at 32 bits and 704 at 16, with no padding between
        // rows.
        rowBytes_ = width * (pixelSize / 8);
        pixels_.resize(static_cast<size_t>(rowBytes_) * height);
        request_.destination.baseAddress = pixels_.data();
        request_.destination.rowBytes = static_cast<uint32_t>(rowBytes_);
        request_.destination.bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        request_.destination.pixelSize = static_cast<int16_t>(pixelSize);
        request_.destination.pixelFormat = format;
    }
    ~BandDecoder() {
        // codec_ keeps the value None when opening failed, and then there is nothing to close.
        if (codec_ != ComponentInstance::None) ComponentClose(codec_);
        HandleFree(description_);
    }
    bool ok() const { return ok_; }

    ComponentResult Draw(const std::vector<uint8_t>& data) {
        // The request field is not const, but the frames are shared by both benchmarks and must
        // stay unchanged.
        request_.data = const_cast<uint8_t*>(data.data());
        request_.bytesAvailable = static_cast<uint32_t>(data.size());
        // Numbers start at 1 and keep rising when the frame list is played again, so a repeated
        // picture still gets a new number.
        request_.frameNumber = ++frame_;
        BandDecodeRecord band{};
        band.baseAddress = pixels_.data();
        band.rowBytes = static_cast<uint32_t>(rowBytes_);
        band.dataPtr = request_.data;
        band.codecBandRecord = record_.data();
        // A failed BeginBand is returned as it is, and DrawBand is not sent for that picture.
        ComponentResult r = ComponentSendRequest(codec_, CodecRequestBeginBand, &request_, &band, uint32_t{1});
        if (r == 0) r = ComponentSendRequest(codec_, CodecRequestDrawBand, &band);
        return r;
    }
    const std::vector<uint8_t>& pixels() const { return pixels_; }

private:
    bool ok_ = false;
    ComponentInstance codec_ = ComponentInstance::None;
    Handle description_ = nullptr;
    TransformMatrix matrix_{};
    CodecCapabilityRecord caps_{};
    DecompressRequestRecord request_{};
    std::vector<uint8_t> record_;
    std::vector<uint8_t> pixels_;
    int rowBytes_ = 0;
    uint32_t frame_ = 0;
};

void DecodeCif(benchmark::State& state, int pixelSize, PixelFormat format) {
    // Loaded on the first call and kept for both benchmarks, so file reading stays out of the
    // timing. An empty result is kept as well.
    static const std::vector<std::vector<uint8_t>> frames = LoadFrames();
    if (frames.empty()) {
        state.SkipWithError("no fixture frames (set H261_BENCH_FRAMES)");
        return;
    }
    BandDecoder decoder(352, 288, pixelSize, format);
    if (!decoder.ok()) {
        state.SkipWithError("the decompressor did not open");
        return;
    }
    int64_t decoded = 0;
    for (auto _ : state) {
        // One iteration decodes the whole sequence, so the time shown per iteration is for all
        // pictures, not for one.
        for (const auto& frame : frames) {
            if (decoder.Draw(frame) != 0) {
                state.SkipWithError("a frame failed");
                return;
            }
        }
        benchmark::DoNotOptimize(decoder.pixels().data());
        decoded += static_cast<int64_t>(frames.size());
    }
    // kIsRate divides the picture count by the measured time, which gives frames per second.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}

void BM_H261DecodeCifArgb32(benchmark::State& state) { DecodeCif(state, 32, 0); }
void BM_H261DecodeCifYuvs(benchmark::State& state) { DecodeCif(state, 16, kPixelFormatYUVS); }
BENCHMARK(BM_H261DecodeCifArgb32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_H261DecodeCifYuvs)->Unit(benchmark::kMicrosecond);

}  // namespace
