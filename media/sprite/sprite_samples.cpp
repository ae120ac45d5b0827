// Sprite samples: borrowing key frames and override samples from the base
// media handler, decompressing them, making the samples of a media time
// current and building the sprites and images of a key frame.
#include <algorithm>
#include <cstring>

#include "media/sprite/sprite_handler.h"
#include "media/sprite/sprite_interaction.h"
#include "media/sprite/sprite_objects.h"
#include "platform/data_decompressor.h"
#include "platform/fixmath.h"

namespace sprt {
namespace {

// A compressed sample declares its size; more than this is not a sprite
// sample but a broken or hostile one.
constexpr uint32_t kLargestDecompressedSample = 64u << 20;

inline constexpr OSType kDefaults = FourCharCode("dflt");
inline constexpr OSType kImageCatalog = FourCharCode("imct");
inline constexpr OSType kImage = FourCharCode("imag");

// The decompressor subtype the sample description names (0 = samples are not
// compressed). The size field is read from the description itself, so only
// the bytes the handle holds count.
OSType DecompressorSubtype(SpriteHandlerState* s) {
    if (s->description == nullptr || *s->description == nullptr) return 0;
    const Size have = HandleGetSize(s->description);
    if (have < 24) return 0;
    uint32_t size, subtype;
    std::memcpy(&size, *s->description, 4);
    std::memcpy(&subtype, *s->description + 20, 4);
    return size >= 24 ? subtype : 0;
}

// The atom operations read a container in place, trusting that its bytes
// are as long as the size its header claims: a sample cut short, or one
// that claims more than it holds, is refused before anything reads it.
OSErr CheckContainerBytes(const uint8_t* bytes, uint32_t size) {
    if (size < 4) return ErrAtomContainerBad;
    const uint32_t claimed = LoadBigEndian32(bytes);
    return claimed < 4 || claimed > size ? ErrAtomContainerBad : 0;
}

OSErr Decompress(SpriteHandlerState* s, LentSample* sample) {
    if (s->decompressor != ComponentInstance::None && s->decompressorSubtype != DecompressorSubtype(s)) {
        ComponentClose(s->decompressor);
        s->decompressor = ComponentInstance::None;
    }
    s->decompressorSubtype = DecompressorSubtype(s);
    if (s->decompressorSubtype == 0) return CheckContainerBytes(sample->data, sample->size);
    // The first four bytes give the decompressed size; the stream follows
    // them and ends with the sample.
    if (sample->size < 4) return static_cast<OSErr>(ErrDataDecompressBadData);
    const uint32_t size = LoadBigEndian32(sample->data);
    if (size > kLargestDecompressedSample) return static_cast<OSErr>(ErrDataDecompressBadData);
    if (s->decompressor == ComponentInstance::None) {
        s->decompressor = ComponentOpenDefault(kDataDecompressorType, s->decompressorSubtype);
        if (s->decompressor == ComponentInstance::None) return 1;   // not an error: the sample is not used
    }
    Handle h = HandleAlloc(static_cast<Size>(size));
    if (h == nullptr) return ErrOutOfMemory;
    HandleLock(h);
    uint32_t produced = 0;
    ComponentResult r =
        DataDecompressorDecompress(s->decompressor, sample->data + 4, sample->size - 4, *h, size, &produced);
    // The atom container must lie inside what was really produced.
    if (r == 0) r = CheckContainerBytes(*h, produced);
    if (r != 0) {
        HandleFree(h);
        return static_cast<OSErr>(r);
    }
    sample->decompressed = h;
    return 0;
}

OSErr LendOnce(SpriteHandlerState* s, int32_t number, LentSample* out) {
    Ptr data = nullptr;
    Size size = 0;
    int32_t descriptionIndex = 0;
    ComponentResult r = MediaHandlerLendSample(s->base, number, &data, &size, &descriptionIndex);
    if (r != 0) return static_cast<OSErr>(r);
    if (data == nullptr || size < 0) return ErrBadParameter;
    *out = LentSample{number, static_cast<uint8_t*>(data), static_cast<uint32_t>(size), nullptr, 1};
    if (descriptionIndex != s->descriptionIndex) {
        if (OSErr e = MediaGetSampleDescription(s->media, descriptionIndex, s->description); e != 0) {
            GiveBack(s, out);
            return e;
        }
        s->descriptionIndex = descriptionIndex;
    }
    return 0;
}

// Lends a sample of a kind (key frame or override) of which `held` is the
// one still lent. A refused loan is tried once more after `held` is given
// back. Answers 1 when the sample could not be decompressed because no
// decompressor opened: the sample is given back and not made current.
OSErr Lend(SpriteHandlerState* s, int32_t number, LentSample* held, LentSample* out) {
    OSErr e = LendOnce(s, number, out);
    if (e != 0 && held->lent) {
        GiveBack(s, held);
        e = LendOnce(s, number, out);
    }
    if (e != 0) return e;
    e = Decompress(s, out);
    if (e != 0) GiveBack(s, out);
    return e;
}

int16_t CountImages(AtomContainer c) {
    const Atom defaults = AtomFindChildByIndex(c, kAtomRoot, kDefaults, 1, nullptr);
    if (defaults == 0) return 0;
    const Atom catalog = AtomFindChildByIndex(c, defaults, kImageCatalog, 1, nullptr);
    return catalog == 0 ? 0 : AtomCountChildrenOfType(c, catalog, kImage);
}

// Reads one image entry from its 'imag' atom.
OSErr ReadImage(AtomContainer c, Atom image, AtomID id, SpriteImageEntry* entry) {
    entry->id = static_cast<uint32_t>(id);
    uint8_t word[8];
    if (Atom a = AtomFindChildByIndex(c, image, FourCharCode("imgr"), 1, nullptr); a != 0 &&
        AtomCopyDataRange(c, a, 0, 4, word, nullptr) == 0) {
        entry->group = LoadBigEndian32(word);
    }
    if (Atom a = AtomFindChildByIndex(c, image, FourCharCode("imrg"), 1, nullptr); a != 0 &&
        AtomCopyDataRange(c, a, 0, 8, word, nullptr) == 0) {
        entry->registrationX = static_cast<Fixed>(LoadBigEndian32(word));
        entry->registrationY = static_cast<Fixed>(LoadBigEndian32(word + 4));
    }
    if (Atom a = AtomFindChildByIndex(c, image, FourCharCode("defi"), 1, nullptr); a != 0 &&
        AtomCopyDataRange(c, a, 0, 2, word, nullptr) == 0) {
        entry->placeholder = static_cast<int16_t>(LoadBigEndian16(word));
    }
    if (Atom a = AtomFindChildByIndex(c, image, FourCharCode("name"), 1, nullptr); a != 0) {
        // The length byte may claim more than the atom holds: keep what is there.
        uint8_t name[256];
        Size copied = 0;
        if (AtomCopyDataRange(c, a, 1, sizeof name, name, &copied) == 0 && copied > 0) {
            const uint8_t length = static_cast<uint8_t>(std::min<Size>(name[0], copied - 1));
            entry->name = static_cast<uint8_t*>(PtrAllocClear(length + 1));
            if (entry->name == nullptr) return ErrOutOfMemory;
            entry->name[0] = length;
            std::memcpy(entry->name + 1, name + 1, length);
        }
    }
    const Atom block = AtomFindChildByIndex(c, image, FourCharCode("imda"), 1, nullptr);
    if (block == 0) return 0;   // loaded by reference: not loaded here
    Size size = 0;
    Ptr data = nullptr;
    if (OSErr e = AtomGetDataPointer(c, block, &size, &data); e != 0) return e;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < 16) return ErrBadImageData;
    const uint32_t descriptionSize = LoadBigEndian32(bytes);
    if (descriptionSize < 16 || descriptionSize > static_cast<uint32_t>(size)) return ErrBadImageData;
    // A description shorter than the record still gets a whole record, its
    // missing fields 0, so that later reads of the record stay inside it.
    const Size room = std::max<Size>(static_cast<Size>(descriptionSize), kImageFormatRecordSize);
    entry->description = HandleAllocClear(room);
    if (entry->description == nullptr) return ErrOutOfMemory;
    std::memcpy(*entry->description, bytes, descriptionSize);
    ByteSwapImageDesc(entry->description);
    entry->data = bytes + descriptionSize;
    entry->dataSize = static_cast<uint32_t>(size) - descriptionSize;
    entry->loaded = 1;
    return 0;
}

}  // namespace

