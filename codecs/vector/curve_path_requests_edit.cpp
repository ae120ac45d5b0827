// Path editing (reading, writing and inserting points of path records) and
// stream building (appending atoms to a vector stream, finding one again).
#include <cstdint>

#include "codecs/vector/curve_math.h"
#include "codecs/vector/curve_path_requests.h"
#include "codecs/vector/curve_stream.h"
#include "common/byte_order.h"
#include "common/path_contours.h"
#include "platform/fixmath.h"
#include "platform/memory.h"

namespace {

// Where contour `contour` starts in a path that fits length, and its point
// count. The whole path is checked first, so every later step stays inside.
bool FindContour(const uint8_t* path, size_t length, uint32_t contour, size_t* offset, uint32_t* pointCount) {
    // When the answer is false, offset and pointCount are not written. The callers leave their own
    // variables uninitialised, so they must test the result before they read either one.
    if (path == nullptr || !CurveValidatePath(path, length, nullptr)) return false;
    PathContours contours(path, length);
    for (PathContour c; contours.Next(&c);) {
        if (c.index != contour) continue;
        *offset = static_cast<size_t>(c.record - path);
        *pointCount = c.pointCount;
        return true;
    }
    // Reached when the path is well formed but has no contour with that index.
    return false;
}

// The byte offset of point index of the contour at offset.
size_t PointOffset(size_t contourOffset, uint32_t pointCount, uint32_t index) {
    // A contour record is a 4-byte point count, the control bits, then 8 bytes for each point. In
    // a first contour (offset 4) of 3 points with 4 control bytes, point 2 lies at 4 + 4 + 4 + 16
    // = 28. The count passed must be the stored one, because the size of the control bits follows
    // from it.
    return contourOffset + 4 + static_cast<size_t>(PathControlBytesOfCount(pointCount)) + 8 * size_t{index};
}

// Grows the stream by an atom of header {sizeField, type} and dataSize bytes
// from data. Data that lies inside the stream's own block is found again
// after the block may have moved.
OSErr AppendToStream(Handle stream, uint32_t sizeField, OSType type, const uint8_t* data, uint32_t dataSize) {
    if (stream == nullptr) return ErrBadParameter;
    const Size old = HandleGetSize(stream);
    if (const OSErr err = MemLastError(); err != noErr) return err;
    // Summed in 64 bits so that it cannot wrap: a stream of 20 bytes taking 5 bytes of data grows
    // to 20 + 8 + 5 = 33.
    const uint64_t grown = uint64_t(static_cast<uint32_t>(old)) + kCurveAtomHeaderSize + dataSize;
    if (old < 0 || grown > static_cast<uint64_t>(INT32_MAX)) return ErrBadParameter;
    int64_t insideAt = -1;
    const auto blockStart = reinterpret_cast<uintptr_t>(*stream);
    const auto dataStart = reinterpret_cast<uintptr_t>(data);
    // The position has to be worked out before the resize, while the block's old address still
    // means something.
    if (data != nullptr && *stream != nullptr && dataStart >= blockStart && dataStart < blockStart + uint32_t(old)) {
        insideAt = static_cast<int64_t>(dataStart - blockStart);
    }
    HandleSetSize(stream, static_cast<Size>(grown));
    if (const OSErr err = MemLastError(); err != noErr) return err;
    const int8_t state = HandleGetState(stream);
    // Raw pointers into the block are used from here on. The saved state is put back at the end
    // instead of a plain unlock, so a handle that came in locked stays locked.
    HandleLock(stream);
    uint8_t* bytes = *stream;
    if (insideAt >= 0) data = bytes + insideAt;
    uint8_t* header = bytes + old;
    // The field is passed apart from dataSize because the end atom stores 0 here, although its
    // header takes 8 bytes like the others.
    StoreBigEndian32(header, sizeField);
    StoreBigEndian32(header + 4, type);
    if (dataSize > 0) BytesMoveData(data, header + kCurveAtomHeaderSize, static_cast<Size>(dataSize));
    HandleSetState(stream, state);
    return noErr;
}

}  // namespace

