// The render driver and the sizing of its work buffers.
#include "codecs/vector/curve_render.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/vector/curve_scan.h"
#include "codecs/vector/curve_stream.h"
#include "codecs/vector/curve_stroke.h"
#include "codecs/vector/curve_transform.h"
#include "common/byte_order.h"
#include "common/path_contours.h"
#include "common/saturate.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace {

// Smaller paths are sized as if they had this many points.
constexpr uint64_t kMinimumPoints = 80;
// The largest block the framework's 32-bit sizes can describe.
constexpr uint64_t kMaximumUnits = (uint64_t{INT32_MAX} - kCurveBufferExtraBytes) / kCurveUnitBytes;

Fixed RoundProduct(Fixed a, Fixed b) {
    return static_cast<Fixed>((CurveShiftRound(int64_t{a} * b, 16) + 0x8000) >> 16);
}

// Works from the inverted box {max, max, min, min} too: the first box added replaces all four
// sides.
void ExtendBounds(FixedRectRecord* r, const FixedRectRecord& add) {
    r->left = std::min(r->left, add.left);
    r->top = std::min(r->top, add.top);
    r->right = std::max(r->right, add.right);
    r->bottom = std::max(r->bottom, add.bottom);
}

// The largest of |a|, |d| and the root of |ad - bc|: the scale a radius
// takes under the matrix, for mirrors and rotations as for plain scales.
Fixed RadialScale(const TransformMatrix& m) {
    const int64_t a = std::llabs(m.matrix[0][0]), d = std::llabs(m.matrix[1][1]);
    // Each product can reach 2^62, so their difference may not fit in a signed 64-bit value.
    const __int128 det = static_cast<__int128>(m.matrix[0][0]) * m.matrix[1][1] -
                         static_cast<__int128>(m.matrix[0][1]) * m.matrix[1][0];
    const unsigned __int128 magnitude = static_cast<unsigned __int128>(det < 0 ? -det : det);
    const uint64_t clamped = magnitude > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(magnitude);
    const int64_t root = Int64SquareRoot(clamped);   // Fixed: the root of a 32-fraction-bit value
    // For a quarter turn a and d are 0 and the determinant is 1.0, so the root supplies the scale
    // of 1.0 that the diagonal alone would miss.
    return SaturateToInt32(std::max({a, d, root}));
}

}  // namespace

uint64_t CurveRenderUnits(uint64_t pointCount, int32_t fillType) {
    const uint64_t count = std::max(pointCount, kMinimumPoints);
    // Up to 80 points give 320 units for a fill and 1280 for a stroke. Beyond that the factor
    // drops, so 81 points give 162 and 648. The result therefore does not grow steadily with the
    // point count, and a larger path may ask for less than a tiny one.
    if (fillType >= kCurveFillEvenOdd) return count == kMinimumPoints ? 4 * kMinimumPoints : 2 * count;
    return count == kMinimumPoints ? 16 * kMinimumPoints : 8 * count;
}

namespace {

// A work buffer of that many units, from the current zone or else the
// system zone; 0 when neither has room.
RenderWorkBuffer* AllocateRenderBuffer(uint64_t units) {
    // This limit keeps the byte count below within a signed 32-bit size. For 320 units it is 128 x
    // 320 + 32 = 40992.
    if (units > kMaximumUnits) return nullptr;
    const Size bytes = static_cast<Size>(kCurveUnitBytes * units + kCurveBufferExtraBytes);
    auto* fresh = static_cast<RenderWorkBuffer*>(PtrAlloc(bytes));
    if (fresh == nullptr || MemLastError() != 0) fresh = static_cast<RenderWorkBuffer*>(PtrAllocSystem(bytes));
    if (fresh == nullptr || MemLastError() != 0) return nullptr;
    // The position and size of the scratch area are computed from capacity, so it must match the
    // allocation.
    fresh->capacity = static_cast<int32_t>(units);
    return fresh;
}

}  // namespace

RenderWorkBuffer* CurveEnsureRenderBuffer(RenderWorkBuffer* buffer, const uint8_t* path, size_t pathLength,
                                          int32_t fillType) {
    CurvePathInfo info;
    if (!CurveValidatePath(path, pathLength, &info)) return buffer;
    const uint64_t units = CurveRenderUnits(info.pointCount, fillType);
    if (buffer != nullptr && static_cast<uint64_t>(buffer->capacity) >= units) return buffer;
    // The old block goes before the new one is requested, and its contents are not carried over.
    // The caller must take the returned pointer in place of its own, even when it is null.
    PtrFree(buffer);
    return AllocateRenderBuffer(units);
}

void CurveFreeRenderBuffer(RenderWorkBuffer* buffer) { PtrFree(buffer); }

