// Colour translation tables, inverse tables and colour values, all for the
// current destination.
//
// Nearest colour: the smallest squared distance between 16-bit components
// (red, green and blue weighted alike); on a tie the source's own index when
// it is among the tied ones (so that a table translated into itself is the
// identity even when it holds a colour twice), else the lowest index.
//
// Inverse tables (direct colour into an indexed destination): entry k stands
// for the colour whose 5-bit red, 5-bit green and 4-bit blue are the fields
// of k, each widened by repeating its bits (the value a 5-5-5 pixel stands
// for). Its four bytes are dither candidates chosen by carrying the error:
// candidate 0 is the nearest colour c0; candidate n is the colour nearest to
// the target plus the summed error (target - cj) of candidates 0 .. n-1
// (a point that may lie outside the 0..65535 cube). So the candidates average
// to the target as closely as the table allows, byte 0 alone is the plain
// nearest index, and any
// pattern that uses each of the four bytes once in four pixels (the 4 x 4
// Latin square of the run-length loops, the 2 x 2 pattern of the gradient
// filler) reproduces the colour on average. Where a colour lies halfway
// between two table colours the candidates alternate, c0 c1 c0 c1.
#include <algorithm>
#include <array>

#include "host/imaging_internal.h"
#include "platform/memory.h"

namespace host::imaging {

uint32_t NearestIndex(const Palette& palette, size_t limit, int32_t r, int32_t g, int32_t b,
                      int64_t preferred) {
    const size_t n = std::min(limit, palette.size());
    uint32_t best = 0;
    uint64_t bestDistance = UINT64_MAX;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t d = ColorDistance(palette[i], r, g, b);
        if (d < bestDistance || (d == bestDistance && int64_t(i) == preferred)) {
            best = uint32_t(i);
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace host::imaging

using namespace host::imaging;

namespace {

// The target plus the carried error may lie outside the colour cube (a
// colour at full blue whose candidates fell short must look beyond full blue
// for the next one); it is only kept within a cube's width of it.
int32_t Bounded(int64_t v) { return int32_t(std::clamp<int64_t>(v, -65535, 2 * 65535)); }

uint32_t Rgb555(const RGBColorRecord& c) {
    return (uint32_t(c.red >> 11) << 10) | (uint32_t(c.green >> 11) << 5) | uint32_t(c.blue >> 11);
}

uint32_t Rgb32(const RGBColorRecord& c) {
    return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | uint32_t(c.blue >> 8);
}

// Entry i: the destination pixel of source index i.
std::vector<uint32_t> PerIndexEntries(const Palette& source, const DestinationView& dest,
                                      uint32_t* flags) {
    std::vector<uint32_t> entries(kTranslationEntriesPerIndex);
    *flags = dest.kind == DestinationKind::Indexed ? 0 : kTranslationNeeded;
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool present = i < source.size();
        switch (dest.kind) {
            case DestinationKind::Indexed: {
                uint32_t index = i < dest.paletteLimit ? uint32_t(i) : 0;
                if (present) {
                    const RGBColorRecord& c = source[i];
                    index = NearestIndex(dest.palette, dest.paletteLimit, c.red, c.green, c.blue,
                                         int64_t(i));
                    if (index != i) *flags |= kTranslationNeeded;
                }
                entries[i] = index * 0x01010101u;
                break;
            }
            case DestinationKind::Rgb555: {
                const uint32_t v = present ? Rgb555(source[i]) : 0;
                entries[i] = v | (v << 16);
                break;
            }
            case DestinationKind::Rgb32:
                entries[i] = present ? Rgb32(source[i]) : 0;
                break;
        }
    }
    return entries;
}

RGBColorRecord KeyColor(uint32_t key) {
    const uint32_t r5 = (key >> 9) & 31, g5 = (key >> 4) & 31, b4 = key & 15;
    return {uint16_t((r5 * 65535 + 15) / 31), uint16_t((g5 * 65535 + 15) / 31), uint16_t(b4 * 0x1111)};
}

uint32_t DitherCandidates(const Palette& palette, size_t limit, const RGBColorRecord& target) {
    if (std::min(limit, palette.size()) == 0) return 0;
    int64_t errorRed = 0, errorGreen = 0, errorBlue = 0;
    std::array<uint8_t, 4> candidates{};
    for (uint8_t& candidate : candidates) {
        const uint32_t index = NearestIndex(palette, limit, Bounded(target.red + errorRed),
                                            Bounded(target.green + errorGreen),
                                            Bounded(target.blue + errorBlue));
        candidate = uint8_t(index);
        errorRed += int64_t(target.red) - palette[index].red;
        errorGreen += int64_t(target.green) - palette[index].green;
        errorBlue += int64_t(target.blue) - palette[index].blue;
    }
    uint32_t entry;
    std::memcpy(&entry, candidates.data(), sizeof entry);   // byte k in memory = candidate k
    return entry;
}

// The last inverse table built, kept because codecs rebuild theirs for the
// same destination at every new sequence.
struct InverseCache {
    Palette palette;
    size_t limit = 0;
    std::vector<uint32_t> entries;
};

bool SamePalette(const Palette& a, const Palette& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RGBColorRecord& x, const RGBColorRecord& y) {
        return x.red == y.red && x.green == y.green && x.blue == y.blue;
    });
}

const std::vector<uint32_t>& InverseEntries(const DestinationView& dest) {
    static InverseCache cache;
    const size_t limit = std::min(dest.paletteLimit, dest.palette.size());
    const Palette used(dest.palette.begin(), dest.palette.begin() + ptrdiff_t(limit));
    if (cache.entries.empty() || cache.limit != limit || !SamePalette(cache.palette, used)) {
        cache.palette = used;
        cache.limit = limit;
        cache.entries.assign(kInverseTableEntries, 0);
        for (uint32_t key = 0; key < uint32_t(kInverseTableEntries); ++key) {
            cache.entries[key] = DitherCandidates(used, limit, KeyColor(key));
        }
    }
    return cache.entries;
}

// Fails a make: the caller's old table no longer describes the destination.
OSErr FailMake(Handle* translation, OSErr err) {
    if (*translation != nullptr) {
        HandleFree(*translation);
        *translation = nullptr;
    }
    return err;
}

}  // namespace

