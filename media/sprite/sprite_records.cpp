// Sprite records: creating sprites from the key frame, setting and reading
// their properties, recording overrides and putting values into effect from
// the override samples, the recorded overrides and the key frame, binding
// images, and sprites added and removed through the interface.
#include <cstring>

#include "media/sprite/sprite_handler.h"
#include "media/sprite/sprite_interaction.h"
#include "media/sprite/sprite_objects.h"
#include "platform/byte_order.h"

namespace sprt {
namespace {

// Properties in the order the passes put them into effect.
constexpr uint32_t kPassOrder[] = {kPropMatrix, kPropImageIndex, kPropVisible, kPropHitTestable,
                                   kPropLayer, kPropGraphicsMode, kPropActionSprite};

// One property's value in host order.
struct Value {
    // Only the member that belongs to the property carries its value, and the others keep what
    // DefaultValue gave them. ValueBytes picks that member by the same property.
    TransformMatrix matrix;
    // Shared by visible, layer, hit-testable and image index, which are two-byte values in the
    // atoms.
    int16_t word;
    SpriteGraphicsMode mode;
    uint32_t id;
};

// Byte count of a value as it is stored in an atom: 36 for nine four-byte matrix entries, 10 for a
// four-byte mode plus three two-byte colour parts. ReadValue and RecordOverride both rely on it,
// so it has to agree with the member ValueBytes returns.
Size ValueSize(uint32_t property) {
    switch (property) {
        case kPropMatrix: return 36;
        case kPropGraphicsMode: return 10;
        case kPropActionSprite: return 4;
        default: return 2;
    }
}

bool KnownProperty(uint32_t p) {
    return p == kPropMatrix || p == kPropVisible || p == kPropLayer || p == kPropGraphicsMode ||
           p == kPropActionSprite || p == kPropHitTestable || p == kPropImageIndex;
}

// The value that holds when a key frame does not name the property. A sprite atom without a
// visible child is therefore created hidden, on layer 0 and with image index 0, which means no
// image; hit-testable is the one word that starts at 1.
Value DefaultValue(uint32_t property) {
    Value v{};
    MatrixSetIdentity(&v.matrix);
    v.mode = SpriteGraphicsMode{kGraphicsModeDitherCopy, {0, 0, 0}};
    if (property == kPropHitTestable) v.word = 1;
    return v;
}

// Reads a value from sample bytes (big-endian) or from the override
// container (host order) at its exact size.
OSErr ReadValue(AtomContainer c, Atom atom, uint32_t property, bool bigEndian, Value* out) {
    // Sized for the matrix, the largest value; a bigger property would need a bigger buffer here.
    uint8_t bytes[36];
    const Size size = ValueSize(property);
    // The output is written only after the bytes were read, so a failed read leaves the caller's
    // value as it was.
    if (OSErr e = AtomCopyDataRange(c, atom, 0, size, bytes, nullptr); e != 0) return e;
    *out = DefaultValue(property);
    switch (property) {
        case kPropMatrix:
            std::memcpy(&out->matrix, bytes, 36);
            if (bigEndian) ByteSwapMatrix(&out->matrix);
            break;
        case kPropGraphicsMode:
            if (bigEndian) {
                out->mode.mode = LoadBigEndian32(bytes);
                // The colour follows the four mode bytes, so its parts sit at offsets 4, 6 and 8.
                out->mode.opColor = RGBColorRecord{LoadBigEndian16(bytes + 4), LoadBigEndian16(bytes + 6), LoadBigEndian16(bytes + 8)};
            } else {
                std::memcpy(&out->mode, bytes, 10);
            }
            break;
        case kPropActionSprite:
            if (bigEndian) {
                out->id = LoadBigEndian32(bytes);
            } else {
                std::memcpy(&out->id, bytes, 4);
            }
            break;
        default:
            if (bigEndian) {
                out->word = static_cast<int16_t>(LoadBigEndian16(bytes));
            } else {
                std::memcpy(&out->word, bytes, 2);
            }
            break;
    }
    return 0;
}

// The pointer aims into the caller's Value and lasts only as long as that does.
const void* ValueBytes(uint32_t property, const Value& v) {
    switch (property) {
        case kPropMatrix: return &v.matrix;
        case kPropGraphicsMode: return &v.mode;
        case kPropActionSprite: return &v.id;
        default: return &v.word;
    }
}

// The modifier input kind that feeds each property.
int32_t InputKindOf(uint32_t property) {
    switch (property) {
        case kPropVisible: return 13;
        case kPropLayer: return 12;
        case kPropHitTestable: return 15;
        case kPropGraphicsMode: return 7;
        case kPropImageIndex: return 11;
        case kPropMatrix: return 6;
        // The action sprite has no input kind. ParseSpriteAtom leaves it out of its modifier loop
        // and reads it separately.
        default: return 0;
    }
}

// This only notes the wanted depth in the state; the world keeps its present depth when the
// function returns.
void RequestAlphaDepthIfNeeded(SpriteHandlerState* s, uint32_t mode) {
    if (GraphicsModeIsAlpha(mode) && s->worldDepth != 32 && DepthModeAllows32(s)) s->requestedDepth = 32;
}

// The container is laid out as one sprite atom per sprite ID, with children whose type is the
// property and whose ID is the source. Interface and tween values for the same property can thus
// stand side by side. With keepExisting, a value already recorded for that source stays untouched.
OSErr RecordOverride(SpriteHandlerState* s, const SpriteRecord& record, uint32_t property, OSType source,
                     const void* value, bool keepExisting, uint32_t* bits) {
    Atom sprite = AtomFindChildByID(s->overrides, kAtomRoot, kSpriteAtom, static_cast<AtomID>(record.id), nullptr);
    if (sprite == 0) {
        if (OSErr e = AtomInsertChild(s->overrides, kAtomRoot, kSpriteAtom, static_cast<AtomID>(record.id), 0, 0,
                                      nullptr, &sprite);
            e != 0) {
            return e;
        }
    }
    const Atom child = AtomFindChildByID(s->overrides, sprite, static_cast<AtomType>(property),
                                         static_cast<AtomID>(source), nullptr);
    OSErr e = 0;
    if (child != 0 && !keepExisting) {
        e = AtomSetData(s->overrides, child, ValueSize(property), value);
    } else if (child == 0) {
        // A new child goes in at index 1, the index PutOverrideValue reads, so of two sources the
        // one inserted later takes effect. Setting the data of an existing child leaves that order
        // alone.
        e = AtomInsertChild(s->overrides, sprite, static_cast<AtomType>(property), static_cast<AtomID>(source), 1,
                            ValueSize(property), value, nullptr);
    }
    // The bit is set even when an existing value was kept. ParseSpriteAtom depends on this,
    // because it clears the record's bits before it records the modifier values.
    if (e == 0) *bits |= BitsOf(property).recorded;
    return e;
}

// Applies a value to the sprite at the position (no recording).
OSErr ApplyValue(SpriteHandlerState* s, int16_t position, uint32_t property, const Value& v) {
    SpriteRecord& r = Records(s)[position];
    switch (property) {
        case kPropMatrix: {
            // The sprite's own matrix is stored before the effective one is worked out, because
            // EffectiveMatrix reads it from this slot. The registration offset and the track
            // matrix never enter the stored copy, so they are not applied twice on a later update.
            Matrices(s)[position] = v.matrix;
            TransformMatrix effective;
            EffectiveMatrix(s, position, &effective);
            return SpriteSetProperty(r.sprite, kSpritePropertyMatrix, reinterpret_cast<uintptr_t>(&effective));
        }
        case kPropVisible: SpriteSetProperty(r.sprite, kSpritePropertyVisible, static_cast<uint16_t>(v.word)); return 0;
        case kPropLayer:
            return SpriteSetProperty(r.sprite, kSpritePropertyLayer, static_cast<uint16_t>(v.word));
        case kPropHitTestable:
            return SpriteSetProperty(r.sprite, kSpritePropertyHitTestable, static_cast<uint16_t>(v.word));
        case kPropGraphicsMode:
            // The result is dropped here, as it is for visible, so for these two properties a
            // refusal by the sprite does not reach the caller.
            SpriteSetProperty(r.sprite, kSpritePropertyGraphicsMode, reinterpret_cast<uintptr_t>(&v.mode));
            RequestAlphaDepthIfNeeded(s, v.mode.mode);
            return 0;
        // Lives in the record alone; the sprite object is not told about it.
        case kPropActionSprite: r.actionSprite = v.id; return 0;
        // Passing false keeps the bind from recording the matrix it may have to apply again for a
        // new registration point.
        case kPropImageIndex: return BindImage(s, position, v.word, false);
        default: return ErrBadParameter;
    }
}

enum class Source { None, Recorded, OverrideSample, KeyFrame };

// Finds the value that should hold for one property and applies it. With fromRecorded only the
// recorded overrides are looked at; otherwise the override sample comes first and the key frame
// second, and both give way to a recorded override.
OSErr PutOverrideValue(SpriteHandlerState* s, uint32_t property, int16_t position, bool skipKeyFrame,
                       bool onlyWhereFromOverrideSample, bool fromRecorded) {
    const uint32_t id = Records(s)[position].id;
    const PropertyBits bits = BitsOf(property);
    Source source = Source::None;
    AtomContainer c = nullptr;
    Atom atom = 0;
    if (fromRecorded) {
        const Atom sprite = AtomFindChildByID(s->overrides, kAtomRoot, kSpriteAtom, static_cast<AtomID>(id), nullptr);
        atom = sprite == 0 ? 0 : AtomFindChildByIndex(s->overrides, sprite, static_cast<AtomType>(property), 1, nullptr);
        // Nothing is recorded for the property, so the value now in effect stays.
        if (atom == 0) return 0;
        source = Source::Recorded;
        c = s->overrides;
    } else {
        if (s->override.lent) {
            c = ContainerOf(s->override);
            const Atom sprite = AtomFindChildByID(c, kAtomRoot, kSpriteAtom, static_cast<AtomID>(id), nullptr);
            atom = sprite == 0 ? 0 : AtomFindChildByIndex(c, sprite, static_cast<AtomType>(property), 1, nullptr);
            if (atom != 0) source = Source::OverrideSample;
        }
        if (source == Source::None) {
            // The key frame counts as the source even when it has no such atom; the default value
            // is then what gets applied.
            source = Source::KeyFrame;
            c = s->key.lent ? ContainerOf(s->key) : nullptr;
            const Atom sprite =
                c == nullptr ? 0 : AtomFindChildByID(c, kAtomRoot, kSpriteAtom, static_cast<AtomID>(id), nullptr);
            atom = sprite == 0 ? 0 : AtomFindChildByIndex(c, sprite, static_cast<AtomType>(property), 1, nullptr);
        }
    }
    SpriteRecord& r = Records(s)[position];
    if (source == Source::KeyFrame) {
        if (skipKeyFrame) return 0;
        // Example: the key frame has layer 3 and an override sample sets 5, which sets the sample
        // bit. If the next sample does not name the layer, the bit lets the 3 through here and is
        // then cleared. Another pass without a layer stops at this test.
        if (onlyWhereFromOverrideSample && (r.overrideBits & bits.sample) == 0) return 0;
    }
    // A recorded override outranks both kinds of sample. The sample bit is left alone as well,
    // since nothing was applied.
    if (source != Source::Recorded && (r.overrideBits & bits.recorded) != 0) return 0;
    Value v = DefaultValue(property);
    if (atom != 0) {
        if (OSErr e = ReadValue(c, atom, property, source != Source::Recorded, &v); e != 0) return e;
    }
    const OSErr e = ApplyValue(s, position, property, v);
    // Failures of the other properties are passed over, and the source bits below are still
    // brought up to date for them.
    if (e != 0 && (property == kPropImageIndex || property == kPropLayer || property == kPropHitTestable)) return e;
    if (source == Source::OverrideSample) Records(s)[position].overrideBits |= bits.sample;
    if (source == Source::KeyFrame) Records(s)[position].overrideBits &= ~bits.sample;
    IdleSoon(s);
    return 0;
}

// The matrix precedes the image index in the pass order, so a bind that meets a new registration
// point works from the matrix just stored. An error in the image index or the layer ends the pass;
// an error in another property is skipped and the pass goes on.
OSErr PutPass(SpriteHandlerState* s, int16_t position, bool skipKeyFrame, bool onlyWhere, bool fromRecorded) {
    for (uint32_t property : kPassOrder) {
        const OSErr e = PutOverrideValue(s, property, position, skipKeyFrame, onlyWhere, fromRecorded);
        if (e != 0 && (property == kPropImageIndex || property == kPropLayer)) return e;
    }
    return 0;
}

// Images are numbered from 1 and slot 0 of the table is unused. Index 0, an index past the count
// and a table not yet built all give null, which callers treat as no image.
const SpriteImageEntry* ImageAt(SpriteHandlerState* s, int16_t index) {
    if (index < 1 || index > s->imageCount || Images(s) == nullptr) return nullptr;
    return &Images(s)[index];
}

// A missing or short description counts as different, which makes BindImage set the description
// again instead of relying on a record it cannot compare.
bool SameDescription(ImageFormatHandle a, ImageFormatHandle b) {
    if (a == nullptr || b == nullptr || *a == nullptr || *b == nullptr) return false;
    if (HandleGetSize(a) < kImageFormatRecordSize || HandleGetSize(b) < kImageFormatRecordSize) return false;
    const auto* x = reinterpret_cast<const ImageFormatRecord*>(*a);
    const auto* y = reinterpret_cast<const ImageFormatRecord*>(*b);
    return x->codecType == y->codecType && x->width == y->width && x->height == y->height && x->depth == y->depth;
}

}  // namespace

// Each property owns two bits of a record's overrideBits, one for a recorded override and one for
// a value from an override sample. The fourteen values are distinct powers of two, so one can be
// cleared without touching another. An unknown property gets zeros, which set and clear nothing.
PropertyBits BitsOf(uint32_t property) {
    switch (property) {
        case kPropMatrix: return {1, 64};
        case kPropImageIndex: return {2, 128};
        case kPropVisible: return {4, 256};
        case kPropLayer: return {8, 512};
        case kPropGraphicsMode: return {16, 1024};
        case kPropActionSprite: return {32, 2048};
        case kPropHitTestable: return {8192, 4096};
        default: return {0, 0};
    }
}

// Positions start at 1, so 0 means not found. If two sprites share an ID, the first one is the
// answer.
int16_t FindSprite(SpriteHandlerState* s, uint32_t id) {
    if (s->sprites == nullptr) return 0;
    for (int16_t i = 1; i <= s->spriteCount; ++i) {
        if (Records(s)[i].id == id) return i;
    }
    return 0;
}

// Maps image coordinates to the world: first the registration point moves to the origin, then the
// sprite's matrix applies, then the track matrix if sprites are scaled. With registration (10, 5)
// and a sprite matrix that moves by (100, 50), and no scaling, the image's corner lands at (90,
// 45) and its registration point at (100, 50).
void EffectiveMatrix(SpriteHandlerState* s, int16_t position, TransformMatrix* out) {
    MatrixSetIdentity(out);
    if (const SpriteImageEntry* image = ImageAt(s, Records(s)[position].imageIndex); image != nullptr) {
        MatrixTranslate(out, -image->registrationX, -image->registrationY);
    }
    MatrixConcat(out, &Matrices(s)[position], out);
    if (s->scaleSprites) MatrixConcat(out, &s->trackMatrix, out);
}

// The position is both the index of the sprite atom in the key frame and the slot of the record.
// Both arrays must already have that slot and the key sample must be lent. BuildFromKeyFrame
// raises spriteCount only afterwards, so FindSprite does not yet see this sprite while it is
// parsed.
OSErr ParseSpriteAtom(SpriteHandlerState* s, int16_t position, SpriteRecord* record) {
    AtomContainer c = ContainerOf(s->key);
    AtomID id = 0;
    const Atom atom = AtomFindChildByIndex(c, kAtomRoot, kSpriteAtom, position, &id);
    if (atom == 0) return ErrBadParameter;
    SpriteRecord& r = Records(s)[position];
    r = SpriteRecord{Sprite::None, static_cast<uint32_t>(id), 0, 0, 0, 0, 0};
    Value values[7];
    // The order fixes the slots of the value array: the references after the loop read slots 0 to
    // 5 by number, so a change here must be made there too.
    const uint32_t order[] = {kPropVisible, kPropLayer, kPropHitTestable, kPropGraphicsMode, kPropImageIndex,
                              kPropMatrix};
    for (int k = 0; k < 6; ++k) {
        const uint32_t p = order[k];
        values[k] = DefaultValue(p);
        // A value from a modifier input, stored under the input kind and the sprite's ID, takes
        // the place of the key frame's value.
        const Atom modifier = s->modifierValues == nullptr
                                  ? 0
                                  : AtomFindChildByID(s->modifierValues, kAtomRoot, static_cast<AtomType>(InputKindOf(p)),
                                                      id, nullptr);
        if (modifier != 0) {
            if (OSErr e = ReadValue(s->modifierValues, modifier, p, false, &values[k]); e != 0) return e;
            // Recorded as a tween override so that later samples do not replace it; a tween value
            // already recorded for the sprite is kept.
            if (OSErr e = RecordOverride(s, r, p, kSourceTween, ValueBytes(p, values[k]), true, &r.overrideBits); e != 0) {
                return e;
            }
        } else if (const Atom child = AtomFindChildByIndex(c, atom, static_cast<AtomType>(p), 1, nullptr); child != 0) {
            if (OSErr e = ReadValue(c, child, p, true, &values[k]); e != 0) return e;
        }
    }
    const Value& visible = values[0];
    const Value& layer = values[1];
    const Value& hit = values[2];
    const Value& mode = values[3];
    const Value& index = values[4];
    const Value& matrix = values[5];
    // Set before the matrix is worked out, because EffectiveMatrix takes the registration point
    // from this index. It also makes the bind further down see the same image before and after, so
    // that it does not try to set the matrix of a sprite FindSprite cannot find yet.
    r.imageIndex = index.word;
    const SpriteImageEntry* image = ImageAt(s, index.word);
    // An image not loaded yet has no bytes to show. The size then comes out as 0 and the bind
    // looks for a placeholder.
    if (image != nullptr && !image->loaded) image = nullptr;
    ImageFormatHandle videoDescription = nullptr;
    const uint8_t* videoPixels = nullptr;
    // A video frame an input shows for the image comes first: the bind below shows it.
    if (ActiveVideoFrame(s, index.word, &videoDescription, &videoPixels)) image = nullptr;
    Matrices(s)[position] = matrix.matrix;
    TransformMatrix effective;
    EffectiveMatrix(s, position, &effective);
    RequestAlphaDepthIfNeeded(s, mode.mode.mode);
    OSErr e = SpriteNew(&r.sprite, s->world, image == nullptr ? nullptr : image->description,
                        image == nullptr ? nullptr : image->data, &effective, visible.word != 0, layer.word);
    if (e != 0) return e;
    SpriteSetProperty(r.sprite, kSpritePropertyHitTestable, static_cast<uint16_t>(hit.word));
    SpriteSetProperty(r.sprite, kSpritePropertyGraphicsMode, reinterpret_cast<uintptr_t>(&mode.mode));
    const uint32_t size = image == nullptr ? 0 : image->dataSize;
    SpriteSetProperty(r.sprite, kSpritePropertyImageDataSize, size);
    // Without image bytes the bind decides what the sprite shows (a
    // placeholder, or nothing); a bad index leaves the sprite without an
    // image rather than failing the whole key frame.
    if (size == 0) BindImage(s, position, index.word, false);
    if (AtomFindChildByIndex(c, atom, FourCharCode("beha"), 1, nullptr) != 0) r.hasBehaviours = 1;
    if (const Atom action = AtomFindChildByIndex(c, atom, kPropActionSprite, 1, nullptr); action != 0) {
        Value v;
        // An unreadable action atom leaves actionSprite at 0 and does not fail the sprite.
        if (ReadValue(c, action, kPropActionSprite, true, &v) == 0) r.actionSprite = v.id;
    }
    if (record != nullptr) *record = r;
    IdleSoon(s);
    return 0;
}

// Makes the sprite show the image of an index, in this order of choice: an active video frame, the
// image if loaded, its loaded placeholder, nothing. Index 0 is valid and shows nothing. The
// returned error is that of setting the description; those of the data and its size are not passed
// on.
OSErr BindImage(SpriteHandlerState* s, int16_t position, int16_t index, bool record) {
    if (index < 0 || index > s->imageCount) return ErrBadParameter;
    SpriteRecord& r = Records(s)[position];
    const int16_t previous = r.imageIndex;
    // Looked up before the index changes, since the group and the registration point of the old
    // image are compared with the new ones below.
    const SpriteImageEntry* before = ImageAt(s, previous);
    OSErr result = 0;
    const SpriteImageEntry* shown = ImageAt(s, index);
    ImageFormatHandle videoDescription = nullptr;
    const uint8_t* videoPixels = nullptr;
    if (ActiveVideoFrame(s, index, &videoDescription, &videoPixels)) {
        // The frame a video input feeds the image is shown instead of it.
        result = SpriteSetProperty(r.sprite, kSpritePropertyImageDescription, reinterpret_cast<uintptr_t>(videoDescription));
        SpriteSetProperty(r.sprite, kSpritePropertyImageData, reinterpret_cast<uintptr_t>(videoPixels));
        r.showsVideo = 1;
    } else {
        if (shown != nullptr && !shown->loaded) {
            // The placeholder the image names, when it is another loaded image.
            const int16_t p = shown->placeholder;
            const SpriteImageEntry* placeholder = p != index ? ImageAt(s, p) : nullptr;
            // Only one step is followed: a placeholder that is itself not loaded shows nothing,
            // and its own placeholder is not tried.
            shown = placeholder != nullptr && placeholder->loaded ? placeholder : nullptr;
        }
        if (shown == nullptr) {
            result = SpriteSetProperty(r.sprite, kSpritePropertyImageDescription, 0);
            SpriteSetProperty(r.sprite, kSpritePropertyImageDataSize, 0);
            SpriteSetProperty(r.sprite, kSpritePropertyImageData, 0);
        } else {
            ImageFormatHandle current = nullptr;
            SpriteGetProperty(r.sprite, kSpritePropertyImageDescription, &current);
            const bool sameGroup = before != nullptr && before->group == shown->group;
            // The description is set again only when needed: after a video frame, on a change of
            // group, or when codec, width, height or depth differ. Otherwise only the data and its
            // size are exchanged.
            if (r.showsVideo || !sameGroup || !SameDescription(current, shown->description)) {
                result = SpriteSetProperty(r.sprite, kSpritePropertyImageDescription,
                                           reinterpret_cast<uintptr_t>(shown->description));
            }
            SpriteSetProperty(r.sprite, kSpritePropertyImageDataSize, shown->dataSize);
            SpriteSetProperty(r.sprite, kSpritePropertyImageData, reinterpret_cast<uintptr_t>(shown->data));
        }
        r.showsVideo = 0;
    }
    // The index asked for is kept even when a placeholder or a video frame is shown, so a later
    // bind of the same index can show the real image.
    r.imageIndex = index;
    const SpriteImageEntry* after = ImageAt(s, index);
    const Fixed bx = before == nullptr ? 0 : before->registrationX, by = before == nullptr ? 0 : before->registrationY;
    const Fixed ax = after == nullptr ? 0 : after->registrationX, ay = after == nullptr ? 0 : after->registrationY;
    if (bx != ax || by != ay) {
        const TransformMatrix stored = Matrices(s)[position];
        // Setting the unchanged stored matrix again makes ApplyValue compute the effective matrix
        // with the new registration point, which is why the index is stored first. When record is
        // true, this also records the matrix as an interface override. The matrix path does not
        // bind images, so the calls go no deeper.
        SetSpriteValue(s, r.id, kPropMatrix, reinterpret_cast<uintptr_t>(&stored), record);
    }
    IdleSoon(s);
    return result;
}

// For the matrix and the graphics mode the value is a pointer to the bytes in host order; for the
// other properties it is the number itself.
OSErr SetSpriteValue(SpriteHandlerState* s, uint32_t id, uint32_t property, uintptr_t value, bool record) {
    const int16_t position = FindSprite(s, id);
    OSErr e = 0;
    if (position == 0) {
        e = ErrSpriteNotFound;
    } else if (!KnownProperty(property)) {
        e = ErrBadParameter;
    } else if ((property == kPropMatrix || property == kPropGraphicsMode) && value == 0) {
        e = ErrBadParameter;
    } else {
        SpriteRecord& r = Records(s)[position];
        Value v = DefaultValue(property);
        switch (property) {
            case kPropMatrix: std::memcpy(&v.matrix, reinterpret_cast<const void*>(value), 36); break;
            case kPropGraphicsMode: std::memcpy(&v.mode, reinterpret_cast<const void*>(value), 10); break;
            case kPropActionSprite: v.id = static_cast<uint32_t>(value); break;
            // Only the low 16 bits count: 0x10001 becomes 1, and 0xFFFF becomes -1.
            default: v.word = static_cast<int16_t>(value); break;
        }
        if (property == kPropImageIndex) {
            e = BindImage(s, position, v.word, record);
        } else {
            e = ApplyValue(s, position, property, v);
            // Of the properties applied here only the layer reports a failure; the image index
            // reports its own through the bind.
            if (property != kPropLayer) e = 0;
        }
        // A value that failed is not recorded, and hit-testable set through the interface never
        // is.
        if (e == 0 && record && property != kPropHitTestable) {
            e = RecordOverride(s, Records(s)[position], property, kSourceInterface, ValueBytes(property, v), false,
                               &Records(s)[position].overrideBits);
        }
        (void)r;
    }
    IdleSoon(s);
    return e;
}

OSErr GetSpriteValue(SpriteHandlerState* s, uint32_t id, uint32_t property, void* outValue) {
    if (outValue == nullptr) return ErrBadParameter;
    const int16_t position = FindSprite(s, id);
    if (position == 0) return ErrSpriteNotFound;
    const SpriteRecord& r = Records(s)[position];
    switch (property) {
        // This is the sprite's own matrix, without the registration offset or the track matrix.
        case kPropMatrix: std::memcpy(outValue, &Matrices(s)[position], 36); return 0;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 9: return SpriteGetProperty(r.sprite, property, outValue);
        case kPropActionSprite: {
            const uint16_t v = static_cast<uint16_t>(r.actionSprite);
            std::memcpy(outValue, &v, 2);
            return 0;
        }
        // The index last bound, whatever a placeholder or video frame shows in its place.
        case kPropImageIndex: std::memcpy(outValue, &r.imageIndex, 2); return 0;
        default: return ErrBadParameter;
    }
}

// Used where each override sample stands alone: values it names are applied, and values an earlier
// sample had changed go back to the key frame.
OSErr PutCurrentOverride(SpriteHandlerState* s) {
    for (int16_t i = 1; i <= s->spriteCount; ++i) {
        if (OSErr e = PutPass(s, i, false, true, false); e != 0) return e;
    }
    return 0;
}

// Used where override samples add up. Samples are taken in rising order, so a later one wins, and
// a value named only by an earlier one stays. From 11 to 13, a layer set in 11 survives if 12 and
// 13 do not name it. An empty range does nothing.
OSErr PutOverrideRange(SpriteHandlerState* s, int32_t from, int32_t to, TimeValue time) {
    for (int32_t n = from; n <= to; ++n) {
        if (OSErr e = FetchOverrideSample(s, n, time); e != 0) return e;
        // No override sample is lent when the number is that of the key sample or no decompressor
        // opened.
        if (!s->override.lent) continue;
        AtomContainer c = ContainerOf(s->override);
        const int16_t named = AtomCountChildrenOfType(c, kAtomRoot, kSpriteAtom);
        for (int16_t k = 1; k <= named; ++k) {
            AtomID id = 0;
            AtomFindChildByIndex(c, kAtomRoot, kSpriteAtom, k, &id);
            const int16_t position = FindSprite(s, static_cast<uint32_t>(id));
            // An override for a sprite that does not exist at present is skipped without an error.
            if (position == 0) continue;
            // The key frame is skipped here; falling back to it would undo what the earlier
            // samples of the range had set.
            if (OSErr e = PutPass(s, position, true, false, false); e != 0) return e;
        }
    }
    return 0;
}

OSErr PutRecordedOverrides(SpriteHandlerState* s) {
    for (int16_t i = 1; i <= s->spriteCount; ++i) {
        if (OSErr e = PutPass(s, i, false, false, true); e != 0) return e;
    }
    return 0;
}

// ProcessSampleAt calls this when the key frame changes, so sprites added through the interface
// last only as long as their key frame.
void EmptyAddedSprites(SpriteHandlerState* s) {
    if (s->addedSprites != nullptr) HandleSetSize(s->addedSprites, 0);
}

void ReAddKeptSprites(SpriteHandlerState* s) {
    if (s->addedSprites == nullptr) return;
    const Size count = HandleGetSize(s->addedSprites) / static_cast<Size>(sizeof(NewSpriteRecord));
    for (Size i = 0; i < count; ++i) {
        // A copy: adding may grow the list's handle.
        NewSpriteRecord kept;
        std::memcpy(&kept, *s->addedSprites + i * sizeof(NewSpriteRecord), sizeof kept);
        // Each kept record holds the ID the sprite got when first added, so it comes back under
        // the same ID and is not appended a second time. A sprite that cannot be added does not
        // stop the rest.
        AddSprite(s, &kept, nullptr);
    }
}

// An ID of 0 asks for a free one. The sprite goes after the existing ones, and its record is kept
// so that ReAddKeptSprites can add it again.
OSErr AddSprite(SpriteHandlerState* s, const NewSpriteRecord* record, uint32_t* outId) {
    if (record == nullptr || s->world == SpriteWorld::None) return ErrBadParameter;
    uint32_t id = record->id;
    if (id != 0 && FindSprite(s, id) != 0) {
        IdleSoon(s);
        return ErrSpriteDuplicateId;
    }
    if (id == 0) {
        // The search starts just past the count and moves up. With IDs 1, 2 and 4 the count is 3,
        // so 4 is tried, found taken, and 5 is used.
        id = static_cast<uint32_t>(s->spriteCount) + 1;
        while (FindSprite(s, id) != 0) ++id;
    }
    // Positions are int16_t, so the position after 32767 could not be expressed.
    if (s->spriteCount >= 32767) return ErrBadImageData;
    const int16_t position = static_cast<int16_t>(s->spriteCount + 1);
    // One slot more than the position, because slot 0 is unused. If the second array cannot grow,
    // spriteCount has not changed and the extra matrix slot simply goes uncounted.
    HandleSetSize(s->matrices, static_cast<Size>(sizeof(TransformMatrix) * (position + 1)));
    if (OSErr e = MemLastError(); e != 0) return e;
    HandleSetSize(s->sprites, static_cast<Size>(sizeof(SpriteRecord) * (position + 1)));
    if (OSErr e = MemLastError(); e != 0) return e;
    SpriteRecord& r = Records(s)[position];
    r = SpriteRecord{Sprite::None, id, record->imageIndex, 0, 0, 0, record->actionSprite};
    const SpriteImageEntry* image = ImageAt(s, record->imageIndex);
    if (image != nullptr && !image->loaded) image = nullptr;
    // Unlike a sprite from the key frame, one added with an image that is missing or not loaded
    // drops the index. This comes before the matrix is worked out, so no registration offset is
    // applied.
    if (image == nullptr) r.imageIndex = 0;
    Matrices(s)[position] = record->matrix;
    TransformMatrix effective;
    EffectiveMatrix(s, position, &effective);
    RequestAlphaDepthIfNeeded(s, record->graphicsMode);
    OSErr e = SpriteNew(&r.sprite, s->world, image == nullptr ? nullptr : image->description,
                        image == nullptr ? nullptr : image->data, &effective, record->visible, record->layer);
    if (e == 0) {
        const SpriteGraphicsMode mode{record->graphicsMode, record->opColor};
        SpriteSetProperty(r.sprite, kSpritePropertyGraphicsMode, reinterpret_cast<uintptr_t>(&mode));
        SpriteSetProperty(r.sprite, kSpritePropertyImageDataSize, image == nullptr ? 0 : image->dataSize);
        // Raised only once the sprite exists, so after a failure the filled slot stays outside the
        // range FindSprite searches.
        s->spriteCount = position;
    }
    IdleSoon(s);
    if (e != 0) return e;
    // Kept so that a rebuild from the same key frame adds it again.
    bool kept = false;
    const Size count = HandleGetSize(s->addedSprites) / static_cast<Size>(sizeof(NewSpriteRecord));
    for (Size i = 0; i < count && !kept; ++i) {
        uint32_t keptId;
        // Offset 4 is the ID, behind the four reserved bytes of the packed record.
        std::memcpy(&keptId, *s->addedSprites + i * sizeof(NewSpriteRecord) + 4, 4);
        kept = keptId == id;
    }
    if (!kept) {
        NewSpriteRecord copy = *record;
        // The ID actually given is stored, not the 0 that may have been asked for; otherwise a
        // rebuild could hand out another one.
        copy.id = id;
        if (OSErr a = HandleAppendBytes(&copy, s->addedSprites, sizeof copy); a != 0) return a;
    }
    if (outId != nullptr) *outId = id;
    return 0;
}

OSErr RemoveSprite(SpriteHandlerState* s, uint32_t id) {
    const int16_t position = FindSprite(s, id);
    if (position == 0) {
        IdleSoon(s);
        return ErrSpriteRemoveUnknown;
    }
    ReleaseSpriteToken(s, id);   // the sprite's object token goes with it
    // The sprite is disposed of while its record is still in place, because the move below
    // overwrites that slot.
    SpriteDispose(Records(s)[position].sprite);
    ForgetSpriteReferences(s, id);
    // With five sprites and position 2 removed, three follow: slots 3 to 5 move to 2 to 4. The
    // positions of those sprites change while their IDs do not, so a position found before this
    // call must be looked up again.
    const int16_t after = static_cast<int16_t>(s->spriteCount - position);
    std::memmove(Records(s) + position, Records(s) + position + 1, sizeof(SpriteRecord) * after);
    std::memmove(Matrices(s) + position, Matrices(s) + position + 1, sizeof(TransformMatrix) * after);
    --s->spriteCount;
    HandleSetSize(s->sprites, static_cast<Size>(sizeof(SpriteRecord) * (s->spriteCount + 1)));
    HandleSetSize(s->matrices, static_cast<Size>(sizeof(TransformMatrix) * (s->spriteCount + 1)));
    // Taking the sprite off the kept list stops a rebuild from adding it again. A sprite that came
    // from the key frame is normally not on the list, and then nothing changes here.
    const Size count = HandleGetSize(s->addedSprites) / static_cast<Size>(sizeof(NewSpriteRecord));
    for (Size i = 0; i < count; ++i) {
        uint32_t keptId;
        uint8_t* at = *s->addedSprites + i * sizeof(NewSpriteRecord);
        std::memcpy(&keptId, at + 4, 4);
        if (keptId != id) continue;
        std::memmove(at, at + sizeof(NewSpriteRecord), sizeof(NewSpriteRecord) * size_t(count - i - 1));
        HandleSetSize(s->addedSprites, static_cast<Size>(sizeof(NewSpriteRecord) * (count - 1)));
        // AddSprite keeps an ID only once, so the search can end; the count read above no longer
        // fits the list either.
        break;
    }
    IdleSoon(s);
    return 0;
}

// ---- Overrides from modifier input ----------------------------------------------------
OSErr RecordTweenOverride(SpriteHandlerState* s, int16_t position, uint32_t property, const void* value) {
    // Position 0 is what FindSprite gives for an unknown sprite; there is nothing to record and
    // that is no error.
    if (position == 0) return 0;
    SpriteRecord& r = Records(s)[position];
    // A newer tween value replaces the older one, while an interface value for the same property
    // stays beside it. The value is only recorded here, not applied to the sprite.
    return RecordOverride(s, r, property, kSourceTween, value, false, &r.overrideBits);
}

OSErr DropTweenOverride(SpriteHandlerState* s, int16_t position, uint32_t property) {
    const uint32_t id = Records(s)[position].id;
    const Atom sprite = AtomFindChildByID(s->overrides, kAtomRoot, kSpriteAtom, static_cast<AtomID>(id), nullptr);
    const Atom child = sprite == 0 ? 0
                                   : AtomFindChildByID(s->overrides, sprite, static_cast<AtomType>(property),
                                                       static_cast<AtomID>(kSourceTween), nullptr);
    // Without a tween value nothing changes, neither the bit nor what the sprite shows.
    if (child == 0) return 0;
    if (OSErr e = AtomRemove(s->overrides, child); e != 0) return e;
    // An override set through the interface still holds the property: it
    // takes effect again rather than the sample's value.
    const Atom left = AtomFindChildByID(s->overrides, kAtomRoot, kSpriteAtom, static_cast<AtomID>(id), nullptr);
    if (left != 0 && AtomFindChildByIndex(s->overrides, left, static_cast<AtomType>(property), 1, nullptr) != 0) {
        return PutOverrideValue(s, property, position, false, false, true);
    }
    // The bit has to be cleared first, because PutOverrideValue leaves a property alone while it
    // is marked as recorded. The call then applies the override sample's value, the key frame's,
    // or the default.
    Records(s)[position].overrideBits &= ~BitsOf(property).recorded;
    return PutOverrideValue(s, property, position, false, false, false);
}

}  // namespace sprt
