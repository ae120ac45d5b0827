// Modifier input into a sprite track: values that set sprite properties and
// are recorded as tween overrides, taken away again, kept for sprites made
// later, checked for their index and size, and passed on to the base when
// the handler does not read them itself.
#include <gtest/gtest.h>

#include <cstring>

#include "media/sprite/sprite_requests.h"
#include "platform/atoms.h"
#include "platform/memory.h"
#include "platform/sequences.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using namespace sprite_test;

constexpr Rgba8 kRed{200, 16, 16, 255};

std::vector<ImageEntry> OneImage() {
    std::vector<ImageEntry> images(1);
    images[0].imda = EncodeImage(Picture(2, 2, kRed));
    return images;
}

// Inputs 1.. by kind and the object they feed.
class InputTable {
public:
    explicit InputTable(std::initializer_list<std::pair<uint32_t, uint32_t>> inputs) {
        AtomContainerNew(&c);
        AtomID index = 0;
        for (const auto& [kind, object] : inputs) {
            Atom in = 0;
            AtomInsertChild(c, kAtomRoot, kInputAtomType, ++index, 0, 0, nullptr, &in);
            Bytes k, o;
            PutBig32(k, kind);
            PutBig32(o, object);
            AtomInsertChild(c, in, kInputKindAtomType, 1, 0, 4, k.data(), nullptr);
            AtomInsertChild(c, in, kInputObjectAtomType, 1, 0, 4, o.data(), nullptr);
        }
    }
    ~InputTable() { AtomContainerFree(c); }
    AtomContainer c = nullptr;
};

int g_completions = 0;
ComponentResult Complete(uintptr_t, int32_t three, void*) {
    EXPECT_EQ(three, 3);
    ++g_completions;
    return 0;
}
const InputCompletion kCompletion{&Complete, nullptr};

ComponentResult Deliver(SpritePlayer& player, int32_t index, const void* value, uint32_t size,
                        const InputCompletion* completion = &kCompletion) {
    return player.Send(MediaRequestDeliverInput, index, uint32_t{1}, Handle{nullptr}, value, size, completion,
                       uintptr_t{0}, uintptr_t{0});
}

int16_t Layer(SpritePlayer& player, uint32_t id) {
    int16_t layer = -1;
    EXPECT_EQ(player.Send(SpriteRequestGetSpriteValue, id, uint32_t{5}, static_cast<void*>(&layer)), 0);
    return layer;
}

constexpr uint32_t kMatrix = 6, kLayer = 12, kVisible = 13, kOther = 99;

