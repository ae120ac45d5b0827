// The loops of 16-bit frames: into the 16-bit and 32-bit formats plain,
// masked and doubled, and into 8 bits plain, masked, doubled and dithered.
#include "codecs/raster/animation/animation_drawers.h"

namespace {

using namespace rle_drawers;
using S = RleSource;
using D = RleDestination;
using V = RleVariant;
using Src = rle_pixels::Source16;

template <D Destination, class Dst>
constexpr std::array<RleLoop, 3> DirectFamily() {
    return {{{S::Rgb16, Destination, V::Plain, &RunLoop<PlainDrawer<Src, Dst>>, false},
             {S::Rgb16, Destination, V::Masked, &RunLoop<MaskedDrawer<Src, Dst>>, false},
             {S::Rgb16, Destination, V::Doubled, &RunLoop<DoubledDrawer<Src, Dst>>, true}}};
}

constexpr auto k555 = DirectFamily<D::Rgb555BigEndian, Dest555BigEndian>();
constexpr auto kL555 = DirectFamily<D::Rgb555LittleEndian, Dest555LittleEndian>();
constexpr auto kL565 = DirectFamily<D::Rgb565LittleEndian, Dest565LittleEndian>();
constexpr auto kArgb = DirectFamily<D::Argb, DestArgb>();
constexpr auto kBgra = DirectFamily<D::Bgra, DestBgra>();
constexpr auto kAbgr = DirectFamily<D::Abgr, DestAbgr>();
constexpr auto kRgba = DirectFamily<D::Rgba, DestRgba>();

constexpr RleLoop kLoops[] = {
    k555[0], k555[1], k555[2], kL555[0], kL555[1], kL555[2], kL565[0], kL565[1], kL565[2],
    kArgb[0], kArgb[1], kArgb[2], kBgra[0], kBgra[1], kBgra[2], kAbgr[0], kAbgr[1], kAbgr[2],
    kRgba[0], kRgba[1], kRgba[2],
    {S::Rgb16, D::Index8, V::Plain, &RunLoop<Plain8Drawer<Src>>, false},
    {S::Rgb16, D::Index8, V::Masked, &RunLoop<Masked8Drawer<Src>>, false},
    {S::Rgb16, D::Index8, V::Doubled, &RunLoop<Doubled8Drawer<Src>>, true},
    {S::Rgb16, D::Index8, V::Dithered, &RunLoop<DitheredDrawer<Src>>, false},
    {S::Rgb16, D::Index8, V::MaskedDithered, &RunLoop<MaskedDitheredDrawer<Src>>, false},
    {S::Rgb16, D::Index8, V::DoubledDithered, &RunLoop<DoubledDitheredDrawer<Src>>, true},
};

}  // namespace

std::span<const RleLoop> Rle16Loops() { return kLoops; }
