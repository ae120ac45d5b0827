/*
 * Finds the path atom in a stream of sized atoms and checks its contours against its length, so
 * that a caller can do both before copying the path.
 */
#include "tweeners/path_tween_stream.h"

#include "common/path_contours.h"
#include "tweeners/tweener_protocol.h"

namespace tweener {

namespace {

constexpr uint32_t kPathAtomType = FourCharCode("path");
constexpr uint32_t kEndAtomType = FourCharCode("zero");
constexpr size_t kAtomHeaderBytes = 8;

}  // namespace

OSErr FindPathAtom(const uint8_t* stream, size_t length, const uint8_t** pathData, size_t* pathLength) {
    if (stream == nullptr) return ErrBadPathData;
    size_t offset = 0;
    while (true) {
        // Testing length first keeps the subtraction from wrapping. With 20 bytes, the last offset
        // that still holds a header is 12.
        if (length < kAtomHeaderBytes || offset > length - kAtomHeaderBytes) return ErrBadPathData;
        const uint32_t size = LoadBigEndian32(stream + offset);
        const uint32_t type = LoadBigEndian32(stream + offset + 4);
        // A size below 8 cannot cover its own header, and a size of 0 would keep the loop at the
        // same offset forever.
        if (type == kEndAtomType || size < kAtomHeaderBytes) return ErrBadPathData;
        // The atom's data must lie within the stream, or its copy would
        // read past it.
        if (size > length - offset) return ErrBadPathData;
        if (type == kPathAtomType) {
            *pathData = stream + offset + kAtomHeaderBytes;
            *pathLength = size - kAtomHeaderBytes;
            return noErr;
        }
        offset += size;
    }
}

bool PathRecordFits(const uint8_t* path, size_t length) {
    if (path == nullptr || length < 4) return false;
    PathContours contours(path, length);
    if (contours.Count() == 0) return false;
    for (PathContour c; contours.Next(&c);) {
        // Only the first contour must have points; a later empty one is accepted.
        if (c.index == 0 && c.pointCount == 0) return false;
    }
    return contours.Fits();
}

}  // namespace tweener