OSErr ColorTranslationTableMake(Handle sourceTable, uint32_t /*reserved1*/, Handle* translation,
                                uint32_t /*reserved2*/, uint32_t* outFlags) {
    if (outFlags != nullptr) *outFlags = 0;
    if (translation == nullptr) return ErrBadParameter;
    Size oldSize = 0;
    if (*translation != nullptr) {
        oldSize = HandleGetSize(*translation);
        if (MemLastError() != noErr) return MemLastError();   // not a handle of ours: left alone
    }
    const DestinationView dest = ViewCurrentDestination();
    if (dest.tableMalformed) return FailMake(translation, ErrBadParameter);
    std::vector<uint32_t> perIndex;
    const std::vector<uint32_t>* entries = &perIndex;
    uint32_t flags = 0;
    if (sourceTable != nullptr) {
        ColorTableContents source;
        if (!ReadColorTable(sourceTable, &source)) return FailMake(translation, ErrBadParameter);
        perIndex = PerIndexEntries(source.colors, dest, &flags);
    } else {
        if (dest.kind != DestinationKind::Indexed) return FailMake(translation, ErrBadParameter);
        entries = &InverseEntries(dest);
    }
    const Size needed = Size(kTranslationTableHeaderSize + entries->size() * 4);
    Handle h = *translation;
    if (h == nullptr) {
        h = HandleAlloc(needed);
        if (h == nullptr) return MemLastError();
    } else if (oldSize != needed || *h == nullptr) {
        HandleSetSize(h, needed);
        if (MemLastError() != noErr) return FailMake(translation, MemLastError());
    }
    uint8_t* bytes = *h;
    StoreNative32(bytes, dest.format);
    StoreNative32(bytes + 4, dest.kind == DestinationKind::Indexed ? dest.tableSeed : 0);
    StoreNative32(bytes + 8, uint32_t(entries->size()));
    std::memcpy(bytes + kTranslationTableHeaderSize, entries->data(), entries->size() * 4);
    *translation = h;
    if (outFlags != nullptr) *outFlags = flags;
    return noErr;
}

OSErr ColorTranslationTableLock(Handle translation, int16_t lock) {
    if (translation == nullptr) return ErrBadParameter;
    if (lock != 0) {
        HandleLock(translation);
    } else {
        HandleUnlock(translation);
    }
    return MemLastError();
}

void ColorTranslationTableFree(Handle translation) {
    if (translation != nullptr) HandleFree(translation);
}

uint32_t ColorToIndex(const RGBColorRecord* color) {
    if (color == nullptr) return 0;
    const DestinationView dest = ViewCurrentDestination();
    switch (dest.kind) {
        case DestinationKind::Indexed:
            return NearestIndex(dest.palette, dest.paletteLimit, color->red, color->green, color->blue);
        case DestinationKind::Rgb555:
            return Rgb555(*color);
        case DestinationKind::Rgb32:
            break;
    }
    return Rgb32(*color);
}
