// The line encoders: a line's units are loaded once into a buffer (16-bit
// values with bit 15 cleared, 24-bit R, G, B out of 32-bit source pixels,
// 1- to 8-bit units with the bits beyond the width cleared), then coded as
// literals, runs and (temporal frames) skips.
#include "codecs/raster/animation/animation_encoders.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

namespace {

constexpr int32_t kMaxLiteral = 127;
constexpr int32_t kMaxRun = 128;
constexpr int32_t kMaxSkip = 254;     // units one skip byte passes
constexpr int32_t kMaxWordSkip = 127;  // words one 1-bit control word passes

// Squares of differences taken modulo 512: i x i below 256, 49151 at 256,
// (512 - i) x (512 - i) above.
struct SquaresTable {
    uint16_t v[512];
    constexpr SquaresTable() : v() {
        for (int i = 0; i < 512; ++i) {
            v[i] = i < 256 ? static_cast<uint16_t>(i * i) : i == 256 ? 49151 : static_cast<uint16_t>((512 - i) * (512 - i));
        }
    }
};
constexpr SquaresTable kSquares;

inline uint32_t Square(int32_t a, int32_t b) { return kSquares.v[(a - b) & 511]; }

// Colour differences of one unit kind; the 1- to 8-bit kinds compare for
// equality only.
struct Metric16 {
    static uint32_t Of(uint32_t a, uint32_t b) {
        return Square((a >> 10) & 31, (b >> 10) & 31) + Square((a >> 5) & 31, (b >> 5) & 31) + Square(a & 31, b & 31);
    }
    static constexpr bool kExact = false;
};
struct Metric24 {
    static uint32_t Of(uint32_t a, uint32_t b) {
        return Square((a >> 16) & 255, (b >> 16) & 255) + Square((a >> 8) & 255, (b >> 8) & 255) +
               Square(a & 255, b & 255);
    }
    static constexpr bool kExact = false;
};
struct Metric32 {
    static uint32_t Of(uint32_t a, uint32_t b) {
        return Square(a >> 24, b >> 24) + Metric24::Of(a, b);
    }
    static constexpr bool kExact = false;
};
struct MetricExact {
    static uint32_t Of(uint32_t, uint32_t) { return 0; }
    static constexpr bool kExact = true;
};

template <class M>
inline bool Near(uint32_t a, uint32_t b, uint32_t squared) {
    if (a == b) return true;
    if constexpr (M::kExact) {
        return false;
    } else {
        return M::Of(a, b) <= squared;
    }
}

// How units are written: bytes a unit, most significant first.
template <int Bytes>
inline void EmitUnit(RleOutput& out, uint32_t v) {
    if constexpr (Bytes == 4) out.Put(static_cast<uint8_t>(v >> 24));
    if constexpr (Bytes >= 3) out.Put(static_cast<uint8_t>(v >> 16));
    out.Put(static_cast<uint8_t>(v >> 8));
    out.Put(static_cast<uint8_t>(v));
}

// ---- Byte-coded classes (2-32 bits) ------------------------------------------------

template <class M, int Bytes, class OnCoded>
void EmitLiteral(RleOutput& out, const uint32_t* u, int32_t at, int32_t count, OnCoded& onCoded) {
    out.Put(static_cast<uint8_t>(count));
    for (int32_t i = 0; i < count; ++i) EmitUnit<Bytes>(out, u[at + i]);
    onCoded(at, count);
}

template <class M, int Bytes, class OnCoded>
void EmitRun(RleOutput& out, uint32_t value, int32_t at, int32_t count, OnCoded& onCoded) {
    out.Put(static_cast<uint8_t>(-count));
    EmitUnit<Bytes>(out, value);
    onCoded(at, count);
}

// One literal or run starting at pos, under the key encoder's rule: a
// literal grows while each unit is unlike the one before (up to 127); when
// the next unit is like the last, the literal gives up its last unit to a
// run of that value, which grows while units are like it (up to 128).
// `stop(i)` ends a literal or run before unit i (the temporal encoder's
// unchanged units). Answers the position after the code.
template <class M, int Bytes, class Stop, class OnCoded>
int32_t CodeAt(RleOutput& out, const uint32_t* u, int32_t pos, int32_t n, uint32_t spatial, Stop stop,
               OnCoded& onCoded) {
    int32_t j = pos + 1;
    while (j < n && j - pos < kMaxLiteral && !stop(j) && !Near<M>(u[j], u[j - 1], spatial)) ++j;
    if (j < n && !stop(j) && Near<M>(u[j], u[j - 1], spatial)) {
        if (j - 1 > pos) EmitLiteral<M, Bytes>(out, u, pos, j - 1 - pos, onCoded);
        const uint32_t value = u[j - 1];
        int32_t k = j + 1;
        while (k < n && k - (j - 1) < kMaxRun && !stop(k) && Near<M>(u[k], value, spatial)) ++k;
        EmitRun<M, Bytes>(out, value, j - 1, k - (j - 1), onCoded);
        return k;
    }
    EmitLiteral<M, Bytes>(out, u, pos, j - pos, onCoded);
    return j;
}

template <class M, int Bytes, class OnCoded>
uint32_t KeyLine(RleOutput& out, const uint32_t* u, int32_t n, uint32_t spatial, OnCoded& onCoded) {
    out.Put(1);
    for (int32_t pos = 0; pos < n;) {
        pos = CodeAt<M, Bytes>(out, u, pos, n, spatial, [](int32_t) { return false; }, onCoded);
    }
    return static_cast<uint32_t>(n);
}

// Skips of units like the previous frame's. A skip is written only once a
// changed unit follows it: code 0 (except at the line's start), a skip byte
// 255 and code 0 for every 254 units, then the count + 1. A line that ends
// while skipping writes nothing for that skip, so its end code follows the
// last literal or run directly.
template <class M, int Bytes, class OnCoded>
uint32_t TemporalLine(RleOutput& out, const uint32_t* u, const uint32_t* p, int32_t n, uint32_t spatial,
                      uint32_t temporal, OnCoded& onCoded) {
    auto unchanged = [&](int32_t i) { return Near<M>(u[i], p[i], temporal); };
    uint32_t coded = 0;
    int32_t pos = 0;
    for (;;) {
        int32_t count = 0;
        while (pos < n && unchanged(pos)) {
            ++pos;
            ++count;
        }
        if (pos >= n) return coded;
        if (pos > count) out.Put(0);
        for (; count >= kMaxSkip; count -= kMaxSkip) {
            out.Put(255);
            out.Put(0);
        }
        out.Put(static_cast<uint8_t>(count + 1));
        do {
            const int32_t start = pos;
            pos = CodeAt<M, Bytes>(out, u, pos, n, spatial, unchanged, onCoded);
            coded += static_cast<uint32_t>(pos - start);
            if (pos >= n) return coded;
        } while (!unchanged(pos));
    }
}

// ---- 1-bit words ---------------------------------------------------------------------

template <class OnCoded>
int32_t CodeWordsAt(RleOutput& out, const uint32_t* u, int32_t pos, int32_t n, uint16_t skip, bool* lineStart,
                    bool temporal, const uint32_t* p, OnCoded& onCoded) {
    auto stop = [&](int32_t i) { return temporal && u[i] == p[i]; };
    auto control = [&](int32_t code) {
        uint16_t word = static_cast<uint16_t>((skip << 8) | (code & 0xFF));
        if (*lineStart) word |= 0x8000;
        *lineStart = false;
        out.Put16(word);
    };
    int32_t j = pos + 1;
    while (j < n && j - pos < kMaxLiteral && !stop(j) && u[j] != u[j - 1]) ++j;
    if (j < n && !stop(j) && u[j] == u[j - 1]) {
        if (j - 1 > pos) {
            control(j - 1 - pos);
            for (int32_t i = pos; i < j - 1; ++i) out.Put16(static_cast<uint16_t>(u[i]));
            onCoded(pos, j - 1 - pos);
            skip = 0;
        }
        const uint32_t value = u[j - 1];
        int32_t k = j + 1;
        while (k < n && k - (j - 1) < kMaxRun && !stop(k) && u[k] == value) ++k;
        control(-(k - (j - 1)));
        out.Put16(static_cast<uint16_t>(value));
        onCoded(j - 1, k - (j - 1));
        return k;
    }
    control(j - pos);
    for (int32_t i = pos; i < j; ++i) out.Put16(static_cast<uint16_t>(u[i]));
    onCoded(pos, j - pos);
    return j;
}

template <class OnCoded>
uint32_t WordLine(RleOutput& out, const uint32_t* u, const uint32_t* p, int32_t n, OnCoded& onCoded) {
    bool lineStart = true;
    uint32_t coded = 0;
    int32_t pos = 0;
    while (pos < n) {
        int32_t skip = 0;
        if (p != nullptr) {
            while (pos < n && u[pos] == p[pos]) {
                ++pos;
                ++skip;
            }
            if (pos >= n) break;
            // Skips longer than a control word holds pass in words of no data.
            while (skip > kMaxWordSkip) {
                uint16_t word = static_cast<uint16_t>((kMaxWordSkip << 8) | 0xFF);
                if (lineStart) word |= 0x8000;
                lineStart = false;
                out.Put16(word);
                skip -= kMaxWordSkip;
            }
        }
        const int32_t start = pos;
        pos = CodeWordsAt(out, u, pos, n, static_cast<uint16_t>(skip), &lineStart, p != nullptr, p, onCoded);
        coded += static_cast<uint32_t>(pos - start);
    }
    return coded;
}

// ---- Loading lines -----------------------------------------------------------------

// Reads `bytes` big-endian bytes at offset of a row holding rowUsed bytes;
// missing bytes read as 0.
uint32_t ReadUnit(const uint8_t* row, size_t offset, int bytes, size_t rowUsed) {
    uint32_t v = 0;
    for (int b = 0; b < bytes; ++b) {
        const size_t at = offset + static_cast<size_t>(b);
        v = (v << 8) | (at < rowUsed ? row[at] : 0u);
    }
    return v;
}

struct LineLayout {
    int16_t compressedClass;
    int32_t units;
    int unitBytes;        // of the source row (4 for 24-bit images, which work at 32 bits)
    size_t rowUsed;       // bytes of a source row the image covers
    uint32_t edgeMask;    // the last unit's bits inside the width
};

LineLayout LayoutOf(const RleInstance& in) {
    LineLayout l;
    l.compressedClass = in.destinationClass;
    l.units = in.unitsPerLine;
    const int32_t depth = in.depth;
    switch (l.compressedClass) {
        case kRleClass1: l.unitBytes = 2; break;
        case kRleClass16: l.unitBytes = 2; break;
        case kRleClass24: l.unitBytes = 4; break;
        default: l.unitBytes = 4; break;
    }
    l.rowUsed = l.compressedClass == kRleClass24 ? static_cast<size_t>(in.width) * 4
                                                 : static_cast<size_t>((int64_t{in.width} * depth + 7) / 8);
    l.edgeMask = in.rightEdgeMask;
    return l;
}

void LoadLine(const LineLayout& l, const uint8_t* row, uint32_t* u) {
    switch (l.compressedClass) {
        case kRleClass16:
            for (int32_t i = 0; i < l.units; ++i) u[i] = LoadBigEndian16(row + 2 * i) & 0x7FFF;
            return;
        case kRleClass24:
            for (int32_t i = 0; i < l.units; ++i) u[i] = LoadBigEndian32(row + 4 * i) & 0x00FFFFFF;
            return;
        case kRleClass32:
            for (int32_t i = 0; i < l.units; ++i) u[i] = LoadBigEndian32(row + 4 * i);
            return;
        default:
            for (int32_t i = 0; i < l.units; ++i) {
                u[i] = ReadUnit(row, static_cast<size_t>(i) * l.unitBytes, l.unitBytes, l.rowUsed);
            }
            if (l.units > 0) u[l.units - 1] &= l.edgeMask;
            return;
    }
}

// Writes the coded units' source values into the previous frame's row:
// 16-bit with bit 15 cleared, 24- and 32-bit the source pixel, 1- to 8-bit
// units only inside the row's bytes, keeping the bits beyond the width.
void WriteBack(const LineLayout& l, const uint8_t* source, uint8_t* previous, const uint32_t* u, int32_t at,
               int32_t count) {
    switch (l.compressedClass) {
        case kRleClass16:
            for (int32_t i = at; i < at + count; ++i) StoreBigEndian16(previous + 2 * i, static_cast<uint16_t>(u[i]));
            return;
        case kRleClass24:
        case kRleClass32:
            std::memcpy(previous + 4 * at, source + 4 * at, static_cast<size_t>(count) * 4);
            return;
        default: {
            const size_t begin = static_cast<size_t>(at) * l.unitBytes;
            const size_t end = std::min(static_cast<size_t>(at + count) * l.unitBytes, l.rowUsed);
            for (size_t b = begin; b < end; ++b) {
                const int32_t unit = static_cast<int32_t>(b / l.unitBytes);
                const int shift = 8 * (l.unitBytes - 1 - static_cast<int>(b % l.unitBytes));
                const uint8_t value = static_cast<uint8_t>(u[unit] >> shift);
                const uint8_t inside =
                    unit == l.units - 1 ? static_cast<uint8_t>(l.edgeMask >> shift) : static_cast<uint8_t>(0xFF);
                previous[b] = static_cast<uint8_t>((previous[b] & ~inside) | (value & inside));
            }
            return;
        }
    }
}

// Codes one line with the encoder of the class; answers the units coded.
template <class OnCoded>
uint32_t CodeLine(const LineLayout& l, RleOutput& out, const uint32_t* u, const uint32_t* p, uint32_t spatial,
                  uint32_t temporal, OnCoded& onCoded) {
    const int32_t n = l.units;
    switch (l.compressedClass) {
        case kRleClass1:
            return WordLine(out, u, p, n, onCoded);
        case kRleClass16:
            return p ? TemporalLine<Metric16, 2>(out, u, p, n, spatial, temporal, onCoded)
                     : KeyLine<Metric16, 2>(out, u, n, spatial, onCoded);
        case kRleClass24:
            return p ? TemporalLine<Metric24, 3>(out, u, p, n, spatial, temporal, onCoded)
                     : KeyLine<Metric24, 3>(out, u, n, spatial, onCoded);
        case kRleClass32:
            return p ? TemporalLine<Metric32, 4>(out, u, p, n, spatial, temporal, onCoded)
                     : KeyLine<Metric32, 4>(out, u, n, spatial, onCoded);
        default:
            return p ? TemporalLine<MetricExact, 4>(out, u, p, n, spatial, temporal, onCoded)
                     : KeyLine<MetricExact, 4>(out, u, n, spatial, onCoded);
    }
}

constexpr uint32_t kNoCodedLineYet = 0x80000000u;
constexpr uint32_t kUncodedLinesFollow = 0x40000000u;
constexpr uint32_t kCounterMask = 0x3FFFFFFFu;

}  // namespace

