// The loops of 32-bit frames: into the four 32-bit formats plain and doubled,
// and the alpha transfer modes (0x100 also into the 16-bit formats).
#include "codecs/raster/animation/animation_drawers.h"

namespace {

using namespace rle_drawers;
using S = RleSource;
using D = RleDestination;
using V = RleVariant;
using Src = rle_pixels::Source32;

// Destination is the key that RleFindLoop compares and Dst the type that puts the pixels in
// memory. Nothing ties the two together: a mismatched pair would still compile, and the lookup
// would then hand out a loop that draws in another channel order.
template <D Destination, class Dst>
constexpr std::array<RleLoop, 5> FourByteFamily() {
    return {{{S::Argb32, Destination, V::Plain, &RunLoop<PlainDrawer<Src, Dst>>, false},
             {S::Argb32, Destination, V::Doubled, &RunLoop<DoubledDrawer<Src, Dst>>, true},
             {S::Argb32, Destination, V::Alpha, &RunLoop<AlphaDrawer<kTransferAlpha, Dst>>, false},
             {S::Argb32, Destination, V::AlphaPremultipliedWhite,
              &RunLoop<AlphaDrawer<kTransferAlphaPremultipliedWhite, Dst>>, false},
             {S::Argb32, Destination, V::AlphaPremultipliedBlack,
              &RunLoop<AlphaDrawer<kTransferAlphaPremultipliedBlack, Dst>>, false}}};
}

constexpr auto kArgb = FourByteFamily<D::Argb, DestArgb>();
constexpr auto kBgra = FourByteFamily<D::Bgra, DestBgra>();
constexpr auto kAbgr = FourByteFamily<D::Abgr, DestAbgr>();
constexpr auto kRgba = FourByteFamily<D::Rgba, DestRgba>();

// The array takes its length from this list, and RleFindLoop sees nothing else of the families, so
// an entry added to FourByteFamily has to be named here for each of the four formats. The 16-bit
// destinations have V::Alpha alone: a lookup of Argb32 into Rgb565LittleEndian with Plain gives
// null.
constexpr RleLoop kLoops[] = {
    kArgb[0], kArgb[1], kArgb[2], kArgb[3], kArgb[4], kBgra[0], kBgra[1], kBgra[2], kBgra[3], kBgra[4],
    kAbgr[0], kAbgr[1], kAbgr[2], kAbgr[3], kAbgr[4], kRgba[0], kRgba[1], kRgba[2], kRgba[3], kRgba[4],
    {S::Argb32, D::Rgb555BigEndian, V::Alpha, &RunLoop<AlphaDrawer<kTransferAlpha, Dest555BigEndian>>, false},
    {S::Argb32, D::Rgb555LittleEndian, V::Alpha, &RunLoop<AlphaDrawer<kTransferAlpha, Dest555LittleEndian>>, false},
    {S::Argb32, D::Rgb565LittleEndian, V::Alpha, &RunLoop<AlphaDrawer<kTransferAlpha, Dest565LittleEndian>>, false},
};

}  // namespace

std::span<const RleLoop> Rle32Loops() { return kLoops; }
