/*
 * Turns plain descriptions of sprites, images and settings into atom containers, wraps them in a
 * movie with a sprite track, runs the handler on it and works out the expected pixels by a
 * separate route. Sample bytes pass from the Write functions, through CompressSample if wanted,
 * into SpriteMovie, and SpritePlayer hands that movie's handles to the handler, so the movie
 * should outlive the player. SceneFromKeyFrame, ApplyOverride and ReferenceCompose read the same
 * SpriteEntry values but make no handler call, which keeps the two results independent. Failures
 * are mostly recorded with EXPECT, so helpers carry on after one.
 */
#include "tests/sprite/sprite_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/codec_driver.h"
#include "host/component_registry.h"
#include "host/raster_canvas.h"
#include "host/media_handler_hooks.h"
#include "host/sprite_hooks.h"
#include "platform/fixmath.h"
#include "platform/data_handlers.h"
#include "platform/memory.h"
#include "tools/vmk/png_io.h"

namespace sprite_test {

// The static initialiser runs the load once per process and keeps its result. A failed load
// reports the loader's message that one time, while the assertion fails again on each later call.
// ASSERT_EQ leaves just this function, so callers continue.
void LoadLibrary() {
    static const OSErr loaded = [] {
        std::string error;
        const OSErr e = host::LoadComponentLibrary(VMK_LIBRARY_PATH, &error);
        if (e != 0) ADD_FAILURE() << error;
        return e;
    }();
    ASSERT_EQ(loaded, 0);
}

// Matrix entries are 16.16 fixed point with the translation in the bottom row: Place(4, 3, 2) puts
// 0x20000 on the first two diagonal entries, 0x40000 in [2][0] and 0x30000 in [2][1]. The other
// entries stay as the identity sets them.
TransformMatrix Place(int x, int y, int scale) {
    TransformMatrix m;
    MatrixSetIdentity(&m);
    m.matrix[0][0] = m.matrix[1][1] = scale << 16;
    m.matrix[2][0] = x << 16;
    m.matrix[2][1] = y << 16;
    return m;
}

// The properties not set here stay empty optionals, so the writer emits no atoms for them.
SpriteProps ShownAt(int x, int y, int16_t image, int16_t layer, int scale) {
    SpriteProps p;
    p.matrix = Place(x, y, scale);
    p.visible = 1;
    p.imageIndex = image;
    p.layer = layer;
    return p;
}

// Most significant byte first, whatever the host's byte order: 0x1234 appends 12 34.
void PutBig16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void PutBig32(Bytes& b, uint32_t v) {
    // The counter has to be signed: it runs 24, 16, 8, 0 and the loop ends when it reaches -8.
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

std::string Describe(const Picture& p) {
    std::ostringstream o;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const Rgba8 c = p.At(x, y);
            // Six hex digits, a space and the terminating 0 fill the eight bytes exactly.
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02x%02x%02x ", c.r, c.g, c.b);
            o << buf;
        }
        o << "\n";
    }
    return o.str();
}

// Alpha is not compared, so pictures that differ just there count as equal. The size check comes
// first because the loops index both pictures with the bounds of the expected one.
std::string FirstDifference(const Picture& e, const Picture& a) {
    if (e.width != a.width || e.height != a.height) return "sizes differ";
    for (int y = 0; y < e.height; ++y) {
        for (int x = 0; x < e.width; ++x) {
            const Rgba8 p = e.At(x, y), q = a.At(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) {
                std::ostringstream o;
                // The casts make the stream print numbers; a uint8_t would come out as a
                // character.
                o << "at (" << x << ", " << y << ") expected " << int(p.r) << "," << int(p.g) << "," << int(p.b)
                  << " got " << int(q.r) << "," << int(q.g) << "," << int(q.b);
                return o.str();
            }
        }
    }
    return "";
}

