// Fuzzes the path requests with arbitrary paths and arguments: the first 24
// bytes give a contour, a point index, a distance, a coordinate with its
// axis byte, a point and an on-curve flag; the rest is a path record, kept in
// a framework block of exactly its size as the path tweener keeps it. Every
// measuring request runs on it, every editing request on a handle copy, and
// the atom search on the same bytes read as a stream. Nothing may be read or
// written outside the blocks, and every search must end.
#include <cstdint>
#include <cstring>

#include "codecs/vector/curve_path_requests.h"
#include "common/byte_order.h"
#include "platform/memory.h"

namespace {

constexpr size_t kArgumentBytes = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kArgumentBytes) return 0;
    const uint32_t contour = LoadBigEndian32(data) % 8;
    const uint32_t index = LoadBigEndian32(data + 4) % 64;
    const Fixed distance = LoadBigEndianSigned32(data + 8);
    const Fixed value = LoadBigEndianSigned32(data + 12);
    const FixedPointRecord point{LoadBigEndianSigned32(data + 16), LoadBigEndianSigned32(data + 12)};
    const uint8_t axis = data[20] & 1;
    const uint8_t onCurve = data[21] & 1;
    const uint8_t fill = data[22] % 7;
    const Fixed low = static_cast<Fixed>(static_cast<uint32_t>(distance) - (uint32_t{data[23]} << 16));
    const uint8_t* pathBytes = data + kArgumentBytes;
    const Size pathSize = static_cast<Size>(size - kArgumentBytes);

    auto* path = static_cast<uint8_t*>(PtrAlloc(pathSize));
    if (path == nullptr) return 0;
    if (pathSize > 0) std::memcpy(path, pathBytes, static_cast<size_t>(pathSize));
    CurveCodecStorage* storage = nullptr;

    PathLengthRecord length{};
    PathRequestGetLength(storage, path, contour, &length);
    FixedPointRecord at{};
    FixedPointRecord tangent{};
    PathRequestPointAtLength(storage, path, contour, distance, &at, &tangent);
    uint32_t count = 0;
    PathRequestCountPoints(storage, path, contour, &count);
    uint8_t on = 0;
    PathRequestGetPoint(storage, path, contour, index, &at, &on);
    uint32_t nearContour = 0;
    uint32_t nearIndex = 0;
    Fixed nearDistance = 0;
    PathRequestNearestPoint(storage, path, &point, &nearContour, &nearIndex, &nearDistance);
    Fixed along = 0;
    PathRequestLengthAtPoint(storage, path, low, distance, &point, &along);
    Fixed crossing = 0;
    PathRequestCrossing(storage, path, value, axis, &crossing);
    PathRequestSetPoint(storage, path, contour, index, &point, onCurve);

    RenderWorkBuffer* buffer = nullptr;
    if (pathSize < 4096) {
        PathRequestPrepareRender(storage, &buffer, path, fill);
        PathRequestFreeRender(storage, buffer);
    }

    Handle copy = nullptr;
    if (HandleFromBytes(pathBytes, &copy, pathSize) == noErr) {
        PathRequestInsertPoint(storage, &point, copy, contour, index, onCurve);
        uint32_t atomSize = 0;
        uint8_t* atomData = nullptr;
        PathRequestFindAtom(storage, copy, LoadBigEndian32(data + 8), &atomSize, &atomData);
        if (atomData != nullptr && atomSize > 0) {
            // The data found lies within the stream: read all of it.
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < atomSize; ++i) sum = static_cast<uint8_t>(sum + atomData[i]);
        }
        Handle stream = nullptr;
        PathRequestNewStream(storage, &stream);
        PathRequestAppendAtom(storage, LoadBigEndian32(data + 4), static_cast<uint32_t>(pathSize), pathBytes, stream);
        PathRequestAppendPath(storage, copy, stream);
        PathRequestAppendEnd(storage, stream);
        HandleFree(stream);
        HandleFree(copy);
    }
    PtrFree(path);
    return 0;
}
