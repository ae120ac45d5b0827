// The sprite media handler component: its request table, open, initialise
// and close, the idle request with its scheduling, and the requests that
// change or report one setting.
#include <cstring>

#include "frame/frame_values.h"
#include "media/sprite/sprite_handler.h"
#include "media/sprite/sprite_interaction.h"
#include "media/sprite/sprite_objects.h"
#include "media/sprite/sprite_settings.h"

namespace sprt {
namespace {

using namespace frame;

constexpr uint32_t kCapabilities = 1227;
// In this string list, string 1 is the handler's number as text and string 2 its name;
// GetHandlerName reads both.
constexpr int16_t kHandlerStrings = -19153;
constexpr OSType kIdleFrequencySetting = FourCharCode("idfq");

// The state starts out cleared, and Close and Initialize rely on that: a field not reached yet is
// zero and reads as "nothing to release".
ComponentResult Open(void*, ComponentInstance self) {
    auto* s = static_cast<SpriteHandlerState*>(PtrAllocClear(sizeof(SpriteHandlerState)));
    if (s == nullptr) return MemLastError();
    ComponentSetStorage(self, s);
    s->self = s->target = self;
    if (OSErr e = ComponentOpenDefaultOut(kMediaHandlerType, kGenericMediaHandlerSubType, &s->base); e != 0) {
        // Nothing of a failed open stays behind.
        ComponentSetStorage(self, nullptr);
        PtrFree(s);
        return e;
    }
    // The cast treats the start of the state as a StorageWithTarget, so the leading fields of
    // SpriteHandlerState must keep that layout. SetTarget relies on the same thing.
    SetTargetAndForward(reinterpret_cast<StorageWithTarget*>(s), self);
    return 0;
}

// Has to cope with a state that Initialize left half built, since Initialize returns on a failed
// allocation without undoing the earlier ones.
ComponentResult Close(SpriteHandlerState* s, ComponentInstance) {
    // After a failed Open the storage is null and there is nothing to release.
    if (s == nullptr) return 0;
    // Both loans go back first, while the world, the images and the containers still exist.
    GiveBack(s, &s->override);
    GiveBack(s, &s->key);
    if (s->base != ComponentInstance::None) ComponentClose(s->base);
    HandleFree(s->addedSprites);
    FreeEventQueue(s);
    if (s->world != SpriteWorld::None) {
        // The sprites are taken out of the world before the world itself is disposed of, and the
        // sprite and matrix handles are freed further down.
        TearDownWorld(s, 0);
        SpriteWorldDispose(s->world);
    }
    // The tokens are released one level down before the handle that lists them is freed.
    ReleaseObjectTokens(s);
    HandleFree(s->tokens);
    FreeImages(s);
    EndInputs(s);
    HandleFree(s->inputCache);
    HandleFree(s->sprites);
    HandleFree(s->matrices);
    RegionFree(s->clip);
    OffscreenFree(s->background);
    OffscreenFree(s->mainOffscreen);
    AtomContainerFree(s->mediaProperties);
    AtomContainerFree(s->modifierValues);
    AtomContainerFree(s->overrides);
    if (s->decompressor != ComponentInstance::None) ComponentClose(s->decompressor);
    HandleFree(s->description);
    AtomContainerFree(s->sharedImages);
    CloseWorldScript(s);
    ReleaseKeptObjects(s);
    AtomContainerFree(s->variables);
    // Must stay last, since each release above reads its field from the state.
    PtrFree(s);
    return 0;
}

ComponentResult Version(SpriteHandlerState*) { return 0x00020017; }

ComponentResult SetTarget(SpriteHandlerState* s, ComponentInstance target) {
    return SetTargetAndForward(reinterpret_cast<StorageWithTarget*>(s), target);
}

// Takes over the movie's side of the setup, resets the running state and makes the containers that
// later requests use. A failure partway leaves what was made for Close to free.
ComponentResult Initialize(SpriteHandlerState* s, MediaInitRecord* record) {
    if (record == nullptr) return ErrBadParameter;
    MediaHandlerInitialize(s->base, record);
    s->movie = record->movie;
    s->media = record->media;
    s->track = record->track;
    s->width = record->width;
    s->height = record->height;
    s->trackMatrix = record->matrix;
    // A matrix without an inverse, such as one that scales to zero, gets the identity, so
    // RedrawRegion has a defined matrix to map with.
    if (!MatrixInverse(&s->trackMatrix, &s->inverseTrackMatrix)) MatrixSetIdentity(&s->inverseTrackMatrix);
    // The port is one of the framework's offscreen ports; the device token
    // is not needed to draw into it.
    s->port = static_cast<GraphicsPort>(record->port);
    s->device = nullptr;
    s->inputTable = record->inputTable;
    s->hitTestMode = 0;
    s->depthMode = 0;
    // -1 stands for "no time", the same value Idle stores when the track is left.
    s->lastTime = s->keyTime = -1;
    s->currentSample = s->keySample = 0;
    s->spriteCount = 0;
    s->trackMode = kGraphicsModeDitherCopy;
    // All bits set means that no frequency was chosen: Idle then falls back to a 100 ms wakeup,
    // and ChangeIdleFrequency counts the old period as 0.
    s->idleFrequency = 0xFFFFFFFFu;
    s->enabled = 1;
    // sprites and matrices begin with room for one cleared record although spriteCount is 0;
    // addedSprites begins empty.
    s->sprites = HandleAllocClear(sizeof(SpriteRecord));
    s->matrices = HandleAllocClear(sizeof(TransformMatrix));
    s->addedSprites = HandleAlloc(0);
    if (s->sprites == nullptr || s->matrices == nullptr || s->addedSprites == nullptr) return ErrOutOfMemory;
    MediaHandlerSetCapabilities(s->base, kCapabilities, kCapabilities);
    ReadTrackSettings(s);
    // Has to follow ReadTrackSettings, since nothing earlier in this function gives hasActions a
    // value.
    if (s->hasActions) TrackSetFlagsMasked(s->track, 2, 2);
    // Every later request relies on these containers: a failure to make
    // one is the answer.
    if (AtomContainerNew(&s->modifierValues) != 0 || AtomContainerNew(&s->overrides) != 0 ||
        AtomContainerNew(&s->sharedImages) != 0) {
        return ErrOutOfMemory;
    }
    s->description = HandleAlloc(0);
    if (s->description == nullptr) return ErrOutOfMemory;
    return 0;
}

// Composes the whole sprite world into the main offscreen and then draws that picture into the
// current port in the track's graphics mode. The port's colour is borrowed for the call and put
// back at the end.
void DrawThroughTrackMatrix(SpriteHandlerState* s, uint32_t* localFlags) {
    const GraphicsPort port = PortGetCurrent();
    const bool color = PortIsColor(port);
    // Masking out 64 lets mode 100 (36 + 64) count as 36. These modes take the track's colour from
    // the port's background colour, the others from its operation colour.
    const bool background = (s->trackMode & ~64u) == 36;
    RGBColorRecord saved{};
    // A port without colour is left alone; the restoring code tests the same two flags, so saved
    // is written back just where it was filled.
    if (color) {
        if (background) {
            PortGetBackColor(port, &saved);
            PortSetBackColor(port, &s->trackOpColor);
        } else {
            PortGetOpColor(port, &saved);
            PortSetOpColor(port, &s->trackOpColor);
        }
    }
    // The complete offscreen is drawn below, so all of the world has to be composed and not just
    // the parts that changed.
    SpriteWorldInvalidate(s->world, nullptr);
    SpriteWorldUpdate(s->world, kSpriteWorldUpdateComposeOnly, localFlags);
    // Without a pixel map nothing is drawn, but control still goes on to restore the port's
    // colour.
    if (PixelMapRecord* map = OffscreenGetPixMap(s->mainOffscreen); map != nullptr) {
        // With scaleSprites the track matrix is already worked into the world, and applying it
        // here would scale the picture twice.
        PixMapDrawThroughMatrix(map, &map->bounds, s->scaleSprites ? nullptr : &s->trackMatrix, s->trackMode, s->clip,
                                0, 0, 0);
    }
    if (color) {
        if (background) {
            PortSetBackColor(port, &saved);
        } else {
            PortSetOpColor(port, &saved);
        }
    }
}

// One turn of the handler: a pending depth change, the sample for the time, drawing, then scripts
// and events, and at the end the next wakeup. A time of -1 means the track is not at any sample.
// The first error in e skips the stages after it, but the scheduler is told and *outFlags is
// written in either case.
ComponentResult Idle(SpriteHandlerState* s, TimeValue time, uint32_t inFlags, uint32_t* outFlags,
                     TimeValueRecord* timeRecord) {
    uint32_t out = 0;
    s->lastIdleError = 0;
    // The frequency counts ticks of a sixtieth of a second and the wakeup milliseconds, about 17
    // to a tick: 6 ticks give 102 ms. A frequency of 0 asks for the next idle at once.
    s->nextWakeup = s->idleFrequency == 0xFFFFFFFFu ? 100 : s->idleFrequency * 17;
    OSErr e = 0;
    uint32_t local = 0;
    if (s->requestedDepth != 0) {
        e = RebuildAtDepth(s, s->requestedDepth);
        // Cleared even when the rebuild failed, so that a depth that cannot be had is tried once
        // and not on each idle.
        s->requestedDepth = 0;
    }
    // Replaces the time passed in by the last unit before the end, counted in the movie's time
    // scale: an end at 600 is processed as 599 and then turned into media time.
    if ((inFlags & kMediaIdleJustBeforeEnd) != 0 && timeRecord != nullptr) {
        TimeValueRecord r = *timeRecord;
        TimeRecordConvertScale(&r, MovieGetTimeScale(s->movie));
        time = TrackTimeInMedia(s->track, static_cast<TimeValue>(r.value - 1));
    }
    bool updateOnly = false;
    if (e == 0 && time != -1) {
        uint8_t frameActions = 0;
        e = ProcessSampleAt(s, time, &frameActions);
        if (e == 0 && frameActions) {
            if (s->frameEventsSuspended) {
                // While events are suspended just the latest frame is remembered; SetModeFlags
                // posts it on resumption if it is still current.
                s->heldFrameSample = s->currentSample;
            } else {
                PostEvent(s, FourCharCode("fram"), 0);
            }
        }
        if (e == 0 && (inFlags & kMediaIdleNoDraw) == 0 && s->world != SpriteWorld::None) {
            // Comes before the drawing choice below, so that each kind of update sees the whole
            // world as changed.
            if ((inFlags & kMediaIdleInvalidateAll) != 0) SpriteWorldInvalidate(s->world, nullptr);
            if ((inFlags & kMediaIdleUpdateOnly) != 0) {
                SpriteWorldUpdate(s->world, kSpriteWorldUpdateRedrawOnly, &local);
                // An update-only idle repaints what is there and skips the script and event stage
                // below.
                updateOnly = true;
            } else if ((inFlags & kMediaIdleDrawThroughMatrix) != 0) {
                DrawThroughTrackMatrix(s, &local);
            } else {
                SpriteWorldUpdate(s->world, 0, &local);
            }
            if ((local & kSpriteWorldDidDraw) != 0) out |= kMediaIdleDrew;
        }
    } else if (e == 0 && time == -1) {
        // Leaving the track: the sprites go, and so do both loans, which
        // are given back before their numbers are forgotten.
        if (s->spriteCount > 0 || s->key.lent) TearDownWorld(s, 0);
        GiveBack(s, &s->override);
        ForgetKeyFrame(s);
        // Going back to 0 also retires a frame held during suspension: its sample number no longer
        // equals currentSample, so SetModeFlags posts nothing for it.
        s->currentSample = 0;
        s->lastTime = -1;
    }
    if (e == 0 && !updateOnly) {
        // The world script hears every idle but those that only process the
        // sample; idle events follow, and queued events are reported.
        if (time == -1 || (inFlags & kMediaIdleNoDraw) == 0) DeliverWorldScriptEvent(s, FourCharCode("idle"));
        // Called after the world script has had its idle event; it is given inFlags, so the
        // caller's restrictions reach it.
        PostIdleEventIfDue(s, inFlags);
        // Images loading by reference move on; their completions bind them.
        if (s->loadsPending) PollImageLoads(s);
        // Read after the script and the idle event have run, so events they queued are reported in
        // this same idle.
        if (s->eventsQueued && (inFlags & kMediaIdleNoEvents) == 0) out |= kMediaIdleEventsQueued;
    }
    // The error is kept for GetIdleStatus and the world is dropped. Errors in e arise before any
    // drawing, so local is still 0 here and the test below cannot set a flag again.
    if (e != 0) {
        out = 0;
        s->lastIdleError = e;
        DropWorld(s);
    }
    if ((local & 2) != 0) out |= kMediaIdleWantsMore;
    // Unfinished work replaces the regular delay by 0, which TellScheduler turns into an immediate
    // wakeup.
    if ((out & kMediaIdleWantsMore) != 0) s->nextWakeup = 0;
    TellScheduler(s);
    if (outFlags != nullptr) *outFlags = out;
    return e;
}

// Disabling makes TellScheduler cancel further wakeups; enabling again goes by the nextWakeup that
// was kept meanwhile.
ComponentResult Enable(SpriteHandlerState* s, uint8_t enabled) {
    s->enabled = enabled;
    TellScheduler(s);
    return 0;
}

ComponentResult GetIdleStatus(SpriteHandlerState* s, uint32_t* out) {
    // Widened with its sign before it becomes unsigned, so -50 is reported as 0xFFFFFFCE and not
    // as 0x0000FFCE.
    if (out != nullptr) *out = static_cast<uint32_t>(static_cast<int32_t>(s->lastIdleError));
    return 0;
}

// The world is tied to the port it was built for, so it cannot be kept when the port changes.
ComponentResult SetDestination(SpriteHandlerState* s, GraphicsPort port, uint32_t) {
    s->port = port;
    DropWorld(s);
    return 0;
}

ComponentResult SetSize(SpriteHandlerState* s, Fixed width, Fixed height) {
    s->width = width;
    s->height = height;
    if (s->spriteCount > 0) DropWorld(s);
    return 0;
}

// The handler takes over the region: the previous one is freed here and the last one by Close, so
// the caller must not free it.
ComponentResult SetClipRegion(SpriteHandlerState* s, Handle region) {
    RegionFree(s->clip);
    s->clip = region;
    // Tells the world at once, because the region it was given before has just been freed.
    if (s->world != SpriteWorld::None) SpriteWorldSetClip(s->world, s->clip);
    IdleSoon(s);
    return 0;
}

ComponentResult SetTrackMatrix(SpriteHandlerState* s, const TransformMatrix* matrix) {
    if (matrix == nullptr) return ErrBadParameter;
    // An unchanged matrix costs nothing: no rebuild, no redraw and no early idle.
    if (MatrixEqual(matrix, &s->trackMatrix)) return 0;
    s->trackMatrix = *matrix;
    if (!MatrixInverse(&s->trackMatrix, &s->inverseTrackMatrix)) MatrixSetIdentity(&s->inverseTrackMatrix);
    OSErr e = 0;
    if (s->world != SpriteWorld::None) {
        // With scaleSprites the world's contents depend on the matrix and must be built again;
        // otherwise handing over the new matrix is enough.
        if (s->scaleSprites) {
            DropWorld(s);
            e = RebuildWorld(s);
        }
        SetWorldMatrix(s);
        // The world is tested a second time because the drop and a failed rebuild can leave none.
        if (s->world != SpriteWorld::None) SpriteWorldInvalidate(s->world, nullptr);
    }
    IdleSoon(s);
    return e;
}

ComponentResult GetStatusFlags(SpriteHandlerState* s, uint32_t* flags) {
    if (flags == nullptr) return ErrBadParameter;
    // Adds its bit to the caller's flags and leaves the others as they came in, so *flags must
    // hold a value before the call.
    if (!s->visible) *flags |= 2;
    return 0;
}

// The base handler is told as well. A null opColor leaves the track's earlier colour in force, and
// that colour is what the world receives below.
ComponentResult SetDrawMode(SpriteHandlerState* s, uint32_t mode, const RGBColorRecord* opColor) {
    MediaHandlerSetDrawMode(s->base, mode, opColor);
    s->trackMode = mode;
    if (opColor != nullptr) s->trackOpColor = *opColor;
    OSErr e = 0;
    // An alpha mode wants a 32-bit world; one of another depth is rebuilt if the depth mode allows
    // it.
    if (s->world != SpriteWorld::None && GraphicsModeIsAlpha(mode) && s->worldDepth != 32 && DepthModeAllows32(s)) {
        e = RebuildAtDepth(s, 32);
    }
    // Comes after the possible rebuild, so that the world in use at the end gets the mode and
    // colour.
    if (s->world != SpriteWorld::None) SpriteWorldSetGraphicsMode(s->world, mode, &s->trackOpColor);
    IdleSoon(s);
    return e;
}

// Answers for its own two features first. A result of 0, whether for an unknown feature or for one
// not present, is passed on to the base handler, whose answer then counts.
ComponentResult HasFeature(SpriteHandlerState* s, OSType feature, uint8_t* outHas) {
    if (outHas == nullptr) return ErrBadParameter;
    *outHas = 0;
    if (feature == FourCharCode("actn")) {
        *outHas = s->hasActions;
    } else if (feature == FourCharCode("keyf") && s->hasActions && s->mediaProperties != nullptr) {
        // The feature is the first byte of the 'kedt' leaf with ID 1; a missing or unreadable leaf
        // leaves *outHas at 0.
        const Atom a = AtomFindChildByID(s->mediaProperties, kAtomRoot, FourCharCode("kedt"), 1, nullptr);
        uint8_t v = 0;
        if (a != 0 && AtomCopyDataRange(s->mediaProperties, a, 0, 1, &v, nullptr) == 0) *outHas = v;
    }
    if (*outHas == 0) return MediaHandlerHasFeature(s->base, feature, outHas);
    return 0;
}

ComponentResult SetModeFlags(SpriteHandlerState* s, uint32_t flags) {
    // Both bits are kept in the state as well as set on the world, because there may be no world
    // at the moment.
    s->worldFlag4 = (flags & 0x100) != 0;
    s->worldFlag8 = (flags & 0x800) != 0;
    if (s->world != SpriteWorld::None) {
        // The last argument names the bit that may change, so passing 0 with it clears that bit
        // and leaves the others.
        SpriteWorldSetFlags(s->world, s->worldFlag4 ? 4 : 0, 4);
        SpriteWorldSetFlags(s->world, s->worldFlag8 ? 8 : 0, 8);
    }
    const bool suspend = (flags & 1) != 0;
    // Frame events come back with the resumption: the held frame, when it is
    // still the current one, is the only one that was missed.
    if (!suspend) {
        // Looks at the old suspension state, so it has to run before frameEventsSuspended is
        // replaced below. Flags without bit 1 that arrive while events are not suspended post
        // nothing.
        if (s->frameEventsSuspended && s->heldFrameSample != 0 && s->heldFrameSample == s->currentSample) {
            PostEvent(s, FourCharCode("fram"), 0);
        }
        s->heldFrameSample = 0;
    }
    s->frameEventsSuspended = suspend;
    return 0;
}

ComponentResult GetHandlerName(SpriteHandlerState* s, uint8_t* name, uint32_t, int32_t* outNumber) {
    if (name == nullptr) return ErrBadParameter;
    if (outNumber != nullptr) {
        // The name buffer serves twice: it holds string 1 just long enough to turn it into a
        // number, and string 2 then overwrites it.
        if (OSErr e = ComponentGetIndString(s->self, name, kHandlerStrings, 1); e != 0) return e;
        *outNumber = StringToNumber(name);
    }
    return ComponentGetIndString(s->self, name, kHandlerStrings, 2);
}

// Marks the bounding box of the region as changed, not its exact shape, and asks for an early idle
// to redraw it.
ComponentResult RedrawRegion(SpriteHandlerState* s, Handle region) {
    if (s->offscreenDepth == 0 && s->world != SpriteWorld::None) {
        // A display of another depth or colour table than the world was
        // built for means building it again.
        GraphicsDevice device = nullptr;
        const int16_t depth = TrackGetDisplayDevice(s->movie, s->track, &device);
        uint32_t seed = 0;
        // Each pointer on the way to the colour table may be null, and the table must hold the
        // four bytes copied below; otherwise the seed stays 0 and is compared as such.
        if (device != nullptr && device->pixelMap != nullptr && device->pixelMap->colorTable != nullptr &&
            *device->pixelMap->colorTable != nullptr && HandleGetSize(device->pixelMap->colorTable) >= 4) {
            // A colour table begins with its seed, which changes along with the table's contents,
            // so comparing seeds spares comparing colours.
            std::memcpy(&seed, *device->pixelMap->colorTable, 4);
        }
        if (depth != static_cast<int16_t>(s->worldDepth) || seed != s->worldSeed) DropWorld(s);
    }
    OSErr e = 0;
    RectRecord box;
    // The drop above may have removed the world, hence the second test.
    if (s->world != SpriteWorld::None && RegionGetBounds(region, &box)) {
        // The region comes in the track's display coordinates, while the world is invalidated in
        // its own, untransformed ones.
        MatrixMapRect(&s->inverseTrackMatrix, &box);
        e = SpriteWorldInvalidate(s->world, &box);
    }
    IdleSoon(s);
    return e;
}

ComponentResult PropertiesChanged(SpriteHandlerState* s) {
    // Settings are read again before the world goes, so whatever is built next goes by the new
    // ones.
    ReadTrackSettings(s);
    DropWorld(s);
    return 0;
}

ComponentResult CompareSettings(SpriteHandlerState* s, uint8_t* outEqual, Media other, uint32_t) {
    if (outEqual == nullptr) return ErrBadParameter;
    AtomContainer c = ReadMediaProperties(other);
    // Starting from the defaults makes a property the other media lacks compare as its default
    // value.
    TrackSettings t = DefaultSettings(0);
    ParseSettings(c, &t);
    AtomContainerFree(c);
    *outEqual = SettingsEqual(s, t);
    return 0;
}

// Swaps the handler's three words of a description between big-endian and
// host order; the description's own size field and the bytes the handle
// really holds must both cover a word.
ComponentResult SwapDescription(SpriteHandlerState*, Handle description) {
    if (description == nullptr || *description == nullptr) return 0;
    const Size have = HandleGetSize(description);
    if (have < 4) return 0;
    uint32_t size;
    // The size is read as a host integer in both directions, so it must already be in host order
    // when this is called.
    std::memcpy(&size, *description, 4);
    // With a size field of 24 and a handle of 86 bytes the limit is 24: the words at 16 and 20 are
    // swapped, the one at 24 would end at 28 and is left.
    const uint32_t limit = std::min<uint32_t>(size, static_cast<uint32_t>(have));
    for (uint32_t at : {16u, 20u, 24u}) {
        if (at + 4 > limit) break;
        uint8_t* p = *description + at;
        // Reversing four bytes undoes itself, which is why one function serves both swap requests
        // in the table.
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
    return 0;
}

ComponentResult GetSetting(SpriteHandlerState* s, OSType setting, void* value, uint32_t* size) {
    if (setting != kIdleFrequencySetting) return ErrSettingUnknown;
    if (size == nullptr || *size != 4 || value == nullptr) return ErrBadParameter;
    // Copied bytewise, so the caller's buffer need not be aligned.
    std::memcpy(value, &s->idleFrequency, 4);
    return 0;
}

ComponentResult SetSetting(SpriteHandlerState* s, OSType setting, const void* value, uint32_t size) {
    if (setting != kIdleFrequencySetting) return ErrSettingUnknown;
    if (size != 4 || value == nullptr) return ErrBadParameter;
    uint32_t frequency;
    std::memcpy(&frequency, value, 4);
    // Goes through ChangeIdleFrequency rather than storing the value, so that the time of the next
    // idle event and the wakeup follow the change.
    ChangeIdleFrequency(s, frequency);
    return 0;
}

ComponentResult GetIdleScheduler(SpriteHandlerState* s, IdleScheduler* out) {
    if (out == nullptr) return ErrBadParameter;
    *out = s->scheduler;
    return 0;
}

ComponentResult SetIdleScheduler(SpriteHandlerState* s, IdleScheduler scheduler) {
    s->scheduler = scheduler;
    // A new scheduler knows nothing of this handler's wakeup yet, so it is given an immediate one.
    IdleSoon(s);
    return 0;
}

// ---- Sprite values ----------------------------------------------------------------
ComponentResult SetValue(SpriteHandlerState* s, uint32_t id, uint32_t property, uintptr_t value) {
    // This ID addresses the track itself, which has just the two modes below; all other IDs are
    // looked up as sprites.
    if (id == kTrackId) {
        if (property == kPropTrackHitTestMode) {
            s->hitTestMode = static_cast<uint16_t>(value);
        } else if (property == kPropTrackDepthMode) {
            s->depthMode = static_cast<int16_t>(value);
        } else {
            return ErrBadParameter;
        }
        return 0;
    }
    return SetSpriteValue(s, id, property, value, true);
}

ComponentResult GetValue(SpriteHandlerState* s, uint32_t id, uint32_t property, void* out) {
    if (id == kTrackId) {
        if (out == nullptr) return ErrBadParameter;
        int16_t v;
        if (property == kPropTrackHitTestMode) {
            v = static_cast<int16_t>(s->hitTestMode);
        } else if (property == kPropTrackDepthMode) {
            v = s->depthMode;
        } else {
            return ErrBadParameter;
        }
        // Two bytes are written for either mode, so a caller with a wider variable has to clear it
        // first.
        std::memcpy(out, &v, 2);
        return 0;
    }
    return GetSpriteValue(s, id, property, out);
}

// The 16-bit forms: the ID is widened without its sign, so that IDs up to
// 65535 stay reachable.
ComponentResult SetValue16(SpriteHandlerState* s, int16_t id, uint32_t property, uintptr_t value) {
    // ID 40000 arrives as -25536 and is turned back into 40000; a plain widening would give
    // 0xFFFF9C40.
    return SetValue(s, static_cast<uint16_t>(id), property, value);
}
ComponentResult GetValue16(SpriteHandlerState* s, int16_t id, uint32_t property, void* out) {
    return GetValue(s, static_cast<uint16_t>(id), property, out);
}

ComponentResult AddSpriteRequest(SpriteHandlerState* s, const NewSpriteRecord* record) {
    return AddSprite(s, record, nullptr);
}
ComponentResult RemoveSpriteRequest(SpriteHandlerState* s, uint32_t id) { return RemoveSprite(s, id); }

// Declared ahead because kNegative needs its address, while its body needs kFrame, which is built
// from kNegative.
ComponentResult CanDo(SpriteHandlerState* s, int16_t selector);

// ---- Component properties and scriptable objects -------------------------------------
ComponentResult GetPropertyInfoRequest(SpriteHandlerState* s, OSType propertyClass, OSType id, OSType* outType,
                                       Size* outSize, uint32_t* outFlags) {
    return PropertyInfo(s, propertyClass, id, outType, outSize, outFlags);
}
ComponentResult GetPropertyRequest(SpriteHandlerState* s, OSType propertyClass, OSType id, Size size, void* value,
                                   Size* outSize) {
    return GetPropertyValue(s, propertyClass, id, size, value, outSize);
}
ComponentResult SetPropertyRequest(SpriteHandlerState* s, OSType propertyClass, OSType id, Size size,
                                   const void* value) {
    return SetPropertyValue(s, propertyClass, id, size, value);
}
ComponentResult ObjectMessageRequest(SpriteHandlerState* s, ScriptMessage message, uint32_t word) {
    return ObjectInterface(s, message, word);
}

// Selectors without an entry get kForward and go on to the base handler. The 16 has to agree with
// the count in kFrame.
constexpr auto kNegative = NegativeTable<16>(
    {
        // Component properties and scriptable objects.
        {ComponentRequestObjectMessage, H<&ObjectMessageRequest>},
        {ComponentRequestSetProperty, H<&SetPropertyRequest>},
        {ComponentRequestGetProperty, H<&GetPropertyRequest>},
        {ComponentRequestGetPropertyInfo, H<&GetPropertyInfoRequest>},
        {ComponentRequestSetTarget, H<&SetTarget>},
        {ComponentRequestRegister, kUnimplemented},
        {ComponentRequestVersion, H<&Version>},
        {ComponentRequestCanDo, H<&CanDo>},
        {ComponentRequestClose, H<&Close>},
        {ComponentRequestOpen, H<&Open>},
    },
    kForward);

// Covers selectors 0x100 to 0x11E. Unlike the other two tables it names no default for the places
// left open.
constexpr auto kSpriteRange = RangeTable<0x1F>(0x100, {
                                                          {0x101, H<&SetValue16>},
                                                          {0x102, H<&GetValue16>},
                                                          {0x10A, H<&SetValue>},
                                                          {0x10B, H<&GetValue>},
                                                          {0x114, H<&AddSpriteRequest>},
                                                          {0x115, H<&RemoveSpriteRequest>},
                                                          // Hit tests, queries and events.
                                                          {SpriteRequestSpriteAtPoint16, H<&SpriteAtPoint16>},
                                                          {SpriteRequestSpriteCount, H<&SpriteCount>},
                                                          {SpriteRequestSpriteName, H<&SpriteName>},
                                                          {SpriteRequestSpriteAtPoint, H<&SpriteAtPoint>},
                                                          {SpriteRequestPointInSprite, H<&PointInSprite>},
                                                          {SpriteRequestSpriteIDOfIndex, H<&SpriteIdOfIndex>},
                                                          {SpriteRequestIndexOfSpriteID, H<&IndexOfSpriteId>},
                                                          {SpriteRequestFindEventActions, H<&FindEventActions>},
                                                          // Images, track variables, the sample query.
                                                          {SpriteRequestImageCount, H<&ImageCount>},
                                                          {SpriteRequestCopyImageDescription, H<&CopyImageDescription>},
                                                          {SpriteRequestCurrentSample, H<&CurrentSample>},
                                                          {SpriteRequestImageName, H<&ImageName>},
                                                          {SpriteRequestSetNumberVariable, H<&SetNumberVariable>},
                                                          {SpriteRequestGetNumberVariable, H<&GetNumberVariable>},
                                                          {SpriteRequestImageInfo, H<&ImageInfo>},
                                                          {SpriteRequestSetTextVariable, H<&SetTextVariable>},
                                                          {SpriteRequestGetTextVariable, H<&GetTextVariable>},
                                                          {SpriteRequestAddSharedImage, H<&AddSharedImage>},
                                                          {SpriteRequestRemoveSharedImage, H<&RemoveSharedImage>},
                                                          {SpriteRequestImageIDOfIndex, H<&ImageIdOfIndex>},
                                                          {SpriteRequestIndexOfImageID, H<&IndexOfImageId>},
                                                      });

// Built in a lambda so that the table can be filled, then corrected for the refused selectors, and
// still be a compile-time constant.
constexpr auto kMediaRange = [] {
    auto table = RangeTable<0x6E>(0x500,
                                  {
                                      {MediaRequestInitialize, H<&Initialize>},
                                      {MediaRequestIdle, H<&Idle>},
                                      {MediaRequestEnable, H<&Enable>},
                                      {MediaRequestGetIdleStatus, H<&GetIdleStatus>},
                                      {MediaRequestSetDestination, H<&SetDestination>},
                                      {MediaRequestSetSize, H<&SetSize>},
                                      {MediaRequestSetClipRegion, H<&SetClipRegion>},
                                      {MediaRequestSetTrackMatrix, H<&SetTrackMatrix>},
                                      {MediaRequestGetStatusFlags, H<&GetStatusFlags>},
                                      {MediaRequestSetDrawMode, H<&SetDrawMode>},
                                      {MediaRequestHasFeature, H<&HasFeature>},
                                      {MediaRequestSetModeFlags, H<&SetModeFlags>},
                                      {MediaRequestGetHandlerName, H<&GetHandlerName>},
                                      {MediaRequestRedrawRegion, H<&RedrawRegion>},
                                      {MediaRequestPropertiesChanged, H<&PropertiesChanged>},
                                      {MediaRequestCompareSettings, H<&CompareSettings>},
                                      {MediaRequestSwapDescription, H<&SwapDescription>},
                                      {MediaRequestSwapDescriptionBack, H<&SwapDescription>},
                                      {MediaRequestGetSetting, H<&GetSetting>},
                                      {MediaRequestSetSetting, H<&SetSetting>},
                                      {MediaRequestGetIdleScheduler, H<&GetIdleScheduler>},
                                      {MediaRequestSetIdleScheduler, H<&SetIdleScheduler>},
                                      // Modifier input, hit tests, targets and events.
                                      {MediaRequestDeliverInput, H<&ModifierInput>},
                                      {MediaRequestTrackLinksChanged, H<&TrackLinksChanged>},
                                      {MediaRequestSetInputTable, H<&SetInputTable>},
                                      {MediaRequestFindTargetAt, H<&FindTargetAt>},
                                      {MediaRequestTargetContains, H<&TargetContains>},
                                      {MediaRequestGetEventActions, H<&FindEventActions>},
                                      {MediaRequestSetEventCallback, H<&SetEventCallback>},
                                      {MediaRequestResolveTarget, H<&ResolveTarget>},
                                      {MediaRequestDeliverEvents, H<&DeliverEvents>},
                                      {MediaRequestSelectTarget, H<&SelectTarget>},
                                      {MediaRequestHasTargets, H<&HasTargets>},
                                      {MediaRequestStepTarget, H<&StepTarget>},
                                  },
                                  kForward);
    // Requests of media handlers this handler refuses outright.
    constexpr int16_t kRefused[] = {0x52E, 0x52F, 0x530, 0x531, 0x532, 0x533, 0x535, 0x536, 0x538, 0x539,
                                    0x53B, 0x543, 0x549, 0x54A, 0x54C, 0x54D, 0x54E, 0x54F, 0x550, 0x551,
                                    0x557, 0x558, 0x559, 0x55A, 0x55B, 0x55C, 0x55E, 0x55F, 0x560, 0x561,
                                    0x562, 0x563, 0x564, 0x567, 0x568};
    // Runs after the handlers are entered, so a selector in both lists ends up refused. 0x52E
    // lands in place 0x2E.
    for (int16_t selector : kRefused) table[selector - 0x500] = kUnimplemented;
    return table;
}();

// The position is the high byte of the selector: 0x101 is found in entry 1 and 0x501 in entry 5.
// The lengths must match the sizes of the tables above, and empty entries stand for ranges without
// a table.
constexpr RequestRange kRanges[] = {{0, nullptr},
                                    {0x1F, kSpriteRange.data()},
                                    {0, nullptr},
                                    {0, nullptr},
                                    {0, nullptr},
                                    {0x6E, kMediaRange.data()}};
// DelegateWord::Third names the component to forward to by its place in the state, so moving
// fields at the start of SpriteHandlerState would break forwarding.
constexpr ComponentFrame kFrame{kNegative.data(), 16, kRanges, 6, 8, DelegateWord::Third};
// Stops the build when the frame no longer agrees with the values recorded under the dispatcher's
// name.
static_assert(FrameMatchesValues(FrameValuesOf("SpriteComponentDispatch"), kFrame));

ComponentResult CanDo(SpriteHandlerState* s, int16_t selector) { return FrameCanDo(kFrame, s, selector); }

}  // namespace

// Passes nextWakeup on in one of three ways. Being disabled is tested first, so even a wakeup of 0
// does not wake a disabled handler; other values are a delay in milliseconds, given by the scale
// of 1000.
void TellScheduler(SpriteHandlerState* s) {
    if (s->scheduler == IdleScheduler::None) return;
    if (!s->enabled) {
        IdleSchedulerSetNever(s->scheduler);
    } else if (s->nextWakeup == 0) {
        IdleSchedulerSetNow(s->scheduler);
    } else {
        IdleSchedulerSetDelay(s->scheduler, static_cast<int32_t>(s->nextWakeup), 1000);
    }
}

// Moves the next idle event to the new period without restarting the count. With the next event at
// tick 1000 and a change from 60 to 20, the last one was at 940 and the next is due at 960.
void ChangeIdleFrequency(SpriteHandlerState* s, uint32_t frequency) {
    if (frequency == s->idleFrequency) return;
    // The last idle event was one old period before the next one.
    const uint32_t lastEvent = s->nextIdleTick - (s->idleFrequency == 0xFFFFFFFFu ? 0 : s->idleFrequency);
    const uint32_t next = lastEvent + frequency;
    s->idleFrequency = frequency;
    // If 960 has already passed, or the frequency is switched off, 0 is stored instead of a stale
    // tick. Taking the difference as signed keeps the comparison right when the tick counter
    // wraps.
    s->nextIdleTick = frequency == 0xFFFFFFFFu || static_cast<int32_t>(next - EventTicksNow()) <= 0 ? 0 : next;
    // The early idle works out nextWakeup afresh from the new frequency.
    IdleSoon(s);
}

// The 0 stays in nextWakeup even while the handler is disabled, so a later Enable leads to an
// immediate idle.
void IdleSoon(SpriteHandlerState* s) {
    s->nextWakeup = 0;
    TellScheduler(s);
}

}  // namespace sprt

// The exported name is also the string in the static_assert on kFrame, so the two must be changed
// together.
VMK_EXPORT ComponentResult SpriteComponentDispatch(ComponentParameters* params, void* storage) {
    return frame::FrameDispatch(sprt::kFrame, params, storage);
}
