// The drawers of the decompress loops: what a literal or a run of units
// becomes in the destination, one type for each source, destination format
// and variant. The loop files instantiate them with RleRunLoop.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "codecs/raster/animation/animation_literals.h"
#include "codecs/raster/animation/animation_loops.h"
#include "codecs/raster/animation/animation_pixels.h"
#include "codecs/raster/animation/animation_walk.h"
#include "codecs/raster/raster_translate.h"

namespace rle_drawers {

using namespace rle_pixels;
using rle_walk::MaskRow;
using rle_walk::MaskRows;

// The ordered dither pattern: the candidate byte of a pixel by the line drawn
// in this call (mod 4) and the destination address (mod 4).
inline constexpr uint8_t kDitherPattern[4][4] = {{0, 1, 2, 3}, {3, 0, 1, 2}, {1, 2, 3, 0}, {2, 3, 0, 1}};
// Rotations of the entry word for the doubled dither, by block row.
inline constexpr uint32_t kDoubledRotation[4] = {0, 8, 24, 16};

inline uint32_t RotateRight(uint32_t v, uint32_t n) { return std::rotr(v, static_cast<int>(n)); }

// The mask runs of the instance, positioned at the row of its first line.
MaskRows InstanceMaskRows(const RleInstance& instance);

// What every drawer of a direct-colour source has: the destination, its row
// and the line limit (the width in pixels).
template <class Src, class Dst, int RowsPerLine>
struct DirectBase {
    static constexpr int kUnitBytes = Src::kUnitBytes;
    static constexpr int U = Src::kUnitBytes;
    static constexpr int B = Dst::kBytes;
    Dst dst;
    uint8_t* row;
    ptrdiff_t rowBytes;
    int32_t limit;

    explicit DirectBase(const RleInstance& in)
        : dst(in),
          row(in.pixels + static_cast<ptrdiff_t>(in.startLine) * in.rowBytes * RowsPerLine),
          rowBytes(in.rowBytes),
          limit(in.width) {}
    static int32_t LimitFor(const RleInstance& in) { return in.width; }
    int32_t Limit() const { return limit; }
    bool Usable() const { return true; }
    void BeginLine(uint32_t) {}
    void EndLine() { row += rowBytes * RowsPerLine; }
};

template <class Src, class Dst>
struct PlainDrawer : DirectBase<Src, Dst, 1> {
    using Base = DirectBase<Src, Dst, 1>;
    using Base::Base;
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        DrawLiteral<Src>(this->dst, this->row + static_cast<ptrdiff_t>(x) * Base::B, s, n);
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        uint8_t* o = this->row + static_cast<ptrdiff_t>(x) * Base::B;
        const auto px = this->dst.Encode(Src::Read(s));
        if constexpr (Base::B == 2 || Base::B == 4) {
            FillPixels(o, px, n);
        } else {
            for (int32_t i = 0; i < n; ++i) Store(o + i * Base::B, px);
        }
    }
};

template <class Src, class Dst>
struct DoubledDrawer : DirectBase<Src, Dst, 2> {
    using Base = DirectBase<Src, Dst, 2>;
    using Base::Base;
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        uint8_t* o = this->row + static_cast<ptrdiff_t>(x) * 2 * Base::B;
        uint8_t* o2 = o + this->rowBytes;
        for (int32_t i = 0; i < n; ++i) {
            const auto px = this->dst.Encode(Src::Read(s + i * Base::U));
            Store(o + 2 * i * Base::B, px);
            Store(o + (2 * i + 1) * Base::B, px);
            Store(o2 + 2 * i * Base::B, px);
            Store(o2 + (2 * i + 1) * Base::B, px);
        }
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        uint8_t* o = this->row + static_cast<ptrdiff_t>(x) * 2 * Base::B;
        uint8_t* o2 = o + this->rowBytes;
        const auto px = this->dst.Encode(Src::Read(s));
        for (int32_t i = 0; i < 2 * n; ++i) {
            Store(o + i * Base::B, px);
            Store(o2 + i * Base::B, px);
        }
    }
};

