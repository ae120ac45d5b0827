// What the sprite handler tests share: the library loaded as the framework
// loads it, a writer of sprite samples (key frames with images and sprites,
// override samples), a movie with a sprite track made of such samples, a
// player that drives the handler through its requests into a port, and a
// plain reference compositor that paints what a scene describes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/pixel_convert.h"
#include "platform/media_handler_services.h"
#include "platform/sprite_world.h"

namespace sprite_test {

using Bytes = std::vector<uint8_t>;
using host::Rgba8;

void LoadLibrary();

constexpr int32_t F(double v) { return static_cast<int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
TransformMatrix Place(int x, int y, int scale = 1);

void PutBig16(Bytes& b, uint16_t v);
void PutBig32(Bytes& b, uint32_t v);

// A picture in 8-bit RGBA, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgba8> px;
    Picture() = default;
    Picture(int w, int h, Rgba8 fill) : width(w), height(h), px(size_t(w) * size_t(h), fill) {}
    Rgba8& At(int x, int y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
    const Rgba8& At(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
    bool operator==(const Picture&) const = default;
};
std::string Describe(const Picture& p);   // for failure messages
// The first pixel where two pictures differ, as text ("" when equal).
std::string FirstDifference(const Picture& expected, const Picture& actual);

// A PNG file as vmk writes it (an empty picture when it can't be read).
Picture ReadPicture(const std::string& path);

// An image compressed by the library's Animation compressor: the 'imda'
// block (big-endian description, then the data).
Bytes EncodeImage(const Picture& picture, int16_t depth = 24);

// ---- The sample writer -------------------------------------------------------------
struct SpriteProps {
    std::optional<TransformMatrix> matrix;
    std::optional<int16_t> visible, layer, hitTestable, imageIndex;
    std::optional<SpriteGraphicsMode> mode;
    std::optional<uint32_t> actionSprite;
};
// A wired action as samples hold it: 'actn' > 'whic' (the action) and one
// 'parm' per parameter (IDs 1, 2, ...).
struct WiredAction {
    uint32_t which;
    std::vector<Bytes> params;
};
using ActionList = std::vector<WiredAction>;
// A sprite's actions for one event: 'evnt' (ID = code) holding the actions
// themselves, or 'indx' lists by image index and an 'othr' list.
struct SpriteEventLists {
    uint32_t code;
    ActionList actions;
    std::vector<std::pair<int16_t, ActionList>> byImage;
    std::optional<ActionList> other;
};
// Behaviour values by state (out, over, down, down outside); 0xFFFFFFFF = none.
using BehaviourValues = std::array<uint32_t, 4>;
struct Behaviours {
    std::optional<BehaviourValues> image, cursor, status;
    std::optional<Bytes> imageBytes = {};   // the 'imag' atom's bytes as they stand, in place of image
};
// A visible sprite placed at (x, y) at a whole scale, showing an image.
SpriteProps ShownAt(int x, int y, int16_t image, int16_t layer = 0, int scale = 1);

struct SpriteEntry {
    uint32_t id;
    SpriteProps props;
    std::vector<SpriteEventLists> events = {};
    std::optional<Behaviours> behaviours = {};
    std::optional<Bytes> name = {};   // the 'name' atom's bytes as they stand
};
struct ImageEntry {
    Bytes imda;                                 // empty: no 'imda' (loaded by reference)
    uint32_t id = 1;
    std::optional<uint32_t> group;
    std::optional<std::pair<Fixed, Fixed>> registration;
    std::optional<int16_t> placeholder;
    std::optional<Bytes> name;                  // the atom's bytes as they stand
    // ---- Images by reference: 'imre' (the reference's bytes) and 'imrt' ----
    std::optional<Bytes> reference;
    OSType referenceType = FourCharCode("url ");
};
// The key frame's initial track variables ('dflt' > 'vars'): texts as the
// 'strv' bytes stand (a terminating 0 is not added), numbers as 'flov'.
struct Variables {
    std::vector<std::pair<uint32_t, Bytes>> texts;
    std::vector<std::pair<uint32_t, float>> numbers;
    bool empty() const { return texts.empty() && numbers.empty(); }
};
Bytes Text(const std::string& text);   // the text's bytes with a terminating 0
// A 'url ' reference: the text and its terminating 0.
inline Bytes UrlReference(const std::string& url) { return Text(url); }
Bytes WriteKeyFrame(const std::vector<ImageEntry>& images, const std::vector<SpriteEntry>& sprites,
                    bool frameActions = false, const Variables& variables = {});
Bytes WriteOverride(const std::vector<SpriteEntry>& sprites, bool frameActions = false);
// What a sample holds beyond its sprites and images: the frame's action
// list ('fram'), the list event's ('evnt' 'list') and a 'Wrld' atom.
struct SampleExtras {
    std::optional<ActionList> frame, list;
    bool world = false;
    Variables variables;   // key frames only
};
Bytes WriteKeyFrame(const std::vector<ImageEntry>& images, const std::vector<SpriteEntry>& sprites,
                    const SampleExtras& extras);
Bytes WriteOverride(const std::vector<SpriteEntry>& sprites, const SampleExtras& extras);
// A compressed sample: the big-endian decompressed size, then a zlib stream.
Bytes CompressSample(const Bytes& sample);

// Track settings as the media's property atoms.
struct Settings {
    std::optional<RGBColorRecord> background;
    std::optional<uint16_t> offscreenDepth;
    std::optional<uint32_t> sampleFormat;
    std::optional<uint8_t> scaleSprites, visible;
    std::optional<uint32_t> idleFrequency;
    std::optional<int16_t> depthMode;
};
Bytes SettingsContainer(const Settings& s);

// ---- The movie ---------------------------------------------------------------------
struct Sample {
    Bytes bytes;
    bool key;
    TimeValue duration = 10;
};

class SpriteMovie {
public:
    // compressor 0 = samples as they stand; else the description names it.
    SpriteMovie(int width, int height, const std::vector<Sample>& samples, const Settings& settings = {},
                OSType compressor = 0);
    ~SpriteMovie();
    SpriteMovie(const SpriteMovie&) = delete;
    SpriteMovie& operator=(const SpriteMovie&) = delete;
    Movie movie = Movie::None;
    Track track = Track::None;
    Media media = Media::None;
    int width, height;
    std::vector<TimeValue> starts;   // each sample's media time

private:
    Handle data_ = nullptr;
};

// ---- The player ----------------------------------------------------------------------
class SpritePlayer {
public:
    explicit SpritePlayer(const SpriteMovie& movie, const TransformMatrix* trackMatrix = nullptr);
    ~SpritePlayer();
    SpritePlayer(const SpritePlayer&) = delete;
    SpritePlayer& operator=(const SpritePlayer&) = delete;
    ComponentInstance handler = ComponentInstance::None;
    Offscreen port = Offscreen::None;
    IdleScheduler scheduler = IdleScheduler::None;
    OSErr openResult = 0;
    ComponentResult initResult = 0;

    ComponentResult Idle(TimeValue time, uint32_t inFlags = 0, uint32_t* outFlags = nullptr);
    // The port's pixels, cleared to a colour before each idle that draws.
    Picture PortPicture() const;
    void ClearPort(Rgba8 colour);
    template <class... A>
    ComponentResult Send(int16_t what, A... args) {
        return ComponentSendRequest(handler, what, args...);
    }
};

// ---- The reference compositor ---------------------------------------------------------
// A sprite as the scene describes it.
struct SceneSprite {
    uint32_t id;
    TransformMatrix matrix;
    int16_t visible = 0, layer = 0, image = 0;
    SpriteGraphicsMode mode{64, {0, 0, 0}};
};
std::vector<SceneSprite> SceneFromKeyFrame(const std::vector<SpriteEntry>& sprites);
void ApplyOverride(std::vector<SceneSprite>& scene, const std::vector<SpriteEntry>& sprites);

// Paints the scene: background colour, then the visible sprites from the
// largest layer to the smallest (equal layers in scene order), each image
// pixel as the block its integer scale and translation cover; mode 36
// leaves out the pixels equal to the op colour.
Picture ReferenceCompose(int width, int height, Rgba8 background, const std::vector<SceneSprite>& scene,
                         const std::vector<Picture>& images);

// A picture of solid blocks, for sprite images.
Picture Blocks(int width, int height, std::initializer_list<Rgba8> colours);

}  // namespace sprite_test
