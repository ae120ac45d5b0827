// The path tweener: moves along a vector path by arc length. Its data atom
// is a vector stream holding one path; at a position p it hands out where
// the fraction p of the path's length lies, as a matrix, a rotation, a
// point, or (for paths read as graphs) one coordinate as a function of the
// other, chosen by the subtype it is registered under. All geometry is the
// path codec's ('imdc'/'path'), asked through its path requests.
#include <cstring>

#include "frame/frame_values.h"
#include "platform/fixmath.h"
#include "platform/geometry.h"
#include "platform/memory.h"
#include "tweeners/path_tween_stream.h"
#include "tweeners/tweener_protocol.h"

namespace {

using namespace frame;
using tweener::ErrBadPathData;

// The path codec and the requests asked of it.
constexpr OSType kPathCodecType = FourCharCode("imdc");
constexpr OSType kPathCodecSubtype = FourCharCode("path");
enum : int16_t {
    kAskLength = 0x100,          // (path, contour 0 = all, out {Fixed, u32})
    kAskPointAtLength = 0x101,   // (path, contour, Fixed distance, out point, out unit tangent)
    kAskCountPoints = 0x103,     // (path, contour from 0, out u32)
    kAskPoint = 0x104,           // (path, contour, index, out point, out u8 on-curve)
    kAskCrossing = 0x10E,        // (path, Fixed value, u8 axis: 1 = an x, out Fixed)
};
struct LengthAnswer {
    Fixed length;
    uint32_t reserved;
};

constexpr OSType kMatrixSubtype = FourCharCode("vzmt");
constexpr OSType kMatrixRotateSubtype = FourCharCode("vzmr");
constexpr OSType kRotateSubtype = FourCharCode("vzpr");
constexpr OSType kPointSubtype = FourCharCode("vzfp");
constexpr OSType kYOfXSubtype = FourCharCode("vzxy");
constexpr OSType kXOfYSubtype = FourCharCode("vzyx");

constexpr AtomType kFlagType = FourCharCode("flag");
constexpr AtomType kInitialRotationType = FourCharCode("inro");
constexpr Fixed k360Degrees = 360 << 16;

struct PathTweenState {
    uint8_t* path;              // the private copy of the path record
    Fixed length;
    TransformMatrix matrix;     // the output matrix
    FixedPointRecord previousPoint;
    Fixed span;                 // graph subtypes: last - first along the running axis
    Fixed previousValue;        // graph subtypes, relative
    uint8_t relative;
    FixedPointRecord firstPoint;
    OSType subtype;
    ComponentInstance codec;
    uint8_t hasInitialRotation;
    TransformMatrix initialRotation;
};

bool IsAlongSubtype(OSType t) {
    return t == kMatrixSubtype || t == kMatrixRotateSubtype || t == kRotateSubtype || t == kPointSubtype;
}

ComponentResult PathReset(PathTweenState* s) {
    if (s == nullptr) return noErr;
    PtrFree(s->path);
    s->path = nullptr;
    s->length = 0;
    MatrixSetIdentity(&s->matrix);
    return noErr;
}

ComponentResult PathOpen(void*, ComponentInstance self) {
    auto* s = static_cast<PathTweenState*>(PtrAllocClear(sizeof(PathTweenState)));
    if (s == nullptr) return MemLastError();
    ComponentSetStorage(self, s);
    s->subtype = tweener::OwnSubtype(self);
    MatrixSetIdentity(&s->matrix);
    if (OSErr err = ComponentOpenDefaultOut(kPathCodecType, kPathCodecSubtype, &s->codec); err != noErr) {
        // The framework sends no close after a failed open.
        ComponentSetStorage(self, nullptr);
        PtrFree(s);
        return err;
    }
    return noErr;
}

ComponentResult PathClose(PathTweenState* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    if (s->codec != ComponentInstance::None) ComponentClose(s->codec);
    PathReset(s);
    PtrFree(s);
    return noErr;
}

// The optional 4-byte word of a child of the tween atom: 1 when present
// and read, 0 when absent, or the read's error.
OSErr ReadOptionalWord(AtomContainer container, Atom tweenAtom, AtomType type, uint32_t* out, bool* present) {
    *present = false;
    const Atom atom = AtomFindChildByIndex(container, tweenAtom, type, 1, nullptr);
    if (atom == 0) return noErr;
    uint8_t bytes[4];
    if (OSErr err = AtomCopyDataRange(container, atom, 0, 4, bytes, nullptr); err != noErr) return err;
    *out = LoadBigEndian32(bytes);
    *present = true;
    return noErr;
}

// Copies the path of the stream into a fixed block of its own: -2008 for a
// stream without a whole path, whose contours the codec would walk past
// the copy.
OSErr CopyPath(const uint8_t* data, Size size, uint8_t** out) {
    const uint8_t* pathData = nullptr;
    size_t pathLength = 0;
    if (OSErr err = tweener::FindPathAtom(data, static_cast<size_t>(size), &pathData, &pathLength); err != noErr) {
        return err;
    }
    if (!tweener::PathRecordFits(pathData, pathLength)) return ErrBadPathData;
    auto* copy = static_cast<uint8_t*>(PtrAlloc(static_cast<Size>(pathLength)));
    if (copy == nullptr) return MemLastError();
    std::memcpy(copy, pathData, pathLength);
    *out = copy;
    return noErr;
}

OSErr SetUpLocked(PathTweenState* s, AtomContainer container, Atom tweenAtom, Atom dataAtom) {
    Size size = 0;
    Ptr data = nullptr;
    if (dataAtom != 0) {
        if (OSErr err = AtomGetDataPointer(container, dataAtom, &size, &data); err != noErr) return err;
    }
    uint32_t word = 0;
    bool present = false;
    if (OSErr err = ReadOptionalWord(container, tweenAtom, kFlagType, &word, &present); err != noErr) return err;
    s->relative = present ? (word & 1) : 0;
    if (OSErr err = ReadOptionalWord(container, tweenAtom, kInitialRotationType, &word, &present); err != noErr) {
        return err;
    }
    s->hasInitialRotation = present ? 1 : 0;
    if (present) {
        MatrixSetIdentity(&s->initialRotation);
        MatrixRotate(&s->initialRotation, FixedMultiply(static_cast<Fixed>(word), k360Degrees), 0, 0);
    }
    if (size > 0) {
        if (OSErr err = CopyPath(static_cast<const uint8_t*>(data), size, &s->path); err != noErr) return err;
    }

    // The first contour's end points and the whole path's length. Every
    // output starts defined: a request that cannot answer leaves it so.
    uint32_t count = 0;
    ComponentSendRequest(s->codec, kAskCountPoints, s->path, uint32_t{0}, &count);
    FixedPointRecord first{}, last{};
    uint8_t firstOnCurve = 0, lastOnCurve = 0;
    ComponentSendRequest(s->codec, kAskPoint, s->path, uint32_t{0}, uint32_t{0}, &first, &firstOnCurve);
    if (count > 0) {
        ComponentSendRequest(s->codec, kAskPoint, s->path, uint32_t{0}, count - 1, &last, &lastOnCurve);
    }
    LengthAnswer length{};
    ComponentSendRequest(s->codec, kAskLength, s->path, uint32_t{0}, &length);
    s->length = length.length;
    MatrixSetIdentity(&s->matrix);

    if (IsAlongSubtype(s->subtype)) {
        if (s->relative) s->previousPoint = first;
    } else if (s->subtype == kYOfXSubtype || s->subtype == kXOfYSubtype) {
        s->firstPoint = first;
        if (!firstOnCurve || !lastOnCurve) return ErrBadPathData;
        const bool yOfX = s->subtype == kYOfXSubtype;
        s->span = static_cast<Fixed>(yOfX ? static_cast<uint32_t>(last.x) - static_cast<uint32_t>(first.x)
                                          : static_cast<uint32_t>(last.y) - static_cast<uint32_t>(first.y));
        if (s->relative) s->previousValue = yOfX ? first.y : first.x;
    }
    return noErr;
}

ComponentResult PathSetUp(PathTweenState* s, AtomContainer container, Atom tweenAtom, Atom dataAtom) {
    // A second set up replaces the first path rather than losing it.
    PtrFree(s->path);
    s->path = nullptr;
    if (OSErr err = AtomContainerLock(container); err != noErr) return err;
    const OSErr err = SetUpLocked(s, container, tweenAtom, dataAtom);
    AtomContainerUnlock(container);
    return err;
}

Fixed ThroughFloat(Fixed v) {
    return static_cast<Fixed>(static_cast<float>(v));
}

Fixed Difference(Fixed a, Fixed b) {
    return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void RunAlong(PathTweenState* s, TweenEvalRecord* record) {
    MatrixSetIdentity(&s->matrix);
    const Fixed distance = FixedMultiply(record->position, s->length);
    // A distance the walk does not reach leaves the answers as they are.
    FixedPointRecord point{};
    FixedPointRecord tangent{kFixedOne, 0};
    ComponentSendRequest(s->codec, kAskPointAtLength, s->path, uint32_t{0}, distance, &point, &tangent);
    if (s->relative) {
        const FixedPointRecord at = point;
        point = {Difference(at.x, s->previousPoint.x), Difference(at.y, s->previousPoint.y)};
        s->previousPoint = at;
    }
    if (s->subtype == kPointSubtype) {
        tweener::HandOut(record, &point, sizeof point);
        return;
    }
    if (s->subtype == kMatrixRotateSubtype || s->subtype == kRotateSubtype) {
        s->matrix.matrix[0][0] = ThroughFloat(tangent.x);
        s->matrix.matrix[0][1] = ThroughFloat(tangent.y);
        s->matrix.matrix[1][0] = ThroughFloat(-tangent.y);
        s->matrix.matrix[1][1] = ThroughFloat(tangent.x);
        if (s->hasInitialRotation) MatrixConcat(&s->matrix, &s->initialRotation, &s->matrix);
    }
    if (s->subtype == kMatrixSubtype || s->subtype == kMatrixRotateSubtype) {
        s->matrix.matrix[2][0] = point.x;
        s->matrix.matrix[2][1] = point.y;
    }
    tweener::HandOut(record, &s->matrix, sizeof s->matrix);
}

void RunGraph(PathTweenState* s, TweenEvalRecord* record) {
    const bool yOfX = s->subtype == kYOfXSubtype;
    const Fixed start = yOfX ? s->firstPoint.x : s->firstPoint.y;
    const Fixed value = static_cast<Fixed>(static_cast<uint32_t>(FixedMultiply(record->position, s->span)) +
                                           static_cast<uint32_t>(start));
    Fixed crossing = static_cast<Fixed>(0x80000000u);
    ComponentSendRequest(s->codec, kAskCrossing, s->path, value, uint8_t{yOfX ? uint8_t{1} : uint8_t{0}}, &crossing);
    if (s->relative) {
        const Fixed at = crossing;
        crossing = Difference(at, s->previousValue);
        s->previousValue = at;
    }
    tweener::HandOut(record, &crossing, sizeof crossing);
}

ComponentResult PathRun(PathTweenState* s, TweenEvalRecord* record) {
    if (record == nullptr) return ErrBadParameter;
    if (IsAlongSubtype(s->subtype)) {
        RunAlong(s, record);
    } else if (s->subtype == kYOfXSubtype || s->subtype == kXOfYSubtype) {
        RunGraph(s, record);
    }
    return noErr;
}

constexpr RequestRange kPathRanges[] = {
    {tweener::kRangeEntries, tweener::kRangeEntriesOf<&PathSetUp, &PathRun, &PathReset>.data()},
};
constexpr ComponentFrame kPathFrame{tweener::kNegativeEntries<&PathOpen, &PathClose>.data(), 4, kPathRanges, 1, 8,
                                    DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("PathTweenComponentDispatch"), kPathFrame));

}  // namespace

VMK_EXPORT ComponentResult PathTweenComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kPathFrame, params, storage);
}