uint16_t RleQualityToThreshold(uint32_t quality, int16_t depthClass) {
    int32_t q = static_cast<int16_t>(quality & 0xFFFF);
    if (q > 2048) {
        q = 1024;
    } else if (q > 1024) {
        q -= 1024;
    }
    int32_t t;
    if (depthClass != kRleClass32 && depthClass != kRleClass24) {
        t = (1024 - q) >> 8;
    } else if (q > 768) {
        t = (1024 - q) >> 7;
    } else if (q > 256) {
        t = ((768 - q) >> 6) + 2;
    } else if (q == 0) {
        t = 0;
    } else {
        t = ((256 - q) >> 5) + 10;
    }
    return static_cast<uint16_t>(std::clamp(t, 0, 0xFFFF));
}

void RleWriteEndMarker(int16_t depthClass, RleOutput* out) {
    if (depthClass == kRleClass1) {
        out->Put16(0x8000);
    } else {
        out->Put(0);
    }
}

ComponentResult RleEnsureLineBuffers(RleInstance* in, int32_t units) {
    units = std::max<int32_t>(units, 1);
    if (in->lineUnits != nullptr && in->lineUnitsCount >= units) return noErr;
    RleFreeLineBuffers(in);
    in->lineUnits = static_cast<uint32_t*>(PtrAlloc(static_cast<Size>(units) * 2 * 4));
    if (in->lineUnits == nullptr) return MemLastError() != 0 ? MemLastError() : ErrOutOfMemory;
    in->lineUnitsCount = units;
    return noErr;
}

