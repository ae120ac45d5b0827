// What the sprite handler's component properties and scriptable objects
// share: the property and object codes, the property record, the two
// handler tables and the operations between the files.
#pragma once

#include "media/sprite/sprite_handler.h"
#include "platform/scripting.h"

namespace sprt {

inline constexpr OSErr ErrPropertyBadSize = -210;
inline constexpr OSErr ErrNoSuchSprite = ErrSpriteRemoveUnknown;   // no sprite answers a specifier

inline constexpr OSType kTypeObjectRef = FourCharCode("gwdr");
inline constexpr OSType kTypeDataRef = FourCharCode("gwdt");
inline constexpr OSType kTypeToken = FourCharCode("mobj");
inline constexpr OSType kTypeCode = FourCharCode("code");
inline constexpr OSType kTypeShort = FourCharCode("shor");
inline constexpr OSType kTypeLong = FourCharCode("long");
inline constexpr OSType kTypeBool = FourCharCode("bool");

inline constexpr OSType kIdInterfaceAll = FourCharCode("iall");
inline constexpr OSType kIdInterfaceProperties = FourCharCode("iprp");
inline constexpr OSType kIdInterfaceMessages = FourCharCode("imsg");
inline constexpr OSType kClassPropertyInfo = FourCharCode("pnfo");
inline constexpr OSType kIdPropertyList = FourCharCode("list");
inline constexpr OSType kClassObject = FourCharCode("objt");
inline constexpr OSType kIdObjectToken = FourCharCode("tokn");

// One property as the property lists describe it (host byte order).
struct SpritePropertyInfoRecord {
    uint32_t propertyClass, id, type, size, flags;
};
static_assert(sizeof(SpritePropertyInfoRecord) == 20);

// ---- Component properties (sprite_properties.cpp) -------------------------------------
OSErr PropertyInfo(SpriteHandlerState* s, OSType propertyClass, OSType id, OSType* outType, Size* outSize,
                   uint32_t* outFlags);
OSErr GetPropertyValue(SpriteHandlerState* s, OSType propertyClass, OSType id, Size bufferSize, void* buffer,
                       Size* outSize);
OSErr SetPropertyValue(SpriteHandlerState* s, OSType propertyClass, OSType id, Size size, const void* value);
// Writes one track setting atom (ID 1) into the media's property atoms.
OSErr WriteTrackSetting(SpriteHandlerState* s, AtomType type, Size size, const void* data);
// Reads one track setting atom (ID 1): ErrAtomNotFound when it is absent.
OSErr ReadTrackSetting(Media media, AtomType type, Size size, void* out);
// Appends a record for each of the handler's pairs whose information is
// answered.
OSErr AppendTrackPropertyRecords(SpriteHandlerState* s, Handle list);

// The idle frequency changes as the 'idfq' setting changes it
// (sprite_component.cpp).
void ChangeIdleFrequency(SpriteHandlerState* s, uint32_t frequency);

// ---- Interface objects (sprite_object_table.cpp) --------------------------------------
// Each answer is a further reference, the caller's.
OSErr InterfaceEntry(SpriteHandlerState* s, OSType id, uint32_t* outObject);
OSErr TrackPropertyList(SpriteHandlerState* s, uint32_t* outObject);
// The object property table of sprites, and the built-in property list
// read into objects ('iall') or its "Properties" entry ('iprp').
OSErr SpriteObjectPropertyList(SpriteHandlerState* s, uint32_t* outObject);
OSErr SpriteObjectMetaData(SpriteHandlerState* s, OSType id, uint32_t* outObject);
// The row of the object property table, null for a pair it does not have.
const SpritePropertyInfoRecord* FindObjectProperty(OSType propertyClass, OSType id);
// The built-in property list's text.
const char* ObjectMetaDataText(Size* outLength);
// Releases the four objects kept for these answers.
void ReleaseKeptObjects(SpriteHandlerState* s);

// ---- Scriptable objects (sprite_objects.cpp, sprite_object_area.cpp) -------------------
// The track's object token, asked once from the base.
OSErr TrackObjectToken(SpriteHandlerState* s, uint32_t* outToken);
// Request -16: a message to the track.
ComponentResult ObjectInterface(SpriteHandlerState* s, ScriptMessage message, uint32_t word);
// The sprite's token (None when it has none).
ScriptObjectToken TokenOfSprite(SpriteHandlerState* s, uint32_t id);
// Gives the sprite's token back (a sprite that goes).
void ReleaseSpriteToken(SpriteHandlerState* s, uint32_t id);
// Gives every token back and empties the list.
void ReleaseObjectTokens(SpriteHandlerState* s);

// Sprite area properties: the bounds in track coordinates, and fitting the
// sprite to a rectangle.
void SpriteBounds(SpriteHandlerState* s, int16_t position, RectRecord* out);
OSErr FitSpriteToArea(SpriteHandlerState* s, int16_t position, const RectRecord& wanted);
// Get and set of an area property ('hght', 'loc ', 'rect', ...): the value
// as the message carries it.
bool IsAreaProperty(OSType id);
OSErr GetAreaProperty(SpriteHandlerState* s, int16_t position, OSType id, ScriptMessage message);
OSErr SetAreaProperty(SpriteHandlerState* s, int16_t position, OSType id, ScriptMessage message);

}  // namespace sprt
