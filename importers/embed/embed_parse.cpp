// Parsing the document: the framework's XML parser calls the start-element
// procedure below for each element; the first `embed` element's attributes
// become items of the settings list, and the parse stops there.
#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

#include "importers/embed/embed_import.h"
#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/xml_parser.h"

namespace embed {
namespace {

// Turns the document into importer state. EmbedParse prepares the settings list and a copy of the
// document's reference, then runs the XML parser, which calls EmbedStartElement with the state as
// its refcon. Each attribute of the element goes to TakeAttribute, which keeps it as a user data
// item, as request text or as a plain field. URL values pass through EmbedResolveUrl, which needs
// the document's reference to be in the state already.
constexpr OSType kPlay = FourCharCode("play");
constexpr OSType kControllerType = FourCharCode("ctyp");
constexpr OSType kPresentation = FourCharCode("ptv ");
constexpr OSType kHref = FourCharCode("href");
constexpr OSType kNoSave = FourCharCode("nsav");
constexpr OSType kLoop = FourCharCode("LOOP");
constexpr OSType kPlugin = FourCharCode("plug");
constexpr OSType kAllFrames = FourCharCode("AllF");
constexpr OSType kNext = FourCharCode("next");
constexpr OSType kQuitWhenDone = FourCharCode("aqui");
constexpr OSType kVolume = FourCharCode("volu");

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool IsIgnoringCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Writes the high byte first on any host, so an item's bytes do not depend on the machine.
void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Index 1 names the first item of the type, so setting the same type again overwrites the value
// instead of adding a second item.
OSErr SetByte(UserData list, OSType type, uint8_t value) { return UserDataSetItem(list, &value, 1, type, 1); }

OSErr SetWord(UserData list, OSType type, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return UserDataSetItem(list, bytes, 4, type, 1);
}

// Adds the bytes as a new item through a handle.
OSErr AddBytes(UserData list, OSType type, const void* bytes, size_t count) {
    Handle h = nullptr;
    if (OSErr e = HandleFromBytes(bytes, &h, static_cast<Size>(count)); e != 0) return e;
    const OSErr e = UserDataAdd(list, h, type);
    HandleFree(h);
    return e;
}

// A URL item: the resolved reference's characters, without the 0 that ends
// a 'url ' reference or anything after it.
ComponentResult AddUrlItem(EmbedImporterState* s, OSType type, const char* value) {
    Handle url = nullptr;
    // An empty value gives a null handle without an error; then no item is added, and that is not
    // a failure.
    if (ComponentResult r = EmbedResolveUrl(s, value, &url); r != 0 || url == nullptr) return r;
    const Size size = HandleGetSize(url);
    const void* nul = std::memchr(*url, 0, static_cast<size_t>(size));
    // A reference holding a.mov and its 0 has size 6; the 0 is found at offset 5, so the item is
    // cut to 5 bytes. With no 0 the whole size is kept.
    const Size length = nul == nullptr ? size : static_cast<Size>(static_cast<const uint8_t*>(nul) - *url);
    HandleSetSize(url, length);
    // HandleSetSize reports failure only through MemLastError, which has to be read before another
    // memory call replaces it.
    OSErr e = MemLastError();
    if (e == 0) e = UserDataAdd(s->settings, url, type);
    HandleFree(url);
    return e;
}

// The item is 8 bytes: the mode in the first two, 1 in the last two and zeros between from the
// cleared allocation. "full" gives 00 03 00 00 00 00 00 01. An unknown value keeps mode 0 and
// still adds the item.
ComponentResult SetPresentation(EmbedImporterState* s, const char* value) {
    uint16_t mode = 0;
    if (Is(value, "double")) mode = 1;
    if (Is(value, "half")) mode = 2;
    if (Is(value, "full")) mode = 3;
    if (Is(value, "current")) mode = 4;
    Handle h = HandleAllocClear(8);
    if (h == nullptr) return MemLastError() != 0 ? MemLastError() : ErrOutOfMemory;
    PutBE16(*h, mode);
    PutBE16(*h + 6, 1);
    const OSErr e = UserDataAdd(s->settings, h, kPresentation);
    HandleFree(h);
    return e;
}

ComponentResult SetVolume(EmbedImporterState* s, const char* value) {
    uint8_t text[256];
    // StringToNumber takes a string with its length in the first byte. One length byte and at most
    // 255 characters fill text exactly; longer values are cut.
    const size_t length = std::min<size_t>(std::strlen(value), 255);
    text[0] = static_cast<uint8_t>(length);
    std::memcpy(text + 1, value, length);
    int32_t n = 0;
    StringToNumber(text, &n);
    n = std::clamp(n, 0, 100);
    // Scales 0..100 to 0..255. Both constants are shifted by 16 bits, which cancels out: 20 gives
    // 20 * 255 / 100 = 51, and 100 gives 255, stored as 00 FF. The clamp above keeps the result
    // within the two bytes.
    const Fixed scaled = FixedMultiplyDivide(n, 0x00FF0000, 0x00640000);
    uint8_t bytes[2];
    PutBE16(bytes, static_cast<uint16_t>(scaled));
    return UserDataSetItem(s->settings, bytes, 2, kVolume, 1);
}

// Appends name="value" and a space to the request text, as written: the
// value's characters are not escaped.
ComponentResult AppendRequest(EmbedImporterState* s, const char* name, const char* value) {
    // Made on first use, so requestText stays None for a document without such attributes and
    // EmbedCopySettings skips that step.
    if (s->requestText == DataObject::None) {
        s->requestText = DataObjectNew();
        if (s->requestText == DataObject::None) return ErrOutOfMemory;
    }
    std::string text = std::string(name) + "=\"" + value + "\" ";
    return DataObjectAppendBytes(s->requestText, text.data(), static_cast<Size>(text.size())) != 0 ? ErrOutOfMemory
                                                                                                    : 0;
}

// Sorts one attribute into the state. The request group and cache match in any letter case, the
// other names only as written. Unknown names return 0, because an error here would end the whole
// parse.
ComponentResult TakeAttribute(EmbedImporterState* s, const char* name, const char* value) {
    UserData list = s->settings;
    if (Is(name, "autoplay")) return SetByte(list, kPlay, Is(value, "true") ? 1 : 0);
    if (Is(name, "playeveryframe")) return SetByte(list, kAllFrames, Is(value, "true") ? 1 : 0);
    if (Is(name, "quitwhendone")) return SetByte(list, kQuitWhenDone, Is(value, "true") ? 1 : 0);
    if (Is(name, "controller")) {
        if (Is(value, "false")) return SetWord(list, kControllerType, FourCharCode("none"));
        // Any value but "false" drops the item. Removing number 1 until none is left works because
        // the remaining items move down.
        while (UserDataCountType(list, kControllerType) > 0) {
            if (OSErr e = UserDataRemoveItem(list, kControllerType, 1); e != 0) return e;
        }
        return 0;
    }
    if (Is(name, "fullscreen")) return SetPresentation(s, value);
    if (Is(name, "href")) return AddUrlItem(s, kHref, value);
    // Only the first six characters count, so vknext1 and vknext2 each add an item of their own.
    if (std::strncmp(name, "vknext", 6) == 0) return AddUrlItem(s, kNext, value);
    if (Is(name, "kioskmode")) return Is(value, "true") ? SetByte(list, kNoSave, 1) : 0;
    // The item's value gives the mode: 0 for "true", 1 for "palindrome". Any other value, "false"
    // included, adds no item and only sets loopOff.
    if (Is(name, "loop")) {
        if (Is(value, "true")) return SetWord(list, kLoop, 0);
        if (Is(value, "palindrome")) return SetWord(list, kLoop, 1);
        s->loopOff = 1;
        return 0;
    }
    if (Is(name, "movieid") || Is(name, "moviename")) {
        // The name stays in the item, as in movieid=7, because both names share the type kPlugin
        // and CopyPluginItems tells them apart by this prefix.
        const std::string text = std::string(name) + "=" + value;
        return AddBytes(list, kPlugin, text.data(), text.size());
    }
    if (Is(name, "src")) {
        // The first src wins; resolving a second one would overwrite the handle and leak it. An
        // empty src leaves sourceRef null, which EmbedParse answers with ErrNoSource.
        if (s->sourceRef != nullptr) return 0;
        return EmbedResolveUrl(s, value, &s->sourceRef);
    }
    if (Is(name, "type")) {
        // Up to 255 characters and the closing 0 are written, so mimeType must have room for 256
        // bytes.
        const size_t length = std::min<size_t>(std::strlen(value), 255);
        std::memcpy(s->mimeType, value, length);
        s->mimeType[length] = 0;
        s->typeGiven = 1;
        return 0;
    }
    if (Is(name, "volume")) return SetVolume(s, value);
    if (IsIgnoringCase(name, "request") || IsIgnoringCase(name, "machineinfokey") ||
        IsIgnoringCase(name, "callbackurl") || IsIgnoringCase(name, "statuskey")) {
        return AppendRequest(s, name, value);
    }
    if (IsIgnoringCase(name, "cache")) {
        s->cacheGiven = 1;
        // The flag is the reverse of the attribute: cache="false" gives 1, anything else 0.
        s->cacheFlag = IsIgnoringCase(value, "false") ? 1 : 0;
        if (s->cacheFlag != 0) s->keepCached = 0;
        return 0;
    }
    return 0;
}

// Returning 0 lets the parser go on to the next element. ErrParseStopped ends the parse on
// purpose, and EmbedParse counts it as success; any other error from here becomes the import's
// result.
ComponentResult EmbedStartElement(const char* name, const char* const* attributes, uintptr_t refcon) {
    auto* s = reinterpret_cast<EmbedImporterState*>(refcon);
    if (name == nullptr || !Is(name, "embed")) return 0;
    s->typeGiven = 0;
    s->cacheGiven = 0;
    s->cacheFlag = 0;
    // The list is flat, name then value, and ends at a null name, hence the step of two. A null
    // value becomes an empty string, so TakeAttribute can compare without testing for null.
    for (const char* const* a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
        if (ComponentResult r = TakeAttribute(s, a[0], a[1] != nullptr ? a[1] : ""); r != 0) return r;
    }
    // This waits until the loop is done, because type and cache may stand before or after src.
    if (s->sourceRef != nullptr) {
        if (s->typeGiven != 0) {
            if (OSErr e = DataRefAppendMimeExtension(s->sourceRef, s->mimeType); e != 0) return e;
        }
        if (s->cacheGiven != 0) {
            if (OSErr e = DataRefAppendCacheExtension(s->sourceRef, s->cacheFlag); e != 0) return e;
        }
    }
    return ErrParseStopped;
}

}  // namespace

// Gives the caller a handle to free, or null for an empty value. A value beginning with # is
// returned as written. If the handler cannot resolve the value, the unresolved text is returned
// with 0, so an error means that memory ran out or no handler could be opened.
ComponentResult EmbedResolveUrl(EmbedImporterState* s, const char* value, Handle* out) {
    *out = nullptr;
    if (value[0] == 0) return 0;
    Handle text = nullptr;
    if (OSErr e = HandleFromBytes(value, &text, static_cast<Size>(std::strlen(value) + 1)); e != 0) return e;
    if (value[0] == '#') {
        *out = text;
        return 0;
    }
    const Component found = DataHandlerFind(s->dataRef, s->dataRefType, 1);
    ComponentInstance handler = ComponentInstance::None;
    if (found == Component::None || ComponentOpen(found, &handler) != 0) {
        HandleFree(text);
        return ErrNoDataHandler;
    }
    if (DataHandlerResolveReference(handler, s->dataRef, kDataRefUrl, text) == 0) {
        Handle resolved = nullptr;
        if (DataHandlerGetDataRefAs(handler, kDataRefUrl, &resolved) == 0 && resolved != nullptr) {
            HandleFree(text);
            text = resolved;
        }
    }
    ComponentClose(handler);
    *out = text;
    return 0;
}

// Overwrites settings and dataRef without freeing them, so EmbedReleaseImport must have run first,
// as it does in ImportDataRef. On failure the partial state stays for the next import or close to
// release.
ComponentResult EmbedParse(EmbedImporterState* s, Handle dataRef, OSType dataRefType) {
    if (OSErr e = UserDataNew(&s->settings); e != 0) return e;
    if (OSErr e = DataRefDuplicate(dataRef, &s->dataRef); e != 0) return e;
    s->dataRefType = dataRefType;
    ComponentInstance parser = ComponentOpenDefault(kXmlParserType, kXmlParserSubType);
    if (parser == ComponentInstance::None) return ErrComponentNotFound;
    XmlParserSetCallbackData(parser, reinterpret_cast<uintptr_t>(s));
    XmlParserSetStartHandler(parser, &EmbedStartElement);
    const ComponentResult parsed = XmlParserParseDataRef(parser, s->dataRef, dataRefType, kXmlParseFlagLooseMarkup, 0);
    ComponentClose(parser);
    // An error that stopped the parse (a reference that could not be
    // resolved, a document that could not be read) is the answer even when
    // no movie was named before it.
    if (parsed != 0 && parsed != ErrParseStopped) return parsed;
    if (s->sourceRef == nullptr) return ErrNoSource;
    return 0;
}

}  // namespace embed
