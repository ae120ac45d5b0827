// Bounded readers of vector streams and path records.
#include "codecs/vector/curve_stream.h"

#include "codecs/vector/curve_math.h"
#include "common/byte_order.h"
#include "common/path_contours.h"

// Reads length-checked data: Next() hands out one atom at a time and stays ended after its first
// failure, while CurveValidatePath() walks a path record's contours and reports their totals.
bool CurveAtomReader::Next(CurveAtom* atom) {
    if (ended_ || offset_ > length_ || length_ - offset_ < kCurveAtomHeaderSize) {
        ended_ = true;
        return false;
    }
    const uint8_t* start = data_ + offset_;
    const uint32_t size = LoadBigEndian32(start);
    if (size == 0 || size > length_ - offset_) {
        ended_ = true;
        return false;
    }
    atom->type = LoadBigEndian32(start + 4);
    atom->data = start + kCurveAtomHeaderSize;
    atom->dataLength = size > kCurveAtomHeaderSize ? size - kCurveAtomHeaderSize : 0;
    const uint64_t advance = (uint64_t{size} + 3) & ~uint64_t{3};
    // The last atom may lack its padding: size 9 advances 12, and with only 10 bytes left the
    // offset stops at the end.
    if (advance >= length_ - offset_) {
        offset_ = length_;
    } else {
        offset_ += static_cast<size_t>(advance);
    }
    return true;
}

bool CurveValidatePath(const uint8_t* data, size_t length, CurvePathInfo* info) {
    if (data == nullptr || length < 4) return false;
    PathContours contours(data, length);
    uint64_t points = 0;
    for (PathContour c; contours.Next(&c);) points += c.pointCount;
    // On failure info keeps its old contents.
    if (!contours.Fits()) return false;
    if (info != nullptr) *info = CurvePathInfo{contours.Count(), points, contours.BytesWalked()};
    return true;
}