FixedRectRecord CurvePathBounds(const uint8_t* path) {
    FixedRectRecord bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    // The walk has no length to stop at, so the path must have passed CurveValidatePath before it
    // comes here.
    PathContours contours(path, kUnboundedPath);
    for (PathContour contour; contours.Next(&contour);) {
        ContourIterator it;
        CurveContourBegin(&it, contour.record, true, true);
        while (CurveNextSegment(&it)) {
            // A curve segment has its control point in next and its last point in end; a line has
            // its last point in next.
            if (it.isCurve) {
                const FixedPointRecord q[3] = {it.start, it.next, it.end};
                FixedRectRecord r;
                CurveQuadraticBounds(q, &r);
                ExtendBounds(&bounds, r);
            } else {
                ExtendBounds(&bounds, {std::min(it.start.x, it.next.x), std::min(it.start.y, it.next.y),
                                       std::max(it.start.x, it.next.x), std::max(it.start.y, it.next.y)});
            }
        }
    }
    return bounds;
}

bool CurveMapBounds(const TransformMatrix* m, int kind, const FixedRectRecord& in, FixedRectRecord* out) {
    if (kind != kMatrixPerspective) {
        FixedRectRecord r = in;
        // Mapping a copy leaves *out untouched when the matrix cannot map the rectangle.
        if (!MatrixMapFixedRect(m, &r)) return false;
        *out = r;
        return true;
    }
    // Under perspective the image of the box is the hull of its mapped
    // corners as long as every corner has a positive weight.
    FixedPointRecord corners[4] = {{in.left, in.top}, {in.right, in.top}, {in.left, in.bottom}, {in.right, in.bottom}};
    if (CurveTransformPoints(kMatrixPerspective, m, corners, 4) != 0) return false;
    FixedRectRecord r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    // Each corner is added as a box of no size, so the result is the smallest upright box around
    // the four.
    for (const FixedPointRecord& p : corners) ExtendBounds(&r, {p.x, p.y, p.x, p.y});
    *out = r;
    return true;
}

