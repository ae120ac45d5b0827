// The sprite track and its sprites as scriptable objects: messages to the
// track arrive with request -16, messages to a sprite through the sprite's
// object token. Both go through one dispatch over a table of handlers, and
// every message is completed with its result.
//
// A token stands for a sprite ID, never for a sprite record: records move
// when sprites come and go and are made anew when the world is rebuilt. The
// handler keeps one entry per sprite ID that has a token; a rebuild from
// the same key frame finds the entries by ID again, and a sprite that goes
// (or a new key frame) gives its token back, so that no later sprite with
// the same ID is reached through it.
#include <algorithm>
#include <cstring>

#include "media/sprite/sprite_interaction.h"
#include "media/sprite/sprite_objects.h"
#include "platform/component_properties.h"
#include "platform/text_numbers.h"

namespace sprt {
namespace {

constexpr OSType kClassProperty = FourCharCode("prop");
constexpr OSType kClassCommand = FourCharCode("cmd ");
constexpr OSType kClassChildren = FourCharCode("kids");
constexpr OSType kMessageGet = FourCharCode("get ");
constexpr OSType kMessageSet = FourCharCode("set ");
constexpr OSType kMessageCount = FourCharCode("cont");
constexpr OSType kMessageCreate = FourCharCode("brth");
constexpr OSType kMessageDelete = FourCharCode("deth");

constexpr OSType kFormId = FourCharCode("ID  ");
constexpr OSType kFormIndex = FourCharCode("indx");
constexpr OSType kFormName = FourCharCode("name");
constexpr OSType kFormKeyName = FourCharCode("kidn");
constexpr OSType kResolveForms[] = {kFormId, kFormIndex, kFormName, FourCharCode("next"), FourCharCode("prev"),
                                    FourCharCode("rele")};
constexpr OSType kIndexFirst = FourCharCode("firs");
constexpr OSType kIndexLast = FourCharCode("last");
constexpr OSType kIndexMiddle = FourCharCode("midd");
constexpr OSType kIndexAny = FourCharCode("any ");

constexpr OSType kParamClass = FourCharCode("clas");
constexpr OSType kParamModifier = FourCharCode("modi");
constexpr OSType kParamToken = FourCharCode("reft");
constexpr OSType kParamValue = FourCharCode("valu");
constexpr OSType kTypeText = FourCharCode("cstr");
constexpr OSType kTypeMatrix = FourCharCode("matr");
constexpr OSType kTypeColor = FourCharCode("cRGB");
constexpr OSType kTypeName = FourCharCode("pstr");

constexpr Size kTrackBufferSize = 512;
constexpr Size kMaxNameText = 256;

// One sprite ID with a token. The entry stays where it is allocated, so
// that the token's reference value can name it.
struct ObjectTokenEntry {
    SpriteHandlerState* state;
    uint32_t spriteId;
    ScriptObjectToken token;
    ScriptTokenReference reference;
};

struct ObjectHandlers {
    OSErr (*get)(OSType propertyClass, OSType id, ScriptMessage message, void* owner);
    OSErr (*set)(OSType propertyClass, OSType id, ScriptMessage message, void* owner);
    OSErr (*command)(OSType id, ScriptMessage message, void* owner);
    OSErr (*count)(ScriptMessage message, OSType childClass, OSType modifier, void* owner);
    OSErr (*create)(ScriptMessage message, OSType childClass, void* owner);
    OSErr (*remove)(ScriptMessage message, ScriptObjectToken token, void* owner);
    OSErr (*resolve)(ScriptMessage message, OSType form, OSType childClass, OSType modifier, void* owner);
};

// ---- The token list ------------------------------------------------------------------
int32_t TokenCount(const SpriteHandlerState* s) {
    return s->tokens == nullptr ? 0 : static_cast<int32_t>(HandleGetSize(s->tokens) / sizeof(ObjectTokenEntry*));
}
ObjectTokenEntry* TokenAt(SpriteHandlerState* s, int32_t i) {
    return reinterpret_cast<ObjectTokenEntry**>(*s->tokens)[i];
}
int32_t FindTokenEntry(SpriteHandlerState* s, uint32_t id) {
    for (int32_t i = 0; i < TokenCount(s); ++i) {
        if (TokenAt(s, i)->spriteId == id) return i;
    }
    return -1;
}

void ReleaseEntryAt(SpriteHandlerState* s, int32_t i) {
    ObjectTokenEntry* entry = TokenAt(s, i);
    ScriptObjectTokenRelease(entry->reference);
    PtrFree(entry);
    auto** list = reinterpret_cast<ObjectTokenEntry**>(*s->tokens);
    std::memmove(list + i, list + i + 1, sizeof(ObjectTokenEntry*) * static_cast<size_t>(TokenCount(s) - i - 1));
    HandleSetSize(s->tokens, static_cast<Size>(sizeof(ObjectTokenEntry*) * static_cast<size_t>(TokenCount(s) - 1)));
}

OSErr ObjectMessage(const ObjectHandlers& table, void* owner, ScriptMessage message);

ComponentResult SpriteMessageProc(uintptr_t refcon, ScriptMessage message);

// A token for the sprite ID; -50 when it has one.
OSErr NewObjectToken(SpriteHandlerState* s, uint32_t id, ScriptObjectToken* outToken) {
    if (FindTokenEntry(s, id) >= 0) return ErrBadParameter;
    if (s->tokens == nullptr && (s->tokens = HandleAlloc(0)) == nullptr) return MemLastError();
    auto* entry = static_cast<ObjectTokenEntry*>(PtrAllocClear(sizeof(ObjectTokenEntry)));
    if (entry == nullptr) return MemLastError();
    entry->state = s;
    entry->spriteId = id;
    uint32_t parent = 0;
    if (TrackObjectToken(s, &parent) != 0) parent = 0;
    OSErr e = ScriptObjectTokenNew(&entry->token, &entry->reference, static_cast<ScriptObjectToken>(parent), 0,
                                   &SpriteMessageProc, reinterpret_cast<uintptr_t>(entry));
    if (e == 0) e = HandleAppendBytes(&entry, s->tokens, sizeof entry);
    if (e != 0) {
        if (entry->reference != ScriptTokenReference::None) ScriptObjectTokenRelease(entry->reference);
        PtrFree(entry);
        return e;
    }
    *outToken = entry->token;
    return 0;
}

// The sprite's token, made when it has none.
OSErr TokenFor(SpriteHandlerState* s, uint32_t id, ScriptObjectToken* outToken) {
    *outToken = TokenOfSprite(s, id);
    return *outToken != ScriptObjectToken::None ? 0 : NewObjectToken(s, id, outToken);
}

OSErr PutResult(ScriptMessage message, OSType type, Size size, const void* value, uint32_t flags = kScriptParamCopy) {
    return ScriptMessagePutParam(message, 0, kScriptParamResult, type, size, value, flags);
}
OSErr PutToken(ScriptMessage message, ScriptObjectToken token) {
    const uint32_t value = static_cast<uint32_t>(token);
    return PutResult(message, kTypeToken, 4, &value);
}

// Reads a parameter that must have exactly the size.
OSErr GetExact(ScriptMessage message, OSType key, OSType type, Size size, void* buffer) {
    Size have = 0;
    if (OSErr e = ScriptMessageGetParam(message, 0, key, type, size, buffer, &have); e != 0) return e;
    return have == size ? 0 : ErrPropertyBadSize;
}

// ---- Track handlers (owner: the state) ---------------------------------------------------
// A track property's information and a buffer for its value: 512 bytes,
// or a block of the value's size when that is larger.
struct TrackValue {
    OSType type = 0;
    Size size = 0;
    uint32_t flags = 0;
    uint8_t local[kTrackBufferSize];
    uint8_t* buffer = local;
    ~TrackValue() {
        if (buffer != local) PtrFree(reinterpret_cast<Ptr>(buffer));
    }
    // The property must have the right (flag 8 to get, 2 to set); else `refused`.
    OSErr Prepare(SpriteHandlerState* s, OSType propertyClass, OSType id, uint32_t right, OSErr refused) {
        if (OSErr e = PropertyInfo(s, propertyClass, id, &type, &size, &flags); e != 0) return e;
        if ((flags & right) == 0) return refused;
        if (size > kTrackBufferSize) {
            buffer = reinterpret_cast<uint8_t*>(PtrAlloc(size));
            if (buffer == nullptr) {
                buffer = local;
                return ErrOutOfMemory;
            }
        }
        return 0;
    }
};

OSErr TrackGet(OSType propertyClass, OSType id, ScriptMessage message, void* owner) {
    auto* s = static_cast<SpriteHandlerState*>(owner);
    TrackValue v;
    if (OSErr e = v.Prepare(s, propertyClass, id, 8, ErrBadParameter); e != 0) return e;
    Size used = v.size;
    if (OSErr e = GetPropertyValue(s, propertyClass, id, std::max(v.size, kTrackBufferSize), v.buffer, &used); e != 0) {
        return e;
    }
    // An object answered is a reference of ours, which the message takes
    // over; copied as bytes it would never be given back.
    return PutResult(message, v.type, used, v.buffer, (v.flags & 0x60) != 0 ? 0x60 | kScriptParamCopy : kScriptParamCopy);
}

OSErr TrackSet(OSType propertyClass, OSType id, ScriptMessage message, void* owner) {
    auto* s = static_cast<SpriteHandlerState*>(owner);
    TrackValue v;
    if (OSErr e = v.Prepare(s, propertyClass, id, 2, ErrPropertyReadOnly); e != 0) return e;
    if (OSErr e = GetExact(message, kScriptParamData, v.type, v.size, v.buffer); e != 0) return e;
    return SetPropertyValue(s, propertyClass, id, v.size, v.buffer);
}

OSErr TrackCommand(OSType, ScriptMessage, void*) { return ErrBadParameter; }

OSErr TrackCount(ScriptMessage message, OSType childClass, OSType, void* owner) {
    auto* s = static_cast<SpriteHandlerState*>(owner);
    if (childClass != kSpriteAtom) return ErrWrongElementClass;
    const int16_t count = s->spriteCount;
    return PutResult(message, kTypeShort, 2, &count);
}

OSErr TrackCreate(ScriptMessage message, OSType, void* owner) {
    auto* s = static_cast<SpriteHandlerState*>(owner);
    NewSpriteRecord record{};
    MatrixSetIdentity(&record.matrix);
    record.graphicsMode = kGraphicsModeDitherCopy;
    uint32_t id = 0;
    if (OSErr e = AddSprite(s, &record, &id); e != 0) return e;
    ScriptObjectToken token = ScriptObjectToken::None;
    if (OSErr e = TokenFor(s, id, &token); e != 0) return e;
    return PutToken(message, token);
}

OSErr TrackDelete(ScriptMessage, ScriptObjectToken token, void* owner) {
    auto* s = static_cast<SpriteHandlerState*>(owner);
    for (int32_t i = 0; i < TokenCount(s); ++i) {
        const ObjectTokenEntry* entry = TokenAt(s, i);
        if (entry->token == token && FindSprite(s, entry->spriteId) != 0) return RemoveSprite(s, entry->spriteId);
    }
    return ErrSpriteNotFound;
}

// The sprite's name from its key frame atom (length-prefixed, 256 bytes),
// empty when it has none or it can't be read.
void NameOf(SpriteHandlerState* s, uint32_t id, uint8_t out[256]) {
    out[0] = 0;
    if (SpriteName(s, id, out) != 0) out[0] = 0;
}

// The index the 'indx' form names (1..count), 0 for none.
int32_t IndexOf(SpriteHandlerState* s, int32_t value) {
    const int32_t count = s->spriteCount;
    if (count == 0) return 0;
    switch (static_cast<uint32_t>(value)) {
        case kIndexFirst: return 1;
        case kIndexLast: return count;
        case kIndexMiddle: return (count + 1) / 2;
        case kIndexAny: {
            const auto random = static_cast<uint32_t>(static_cast<int32_t>(RandomNumber()));
            return static_cast<int32_t>(random % static_cast<uint32_t>(count)) + 1;
        }
        default: return value >= 1 && value <= count ? value : 0;
    }
}

OSErr TrackResolve(ScriptMessage message, OSType form, OSType childClass, OSType, void* owner) {
    auto* s = static_cast<SpriteHandlerState*>(owner);
    if (childClass != kSpriteAtom) return ErrWrongElementClass;
    int16_t position = 0;
    if (form == kFormId || form == kFormIndex) {
        int32_t value = 0;
        if (OSErr e = GetExact(message, kParamValue, kTypeLong, 4, &value); e != 0) return e;
        if (form == kFormId) {
            position = FindSprite(s, static_cast<uint32_t>(value));
        } else {
            position = static_cast<int16_t>(IndexOf(s, value));
            if (position == 0) return ErrNoSuchSprite;
        }
    } else if (form == kFormName || form == kFormKeyName) {
        // The name is read as at most 256 bytes and ends at its first 0.
        char text[kMaxNameText] = {};
        Size have = 0;
        if (OSErr e = ScriptMessageGetParam(message, 0, kParamValue, kTypeText, kMaxNameText, text, &have); e != 0) {
            return e;
        }
        const int32_t length = static_cast<int32_t>(strnlen(text, static_cast<size_t>(std::min(have, kMaxNameText))));
        for (int16_t i = 1; i <= s->spriteCount && position == 0; ++i) {
            uint8_t name[256];
            NameOf(s, Records(s)[i].id, name);
            if (TextCompareWithTable(text, name + 1, length, name[0], nullptr) == 0) position = i;
        }
        if (position == 0) return ErrNoSuchSprite;
    } else {
        return ErrUnsupportedSpecifier;
    }
    if (position == 0) return ErrBadParameter;
    ScriptObjectToken token = ScriptObjectToken::None;
    if (OSErr e = TokenFor(s, Records(s)[position].id, &token); e != 0) return e;
    return PutToken(message, token);
}

constexpr ObjectHandlers kTrackHandlers{&TrackGet,    &TrackSet,    &TrackCommand, &TrackCount,
                                        &TrackCreate, &TrackDelete, &TrackResolve};

// ---- Sprite handlers (owner: the token's entry) ----------------------------------------------
constexpr OSType kIdVisible = FourCharCode("visi");
constexpr OSType kIdHitTestable = FourCharCode("hts?");
constexpr OSType kIdLayer = FourCharCode("layr");
constexpr OSType kIdImageIndex = FourCharCode("imnd");
constexpr OSType kIdTransferMode = FourCharCode("tmod");
constexpr OSType kIdOpColor = FourCharCode("oclr");
constexpr OSType kIdMatrix = FourCharCode("mtrx");
constexpr OSType kIdName = FourCharCode("nam1");
constexpr OSType kIdNumber = FourCharCode("numb");
constexpr OSType kIdUniqueId = FourCharCode("ID  ");
constexpr OSType kIdSize = FourCharCode("size");
constexpr OSType kIdParent = FourCharCode("momy");
constexpr OSType kIdClass = FourCharCode("clas");
constexpr OSType kIdSubClass = FourCharCode("scls");

// The entry's sprite: its position, 0 when no sprite has the ID now.
int16_t OwnerSprite(void* owner, SpriteHandlerState** outState) {
    auto* entry = static_cast<ObjectTokenEntry*>(owner);
    *outState = entry->state;
    return FindSprite(entry->state, entry->spriteId);
}

// Puts an object made for the answer; the message takes its reference over.
OSErr PutObject(ScriptMessage message, OSType type, OSErr (*make)(SpriteHandlerState*, OSType, uint32_t*),
                SpriteHandlerState* s, OSType id) {
    uint32_t object = 0;
    if (OSErr e = make(s, id, &object); e != 0) return e;
    return PutResult(message, type, 4, &object, 0x60 | kScriptParamCopy);
}
OSErr MakeObjectPropertyList(SpriteHandlerState* s, OSType, uint32_t* out) { return SpriteObjectPropertyList(s, out); }

OSErr SpriteGet(OSType propertyClass, OSType id, ScriptMessage message, void* owner) {
    SpriteHandlerState* s = nullptr;
    const int16_t position = OwnerSprite(owner, &s);
    if (FindObjectProperty(propertyClass, id) == nullptr) return ErrUnknownProperty;
    if (position == 0) return ErrSpriteNotFound;
    const SpriteRecord& r = Records(s)[position];
    if (IsAreaProperty(id)) return GetAreaProperty(s, position, id, message);
    int16_t word = 0;
    switch (id) {
        case kIdVisible:
        case kIdHitTestable: {
            if (OSErr e = SpriteGetProperty(r.sprite, id == kIdVisible ? 4 : 9, &word); e != 0) return e;
            const uint8_t b = word != 0;
            return PutResult(message, kTypeBool, 1, &b);
        }
        case kIdLayer:
            if (OSErr e = SpriteGetProperty(r.sprite, 5, &word); e != 0) return e;
            return PutResult(message, kTypeShort, 2, &word);
        case kIdImageIndex: return PutResult(message, kTypeShort, 2, &r.imageIndex);
        case kIdTransferMode:
        case kIdOpColor: {
            SpriteGraphicsMode mode{};
            if (OSErr e = SpriteGetProperty(r.sprite, 6, &mode); e != 0) return e;
            return id == kIdTransferMode ? PutResult(message, kTypeLong, 4, &mode.mode)
                                         : PutResult(message, kTypeColor, 6, &mode.opColor);
        }
        case kIdMatrix: {
            TransformMatrix m;
            if (OSErr e = SpriteGetProperty(r.sprite, 1, &m); e != 0) return e;
            return PutResult(message, kTypeMatrix, 36, &m);
        }
        case kIdName: {
            uint8_t name[256];
            NameOf(s, r.id, name);
            return PutResult(message, kTypeName, name[0] + 1, name);
        }
        case kIdNumber: return PutResult(message, kTypeShort, 2, &position);
        case kIdUniqueId: return PutResult(message, kTypeLong, 4, &r.id);
        case kIdSize: {
            // A sprite without an image has no description: its size is 0.
            ImageFormatHandle description = nullptr;
            uint32_t size = 0;
            if (SpriteGetProperty(r.sprite, 2, &description) == 0 && description != nullptr &&
                HandleGetSize(description) >= static_cast<Size>(sizeof(ImageFormatRecord))) {
                size = reinterpret_cast<const ImageFormatRecord*>(*description)->dataSize;
            }
            return PutResult(message, kTypeLong, 4, &size);
        }
        case kIdObjectToken: return PutToken(message, TokenOfSprite(s, r.id));
        case kIdParent: {
            uint32_t token = 0;
            if (OSErr e = TrackObjectToken(s, &token); e != 0) return e;
            return PutResult(message, kTypeToken, 4, &token);
        }
        case kIdClass: {
            const uint32_t code = kSpriteAtom;
            return PutResult(message, kTypeCode, 4, &code);
        }
        case kIdSubClass: {
            const uint32_t code = FourCharCode("none");
            return PutResult(message, kTypeCode, 4, &code);
        }
        case kIdPropertyList: return PutObject(message, kTypeDataRef, &MakeObjectPropertyList, s, id);
        default: return PutObject(message, kTypeObjectRef, &SpriteObjectMetaData, s, id);
    }
}

OSErr SpriteSet(OSType propertyClass, OSType id, ScriptMessage message, void* owner) {
    SpriteHandlerState* s = nullptr;
    const int16_t position = OwnerSprite(owner, &s);
    if (FindObjectProperty(propertyClass, id) == nullptr) return ErrUnknownProperty;
    // The number and the interface objects are not set here at all.
    if (id == kIdNumber || id == kIdInterfaceAll || id == kIdInterfaceProperties) return ErrUnknownProperty;
    for (OSType readOnly : {kIdName, kIdUniqueId, kIdSize, kIdObjectToken, kIdParent, kIdClass, kIdSubClass, kIdPropertyList}) {
        if (id == readOnly) return ErrPropertyReadOnly;
    }
    if (position == 0) return ErrSpriteNotFound;
    const uint32_t spriteId = Records(s)[position].id;
    if (IsAreaProperty(id)) return SetAreaProperty(s, position, id, message);
    switch (id) {
        case kIdVisible:
        case kIdHitTestable: {
            uint8_t b = 0;
            if (OSErr e = GetExact(message, kScriptParamData, kTypeBool, 1, &b); e != 0) return e;
            return SetSpriteValue(s, spriteId, id == kIdVisible ? kPropVisible : kPropHitTestable, b, true);
        }
        case kIdLayer:
        case kIdImageIndex: {
            int16_t word = 0;
            if (OSErr e = GetExact(message, kScriptParamData, kTypeShort, 2, &word); e != 0) return e;
            return SetSpriteValue(s, spriteId, id == kIdLayer ? kPropLayer : kPropImageIndex,
                                  static_cast<uintptr_t>(static_cast<uint16_t>(word)), true);
        }
        case kIdMatrix: {
            TransformMatrix m;
            if (OSErr e = GetExact(message, kScriptParamData, kTypeMatrix, 36, &m); e != 0) return e;
            return SetSpriteValue(s, spriteId, kPropMatrix, reinterpret_cast<uintptr_t>(&m), true);
        }
        case kIdTransferMode:
        case kIdOpColor: {
            SpriteGraphicsMode mode{};
            if (OSErr e = SpriteGetProperty(Records(s)[position].sprite, 6, &mode); e != 0) return e;
            const OSErr e = id == kIdTransferMode ? GetExact(message, kScriptParamData, kTypeLong, 4, &mode.mode)
                                                  : GetExact(message, kScriptParamData, kTypeColor, 6, &mode.opColor);
            if (e != 0) return e;
            return SetSpriteValue(s, spriteId, kPropGraphicsMode, reinterpret_cast<uintptr_t>(&mode), true);
        }
        default: return ErrUnknownProperty;   // 'iall' and 'iprp' are read-only objects here
    }
}

OSErr SpriteCommand(OSType, ScriptMessage, void*) { return ErrCommandNotSupported; }

constexpr ObjectHandlers kSpriteHandlers{&SpriteGet, &SpriteSet, &SpriteCommand, nullptr, nullptr, nullptr, nullptr};

ComponentResult SpriteMessageProc(uintptr_t refcon, ScriptMessage message) {
    return ObjectMessage(kSpriteHandlers, reinterpret_cast<void*>(refcon), message);
}

// ---- Dispatch ----------------------------------------------------------------------------
OSErr ReadClass(ScriptMessage message, OSType key, OSType* out) {
    *out = 0;
    return GetExact(message, key, kTypeCode, 4, out);
}

OSErr Dispatch(const ObjectHandlers& table, void* owner, ScriptMessage message, OSType messageClass, OSType id) {
    if (messageClass == kClassProperty && (id == kMessageGet || id == kMessageSet)) {
        auto* slot = id == kMessageGet ? table.get : table.set;
        if (slot == nullptr) return 0;
        uint32_t pair[2] = {0, 0};
        if (OSErr e = GetExact(message, kScriptParamPropertySpec, kScriptParamPropertySpec, 8, pair); e != 0) return e;
        return slot(pair[0], pair[1], message, owner);
    }
    if (messageClass == kClassCommand) return table.command == nullptr ? 0 : table.command(id, message, owner);
    if (messageClass != kClassChildren) return 0;
    OSType childClass = 0, modifier = 0;
    if (id == kMessageCount || id == kMessageCreate ||
        std::find(std::begin(kResolveForms), std::end(kResolveForms), id) != std::end(kResolveForms)) {
        const bool slot = id == kMessageCount    ? table.count != nullptr
                          : id == kMessageCreate ? table.create != nullptr
                                                 : table.resolve != nullptr;
        if (!slot) return 0;
        if (OSErr e = ReadClass(message, kParamClass, &childClass); e != 0) return e;
        if (id != kMessageCreate) ReadClass(message, kParamModifier, &modifier);   // optional
        if (id == kMessageCount) return table.count(message, childClass, modifier, owner);
        if (id == kMessageCreate) return table.create(message, childClass, owner);
        return table.resolve(message, id, childClass, modifier, owner);
    }
    if (id == kMessageDelete && table.remove != nullptr) {
        uint32_t token = 0;
        if (OSErr e = GetExact(message, kParamToken, kTypeToken, 4, &token); e != 0) return e;
        return table.remove(message, static_cast<ScriptObjectToken>(token), owner);
    }
    return 0;
}

// Dispatches the message and completes it with the result; a message whose
// class and ID can't be read is answered with that error.
OSErr ObjectMessage(const ObjectHandlers& table, void* owner, ScriptMessage message) {
    OSType messageClass = 0, id = 0;
    if (OSErr e = ScriptMessageGetClassAndID(message, &messageClass, &id); e != 0) return e;
    const OSErr e = Dispatch(table, owner, message, messageClass, id);
    ScriptMessageComplete(message, 0, e, 0);
    return e;
}

}  // namespace

ComponentResult ObjectInterface(SpriteHandlerState* s, ScriptMessage message, uint32_t) {
    return ObjectMessage(kTrackHandlers, s, message);
}

OSErr TrackObjectToken(SpriteHandlerState* s, uint32_t* outToken) {
    if (!s->trackTokenAsked) {
        uint32_t token = 0xFFFFFFFFu;
        if (OSErr e = ComponentGetProperty(s->base, kClassObject, kIdObjectToken, 4, &token, nullptr); e != 0) return e;
        s->trackToken = static_cast<ScriptObjectToken>(token);
        s->trackTokenAsked = 1;
    }
    *outToken = static_cast<uint32_t>(s->trackToken);
    return 0;
}

ScriptObjectToken TokenOfSprite(SpriteHandlerState* s, uint32_t id) {
    const int32_t i = FindTokenEntry(s, id);
    return i < 0 ? ScriptObjectToken::None : TokenAt(s, i)->token;
}

void ReleaseSpriteToken(SpriteHandlerState* s, uint32_t id) {
    if (const int32_t i = FindTokenEntry(s, id); i >= 0) ReleaseEntryAt(s, i);
}

void ReleaseObjectTokens(SpriteHandlerState* s) {
    while (TokenCount(s) > 0) ReleaseEntryAt(s, TokenCount(s) - 1);
}

}  // namespace sprt
