// The sprite media handler's instance record, its sprite and image records,
// and the operations its files share.
#pragma once

#include "common/byte_order.h"
#include "frame/shared_handlers.h"
#include "media/sprite/sprite_requests.h"
#include "platform/atoms.h"
#include "platform/media_handler_services.h"
#include "platform/memory.h"
#include "platform/scripting.h"
#include "platform/sprite_world.h"

namespace sprt {

// Codes the handler answers.
inline constexpr OSErr ErrBadImageData = -208;
inline constexpr OSErr ErrSpriteNotFound = -2069;
inline constexpr OSErr ErrSpriteRemoveUnknown = -2067;
inline constexpr OSErr ErrSpriteDuplicateId = -2105;
inline constexpr OSErr ErrSettingUnknown = -2164;
inline constexpr OSErr ErrNoKeyFrame = -2015;   // no key sample at or before the time

inline constexpr OSType kSpriteAtom = FourCharCode("sprt");
inline constexpr OSType kTrackId = FourCharCode("Trck");
inline constexpr OSType kSourceInterface = FourCharCode("setp");
inline constexpr OSType kSourceTween = FourCharCode("twee");

// Sprite properties of the handler (the platform's numbers where they meet).
enum : uint32_t {
    kPropMatrix = 1,
    kPropVisible = 4,
    kPropLayer = 5,
    kPropGraphicsMode = 6,
    kPropActionSprite = 8,
    kPropHitTestable = 9,
    kPropImageIndex = 100,
    kPropTrackHitTestMode = 108,
    kPropTrackDepthMode = 109,
};

// Override bits of a sprite record: the value comes from an override
// sample (sample bits) or from a recorded override (recorded bits).
struct PropertyBits {
    uint32_t sample;
    uint32_t recorded;
};
PropertyBits BitsOf(uint32_t property);

struct SpriteRecord {
    Sprite sprite;
    uint32_t id;
    int16_t imageIndex;
    uint8_t hasBehaviours;
    uint32_t overrideBits;
    uint8_t showsVideo;
    uint32_t actionSprite;
    // Events: the mouse is down on the sprite or inside it (behaviours),
    // and the last code an 'evnt' input posted for it.
    uint8_t mouseDown = 0, mouseInside = 0;
    uint32_t lastEventCode = 0;
};

struct SpriteImageEntry {
    uint32_t id;
    ImageFormatHandle description;   // host order, at least 86 bytes; owned
    const uint8_t* data;             // into the key frame's bytes
    uint32_t dataSize;
    uint8_t loaded;
    uint32_t group;
    Fixed registrationX, registrationY;
    uint8_t* name;                   // length-prefixed copy; owned
    int16_t placeholder;             // 'defi', 0 = none
    // ---- Images loaded by reference (sprite_images.cpp) ----
    uint8_t loading;                 // its data handler is still at work
    Handle dataHandle;               // the bytes read; owned, locked
    ComponentInstance dataHandler;   // closed when the entry is released
    void* loadContext;               // the pending load's record; owned
};


// One sample borrowed from the base: the lent bytes, and the handle of its
// decompressed copy when the sample is compressed.
struct LentSample {
    int32_t number;
    uint8_t* data;         // the lent bytes (the fake handle's master pointer)
    uint32_t size;
    Handle decompressed;   // owned
    uint8_t lent;
};
inline AtomContainer ContainerOf(LentSample& s) {
    return s.decompressed != nullptr ? s.decompressed : reinterpret_cast<Handle>(&s.data);
}

struct SpriteHandlerState {
    ComponentInstance self, target, base;   // the base is the delegate (third word)
    Fixed width, height;
    TransformMatrix trackMatrix, inverseTrackMatrix;
    Movie movie;
    Media media;
    Track track;
    GraphicsPort port;
    GraphicsDevice device;
    // Sample tracking.
    TimeValue lastTime;
    int32_t currentSample;
    TimeValue keyTime;
    int32_t keySample;
    LentSample key, override;
    AtomContainer mediaProperties;
    // Sprites.
    int16_t spriteCount;
    Handle sprites;     // SpriteRecord at 0..count (0 holds none)
    Handle matrices;    // TransformMatrix at 0..count
    // The world.
    uint16_t worldDepth, offscreenDepth;
    SpriteWorld world;
    Offscreen background, mainOffscreen;
    RGBColorRecord backgroundColor;
    Handle images;      // SpriteImageEntry at 0..imageCount
    int16_t imageCount;
    Handle clip;
    uint8_t backgroundSprites;
    uint32_t worldSeed;
    uint32_t sampleFormat;
    AtomContainer inputTable;   // not owned
    AtomContainer modifierValues, overrides, sharedImages;
    OSType decompressorSubtype;
    ComponentInstance decompressor;
    int32_t descriptionIndex;
    Handle description;
    uint8_t scaleSprites, worldFlag4, worldFlag8, visible, hasActions, frameEventsSuspended, enabled;
    uint32_t idleFrequency, nextIdleTick;
    int32_t heldFrameSample;
    uint32_t trackMode;
    RGBColorRecord trackOpColor;
    uint8_t idleEventInProgress;
    OSErr lastIdleError;
    Handle addedSprites;   // NewSpriteRecord, a handle's worth
    uint16_t hitTestMode;
    uint16_t requestedDepth;
    IdleScheduler scheduler;
    uint32_t nextWakeup;
    int16_t depthMode;
    // ---- Component properties and scriptable objects (sprite_properties.cpp,
    // sprite_objects.cpp, sprite_object_table.cpp) ----
    uint8_t trackTokenAsked;          // the base was asked for the track's token
    ScriptObjectToken trackToken;
    Handle tokens;                    // ObjectTokenEntry*, one for each sprite ID with a token
    DataObject propertyList;          // 'pnfo'/'list' of the track
    DataObject objectTable;           // the sprite object property table, not copied
    DictionaryObject interfaceDictionary;
    GWObject objectMetaData;          // the built-in property list, read into objects
    // ---- Hit tests, events and modifier input (sprite_hit_test.cpp,
    // sprite_events.cpp, sprite_inputs.cpp). Sprites are named by ID, never
    // by record address: records move when sprites come and go.
    SpriteEventProc eventProc;
    void* eventRefcon;
    Handle eventQueue;            // SpriteEventRecord in posting order; made on first use
    uint8_t eventsQueued;
    ComponentInstance worldScript;
    uint32_t clickSprite;         // the sprite a click is tracking, 0 = none
    uint32_t currentSprite;       // the selected sprite, 0 = none
    int16_t inputCount;
    Handle inputCache;            // SpriteInputCacheEntry, entry i - 1 for input index i
    // ---- Images by reference and track variables (sprite_images.cpp,
    // sprite_variables.cpp) ----
    uint8_t loadsPending;
    AtomContainer variables;   // created on the first set; owned
};
static_assert(offsetof(SpriteHandlerState, base) == 2 * sizeof(ComponentInstance));

// Track settings as read from the media's property atoms.
struct TrackSettings {
    RGBColorRecord background;
    uint16_t offscreenDepth;
    uint32_t sampleFormat;
    uint8_t scaleSprites, hasActions, visible;
    uint32_t idleFrequency;
    uint16_t hitTestMode;
    int16_t depthMode;
};

// ---- Records -------------------------------------------------------------------
inline SpriteRecord* Records(SpriteHandlerState* s) { return reinterpret_cast<SpriteRecord*>(*s->sprites); }
inline TransformMatrix* Matrices(SpriteHandlerState* s) { return reinterpret_cast<TransformMatrix*>(*s->matrices); }
inline SpriteImageEntry* Images(SpriteHandlerState* s) {
    return s->images == nullptr ? nullptr : reinterpret_cast<SpriteImageEntry*>(*s->images);
}
// The position (1..count) of the sprite with the ID, 0 for none.
int16_t FindSprite(SpriteHandlerState* s, uint32_t id);

void IdleSoon(SpriteHandlerState* s);
void TellScheduler(SpriteHandlerState* s);

// ---- Samples (sprite_samples.cpp) -----------------------------------------------------
OSErr ProcessSampleAt(SpriteHandlerState* s, TimeValue time, uint8_t* outFrameActions);
OSErr FetchOverrideSample(SpriteHandlerState* s, int32_t number, TimeValue time);
OSErr BuildFromKeyFrame(SpriteHandlerState* s);
void GiveBack(SpriteHandlerState* s, LentSample* sample);
void ForgetKeyFrame(SpriteHandlerState* s);
bool KeyFrameHasBackgroundSprites(SpriteHandlerState* s);

// ---- Sprite records (sprite_records.cpp) ----------------------------------------------
OSErr ParseSpriteAtom(SpriteHandlerState* s, int16_t position, SpriteRecord* record);
OSErr SetSpriteValue(SpriteHandlerState* s, uint32_t id, uint32_t property, uintptr_t value, bool record);
OSErr GetSpriteValue(SpriteHandlerState* s, uint32_t id, uint32_t property, void* outValue);
OSErr PutCurrentOverride(SpriteHandlerState* s);
OSErr PutOverrideRange(SpriteHandlerState* s, int32_t from, int32_t to, TimeValue time);
OSErr PutRecordedOverrides(SpriteHandlerState* s);
OSErr AddSprite(SpriteHandlerState* s, const NewSpriteRecord* record, uint32_t* outId);
OSErr RemoveSprite(SpriteHandlerState* s, uint32_t id);
OSErr BindImage(SpriteHandlerState* s, int16_t position, int16_t index, bool record);
void EffectiveMatrix(SpriteHandlerState* s, int16_t position, TransformMatrix* out);
void EmptyAddedSprites(SpriteHandlerState* s);
void ReAddKeptSprites(SpriteHandlerState* s);

// ---- Hit tests, events and modifier input (sprite_interaction.h) ----------------------
// The click-tracking and current sprite forget the sprite (0 = every sprite).
void ForgetSpriteReferences(SpriteHandlerState* s, uint32_t id);

// ---- The world (sprite_world_build.cpp) ----------------------------------------------
bool NeedsAlphaWorld(SpriteHandlerState* s);
bool DepthModeAllows32(const SpriteHandlerState* s);
OSErr ChooseWorldDepth(SpriteHandlerState* s);
void SetWorldMatrix(SpriteHandlerState* s);
void TearDownWorld(SpriteHandlerState* s, uint32_t flags);
void DropWorld(SpriteHandlerState* s);
OSErr RebuildWorld(SpriteHandlerState* s);
OSErr RebuildAtDepth(SpriteHandlerState* s, uint16_t depth);
void FreeImages(SpriteHandlerState* s);

// ---- Images by reference and shared images (sprite_images.cpp) ------------------------
inline constexpr OSErr ErrBadImageIndex = -2068;
inline constexpr OSErr ErrNoSharedImages = -2104;
// Starts loading the image at index from the reference (copied as needed).
OSErr LoadImageByReference(SpriteHandlerState* s, int16_t index, Handle dataRef, OSType dataRefType);
// Starts loading an image entry from its 'imag' atom's 'imre' and 'imrt'
// when it has no data of its own; nothing when it has none of them, or when
// a sample's atom names memory ('hndl').
void LoadImageOfAtom(SpriteHandlerState* s, AtomContainer c, Atom image, int16_t index, bool fromSample);
// Closes the entry's data handler (cancelling what it still has pending)
// and frees what the entry owns.
void ReleaseImageEntry(SpriteImageEntry* entry);
// Gives every loading image's data handler time; its completions run.
void PollImageLoads(SpriteHandlerState* s);
// The 'imct' of the shared images container, 0 without one.
Atom SharedCatalog(SpriteHandlerState* s);

// The image requests.
ComponentResult ImageCount(SpriteHandlerState* s, int16_t* out);
ComponentResult CopyImageDescription(SpriteHandlerState* s, int16_t index, Handle out);
ComponentResult ImageName(SpriteHandlerState* s, int16_t index, uint8_t* out);
ComponentResult ImageInfo(SpriteHandlerState* s, int16_t index, uint32_t kind, void* out);
ComponentResult AddSharedImage(SpriteHandlerState* s, Handle dataRef, OSType type, uint32_t id);
ComponentResult RemoveSharedImage(SpriteHandlerState* s, int16_t index);
ComponentResult ImageIdOfIndex(SpriteHandlerState* s, int16_t index, uint32_t* out);
ComponentResult IndexOfImageId(SpriteHandlerState* s, uint32_t id, int16_t* out);

// ---- Track variables (sprite_variables.cpp) -------------------------------------------
// The key frame's 'dflt' > 'vars' texts and numbers.
void SetKeyFrameVariables(SpriteHandlerState* s, AtomContainer c, Atom defaults);
// A number as a track variable's text: integral values as integers, others
// as "%5.3f" would write them, whatever the process's locale.
void FloatToText(float value, uint8_t* outText);
// The leading decimal number of a text, 0 without one, whatever the locale.
float TextToFloat(const char* text);
// The variable requests and the sample query.
ComponentResult SetNumberVariable(SpriteHandlerState* s, uint32_t id, const float* value);
ComponentResult GetNumberVariable(SpriteHandlerState* s, uint32_t id, float* out);
ComponentResult SetTextVariable(SpriteHandlerState* s, uint32_t id, const char* text);
ComponentResult GetTextVariable(SpriteHandlerState* s, uint32_t id, Handle* out);
ComponentResult CurrentSample(SpriteHandlerState* s, uint32_t* out);

}  // namespace sprt
