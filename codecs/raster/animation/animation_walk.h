// The walk over the coded lines of an Animation frame, shared by every
// decompress loop, the line-skip walkers, the drawn-pixel builders and the
// hit tests. The walk reads the codes and calls a drawer for each literal and
// run; the drawer turns units into pixels (or bits, or a hit), so that each
// combination of source and destination gets a walk of its own with no test
// on the format inside a literal or a run.
//
// Every read is bounded by the bytes available; a code that needs more bytes
// than are left ends the walk with the lines after it unchanged.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codecs/raster/animation/animation_instance.h"

namespace rle_walk {

// A drawer that draws nothing: the line-skip walkers. It keeps the limit of
// the loop it stands for, so that it consumes exactly what that loop would.
template <int UnitBytes>
struct SkipDrawer {
    static constexpr int kUnitBytes = UnitBytes;
    int32_t limit;
    int32_t Limit() const { return limit; }
    void BeginLine(uint32_t) {}
    void Literal(int32_t, const uint8_t*, int32_t) {}
    void Run(int32_t, const uint8_t*, int32_t) {}
    void EndLine() {}
};

// The byte-coded lines of depths 2-32. Each line: a skip byte (0 at the start
// of a line ends the frame and is not consumed), then signed codes: c > 0
// literal units, c < -1 one unit repeated -c times, -1 end of line, 0 a new
// skip byte (0 ends the line). Positions count units (pixels for 16-32 bits)
// against the drawer's limit: a skip past the line's end ends the line, a
// skip that lands on it goes on reading codes, and literals and runs are cut
// at the end while their data is still consumed.
template <class Drawer>
void WalkByteLines(Drawer& drawer, uint32_t lineCount, const uint8_t** cursor, size_t available) {
    constexpr int32_t kUnit = Drawer::kUnitBytes;
    // The most bytes a literal or a run takes, its code byte included.
    constexpr int32_t kLongestCode = 1 + 127 * kUnit;
    const uint8_t* p = *cursor;
    size_t left = available;
    const int32_t limit = drawer.Limit();
    for (uint32_t line = 0; line < lineCount; ++line) {
        if (left == 0 || *p == 0) break;
        int32_t x = int32_t{*p} - 1;
        ++p;
        --left;
        bool stop = false;
        drawer.BeginLine(line);
        if (x <= limit) {
            for (;;) {
                // While any literal or run fits in the bytes left, those
                // codes need no check of their own on the data.
                while (left > static_cast<size_t>(kLongestCode)) {
                    const int32_t c = static_cast<int8_t>(*p);
                    if (c < -1) {
                        const int32_t n = std::min(-c, limit - x);
                        if (n > 0) drawer.Run(x, p + 1, n);
                        p += 1 + kUnit;
                        left -= 1 + kUnit;
                        x = std::min(x - c, limit);
                    } else if (c > 0) {
                        const int32_t n = std::min(c, limit - x);
                        if (n > 0) drawer.Literal(x, p + 1, n);
                        const size_t used = 1 + static_cast<size_t>(c) * kUnit;
                        p += used;
                        left -= used;
                        x = std::min(x + c, limit);
                    } else {
                        break;
                    }
                }
                if (left == 0) {
                    stop = true;
                    break;
                }
                const int32_t c = static_cast<int8_t>(*p);
                ++p;
                --left;
                if (c > 0) {
                    const size_t need = static_cast<size_t>(c) * kUnit;
                    int32_t n = std::min(c, limit - x);
                    if (need > left) {
                        n = std::min(n, static_cast<int32_t>(left / kUnit));
                        if (n > 0) drawer.Literal(x, p, n);
                        p += static_cast<size_t>(std::max(n, 0)) * kUnit;
                        left -= static_cast<size_t>(std::max(n, 0)) * kUnit;
                        stop = true;
                        break;
                    }
                    if (n > 0) drawer.Literal(x, p, n);
                    p += need;
                    left -= need;
                    x = std::min(x + c, limit);
                } else if (c < -1) {
                    if (left < static_cast<size_t>(kUnit)) {
                        stop = true;
                        break;
                    }
                    const int32_t n = std::min(-c, limit - x);
                    if (n > 0) drawer.Run(x, p, n);
                    p += kUnit;
                    left -= kUnit;
                    x = std::min(x - c, limit);
                } else if (c == -1) {
                    break;
                } else {
                    if (left == 0) {
                        stop = true;
                        break;
                    }
                    const int32_t s = *p;
                    ++p;
                    --left;
                    if (s == 0) break;
                    x += s - 1;
                    if (x > limit) break;
                }
            }
        }
        drawer.EndLine();
        if (stop) break;
    }
    *cursor = p;
}

// The word-coded lines of 1-bit frames: big-endian control words {bit 15 a
// new line begins here, bits 8-14 words to skip, bits 0-7 a signed code}.
// A control word whose low 15 bits are 0 ends the frame and is not consumed;
// bit 15 on the frame's first control word begins the first line, on any
// later one the next line. Positions count 16-bit words against the line's
// word count; skips, literals and runs are clipped there.
template <class Drawer>
void WalkWordLines(Drawer& drawer, uint32_t lineCount, const uint8_t** cursor, size_t available) {
    const uint8_t* p = *cursor;
    size_t left = available;
    const int32_t limit = drawer.Limit();
    if (lineCount == 0) return;
    uint32_t line = 0;
    int32_t x = 0;
    bool first = true;
    drawer.BeginLine(0);
    for (;;) {
        if (left < 2) break;
        const uint16_t control = LoadBigEndian16(p);
        if ((control & 0x7FFF) == 0) break;   // end of the frame, not consumed
        if ((control & 0x8000) && !first) {
            drawer.EndLine();
            if (++line >= lineCount) break;   // the next line is not ours: leave its word
            x = 0;
            drawer.BeginLine(line);
        }
        first = false;
        p += 2;
        left -= 2;
        x = std::min(x + ((control >> 8) & 0x7F), limit);
        int32_t code = static_cast<int8_t>(control & 0xFF);
        if (code == -1) continue;
        if (code >= 0) {
            if (code == 0) code = 1;
            const size_t need = static_cast<size_t>(code) * 2;
            int32_t n = std::min(code, limit - x);
            if (need > left) {
                n = std::min(n, static_cast<int32_t>(left / 2));
                if (n > 0) drawer.Literal(x, p, n);
                p += static_cast<size_t>(std::max(n, 0)) * 2;
                left = 0;
                break;
            }
            if (n > 0) drawer.Literal(x, p, n);
            p += need;
            left -= need;
            x = std::min(x + code, limit);
        } else {
            if (left < 2) break;
            const int32_t n = std::min(-code, limit - x);
            if (n > 0) drawer.Run(x, p, n);
            p += 2;
            left -= 2;
            x = std::min(x - code, limit);
        }
    }
    if (line < lineCount) drawer.EndLine();
    *cursor = p;
}

// A run of the mask-run form (RleMaskRuns) for one row: the inside
// stretches [a, b) in increasing order. Callers ask with positions that never
// go back within a line.
class MaskRow {
public:
    MaskRow() = default;
    MaskRow(const uint16_t* runs, const uint16_t* end) : p_(runs), end_(end) { Next(); }

