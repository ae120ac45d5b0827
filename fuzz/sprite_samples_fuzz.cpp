// Arbitrary sprite samples, key frames and override samples of both sample
// formats, compressed or not, played through the sprite media handler as
// the framework plays a sprite track: every sample time in order, then
// seeks back and forth. Nothing may be read or written outside the samples,
// and closing the handler must leave no loan, world, sprite or offscreen.
//
// Input: byte 0: bit 0 = sample format 4 (else 2), bit 1 = samples are zlib
// streams behind their size; byte 1: the samples that are key frames (bit k
// for sample k; sample 0 always is); byte 2: the number of samples (1-8).
// Then each sample as a big-endian u16 length and its bytes; the bytes left
// are seek targets, one sample number a byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/media_handler_hooks.h"
#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/media_handler_services.h"
#include "platform/memory.h"
#include "platform/sprite_world.h"
#include "fuzz/sprite_fuzz_support.h"
#include "tests/support/library_components.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    testsupport::RequireLibraryComponents();
    if (size < 3) return 0;
    const bool format4 = (input[0] & 1) != 0, compressed = (input[0] & 2) != 0;
    const uint8_t keys = input[1] | 1;
    const int count = 1 + input[2] % 8;
    size_t at = 3;
    std::vector<std::vector<uint8_t>> samples;
    for (int k = 0; k < count && at + 2 <= size; ++k) {
        size_t length = size_t(input[at]) << 8 | input[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        if (length == 0) length = 1;   // every sample holds at least a byte
        std::vector<uint8_t> bytes(input + at, input + std::min(size, at + length));
        bytes.resize(length, 0);
        at += std::min(length, size - at);
        samples.push_back(std::move(bytes));
    }
    if (samples.empty()) return 0;
    std::vector<uint8_t> all;
    for (const auto& s : samples) all.insert(all.end(), s.begin(), s.end());
    Handle data = nullptr, ref = nullptr;
    HandleFromBytes(all.data(), &data, Size(all.size()));
    DataRefFromHandle(data, &ref);
    const Movie movie = MovieNew();
    const Track track = MovieNewTrack(movie, 32 << 16, 24 << 16, 0);
    const Media media = TrackNewMedia(track, kSpriteMediaType, 100, ref, kDataRefHandle);
    HandleFree(ref);
    Handle d = fuzzsupport::SpriteSampleDescription(compressed ? FourCharCode("zlib") : 0);
    int64_t offset = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        const bool key = (keys >> (k % 8)) & 1;
        MediaAddSampleReference(media, offset, uint32_t(samples[k].size()), 10, d, 1, key ? 0 : kSampleFlagNotKey,
                                nullptr);
        offset += int64_t(samples[k].size());
    }
    HandleFree(d);
    TrackInsertMedia(track, 0, 0, 10 * TimeValue(samples.size()), kFixedOne);
    AtomContainer settings = nullptr;
    AtomContainerNew(&settings);
    const uint8_t format[4] = {0, 0, 0, uint8_t(format4 ? 4 : 2)};
    AtomInsertChild(settings, kAtomRoot, 103, 1, 0, 4, format, nullptr);
    MediaSetPropertyAtom(media, settings);
    AtomContainerFree(settings);

    const int32_t loans = host::GenericOutstandingLoans();
    const int32_t worlds = LiveSpriteWorldCount(), sprites = LiveSpriteCount(), offscreens = LiveOffscreenCount();
    const RectRecord bounds{0, 0, 24, 32};
    Offscreen port = Offscreen::None;
    OffscreenNew(&port, 32, &bounds, nullptr, nullptr, 0);
    const ComponentInstance handler = fuzzsupport::OpenSpriteHandler(movie, track, media, port, 32, 24);
    if (handler != ComponentInstance::None) {
        std::vector<TimeValue> times;
        for (size_t k = 0; k < samples.size(); ++k) times.push_back(TimeValue(10 * k + 5));
        for (size_t i = at; i < size && times.size() < 24; ++i) {
            times.push_back(TimeValue(10 * (input[i] % samples.size())));
        }
        times.push_back(-1);
        times.push_back(0);
        for (TimeValue t : times) {
            uint32_t out = 0;
            ComponentSendRequest(handler, MediaRequestIdle, t, uint32_t(0), &out,
                                 static_cast<TimeValueRecord*>(nullptr));
        }
        ComponentClose(handler);
    }
    OffscreenFree(port);
    MovieDispose(movie);
    HandleFree(data);
    if (host::GenericOutstandingLoans() != loans || LiveSpriteWorldCount() != worlds || LiveSpriteCount() != sprites ||
        LiveOffscreenCount() != offscreens) {
        __builtin_trap();
    }
    return 0;
}
