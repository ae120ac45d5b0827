// The span fillers: one per destination format and kind of colour (solid,
// solid through the colour transform, gradient), with and without
// anti-aliasing, chosen once per path so that the pixel loops test nothing.
//
// Direct formats (16 and 32 bits) are filled pixel by pixel over the span's
// columns; indexed ones (1 to 8 bits) word by word under the span's masks,
// each byte written only where its mask has bits, so that no byte outside
// the span is ever touched.
#include <algorithm>
#include <cstring>

#include "codecs/vector/curve_span.h"
#include "common/byte_order.h"
#include "common/pixel_packing.h"
#include "platform/image_codec.h"

namespace {

// Coverage is a Fixed from 0 to 1.0; at this value or above the source replaces the destination
// and no blending is done.
constexpr Fixed kFullCoverage = 0x10000;

// ---- Pixel layouts ----
// 32-bit formats exchange A, R, G, B words (alpha in the top byte).
struct Layout32 {
    static constexpr int kBytes = 4;
    // Selects at compile time between whole 32-bit words and 16-bit pixels in Blend and in the
    // colour sources.
    static constexpr bool kWide = true;
};
// Each 32-bit layout loads to the same word order, so blending, colour sources and transfers need
// not know the order in memory.
struct LayoutARGB : Layout32 {   // 32: bytes A, R, G, B
    static uint32_t Load(const uint8_t* p) { return LoadBigEndian32(p); }
    static void Store(uint8_t* p, uint32_t v) { StoreBigEndian32(p, v); }
};
struct LayoutBGRA : Layout32 {   // bytes B, G, R, A
    static uint32_t Load(const uint8_t* p) { return LoadLittleEndian32(p); }
    static void Store(uint8_t* p, uint32_t v) { StoreLittleEndian32(p, v); }
};
struct LayoutABGR : Layout32 {   // bytes A, B, G, R
    // The bytes 80 10 20 30 load as 0x80302010: alpha stays on top, while red comes from the last
    // byte and blue from the second. Store must undo exactly this.
    static uint32_t Load(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[3]} << 16 | uint32_t{p[2]} << 8 | p[1]; }
    static void Store(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v >> 24); p[1] = uint8_t(v); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v >> 16);
    }
};
struct LayoutRGBA : Layout32 {   // bytes R, G, B, A
    static uint32_t Load(const uint8_t* p) { return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }
    static void Store(uint8_t* p, uint32_t v) {
        // The word 0x80302010 is stored as the bytes 30 20 10 80.
        p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); p[3] = uint8_t(v >> 24);
    }
};
// 16-bit formats exchange 1-5-5-5 values.
struct Layout16 {
    static constexpr int kBytes = 2;
    static constexpr bool kWide = false;
};
struct Layout555BE : Layout16 {   // 16: big-endian 1-5-5-5
    static uint32_t Load(const uint8_t* p) { return LoadBigEndian16(p); }
    static void Store(uint8_t* p, uint32_t v) { StoreBigEndian16(p, uint16_t(v)); }
};
struct Layout555LE : Layout16 {   // 'L555'
    static uint32_t Load(const uint8_t* p) { return LoadLittleEndian16(p); }
    static void Store(uint8_t* p, uint32_t v) { StoreLittleEndian16(p, uint16_t(v)); }
};
struct Layout565LE : Layout16 {   // 'L565': green's lowest bit dropped going in, repeated coming out
    static uint32_t Load(const uint8_t* p) { return Narrow565To555(LoadLittleEndian16(p)); }
    static void Store(uint8_t* p, uint32_t v) { StoreLittleEndian16(p, Widen555To565(v)); }
};

template <class L>
uint32_t Blend(Fixed coverage, uint32_t destination, uint32_t source) {
    if constexpr (L::kWide) {
        return CurveBlend32(coverage, destination, source);
    } else {
        // CurveBlend555 works on one half of a word, so the pixel is moved to the upper half,
        // blended there and moved back.
        return CurveBlend555(0xFFFF0000u, coverage, destination << 16, source << 16) >> 16;
    }
}