namespace {

// Draws the validated path with the record's buffer, which holds at least
// the units its points ask for. Answers 0, or the units the path's edges
// need when the buffer could not hold them (and nothing was drawn).
uint64_t DrawWithBuffer(const PathRenderRecord* record, const CurveRenderLimits& limits) {
    RenderWorkBuffer* buffer = record->workBuffer;
    CurvePathInfo info;
    int32_t fill = record->fillType;
    TransformMatrix identity;
    MatrixSetIdentity(&identity);
    const TransformMatrix& matrix = record->matrix != nullptr ? *record->matrix : identity;

    const uint8_t* path = record->path;
    // The fill types below even-odd are strokes. They are first turned into an outline path, which
    // is then filled like any other.
    if (fill < kCurveFillEvenOdd) {
        uint8_t* scratch = CurveBufferScratch(buffer);
        const size_t units = static_cast<size_t>(buffer->capacity);
        const size_t scratchBytes = CurveBufferScratchBytes(buffer);
        size_t resultSize = 0;
        // The scratch is split by units: two regions of 16 bytes per unit, then all the rest. With
        // 1280 units the second begins at byte 20480 and the third at 40960.
        path = CurveStrokePath(record->miterLimit, path, scratch, scratch + 16 * units, buffer->capacity,
                               scratch + 32 * units, scratchBytes - 32 * units, fill, record->penWidth,
                               record->joinStyle, &resultSize);
        // The outline is checked against its own size because the bounds walk below reads without
        // a length. A failure answers 0, so the caller does not try again with a larger buffer.
        if (path == nullptr || !CurveValidatePath(path, resultSize, &info)) return 0;
        // Winding keeps places where the outline overlaps itself filled; even-odd would leave
        // holes there.
        fill = kCurveFillWinding;
    }

    // The clip, never beyond the destination rectangle.
    const RectRecord& dest = *record->destinationRect;
    const FixedRectRecord destination{CurveWrapShl(dest.left, 16), CurveWrapShl(dest.top, 16),
                                      CurveWrapShl(dest.right, 16), CurveWrapShl(dest.bottom, 16)};
    FixedRectRecord clip = destination;
    // A clip that misses the destination ends the drawing with 0, which means finished and not
    // short of room.
    if (record->clip != nullptr && !CurveRectIntersect(*record->clip, destination, &clip)) return 0;
    // Rounded to the nearest pixel, halves going up: a left edge of 10.5 becomes 11.
    const int32_t clipLeftPixel = static_cast<int32_t>((int64_t{clip.left} + 0x8000) >> 16);

    const int kind = MatrixGetKind(&matrix);
    const Fixed a = matrix.matrix[0][0], d = matrix.matrix[1][1];
    const Fixed tx = matrix.matrix[2][0], ty = matrix.matrix[2][1];
    // These comparisons rely on the order of the matrix kinds, from simple to general.
    const bool scaled = kind >= kMatrixScale;
    // A negative scale counts as general because it would swap the sides of the clip when mapped
    // back to path space below.
    const bool general = kind >= kMatrixLinear || a < 0 || d < 0;

    const FixedRectRecord pathBounds = CurvePathBounds(path);
    if (pathBounds.left > pathBounds.right) return 0;   // no segments
    FixedRectRecord pathClip = pathBounds;
    // Without rotation, skew or mirroring, the clip can be taken back to path space by undoing the
    // translation, then the scale: a left edge of 100 with tx 20 and a scale of 2.0 becomes 40.
    // Otherwise the path's own bounds stand as the path clip.
    if (!general) {
        auto back = [](Fixed v, Fixed t, Fixed s) { return CurveFixDiv(SaturateToInt32(int64_t{v} - t), s); };
        pathClip = {back(clip.left, tx, a), back(clip.top, ty, d), back(clip.right, tx, a), back(clip.bottom, ty, d)};
    }
    FixedRectRecord deviceBounds;
    // Inverse fills and perspective are clipped even if the mapped box lies inside the clip.
    bool mustClip = fill >= kCurveFillInverseEvenOdd || kind == kMatrixPerspective;
    // When the box cannot be mapped, the clip stands in for it, so the drawing goes on with the
    // largest area it could touch.
    if (!CurveMapBounds(&matrix, kind, pathBounds, &deviceBounds)) {
        deviceBounds = clip;
        mustClip = true;
    }
    if (!CurveRectContains(clip, deviceBounds)) mustClip = true;
    // One clipped area, in device space, for every matrix.
    FixedRectRecord deviceRect = deviceBounds;
    // A path whose box lies wholly outside the clip draws nothing, and that goes for inverse fills
    // too.
    if (mustClip && !CurveRectIntersect(deviceBounds, clip, &deviceRect)) return 0;

    // A ramp whose length holds no entries is treated as no ramp at all.
    const bool hasRamp = record->ramp != nullptr && CurveRampEntryCount(limits.rampLength) > 0;
    int32_t centerX, centerY;
    Fixed angleOrRadius = record->angleOrRadius;
    if (record->gradientType == 1) {
        // The centre is a point of the path: it moves with the whole matrix.
        int32_t x = tx, y = ty;
        CurveDotShiftAddOverflows(record->centerX, a, record->centerY, matrix.matrix[1][0], 16, &x);
        CurveDotShiftAddOverflows(record->centerX, matrix.matrix[0][1], record->centerY, d, 16, &y);
        centerX = static_cast<int32_t>((int64_t{x} + 0x8000) >> 16);
        centerY = static_cast<int32_t>((int64_t{y} + 0x8000) >> 16);
        // Only a radial gradient scales this value, as it is a radius there; a linear one keeps it
        // unchanged.
        angleOrRadius = CurveFixMul(angleOrRadius, RadialScale(matrix));
    } else {
        // The linear centre takes the two diagonal scales only, without the translation or the
        // other matrix terms.
        centerX = RoundProduct(record->centerX, a);
        centerY = RoundProduct(record->centerY, d);
    }

    EdgeListHeader* header = &buffer->header;
    *header = EdgeListHeader{};
    // The header is set up afresh for every drawing, because the buffer may still hold the edge
    // list of an earlier path or attempt.
    header->flags = record->antiAlias ? kCurveEdgeFlagAntiAlias : 0;
    header->fillType = static_cast<uint32_t>(fill);
    header->firstEdge = kCurveNoEdge;

    EdgeBuildContext context{};
    context.header = header;
    // For a stroke, path and fill are the outline and its winding rule by now, not the values in
    // the record.
    context.path = path;
    context.matrix = &matrix;
    context.pathClip = &pathClip;
    context.deviceRect = &deviceRect;
    context.tx = tx;
    context.ty = ty;
    context.sx = a;
    context.sy = d;
    context.fill = fill;
    context.clipInPathSpace = mustClip;
    context.clipInDeviceSpace = mustClip;
    context.scaled = scaled;
    context.general = general;
    context.hasGradient = hasRamp;
    context.kind = static_cast<uint8_t>(kind);
    context.capacity = buffer->capacity;
    uint64_t wanted = 0;
    EdgeListHeader* built = CurveBuildEdges(&context, &wanted);
    // This return comes before any pixel is written, so the caller can safely start over with a
    // buffer of the wanted size.
    if (built == nullptr) return wanted;
    // The sort's index array overwrites the scratch the stroker worked in, so sorting has to wait
    // until the edges are built. Nothing below reads the path again.
    CurveSortEdges(built, reinterpret_cast<int32_t*>(CurveBufferScratch(buffer)));

    // The inverse table only when the translation table really has one.
    const uint8_t* inverse = nullptr;
    if (record->translationTable != nullptr) {
        uint32_t entries;
        // Copied out because the table's address need not be aligned; the count is taken in host
        // byte order.
        std::memcpy(&entries, record->translationTable + 8, sizeof entries);
        if (entries == static_cast<uint32_t>(kInverseTableEntries)) inverse = record->translationTable + kTranslationTableHeaderSize;
    }
    CurveScanParams params{};
    params.angleOrRadius = angleOrRadius;
    params.header = built;
    // This is the device-space box before it was cut to the clip, despite the name of the field.
    params.pathBounds = deviceBounds;
    params.pixelValue = record->color;
    params.colorTransform = record->colorTransform;
    params.gradientType = record->gradientType;
    params.ramp = hasRamp ? record->ramp : nullptr;
    params.rampCount = hasRamp ? CurveRampEntryCount(limits.rampLength) : 0;
    params.centerX = centerX;
    params.centerY = centerY;
    params.skipEvenRows = record->skipEvenRows;
    params.skipOddRows = record->skipOddRows;
    params.baseAddress = record->baseAddress;
    params.clipLeft = clipLeftPixel;
    params.rowBytes = record->rowBytes;
    params.pixelSize = record->pixelSize;
    params.pixelFormat = record->pixelFormat;
    RectRecord written = dest;
    if (limits.bandRows != nullptr) {
        // Only the rows to be written are narrowed; the edges above were built for the whole
        // destination. With rows 0 to 240 and a band of 64 to 128, just 64 to 128 are written.
        written.top = std::max(written.top, limits.bandRows->top);
        written.bottom = std::min(written.bottom, limits.bandRows->bottom);
        if (written.top >= written.bottom) return 0;
    }
    params.destinationRect = written;
    params.inverseTable = inverse;
    params.deviceColorTable = record->deviceColorTable;
    params.transfer = &CurveColorTransformPixel;
    CurveScanConvert(params);
    return 0;
}

}  // namespace

