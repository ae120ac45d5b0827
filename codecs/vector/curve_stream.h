// Bounded readers of vector streams (runs of big-endian atoms) and of path
// records. Every use of frame data goes through them: an atom is handed out
// only when its header and data lie within the stream, and a path record
// only when its contours, with sizes computed over 64 bits, fit its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

inline constexpr OSType kCurveAtomMinDepth = FourCharCode("mind");
inline constexpr OSType kCurveAtomColor = FourCharCode("argb");
inline constexpr OSType kCurveAtomFill = FourCharCode("fill");
inline constexpr OSType kCurveAtomPenWidth = FourCharCode("pent");
inline constexpr OSType kCurveAtomMiter = FourCharCode("mitr");
inline constexpr OSType kCurveAtomJoin = FourCharCode("join");
inline constexpr OSType kCurveAtomCap = FourCharCode("cap ");
inline constexpr OSType kCurveAtomAntiAlias = FourCharCode("anti");
inline constexpr OSType kCurveAtomGradientType = FourCharCode("grdt");
inline constexpr OSType kCurveAtomGradient = FourCharCode("grad");
inline constexpr OSType kCurveAtomAngle = FourCharCode("angl");
inline constexpr OSType kCurveAtomRadius = FourCharCode("radi");
inline constexpr OSType kCurveAtomCenter = FourCharCode("cent");
inline constexpr OSType kCurveAtomTransfer = FourCharCode("xfer");
inline constexpr OSType kCurveAtomPath = FourCharCode("path");
inline constexpr OSType kCurveAtomEnd = FourCharCode("zero");

inline constexpr uint32_t kCurveAtomHeaderSize = 8;
inline constexpr uint32_t kCurveRampEntrySize = 12;
inline constexpr uint32_t kCurveTransferBlockBytes = 320;

// Fill types of the stream and of the render record.
enum : int32_t {
    kCurveFillStrokeOpen = 0,
    kCurveFillStrokeOpen1 = 1,
    kCurveFillStrokeClosed = 2,
    kCurveFillEvenOdd = 3,
    kCurveFillWinding = 4,
    kCurveFillInverseEvenOdd = 5,
    kCurveFillInverseWinding = 6,
};

struct CurveAtom {
    OSType type;
    const uint8_t* data;
    uint32_t dataLength;   // 0 for atoms of size 1 to 8
};

// Walks the atoms of a stream of known length. The next atom starts at the
// atom's start plus its size rounded up to 4 (at least 4 bytes on); the walk
// ends at an atom of size 0, at the end of the data, or at an atom whose
// header or data would run past the end.
class CurveAtomReader {
public:
    CurveAtomReader(const uint8_t* data, size_t length) : data_(data), length_(data ? length : 0) {}
    bool Next(CurveAtom* atom);

private:
    const uint8_t* data_;
    size_t length_;
    size_t offset_ = 0;
    bool ended_ = false;
};

struct CurvePathInfo {
    uint32_t contourCount;
    uint64_t pointCount;   // over all contours
    uint64_t byteSize;     // 4 + the contours' sizes
};

// True when the path record at data fits within length bytes; fills info.
bool CurveValidatePath(const uint8_t* data, size_t length, CurvePathInfo* info);

// The number of whole ramp entries in 'grad' data of that length.
inline uint32_t CurveRampEntryCount(uint32_t dataLength) { return dataLength / kCurveRampEntrySize; }