// Writes only the pixels inside the mask's inside runs; the data is consumed
// in full by the walk.
template <class Src, class Dst>
struct MaskedDrawer : DirectBase<Src, Dst, 1> {
    using Base = DirectBase<Src, Dst, 1>;
    MaskRows rows;
    MaskRow current;
    explicit MaskedDrawer(const RleInstance& in) : Base(in), rows(InstanceMaskRows(in)) {}
    void BeginLine(uint32_t line) {
        if (line > 0) rows.Advance();
        current = rows.Row();
    }
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        current.ForInside(x, n, [&](int32_t lo, int32_t hi) {
            for (int32_t i = lo; i < hi; ++i) {
                Store(this->row + static_cast<ptrdiff_t>(i) * Base::B,
                      this->dst.Encode(Src::Read(s + (i - x) * Base::U)));
            }
        });
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        const auto px = this->dst.Encode(Src::Read(s));
        current.ForInside(x, n, [&](int32_t lo, int32_t hi) {
            for (int32_t i = lo; i < hi; ++i) Store(this->row + static_cast<ptrdiff_t>(i) * Base::B, px);
        });
    }
};

// Ordered dither into 8 bits: the candidate byte P[line][address mod 4] of
// the inverse table's entry replaces byte 0.
template <class Src>
struct DitheredDrawer : DirectBase<Src, Dest8, 1> {
    using Base = DirectBase<Src, Dest8, 1>;
    uint32_t line = 0;
    using Base::Base;
    bool Usable() const { return this->dst.entries != nullptr; }
    void BeginLine(uint32_t l) { line = l & 3; }
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        uint8_t* o = this->row + x;
        const uint8_t* pattern = kDitherPattern[line];
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* c = this->dst.Candidates(Src::Read(s + i * Base::U));
            o[i] = c[pattern[reinterpret_cast<uintptr_t>(o + i) & 3]];
        }
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        uint8_t* o = this->row + x;
        const uint8_t* c = this->dst.Candidates(Src::Read(s));
        const uint8_t* pattern = kDitherPattern[line];
        const uint8_t byAddress[4] = {c[pattern[0]], c[pattern[1]], c[pattern[2]], c[pattern[3]]};
        for (int32_t i = 0; i < n; ++i) o[i] = byAddress[reinterpret_cast<uintptr_t>(o + i) & 3];
    }
};

template <class Src>
struct MaskedDitheredDrawer : DitheredDrawer<Src> {
    using Base = DitheredDrawer<Src>;
    MaskRows rows;
    MaskRow current;
    explicit MaskedDitheredDrawer(const RleInstance& in) : Base(in), rows(InstanceMaskRows(in)) {}
    void BeginLine(uint32_t l) {
        Base::BeginLine(l);
        if (l > 0) rows.Advance();
        current = rows.Row();
    }
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        current.ForInside(x, n, [&](int32_t lo, int32_t hi) {
            Base::Literal(lo, s + (lo - x) * Base::U, hi - lo);
        });
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        current.ForInside(x, n, [&](int32_t lo, int32_t hi) { Base::Run(lo, s, hi - lo); });
    }
};

