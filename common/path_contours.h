// The contours of a path record (the vector streams' quadratic paths), one
// after another. A path record is a
// big-endian u32 contour count, then each contour: u32 point count n, the
// control bits in (n + 31) / 32 big-endian words (bit 31 of the first word
// for point 0; 1 = an off-curve point), then n points of two big-endian
// 16.16 words (x, y).
//
// The walk is bounded by the bytes the record may occupy: it stops before a
// contour that does not fit, and Fits() then answers false. A path already
// known to fit may be walked with kUnboundedPath.
#pragma once

#include <cstdint>

#include "common/byte_order.h"
#include "platform/geometry.h"

inline constexpr uint64_t kUnboundedPath = UINT64_MAX;

// Bytes of the control-bit words of a contour of n points, and of the whole
// contour record: 4 + 4 x ((n + 31) / 32) + 8n (4 for an empty contour).
inline uint64_t PathControlBytesOfCount(uint64_t pointCount) { return 4 * ((pointCount + 31) / 32); }
inline uint64_t PathContourBytesOfCount(uint64_t pointCount) {
    return 4 + PathControlBytesOfCount(pointCount) + 8 * pointCount;
}

struct PathContour {
    uint32_t index;            // the contour's number in the path, from 0
    uint32_t pointCount;
    const uint8_t* record;     // the contour's first byte (its point count)
    const uint8_t* controlBits;
    const uint8_t* points;
    uint64_t byteSize;         // of the whole contour record

    FixedPointRecord Point(uint32_t i) const {
        const uint8_t* p = points + 8 * static_cast<size_t>(i);
        return FixedPointRecord{LoadBigEndianSigned32(p), LoadBigEndianSigned32(p + 4)};
    }
};

class PathContours {
public:
    PathContours(const uint8_t* path, uint64_t availableBytes)
        : path_(path), available_(path == nullptr ? 0 : availableBytes) {
        fits_ = available_ >= 4;
        count_ = fits_ ? LoadBigEndian32(path) : 0;
    }

    // The next contour; false after the last one, or before one that does
    // not fit.
    bool Next(PathContour* out) {
        if (!fits_ || next_ >= count_) return false;
        if (available_ - offset_ < 4) return fits_ = false;
        const uint8_t* record = path_ + offset_;
        const uint32_t n = LoadBigEndian32(record);
        const uint64_t size = PathContourBytesOfCount(n);
        if (size > available_ - offset_) return fits_ = false;
        *out = PathContour{next_, n, record, record + 4, record + 4 + PathControlBytesOfCount(n), size};
        offset_ += size;
        ++next_;
        return true;
    }

    uint32_t Count() const { return count_; }
    bool Fits() const { return fits_; }
    // Bytes walked so far: the record's size once every contour is walked.
    uint64_t BytesWalked() const { return offset_; }

private:
    const uint8_t* path_;
    uint64_t available_;
    uint64_t offset_ = 4;
    uint32_t count_ = 0;
    uint32_t next_ = 0;
    bool fits_ = false;
};