// The 8 bytes are a contour count of 1 and a point count of 0. A contour without points has no
// control bits, so the first insertion adds 4 bytes for them as well as 8 for the point, making
// 20.
Handle PathCreate() {
    Handle path = HandleAlloc(8);
    if (path == nullptr || MemLastError() != noErr) return nullptr;
    StoreBigEndian32(*path, 1);
    StoreBigEndian32(*path + 4, 0);
    return path;
}

// An existing contour without points also gives 0, so the result alone does not tell it from an
// error.
uint32_t PathContourPointCount(const uint8_t* path, size_t length, uint32_t contour) {
    size_t offset;
    uint32_t n;
    return FindContour(path, length, contour, &offset, &n) ? n : 0;
}

OSErr PathReadPoint(const uint8_t* path, size_t length, uint32_t contour, uint32_t index, FixedPointRecord* point,
                    uint8_t* onCurve) {
    size_t offset;
    uint32_t n;
    // The order of the two tests matters: n is only set once FindContour has succeeded.
    if (!FindContour(path, length, contour, &offset, &n) || index >= n) return ErrBadParameter;
    const uint8_t* p = path + PointOffset(offset, n, index);
    if (point != nullptr) *point = FixedPointRecord{LoadBigEndianSigned32(p), LoadBigEndianSigned32(p + 4)};
    // A set control bit marks a point off the curve, so the flag handed out is the inverse of the
    // bit.
    if (onCurve != nullptr) *onCurve = BitArrayTest(path + offset + 4, static_cast<int32_t>(index)) ? 0 : 1;
    return noErr;
}

OSErr PathWritePoint(uint8_t* path, size_t length, uint32_t contour, uint32_t index, const FixedPointRecord* point,
                     uint8_t onCurve) {
    size_t offset;
    uint32_t n;
    if (!FindContour(path, length, contour, &offset, &n) || index >= n) return ErrBadParameter;
    // A null point leaves the coordinates alone while the flag below is still written, which
    // allows changing the flag by itself.
    if (point != nullptr) {
        uint8_t* p = path + PointOffset(offset, n, index);
        StoreBigEndian32(p, static_cast<uint32_t>(point->x));
        StoreBigEndian32(p + 4, static_cast<uint32_t>(point->y));
    }
    if (onCurve) {
        BitArrayClear(path + offset + 4, static_cast<int32_t>(index));
    } else {
        BitArraySet(path + offset + 4, static_cast<int32_t>(index));
    }
    return noErr;
}

void PathInsertPointAt(const FixedPointRecord* point, Handle path, uint32_t contour, uint32_t index, uint8_t onCurve) {
    if (point == nullptr || path == nullptr) return;
    const Size size = HandleGetSize(path);
    if (MemLastError() != noErr || size <= 0 || *path == nullptr) return;
    size_t offset;
    uint32_t n;
    // An index equal to n passes here, unlike in reading and writing, since it names the place
    // after the last point.
    if (!FindContour(*path, static_cast<size_t>(size), contour, &offset, &n) || index > n) return;
    const uint64_t controlBytes = PathControlBytesOfCount(n);
    const uint64_t newControlBytes = PathControlBytesOfCount(uint64_t{n} + 1);
    // 8 bytes for the point, and 4 more when the control bits need another word. A contour going
    // from 31 to 32 points grows by 8; one going from 32 to 33 grows by 12.
    const int64_t growth = 8 + static_cast<int64_t>(newControlBytes - controlBytes);
    if (int64_t{size} + growth > INT32_MAX) return;
    const FixedPointRecord inserted = *point;   // the point may lie in the block that moves
    // Resizing may move the block, so only offsets are carried across it and the address is read
    // again afterwards.
    HandleSetSize(path, static_cast<Size>(size + growth));
    if (MemLastError() != noErr) return;

    uint8_t* bytes = *path;
    size_t end = static_cast<size_t>(size);
    const size_t bitsOffset = offset + 4;
    size_t pointsOffset = bitsOffset + static_cast<size_t>(controlBytes);
    // The new control word is opened first. Everything behind it, later contours included, shifts
    // by 4, and end follows so that the next move takes in the whole shifted tail.
    if (newControlBytes > controlBytes) {
        BytesMoveData(bytes + pointsOffset, bytes + pointsOffset + 4, static_cast<Size>(end - pointsOffset));
        StoreBigEndian32(bytes + pointsOffset, 0);
        pointsOffset += 4;
        end += 4;
    }
    const size_t at = pointsOffset + 8 * size_t{index};
    // Opens 8 bytes at the insertion place. The tail runs to the end of the path, not of the
    // contour, and overlaps its destination.
    BytesMoveData(bytes + at, bytes + at + 8, static_cast<Size>(end - at));
    StoreBigEndian32(bytes + at, static_cast<uint32_t>(inserted.x));
    StoreBigEndian32(bytes + at + 4, static_cast<uint32_t>(inserted.y));
    // The flags of points index to n - 1 move up by one so that each stays with its point.
    // Inserting at 1 among 3 points moves flags 1 and 2 to 2 and 3, then bit 1 is written for the
    // new point.
    CurveMoveBits(bytes + bitsOffset, index, bytes + bitsOffset, index + 1, n - index);
    if (onCurve) {
        BitArrayClear(bytes + bitsOffset, static_cast<int32_t>(index));
    } else {
        BitArraySet(bytes + bitsOffset, static_cast<int32_t>(index));
    }
    StoreBigEndian32(bytes + offset, n + 1);
}