// Doubled dither: each source pixel writes two 16-bit halves, the upper row
// half q of the entry word rotated right by R[r], the lower row half q of it
// rotated by R[r + 1]; r is 0 on even and 2 on odd lines of the call, and q
// alternates with the pixel's position on the line.
template <class Src>
struct DoubledDitheredDrawer : DirectBase<Src, Dest8, 2> {
    using Base = DirectBase<Src, Dest8, 2>;
    uint32_t r = 0;
    using Base::Base;
    bool Usable() const { return this->dst.entries != nullptr; }
    void BeginLine(uint32_t l) { r = (l & 1) ? 2 : 0; }
    static uint16_t Half(uint32_t word, int32_t q) { return static_cast<uint16_t>(q ? word >> 16 : word); }
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t word = LoadNative32(this->dst.Candidates(Src::Read(s + i * Base::U)));
            const int32_t q = (x + i) & 1;
            uint8_t* o = this->row + static_cast<ptrdiff_t>(x + i) * 2;
            Store(o, Half(RotateRight(word, kDoubledRotation[r]), q));
            Store(o + this->rowBytes, Half(RotateRight(word, kDoubledRotation[r + 1]), q));
        }
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        const uint32_t word = LoadNative32(this->dst.Candidates(Src::Read(s)));
        const uint32_t upper = RotateRight(word, kDoubledRotation[r]);
        const uint32_t lower = RotateRight(word, kDoubledRotation[r + 1]);
        const uint16_t halves[2][2] = {{Half(upper, 0), Half(upper, 1)}, {Half(lower, 0), Half(lower, 1)}};
        for (int32_t i = 0; i < n; ++i) {
            const int32_t q = (x + i) & 1;
            uint8_t* o = this->row + static_cast<ptrdiff_t>(x + i) * 2;
            Store(o, halves[0][q]);
            Store(o + this->rowBytes, halves[1][q]);
        }
    }
};

// Plain direct-colour drawing into 8 bits needs the inverse table too.
template <class Src>
struct Plain8Drawer : PlainDrawer<Src, Dest8> {
    using PlainDrawer<Src, Dest8>::PlainDrawer;
    bool Usable() const { return this->dst.entries != nullptr; }
};
template <class Src>
struct Masked8Drawer : MaskedDrawer<Src, Dest8> {
    using MaskedDrawer<Src, Dest8>::MaskedDrawer;
    bool Usable() const { return this->dst.entries != nullptr; }
};
template <class Src>
struct Doubled8Drawer : DoubledDrawer<Src, Dest8> {
    using DoubledDrawer<Src, Dest8>::DoubledDrawer;
    bool Usable() const { return this->dst.entries != nullptr; }
};

// The alpha transfer modes over 32-bit A, R, G, B units: alpha 255 writes
// the source, alpha 0 leaves the destination, anything else blends each
// channel (truncating) and writes alpha 255. Results are clamped to 0..255,
// which leaves properly premultiplied data unchanged.
template <uint16_t Mode>
inline int32_t AlphaSourceTerm(int32_t s, int32_t a) {
    if constexpr (Mode == kTransferAlpha) {
        return s * a;
    } else if constexpr (Mode == kTransferAlphaPremultipliedWhite) {
        return (s - (255 - a)) * 255;
    } else {
        return s * 255;
    }
}
inline uint8_t ClampChannel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
// (d x keep + term) / 255, truncating toward zero; only mode 0x101 can have
// a negative numerator, the others divide unsigned.
template <uint16_t Mode>
inline uint8_t BlendChannel(int32_t d, int32_t keep, int32_t term) {
    const int32_t sum = d * keep + term;
    if constexpr (Mode == kTransferAlphaPremultipliedWhite) {
        return ClampChannel(sum / 255);
    } else {
        return ClampChannel(static_cast<int32_t>(static_cast<uint32_t>(sum) / 255u));
    }
}