Picture ReadPicture(const std::string& path) {
    vmk::PngImage image;
    std::string error;
    EXPECT_TRUE(vmk::ReadPng(path, &image, &error)) << error;
    Picture p(image.width, image.height, {});
    const int channels = vmk::PngChannels(image.kind);
    for (size_t i = 0; i < p.px.size(); ++i) {
        // Reads the first three channels of a pixel and skips the rest, so the file needs at least
        // three per pixel. Alpha becomes 255 whatever the file holds.
        const uint8_t* c = image.pixels.data() + i * size_t(channels);
        p.px[i] = Rgba8{c[0], c[1], c[2], 255};
    }
    return p;
}

// Lays the picture out as a 32-bit pixel map, compresses it as a sequence of one frame and joins
// description and data into one block. The map just points at the local pixels vector, which
// therefore has to live until the frame is compressed.
Bytes EncodeImage(const Picture& picture, int16_t depth) {
    LoadLibrary();
    std::vector<uint8_t> pixels(size_t(picture.width) * size_t(picture.height) * 4);
    for (size_t i = 0; i < picture.px.size(); ++i) {
        const Rgba8 c = picture.px[i];
        // The pixel map takes its bytes in the order alpha, red, green, blue, while Rgba8 keeps
        // alpha last.
        pixels[4 * i] = c.a, pixels[4 * i + 1] = c.r, pixels[4 * i + 2] = c.g, pixels[4 * i + 3] = c.b;
    }
    PixelMapRecord map{};
    map.baseAddress = pixels.data();
    // The row length is four bytes per pixel with the top bit set as a flag: a picture 4 wide
    // gives 0x80000010.
    map.rowBytes = uint32_t(picture.width * 4) | 0x80000000u;
    // The rectangle's order is top, left, bottom, right, so height comes before width.
    map.bounds = RectRecord{0, 0, int16_t(picture.height), int16_t(picture.width)};
    map.pixelSize = 32;
    map.pixelFormat = 32;
    host::CompressOptions options;
    options.codecType = FourCharCode("rle ");
    options.depth = depth;
    host::CompressSequence sequence;
    host::CompressedFrame frame;
    EXPECT_EQ(sequence.Begin(map, options), 0);
    EXPECT_EQ(sequence.CompressFrame(map, &frame), 0);
    Handle description = nullptr;
    HandleFromBytes(frame.description.data(), &description, Size(frame.description.size()));
    // The swap works in place on a handle made from the description, and the block is copied out
    // before the handle is freed. Without the swap the block would start with a description in
    // host byte order.
    ByteSwapImageDesc(description);
    Bytes block(*description, *description + HandleGetSize(description));
    HandleFree(description);
    block.insert(block.end(), frame.data.begin(), frame.data.end());
    return block;
}

