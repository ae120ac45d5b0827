// What the sprite handler's interactive side offers the rest of it: hit
// tests, targets and sprite queries (sprite_hit_test.cpp), the event queue,
// event actions with behaviours and the world-script component
// (sprite_events.cpp), and modifier input from other tracks
// (sprite_inputs.cpp). The request handlers are entered in the request
// table of sprite_component.cpp.
#pragma once

#include "media/sprite/sprite_handler.h"

namespace sprt {

// ---- Hit tests, targets and queries ------------------------------------------------
ComponentResult SpriteAtPoint16(SpriteHandlerState* s, uint32_t flags, uint32_t point, int16_t* outId);
ComponentResult SpriteAtPoint(SpriteHandlerState* s, uint32_t flags, uint32_t point, uint32_t* outId);
ComponentResult FindTargetAt(SpriteHandlerState* s, uint32_t flags, uint32_t point, uint32_t* outId);
ComponentResult PointInSprite(SpriteHandlerState* s, uint32_t id, uint32_t flags, uint32_t point, uint8_t* outInside);
ComponentResult TargetContains(SpriteHandlerState* s, uint32_t id, uint32_t flags, uint32_t point,
                               uint8_t* outInside);
ComponentResult ResolveTarget(SpriteHandlerState* s, AtomContainer container, Atom parent, uint32_t* outId);
ComponentResult SelectTarget(SpriteHandlerState* s, uint32_t id, uint32_t kind, uint32_t select);
ComponentResult HasTargets(SpriteHandlerState* s, uint32_t word, uint32_t kind, uint8_t* outHas);
ComponentResult StepTarget(SpriteHandlerState* s, int32_t direction, uint32_t* inOutId);
ComponentResult SpriteCount(SpriteHandlerState* s, int16_t* outCount);
ComponentResult SpriteName(SpriteHandlerState* s, uint32_t id, uint8_t* outName);
ComponentResult SpriteIdOfIndex(SpriteHandlerState* s, int16_t index, uint32_t* outId);
ComponentResult IndexOfSpriteId(SpriteHandlerState* s, uint32_t id, int16_t* outIndex);

// ---- Events ------------------------------------------------------------------------
// Queues an event; a failed append loses it (nothing else can be done).
void PostEvent(SpriteHandlerState* s, uint32_t code, uint32_t spriteId);
void FreeEventQueue(SpriteHandlerState* s);
// The idle request's event part: 'idle' at the idle frequency.
void PostIdleEventIfDue(SpriteHandlerState* s, uint32_t inFlags);
ComponentResult SetEventCallback(SpriteHandlerState* s, SpriteEventProc proc, void* refcon);
ComponentResult DeliverEvents(SpriteHandlerState* s);
// Both the sprite request and the media request for an event's actions.
ComponentResult FindEventActions(SpriteHandlerState* s, const SpriteEventRecord* event, uint32_t spriteId,
                                 AtomContainer* outContainer, Atom* outAtom);

// The world-script component: opened (and told 'init') when a key frame
// with a 'Wrld' atom becomes current; told each event; closed after 'clos'.
void OpenWorldScriptForKeyFrame(SpriteHandlerState* s);
void DeliverWorldScriptEvent(SpriteHandlerState* s, OSType code);
void CloseWorldScript(SpriteHandlerState* s);

// ---- Modifier input ----------------------------------------------------------------
ComponentResult ModifierInput(SpriteHandlerState* s, int32_t inputIndex, uint32_t seed, Handle description,
                              const void* value, uint32_t size, const InputCompletion* completion,
                              uintptr_t reserved1, uintptr_t reserved2);
ComponentResult TrackLinksChanged(SpriteHandlerState* s);
ComponentResult SetInputTable(SpriteHandlerState* s, AtomContainer table);
// Ends every input: the cache emptied, the modifier values removed.
void EndInputs(SpriteHandlerState* s);
// The frame a video input shows for the image, when one is active: the
// description and pixels of its offscreen.
bool ActiveVideoFrame(SpriteHandlerState* s, int16_t image, ImageFormatHandle* outDescription, const uint8_t** outPixels);
// A new key frame's sprites get the event codes their 'evnt' inputs hold.
void PostStoredInputEvents(SpriteHandlerState* s);

// ---- Overrides from modifier input (sprite_records.cpp) -----------------------------
// Records the value as the sprite's 'twee' override, replacing an earlier one.
OSErr RecordTweenOverride(SpriteHandlerState* s, int16_t position, uint32_t property, const void* value);
// Drops the sprite's 'twee' override of the property; when one was there the
// value that holds without it is put into effect again: another recorded
// override of the property, else the override sample's or the key frame's.
OSErr DropTweenOverride(SpriteHandlerState* s, int16_t position, uint32_t property);

}  // namespace sprt