template <uint16_t Mode, class Dst>
struct AlphaDrawer : DirectBase<Source32, Dst, 1> {
    using Base = DirectBase<Source32, Dst, 1>;
    using Base::Base;
    void Blend(uint8_t* o, Argb8888 s) {
        if (s.a == 255) {
            Store(o, this->dst.Encode(Rgb888{s.r, s.g, s.b}));
        } else if (s.a != 0) {
            const int32_t keep = 255 - s.a;
            const Rgb888 d = Dst::Load(o);
            const Rgb888 out{BlendChannel<Mode>(d.r, keep, AlphaSourceTerm<Mode>(s.r, s.a)),
                             BlendChannel<Mode>(d.g, keep, AlphaSourceTerm<Mode>(s.g, s.a)),
                             BlendChannel<Mode>(d.b, keep, AlphaSourceTerm<Mode>(s.b, s.a))};
            Store(o, this->dst.Encode(out));
        }
    }
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        uint8_t* o = this->row + static_cast<ptrdiff_t>(x) * Base::B;
        for (int32_t i = 0; i < n; ++i) Blend(o + i * Base::B, Source32::Read(s + i * 4));
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        uint8_t* o = this->row + static_cast<ptrdiff_t>(x) * Base::B;
        const Argb8888 v = Source32::Read(s);
        if (v.a == 0) return;
        if (v.a == 255) {
            const auto px = this->dst.Encode(Rgb888{v.r, v.g, v.b});
            for (int32_t i = 0; i < n; ++i) Store(o + i * Base::B, px);
            return;
        }
        // The source's share of each channel is the same for the whole run.
        const int32_t keep = 255 - v.a;
        const int32_t tr = AlphaSourceTerm<Mode>(v.r, v.a);
        const int32_t tg = AlphaSourceTerm<Mode>(v.g, v.a);
        const int32_t tb = AlphaSourceTerm<Mode>(v.b, v.a);
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* p = o + i * Base::B;
            const Rgb888 d = Dst::Load(p);
            Store(p, this->dst.Encode(Rgb888{BlendChannel<Mode>(d.r, keep, tr), BlendChannel<Mode>(d.g, keep, tg),
                                             BlendChannel<Mode>(d.b, keep, tb)}));
        }
    }
};

// ---- Unit-coded sources (1-8 bits) ------------------------------------------

// 8-bit indexes through the translation table: four pixels a unit; pixels
// of the last unit beyond the width are kept. Each of the 256 entries is
// encoded once a call, so that a pixel is one table load and one store.
template <class Dst>
struct IndexDrawer {
    static constexpr int kUnitBytes = 4;
    static constexpr int B = Dst::kBytes;
    using Pixel = typename Dst::Pixel;
    const uint8_t* entries;
    uint8_t* row;
    ptrdiff_t rowBytes;
    int32_t width;
    int32_t limit;
    Pixel pixels[kIndexTableEntries];
    explicit IndexDrawer(const RleInstance& in)
        : entries(TranslationEntries(in, kIndexTableEntries)),
          row(in.pixels + static_cast<ptrdiff_t>(in.startLine) * in.rowBytes),
          rowBytes(in.rowBytes),
          width(in.width),
          limit(in.unitsPerLine) {
        if (entries == nullptr) return;
        const Dst dst(in);
        for (uint32_t i = 0; i < kIndexTableEntries; ++i) pixels[i] = dst.FromTable(LoadNative32(entries + i * 4));
    }
    static int32_t LimitFor(const RleInstance& in) { return in.unitsPerLine; }
    int32_t Limit() const { return limit; }
    bool Usable() const { return entries != nullptr; }
    void BeginLine(uint32_t) {}
    void EndLine() { row += rowBytes; }
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        const int32_t first = 4 * x;
        const int32_t count = std::min(4 * n, width - first);
        raster_translate::TranslateIndices(pixels, s, row + static_cast<ptrdiff_t>(first) * B, count);
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        const int32_t first = 4 * x;
        const int32_t count = std::min(4 * n, width - first);
        uint8_t* o = row + static_cast<ptrdiff_t>(first) * B;
        // The unit's four pixels repeated over 16 bytes (a whole number of
        // units), stored 16 bytes at a time, then byte by byte.
        uint8_t pattern[16];
        for (int k = 0; k < 16 / B; ++k) Store(pattern + k * B, pixels[s[k & 3]]);
        const size_t bytes = static_cast<size_t>(std::max(count, 0)) * B;
        size_t i = 0;
        for (; i + 16 <= bytes; i += 16) std::memcpy(o + i, pattern, 16);
        for (; i < bytes; ++i) o[i] = pattern[i % 16];
    }
};

