// The loops of 16-bit frames: into the 16-bit and 32-bit formats plain,
// masked and doubled, and into 8 bits plain, masked, doubled and dithered.
#include "codecs/raster/animation/animation_drawers.h"

namespace {

constexpr auto kLoops = rle_drawers::DirectSourceLoops<RleSource::Rgb16, rle_pixels::Source16, true>();

}  // namespace

std::span<const RleLoop> Rle16Loops() { return kLoops; }