void GiveBack(SpriteHandlerState* s, LentSample* sample) {
    if (sample->lent) MediaHandlerReturnSample(s->base, sample->number);
    HandleFree(sample->decompressed);
    *sample = LentSample{0, nullptr, 0, nullptr, 0};
}

void ForgetKeyFrame(SpriteHandlerState* s) {
    GiveBack(s, &s->key);
    s->keySample = 0;
    s->keyTime = -1;
}

bool KeyFrameHasBackgroundSprites(SpriteHandlerState* s) {
    if (!s->key.lent) return false;
    AtomContainer c = ContainerOf(s->key);
    const int16_t count = AtomCountChildrenOfType(c, kAtomRoot, kSpriteAtom);
    for (int16_t i = 1; i <= count; ++i) {
        const Atom sprite = AtomFindChildByIndex(c, kAtomRoot, kSpriteAtom, i, nullptr);
        const Atom layer = AtomFindChildByIndex(c, sprite, kPropLayer, 1, nullptr);
        uint8_t v[2];
        if (layer != 0 && AtomCopyDataRange(c, layer, 0, 2, v, nullptr) == 0 &&
            static_cast<int16_t>(LoadBigEndian16(v)) == kBackgroundSpriteLayer) {
            return true;
        }
    }
    return false;
}