TEST(SpriteInputs, BadIndexesAndValuesAreRefusedBeforeAnythingIsRead) {
    SpriteMovie movie(8, 8, {{WriteKeyFrame(OneImage(), {{1, ShownAt(0, 0, 1, 3)}}), true}});
    SpritePlayer player(movie);
    InputTable table({{kMatrix, 1}, {kLayer, 1}});
    ASSERT_EQ(player.Send(MediaRequestSetInputTable, table.c), 0);
    ASSERT_EQ(player.Idle(0), 0);
    const int16_t layer = 7;
    const TransformMatrix m = Place(1, 1);
    g_completions = 0;
    struct Case {
        int32_t index;
        const void* value;
        uint32_t size;
        ComponentResult result;
        int completions;
    } cases[] = {
        {2, kInputValueNothing, 2, 0, 0},   // nothing to do, not even completing
        {0, &layer, 2, ErrBadParameter, 0},
        {-1, &layer, 2, ErrBadParameter, 0},
        {40000, &layer, 2, ErrBadParameter, 0},
        {9, &layer, 2, ErrAtomNotFound, 0},       // no such input
        {12, nullptr, 0, 0, 0},                   // no value for an input never seen
        {1, &m, 4, ErrBadParameter, 1},           // a matrix of four bytes
        {2, &layer, 1, ErrBadParameter, 1},
        {2, &layer, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        g_completions = 0;
        EXPECT_EQ(Deliver(player, c.index, c.value, c.size), c.result);
        EXPECT_EQ(g_completions, c.completions);
    }
    EXPECT_EQ(Layer(player, 1), 7);
}

TEST(SpriteInputs, AValueTakenAwayRestoresWhatTheSamplesOrTheInterfaceSay) {
    SpriteProps deeper;
    deeper.layer = 4;
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(OneImage(), {{1, ShownAt(0, 0, 1, 3)}, {2, ShownAt(2, 2, 1, 3)}}), true},
                       {WriteOverride({{1, deeper}}), false}});
    SpritePlayer player(movie);
    InputTable table({{kLayer, 1}, {kLayer, 2}, {kMatrix, 1}});
    ASSERT_EQ(player.Send(MediaRequestSetInputTable, table.c), 0);
    ASSERT_EQ(player.Idle(movie.starts[1]), 0);
    const int16_t nine = 9;
    ASSERT_EQ(Deliver(player, 1, &nine, 2), 0);
    ASSERT_EQ(Deliver(player, 2, &nine, 2), 0);
    EXPECT_EQ(Layer(player, 1), 9);
    // An override sample does not move a layer a tween holds.
    ASSERT_EQ(player.Idle(movie.starts[0]), 0);
    ASSERT_EQ(player.Idle(movie.starts[1]), 0);
    EXPECT_EQ(Layer(player, 1), 9);
    ASSERT_EQ(Deliver(player, 1, nullptr, 0), 0);
    EXPECT_EQ(Layer(player, 1), 4);   // the override sample's
    // Set through the interface while a tween holds it: without the tween
    // the interface's value holds, not the sample's.
    ASSERT_EQ(player.Send(SpriteRequestSetSpriteValue, uint32_t{2}, uint32_t{5}, uintptr_t{6}), 0);
    ASSERT_EQ(Deliver(player, 2, &nine, 2), 0);
    EXPECT_EQ(Layer(player, 2), 9);
    ASSERT_EQ(Deliver(player, 2, nullptr, 0), 0);
    EXPECT_EQ(Layer(player, 2), 6);
    // A matrix value, and the key frame's matrix back without it.
    const TransformMatrix moved = Place(5, 1, 2);
    ASSERT_EQ(Deliver(player, 3, &moved, 36), 0);
    TransformMatrix got{};
    ASSERT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{1}, uint32_t{1}, static_cast<void*>(&got)), 0);
    EXPECT_EQ(std::memcmp(&got, &moved, 36), 0);
    ASSERT_EQ(Deliver(player, 3, nullptr, 0), 0);
    const TransformMatrix key = Place(0, 0);
    ASSERT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{1}, uint32_t{1}, static_cast<void*>(&got)), 0);
    EXPECT_EQ(std::memcmp(&got, &key, 36), 0);
}

TEST(SpriteInputs, SpritesMadeLaterStartFromTheLatestValue) {
    SpriteProps hidden = ShownAt(0, 0, 1, 0);
    hidden.visible = 0;
    SpriteMovie movie(8, 8,
                      {{WriteKeyFrame(OneImage(), {{1, ShownAt(0, 0, 1, 0)}}), true},
                       {WriteKeyFrame(OneImage(), {{1, ShownAt(0, 0, 1, 0)}, {7, hidden}}), true}});
    SpritePlayer player(movie);
    InputTable table({{kVisible, 7}});
    ASSERT_EQ(player.Send(MediaRequestSetInputTable, table.c), 0);
    ASSERT_EQ(player.Idle(0), 0);
    const int16_t off = 0, on = 1;
    ASSERT_EQ(Deliver(player, 1, &off, 2), 0);   // sprite 7 is not there yet
    ASSERT_EQ(Deliver(player, 1, &on, 2), 0);
    ASSERT_EQ(player.Idle(movie.starts[1]), 0);
    int16_t visible = -1;
    ASSERT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{7}, uint32_t{4}, static_cast<void*>(&visible)), 0);
    EXPECT_EQ(visible, 1);
    // Track links changing end the inputs: rebuilt, the sprite is as the
    // key frame has it.
    ASSERT_EQ(player.Send(MediaRequestTrackLinksChanged), 0);
    ASSERT_EQ(player.Idle(movie.starts[1] + 1), 0);
    ASSERT_EQ(player.Send(SpriteRequestGetSpriteValue, uint32_t{7}, uint32_t{4}, static_cast<void*>(&visible)), 0);
    EXPECT_EQ(visible, 0);
}

TEST(SpriteInputs, KindsTheHandlerDoesNotReadGoToItsBase) {
    SpriteMovie movie(8, 8, {{WriteKeyFrame(OneImage(), {{1, ShownAt(0, 0, 1, 0)}}), true}});
    SpritePlayer player(movie);
    InputTable table({{kOther, 1}});
    ASSERT_EQ(player.Send(MediaRequestSetInputTable, table.c), 0);
    ASSERT_EQ(player.Idle(0), 0);
    const uint32_t value = 5;
    g_completions = 0;
    // The generic base takes it and completes it; the handler does not
    // complete it a second time.
    EXPECT_EQ(Deliver(player, 1, &value, 4), 0);
    EXPECT_EQ(g_completions, 1);
}

