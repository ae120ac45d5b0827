// The path request handlers: each checks its outputs and passes one editing,
// stream, measuring or drawing function's result on as the request answers.
#include "codecs/vector/curve_path_requests.h"

#include <algorithm>
#include <cstdint>

#include "codecs/vector/curve_stream.h"
#include "platform/memory.h"

namespace {

// The bounding length of a path handed over by address; 0 (nothing can be
// read) when no framework memory block holds the address.
size_t BoundOf(const uint8_t* path) {
    size_t length = 0;
    return CurvePathBytesAtAddress(path, &length) ? length : 0;
}

}  // namespace

bool CurvePathBytesAtAddress(const uint8_t* path, size_t* length) {
    if (path == nullptr) return false;
    const Size size = MemBytesFromAddress(path);
    if (MemLastError() != noErr || size < 0) return false;
    *length = static_cast<size_t>(size);
    return true;
}

ComponentResult PathRequestGetLength(CurveCodecStorage*, const uint8_t* path, uint32_t contour,
                                     PathLengthRecord* length) {
    PathMeasureLength(path, BoundOf(path), contour, length);
    return noErr;
}

ComponentResult PathRequestPointAtLength(CurveCodecStorage*, const uint8_t* path, uint32_t contour, Fixed length,
                                         FixedPointRecord* point, FixedPointRecord* tangent) {
    PathPointAtLength(path, BoundOf(path), contour, length, point, tangent);
    return noErr;
}

ComponentResult PathRequestNewPath(CurveCodecStorage*, Handle* path) {
    if (path == nullptr) return ErrBadParameter;
    *path = PathCreate();
    return MemLastError();
}

ComponentResult PathRequestCountPoints(CurveCodecStorage*, const uint8_t* path, uint32_t contour, uint32_t* count) {
    if (count == nullptr) return ErrBadParameter;
    *count = PathContourPointCount(path, BoundOf(path), contour);
    return noErr;
}

// Answers 0 whatever happened: callers tell a failure by the outputs they
// cleared beforehand.
ComponentResult PathRequestGetPoint(CurveCodecStorage*, const uint8_t* path, uint32_t contour, uint32_t index,
                                    FixedPointRecord* point, uint8_t* onCurve) {
    PathReadPoint(path, BoundOf(path), contour, index, point, onCurve);
    return noErr;
}

ComponentResult PathRequestInsertPoint(CurveCodecStorage*, const FixedPointRecord* point, Handle path,
                                       uint32_t contour, uint32_t index, uint8_t onCurve) {
    PathInsertPointAt(point, path, contour, index, onCurve);
    return noErr;
}

ComponentResult PathRequestSetPoint(CurveCodecStorage*, uint8_t* path, uint32_t contour, uint32_t index,
                                    const FixedPointRecord* point, uint8_t onCurve) {
    return PathWritePoint(path, BoundOf(path), contour, index, point, onCurve);
}

ComponentResult PathRequestNearestPoint(CurveCodecStorage*, const uint8_t* path, const FixedPointRecord* point,
                                        uint32_t* contour, uint32_t* index, Fixed* distance) {
    if (point != nullptr) PathNearestPoint(path, BoundOf(path), *point, contour, index, distance);
    return noErr;
}

ComponentResult PathRequestLengthAtPoint(CurveCodecStorage*, const uint8_t* path, Fixed low, Fixed high,
                                         const FixedPointRecord* point, Fixed* length) {
    if (point != nullptr) PathLengthNearPoint(path, BoundOf(path), low, high, *point, length);
    return noErr;
}

ComponentResult PathRequestNewStream(CurveCodecStorage*, Handle* stream) {
    if (stream == nullptr) return ErrBadParameter;
    *stream = VectorFrameDataCreate();
    return MemLastError();
}

ComponentResult PathRequestAppendAtom(CurveCodecStorage*, OSType type, uint32_t size, const void* data,
                                      Handle stream) {
    return VectorFrameDataAppendAtom(type, size, data, stream);
}

ComponentResult PathRequestAppendPath(CurveCodecStorage*, Handle path, Handle stream) {
    return VectorFrameDataAppendPath(path, stream);
}

ComponentResult PathRequestAppendEnd(CurveCodecStorage*, Handle stream) { return VectorFrameDataAppendEnd(stream); }

ComponentResult PathRequestFindAtom(CurveCodecStorage*, Handle stream, OSType type, uint32_t* size, uint8_t** data) {
    VectorFrameDataFindAtom(stream, type, size, data);
    return noErr;
}

ComponentResult PathRequestCrossing(CurveCodecStorage*, const uint8_t* path, Fixed value, uint8_t axis,
                                    Fixed* crossing) {
    if (crossing == nullptr) return ErrBadParameter;
    *crossing = PathFindCrossing(path, BoundOf(path), value, axis);
    return noErr;
}

// The caller's buffer pointer is replaced by the one to use. A path that
// cannot be read leaves it as it was and answers -50.
ComponentResult PathRequestPrepareRender(CurveCodecStorage*, RenderWorkBuffer** buffer, const uint8_t* path,
                                         int32_t fillType) {
    if (buffer == nullptr) return ErrBadParameter;
    const size_t length = BoundOf(path);
    if (!CurveValidatePath(path, length, nullptr)) return ErrBadParameter;
    *buffer = CurveEnsureRenderBuffer(*buffer, path, length, fillType);
    const OSErr err = MemLastError();
    if (*buffer == nullptr && err == noErr) return ErrOutOfMemory;
    return err;
}

ComponentResult PathRequestFreeRender(CurveCodecStorage*, RenderWorkBuffer* buffer) {
    CurveFreeRenderBuffer(buffer);
    return noErr;
}

// The record bounds neither its path nor its ramp: each is read only within
// the block that holds it, as the other requests read their paths. The
// caller's work buffer stays as it is; a path that outgrows it is drawn
// with a larger one made for that path alone.
ComponentResult PathRequestRender(CurveCodecStorage*, const PathRenderRecord* record) {
    if (record == nullptr) return noErr;
    CurveRenderLimits limits{};
    limits.pathLength = BoundOf(record->path);
    if (record->ramp != nullptr) {
        const size_t rampBytes = BoundOf(record->ramp);
        limits.rampLength = static_cast<uint32_t>(std::min<size_t>(rampBytes, UINT32_MAX));
    }
    CurveRenderPath(record, limits);
    return noErr;
}
