// Arbitrary tween samples through the tween media handler, played by the
// framework's movie player into a recording receiver that takes queued
// input, the way a tween track reaches its targets. Nothing may be read or
// written outside the samples, nothing may hang, and closing the movie must
// leave no tween, instance or block behind.
//
// Input: byte 0 bit 0 marks the samples compressed ('zlib'); bit 1 gives
// the receiver wildcard inputs; bits 2-7 the duration of each sample (in
// tenths of a second, at least one). Byte 1 is the number of idle steps.
// The rest is split into samples at each 0xFE 0xFE pair.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/component_registry.h"
#include "tests/support/library_components.h"
#include "host/effect_hooks.h"
#include "host/media_handler_hooks.h"
#include "host/memory_hooks.h"
#include "host/movie_builder.h"
#include "host/movie_player.h"
#include "host/standins.h"
#include "platform/data_decompressor.h"
#include "platform/memory.h"

namespace {

void Play(const uint8_t* data, size_t size) {
    const uint8_t flags = data[0];
    const int steps = data[1] % 16 + 1;
    const TimeValue duration = 60 * std::max(1, flags >> 2);
    std::vector<host::SampleBytes> samples(1);
    for (size_t i = 2; i < size; ++i) {
        if (i + 1 < size && data[i] == 0xFE && data[i + 1] == 0xFE && samples.size() < 8) {
            samples.push_back({});
            ++i;
            continue;
        }
        samples.back().bytes.push_back(data[i]);
    }
    for (host::SampleBytes& s : samples) s.duration = duration;
    host::MovieBuilder builder;
    const OSType decompressor = (flags & 1) != 0 ? kDataDecompressorZlib : 0;
    const Track tweens = builder.AddTrack(FourCharCode("twen"), 600, samples,
                                          host::MovieBuilder::TweenDescription(decompressor));
    const Track receiver = builder.AddTrack(host::kRecordingReceiverSubType, 600, {}, {0});
    if (tweens == Track::None || receiver == Track::None) return;
    AtomContainer table = nullptr;
    if (AtomContainerNew(&table) != 0) return;
    for (int r = 1; r <= 3; ++r) {
        TrackAddReference(receiver, tweens, kTrackReferenceModifier, nullptr);
        const int32_t id = (flags & 2) != 0 ? -r : r;
        Atom in = 0;
        AtomInsertChild(table, kAtomRoot, kInputAtomType, id, 0, 0, nullptr, &in);
        const uint8_t subi[4] = {0, 0, 0, static_cast<uint8_t>(r)};
        AtomInsertChild(table, in, kInputTweenIdAtomType, 1, 0, 4, subi, nullptr);
    }
    MediaSetInputTable(TrackGetMedia(receiver), table);
    AtomContainerFree(table);
    host::MoviePlayer player(builder.movie());
    const TimeValue total = duration * static_cast<TimeValue>(samples.size());
    for (int i = 0; i < steps; ++i) {
        player.Advance(i == 0 ? 0 : total / steps);
        host::TakeReceivedInputs(MediaGetHandlerInstance(TrackGetMedia(receiver)));
    }
    MediaHandlerIdle(MediaGetHandlerInstance(TrackGetMedia(tweens)), -1, 0, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    testsupport::RequireLibraryComponents();
    const int tweens = host::LiveTweenCount();
    const int instances = host::OpenInstanceCount();
    const int handles = host::LiveHandleCount();
    const int pointers = host::LivePointerCount();
    Play(data, size);
    if (host::LiveTweenCount() != tweens || host::OpenInstanceCount() != instances ||
        host::LiveHandleCount() != handles || host::LivePointerCount() != pointers) {
        std::abort();
    }
    return 0;
}