OSErr FetchOverrideSample(SpriteHandlerState* s, int32_t number, TimeValue time) {
    if (number == s->keySample) {
        GiveBack(s, &s->override);
        s->lastTime = s->keyTime;
        s->currentSample = number;
        return 0;
    }
    LentSample fresh{};
    OSErr e = Lend(s, number, &s->override, &fresh);
    GiveBack(s, &s->override);
    if (e == 1) e = 0;   // no decompressor: no override sample is current
    if (e != 0 || !fresh.lent) {
        s->currentSample = 0;
        return e;
    }
    s->override = fresh;
    s->lastTime = time;
    s->currentSample = number;
    return 0;
}

OSErr BuildFromKeyFrame(SpriteHandlerState* s) {
    AtomContainer c = ContainerOf(s->key);
    OSErr e = 0;
    const int16_t sprites = AtomCountChildrenOfType(c, kAtomRoot, kSpriteAtom);
    const int16_t keyImages = CountImages(c);
    // The shared images follow the key frame's.
    const Atom sharedCatalog = SharedCatalog(s);
    const int16_t sharedImages =
        sharedCatalog == 0 ? 0 : AtomCountChildrenOfType(s->sharedImages, sharedCatalog, kImage);
    const int32_t images = keyImages + sharedImages;
    if (images > 32767) return ErrBadImageData;
    AtomContainerLock(c);
    HandleSetSize(s->sprites, static_cast<Size>(sizeof(SpriteRecord) * (sprites + 1)));
    e = MemLastError();
    if (e == 0) {
        std::memset(*s->sprites, 0, sizeof(SpriteRecord) * (sprites + 1));
        HandleSetSize(s->matrices, static_cast<Size>(sizeof(TransformMatrix) * (sprites + 1)));
        e = MemLastError();
    }
    if (e == 0) {
        s->images = HandleAllocClear(static_cast<Size>(sizeof(SpriteImageEntry) * (images + 1)));
        if (s->images == nullptr) e = ErrOutOfMemory;
    }
    if (e == 0) {
        const Atom defaults = AtomFindChildByIndex(c, kAtomRoot, kDefaults, 1, nullptr);
        SetKeyFrameVariables(s, c, defaults);
        const Atom catalog = AtomFindChildByIndex(c, defaults, kImageCatalog, 1, nullptr);
        // Loads by reference may end at once and look at every entry.
        s->imageCount = static_cast<int16_t>(images);
        for (int16_t i = 1; i <= images && e == 0; ++i) {
            const bool shared = i > keyImages;
            AtomContainer from = shared ? s->sharedImages : c;
            AtomID id = 0;
            const Atom image = AtomFindChildByIndex(from, shared ? sharedCatalog : catalog, kImage,
                                                    static_cast<int16_t>(shared ? i - keyImages : i), &id);
            e = ReadImage(from, image, id, &Images(s)[i]);
            if (e == 0 && !Images(s)[i].loaded) LoadImageOfAtom(s, from, image, i, !shared);
        }
    }
    for (int16_t i = 1; i <= sprites && e == 0; ++i) {
        SpriteRecord record{};
        e = ParseSpriteAtom(s, i, &record);
        if (e == 0) {
            Records(s)[i] = record;
            s->spriteCount = i;
        }
    }
    if (e != 0) {
        s->imageCount = 0;
        TearDownWorld(s, 1);
        return e;
    }
    PostStoredInputEvents(s);
    return 0;
}

