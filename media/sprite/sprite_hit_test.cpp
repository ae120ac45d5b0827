// Hit tests, targets and sprite queries: which sprite lies under a point,
// whether one holds a point, which sprite an action's target names, the
// sprites walked as keyboard-focus targets, and count, name, ID of an index
// and index of an ID.
#include <algorithm>
#include <cstring>

#include "media/sprite/sprite_interaction.h"
#include "platform/text_numbers.h"

namespace sprt {
namespace {

constexpr uint32_t kHitTestModeFlag = kSpriteHitTestImagePixels;   // what hit-test mode 1 adds
constexpr uint32_t kTargetContainsFlag = kSpriteHitTestAnySprite;  // what the target containment test adds
constexpr uint16_t kHitTestModeNoHits = 2;
// The two requests number the sprite kind differently: HasTargets accepts 1 and SelectTarget
// accepts 2, so the constants are not interchangeable.
constexpr uint32_t kTargetKindSprite = 1, kSelectKindSprite = 2;
constexpr int32_t kStepNext = 0, kStepPrevious = 1;
// One length byte plus at most 255 characters. Each buffer handed to ReadSpriteName must have this
// much room.
constexpr Size kNameBytes = 256;

// With scaled sprites the point is moved by the main offscreen's origin,
// as the world's matrix moves the offscreen.
PointRecord MapPoint(SpriteHandlerState* s, PointRecord point) {
    // Without scaling, or when the offscreen's pixel map or the mapping fails, the caller's point
    // is used as it came.
    if (!s->scaleSprites) return point;
    const PixelMapRecord* map = OffscreenGetPixMap(s->mainOffscreen);
    if (map == nullptr) return point;
    TransformMatrix shift;
    MatrixSetIdentity(&shift);
    MatrixTranslate(&shift, Fixed(int32_t{map->bounds.left} * 65536), Fixed(int32_t{map->bounds.top} * 65536));
    // Coordinates become 16.16 fixed point by multiplying, which also holds for negative values.
    // With bounds.left at -10, a point.h of 25 maps to 15.
    FixedPointRecord p{Fixed(int32_t{point.h} * 65536), Fixed(int32_t{point.v} * 65536)};
    if (!MatrixMapPoints(&shift, &p, 1)) return point;
    // The fixed record takes x first, but PointRecord takes the vertical coordinate first, so the
    // two change places here. The shift drops the fraction, rounding down.
    return PointRecord{static_cast<int16_t>(p.y >> 16), static_cast<int16_t>(p.x >> 16)};
}

// Only mode 1 changes the caller's flags. Mode 2 is dealt with by the callers before they come
// here.
uint32_t ModeFlags(SpriteHandlerState* s, uint32_t flags) {
    return s->hitTestMode == 1 ? flags | kHitTestModeFlag : flags;
}

OSErr HitTestWorld(SpriteHandlerState* s, uint32_t flags, PointRecord point, uint32_t* outId) {
    if (outId == nullptr) return ErrBadParameter;
    *outId = 0;
    // With hits turned off or no world built, the answer is ID 0 without an error, the same as a
    // miss.
    if (s->hitTestMode == kHitTestModeNoHits || s->world == SpriteWorld::None) return 0;
    Sprite found = Sprite::None;
    // The platform's own result is not the request's: no sprite is the answer.
    SpriteWorldFindSpriteAt(s->world, ModeFlags(s, flags), MapPoint(s, point), &found);
    if (found == Sprite::None) return 0;
    // The world answers with its own sprite reference, which is turned into an ID by searching the
    // records. They start at 1 because slot 0 holds no sprite; a reference that no record holds
    // leaves the ID at 0.
    for (int16_t i = 1; i <= s->spriteCount; ++i) {
        if (Records(s)[i].sprite == found) {
            *outId = Records(s)[i].id;
            break;
        }
    }
    return 0;
}

// An unknown ID is answered as not inside, without an error. Unlike in HitTestWorld, the
// platform's result is passed on to the caller.
OSErr HitTestOne(SpriteHandlerState* s, uint32_t id, uint32_t flags, PointRecord point, uint8_t* outInside) {
    if (id == 0 || outInside == nullptr) return ErrBadParameter;
    *outInside = 0;
    if (s->hitTestMode == kHitTestModeNoHits) return 0;
    const int16_t position = FindSprite(s, id);
    if (position == 0) return 0;
    return SpriteContainsPoint(Records(s)[position].sprite, ModeFlags(s, flags), MapPoint(s, point), outInside);
}

// The name of the key frame's 'sprt' atom of that ID, length-prefixed in
// `out` (kNameBytes); the length byte never claims more than the atom holds.
OSErr ReadSpriteName(SpriteHandlerState* s, uint32_t id, uint8_t* out) {
    // The name starts out empty, so a missing key frame, sprite atom or name atom all answer an
    // empty name with no error.
    out[0] = 0;
    if (!s->key.lent) return 0;
    AtomContainer c = ContainerOf(s->key);
    const Atom sprite = AtomFindChildByID(c, kAtomRoot, kSpriteAtom, static_cast<AtomID>(id), nullptr);
    const Atom name = sprite == 0 ? 0 : AtomFindChildByIndex(c, sprite, FourCharCode("name"), 1, nullptr);
    if (name == 0) return 0;
    Size copied = 0;
    const OSErr e = AtomCopyDataRange(c, name, 1, kNameBytes, out, &copied);
    if (e != 0) {
        out[0] = 0;
        return e;
    }
    // A length byte of 20 with 6 bytes copied becomes 5. The test for 0 keeps copied - 1 from
    // going negative.
    out[0] = copied == 0 ? 0 : static_cast<uint8_t>(std::min<Size>(out[0], copied - 1));
    return 0;
}

}  // namespace

// The answer carries only the low 16 bits of the ID: 0x00010005 comes back as 5.
ComponentResult SpriteAtPoint16(SpriteHandlerState* s, uint32_t flags, uint32_t point, int16_t* outId) {
    if (outId == nullptr) return ErrBadParameter;
    if (s->world == SpriteWorld::None) return 0;
    uint32_t id = 0;
    const OSErr e = HitTestWorld(s, flags, PointOfWord(point), &id);
    *outId = static_cast<int16_t>(id & 0xFFFF);
    return e;
}

ComponentResult SpriteAtPoint(SpriteHandlerState* s, uint32_t flags, uint32_t point, uint32_t* outId) {
    return HitTestWorld(s, flags, PointOfWord(point), outId);
}

ComponentResult FindTargetAt(SpriteHandlerState* s, uint32_t flags, uint32_t point, uint32_t* outId) {
    return HitTestWorld(s, flags, PointOfWord(point), outId);
}

ComponentResult PointInSprite(SpriteHandlerState* s, uint32_t id, uint32_t flags, uint32_t point, uint8_t* outInside) {
    return HitTestOne(s, id, flags, PointOfWord(point), outInside);
}

// The extra flag joins the caller's flags, and hit-test mode 1 can still add its own in
// HitTestOne.
ComponentResult TargetContains(SpriteHandlerState* s, uint32_t id, uint32_t flags, uint32_t point,
                               uint8_t* outInside) {
    if (outInside == nullptr) return ErrBadParameter;
    return HitTestOne(s, id, flags | kTargetContainsFlag, PointOfWord(point), outInside);
}

// Looks for a name, then an ID, then an index, and the first kind of atom present decides alone. A
// name that matches no sprite therefore answers 0 even if an ID atom stands beside it. With none
// of the three the answer is 0 without an error.
ComponentResult ResolveTarget(SpriteHandlerState* s, AtomContainer container, Atom parent, uint32_t* outId) {
    if (container == nullptr || outId == nullptr) return ErrBadParameter;
    *outId = 0;
    if (const Atom a = AtomFindChildByIndex(container, parent, FourCharCode("spna"), 1, nullptr); a != 0) {
        uint8_t wanted[kNameBytes];
        Size copied = 0;
        if (OSErr e = AtomCopyDataRange(container, a, 1, kNameBytes, wanted, &copied); e != 0) return e;
        // A length byte claiming more than the atom holds names what it holds.
        const uint32_t length = copied == 0 ? 0 : std::min<uint32_t>(wanted[0], uint32_t(copied - 1));
        uint8_t name[kNameBytes];
        for (int16_t i = 1; i <= s->spriteCount; ++i) {
            // A sprite whose name can't be read is passed over, so it doesn't end the search for
            // the others. When names repeat, the lowest position wins.
            if (ReadSpriteName(s, Records(s)[i].id, name) != 0) continue;
            // Both lengths travel in one word, the wanted name's in the high half and the sprite's
            // in the low half: lengths 5 and 7 give 0x00050007.
            if (TextCompare(wanted + 1, name + 1, length << 16 | name[0]) == 0) {
                *outId = Records(s)[i].id;
                return 0;
            }
        }
        return 0;
    }
    uint8_t bytes[4];
    if (const Atom a = AtomFindChildByIndex(container, parent, FourCharCode("spid"), 1, nullptr); a != 0) {
        // The ID is handed back as stored, without a check that a sprite has it. Callers must
        // allow for an ID that FindSprite does not know.
        if (OSErr e = AtomCopyDataRange(container, a, 0, 4, bytes, nullptr); e != 0) return e;
        *outId = LoadBigEndian32(bytes);
        return 0;
    }
    if (const Atom a = AtomFindChildByIndex(container, parent, FourCharCode("spin"), 1, nullptr); a != 0) {
        if (OSErr e = AtomCopyDataRange(container, a, 0, 2, bytes, nullptr); e != 0) return e;
        // The index is read as signed, so 0xFFFF becomes -1 and fails the range test, leaving the
        // answer at 0.
        const int16_t index = static_cast<int16_t>(LoadBigEndian16(bytes));
        if (index >= 1 && index <= s->spriteCount) *outId = Records(s)[index].id;
    }
    return 0;
}

ComponentResult SelectTarget(SpriteHandlerState* s, uint32_t id, uint32_t kind, uint32_t select) {
    if (kind != kSelectKindSprite) return ErrBadParameter;
    // Only the low byte of the argument counts. Clearing ignores the ID, while selecting an
    // unknown ID keeps the earlier selection and still returns 0.
    if (static_cast<uint8_t>(select) == 0) {
        s->currentSprite = 0;
    } else if (FindSprite(s, id) != 0) {
        s->currentSprite = id;
    }
    return 0;
}

ComponentResult HasTargets(SpriteHandlerState* s, uint32_t, uint32_t kind, uint8_t* outHas) {
    if (kind != kTargetKindSprite || outHas == nullptr) return ErrBadParameter;
    *outHas = s->spriteCount > 0;
    return 0;
}

// Walks the sprites in record order, with 0 standing for both the start and the end. For IDs 7, 8
// and 9, repeated next steps from 0 give 7, 8, 9, 0 and then 7 again; previous steps run the other
// way.
ComponentResult StepTarget(SpriteHandlerState* s, int32_t direction, uint32_t* inOutId) {
    if (inOutId == nullptr) return ErrBadParameter;
    if (direction != kStepNext && direction != kStepPrevious) {
        *inOutId = 0;
        return ErrBadParameter;
    }
    const int16_t count = s->spriteCount;
    if (*inOutId == 0) {
        *inOutId = count == 0 ? 0 : Records(s)[direction == kStepNext ? 1 : count].id;
        return 0;
    }
    const int16_t at = FindSprite(s, *inOutId);
    // The test for position 0 matters: for an ID that is gone, a next step would otherwise compute
    // position 1 and start the walk over instead of ending it.
    const int16_t next = direction == kStepNext ? at + 1 : at - 1;
    *inOutId = at == 0 || next < 1 || next > count ? 0 : Records(s)[next].id;
    return 0;
}

ComponentResult SpriteCount(SpriteHandlerState* s, int16_t* outCount) {
    if (outCount == nullptr) return ErrBadParameter;
    *outCount = s->spriteCount;
    return 0;
}

// The name comes from the key frame, not from the record, so a sprite whose ID has no atom there
// gets an empty name.
ComponentResult SpriteName(SpriteHandlerState* s, uint32_t id, uint8_t* outName) {
    if (id == 0 || outName == nullptr) return ErrBadParameter;
    if (FindSprite(s, id) == 0) return 0;
    return ReadSpriteName(s, id, outName);
}

ComponentResult SpriteIdOfIndex(SpriteHandlerState* s, int16_t index, uint32_t* outId) {
    if (outId == nullptr || index < 1 || index > s->spriteCount) return ErrBadParameter;
    *outId = Records(s)[index].id;
    return 0;
}

// Here an unknown ID is an error, with the index set to 0, whereas HitTestOne treats it as a plain
// miss.
ComponentResult IndexOfSpriteId(SpriteHandlerState* s, uint32_t id, int16_t* outIndex) {
    if (outIndex == nullptr) return ErrBadParameter;
    *outIndex = 0;
    const int16_t position = FindSprite(s, id);
    if (position == 0) return ErrSpriteNotFound;
    *outIndex = position;
    return 0;
}

// Both references are kept as IDs and outlive the record they name. Left in place, they would
// apply to a later sprite given the same ID.
void ForgetSpriteReferences(SpriteHandlerState* s, uint32_t id) {
    if (id == 0 || s->clickSprite == id) s->clickSprite = 0;
    if (id == 0 || s->currentSprite == id) s->currentSprite = 0;
}

}  // namespace sprt
