// The loops of 1-, 2-, 4- and 8-bit frames, the loop lookup and the helpers
// the drawers share.
#include <array>

#include "codecs/raster/animation/animation_drawers.h"

namespace rle_pixels {

// The result points into the block behind the handle, past its first 12 bytes, so it holds only
// while that block is neither moved nor freed. A missing handle, an empty one and a block too
// short for all the entries give null alike.
const uint8_t* TranslationEntries(const RleInstance& instance, uint32_t entries) {
    Handle table = instance.translation;
    if (table == nullptr || *table == nullptr) return nullptr;
    // At four bytes an entry, a table of 256 would need 12 + 1024 = 1036 bytes; one byte less and
    // the whole table is refused.
    if (static_cast<uint32_t>(HandleGetSize(table)) < 12 + entries * 4) return nullptr;
    return *table + 12;
}

Dest8::Dest8(const RleInstance& instance) : entries(TranslationEntries(instance, kInverseTableEntries)) {}

}  // namespace rle_pixels

namespace rle_drawers {

// The mask runs are read in place as 16-bit words, so the rows depend on the handle's block
// staying where it is. No runs give rows over zero words.
MaskRows InstanceMaskRows(const RleInstance& instance) {
    Handle runs = instance.maskRuns;
    if (runs == nullptr || *runs == nullptr) return MaskRows(nullptr, 0, 0);
    // The size is in bytes; an odd last byte is dropped, so 7 bytes count as 3 words.
    const size_t words = static_cast<size_t>(HandleGetSize(runs)) / 2;
    return MaskRows(reinterpret_cast<const uint16_t*>(*runs), words,
                    uint32_t{instance.currentLine} + instance.startLine);
}

}  // namespace rle_drawers

namespace {

using namespace rle_drawers;
using S = RleSource;
using D = RleDestination;
using V = RleVariant;

// Words1 and Copy are listed under Any alone, and the lookup compares exactly, so a caller must
// ask for them with Any and not with the real destination. Index8 into Index8 is found as
// Translated, not as Plain.
constexpr RleLoop kUnitLoops[] = {
    {S::Words1, D::Any, V::Plain, &RunLoop<CopyDrawer<2>, true>, false},
    {S::Copy, D::Any, V::Plain, &RunLoop<CopyDrawer<4>>, false},
    {S::Index8, D::Index8, V::Translated, &RunLoop<TranslatedDrawer>, false},
    {S::Index8, D::Rgb555BigEndian, V::Plain, &RunLoop<IndexDrawer<Dest555BigEndian>>, false},
    {S::Index8, D::Rgb555LittleEndian, V::Plain, &RunLoop<IndexDrawer<Dest555LittleEndian>>, false},
    {S::Index8, D::Rgb565LittleEndian, V::Plain, &RunLoop<IndexDrawer<Dest565LittleEndian>>, false},
    {S::Index8, D::Argb, V::Plain, &RunLoop<IndexDrawer<DestArgb>>, false},
    {S::Index8, D::Bgra, V::Plain, &RunLoop<IndexDrawer<DestBgra>>, false},
    {S::Index8, D::Abgr, V::Plain, &RunLoop<IndexDrawer<DestAbgr>>, false},
    {S::Index8, D::Rgba, V::Plain, &RunLoop<IndexDrawer<DestRgba>>, false},
};

// Drawer only supplies the unit size and the line limit; none is constructed and no pixel is
// written. Words has to match the flag given to RunLoop for the same data, since it decides how
// the control codes are read.
template <class Drawer, bool Words = false>
void SkipWith(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable) {
    rle_walk::SkipDrawer<Drawer::kUnitBytes> skip{Drawer::LimitFor(*instance)};
    if constexpr (Words) {
        rle_walk::WalkWordLines(skip, instance->lineCount, cursor, bytesAvailable);
    } else {
        rle_walk::WalkByteLines(skip, instance->lineCount, cursor, bytesAvailable);
    }
}

}  // namespace

std::span<const RleLoop> RleWordAndCopyLoops() { return kUnitLoops; }

// All three keys must match, and Any is no wildcard. The result points into a constant table, so
// it stays valid for the whole run and is not to be freed.
const RleLoop* RleFindLoop(RleSource source, RleDestination destination, RleVariant variant) {
    const std::array<std::span<const RleLoop>, 4> families = {RleWordAndCopyLoops(), Rle16Loops(), Rle24Loops(),
                                                              Rle32Loops()};
    for (std::span<const RleLoop> family : families) {
        for (const RleLoop& loop : family) {
            if (loop.source == source && loop.destination == destination && loop.variant == variant) return &loop;
        }
    }
    return nullptr;
}

RleDestination RleDestinationOf(PixelFormat format) {
    switch (format) {
        case 8: return RleDestination::Index8;
        case 16: return RleDestination::Rgb555BigEndian;
        case kPixelFormatL555: return RleDestination::Rgb555LittleEndian;
        case kPixelFormatL565: return RleDestination::Rgb565LittleEndian;
        case 32: return RleDestination::Argb;
        case kPixelFormatBGRA: return RleDestination::Bgra;
        case kPixelFormatABGR: return RleDestination::Abgr;
        case kPixelFormatRGBA: return RleDestination::Rgba;
        // A format not listed is no error here: the copy loops can still be found with Any, while
        // the Index8 source has no entry under it and its lookup gives null.
        default: return RleDestination::Any;
    }
}

// DestArgb merely completes the drawer type, here and in the walkers below.
void RleSkipLines2(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable) {
    SkipWith<PlainDrawer<rle_pixels::Source16, rle_pixels::DestArgb>>(instance, cursor, bytesAvailable);
}
void RleSkipLines3(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable) {
    SkipWith<PlainDrawer<rle_pixels::Source24, rle_pixels::DestArgb>>(instance, cursor, bytesAvailable);
}
void RleSkipLines4(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable) {
    // 8-bit frames count units, 32-bit frames pixels.
    if (instance->depth == 32) {
        SkipWith<PlainDrawer<rle_pixels::Source32, rle_pixels::DestArgb>>(instance, cursor, bytesAvailable);
    } else {
        // Every depth but 32 comes here, with the limit taken from the same drawer that the Copy
        // loop uses.
        SkipWith<CopyDrawer<4>>(instance, cursor, bytesAvailable);
    }
}
void RleSkipLines1(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable) {
    SkipWith<CopyDrawer<2>, true>(instance, cursor, bytesAvailable);
}