OSErr ProcessSampleAt(SpriteHandlerState* s, TimeValue time, uint8_t* outFrameActions) {
    if (outFrameActions != nullptr) *outFrameActions = 0;
    int32_t number = 0;
    if (time == s->lastTime) return s->world == SpriteWorld::None ? RebuildWorld(s) : 0;
    OSErr e = MediaSampleAtTime(s->media, time, &number, nullptr, nullptr);
    if (e != 0) return e;
    if (number == s->currentSample && s->keySample != 0) {
        s->lastTime = time;
        return s->world == SpriteWorld::None ? RebuildWorld(s) : 0;
    }
    TimeValue keyTime = -1;
    MediaNextSampleTime(s->media, kNextSampleKeyOnly | kNextSampleEdgeOk, time, -kFixedOne, &keyTime, nullptr);
    int32_t keyNumber = 0;
    if (keyTime < 0 || MediaSampleAtTime(s->media, keyTime, &keyNumber, nullptr, nullptr) != 0) {
        ForgetKeyFrame(s);
        return ErrNoKeyFrame;
    }
    const int32_t previous = s->currentSample;
    const bool keyChanged = keyNumber != s->keySample;
    if (keyChanged) {
        EmptyAddedSprites(s);
        ReleaseObjectTokens(s);   // tokens belong to the sprites of one key frame
        AtomRemoveChildren(s->overrides, kAtomRoot);
        AtomRemoveChildren(s->sharedImages, kAtomRoot);
        // The override sample of the old key frame's period goes with it.
        GiveBack(s, &s->override);
        if (s->world != SpriteWorld::None) TearDownWorld(s, 1);
        LentSample fresh{};
        e = Lend(s, keyNumber, &s->key, &fresh);
        ForgetKeyFrame(s);
        s->currentSample = 0;
        if (e == 1) {
            // No decompressor for the key frame: nothing is shown.
            DropWorld(s);
            return 0;
        }
        if (e != 0) return e;
        s->key = fresh;
        s->keySample = keyNumber;
        s->keyTime = keyTime;
        s->lastTime = keyTime;
        s->currentSample = keyNumber;
        const bool background = KeyFrameHasBackgroundSprites(s);
        if (background != (s->backgroundSprites != 0)) {
            s->backgroundSprites = background;
            DropWorld(s);
            e = RebuildWorld(s);
        } else if (s->world == SpriteWorld::None) {
            e = ChooseWorldDepth(s);
            if (e == 0) e = BuildFromKeyFrame(s);
        } else {
            e = BuildFromKeyFrame(s);
        }
        if (e == 0) OpenWorldScriptForKeyFrame(s);
    }
    if (e == 0 && s->sampleFormat == 2) {
        e = FetchOverrideSample(s, number, time);
        if (e == 0) e = PutCurrentOverride(s);
    } else if (e == 0 && s->sampleFormat == 4) {
        // Override samples add up: the sprites show the key frame and every
        // override sample after it up to the current one. Going forward
        // adds the samples in between; going back starts again from the
        // key frame.
        const int32_t current = keyChanged ? s->keySample : std::max(previous, s->keySample);
        if (number > current) {
            e = PutOverrideRange(s, current + 1, number, time);
        } else {
            e = FetchOverrideSample(s, s->keySample, s->keyTime);
            if (e == 0) e = PutCurrentOverride(s);
            if (e == 0) e = PutOverrideRange(s, s->keySample + 1, number, time);
        }
    }
    if (e != 0) {
        GiveBack(s, &s->override);
        DropWorld(s);
        ForgetKeyFrame(s);
        s->currentSample = 0;
        s->lastTime = -1;
        return e;
    }
    s->currentSample = number;
    s->lastTime = time;
    if (outFrameActions != nullptr) {
        AtomContainer c = s->override.lent ? ContainerOf(s->override) : ContainerOf(s->key);
        *outFrameActions = AtomFindChildByIndex(c, kAtomRoot, FourCharCode("fram"), 1, nullptr) != 0;
    }
    if (s->world == SpriteWorld::None) return RebuildWorld(s);
    return 0;
}

}  // namespace sprt
