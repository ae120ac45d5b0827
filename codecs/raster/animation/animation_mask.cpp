// The run form of a 1-bit mask bitmap (RleMaskRuns), which the masked loops
// walk in step with the lines: row groups of identical rows, each
// {u16 rows, runs alternating outside and inside beginning with an outside
// run, the last inside run stored plus 1, 0xFFFF}, and a final 0xFFFF.
#include <algorithm>
#include <cstring>

#include "codecs/raster/animation/animation_handlers.h"

namespace {

constexpr uint16_t kEnd = 0xFFFF;

// Writes u16 words into a handle that grows by a row's reserve whenever less
// than that remains.
class RunWriter {
public:
    RunWriter(Handle h, Size reserve) : handle_(h), reserve_(reserve) {}

    ComponentResult Reserve() {
        if (HandleGetSize(handle_) - used_ >= reserve_) return noErr;
        HandleSetSize(handle_, used_ + reserve_);
        if (OSErr err = MemLastError(); err != 0) return err;
        return noErr;
    }
    void Put(uint16_t word) {
        std::memcpy(*handle_ + used_, &word, sizeof word);
        used_ += 2;
    }
    void PutAt(Size offset, uint16_t word) { std::memcpy(*handle_ + offset, &word, sizeof word); }
    Size Used() const { return used_; }
    // Adds one to the word written last.
    void BumpLast() {
        uint16_t word;
        std::memcpy(&word, *handle_ + used_ - 2, sizeof word);
        ++word;
        PutAt(used_ - 2, word);
    }
    ComponentResult Finish() {
        HandleSetSize(handle_, used_);
        return MemLastError();
    }

private:
    Handle handle_;
    Size reserve_;
    Size used_ = 0;
};

bool Bit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Rows compare only on the bits inside the width.
bool SameRow(const uint8_t* a, const uint8_t* b, int32_t width) {
    const int32_t whole = width >> 3;
    if (std::memcmp(a, b, static_cast<size_t>(whole)) != 0) return false;
    const int32_t rest = width & 7;
    if (rest == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> rest);
    return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

ComponentResult RleMaskToRuns(const MaskBitmapRecord* mask, int16_t sourceDepth, Handle runs) {
    if (mask == nullptr || runs == nullptr) return ErrBadParameter;
    const int32_t rows = mask->bounds.bottom - mask->bounds.top;
    const int32_t width = mask->bounds.right - mask->bounds.left;
    RunWriter out(runs, 2 * std::max(width, 0) + 32);
    if (rows > 0 && width > 0) {
        // Only 16-, 24- and 32-bit frames have masked drawing.
        if (sourceDepth != 16 && sourceDepth != 24 && sourceDepth != 32) return ErrBadParameter;
        if (mask->baseAddress == nullptr || mask->rowBytes < (width + 7) / 8) return ErrBadParameter;
    }
    for (int32_t r = 0; rows > 0 && width > 0 && r < rows;) {
        if (ComponentResult e = out.Reserve(); e != noErr) return e;
        const uint8_t* row = mask->baseAddress + static_cast<ptrdiff_t>(r) * mask->rowBytes;
        const Size countAt = out.Used();
        out.Put(0);
        bool inside = false;
        int32_t length = 0;
        for (int32_t x = 0; x < width; ++x) {
            if (Bit(row, x) == inside) {
                ++length;
            } else {
                out.Put(static_cast<uint16_t>(length));
                inside = !inside;
                length = 1;
            }
        }
        out.Put(static_cast<uint16_t>(length));
        if (!inside) out.Put(0);   // a row that ends outside gets an empty last inside run
        out.BumpLast();
        out.Put(kEnd);
        int32_t same = 1;
        while (r + same < rows &&
               SameRow(row, mask->baseAddress + static_cast<ptrdiff_t>(r + same) * mask->rowBytes, width)) {
            ++same;
        }
        out.PutAt(countAt, static_cast<uint16_t>(same));
        r += same;
    }
    if (ComponentResult e = out.Reserve(); e != noErr) return e;
    out.Put(kEnd);
    return out.Finish();
}
