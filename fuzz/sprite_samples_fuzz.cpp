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
//
// After each time, the hit tests, every event's action lists (with the
// behaviours of fuzzed 'beha' atoms) for every sprite, and the delivery of
// the queued events to a callback that removes the sprite it is given; the
// last sample also serves as the track's input table, and values of every
// size up to a matrix's are delivered to its first inputs and taken away.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/media_handler_hooks.h"
#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/media_handler_services.h"
#include "platform/memory.h"
#include "platform/sprite_world.h"
#include "tests/support/sprite_sample_movie.h"
#include "host/world_script_hooks.h"
#include "media/sprite/sprite_requests.h"
#include "tests/support/library_components.h"

namespace {

ComponentResult RemoveEventSprite(void* refcon, Track, uint32_t spriteId, const SpriteEventRecord*) {
    const auto handler = static_cast<ComponentInstance>(reinterpret_cast<uintptr_t>(refcon));
    if (spriteId != 0) ComponentSendRequest(handler, SpriteRequestRemoveSprite, spriteId);
    ComponentSendRequest(handler, MediaRequestDeliverEvents);
    return 0;
}

void ExerciseEvents(ComponentInstance handler, TimeValue t) {
    uint32_t id = 0;
    uint8_t inside = 0;
    const uint32_t point = PointWord(PointRecord{int16_t(t % 24), int16_t(t % 32)});
    ComponentSendRequest(handler, SpriteRequestSpriteAtPoint, uint32_t(t & 0x34), point, &id);
    ComponentSendRequest(handler, MediaRequestTargetContains, id, uint32_t(0), point, &inside);
    int16_t count = 0;
    ComponentSendRequest(handler, SpriteRequestSpriteCount, &count);
    static constexpr uint32_t kCodes[] = {FourCharCode("fram"), FourCharCode("list"), FourCharCode("entr"),
                                          FourCharCode("clik"), FourCharCode("exit"), FourCharCode("cend"),
                                          FourCharCode("trig"), FourCharCode("key ")};
    for (int16_t i = 0; i <= count && i < 8; ++i) {
        uint32_t spriteId = 0;
        if (i > 0) ComponentSendRequest(handler, SpriteRequestSpriteIDOfIndex, i, &spriteId);
        for (uint32_t code : kCodes) {
            SpriteEventRecord event{};
            event.code = code;
            event.spriteId = spriteId;
            AtomContainer actions = nullptr;
            Atom atom = 0;
            if (ComponentSendRequest(handler, MediaRequestGetEventActions, &event, spriteId, &actions, &atom) == 0) {
                AtomContainerFree(actions);
            }
        }
    }
    ComponentSendRequest(handler, MediaRequestDeliverEvents);
    uint8_t value[36];
    for (size_t i = 0; i < sizeof value; ++i) value[i] = uint8_t(t * 7 + i);
    for (int32_t input = 1; input <= 3; ++input) {
        const uint32_t size = uint32_t(t + input) % 37;
        ComponentSendRequest(handler, MediaRequestDeliverInput, input, uint32_t(1), Handle{nullptr},
                             static_cast<const void*>(value), size, static_cast<const InputCompletion*>(nullptr),
                             uintptr_t{0}, uintptr_t{0});
        if ((t + input) % 3 == 0) {
            ComponentSendRequest(handler, MediaRequestDeliverInput, input, uint32_t(1), Handle{nullptr},
                                 static_cast<const void*>(nullptr), uint32_t(0),
                                 static_cast<const InputCompletion*>(nullptr), uintptr_t{0}, uintptr_t{0});
        }
    }
}

}  // namespace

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
    testsupport::SpriteSampleMovie m(samples, keys, compressed ? FourCharCode("zlib") : 0, 32, 24);
    const Movie movie = m.movie;
    const Track track = m.track;
    const Media media = m.media;
    AtomContainer settings = nullptr;
    AtomContainerNew(&settings);
    const uint8_t format[4] = {0, 0, 0, uint8_t(format4 ? 4 : 2)};
    AtomInsertChild(settings, kAtomRoot, 103, 1, 0, 4, format, nullptr);
    MediaSetPropertyAtom(media, settings);
    AtomContainerFree(settings);

    const int32_t loans = host::GenericOutstandingLoans();
    const int32_t worlds = LiveSpriteWorldCount(), sprites = LiveSpriteCount(), offscreens = LiveOffscreenCount();
    const int scripts = host::LiveWorldScriptCount();
    const RectRecord bounds{0, 0, 24, 32};
    Offscreen port = Offscreen::None;
    OffscreenNew(&port, 32, &bounds, nullptr, nullptr, 0);
    ComponentInstance handler = ComponentInstance::None;
    host::TakeWorldScriptEvents();
    if (ComponentOpenDefaultOut(kMediaHandlerType, kSpriteMediaType, &handler) == 0) {
        MediaInitRecord record{};
        record.movie = movie;
        record.track = track;
        record.media = media;
        record.width = 32 << 16;
        record.height = 24 << 16;
        MatrixSetIdentity(&record.matrix);
        record.port = static_cast<uint32_t>(port);
        // The framework hands over input tables it made: containers whose
        // bytes are as long as they claim (what they hold is still fuzzed).
        Handle table = nullptr;
        const std::vector<uint8_t>& last = samples.back();
        const uint32_t claimed = last.size() < 4 ? 0 : uint32_t(last[0]) << 24 | uint32_t(last[1]) << 16 |
                                                            uint32_t(last[2]) << 8 | last[3];
        if (claimed >= 4 && claimed <= last.size()) HandleFromBytes(last.data(), &table, Size(claimed));
        record.inputTable = table;
        if (ComponentSendRequest(handler, MediaRequestInitialize, &record) == 0) {
            ComponentSendRequest(handler, MediaRequestSetEventCallback, &RemoveEventSprite,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(handler)));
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
                ExerciseEvents(handler, t);
            }
        }
        ComponentClose(handler);
        HandleFree(table);
    }
    OffscreenFree(port);
    m.Dispose();
    if (host::GenericOutstandingLoans() != loans || LiveSpriteWorldCount() != worlds || LiveSpriteCount() != sprites ||
        LiveOffscreenCount() != offscreens || host::LiveWorldScriptCount() != scripts) {
        __builtin_trap();
    }
    return 0;
}