// ---- Colour sources ----
struct SolidColor {
    // Lets Put skip the load at full coverage, and lets FillDirect prepare one pixel pattern for
    // the whole span.
    static constexpr bool kReadsDestination = false;
    template <class L>
    static uint32_t At(SpanContext* c, int32_t, uint32_t) { return L::kWide ? c->color : (c->color & 0xFFFF); }
};
struct TransferColor {
    static constexpr bool kReadsDestination = true;
    template <class L>
    static uint32_t At(SpanContext* c, int32_t, uint32_t destination) {
        if constexpr (L::kWide) {
            return CurveTransferCache(c, c->color, destination);
        } else {
            // For 16 bits the transfer works on two pixels per word. The destination is doubled to
            // fill both halves, and only the lower result is kept.
            return CurveTransferCache(c, c->color, destination << 16 | destination) & 0xFFFF;
        }
    }
};
struct GradientColor {
    // Fixed at compile time, so the destination is loaded even when the gradient has no colour
    // transform to apply.
    static constexpr bool kReadsDestination = true;
    template <class L>
    static uint32_t At(SpanContext* c, int32_t x, uint32_t destination) {
        const uint32_t g = CurveGradientNextPixel(c, x);
        if (c->colorTransform == nullptr) return g;
        if constexpr (L::kWide) {
            return CurveTransferCache(c, g, destination);
        } else {
            return CurveTransferCache(c, g << 16 | g, destination << 16 | destination) & 0xFFFF;
        }
    }
};

// Writes one pixel. Columns outside the clip are left before any colour is asked for, which lets
// the anti-aliasing ramps run past the clip without touching memory there.
template <class L, class S>
inline void Put(SpanContext* c, int32_t x, Fixed coverage) {
    if (x < c->clipLeft || x >= c->clipRight) return;
    uint8_t* p = c->rowAddress + static_cast<ptrdiff_t>(x) * L::kBytes;
    // The zero stands in only where neither the source nor the blend reads the destination.
    const uint32_t d = (S::kReadsDestination || coverage < kFullCoverage) ? L::Load(p) : 0;
    const uint32_t s = S::template At<L>(c, x, d);
    L::Store(p, coverage >= kFullCoverage ? s : Blend<L>(coverage, d, s));
}

// Direct formats: the span's columns, with the ramps when anti-aliased.
template <class L, class S, bool AA>
void FillDirect(SpanContext* c, int) {
    const int32_t x0 = c->spanLeft, x1 = c->spanRight;
    if constexpr (!AA) {
        if constexpr (!S::kReadsDestination) {
            uint8_t pattern[4];
            // The colour is put into the destination's byte order once and then copied. This loop
            // does not test the clip, so the span must already lie within it.
            L::Store(pattern, S::template At<L>(c, x0, 0));
            uint8_t* p = c->rowAddress + static_cast<ptrdiff_t>(x0) * L::kBytes;
            for (int32_t x = x0; x < x1; ++x, p += L::kBytes) std::memcpy(p, pattern, L::kBytes);
        } else {
            for (int32_t x = x0; x < x1; ++x) Put<L, S>(c, x, kFullCoverage);
        }
        return;
    }
    if (c->leftSpread >= 0) {
        const int32_t n = c->leftSpread + 1;
        // The left ramp rises over n pixels and ends on x0. With leftSpread 3 and coverage 1.0, n
        // is 4 and the step 0.25: the three pixels before x0 get 0.25, 0.5 and 0.75, and x0 itself
        // gets 1.0.
        const Fixed step = CurveFixDiv(c->leftCoverage, CurveWrapShl(n, 16));   // coverage / n
        for (int32_t k = 1; k < n; ++k) Put<L, S>(c, x0 - n + k, static_cast<Fixed>(int64_t{k} * step));
        Put<L, S>(c, x0, std::min(c->leftCoverage, kFullCoverage));
    } else {
        // A negative spread means there is no ramp on this side, so the first pixel is full.
        Put<L, S>(c, x0, kFullCoverage);
    }
    for (int32_t x = x0 + 1; x < x1; ++x) Put<L, S>(c, x, kFullCoverage);
    if (c->rightSpread > 0) {
        const int32_t m = c->rightSpread;
        // The right ramp starts on x1, the first column after the span, and falls from there. With
        // coverage 0.5 and a spread of 2, x1 gets 0.5 and the next pixel 0.25.
        const Fixed step = CurveFixDiv(c->rightCoverage, CurveWrapShl(m, 16));
        for (int32_t i = 0; i < m; ++i) {
            const int64_t coverage = int64_t{c->rightCoverage} - int64_t{i} * step;
            // Rounding in the step can bring the ramp to zero early; the pixels after that would
            // only get less.
            if (coverage <= 0) break;
            Put<L, S>(c, x1 + i, static_cast<Fixed>(std::min<int64_t>(coverage, kFullCoverage)));
        }
    }
}