void RleFreeLineBuffers(RleInstance* in) {
    PtrFree(in->lineUnits);
    in->lineUnits = nullptr;
    in->lineUnitsCount = 0;
}

ComponentResult RleCompressLines(RleInstance* in, RleOutput* out, const RleLineSink* sink, uint64_t* codedUnits) {
    *codedUnits = 0;
    if (in->lineUnits == nullptr || in->lineUnitsCount < in->unitsPerLine) return ErrBadParameter;
    const LineLayout layout = LayoutOf(*in);
    const bool temporal = in->previousPixels != nullptr;
    if (temporal) {
        in->flags &= static_cast<uint16_t>(~kRleFlagKeyFrame);
    }
    const bool writeBack = temporal && (in->flags & kRleFlagWriteBack);
    const uint32_t spatial = RleSquared(static_cast<uint16_t>(in->thresholds & 0xFFFF));
    const uint32_t temporalThreshold = RleSquared(static_cast<uint16_t>(in->thresholds >> 16));
    const bool oneBit = layout.compressedClass == kRleClass1;
    uint32_t* u = in->lineUnits;
    uint32_t* p = in->lineUnits + in->lineUnitsCount;
    const uint8_t* source = in->pixels;
    uint8_t* previous = in->previousPixels;
    size_t lastCodedEnd = out->position;
    uint64_t coded = 0;

    for (uint32_t line = 0; line < in->lineCount; ++line) {
        LoadLine(layout, source, u);
        if (temporal) LoadLine(layout, previous, p);
        const size_t lineStart = out->position;
        auto onCoded = [&](int32_t at, int32_t count) {
            if (writeBack) WriteBack(layout, source, previous, u, at, count);
        };
        const uint32_t units = CodeLine(layout, *out, u, temporal ? p : nullptr, spatial, temporalThreshold, onCoded);
        coded += units;
        if (units != 0) {
            if (!oneBit) out->Put(0xFF);
        } else {
            out->position = lineStart;
            if (oneBit) {
                out->Put16(0x80FF);
            } else {
                out->Put(0x01);
                out->Put(0xFF);
            }
        }
        uint32_t counter = in->runMode & kCounterMask;
        if (units != 0) {
            if (in->runMode & kNoCodedLineYet) {
                in->rect[0] = static_cast<int16_t>(counter);   // the header's start line
                counter = 0;
            }
            in->rect[2] = static_cast<int16_t>(counter + 1);   // the header's line count
            in->runMode = (counter + 1) & kCounterMask;
            lastCodedEnd = out->position;
        } else {
            if (in->runMode & kNoCodedLineYet) {
                out->position = lineStart;   // leading uncoded lines are left out
                in->runMode = kNoCodedLineYet | ((counter + 1) & kCounterMask);
            } else {
                in->runMode = kUncodedLinesFollow | ((counter + 1) & kCounterMask);
            }
        }
        source += in->rowBytes;
        if (temporal) previous += in->previousRowBytes;
        if (sink != nullptr && sink->lineDone != nullptr) {
            if (ComponentResult r = sink->lineDone(sink->context, out, line, in->lineCount); r != noErr) return r;
            out->position = 0;
            lastCodedEnd = 0;
        }
    }
    if (!(in->flags & kRleFlagBanded)) out->position = lastCodedEnd;
    *codedUnits = coded;
    return noErr;
}
