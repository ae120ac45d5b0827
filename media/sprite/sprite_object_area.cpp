// The area properties of sprite objects: a sprite's bounds in track
// coordinates, read as edges, sizes, corners or the rectangle, and set by
// fitting the sprite's matrix until its image covers the wanted rectangle.
//
// The bounds are the image rectangle (0, 0, width, height) mapped through
// the matrix the platform sprite holds and then through the track matrix,
// that is through minus the registration point, the sprite matrix and the
// track matrix, each exactly once. (With scale sprites the platform
// sprite's matrix already ends with the track matrix, and it is not
// applied a second time; the registration point is never offset twice.)
// Fitting works in the same terms, so that the fitted bounds are the ones
// asked for.
#include <cstring>

#include "media/sprite/sprite_objects.h"

namespace sprt {
namespace {

constexpr OSType kHeight = FourCharCode("hght");
constexpr OSType kWidth = FourCharCode("widt");
constexpr OSType kLocation = FourCharCode("loc ");
constexpr OSType kTopLeft = FourCharCode("topl");
constexpr OSType kRectangle = FourCharCode("rect");
constexpr OSType kRight = FourCharCode("rght");
constexpr OSType kLeft = FourCharCode("left");
constexpr OSType kTop = FourCharCode("top ");
constexpr OSType kBottom = FourCharCode("botm");
constexpr OSType kBottomRight = FourCharCode("btrt");

constexpr OSType kTypePoint = FourCharCode("ZXpt");
constexpr OSType kTypeRect = FourCharCode("zxrt");

constexpr int kMaxFittingRounds = 40;

// The rectangle of the image the sprite shows; false when it shows none.
bool ImageRect(Sprite sprite, RectRecord* out) {
    ImageFormatHandle description = nullptr;
    if (SpriteGetProperty(sprite, kSpritePropertyImageDescription, &description) != 0 || description == nullptr ||
        HandleGetSize(description) < static_cast<Size>(sizeof(ImageFormatRecord))) {
        return false;
    }
    const auto* d = reinterpret_cast<const ImageFormatRecord*>(*description);
    *out = RectRecord{0, 0, d->height, d->width};
    return !RectIsEmpty(out);
}

// The matrix from image to track coordinates when the sprite matrix is
// `candidate`: the effective matrix it would give, then the track matrix
// unless the effective matrix already holds it.
void ImageToTrack(SpriteHandlerState* s, int16_t position, const TransformMatrix& candidate, TransformMatrix* out) {
    const TransformMatrix kept = Matrices(s)[position];
    Matrices(s)[position] = candidate;
    EffectiveMatrix(s, position, out);
    Matrices(s)[position] = kept;
    if (!s->scaleSprites) MatrixConcat(out, &s->trackMatrix, out);
}

FixedPointRecord TrackPointBack(SpriteHandlerState* s, int16_t h, int16_t v) {
    FixedPointRecord p{static_cast<Fixed>(h) * 65536, static_cast<Fixed>(v) * 65536};
    MatrixMapPoints(&s->inverseTrackMatrix, &p, 1);
    return p;
}

OSErr GetParam(ScriptMessage message, OSType type, Size size, void* buffer) {
    Size have = 0;
    if (OSErr e = ScriptMessageGetParam(message, 0, kScriptParamData, type, size, buffer, &have); e != 0) return e;
    return have == size ? 0 : ErrPropertyBadSize;
}

}  // namespace

bool IsAreaProperty(OSType id) {
    for (OSType area : {kHeight, kWidth, kLocation, kTopLeft, kRectangle, kRight, kLeft, kTop, kBottom, kBottomRight}) {
        if (id == area) return true;
    }
    return false;
}

void SpriteBounds(SpriteHandlerState* s, int16_t position, RectRecord* out) {
    // A sprite without an image covers nothing.
    RectRecord r{};
    TransformMatrix m;
    const Sprite sprite = Records(s)[position].sprite;
    if (!ImageRect(sprite, &r) || SpriteGetProperty(sprite, kSpritePropertyMatrix, &m) != 0 ||
        !MatrixMapRect(&m, &r) || (!s->scaleSprites && !MatrixMapRect(&s->trackMatrix, &r))) {
        r = RectRecord{};
    }
    *out = r;
}

OSErr FitSpriteToArea(SpriteHandlerState* s, int16_t position, const RectRecord& wanted) {
    RectRecord current;
    SpriteBounds(s, position, &current);
    if (std::memcmp(&current, &wanted, sizeof current) == 0) return 0;
    RectRecord image;
    // Nothing can be fitted from an empty image or onto an empty rectangle.
    if (!ImageRect(Records(s)[position].sprite, &image) || RectIsEmpty(&wanted)) return ErrBadParameter;
    TransformMatrix candidate = Matrices(s)[position];
    const FixedPointRecord to = TrackPointBack(s, wanted.left, wanted.top);
    const FixedPointRecord from = TrackPointBack(s, current.left, current.top);
    MatrixTranslate(&candidate, to.x - from.x, to.y - from.y);
    for (int round = 0; round < kMaxFittingRounds; ++round) {
        TransformMatrix toTrack;
        ImageToTrack(s, position, candidate, &toTrack);
        RectRecord mapped = image;
        if (!MatrixMapRect(&toTrack, &mapped)) break;
        if (std::memcmp(&mapped, &wanted, sizeof mapped) == 0) break;
        // The step maps the rectangle onto the wanted one in track
        // coordinates; taken back through the track matrix, it follows
        // the sprite matrix.
        TransformMatrix step;
        if (!MatrixFromRectToRect(&mapped, &wanted, &step)) break;
        TransformMatrix inTrack;
        MatrixConcat(&s->trackMatrix, &step, &inTrack);
        MatrixConcat(&inTrack, &s->inverseTrackMatrix, &inTrack);
        MatrixConcat(&candidate, &inTrack, &candidate);
    }
    return SetSpriteValue(s, Records(s)[position].id, kPropMatrix, reinterpret_cast<uintptr_t>(&candidate), true);
}

OSErr GetAreaProperty(SpriteHandlerState* s, int16_t position, OSType id, ScriptMessage message) {
    RectRecord b;
    SpriteBounds(s, position, &b);
    auto put = [&](OSType type, Size size, const void* value) {
        return ScriptMessagePutParam(message, 0, kScriptParamResult, type, size, value, kScriptParamCopy);
    };
    auto edge = [&](int32_t v) { return put(FourCharCode("long"), 4, &v); };
    auto point = [&](int16_t v, int16_t h) {
        const PointRecord p{v, h};
        return put(kTypePoint, 4, &p);
    };
    switch (id) {
        case kHeight: return edge(b.bottom - b.top);
        case kWidth: return edge(b.right - b.left);
        case kTop: return edge(b.top);
        case kLeft: return edge(b.left);
        case kBottom: return edge(b.bottom);
        case kRight: return edge(b.right);
        case kLocation:
        case kTopLeft: return point(b.top, b.left);
        case kBottomRight: return point(b.bottom, b.right);
        default: return put(kTypeRect, 8, &b);
    }
}

OSErr SetAreaProperty(SpriteHandlerState* s, int16_t position, OSType id, ScriptMessage message) {
    RectRecord r;
    SpriteBounds(s, position, &r);
    const auto moveTo = [&r](int32_t h, int32_t v) {
        RectOffset(&r, static_cast<int16_t>(h - r.left), static_cast<int16_t>(v - r.top));
    };
    OSErr e = 0;
    if (id == kRectangle) {
        e = GetParam(message, kTypeRect, 8, &r);
    } else if (id == kLocation || id == kTopLeft || id == kBottomRight) {
        PointRecord p{};
        e = GetParam(message, kTypePoint, 4, &p);
        if (id == kBottomRight) {
            moveTo(r.left + (p.h - r.right), r.top + (p.v - r.bottom));
        } else {
            moveTo(p.h, p.v);
        }
    } else {
        int16_t v = 0;
        e = GetParam(message, FourCharCode("shor"), 2, &v);
        switch (id) {
            case kLeft: moveTo(v, r.top); break;
            case kRight: moveTo(r.left + (v - r.right), r.top); break;
            case kTop: moveTo(r.left, v); break;
            case kBottom: moveTo(r.left, r.top + (v - r.bottom)); break;
            case kHeight: r.bottom = static_cast<int16_t>(r.top + v); break;
            default: r.right = static_cast<int16_t>(r.left + v); break;   // width
        }
    }
    if (e != 0) return e;
    return FitSpriteToArea(s, position, r);
}

}  // namespace sprt