void CurveRenderPath(const PathRenderRecord* record, const CurveRenderLimits& limits, RenderWorkBuffer** grown) {
    if (record == nullptr || record->path == nullptr || record->workBuffer == nullptr ||
        record->destinationRect == nullptr || record->baseAddress == nullptr) {
        return;
    }
    CurvePathInfo info;
    // This is the only check of the caller's path against its length; the steps below rely on it.
    if (!CurveValidatePath(record->path, limits.pathLength, &info)) return;
    const int32_t fill = record->fillType;
    if (fill < kCurveFillStrokeOpen || fill > kCurveFillInverseWinding) return;
    RenderWorkBuffer* buffer = record->workBuffer;
    RenderWorkBuffer* temporary = nullptr;
    // The first estimate comes from the points; after each drawing it is replaced by the count the
    // edges asked for.
    uint64_t needed = CurveRenderUnits(info.pointCount, fill);
    // The edges that clipping, splitting and the inverse fill's sides make
    // can outnumber the units the points give. A drawing that runs out of
    // room counts the units it needs, so one larger buffer is enough; a
    // third drawing is allowed only as a guard.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (buffer->capacity <= 0 || static_cast<uint64_t>(buffer->capacity) < needed) {
            // The new buffer is at least one unit larger than the old. If 100 even-odd points
            // estimate 200 units but the edges want 500, a buffer of 320 draws nothing and one of
            // 500 takes its place.
            const uint64_t units = std::max(needed, static_cast<uint64_t>(std::max(buffer->capacity, 0)) + 1);
            RenderWorkBuffer* larger = AllocateRenderBuffer(units);
            if (larger == nullptr) break;   // out of memory: the path is dropped
            // The old buffer is freed only after the larger one exists, so a failed allocation
            // leaves the caller's buffer usable. After a replacement record->workBuffer still
            // holds the freed address, and the caller must go on with *grown.
            if (grown != nullptr && *grown == buffer) {
                CurveFreeRenderBuffer(buffer);
                *grown = larger;
            } else {
                // Frees the temporary of an earlier attempt; the record's own buffer is left to
                // its owner.
                CurveFreeRenderBuffer(temporary);
                temporary = larger;
            }
            buffer = larger;
        }
        // The record is const, so the new buffer is set in a copy.
        PathRenderRecord drawn = *record;
        drawn.workBuffer = buffer;
        needed = DrawWithBuffer(&drawn, limits);
        if (needed == 0) break;
    }
    CurveFreeRenderBuffer(temporary);
}
