// The loops of 24-bit frames: into the 16-bit and 32-bit formats plain and
// doubled, and into 8 bits plain, doubled and dithered.
#include "codecs/raster/animation/animation_drawers.h"

namespace {

constexpr auto kLoops = rle_drawers::DirectSourceLoops<RleSource::Rgb24, rle_pixels::Source24, false>();

}  // namespace

std::span<const RleLoop> Rle24Loops() { return kLoops; }
