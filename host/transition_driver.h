// Playing an effect between two pictures the way the framework plays an
// effect track: the effect is opened as the image decompressor of its type,
// its one sample (the effect description) is drawn frame after frame with
// the two pictures queued as its decompress sources, and each frame's time
// comes from a time base the driver moves from the effect's start to its
// end.
//
// The pictures are queued as 'raw ' 32-bit images (A, R, G, B bytes) of the
// destination's size (scaled to it, nearest pixel, when they differ). When
// an effect asks for a source in another form, the source's procedure
// converts the queued picture into that format and size (cropped or padded
// with zero pixels when the size differs).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/effects.h"

namespace host {

inline constexpr OSType kDissolveEffectType = FourCharCode("dslv");
inline constexpr OSType kPushEffectType = FourCharCode("push");
inline constexpr OSType kSlideEffectType = FourCharCode("slid");
inline constexpr OSType kFirstSourceName = FourCharCode("srcA");
inline constexpr OSType kSecondSourceName = FourCharCode("srcB");

// The edge the second picture comes in from; Default leaves the effect's own choice.
enum class TransitionEdge { Default, Top, Right, Bottom, Left };

// An effect description of two sources named kFirstSourceName and
// kSecondSourceName; for push the edge as 'from', for slide as 'angl'.
std::vector<uint8_t> MakeTransitionDescription(OSType effect, TransitionEdge edge);

// A picture of 32-bit pixels, A, R, G, B bytes.
struct TransitionPicture {
    const uint8_t* pixels = nullptr;
    uint32_t rowBytes = 0;
    int width = 0;
    int height = 0;
};

// The effect's time: its duration in the time scale, one second. Frame k of
// n is drawn at k x duration / (n - 1).
inline constexpr uint32_t kTransitionTimeScale = 1u << 20;
inline constexpr uint32_t kTransitionDuration = 1u << 20;
uint32_t TransitionFrameTime(int index, int frames);

class TransitionPlayer {
public:
    TransitionPlayer() = default;
    ~TransitionPlayer() { End(); }
    TransitionPlayer(const TransitionPlayer&) = delete;
    TransitionPlayer& operator=(const TransitionPlayer&) = delete;

    // Opens the effect and queues the pictures. The destination's pixels are
    // borrowed until End; the description is copied.
    ComponentResult Begin(OSType effect, const std::vector<uint8_t>& description, const TransitionPicture& from,
                          const TransitionPicture& to, const PixelMapRecord& destination, int frames);
    // Draws frame index (0 .. frames - 1) into the destination.
    ComponentResult DrawFrame(int index);
    void End();

    ComponentInstance Effect() const { return effect_; }

private:
    struct Source {
        DecompressSourceRecord record{};
        SourceFrameQueue queue{};
        SourceFrameEntry entry{};
        std::vector<uint8_t> pixels;       // the queued picture
        ImageFormatHandle description = nullptr;
        std::vector<uint8_t> converted;    // the picture in the form asked for
        ImageFormatHandle convertedDescription = nullptr;
        int width = 0, height = 0;
    };
    static OSErr DeliverSource(uintptr_t refcon, uint32_t, ImageFormatHandle wanted, uint32_t, uint32_t, uint32_t,
                               uint32_t, uint32_t);
    ComponentResult QueuePicture(Source* source, OSType name, const TransitionPicture& picture);

    ComponentInstance effect_ = ComponentInstance::None;
    TimeBase timeBase_ = TimeBase::None;
    Source sources_[2];
    std::vector<uint8_t> description_;
    ImageFormatHandle imageDescription_ = nullptr;
    DecompressRequestRecord request_{};
    CodecCapabilityRecord capabilities_{};
    TransformMatrix matrix_{};
    FrameClockRecord clock_{};
    int frames_ = 0;
    bool prepared_ = false;
    uint32_t sequence_ = 0;
};

}  // namespace host