namespace {

// Owns one atom container for the time of a sample's construction. Parent makes atoms that hold
// children, Leaf makes atoms that hold bytes, and the larger methods are built from these two.
// Take copies the bytes out, so its result stays valid after the destructor frees the container.
class Writer {
public:
    Writer() { AtomContainerNew(&c_); }
    ~Writer() { AtomContainerFree(c_); }
    Atom Parent(Atom parent, uint32_t type, AtomID id) {
        Atom a = 0;
        EXPECT_EQ(AtomInsertChild(c_, parent, type, id, 0, 0, nullptr, &a), 0);
        return a;
    }
    void Leaf(Atom parent, uint32_t type, AtomID id, const Bytes& data) {
        EXPECT_EQ(AtomInsertChild(c_, parent, type, id, 0, Size(data.size()), data.data(), nullptr), 0);
    }
    Bytes Take() const { return Bytes(*c_, *c_ + HandleGetSize(c_)); }
    // An optional without a value writes no atom at all. That is how an override sample names just
    // its changes, and why the same method serves key frames and overrides.
    void Sprites(const std::vector<SpriteEntry>& sprites) {
        for (const SpriteEntry& s : sprites) {
            const Atom a = Parent(kAtomRoot, FourCharCode("sprt"), AtomID(s.id));
            const SpriteProps& p = s.props;
            if (p.matrix) {
                Bytes b;
                // Nine big-endian 32-bit values, row by row, 36 bytes in all.
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) PutBig32(b, uint32_t(p.matrix->matrix[i][j]));
                Leaf(a, 1, 1, b);
            }
            const auto word = [&](uint32_t type, std::optional<int16_t> v) {
                if (!v) return;
                Bytes b;
                // The cast keeps the two's complement bits, so layer -2 is written as FF FE.
                PutBig16(b, uint16_t(*v));
                Leaf(a, type, 1, b);
            };
            word(4, p.visible);
            word(5, p.layer);
            word(9, p.hitTestable);
            word(100, p.imageIndex);
            // Ten bytes: a 32-bit mode and three 16-bit colour parts. Mode 36 with {0xFFFF, 0,
            // 0xFFFF} gives 00 00 00 24 FF FF 00 00 FF FF.
            if (p.mode) {
                Bytes b;
                PutBig32(b, p.mode->mode);
                PutBig16(b, p.mode->opColor.red);
                PutBig16(b, p.mode->opColor.green);
                PutBig16(b, p.mode->opColor.blue);
                Leaf(a, 6, 1, b);
            }
            if (p.actionSprite) {
                Bytes b;
                PutBig32(b, *p.actionSprite);
                Leaf(a, 8, 1, b);
            }
            if (s.name) Leaf(a, FourCharCode("name"), 1, *s.name);
            for (const SpriteEventLists& e : s.events) {
                const Atom event = Parent(a, FourCharCode("evnt"), AtomID(e.code));
                Actions(event, e.actions);
                // Each list gets a parent of its own, so its action IDs start at 1 again and can't
                // collide with those directly under the event.
                for (const auto& [image, list] : e.byImage) Actions(Parent(event, FourCharCode("indx"), image), list);
                if (e.other) Actions(Parent(event, FourCharCode("othr"), 1), *e.other);
            }
            if (s.behaviours) {
                const Atom b = Parent(a, FourCharCode("beha"), 1);
                const auto kind = [&](uint32_t type, const std::optional<BehaviourValues>& v) {
                    if (!v) return;
                    Bytes bytes;
                    for (uint32_t x : *v) PutBig32(bytes, x);
                    Leaf(b, type, 1, bytes);
                };
                kind(FourCharCode("imag"), s.behaviours->image);
                // This atom has the same type and ID as the one written from image, so a sprite
                // should set one of the two, not both.
                if (s.behaviours->imageBytes) Leaf(b, FourCharCode("imag"), 1, *s.behaviours->imageBytes);
                kind(FourCharCode("crsr"), s.behaviours->cursor);
                kind(FourCharCode("sstr"), s.behaviours->status);
            }
        }
    }
    // IDs count from 1 in list order, for the actions under this parent and again for the
    // parameters of each action. Parameter bytes are written as given, so the caller has to encode
    // them in the sample's byte order.
    void Actions(Atom parent, const ActionList& list) {
        AtomID n = 0;
        for (const WiredAction& w : list) {
            const Atom action = Parent(parent, FourCharCode("actn"), ++n);
            Bytes which;
            PutBig32(which, w.which);
            Leaf(action, FourCharCode("whic"), 1, which);
            AtomID k = 0;
            for (const Bytes& p : w.params) Leaf(action, FourCharCode("parm"), ++k, p);
        }
    }
    // A list that is set but empty still writes its parent atom, which differs from a list that is
    // not set. The variables are not handled here; WriteKeyFrame writes them under the defaults
    // atom.
    void Extras(const SampleExtras& e) {
        if (e.frame) Actions(Parent(kAtomRoot, FourCharCode("fram"), 1), *e.frame);
        if (e.list) Actions(Parent(kAtomRoot, FourCharCode("evnt"), AtomID(FourCharCode("list"))), *e.list);
        if (e.world) Parent(kAtomRoot, FourCharCode("Wrld"), 1);
    }

private:
    AtomContainer c_ = nullptr;
};

}  // namespace