// ---- Indexed formats ----

inline void WriteMasked(uint8_t* word, uint32_t color, uint32_t mask) {
    for (int i = 0; i < 4; ++i) {
        // Byte 0 takes the top 8 bits, so the masks and colours read from left to right as the
        // pixels do in memory.
        const uint8_t m = static_cast<uint8_t>(mask >> (24 - 8 * i));
        if (m == 0) continue;
        const uint8_t v = static_cast<uint8_t>(color >> (24 - 8 * i));
        // Bits outside the mask keep their value: 0xCD under mask 0xF0 with colour 0xAB becomes
        // 0xAD.
        word[i] = static_cast<uint8_t>((word[i] & ~m) | (v & m));
    }
}

// The colour word of the gradient for the word holding column x0 onwards.
uint32_t GradientWord(SpanContext* c, uint32_t wordIndex) {
    const uint32_t size = c->pixelSize;
    // With 4 pixels per word, word 3 starts at column 12. Columns before the span's start may be
    // computed as well; the mask hides them.
    const int32_t first = static_cast<int32_t>(wordIndex * c->pixelsPerWord);
    uint32_t word = 0;
    for (uint32_t k = 0; k < c->pixelsPerWord; ++k) {
        const uint32_t pixel = CurveGradientNextPixel(c, first + static_cast<int32_t>(k)) & ((1u << size) - 1);
        // Earlier pixels are pushed upward, so the leftmost column ends in the top bits, where
        // WriteMasked expects it.
        word = (word << size) | pixel;
    }
    return word;
}

template <bool Gradient>
void FillMaskedWords(SpanContext* c, int) {
    uint8_t* w = c->wordAddress;
    uint32_t index = c->firstWordIndex;
    // A solid fill uses the same word everywhere, so color must already repeat the pixel over all
    // 32 bits.
    auto colorFor = [&](uint32_t wordIndex) { return Gradient ? GradientWord(c, wordIndex) : c->color; };
    WriteMasked(w, colorFor(index), c->firstMask);
    // middleWords is one less than the number of full words: 2 fills three words, and -1 fills
    // none and leaves w on the first word.
    for (int32_t i = 0; i < c->middleWords + 1; ++i) {
        w += 4;
        ++index;
        WriteMasked(w, colorFor(index), 0xFFFFFFFFu);
    }
    // A zero last mask means the span ends with the previous word, so the word after it is not
    // visited.
    if (c->lastMask != 0) WriteMasked(w + 4, colorFor(index + 1), c->lastMask);
}

void CurveFillMasked(SpanContext* c, int unused) { FillMaskedWords<false>(c, unused); }
// Transform fillers below 16 bits take the colour unchanged (the transfer
// cache returns it), so the solid member serves them.
void CurveFillMaskedEach(SpanContext* c, int unused) {
    // One entry serves gradients and solid colours, so it relies on CurveSelectSpanFiller clearing
    // rampStart for every fill without a gradient.
    if (c->rampStart != nullptr) {
        FillMaskedWords<true>(c, unused);
    } else {
        FillMaskedWords<false>(c, unused);
    }
}

