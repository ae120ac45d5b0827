// Decoding throughput of the MPEG audio decoder: a whole stream to 16-bit
// samples, single thread. The stream comes from MPEG_BENCH_STREAM (made by
// bench/compare_mpeg.sh: 30 seconds of stereo at 44.1 kHz); without it, the
// short sweep of the test data.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_audio_decoder.h"

namespace {

// Loads one compressed stream and decodes it from start to end in every iteration, to 16-bit or
// float samples. DecodeWhole alternates between feeding the decoder's input ring and asking for a
// frame until the end of the stream is reported. The decoder, ring and output buffer are reused
// between passes, so each pass has to begin with a reset.
std::vector<uint8_t> LoadStream() {
    std::string path;
    if (const char* env = std::getenv("MPEG_BENCH_STREAM")) path = env;
    if (path.empty()) {
        const std::string here = __FILE__;
        path = here.substr(0, here.find_last_of('/')) + "/../tests/mpeg/data/sweep-44k-stereo-cbr128.mp3";
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DecodeRun {
    uint64_t samples = 0;   // per channel
    uint32_t sampleRate = 0;
};

DecodeRun DecodeWhole(const std::vector<uint8_t>& stream, MpegAudioDecoder& decoder, std::vector<uint8_t>& pcm,
                      bool floatOutput) {
    DecodeRun run;
    // Clears the end-of-input mark that the previous pass left behind.
    decoder.Reset();
    size_t fed = 0;
    bool marked = false;
    for (;;) {
        // The ring is smaller than most streams, so PutInput may take only part of the data; the
        // returned count decides where the next offer starts.
        if (fed < stream.size())
            fed += decoder.PutInput(stream.data() + fed, static_cast<uint32_t>(stream.size() - fed));
        else if (!marked) {
            // Marked once, after all input was accepted. The loop ends only on the end-of-stream
            // status.
            decoder.MarkEndOfInput();
            marked = true;
        }
        uint32_t produced = 0;
        const Mp3Status status =
            decoder.DecodeFrame(pcm.data(), static_cast<uint32_t>(pcm.size()), &produced, floatOutput);
        if (status == Mp3StatusEndOfStream) break;
        // Any other status produces no samples here, and the loop goes on feeding and decoding.
        if (Mp3StatusSucceeded(status)) {
            const MpegFrameInfo& info = decoder.GetFrameInfo();
            // Bytes become samples per channel: 4608 bytes of 16-bit stereo are 4608 / (2 * 2) =
            // 1152.
            run.samples += produced / (info.outputChannels * (floatOutput ? 4 : 2));
            run.sampleRate = info.outputRate;
        }
    }
    return run;
}

void DecodeStream(benchmark::State& state, bool floatOutput) {
    const std::vector<uint8_t> stream = LoadStream();
    if (stream.empty()) {
        state.SkipWithError("no stream to decode");
        return;
    }
    // The decoder works on this memory, so it is declared first and destroyed last.
    std::vector<uint8_t> ring(8192);
    auto decoder = std::make_unique<MpegAudioDecoder>(ring.data(), 8192, 0, false, false);
    // Room for 1152 samples in two channels of 4-byte floats, 9216 bytes; 16-bit output needs
    // half.
    std::vector<uint8_t> pcm(1152 * 2 * 4);
    DecodeRun run;
    for (auto _ : state) {
        run = DecodeWhole(stream, *decoder, pcm, floatOutput);
        benchmark::DoNotOptimize(pcm.data());
    }
    // Every pass decodes the same stream, so the last pass's count times the iterations is the
    // total.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * run.samples));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    // The rate is still zero when no frame was decoded, and dividing by it must be avoided.
    if (run.sampleRate > 0)
        state.counters["audio_seconds"] = static_cast<double>(run.samples) / run.sampleRate;
}

void BM_MpegDecodeInt16(benchmark::State& state) { DecodeStream(state, false); }
void BM_MpegDecodeFloat(benchmark::State& state) { DecodeStream(state, true); }

}  // namespace

BENCHMARK(BM_MpegDecodeInt16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegDecodeFloat)->Unit(benchmark::kMillisecond);
