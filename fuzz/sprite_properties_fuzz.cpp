// Arbitrary media property atoms read by the sprite media handler at
// initialise, then component properties got and set with arbitrary pairs,
// sizes and values, and property messages to the track and to a sprite.
// Nothing may be read or written outside the buffers, and closing the
// handler must leave no handle, block, object, token or message behind.
//
// Input: a big-endian u16 length and that many bytes of property atoms (the
// media's container as it stands); then operations of 4 bytes and a value:
// the kind (0 info, 1 get, 2 set, 3 track message, 4 sprite message), the
// pair (an index into the known pairs, or from 200 on the next 8 bytes as
// class and ID), the size and the value's length, then the value's bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/memory_hooks.h"
#include "host/scripting_hooks.h"
#include "platform/atoms.h"
#include "platform/component_properties.h"
#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/media_handler_services.h"
#include "platform/memory.h"
#include "platform/scripting.h"
#include "tests/support/sprite_sample_movie.h"
#include "tests/support/library_components.h"

namespace {

constexpr uint32_t C(const char (&s)[5]) { return FourCharCode(s); }

constexpr uint32_t kPairs[][2] = {
    {C("nrml"), C("visi")}, {C("nrml"), C("bclr")}, {C("trak"), C("a ok")}, {C("trak"), C("idle")},
    {C("trak"), C("fcen")}, {C("trak"), C("fcfl")}, {C("trak"), C("fcrc")}, {C("sprt"), C("spsc")},
    {C("sprt"), C("offd")}, {C("sprt"), C("dmod")}, {C("sprt"), C("hmod")}, {C("intf"), C("iall")},
    {C("intf"), C("iprp")}, {C("intf"), C("imsg")}, {C("pnfo"), C("list")}, {C("objt"), C("tokn")},
    {C("area"), C("rect")}, {C("area"), C("loc ")}, {C("area"), C("widt")}, {C("area"), C("hght")},
    {C("area"), C("btrt")}, {C("area"), C("mtrx")}, {C("sprt"), C("hts?")}, {C("nrml"), C("layr")},
    {C("nrml"), C("nam1")}, {C("nrml"), C("size")}, {C("imag"), C("imnd")}, {C("imag"), C("tmod")},
    {C("imag"), C("oclr")}, {C("objt"), C("momy")},
};
constexpr uint32_t kTypes[] = {C("bool"), C("shor"), C("long"), C("ui16"), C("ui32"), C("cRGB"),
                               C("ZXpt"), C("zxrt"), C("matr"), C("gwdr")};

// A key frame of one sprite with a 1x1 image-less description: no image.
std::vector<uint8_t> KeyFrame() {
    AtomContainer c = nullptr;
    AtomContainerNew(&c);
    Atom sprite = 0;
    AtomInsertChild(c, kAtomRoot, C("sprt"), 1, 0, 0, nullptr, &sprite);
    const uint8_t visible[2] = {0, 1};
    AtomInsertChild(c, sprite, 4, 1, 0, 2, visible, nullptr);
    const uint8_t name[4] = {3, 'o', 'n', 'e'};
    AtomInsertChild(c, sprite, C("name"), 1, 0, 4, name, nullptr);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(static_cast<void*>(*c)),
                               static_cast<const uint8_t*>(static_cast<void*>(*c)) + HandleGetSize(c));
    AtomContainerFree(c);
    return bytes;
}