// 8-bit into 8-bit through the translation table: each index becomes its
// entry's first byte.
struct DestEntryByte {
    static constexpr int kBytes = 1;
    using Pixel = uint8_t;
    explicit DestEntryByte(const RleInstance&) {}
    Pixel FromTable(uint32_t entry) const {
        uint8_t bytes[4];
        std::memcpy(bytes, &entry, 4);
        return bytes[0];
    }
};
using TranslatedDrawer = IndexDrawer<DestEntryByte>;

// Units copied byte for byte (1-bit words and 2-, 4-, 8-bit units, whatever
// the destination). The line ends after min(image width x depth, the
// destination line width) bits; the bits of the last byte beyond that are
// kept.
template <int UnitBytes>
struct CopyDrawer {
    static constexpr int kUnitBytes = UnitBytes;
    uint8_t* row;
    ptrdiff_t rowBytes;
    int32_t limit;
    int32_t fullBytes;   // whole bytes of the line
    uint8_t tailMask;    // the line's bits in its last, partial byte (0 when none)
    explicit CopyDrawer(const RleInstance& in)
        : row(in.pixels + static_cast<ptrdiff_t>(in.startLine) * in.rowBytes),
          rowBytes(in.rowBytes),
          limit(in.unitsPerLine) {
        const int64_t imageBits = int64_t{in.width} * in.depth;
        const int64_t bits = std::min<int64_t>(imageBits, in.lineWidthBits);
        fullBytes = static_cast<int32_t>(bits / 8);
        tailMask = static_cast<uint8_t>(bits % 8 ? 0xFF00 >> (bits % 8) : 0);
    }
    static int32_t LimitFor(const RleInstance& in) { return in.unitsPerLine; }
    int32_t Limit() const { return limit; }
    bool Usable() const { return true; }
    void BeginLine(uint32_t) {}
    void EndLine() { row += rowBytes; }
    void Literal(int32_t x, const uint8_t* s, int32_t n) {
        const int32_t first = x * UnitBytes;
        const int32_t end = first + n * UnitBytes;
        const int32_t whole = std::min(end, fullBytes) - first;
        if (whole > 0) std::memcpy(row + first, s, static_cast<size_t>(whole));
        if (tailMask != 0 && first <= fullBytes && fullBytes < end) {
            uint8_t& d = row[fullBytes];
            d = static_cast<uint8_t>((d & ~tailMask) | (s[fullBytes - first] & tailMask));
        }
    }
    void Run(int32_t x, const uint8_t* s, int32_t n) {
        const int32_t first = x * UnitBytes;
        const int32_t end = first + n * UnitBytes;
        const int32_t stop = std::min(end, fullBytes);
        // The unit repeated over a 64-bit word (made in a register: a word
        // read back from narrower stores would wait for them), stored 8
        // bytes at a time, then the bytes up to the stop (a unit the line
        // cuts included).
        static_assert(UnitBytes == 2 || UnitBytes == 4);
        using Unit = std::conditional_t<UnitBytes == 2, uint16_t, uint32_t>;
        Unit unit;
        std::memcpy(&unit, s, UnitBytes);
        const uint64_t word = uint64_t{unit} * (UnitBytes == 2 ? 0x0001000100010001u : 0x0000000100000001u);
        int32_t i = first;
        for (; i + 8 <= stop; i += 8) std::memcpy(row + i, &word, 8);
        for (; i < stop; ++i) row[i] = s[(i - first) % UnitBytes];
        if (tailMask != 0 && first <= fullBytes && fullBytes < end) {
            uint8_t& d = row[fullBytes];
            d = static_cast<uint8_t>((d & ~tailMask) | (s[(fullBytes - first) % UnitBytes] & tailMask));
        }
    }
};

