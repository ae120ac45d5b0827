// Tweens delivered per second by the tween media handler, idled by the
// framework's movie player at 30 idles a second over a tween track of 30
// samples a second (each with a matrix tween), for 1, 10 and 100 target
// tracks, with the queue ahead (targets that take queued input: every idle
// walks the next two seconds of samples) and without it.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/component_registry.h"
#include "host/media_handler_hooks.h"
#include "host/movie_builder.h"
#include "host/movie_player.h"
#include "host/standins.h"
#include "tests/support/library_components.h"
#include "platform/atoms.h"
#include "platform/memory.h"

namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// One sample: a matrix tween (ID 1) from a translation to another.
std::vector<uint8_t> MatrixSample(int i) {
    AtomContainer c = nullptr;
    AtomContainerNew(&c);
    Atom tween = 0;
    AtomInsertChild(c, kAtomRoot, FourCharCode("twen"), 1, 0, 0, nullptr, &tween);
    std::vector<uint8_t> type, data;
    Put32(type, 7);
    for (int m = 0; m < 2; ++m) {
        const uint32_t words[9] = {0x10000, 0, 0, 0, 0x10000, 0, static_cast<uint32_t>((i + m) << 16), 0, 0x40000000};
        for (uint32_t w : words) Put32(data, w);
    }
    AtomInsertChild(c, tween, FourCharCode("twnt"), 1, 0, 4, type.data(), nullptr);
    AtomInsertChild(c, tween, FourCharCode("data"), 1, 0, static_cast<Size>(data.size()), data.data(), nullptr);
    std::vector<uint8_t> out(*c, *c + HandleGetSize(c));
    AtomContainerFree(c);
    return out;
}

void IdleWithTargets(benchmark::State& state) {
    testsupport::RequireLibraryComponents();
    const int targets = static_cast<int>(state.range(0));
    const bool queued = state.range(1) != 0;
    host::SetGenericTweenInputAnswer(queued ? 1 : 0);
    constexpr int kSamples = 300;   // 10 s at 30 a second
    std::vector<host::SampleBytes> samples;
    for (int i = 0; i < kSamples; ++i) samples.push_back({MatrixSample(i), 20});
    host::MovieBuilder builder;
    const Track tweens = builder.AddTrack(FourCharCode("twen"), 600, samples, host::MovieBuilder::TweenDescription());
    std::vector<Track> receivers;
    for (int t = 0; t < targets; ++t) {
        const Track r = builder.AddTrack(host::kRecordingReceiverSubType, 600, {}, {0});
        TrackAddReference(r, tweens, kTrackReferenceModifier, nullptr);
        AtomContainer table = nullptr;
        AtomContainerNew(&table);
        AtomInsertChild(table, kAtomRoot, kInputAtomType, 1, 0, 0, nullptr, nullptr);
        MediaSetInputTable(TrackGetMedia(r), table);
        AtomContainerFree(table);
        receivers.push_back(r);
    }
    host::MoviePlayer player(builder.movie());
    int64_t delivered = 0;
    TimeValue time = 0;
    for (auto _ : state) {
        // Round and round the first 8 s, so the queue ahead always has 2 s to walk.
        if (time >= 8 * 600) {
            player.SetTime(0);
            time = 0;
        }
        player.Advance(20);
        time += 20;
        for (Track r : receivers) {
            delivered += static_cast<int64_t>(host::TakeReceivedInputs(MediaGetHandlerInstance(TrackGetMedia(r))).size());
        }
    }
    state.counters["tweens/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    host::SetGenericTweenInputAnswer(1);
}

BENCHMARK(IdleWithTargets)->ArgsProduct({{1, 10, 100}, {0, 1}})->ArgNames({"targets", "queued"});

}  // namespace