ComponentResult Send(ComponentInstance handler, ScriptObjectToken sprite, bool toSprite, ScriptMessage m) {
    return toSprite ? host::SendScriptMessageToToken(sprite, m) : ComponentObjectMessage(handler, m, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    testsupport::RequireLibraryComponents();
    if (size < 2) return 0;
    const size_t settingsLength = std::min<size_t>(size_t(input[0]) << 8 | input[1], size - 2);
    size_t at = 2 + settingsLength;

    testsupport::SpriteSampleMovie m({KeyFrame()}, 1, 0, 16, 16);
    const Movie movie = m.movie;
    const Track track = m.track;
    const Media media = m.media;
    // The media's property atoms exactly as the input has them.
    if (settingsLength > 0) {
        Handle settings = nullptr;
        HandleFromBytes(input + 2, &settings, Size(settingsLength));
        MediaSetPropertyAtom(media, settings);
        HandleFree(settings);
    }

    const int handles = host::LiveHandleCount(), pointers = host::LivePointerCount();
    const int objects = host::LiveGroundworkObjectCount(), tokens = host::LiveScriptTokenCount();
    const int messages = host::LiveScriptMessageCount();
    const RectRecord bounds{0, 0, 16, 16};
    Offscreen port = Offscreen::None;
    OffscreenNew(&port, 32, &bounds, nullptr, nullptr, 0);
    bool initialised = false;
    const ComponentInstance handler = testsupport::OpenSpriteHandler(movie, track, media, 16, 16, port, &initialised);
    if (handler != ComponentInstance::None) {
        if (initialised) {
            uint32_t out = 0;
            ComponentSendRequest(handler, MediaRequestIdle, TimeValue(0), uint32_t(0), &out,
                                 static_cast<TimeValueRecord*>(nullptr));
            ScriptObjectToken sprite = ScriptObjectToken::None;
            const ScriptMessage resolve = host::NewScriptMessage(C("kids"), C("indx"));
            host::AddScriptValue(resolve, C("clas"), C("code"), C("sprt"));
            host::AddScriptValue(resolve, C("valu"), C("long"), int32_t{1});
            if (ComponentObjectMessage(handler, resolve, 0) == 0) {
                uint32_t token = 0;
                host::ScriptMessageParamValue(resolve, C("rslt"), &token);
                sprite = static_cast<ScriptObjectToken>(token);
            }
            host::DisposeScriptMessage(resolve);
            for (int operations = 0; at + 4 <= size && operations < 64; ++operations) {
                const uint8_t kind = input[at] % 5, which = input[at + 1], sizeByte = input[at + 2];
                size_t valueLength = input[at + 3];
                at += 4;
                uint32_t pair[2] = {kPairs[which % std::size(kPairs)][0], kPairs[which % std::size(kPairs)][1]};
                if (which >= 200 && at + 8 <= size) {
                    std::memcpy(pair, input + at, 8);
                    at += 8;
                }
                valueLength = std::min(valueLength, size - at);
                // The value lives in a buffer of exactly its length, so that
                // a read or write past it is caught.
                std::vector<uint8_t> value(input + at, input + at + valueLength);
                at += valueLength;
                const Size claimed = Size(sizeByte) == 255 ? Size(valueLength) : Size(sizeByte % 48);
                const Size bufferSize = std::min<Size>(claimed, Size(value.size()));
                void* buffer = value.empty() ? nullptr : value.data();
                switch (kind) {
                    case 0: {
                        OSType type = 0;
                        Size infoSize = 0;
                        uint32_t flags = 0;
                        ComponentGetPropertyInfo(handler, pair[0], pair[1], &type, &infoSize, &flags);
                        break;
                    }
                    case 1: {
                        Size used = 0;
                        OSType type = 0;
                        Size infoSize = 0;
                        uint32_t flags = 0;
                        const bool object =
                            ComponentGetPropertyInfo(handler, pair[0], pair[1], &type, &infoSize, &flags) == 0 &&
                            (flags & 0x60) != 0;
                        if (ComponentGetProperty(handler, pair[0], pair[1], bufferSize, buffer, &used) == 0 && object &&
                            bufferSize >= 4) {
                            uint32_t answered = 0;
                            std::memcpy(&answered, buffer, 4);
                            ObjectRelease(static_cast<GWObject>(answered));
                        }
                        break;
                    }
                    case 2: ComponentSetProperty(handler, pair[0], pair[1], bufferSize, buffer); break;
                    default: {
                        const bool set = (sizeByte & 1) != 0;
                        const ScriptMessage m = host::NewScriptMessage(C("prop"), set ? C("set ") : C("get "));
                        host::AddScriptParam(m, C("pspc"), C("pspc"), pair, 8);
                        if (set) {
                            host::AddScriptParam(m, C("data"), kTypes[(sizeByte >> 1) % std::size(kTypes)],
                                                 value.data(), Size(value.size()));
                        }
                        Send(handler, sprite, kind == 4, m);
                        host::DisposeScriptMessage(m);
                        break;
                    }
                }
            }
            ComponentSendRequest(handler, MediaRequestIdle, TimeValue(0), uint32_t(8), &out,
                                 static_cast<TimeValueRecord*>(nullptr));
        }
        ComponentClose(handler);
    }
    OffscreenFree(port);
    if (host::LiveHandleCount() != handles || host::LivePointerCount() != pointers ||
        host::LiveGroundworkObjectCount() != objects || host::LiveScriptTokenCount() != tokens ||
        host::LiveScriptMessageCount() != messages) {
        __builtin_trap();
    }
    return 0;
}
