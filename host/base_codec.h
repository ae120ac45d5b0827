// The base image decompressor 'imdc'/'base' of the stand-in framework.
//
// A band codec opens it as its delegate and makes itself its target; the
// codec forwards the prepare-decompress (5) and decompress (6) requests to
// it, and the base drives the codec through the band requests 0x200-0x206:
// it negotiates the destination format, splits the frame's lines into
// bands, fills each band's record, and draws through a padded or 1x scratch
// pixel map when the codec needs one (see base_codec.cpp for the rules).
//
// These are its settings for tests and tools, and its registration.
#pragma once

#include "platform/image_codec.h"

namespace host {

inline constexpr OSType kBaseCodecType = FourCharCode("imdc");
inline constexpr OSType kBaseCodecSubType = FourCharCode("base");
inline constexpr uint32_t kBaseCodecVersion = 0x00030001;

// Capability flag 0x1: the codec draws the exact 2x scale itself.
//
// When a request asks for the exact 2x scale, the base offers it: it sets
// the flag in the capability record before it sends prepare bands, but only
// to a codec whose codec information (request 0) carries
// kCodecInfoDrawsDoubled in its first flag word, since a codec that never
// touches the flag would otherwise keep an offer it cannot honour. What the
// record holds after prepare bands decides: set, the codec gets the request
// as it is and draws 2x; clear (the codec was not offered it, or cleared it,
// as a codec does when it asks for other pixels than the destination's), the
// codec draws 1x into a scratch map and the base doubles every pixel into the
// destination. A codec may also set the flag itself without being offered.
inline constexpr uint32_t kCapabilityCodecDrawsExact2x = 0x1;

// Capability flag 0x80: the codec clips its own 1x drawing to the mask
// bitmap it is given. Without it, or when the frame is drawn at 2x, the base
// keeps the mask bitmap from the codec, lets it draw into a scratch map and
// copies only the pixels whose mask bit is 1. A mask region that is a plain
// rectangle is always clipped by the base as well (the codec may also clip
// to it); a region of another shape is refused with
// ErrCodecUnsupportedDestination, since only its bounding box is known here.
inline constexpr uint32_t kCapabilityCodecClipsToMask = 0x80;

// The bit of a codec information record's first flag word (+40) by which
// the codec says that it has its own exact-2x drawing.
inline constexpr uint32_t kCodecInfoDrawsDoubled = 0x1;

// Change flags that say what changed since the last frame. The base passes
// them only with a frame's first band; every other bit of the caller's
// change flags goes with every band.
inline constexpr uint32_t kChangeWhatChangedBits = 0xB7C;

// 0: every frame is one band when the codec allows it (the band minimum and
// step permitting). A positive number forces bands of at most that many
// lines, rounded down to a height the codec allows (band minimum plus a
// multiple of the band step, never below the minimum); the last band of a
// frame takes the lines that remain. Applies to every base instance.
void SetBaseCodecBandHeight(int lines);
int BaseCodecBandHeight();

// Forces a band height for the life of the scope and restores the old one.
class BaseCodecBandHeightScope {
public:
    explicit BaseCodecBandHeightScope(int lines) : previous_(BaseCodecBandHeight()) {
        SetBaseCodecBandHeight(lines);
    }
    ~BaseCodecBandHeightScope() { SetBaseCodecBandHeight(previous_); }
    BaseCodecBandHeightScope(const BaseCodecBandHeightScope&) = delete;
    BaseCodecBandHeightScope& operator=(const BaseCodecBandHeightScope&) = delete;

private:
    int previous_;
};

// Registers 'imdc'/'base' with the component registry; a second call does
// nothing while the first registration stands.
void RegisterBaseCodec();

}  // namespace host
