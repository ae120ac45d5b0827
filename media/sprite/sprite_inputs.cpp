// Modifier input: values that other tracks (tweens, or 'evnt' codes) hand
// this track's sprites through deliver-input, the input cache that says
// what each input feeds, the modifier values that sprites made later take
// first, and the 'twee' overrides the values are recorded as; and video
// frames, decoded into an offscreen whose pixels the sprites showing the
// image they feed show instead.
#include <cstring>

#include "media/modifier_input/modifier_input.h"
#include "media/sprite/sprite_interaction.h"
#include "platform/sequences.h"

namespace sprt {
namespace {

// What one input feeds, read from the input table on its first value and
// kept until the inputs end.
struct SpriteInputCacheEntry {
    uint32_t kind;     // 0 = not read yet
    uint32_t target;   // the sprite ID, or for video frames the image index
    // A video input's decompression: the frames' description seed, the
    // offscreen they are decoded into, the sequence and the description of
    // the offscreen's pixels; active while a frame is shown.
    uint32_t seed;
    Offscreen offscreen;
    uint32_t sequence;
    ImageFormatHandle description;
    uint8_t active;
};

struct VideoState {
    Offscreen offscreen;
    uint32_t sequence;
    ImageFormatHandle description;
};

void EndVideo(const VideoState& v) {
    SequenceDecompressEnd(v.sequence);
    OffscreenFree(v.offscreen);
    HandleFree(v.description);
}

SpriteInputCacheEntry* Cache(SpriteHandlerState* s) {
    return reinterpret_cast<SpriteInputCacheEntry*>(*s->inputCache);
}

// The sprite property each kind sets (0 for kinds that set none).
uint32_t PropertyOfKind(uint32_t kind) {
    switch (kind) {
        case kInputKindMatrix: return kPropMatrix;
        case kInputKindGraphicsMode: return kPropGraphicsMode;
        case kInputKindImageIndex: return kPropImageIndex;
        case kInputKindLayer: return kPropLayer;
        case kInputKindVisibility: return kPropVisible;
        case kInputKindHitTestable: return kPropHitTestable;
        default: return 0;
    }
}

// Makes room for input `index` (entries 0 .. index - 1, the new ones zero).
OSErr GrowCache(SpriteHandlerState* s, int32_t index) {
    if (s->inputCache == nullptr) {
        s->inputCache = HandleAlloc(0);
        if (s->inputCache == nullptr) return ErrOutOfMemory;
    }
    const Size before = HandleGetSize(s->inputCache);
    const Size after = static_cast<Size>(sizeof(SpriteInputCacheEntry)) * index;
    HandleSetSize(s->inputCache, after);
    if (OSErr e = MemLastError(); e != 0) return e;
    std::memset(*s->inputCache + before, 0, size_t(after - before));
    s->inputCount = static_cast<int16_t>(index);
    return 0;
}

// The value as the modifier values container keeps it (host order, the
// kind's size): a visibility value is its first byte, widened.
void StoredValue(uint32_t kind, const void* value, uint8_t* out) {
    if (kind == kInputKindVisibility) {
        const int16_t visible = *static_cast<const uint8_t*>(value);
        std::memcpy(out, &visible, 2);
    } else {
        std::memcpy(out, value, modifier_input::StoredValueSize(kind));
    }
}

// Keeps the latest value of the kind for the sprite, or removes it.
OSErr KeepModifierValue(SpriteHandlerState* s, uint32_t kind, uint32_t target, const uint8_t* stored) {
    const Atom atom = AtomFindChildByID(s->modifierValues, kAtomRoot, static_cast<AtomType>(kind),
                                        static_cast<AtomID>(target), nullptr);
    if (stored == nullptr) return atom == 0 ? 0 : AtomRemove(s->modifierValues, atom);
    const Size size = modifier_input::StoredValueSize(kind);
    // The newest value replaces the one kept: sprites made later start from it.
    if (atom != 0) return AtomSetData(s->modifierValues, atom, size, stored);
    return AtomInsertChild(s->modifierValues, kAtomRoot, static_cast<AtomType>(kind), static_cast<AtomID>(target), 0,
                           size, stored, nullptr);
}

OSErr PropertyInput(SpriteHandlerState* s, uint32_t kind, uint32_t target, const void* value) {
    uint8_t stored[36];
    if (value != nullptr) StoredValue(kind, value, stored);
    if (OSErr e = KeepModifierValue(s, kind, target, value == nullptr ? nullptr : stored); e != 0) return e;
    const int16_t position = FindSprite(s, target);
    if (position == 0) return 0;
    const uint32_t property = PropertyOfKind(kind);
    if (value == nullptr) return DropTweenOverride(s, position, property);
    int16_t word;
    std::memcpy(&word, stored, 2);
    const uintptr_t argument = property == kPropMatrix || property == kPropGraphicsMode
                                   ? reinterpret_cast<uintptr_t>(stored)
                                   : static_cast<uintptr_t>(static_cast<uint16_t>(word));
    OSErr e = SetSpriteValue(s, target, property, argument, false);
    if (e == 0) e = RecordTweenOverride(s, FindSprite(s, target), property, stored);
    return e;
}

OSErr EventInput(SpriteHandlerState* s, uint32_t target, const void* value) {
    uint32_t code = 0;
    if (value != nullptr) std::memcpy(&code, value, 4);
    if (OSErr e = KeepModifierValue(s, kInputKindEvent, target, value == nullptr ? nullptr : reinterpret_cast<uint8_t*>(&code));
        e != 0) {
        return e;
    }
    const int16_t position = FindSprite(s, target);
    if (value != nullptr && position != 0 && Records(s)[position].lastEventCode != code) {
        PostEvent(s, code, target);
        Records(s)[position].lastEventCode = code;
    }
    return 0;
}

// Binds the image again for every sprite showing it, so that they show the
// video frame, or without one the image's own data.
void BindSpritesShowing(SpriteHandlerState* s, int16_t image) {
    for (int16_t i = 1; i <= s->spriteCount; ++i) {
        if (Records(s)[i].imageIndex == image) BindImage(s, i, image, false);
    }
}

void InvalidateSpritesShowing(SpriteHandlerState* s, int16_t image) {
    for (int16_t i = 1; i <= s->spriteCount; ++i) {
        if (Records(s)[i].imageIndex == image) SpriteInvalidate(Records(s)[i].sprite);
    }
}

// One compressed frame (or, without a value, the end of the frames) for
// the image the input feeds. The completion goes with the frame to the
// decompression, which calls it when the frame is done.
OSErr VideoInput(SpriteHandlerState* s, int32_t index, uint32_t seed, Handle description, const void* value,
                 uint32_t size, const InputCompletion* completion) {
    SpriteInputCacheEntry* e = &Cache(s)[index - 1];
    const int16_t image = static_cast<int16_t>(e->target);
    if (value == nullptr) {
        if (e->active) {
            e->active = 0;
            BindSpritesShowing(s, image);
        }
        return 0;
    }
    if (description == nullptr || size == 0) return ErrBadParameter;
    VideoState old{Offscreen::None, 0, nullptr};
    // A first frame has no sequence whatever its seed; a new seed means a
    // new kind of frame.
    if (e->sequence == 0 || seed != e->seed) {
        old = VideoState{e->offscreen, e->sequence, e->description};
        *e = SpriteInputCacheEntry{e->kind, e->target, 0, Offscreen::None, 0, nullptr, 0};
        VideoState fresh{Offscreen::None, 0, nullptr};
        OSErr err = OffscreenNewForImageDesc(&fresh.offscreen, description, 4);
        if (err != 0) err = OffscreenNewForImageDesc(&fresh.offscreen, description, 0);
        if (err != 0) {
            BindSpritesShowing(s, image);
            EndVideo(old);
            return ErrOutOfMemory;
        }
        PixelMapRecord* map = OffscreenGetPixMap(fresh.offscreen);
        PixMapLockPixels(map);
        err = SequenceDecompressBeginWithData(&fresh.sequence, description, value, size, fresh.offscreen, 64);
        if (err == 0) err = ImageDescFromPixMap(map, &fresh.description);
        if (err != 0) {
            BindSpritesShowing(s, image);
            EndVideo(fresh);
            EndVideo(old);
            return err;
        }
        *e = SpriteInputCacheEntry{e->kind, e->target, seed, fresh.offscreen, fresh.sequence, fresh.description, 0};
    }
    if (!e->active) {
        e->active = 1;
        BindSpritesShowing(s, image);
        e = &Cache(s)[index - 1];
    }
    const OSErr decoded = SequenceDecompressFrame(e->sequence, value, size, completion);
    InvalidateSpritesShowing(s, image);
    // The sprites show the new offscreen now: the old one can go.
    EndVideo(old);
    return decoded;
}

}  // namespace

bool ActiveVideoFrame(SpriteHandlerState* s, int16_t image, ImageFormatHandle* outDescription, const uint8_t** outPixels) {
    if (image <= 0 || s->inputCache == nullptr) return false;
    for (int16_t i = 0; i < s->inputCount; ++i) {
        const SpriteInputCacheEntry& e = Cache(s)[i];
        if (e.kind != kInputKindVideo || e.target != static_cast<uint32_t>(image) || !e.active) continue;
        const PixelMapRecord* map = OffscreenGetPixMap(e.offscreen);
        if (map == nullptr) return false;
        *outDescription = e.description;
        *outPixels = static_cast<const uint8_t*>(map->baseAddress);
        return true;
    }
    return false;
}

ComponentResult ModifierInput(SpriteHandlerState* s, int32_t inputIndex, uint32_t seed, Handle description,
                              const void* value, uint32_t size, const InputCompletion* completion,
                              uintptr_t reserved1, uintptr_t reserved2) {
    if (value == kInputValueNothing) return 0;
    // Index 0 would name the entry before the first, and the count is 16-bit.
    if (ComponentResult r = modifier_input::CheckInputIndex(inputIndex); r != 0) return r;
    const bool hasValue = value != nullptr;
    if (inputIndex > s->inputCount) {
        if (!hasValue) return 0;
        if (OSErr e = GrowCache(s, inputIndex); e != 0) return e;
    }
    SpriteInputCacheEntry entry = Cache(s)[inputIndex - 1];
    if (entry.kind == 0) {
        modifier_input::InputEntry read;
        if (s->inputTable == nullptr) return ErrAtomNotFound;
        if (OSErr e = modifier_input::ReadInputEntry(s->inputTable, inputIndex, &read); e != 0) return e;
        entry = SpriteInputCacheEntry{read.kind, read.target, 0, Offscreen::None, 0, nullptr, 0};
        Cache(s)[inputIndex - 1] = entry;
    }
    ComponentResult result = 0;
    if (PropertyOfKind(entry.kind) != 0 || entry.kind == kInputKindEvent) {
        // A value shorter than its kind would be read past its end.
        result = hasValue ? modifier_input::CheckValueSize(entry.kind, size) : 0;
        if (result == 0) {
            result = entry.kind == kInputKindEvent ? EventInput(s, entry.target, value)
                                                   : PropertyInput(s, entry.kind, entry.target, value);
        }
    } else if (entry.kind == kInputKindVideo) {
        result = VideoInput(s, inputIndex, seed, description, value, size, completion);
        IdleSoon(s);
        return result;
    } else {
        // Other kinds are the base's.
        result = MediaHandlerDeliverInput(s->base, inputIndex, seed, description, value, size, completion, reserved1,
                                          reserved2);
        IdleSoon(s);
        return result;
    }
    modifier_input::CompleteInput(completion);
    IdleSoon(s);
    return result;
}

void EndInputs(SpriteHandlerState* s) {
    for (int16_t i = 0; s->inputCache != nullptr && i < s->inputCount; ++i) {
        const SpriteInputCacheEntry& e = Cache(s)[i];
        EndVideo(VideoState{e.offscreen, e.sequence, e.description});
    }
    if (s->inputCache != nullptr) HandleSetSize(s->inputCache, 0);
    s->inputCount = 0;
    if (s->modifierValues != nullptr) AtomRemoveChildren(s->modifierValues, kAtomRoot);
}

namespace {

// Removes every 'twee' override; positions change with each removal, so the
// walk starts again after one.
void RemoveTweenOverrides(SpriteHandlerState* s) {
    if (s->overrides == nullptr) return;
    const int16_t sprites = AtomCountChildrenOfType(s->overrides, kAtomRoot, kSpriteAtom);
    for (int16_t i = 1; i <= sprites; ++i) {
        bool removed = true;
        while (removed) {
            removed = false;
            const Atom sprite = AtomFindChildByIndex(s->overrides, kAtomRoot, kSpriteAtom, i, nullptr);
            Atom child = 0;
            while (AtomNextChildAnyType(s->overrides, sprite, child, &child) == 0 && child != 0) {
                AtomID id = 0;
                AtomGetInfo(s->overrides, child, nullptr, &id, nullptr);
                if (id == static_cast<AtomID>(kSourceTween)) {
                    removed = AtomRemove(s->overrides, child) == 0;
                    break;
                }
            }
        }
    }
}

}  // namespace

ComponentResult TrackLinksChanged(SpriteHandlerState* s) {
    DropWorld(s);
    EndInputs(s);
    RemoveTweenOverrides(s);
    return 0;
}

ComponentResult SetInputTable(SpriteHandlerState* s, AtomContainer table) {
    s->inputTable = table;
    RemoveTweenOverrides(s);
    return 0;
}

void PostStoredInputEvents(SpriteHandlerState* s) {
    if (s->modifierValues == nullptr) return;
    for (int16_t i = 1; i <= s->spriteCount; ++i) {
        const uint32_t id = Records(s)[i].id;
        const Atom a = AtomFindChildByID(s->modifierValues, kAtomRoot, kInputKindEvent, static_cast<AtomID>(id), nullptr);
        uint32_t code = 0;
        if (a == 0 || AtomCopyDataRange(s->modifierValues, a, 0, 4, &code, nullptr) != 0) continue;
        PostEvent(s, code, id);
        Records(s)[i].lastEventCode = code;
    }
}

}  // namespace sprt
