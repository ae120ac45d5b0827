// The sprite track's component properties: information, get and set of
// the track settings (each kept in the media's property atoms so that it
// travels with the movie), the interface descriptions and the property
// list. Pairs the handler does not know go to the base media handler.
#include <cstring>

#include "media/sprite/sprite_objects.h"
#include "media/sprite/sprite_settings.h"
#include "platform/component_properties.h"

namespace sprt {
namespace {

constexpr OSType kClassNormal = FourCharCode("nrml");
constexpr OSType kClassTrack = FourCharCode("trak");
constexpr OSType kClassSprite = FourCharCode("sprt");
constexpr OSType kClassInterface = FourCharCode("intf");

constexpr OSType kIdVisible = FourCharCode("visi");
constexpr OSType kIdBackground = FourCharCode("bclr");
constexpr OSType kIdHasActions = FourCharCode("a ok");
constexpr OSType kIdIdle = FourCharCode("idle");
constexpr OSType kIdEnabled = FourCharCode("fcen");
constexpr OSType kIdFocusFlags = FourCharCode("fcfl");
constexpr OSType kIdFocusRectangle = FourCharCode("fcrc");
constexpr OSType kIdScaleSprites = FourCharCode("spsc");
constexpr OSType kIdOffscreenDepth = FourCharCode("offd");
constexpr OSType kIdDepthMode = FourCharCode("dmod");
constexpr OSType kIdHitTestMode = FourCharCode("hmod");

constexpr AtomType kEnabledAtom = FourCharCode("kedt");
constexpr AtomType kFocusAtom = FourCharCode("kfoc");

constexpr uint32_t kReadable = 8, kWritable = 2;

// The handler's pairs, searched in this order. A type of 0 marks the pairs
// whose information the base answers.
struct PropertyRow {
    OSType propertyClass, id, type;
    Size size;
    uint32_t flags;
};
constexpr PropertyRow kProperties[] = {
    {kClassNormal, kIdVisible, FourCharCode("bool"), 1, 10},
    {kClassNormal, kIdBackground, FourCharCode("cRGB"), 6, 10},
    {kClassTrack, kIdHasActions, FourCharCode("bool"), 1, 10},
    {kClassTrack, kIdIdle, FourCharCode("ui32"), 4, 10},
    {kClassTrack, kIdEnabled, 0, 1, 0},
    {kClassTrack, kIdFocusFlags, 0, 2, 0},
    {kClassSprite, kIdScaleSprites, FourCharCode("bool"), 1, 10},
    {kClassSprite, kIdOffscreenDepth, FourCharCode("ui16"), 2, 10},
    {kClassSprite, kIdDepthMode, FourCharCode("ui16"), 2, 10},
    {kClassSprite, kIdHitTestMode, FourCharCode("ui16"), 2, 10},
    {kClassInterface, kIdInterfaceAll, kTypeObjectRef, 4, 0x68},
    {kClassInterface, kIdInterfaceProperties, kTypeObjectRef, 4, 0x68},
    {kClassInterface, kIdInterfaceMessages, kTypeObjectRef, 4, 0x68},
};

const PropertyRow* FindRow(OSType propertyClass, OSType id) {
    for (const PropertyRow& row : kProperties) {
        if (row.propertyClass == propertyClass && row.id == id) return &row;
    }
    return nullptr;
}

// The bytes the handler itself reads or writes for an ID, whatever size
// the information gives (0 = the information's size is the one).
Size BytesHandled(OSType id) {
    if (id == kIdEnabled) return 1;
    if (id == kIdFocusFlags) return 2;
    if (id == kIdFocusRectangle) return 4;
    return 0;
}

// Writes a setting atom, big-endian where it has more than one byte.
OSErr WriteWord(SpriteHandlerState* s, AtomType type, uint32_t value, Size size) {
    uint8_t bytes[4];
    for (Size i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    return WriteTrackSetting(s, type, size, bytes);
}

// Reads the setting atom as a big-endian word; an absent atom reads 0.
OSErr ReadWordOrZero(SpriteHandlerState* s, AtomType type, Size size, uint32_t* out) {
    uint8_t bytes[4] = {};
    *out = 0;
    const OSErr e = ReadTrackSetting(s->media, type, size, bytes);
    if (e == ErrAtomNotFound) return 0;
    if (e != 0) return e;
    for (Size i = 0; i < size; ++i) *out = (*out << 8) | bytes[i];
    return 0;
}

void Put(void* buffer, const void* value, Size size, Size* outSize) {
    std::memcpy(buffer, value, static_cast<size_t>(size));
    if (outSize != nullptr) *outSize = size;
}

}  // namespace

OSErr WriteTrackSetting(SpriteHandlerState* s, AtomType type, Size size, const void* data) {
    // A container whose bytes can't be read is replaced by a new one.
    AtomContainer c = ReadMediaProperties(s->media);
    OSErr e = c == nullptr ? AtomContainerNew(&c) : 0;
    if (e == 0) {
        const Atom atom = AtomFindChildByID(c, kAtomRoot, type, 1, nullptr);
        e = atom != 0 ? AtomSetData(c, atom, size, data) : AtomInsertChild(c, kAtomRoot, type, 1, 0, size, data, nullptr);
    }
    if (e == 0) e = MediaSetPropertyAtom(s->media, c);
    AtomContainerFree(c);
    if (e == 0) {
        // The kept container answers later questions ('keyf'); it follows
        // what was written instead of staying as it was read.
        AtomContainerFree(s->mediaProperties);
        s->mediaProperties = ReadMediaProperties(s->media);
    }
    return e;
}

OSErr ReadTrackSetting(Media media, AtomType type, Size size, void* out) {
    AtomContainer c = ReadMediaProperties(media);
    const Atom atom = c == nullptr ? 0 : AtomFindChildByID(c, kAtomRoot, type, 1, nullptr);
    const OSErr e = atom == 0 ? ErrAtomNotFound : AtomCopyDataRange(c, atom, 0, size, out, nullptr);
    AtomContainerFree(c);
    return e;
}

OSErr PropertyInfo(SpriteHandlerState* s, OSType propertyClass, OSType id, OSType* outType, Size* outSize,
                   uint32_t* outFlags) {
    const PropertyRow* row = FindRow(propertyClass, id);
    if (row == nullptr || row->type == 0) {
        return ComponentGetPropertyInfo(s->base, propertyClass, id, outType, outSize, outFlags);
    }
    if (outType != nullptr) *outType = row->type;
    if (outSize != nullptr) *outSize = row->size;
    if (outFlags != nullptr) *outFlags = row->flags;
    return 0;
}

OSErr GetPropertyValue(SpriteHandlerState* s, OSType propertyClass, OSType id, Size bufferSize, void* buffer,
                       Size* outSize) {
    Size size = 0;
    uint32_t flags = 0;
    if (OSErr e = PropertyInfo(s, propertyClass, id, nullptr, &size, &flags); e != 0) return e;
    // The buffer must hold what the information promises and what the
    // handler really writes; for the base's pairs the two can differ.
    if (size > bufferSize || BytesHandled(id) > bufferSize) return ErrPropertyBadSize;
    if ((flags & kReadable) == 0 || buffer == nullptr) return ErrBadParameter;
    switch (id) {
        case kIdHasActions: Put(buffer, &s->hasActions, 1, outSize); return 0;
        case kIdScaleSprites: Put(buffer, &s->scaleSprites, 1, outSize); return 0;
        case kIdVisible: Put(buffer, &s->visible, 1, outSize); return 0;
        case kIdBackground: Put(buffer, &s->backgroundColor, 6, outSize); return 0;
        case kIdDepthMode: Put(buffer, &s->depthMode, 2, outSize); return 0;
        case kIdHitTestMode: Put(buffer, &s->hitTestMode, 2, outSize); return 0;
        case kIdOffscreenDepth: Put(buffer, &s->offscreenDepth, 2, outSize); return 0;
        case kIdIdle: Put(buffer, &s->idleFrequency, 4, outSize); return 0;
        case kIdEnabled:
        case kIdFocusFlags: {
            // The byte, or the 16-bit value in host order, of its atom.
            uint32_t v = 0;
            const Size bytes = BytesHandled(id);
            if (OSErr e = ReadWordOrZero(s, id == kIdEnabled ? kEnabledAtom : kFocusAtom, bytes, &v); e != 0) return e;
            const uint8_t byte = static_cast<uint8_t>(v);
            const uint16_t word = static_cast<uint16_t>(v);
            Put(buffer, bytes == 1 ? static_cast<const void*>(&byte) : &word, bytes, outSize);
            return 0;
        }
        case kIdFocusRectangle: {
            const uint32_t zero = 0;
            Put(buffer, &zero, 4, outSize);
            return 0;
        }
        case kIdInterfaceAll:
        case kIdInterfaceProperties:
        case kIdInterfaceMessages: {
            uint32_t object = 0;
            if (OSErr e = InterfaceEntry(s, id, &object); e != 0) return e;
            Put(buffer, &object, 4, outSize);
            return 0;
        }
        case kIdPropertyList: {
            uint32_t object = 0;
            if (OSErr e = TrackPropertyList(s, &object); e != 0) return e;
            Put(buffer, &object, 4, outSize);
            return 0;
        }
        case kIdObjectToken: {
            uint32_t token = 0;
            if (OSErr e = TrackObjectToken(s, &token); e != 0) return e;
            Put(buffer, &token, 4, outSize);
            return 0;
        }
        default: return ComponentGetProperty(s->base, propertyClass, id, bufferSize, buffer, outSize);
    }
}

OSErr SetPropertyValue(SpriteHandlerState* s, OSType propertyClass, OSType id, Size size, const void* value) {
    if (value == nullptr) return ErrBadParameter;
    Size infoSize = 0;
    uint32_t flags = 0;
    if (OSErr e = PropertyInfo(s, propertyClass, id, nullptr, &infoSize, &flags); e != 0) return e;
    // The value must also hold the bytes the handler reads from it.
    if (size != infoSize || BytesHandled(id) > size) return ErrPropertyBadSize;
    if ((flags & kWritable) == 0) return ErrPropertyReadOnly;
    const auto* bytes = static_cast<const uint8_t*>(value);
    uint16_t word = 0;
    if (size >= 2) std::memcpy(&word, value, 2);
    switch (id) {
        case kIdHasActions: s->hasActions = bytes[0]; return WriteWord(s, 105, bytes[0], 1);
        case kIdScaleSprites: s->scaleSprites = bytes[0]; return WriteWord(s, 104, bytes[0], 1);
        case kIdVisible: s->visible = bytes[0]; return WriteWord(s, 106, bytes[0], 1);
        case kIdBackground: {
            std::memcpy(&s->backgroundColor, value, 6);
            uint8_t big[6];
            StoreBigEndian16(big, s->backgroundColor.red);
            StoreBigEndian16(big + 2, s->backgroundColor.green);
            StoreBigEndian16(big + 4, s->backgroundColor.blue);
            return WriteTrackSetting(s, 101, 6, big);
        }
        case kIdOffscreenDepth: s->offscreenDepth = word; return WriteWord(s, 102, word, 2);
        case kIdDepthMode:
            if (word > 1) return ErrBadParameter;
            s->depthMode = static_cast<int16_t>(word);
            return WriteWord(s, 109, word, 2);
        case kIdHitTestMode:
            if (word > 2) return ErrBadParameter;
            s->hitTestMode = word;
            return WriteWord(s, 108, word, 2);
        case kIdIdle: {
            uint32_t frequency;
            std::memcpy(&frequency, value, 4);
            ChangeIdleFrequency(s, frequency);
            return WriteWord(s, 107, frequency, 4);
        }
        case kIdEnabled: return WriteTrackSetting(s, kEnabledAtom, 1, bytes);
        case kIdFocusFlags: return WriteWord(s, kFocusAtom, word, 2);
        case kIdFocusRectangle: return 0;
        default: return ComponentSetProperty(s->base, propertyClass, id, size, value);
    }
}

// Appends a record for every pair of the table whose information the
// handler (or, for some, its base) answers.
OSErr AppendTrackPropertyRecords(SpriteHandlerState* s, Handle list) {
    for (const PropertyRow& row : kProperties) {
        SpritePropertyInfoRecord record{row.propertyClass, row.id, 0, 0, 0};
        Size size = 0;
        if (PropertyInfo(s, row.propertyClass, row.id, &record.type, &size, &record.flags) != 0) continue;
        record.size = static_cast<uint32_t>(size);
        if (HandleAppendBytes(&record, list, sizeof record) != 0) break;
    }
    return 0;
}

}  // namespace sprt