Handle VectorFrameDataCreate() {
    Handle stream = HandleAlloc(0);
    if (stream == nullptr || MemLastError() != noErr) return nullptr;
    return stream;
}

OSErr VectorFrameDataAppendAtom(OSType type, uint32_t size, const void* data, Handle stream) {
    if (stream == nullptr || (data == nullptr && size != 0)) return ErrBadParameter;
    // The size field counts the header too: a size that would wrap it cannot
    // be written.
    if (size > UINT32_MAX - kCurveAtomHeaderSize) return ErrBadParameter;
    return AppendToStream(stream, size + kCurveAtomHeaderSize, type, static_cast<const uint8_t*>(data), size);
}

OSErr VectorFrameDataAppendPath(Handle path, Handle stream) {
    if (path == nullptr || stream == nullptr) return ErrBadParameter;
    const Size size = HandleGetSize(path);
    if (const OSErr err = MemLastError(); err != noErr) return err;
    // An empty path handle is accepted and gives an atom of 8 bytes with no data.
    if (size < 0 || (size > 0 && *path == nullptr)) return ErrBadParameter;
    const uint32_t bytes = static_cast<uint32_t>(size);
    return AppendToStream(stream, bytes + kCurveAtomHeaderSize, kCurveAtomPath, *path, bytes);
}

OSErr VectorFrameDataAppendEnd(Handle stream) { return AppendToStream(stream, 0, kCurveAtomEnd, nullptr, 0); }

OSErr VectorFrameDataFindAtom(Handle stream, OSType type, uint32_t* size, uint8_t** data) {
    if ((size == nullptr && data == nullptr) || stream == nullptr) return ErrBadParameter;
    const Size length = HandleGetSize(stream);
    if (const OSErr err = MemLastError(); err != noErr) return err;
    const uint8_t* bytes = *stream;
    if (bytes == nullptr) return static_cast<OSErr>(ErrAtomNotFound);
    int64_t offset = 0;
    for (;;) {
        // The signed 64-bit difference lets a stream shorter than a header fail at once: with 5
        // bytes, 0 > -3 holds and nothing is read.
        if (offset > int64_t{length} - int64_t{kCurveAtomHeaderSize}) return static_cast<OSErr>(ErrAtomNotFound);
        const uint32_t atomSize = LoadBigEndian32(bytes + offset);
        // The end atom (or any atom shorter than its header) ends the search,
        // and so does one whose data would run past the stream.
        if (atomSize < kCurveAtomHeaderSize || atomSize > length - offset) return static_cast<OSErr>(ErrAtomNotFound);
        if (LoadBigEndian32(bytes + offset + 4) == type) {
            if (size != nullptr) *size = atomSize - kCurveAtomHeaderSize;
            // This address points into the stream's own block, so it holds only until the block
            // moves or is resized, for instance by a later append.
            if (data != nullptr) *data = *stream + offset + kCurveAtomHeaderSize;
            return noErr;
        }
        // The size is at least 8 here, so each step advances and the loop ends.
        offset += atomSize;
    }
}