// ---- Video frames ------------------------------------------------------------------------

// A compressed frame as a video track hands it over: its description in
// host order and its data.
struct VideoFrame {
    Handle description = nullptr;
    Bytes data;
    explicit VideoFrame(const Picture& picture) {
        const Bytes block = EncodeImage(picture);
        const uint32_t size = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
        HandleFromBytes(block.data(), &description, Size(size));
        ByteSwapImageDesc(description);
        data.assign(block.begin() + size, block.end());
    }
    ~VideoFrame() { HandleFree(description); }
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;
};

// Input 1 feeds image `image` with video frames.
class VideoInputTable {
public:
    explicit VideoInputTable(int16_t image) {
        AtomContainerNew(&c);
        Atom in = 0;
        AtomInsertChild(c, kAtomRoot, kInputAtomType, 1, 0, 0, nullptr, &in);
        Bytes kind, index;
        PutBig32(kind, kInputKindVideo);
        PutBig32(index, uint32_t(image));
        AtomInsertChild(c, in, kInputKindAtomType, 1, 0, 4, kind.data(), nullptr);
        AtomInsertChild(c, in, kInputImageIndexAtomType, 1, 0, 4, index.data(), nullptr);
    }
    ~VideoInputTable() { AtomContainerFree(c); }
    AtomContainer c = nullptr;
};

ComponentResult DeliverFrame(SpritePlayer& player, uint32_t seed, const VideoFrame* frame) {
    return player.Send(MediaRequestDeliverInput, int32_t{1}, seed, frame == nullptr ? Handle{nullptr} : frame->description,
                       frame == nullptr ? static_cast<const void*>(nullptr) : static_cast<const void*>(frame->data.data()),
                       frame == nullptr ? uint32_t{0} : uint32_t(frame->data.size()), &kCompletion, uintptr_t{0},
                       uintptr_t{0});
}

TEST(SpriteVideoInput, FramesShowInPlaceOfTheImageTheyFeed) {
    constexpr Rgba8 kGreen{16, 200, 16, 255}, kBlue{16, 16, 200, 255}, kBlack{0, 0, 0, 255};
    SpriteMovie movie(8, 8, {{WriteKeyFrame(OneImage(), {{1, ShownAt(2, 2, 1, 0)}}), true}});
    const int sequences = LiveDecompressSequenceCount(), offscreens = LiveOffscreenCount();
    {
        SpritePlayer player(movie);
        VideoInputTable table(1);
        ASSERT_EQ(player.Send(MediaRequestSetInputTable, table.c), 0);
        ASSERT_EQ(player.Idle(0), 0);
        const VideoFrame green(Picture(2, 2, kGreen)), blue(Picture(2, 2, kBlue));
        const auto shown = [&](TimeValue t) {
            player.ClearPort(kBlack);
            EXPECT_EQ(player.Idle(t, kMediaIdleInvalidateAll), 0);
            return player.PortPicture().At(3, 3);
        };
        EXPECT_EQ(shown(1), kRed);
        g_completions = 0;
        // A first frame with seed 0 still gets its decompression.
        ASSERT_EQ(DeliverFrame(player, 0, &green), 0);
        EXPECT_EQ(g_completions, 1);
        EXPECT_EQ(shown(2), kGreen);
        EXPECT_EQ(LiveDecompressSequenceCount(), sequences + 1);
        ASSERT_EQ(DeliverFrame(player, 0, &blue), 0);   // the same sequence
        EXPECT_EQ(shown(3), kBlue);
        ASSERT_EQ(DeliverFrame(player, 7, &green), 0);   // a new seed: a new sequence in place of the old
        EXPECT_EQ(shown(4), kGreen);
        EXPECT_EQ(LiveDecompressSequenceCount(), sequences + 1);
        // Rebuilt, the sprite shows the frame again.
        ASSERT_EQ(player.Send(MediaRequestPropertiesChanged), 0);
        EXPECT_EQ(shown(5), kGreen);
        ASSERT_EQ(DeliverFrame(player, 7, nullptr), 0);
        EXPECT_EQ(shown(6), kRed);   // the image's own data again
        ASSERT_EQ(DeliverFrame(player, 7, &blue), 0);
        EXPECT_EQ(shown(7), kBlue);
    }
    EXPECT_EQ(LiveDecompressSequenceCount(), sequences);
    EXPECT_EQ(LiveOffscreenCount(), offscreens);
}

}  // namespace