// 8-bit anti-aliasing: the span's first pixel and the pixel after its last.
void CurveFill8AA(SpanContext* c, int) {
    const int32_t x0 = c->spanLeft, x1 = c->spanRight;
    const bool gradient = c->rampStart != nullptr;
    auto colorAt = [&](int32_t x) -> uint8_t {
        return static_cast<uint8_t>(gradient ? CurveGradientNextPixel(c, x) : c->color);
    };
    auto put = [&](int32_t x, Fixed coverage) {
        if (x < c->clipLeft || x >= c->clipRight) return;
        uint8_t* p = c->rowAddress + x;
        const uint8_t source = colorAt(x);
        // The pixel is passed as the top byte of a word. That mask makes CurveBlendIndexed read
        // byte 0 alone, so p needs no word alignment and no neighbour is read.
        const uint32_t word = CurveBlendIndexed(p, 0xFF000000u, uint32_t{source} << 24, c, coverage);
        *p = static_cast<uint8_t>(word >> 24);
    };
    // Only the two end pixels are blended and tested against the clip; the pixels between are
    // written directly, so the span must lie inside the row.
    put(x0, c->leftSpread == -1 ? kFullCoverage : std::min(c->leftCoverage, kFullCoverage));
    if (!gradient) {
        // The width test also guards the conversion to size_t: an empty span would give -1, which
        // becomes a huge length.
        if (x1 > x0 + 1) std::memset(c->rowAddress + x0 + 1, static_cast<uint8_t>(c->color), static_cast<size_t>(x1 - x0 - 1));
    } else {
        for (int32_t x = x0 + 1; x < x1; ++x) c->rowAddress[x] = colorAt(x);
    }
    if (c->rightSpread != 0) put(x1, std::min(c->rightCoverage, kFullCoverage));
}

// ---- The table ----

enum ColorKind { kSolid = 0, kTransfer = 1, kGradient = 2 };

template <class L>
struct DirectFamily {
    // Indexed by ColorKind and then by the anti-alias flag, so the rows must stay in the order of
    // that enum.
    static constexpr CurveSpanFiller kTable[3][2] = {
        {&FillDirect<L, SolidColor, false>, &FillDirect<L, SolidColor, true>},
        {&FillDirect<L, TransferColor, false>, &FillDirect<L, TransferColor, true>},
        {&FillDirect<L, GradientColor, false>, &FillDirect<L, GradientColor, true>},
    };
};

}  // namespace

// The table stores its count less one, so 255 means 256 colours and 0xFFFF means none. memcpy
// reads the field without asking for alignment; a null table counts as empty.
uint32_t CurveColorTableCount(const uint8_t* tableData) {
    if (tableData == nullptr) return 0;
    uint16_t countMinusOne;
    std::memcpy(&countMinusOne, tableData + 6, sizeof countMinusOne);
    return countMinusOne == 0xFFFF ? 0 : uint32_t{countMinusOne} + 1;
}

uint32_t CurveBlend32(Fixed coverage, uint32_t destination, uint32_t source) {
    if (coverage >= kFullCoverage) return source;
    // Turns coverage into a weight from 0 to 256, rounded: 0x8000 gives 128. Negative coverage
    // counts as zero.
    const int a = (std::max(coverage, 0) + 128) >> 8;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((destination >> shift) & 0xFF);
        const int s = static_cast<int>((source >> shift) & 0xFF);
        // The difference is signed, so darkening works too: from 200 to 100 with weight 128 gives
        // 200 - 50 = 150. All four bytes are mixed alike, alpha included.
        out |= static_cast<uint32_t>(d + (s - d) * a / 256) << shift;
    }
    return out;
}

// Blends the one 16-bit pixel of a word that halfMask points to. The upper half wins when the mask
// has bits in both, and the other half of the answer comes from source.
uint32_t CurveBlend555(uint32_t halfMask, Fixed coverage, uint32_t destination, uint32_t source) {
    if (halfMask == 0 || coverage >= kFullCoverage) return source;
    const bool upper = (halfMask & 0xFFFF0000u) != 0;
    const int shift = upper ? 16 : 0;
    const uint32_t d = (destination >> shift) & 0xFFFF;
    const uint32_t s = (source >> shift) & 0xFFFF;
    const uint32_t a = static_cast<uint32_t>((std::max(coverage, 0) + 128) >> 8);
    // The top bit is taken from the source as it is, since one bit cannot be mixed.
    uint32_t pixel = s & 0x8000;
    for (int channel = 0; channel < 15; channel += 5) {
        const uint32_t dc = (d >> channel) & 0x1F, sc = (s >> channel) & 0x1F;
        // The factor 8 and the weights, which sum to 256, are divided out by 2048. From 0 to 31
        // with weight 128 gives 15.5, cut to 15.
        pixel |= ((dc * 8 * (256 - a) + sc * 8 * a) / 2048) << channel;
    }
    return (source & ~(0xFFFFu << shift)) | (pixel << shift);
}