    // Calls write(lo, hi) for every inside stretch within [x, x + n).
    template <class Write>
    void ForInside(int32_t x, int32_t n, Write&& write) {
        const int32_t e = x + n;
        while (!done_ && b_ <= x) Next();
        while (!done_ && a_ < e) {
            const int32_t lo = std::max(a_, x);
            const int32_t hi = std::min(b_, e);
            if (lo < hi) write(lo, hi);
            if (b_ > e) break;
            Next();
        }
    }

    // Whether pixel x is inside (positions never going back).
    bool Inside(int32_t x) {
        while (!done_ && b_ <= x) Next();
        return !done_ && a_ <= x;
    }

private:
    void Next() {
        if (p_ == nullptr || p_ + 1 >= end_ || p_[0] == 0xFFFF || p_[1] == 0xFFFF) {
            done_ = true;
            return;
        }
        const int32_t outside = p_[0];
        int32_t inside = p_[1];
        p_ += 2;
        if (p_ >= end_ || *p_ == 0xFFFF) inside -= 1;   // the last inside run is stored plus 1
        a_ = position_ + outside;
        b_ = a_ + std::max(inside, 0);
        position_ = b_;
        done_ = false;
    }

    const uint16_t* p_ = nullptr;
    const uint16_t* end_ = nullptr;
    int32_t position_ = 0;
    int32_t a_ = 0;
    int32_t b_ = 0;
    bool done_ = true;
};

// Steps through the row groups of the mask-run form one mask row at a time.
class MaskRows {
public:
    // runs: the handle's words; count: how many; firstRow: the mask row of
    // the first line.
    MaskRows(const uint16_t* runs, size_t count, uint32_t firstRow) : p_(runs), end_(runs + count) {
        Enter();
        for (uint32_t i = 0; i < firstRow && group_ != nullptr; ++i) Advance();
    }
    // The current row's runs (no inside stretch beyond the mask's rows).
    MaskRow Row() const {
        return group_ == nullptr ? MaskRow() : MaskRow(group_ + 1, end_);
    }
    void Advance() {
        if (group_ == nullptr) return;
        if (--remaining_ > 0) return;
        // Skip over this group's runs and its 0xFFFF.
        const uint16_t* q = group_ + 1;
        while (q < end_ && *q != 0xFFFF) ++q;
        p_ = q < end_ ? q + 1 : end_;
        Enter();
    }

private:
    void Enter() {
        if (p_ >= end_ || *p_ == 0xFFFF || *p_ == 0) {
            group_ = nullptr;
            return;
        }
        group_ = p_;
        remaining_ = *p_;
    }

    const uint16_t* p_;
    const uint16_t* end_;
    const uint16_t* group_ = nullptr;
    uint32_t remaining_ = 0;
};

}  // namespace rle_walk