// A loop: the walk with the drawer, or with a skip drawer of the same limit
// when only passing over lines (or when the drawer lacks its table).
template <class Drawer, bool Words = false>
void RunLoop(RleInstance* instance, const uint8_t** cursor, uint32_t bytesAvailable, uint16_t skipOnly) {
    auto walk = [&](auto& drawer) {
        if constexpr (Words) {
            rle_walk::WalkWordLines(drawer, instance->lineCount, cursor, bytesAvailable);
        } else {
            rle_walk::WalkByteLines(drawer, instance->lineCount, cursor, bytesAvailable);
        }
    };
    if (!skipOnly) {
        Drawer drawer(*instance);
        if (drawer.Usable()) {
            walk(drawer);
            return;
        }
    }
    rle_walk::SkipDrawer<Drawer::kUnitBytes> skip{Drawer::LimitFor(*instance)};
    walk(skip);
}

// ---- Tables of loops ---------------------------------------------------------

template <class T, size_t N, size_t M>
constexpr std::array<T, N + M> Joined(const std::array<T, N>& a, const std::array<T, M>& b) {
    std::array<T, N + M> out{};
    for (size_t i = 0; i < N; ++i) out[i] = a[i];
    for (size_t i = 0; i < M; ++i) out[N + i] = b[i];
    return out;
}

// The loops of a 16- or 24-bit source (Src, named Source) into one 16- or
// 32-bit format: plain, masked when the source has that variant, doubled.
template <RleSource Source, class Src, bool WithMask, RleDestination Destination, class Dst>
constexpr auto DirectFamily() {
    using V = RleVariant;
    const RleLoop plain{Source, Destination, V::Plain, &RunLoop<PlainDrawer<Src, Dst>>, false};
    const RleLoop doubled{Source, Destination, V::Doubled, &RunLoop<DoubledDrawer<Src, Dst>>, true};
    if constexpr (WithMask) {
        return std::array<RleLoop, 3>{
            plain, {Source, Destination, V::Masked, &RunLoop<MaskedDrawer<Src, Dst>>, false}, doubled};
    } else {
        return std::array<RleLoop, 2>{plain, doubled};
    }
}

// The loops of such a source into every 16- and 32-bit format and into
// 8 bits (plain, doubled and dithered, each also masked when WithMask).
template <RleSource Source, class Src, bool WithMask>
constexpr auto DirectSourceLoops() {
    using D = RleDestination;
    using V = RleVariant;
    constexpr auto sixteen =
        Joined(Joined(DirectFamily<Source, Src, WithMask, D::Rgb555BigEndian, Dest555BigEndian>(),
                      DirectFamily<Source, Src, WithMask, D::Rgb555LittleEndian, Dest555LittleEndian>()),
               DirectFamily<Source, Src, WithMask, D::Rgb565LittleEndian, Dest565LittleEndian>());
    constexpr auto thirtyTwo = Joined(Joined(DirectFamily<Source, Src, WithMask, D::Argb, DestArgb>(),
                                             DirectFamily<Source, Src, WithMask, D::Bgra, DestBgra>()),
                                      Joined(DirectFamily<Source, Src, WithMask, D::Abgr, DestAbgr>(),
                                             DirectFamily<Source, Src, WithMask, D::Rgba, DestRgba>()));
    constexpr std::array<RleLoop, 4> eight{{
        {Source, D::Index8, V::Plain, &RunLoop<Plain8Drawer<Src>>, false},
        {Source, D::Index8, V::Doubled, &RunLoop<Doubled8Drawer<Src>>, true},
        {Source, D::Index8, V::Dithered, &RunLoop<DitheredDrawer<Src>>, false},
        {Source, D::Index8, V::DoubledDithered, &RunLoop<DoubledDitheredDrawer<Src>>, true},
    }};
    constexpr auto all = Joined(Joined(sixteen, thirtyTwo), eight);
    if constexpr (WithMask) {
        constexpr std::array<RleLoop, 2> masked8{{
            {Source, D::Index8, V::Masked, &RunLoop<Masked8Drawer<Src>>, false},
            {Source, D::Index8, V::MaskedDithered, &RunLoop<MaskedDitheredDrawer<Src>>, false},
        }};
        return Joined(all, masked8);
    } else {
        return all;
    }
}

}  // namespace rle_drawers