// Mixes two palette indices by way of their colours: both are looked up in the device table,
// mixed, and the result is turned back into an index through the inverse table. Only the first
// byte with mask bits is handled; the others come from colorWord.
uint32_t CurveBlendIndexed(const uint8_t* destinationWord, uint32_t pixelMask, uint32_t colorWord,
                           const SpanContext* context, Fixed coverage) {
    if (coverage >= kFullCoverage || pixelMask == 0) return colorWord;
    int byte = 0;
    while (byte < 3 && ((pixelMask >> (24 - 8 * byte)) & 0xFF) == 0) ++byte;
    const int shift = 24 - 8 * byte;
    const uint32_t sourceIndex = (colorWord >> shift) & 0xFF;
    const uint32_t destinationIndex = destinationWord[byte];
    const uint8_t* table = context->deviceColorTable;
    const uint8_t* inverse = context->inverseTable;
    const uint32_t count = context->deviceColorCount;
    uint32_t result;
    // An index beyond the table must not be looked up, so it takes the same path as a missing
    // table.
    if (table == nullptr || inverse == nullptr || sourceIndex >= count || destinationIndex >= count) {
        // Nothing to blend through: the nearer of the two colours.
        result = coverage >= 0x8000 ? sourceIndex : destinationIndex;
    } else {
        // Weight from 0 to 255, rounded: coverage 0.5 gives 127.5 and so 128.
        const int32_t c = (CurveFixMul(0xFF0000, std::max(coverage, 0)) + 0x8000) >> 16;
        auto channel = [&](uint32_t index, int which) {
            uint16_t v;
            // Colour entries are 8 bytes each and start at offset 8. The three 16-bit channels
            // follow the first two bytes of an entry.
            std::memcpy(&v, table + 8 + 8 * index + 2 + 2 * which, sizeof v);
            return static_cast<int32_t>(v);
        };
        int32_t mixed[3];
        for (int k = 0; k < 3; ++k) {
            // The weights sum to 255 but the shift divides by 256, so 65535 comes out as 65279.
            // That still gives the highest values, 31 and 15, in the key below.
            const int32_t v = (channel(sourceIndex, k) * c + channel(destinationIndex, k) * (255 - c)) >> 8;
            mixed[k] = std::clamp(v, 0, 65535);
        }
        // Packs the channels as 5, 5 and 4 bits into a 14-bit key. Entries are four bytes apart,
        // so the largest key, 16383, reads offset 65532.
        const uint32_t key = (uint32_t(mixed[0]) >> 11) << 9 | (uint32_t(mixed[1]) >> 11) << 4 | (uint32_t(mixed[2]) >> 12);
        result = inverse[4 * key];
    }
    return (colorWord & ~(0xFFu << shift)) | (result << shift);
}

uint32_t CurveTransferCache(SpanContext* c, uint32_t source, uint32_t destination) {
    if (c->colorTransform == nullptr || c->transfer == nullptr) return source;
    // Other depths hold palette indices, which get their source back unchanged.
    if (c->pixelSize != 16 && c->pixelSize != 32) return source;
    for (const CurveTransferCacheEntry& entry : c->transferCache) {
        // The key is source and destination only. The transform is not part of it, so the entries
        // must be cleared whenever the context gets another transform.
        if (entry.valid && entry.source == source && entry.destination == destination) return entry.result;
    }
    uint32_t result;
    if (c->pixelSize == 16) {
        // The two pixels of the word are transferred one by one and joined again, so their
        // channels cannot run into each other.
        const uint32_t low = c->transfer(c->colorTransform, source & 0xFFFF, destination & 0xFFFF, 0x0501) & 0xFFFF;
        const uint32_t high = c->transfer(c->colorTransform, source >> 16, destination >> 16, 0x0501) & 0xFFFF;
        result = high << 16 | low;
    } else {
        result = c->transfer(c->colorTransform, source, destination, 0x0801);
    }
    CurveTransferCacheEntry& slot = c->transferCache[c->transferNext];
    slot = CurveTransferCacheEntry{1, source, destination, result};
    // Slots are replaced in turn, so a full cache loses its oldest entry first.
    c->transferNext = (c->transferNext + 1) % kCurveTransferCacheEntries;
    return result;
}

