// The sprite media handler on a 320x240 track of 100 sprites (16x16 images
// compressed by the Animation codec): building a key frame (each idle
// switches between two key frames, so the sprites are torn down and made
// again from the sample) and one world update (the same sample, the whole
// world invalidated and composed again).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/codec_driver.h"
#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/media_handler_services.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"
#include "tests/support/sprite_sample_movie.h"

namespace {

// Builds two samples, each an atom container with four images and 100 sprites, opens the sprite
// handler on a movie of them and times its idle request. KeyFrame assembles a sample from the
// compressed pictures Image returns, and Track holds the movie, the port and the handler that both
// benchmarks drive through Idle. All samples are built in Track's constructor, outside the timed
// loops.
constexpr int kWidth = 320, kHeight = 240, kSprites = 100;

// Appends the low bytes of v, highest first: 0x1234 in two bytes is added as 12 34.
void Big(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// The 'imda' block of a 16x16 picture: its big-endian description, then the data.
std::vector<uint8_t> Image(uint8_t shade) {
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (int i = 0; i < 256; ++i) {
        pixels[size_t(4 * i)] = 255;
        pixels[size_t(4 * i + 1)] = uint8_t(shade + i);
        pixels[size_t(4 * i + 2)] = uint8_t(i * 7);
        pixels[size_t(4 * i + 3)] = shade;
    }
    PixelMapRecord map{};
    map.baseAddress = pixels.data();
    map.rowBytes = 64 | 0x80000000u;
    map.bounds = RectRecord{0, 0, 16, 16};
    map.pixelSize = 32;
    map.pixelFormat = 32;
    host::CompressOptions options;
    options.codecType = FourCharCode("rle ");
    options.depth = 24;
    host::CompressSequence sequence;
    host::CompressedFrame frame;
    sequence.Begin(map, options);
    sequence.CompressFrame(map, &frame);
    Handle d = nullptr;
    HandleFromBytes(frame.description.data(), &d, Size(frame.description.size()));
    // Only the description is swapped; the compressed data is appended as the codec wrote it.
    ByteSwapImageDesc(d);
    // The bytes are copied out before the handle is freed.
    std::vector<uint8_t> block(*d, *d + HandleGetSize(d));
    HandleFree(d);
    block.insert(block.end(), frame.data.begin(), frame.data.end());
    return block;
}

// Returns one complete sample. The offset moves all sprites, so two samples differ in sprite
// positions but not in images.
std::vector<uint8_t> KeyFrame(int offset) {
    AtomContainer c = nullptr;
    AtomContainerNew(&c);
    Atom defaults = 0, catalog = 0;
    AtomInsertChild(c, kAtomRoot, FourCharCode("dflt"), 1, 0, 0, nullptr, &defaults);
    AtomInsertChild(c, defaults, FourCharCode("imct"), 1, 0, 0, nullptr, &catalog);
    for (int i = 1; i <= 4; ++i) {
        Atom image = 0;
        AtomInsertChild(c, catalog, FourCharCode("imag"), i, 0, 0, nullptr, &image);
        const std::vector<uint8_t> block = Image(uint8_t(40 * i));
        AtomInsertChild(c, image, FourCharCode("imda"), 1, 0, Size(block.size()), block.data(), nullptr);
    }
    for (int k = 1; k <= kSprites; ++k) {
        Atom sprite = 0;
        AtomInsertChild(c, kAtomRoot, FourCharCode("sprt"), k, 0, 0, nullptr, &sprite);
        std::vector<uint8_t> m;
        // The modulo keeps a 16 x 16 sprite wholly inside the track. Sprite 10 with offset 0 lies
        // at 370 % 304 = 66 and 230 % 224 = 6.
        const int x = (k * 37 + offset) % (kWidth - 16), y = (k * 23 + offset) % (kHeight - 16);
        // A 3 x 3 matrix written row by row: 0x10000 is 1.0 in 16.16 fixed point, x and y are the
        // translation in the same form, and the last entry is 1.0 in 2.30.
        for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, uint32_t(x << 16), uint32_t(y << 16), 0x40000000u}) {
            Big(m, v, 4);
        }
        AtomInsertChild(c, sprite, 1, 1, 0, Size(m.size()), m.data(), nullptr);
        std::vector<uint8_t> word;
        Big(word, 1, 2);
        AtomInsertChild(c, sprite, 4, 1, 0, 2, word.data(), nullptr);
        word.clear();
        Big(word, uint32_t(k % 7), 2);
        AtomInsertChild(c, sprite, 5, 1, 0, 2, word.data(), nullptr);
        word.clear();
        // Gives 1 to 4, the ids of the four images inserted above, so the sprites share them
        // evenly.
        Big(word, uint32_t(1 + k % 4), 2);
        AtomInsertChild(c, sprite, 100, 1, 0, 2, word.data(), nullptr);
    }
    std::vector<uint8_t> bytes(*c, *c + HandleGetSize(c));
    AtomContainerFree(c);
    return bytes;
}

// Two key frames of 100 sprites, 10 units each, with the handler drawing
// into a 32-bit port.
struct Track {
    // Declared before movie so that it is initialised first: the key frames built for movie are
    // compressed with a codec that must already be registered.
    bool loaded = [] {
        testsupport::RequireLibraryComponents();
        return true;
    }();
    testsupport::SpriteSampleMovie movie;
    Offscreen port = Offscreen::None;
    ComponentInstance handler = ComponentInstance::None;
    Track() : movie({KeyFrame(0), KeyFrame(50)}, 0b11, 0, kWidth, kHeight) {
        const RectRecord bounds{0, 0, kHeight, kWidth};
        OffscreenNew(&port, 32, &bounds, nullptr, nullptr, 0);
        bool initialised = false;
        // Opened after the port exists, because the handler is given the port to draw into.
        handler = testsupport::OpenSpriteHandler(movie.movie, movie.track, movie.media, kWidth, kHeight, port,
                                                 &initialised);
    }
    ~Track() {
        // The handler goes first, while its port still exists; the movie is destroyed after this
        // body.
        ComponentClose(handler);
        OffscreenFree(port);
    }
    ComponentResult Idle(TimeValue t, uint32_t flags) {
        uint32_t out = 0;
        return ComponentSendRequest(handler, MediaRequestIdle, t, flags, &out, static_cast<TimeValueRecord*>(nullptr));
    }
};

void BM_SpriteKeyFrameBuild100(benchmark::State& state) {
    Track track;
    TimeValue t = 0;
    for (auto _ : state) {
        // The time alternates between 10 and 0, the starts of the two samples, so every idle lands
        // in the sample that is not loaded.
        t = t == 0 ? 10 : 0;
        if (track.Idle(t, 0) != 0) state.SkipWithError("idle failed");
    }
}
BENCHMARK(BM_SpriteKeyFrameBuild100);

void BM_SpriteWorldUpdate100(benchmark::State& state) {
    Track track;
    // Builds the sprites once outside the timing, so the loop measures only the update.
    track.Idle(0, 0);
    for (auto _ : state) {
        // Time 1 lies in the same sample as time 0, so no new key frame is loaded; the flag is
        // what makes the whole world be drawn again.
        if (track.Idle(1, kMediaIdleInvalidateAll) != 0) state.SkipWithError("idle failed");
    }
    // Items are pixels, 76800 for each update.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_SpriteWorldUpdate100);

}  // namespace
