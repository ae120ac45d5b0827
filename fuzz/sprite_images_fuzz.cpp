// Sprite images by reference and track variables from arbitrary bytes: a
// key frame whose image has a fuzzed 'imre' and 'imrt' and whose 'vars'
// hold a fuzzed text and number, and a shared image whose 'hndl' reference
// names fuzzed bytes (a BMP file or not) for the library's graphics
// importers. The track is played, its images loaded (sizes asked with a
// completion or directly), the shared image removed and the variables read
// as both kinds. Nothing may be read outside the data, and closing the
// handler must leave no data handler, world, sprite or offscreen.
//
// Input: byte 0: bit 0 = the movie's base location is a 'url ' reference
// (its handler tells sizes only when asked), bit 1 = the shared image is
// added before the first build, bit 2 = it is removed; byte 1: the length
// of 'imre', then its bytes and 4 bytes of 'imrt'; then a byte of text
// length, the text ('strv') and 4 bytes of 'flov'; the rest is the shared
// image's data.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/sprite/sprite_requests.h"
#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/media_handler_services.h"
#include "platform/memory.h"
#include "platform/sprite_world.h"
#include "tests/support/sprite_sample_movie.h"
#include "tests/support/library_components.h"

namespace {

// The movie's base location: a file of a folder of its own.
const std::string& BaseFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/vmk-sprite-images-fuzz-" + std::to_string(getpid()) + ".atoms";
        if (FILE* f = std::fopen(p.c_str(), "wb")) {
            std::fputs("base", f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    std::vector<uint8_t> Take(size_t n) {
        n = std::min<size_t>(n, size_t(end - at));
        std::vector<uint8_t> out(at, at + n);
        at += n;
        return out;
    }
    uint8_t Byte() { return at < end ? *at++ : 0; }
};

std::vector<uint8_t> KeyFrame(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& type,
                              const std::vector<uint8_t>& text, const std::vector<uint8_t>& number) {
    AtomContainer c = nullptr;
    AtomContainerNew(&c);
    Atom sprite = 0, defaults = 0, catalog = 0, image = 0, vars = 0;
    AtomInsertChild(c, kAtomRoot, FourCharCode("sprt"), 1, 0, 0, nullptr, &sprite);
    const uint8_t visible[2] = {0, 1}, index[2] = {0, 1}, shared[2] = {0, 2};
    AtomInsertChild(c, sprite, 4, 1, 0, 2, visible, nullptr);
    AtomInsertChild(c, sprite, 100, 1, 0, 2, index, nullptr);
    Atom second = 0;
    AtomInsertChild(c, kAtomRoot, FourCharCode("sprt"), 2, 0, 0, nullptr, &second);
    AtomInsertChild(c, second, 4, 1, 0, 2, visible, nullptr);
    AtomInsertChild(c, second, 100, 1, 0, 2, shared, nullptr);
    AtomInsertChild(c, kAtomRoot, FourCharCode("dflt"), 1, 0, 0, nullptr, &defaults);
    AtomInsertChild(c, defaults, FourCharCode("imct"), 1, 0, 0, nullptr, &catalog);
    AtomInsertChild(c, catalog, FourCharCode("imag"), 1, 0, 0, nullptr, &image);
    AtomInsertChild(c, image, FourCharCode("imre"), 1, 0, Size(reference.size()), reference.data(), nullptr);
    AtomInsertChild(c, image, FourCharCode("imrt"), 1, 0, Size(type.size()), type.data(), nullptr);
    // The shared image shows in place of this one while it is not loaded.
    AtomInsertChild(c, image, FourCharCode("defi"), 1, 0, 2, shared, nullptr);
    AtomInsertChild(c, defaults, FourCharCode("vars"), 1, 0, 0, nullptr, &vars);
    AtomInsertChild(c, vars, FourCharCode("strv"), 1, 0, Size(text.size()), text.data(), nullptr);
    AtomInsertChild(c, vars, FourCharCode("flov"), 2, 0, Size(number.size()), number.data(), nullptr);
    std::vector<uint8_t> bytes(*c, *c + HandleGetSize(c));
    AtomContainerFree(c);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    testsupport::RequireLibraryComponents();
    if (size < 2) return 0;
    Reader r{input, input + size};
    const uint8_t flags = r.Byte();
    const std::vector<uint8_t> reference = r.Take(r.Byte());
    const std::vector<uint8_t> type = r.Take(4);
    const std::vector<uint8_t> text = r.Take(r.Byte());
    const std::vector<uint8_t> number = r.Take(4);
    const std::vector<uint8_t> picture = r.Take(size);
    const std::vector<uint8_t> key = KeyFrame(reference, type, text, number);

    Handle base = nullptr, pictureData = nullptr, pictureRef = nullptr;
    testsupport::SpriteSampleMovie m({key}, 1, 0, 16, 16);
    const Movie movie = m.movie;
    const Track track = m.track;
    const Media media = m.media;
    const bool urlBase = (flags & 1) != 0;
    if (urlBase) {
        DataRefFromUrl(BaseFile().c_str(), &base);
    } else {
        const FileSpec file{BaseFile().c_str()};
        AliasFromFileSpec(&file, &base);
    }
    MovieSetBaseDataRef(movie, base, urlBase ? kDataRefUrl : kDataRefAlias);
    HandleFree(base);
    HandleFromBytes(picture.data(), &pictureData, Size(picture.size()));
    DataRefFromHandle(pictureData, &pictureRef);

    const int32_t worlds = LiveSpriteWorldCount(), sprites = LiveSpriteCount(), offscreens = LiveOffscreenCount();
    const RectRecord bounds{0, 0, 16, 16};
    Offscreen port = Offscreen::None;
    OffscreenNew(&port, 32, &bounds, nullptr, nullptr, 0);
    bool initialised = false;
    ComponentInstance handler = testsupport::OpenSpriteHandler(movie, track, media, 16, 16, port, &initialised);
    if (handler != ComponentInstance::None && !initialised) {
        ComponentClose(handler);
        handler = ComponentInstance::None;
    }
    if (handler != ComponentInstance::None) {
        const auto idle = [&] {
            uint32_t out = 0;
            ComponentSendRequest(handler, MediaRequestIdle, TimeValue(0), uint32_t(8), &out,
                                 static_cast<TimeValueRecord*>(nullptr));
        };
        idle();
        if ((flags & 2) != 0) ComponentSendRequest(handler, MediaRequestPropertiesChanged);
        ComponentSendRequest(handler, SpriteRequestAddSharedImage, pictureRef, kDataRefHandle, uint32_t(0));
        for (int i = 0; i < 4; ++i) idle();
        if ((flags & 4) != 0) ComponentSendRequest(handler, SpriteRequestRemoveSharedImage, int16_t(2));
        idle();
        for (uint32_t id : {1u, 2u}) {
            float value = 0;
            Handle text = nullptr;
            ComponentSendRequest(handler, SpriteRequestGetNumberVariable, id, &value);
            ComponentSendRequest(handler, SpriteRequestGetTextVariable, id, &text);
            HandleFree(text);
        }
        uint8_t name[256];
        ComponentSendRequest(handler, SpriteRequestImageName, int16_t(2), name);
        // A new key frame, then leaving the track, while loads may be pending.
        uint32_t out = 0;
        ComponentSendRequest(handler, MediaRequestIdle, TimeValue(-1), uint32_t(0), &out,
                             static_cast<TimeValueRecord*>(nullptr));
        ComponentClose(handler);
    }
    OffscreenFree(port);
    m.Dispose();
    HandleFree(pictureRef);
    HandleFree(pictureData);
    if (LiveSpriteWorldCount() != worlds || LiveSpriteCount() != sprites || LiveOffscreenCount() != offscreens) {
        __builtin_trap();
    }
    return 0;
}