namespace {

// The filler family of a destination, or -1 for a format nothing draws into.
int FamilyOf(uint32_t format, uint32_t pixelSize) {
    // The numbers 0 to 6 must match the cases in DirectFiller. A format whose pixel size disagrees
    // with the context is refused, since a filler of the wrong width would step past its pixels.
    switch (format) {
        case 16: return pixelSize == 16 ? 0 : -1;
        case kPixelFormatL555: return pixelSize == 16 ? 1 : -1;
        case kPixelFormatL565: return pixelSize == 16 ? 2 : -1;
        case 32: return pixelSize == 32 ? 3 : -1;
        case kPixelFormatBGRA: return pixelSize == 32 ? 4 : -1;
        case kPixelFormatABGR: return pixelSize == 32 ? 5 : -1;
        case kPixelFormatRGBA: return pixelSize == 32 ? 6 : -1;
        default: break;
    }
    // Formats 33 to 40 share the fillers of the depth left after subtracting 32: 36 is treated as
    // 4 bits and 40 as 8.
    const uint32_t depth = format > 32 && format <= 40 ? format - 32 : format;
    if ((depth == 1 || depth == 2 || depth == 4 || depth == 8) && depth == pixelSize) return 7;
    return -1;
}

CurveSpanFiller DirectFiller(int family, int kind, bool aa) {
    switch (family) {
        case 0: return DirectFamily<Layout555BE>::kTable[kind][aa];
        case 1: return DirectFamily<Layout555LE>::kTable[kind][aa];
        case 2: return DirectFamily<Layout565LE>::kTable[kind][aa];
        case 3: return DirectFamily<LayoutARGB>::kTable[kind][aa];
        case 4: return DirectFamily<LayoutBGRA>::kTable[kind][aa];
        case 5: return DirectFamily<LayoutABGR>::kTable[kind][aa];
        case 6: return DirectFamily<LayoutRGBA>::kTable[kind][aa];
        default: return nullptr;
    }
}

}  // namespace

// Prepares the context for one path. The row, row stride, format, pixel size and colour transform
// must be set beforehand, because the choice and the row address are derived from them.
void CurveSelectSpanFiller(uint32_t gradientType, SpanContext* c, uint32_t pixelValue, bool antiAliasRequest,
                           const uint8_t* ramp, uint32_t rampCount, float angleOrRadius, uint8_t* baseAddress) {
    const uint32_t size = c->pixelSize;
    // A request for anti-aliasing is dropped at 1, 2 and 4 bits, which have no blending filler.
    c->antiAlias = antiAliasRequest && (size == 8 || size == 16 || size == 32);
    c->previousRow = c->row - 1;
    c->rowAddress = baseAddress + static_cast<ptrdiff_t>(c->rowBytes) * c->row;
    // Cleared first, so that each early return leaves a null filler, meaning there is nothing to
    // draw with.
    c->filler = nullptr;
    c->pixelFiller = nullptr;
    const int family = FamilyOf(c->pixelFormat, size);
    if (family < 0) return;
    const bool gradient = ramp != nullptr && rampCount > 0;
    // A gradient outranks the transform here because GradientColor applies the transform itself.
    const int kind = gradient ? kGradient : (c->colorTransform != nullptr ? kTransfer : kSolid);
    CurveSpanFiller chosen;
    if (family == 7) {
        if (c->antiAlias) {
            chosen = &CurveFill8AA;
        } else {
            chosen = kind == kSolid ? &CurveFillMasked : &CurveFillMaskedEach;
        }
    } else {
        chosen = DirectFiller(family, kind, c->antiAlias);
    }
    if (!gradient) {
        c->color = pixelValue;
        // The shared indexed fillers tell a gradient from a solid colour by this pointer, so one
        // left from an earlier path would select the wrong source.
        c->rampStart = nullptr;
        c->filler = chosen;
        return;
    }
    if (gradientType > 1) return;   // other gradient types draw nothing
    c->rampStart = ramp;
    c->rampEntry = ramp;
    c->rampCount = rampCount;
    // Gradients take two stages: spans enter through CurveGradientSpanSetup, while the pixel loop
    // chosen above is kept in pixelFiller. The ramp fields are filled in before the path set-up is
    // called with this context.
    c->pixelFiller = chosen;
    CurveGradientPathSetup(c, angleOrRadius);
    c->filler = &CurveGradientSpanSetup;
}