Bytes Text(const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

Bytes WriteKeyFrame(const std::vector<ImageEntry>& images, const std::vector<SpriteEntry>& sprites, bool frameActions,
                    const Variables& variables) {
    SampleExtras extras;
    // Sets the list but leaves it empty, so the sample gets a 'fram' atom without actions.
    if (frameActions) extras.frame = ActionList{};
    extras.variables = variables;
    return WriteKeyFrame(images, sprites, extras);
}

Bytes WriteOverride(const std::vector<SpriteEntry>& sprites, bool frameActions) {
    SampleExtras extras;
    if (frameActions) extras.frame = ActionList{};
    return WriteOverride(sprites, extras);
}

Bytes WriteKeyFrame(const std::vector<ImageEntry>& images, const std::vector<SpriteEntry>& sprites,
                    const SampleExtras& extras) {
    const Variables& variables = extras.variables;
    Writer w;
    w.Sprites(sprites);
    // The defaults atom is made only if something will go into it. The 0 is never used as a
    // parent, because both blocks below are skipped in that case; a key frame with no content
    // stays an empty container.
    const Atom defaults = images.empty() && variables.empty() ? 0 : w.Parent(kAtomRoot, FourCharCode("dflt"), 1);
    if (!variables.empty()) {
        const Atom vars = w.Parent(defaults, FourCharCode("vars"), 1);
        for (const auto& [id, text] : variables.texts) w.Leaf(vars, FourCharCode("strv"), AtomID(id), text);
        for (const auto& [id, number] : variables.numbers) {
            uint32_t bits;
            // Copies the float's bit pattern instead of converting its value: 1.0f is written as
            // 3F 80 00 00.
            std::memcpy(&bits, &number, 4);
            Bytes b;
            PutBig32(b, bits);
            w.Leaf(vars, FourCharCode("flov"), AtomID(id), b);
        }
    }
    if (!images.empty()) {
        const Atom catalog = w.Parent(defaults, FourCharCode("imct"), 1);
        for (const ImageEntry& image : images) {
            const Atom a = w.Parent(catalog, FourCharCode("imag"), AtomID(image.id));
            if (!image.imda.empty()) w.Leaf(a, FourCharCode("imda"), 1, image.imda);
            if (image.group) {
                Bytes b;
                PutBig32(b, *image.group);
                w.Leaf(a, FourCharCode("imgr"), 1, b);
            }
            if (image.registration) {
                Bytes b;
                PutBig32(b, uint32_t(image.registration->first));
                PutBig32(b, uint32_t(image.registration->second));
                w.Leaf(a, FourCharCode("imrg"), 1, b);
            }
            if (image.placeholder) {
                Bytes b;
                PutBig16(b, uint16_t(*image.placeholder));
                w.Leaf(a, FourCharCode("defi"), 1, b);
            }
            if (image.name) w.Leaf(a, FourCharCode("name"), 1, *image.name);
            // The reference and its type are written as a pair; referenceType has no effect on an
            // image without a reference.
            if (image.reference) {
                w.Leaf(a, FourCharCode("imre"), 1, *image.reference);
                Bytes b;
                PutBig32(b, image.referenceType);
                w.Leaf(a, FourCharCode("imrt"), 1, b);
            }
        }
    }
    w.Extras(extras);
    return w.Take();
}

// Writes no defaults atom, so images can't be passed and any variables in extras are ignored.
Bytes WriteOverride(const std::vector<SpriteEntry>& sprites, const SampleExtras& extras) {
    Writer w;
    w.Sprites(sprites);
    w.Extras(extras);
    return w.Take();
}

Bytes CompressSample(const Bytes& sample) {
    // compressBound gives the worst-case length, so compress has room even for data that doesn't
    // shrink. The variable holds the capacity going in and the real stream length coming out,
    // which is why the buffer is cut to 4 + size afterwards.
    uLongf size = compressBound(uLong(sample.size()));
    Bytes out(4 + size);
    // The prefix is the length before compression: a sample of 300 bytes starts with 00 00 01 2C.
    out[0] = uint8_t(sample.size() >> 24), out[1] = uint8_t(sample.size() >> 16);
    out[2] = uint8_t(sample.size() >> 8), out[3] = uint8_t(sample.size());
    EXPECT_EQ(compress(out.data() + 4, &size, sample.data(), uLong(sample.size())), Z_OK);
    out.resize(4 + size);
    return out;
}

Bytes SettingsContainer(const Settings& s) {
    Writer w;
    Bytes b;
    if (s.background) {
        b.clear();
        PutBig16(b, s.background->red), PutBig16(b, s.background->green), PutBig16(b, s.background->blue);
        w.Leaf(kAtomRoot, 101, 1, b);
    }
    // The comma expressions run left to right under one condition: empty the shared buffer, fill
    // it, write it. Without the clear, bytes of an earlier setting would end up in this atom.
    if (s.offscreenDepth) b.clear(), PutBig16(b, *s.offscreenDepth), w.Leaf(kAtomRoot, 102, 1, b);
    if (s.sampleFormat) b.clear(), PutBig32(b, *s.sampleFormat), w.Leaf(kAtomRoot, 103, 1, b);
    // The braces make a vector of one byte holding the value; parentheses would make that many
    // zero bytes.
    if (s.scaleSprites) w.Leaf(kAtomRoot, 104, 1, Bytes{*s.scaleSprites});
    if (s.visible) w.Leaf(kAtomRoot, 106, 1, Bytes{*s.visible});
    if (s.idleFrequency) b.clear(), PutBig32(b, *s.idleFrequency), w.Leaf(kAtomRoot, 107, 1, b);
    if (s.depthMode) b.clear(), PutBig16(b, uint16_t(*s.depthMode)), w.Leaf(kAtomRoot, 109, 1, b);
    return w.Take();
}

SpriteMovie::SpriteMovie(int w, int h, const std::vector<Sample>& samples, const Settings& settings, OSType compressor)
    : width(w), height(h) {
    LoadLibrary();
    Bytes all;
    // The samples lie end to end in one handle, in list order. The offsets added up further down
    // rely on this same order.
    for (const Sample& s : samples) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    HandleFromBytes(all.data(), &data_, Size(all.size()));
    Handle ref = nullptr;
    EXPECT_EQ(DataRefFromHandle(data_, &ref), 0);
    movie = MovieNew();
    track = MovieNewTrack(movie, w << 16, h << 16, 0);
    media = TrackNewMedia(track, kSpriteMediaType, 600, ref, kDataRefHandle);
    HandleFree(ref);
    // The sample description: its size, then the decompressor subtype at 20.
    Bytes description(28, 0);
    const uint32_t size = 28;
    // These fields are copied in host byte order, unlike the big-endian values inside the samples.
    // A compressor of 0 leaves its field zero.
    std::memcpy(description.data(), &size, 4);
    const uint32_t type = kSpriteMediaType;
    std::memcpy(description.data() + 4, &type, 4);
    std::memcpy(description.data() + 20, &compressor, 4);
    Handle d = nullptr;
    HandleFromBytes(description.data(), &d, 28);
    int64_t offset = 0;
    TimeValue total = 0;
    for (const Sample& s : samples) {
        TimeValue at = 0;
        // The library reports the start time of the sample through at, and starts keeps it so
        // tests can address samples by index. Four samples of the default duration bring total to
        // 40, the length then inserted into the track.
        EXPECT_EQ(MediaAddSampleReference(media, offset, uint32_t(s.bytes.size()), s.duration, d, 1,
                                          s.key ? 0 : kSampleFlagNotKey, &at),
                  0);
        starts.push_back(at);
        offset += int64_t(s.bytes.size());
        total += s.duration;
    }
    HandleFree(d);
    EXPECT_EQ(TrackInsertMedia(track, 0, 0, total, kFixedOne), 0);
    const Bytes properties = SettingsContainer(settings);
    Handle p = nullptr;
    HandleFromBytes(properties.data(), &p, Size(properties.size()));
    MediaSetPropertyAtom(media, p);
    HandleFree(p);
}

// The movie goes first, because its media refers to the sample bytes in data_.
SpriteMovie::~SpriteMovie() {
    MovieDispose(movie);
    HandleFree(data_);
}

// Makes the port, opens the handler, initialises it and then gives it an idle scheduler. Failures
// are kept in openResult and initResult for the test to check. If opening fails, initResult is
// still 0 although no request was sent, so openResult has to be checked first.
SpritePlayer::SpritePlayer(const SpriteMovie& m, const TransformMatrix* trackMatrix) {
    LoadLibrary();
    // A port of at least one pixel, also for a track of no size.
    RectRecord r{0, 0, int16_t(std::max(m.height, 1)), int16_t(std::max(m.width, 1))};
    EXPECT_EQ(OffscreenNew(&port, 32, &r, nullptr, nullptr, 0), 0);
    openResult = ComponentOpenDefaultOut(kMediaHandlerType, kSpriteMediaType, &handler);
    if (openResult != 0) return;
    MediaInitRecord record{};
    record.movie = m.movie;
    record.track = m.track;
    record.media = m.media;
    record.width = m.width << 16;
    record.height = m.height << 16;
    if (trackMatrix != nullptr) {
        record.matrix = *trackMatrix;
    } else {
        MatrixSetIdentity(&record.matrix);
    }
    record.port = static_cast<uint32_t>(port);
    initResult = Send(MediaRequestInitialize, &record);
    scheduler = host::IdleSchedulerNew();
    Send(MediaRequestSetIdleScheduler, scheduler);
}

SpritePlayer::~SpritePlayer() {
    // The handler was given the port and the scheduler, so it is closed before either of them is
    // released.
    if (handler != ComponentInstance::None) ComponentClose(handler);
    OffscreenFree(port);
    host::IdleSchedulerDispose(scheduler);
}

ComponentResult SpritePlayer::Idle(TimeValue time, uint32_t inFlags, uint32_t* outFlags) {
    // The handler gets a valid place for its flags even when the caller wants none, and a caller
    // reads 0 if the handler writes nothing.
    uint32_t out = 0;
    const ComponentResult r = Send(MediaRequestIdle, time, inFlags, &out, static_cast<TimeValueRecord*>(nullptr));
    if (outFlags != nullptr) *outFlags = out;
    return r;
}

// Returns a copy of the pixels, so a picture taken earlier doesn't change with later idles.
Picture SpritePlayer::PortPicture() const {
    host::RgbaCanvas canvas;
    host::ReadPixMapArea(*OffscreenGetPixMap(port), nullptr, &canvas);
    Picture p(canvas.Width(), canvas.Height(), {});
    p.px = canvas.px;
    return p;
}

// Overwrites the whole port, so that after the next idle any pixel still in this colour stands out
// as not drawn, provided the scene doesn't use the colour.
void SpritePlayer::ClearPort(Rgba8 colour) {
    PixelMapRecord* map = OffscreenGetPixMap(port);
    host::RgbaCanvas canvas;
    canvas.Reset(map->bounds, colour);
    host::WritePixMapArea(canvas, nullptr, map);
}

std::vector<SceneSprite> SceneFromKeyFrame(const std::vector<SpriteEntry>& sprites) {
    std::vector<SceneSprite> scene;
    for (const SpriteEntry& e : sprites) {
        // A sprite starts hidden, at the identity, in layer 0, with image 0 and mode 64. The key
        // frame's own values are then applied like an override, so a property it leaves out keeps
        // this default.
        SceneSprite s{e.id, {}, 0, 0, 0, {64, {0, 0, 0}}};
        MatrixSetIdentity(&s.matrix);
        scene.push_back(s);
    }
    ApplyOverride(scene, sprites);
    return scene;
}

// Changes matching sprites in place and adds none: an entry whose ID isn't in the scene has no
// effect. Properties without a value keep what earlier samples set, which is what lets a test
// apply several overrides in turn.
void ApplyOverride(std::vector<SceneSprite>& scene, const std::vector<SpriteEntry>& sprites) {
    for (const SpriteEntry& e : sprites) {
        for (SceneSprite& s : scene) {
            if (s.id != e.id) continue;
            if (e.props.matrix) s.matrix = *e.props.matrix;
            // The condition tests whether a value is present, not whether it is nonzero, so an
            // explicit 0 does hide the sprite.
            if (e.props.visible) s.visible = *e.props.visible;
            if (e.props.layer) s.layer = *e.props.layer;
            if (e.props.imageIndex) s.image = *e.props.imageIndex;
            if (e.props.mode) s.mode = *e.props.mode;
        }
    }
}

Picture ReferenceCompose(int width, int height, Rgba8 background, const std::vector<SceneSprite>& scene,
                         const std::vector<Picture>& images) {
    Picture out(width, height, background);
    std::vector<const SceneSprite*> order;
    for (const SceneSprite& s : scene) order.push_back(&s);
    // Later sprites cover earlier ones, so larger layers have to come first. Sprites 1 to 5 with
    // layers 5, 1, 0, 0, 3 are painted in the order 1, 5, 2, 3, 4; the stable sort keeps 3 before
    // 4.
    std::stable_sort(order.begin(), order.end(),
                     [](const SceneSprite* a, const SceneSprite* b) { return a->layer > b->layer; });
    for (const SceneSprite* s : order) {
        // Image indices count from 1. An index of 0 or one past the list paints nothing.
        if (!s->visible || s->image < 1 || s->image > int(images.size())) continue;
        const Picture& image = images[size_t(s->image - 1)];
        const TransformMatrix& m = s->matrix;
        // The block painting below handles scale and translation alone, so a matrix that rotates
        // or skews fails the test here.
        EXPECT_EQ(m.matrix[0][1], 0);
        EXPECT_EQ(m.matrix[1][0], 0);
        // The shift drops fractions: a scale of 1.5 would count as 1. A scale of 0 or less leaves
        // the block loops empty and paints nothing.
        const int sx = m.matrix[0][0] >> 16, sy = m.matrix[1][1] >> 16;
        const int tx = m.matrix[2][0] >> 16, ty = m.matrix[2][1] >> 16;
        // Keeps the high byte of each 16-bit part, so {0xFFFF, 0, 0xFFFF} matches pixels of 255,
        // 0, 255.
        const Rgba8 key{uint8_t(s->mode.opColor.red >> 8), uint8_t(s->mode.opColor.green >> 8),
                        uint8_t(s->mode.opColor.blue >> 8), 255};
        for (int iy = 0; iy < image.height; ++iy) {
            for (int ix = 0; ix < image.width; ++ix) {
                const Rgba8 c = image.At(ix, iy);
                if (s->mode.mode == 36 && c.r == key.r && c.g == key.g && c.b == key.b) continue;
                // At position (4, 3) and scale 2, image pixel (2, 1) covers x 8 to 9 and y 5 to 6.
                for (int y = ty + iy * sy; y < ty + (iy + 1) * sy; ++y) {
                    for (int x = tx + ix * sx; x < tx + (ix + 1) * sx; ++x) {
                        // Clips pixel by pixel, so sprites may lie partly or wholly outside the
                        // picture.
                        if (x >= 0 && y >= 0 && x < width && y < height) out.At(x, y) = Rgba8{c.r, c.g, c.b, 255};
                    }
                }
            }
        }
    }
    return out;
}

Picture Blocks(int width, int height, std::initializer_list<Rgba8> colours) {
    Picture p(width, height, {});
    const std::vector<Rgba8> c(colours);
    for (int y = 0; y < height; ++y) {
        // With two colours this is a checkerboard, since x + 3y is even exactly when x + y is.
        // With three, the row term drops out and the result is vertical stripes. At least one
        // colour is needed, because the count is the divisor.
        for (int x = 0; x < width; ++x) p.At(x, y) = c[size_t((x + y * 3) % int(c.size()))];
    }
    return p;
}

}  // namespace sprite_test
