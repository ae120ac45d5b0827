#include "tweeners/path_tween_stream.h"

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
        if (length < kAtomHeaderBytes || offset > length - kAtomHeaderBytes) return ErrBadPathData;
        const uint32_t size = LoadBigEndian32(stream + offset);
        const uint32_t type = LoadBigEndian32(stream + offset + 4);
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
    const uint32_t contours = LoadBigEndian32(path);
    if (contours == 0) return false;
    uint64_t offset = 4;
    for (uint32_t i = 0; i < contours; ++i) {
        if (offset + 4 > length) return false;
        const uint64_t points = LoadBigEndian32(path + offset);
        if (i == 0 && points == 0) return false;
        offset += 4 + (points == 0 ? 0 : 4 * ((points + 31) / 32) + 8 * points);
        if (offset > length) return false;
    }
    return true;
}

}  // namespace tweener
